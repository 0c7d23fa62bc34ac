// What users type into data-aware edits, grid cells and date pickers: the
// typed text of each field type under the screens' display formats. Any
// text parses or is refused without failing; a parsed value shows under a
// format that keeps it whole and reads back to the same value.
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>

#include "components/X11Controls.h"
#include "fuzz/FuzzTarget.h"
#include "platform/web/DataControls.h"
#include "platform/web/Pickers.h"

namespace fuzzfieldtext {

struct TypeCase {
  db::FieldType type;
  std::vector<std::string_view> exactFormats;  // formats that show a value whole
};

const std::vector<TypeCase>& typeCases() {
  static const std::vector<TypeCase> cases = {
      {db::FieldType::Integer, {"", "#,##0", "0"}},
      {db::FieldType::Money, {"#,##0.0000", "0.####"}},
      {db::FieldType::Float, {"", "#,##0.####"}},
      {db::FieldType::IntDate, {"", "dd/mm/yyyy", "mm/dd/yyyy", "yyyy-mm-dd"}},
      {db::FieldType::DateTime, {"dd/mm/yyyy hh:nn:ss", "yyyy-mm-dd hh:nn:ss"}},
      {db::FieldType::Flag, {""}},
      {db::FieldType::Text, {""}},
  };
  return cases;
}

// Picker formats that show every field they read.
constexpr std::string_view kPickerFormats[] = {"dd/mm/yyyy", "yyyy-mm-dd hh:nn:ss", "d mmmm yyyy", "ddd dd/mm/yyyy",
                                               "hh:nn:ss AM", "dd.mm.yyyy h:n:s am/pm", "hh:nn:ss.zzz"};

}  // namespace fuzzfieldtext

TALLORIX_FUZZ_TARGET(field_text) {
  using namespace fuzzfieldtext;
  fuzz::Input in(data, size);
  const TypeCase& tc = typeCases()[in.choice(static_cast<unsigned>(typeCases().size()))];
  const std::string_view exact = tc.exactFormats[in.choice(static_cast<unsigned>(tc.exactFormats.size()))];
  const std::string_view anyFormat = in.part();
  const std::string_view text = in.part();
  const std::string_view lang = in.choice(2) == 1 ? "ar" : "en";

  // Any format: no failure either way.
  if (const auto v = web::parseFieldText(text, tc.type, anyFormat)) (void)web::formatFieldValue(*v, tc.type, anyFormat);

  if (const auto v = web::parseFieldText(text, tc.type, exact)) {
    const std::string shown = web::formatFieldValue(*v, tc.type, exact);
    const auto again = web::parseFieldText(shown, tc.type, exact);
    FUZZ_CHECK(again.has_value(), "shown as " + fuzz::shown(shown) + ", which does not read, from " + fuzz::shown(text));
    const auto noDate = [](const db::Value& x) { return x.isNull() || x.asIntDate().number == 0; };
    if (tc.type == db::FieldType::IntDate && noDate(*v)) {
      FUZZ_CHECK(noDate(*again), "no date shown as " + fuzz::shown(shown) + " read back as a date");
    } else if (tc.type == db::FieldType::Float && !v->isNull()) {
      FUZZ_CHECK(web::formatFieldValue(*again, tc.type, exact) == shown, "a number shows differently after reading " + fuzz::shown(shown));
      // Shown to four decimals at most: off by half the last one, and the
      // double's own precision.
      const double before = v->asDouble(), after = again->asDouble();
      FUZZ_CHECK(std::fabs(after - before) <= 0.00005 + std::fabs(before) * 1e-15,
                 "a number shown as " + fuzz::shown(shown) + " reads back as another, from " + fuzz::shown(text));
    } else {
      FUZZ_CHECK(*again == *v, "read " + fuzz::shown(text) + ", showed " + fuzz::shown(shown) + ", read back another value");
    }
  }

  // The older typed edits read the same texts: a date or date-time they read
  // shows as a text that reads back to it.
  (void)TextAsInteger(text);
  (void)TextAsFloat(text);
  for (bool withTime : {false, true}) {
    const double days = TextAsDateTime(text, withTime);
    if (days == 0.0) continue;
    const std::string shownDate = DateTimeAsText(days, withTime);
    FUZZ_CHECK(TextAsDateTime(shownDate, withTime) == days,
               "edit date " + fuzz::shown(shownDate) + " does not read back, from " + fuzz::shown(text));
  }

  // Date pickers: any format reads or refuses; exact ones round-trip.
  const std::chrono::year_month_day base{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{5}};
  const web::TimeOfDay noon{12, 30, 15, 250};
  (void)web::parseDateFormat(anyFormat);
  if (const auto dt = web::parseDateTime(anyFormat, text, base, noon, lang))
    (void)web::formatDateTime(anyFormat, dt->date, dt->time, lang);
  for (std::string_view format : kPickerFormats) {
    const auto dt = web::parseDateTime(format, text, base, noon, lang);
    if (!dt) continue;
    FUZZ_CHECK(dt->date.ok() && dt->time.hour >= 0 && dt->time.hour <= 23 && dt->time.minute >= 0 &&
                   dt->time.minute <= 59 && dt->time.second >= 0 && dt->time.second <= 59,
               "picker read an impossible value from " + fuzz::shown(text) + " under " + std::string(format));
    const std::string shown = web::formatDateTime(format, dt->date, dt->time, lang);
    const auto again = web::parseDateTime(format, shown, base, noon, lang);
    FUZZ_CHECK(again && again->date == dt->date && again->time == dt->time,
               "picker text " + fuzz::shown(shown) + " does not read back under " + std::string(format) + ", from " +
                   fuzz::shown(text));
  }
  return 0;
}
