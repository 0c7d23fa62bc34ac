// The closing screens' lists (see ClosingLists.h).
#include "ledger/ClosingLists.h"

#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Screen.h"

#include <functional>
#include <optional>

namespace {

std::string closingDateText(const db::Value& v) {
  return v.isNull() ? std::string() : DateNumToText(v.asDateTime().dateNumber());
}

void fillClosingList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement, std::string_view codeField,
                     const std::function<std::string(const db::RecordSet&, std::size_t)>& textOf) {
  combo.clearItems();
  if (!IsSessionConnected(form.module())) return;
  db::Connection& conn = form.module().Conn.Database();
  const std::optional<db::RecordSet> rows = conn.tryQuery(statement.sql, statement.params);
  if (!rows) {
    AppendLog(combo.name() + ": " + conn.lastError());
    return;
  }
  for (std::size_t i = 0; i < rows->size(); ++i) combo.addItem(rows->value(i, codeField).asInt(), textOf(*rows, i));
}

}  // namespace

void FillFirmList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement) {
  fillClosingList(form, combo, statement, "Firm_id", [](const db::RecordSet& rs, std::size_t i) {
    const db::Value name = rs.value(i, "FirmName");
    return name.isNull() ? std::string() : name.toText();
  });
}

void FillYearList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement) {
  fillClosingList(form, combo, statement, "Year_id", [](const db::RecordSet& rs, std::size_t i) {
    return "(" + closingDateText(rs.value(i, "Date_start")) + ") - (" + closingDateText(rs.value(i, "Date_end")) + ")";
  });
}

void FillPeriodList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement) {
  fillClosingList(form, combo, statement, "Period_id", [](const db::RecordSet& rs, std::size_t i) {
    return "(" + closingDateText(rs.value(i, "Date_start")) + ")";
  });
}

std::int32_t ChosenCode(const web::ComboBox& combo) {
  const int i = combo.itemIndex();
  return i < 0 ? 0 : static_cast<std::int32_t>(combo.itemCode(i));
}
