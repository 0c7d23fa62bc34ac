// Database values as report values; see ReportData.h.
#include "core/session/ReportData.h"

// Picks the report value by the database type, so each cell the header's two adapters serve passes
// through this one switch. Null, blob and a type outside the cases all give the empty value.
report::Value ToReportValue(const db::Value& v) {
  switch (v.type()) {
    case db::FieldType::Null:
    case db::FieldType::Blob:
      return report::Value();
    case db::FieldType::Integer:
      return report::Value::integer(v.asInt());
    case db::FieldType::Money:
      return report::Value::moneyUnits(v.asMoney().raw());
    case db::FieldType::Float:
      return report::Value::floating(v.asDouble());
    case db::FieldType::Text:
      return report::Value::text(v.asText());
    case db::FieldType::DateTime: {
      const db::DateTime t = v.asDateTime();
      // Only the time of day is kept here, below 86,400,000, so it fits 32 bits; 01:00 gives
      // 3,600,000.
      const std::int64_t sinceMidnight = t.millis() - t.dateOnly().millis();
      return report::Value::dateTime(report::DateTime{t.dateNumber(), static_cast<std::int32_t>(sinceMidnight)});
    }
    case db::FieldType::IntDate:
      return report::Value::intDate(v.asIntDate().number);
    case db::FieldType::Flag:
      return report::Value::boolean(v.asFlag());
  }
  return report::Value();
}
