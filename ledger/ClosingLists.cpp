// The closing screens' lists (see ClosingLists.h).
#include "ledger/ClosingLists.h"

#include "core/session/ComboFill.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Screen.h"

namespace {

// A null date becomes empty text, so a year without an end date still gets an item, ending in
// "()".
std::string closingDateText(const db::Value& v) {
  return v.isNull() ? std::string() : DateNumToText(v.asDateTime().dateNumber());
}

}  // namespace

void FillFirmList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement) {
  FillFirmCombo(form.module(), combo, statement);
}

void FillYearList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement) {
  // The named column supplies the item's code; the callback builds only the text after it.
  FillCodedCombo(form.module(), combo, statement, "Year_id", [](const db::RecordSet& rs, std::size_t i) {
    return "(" + closingDateText(rs.value(i, "Date_start")) + ") - (" + closingDateText(rs.value(i, "Date_end")) + ")";
  });
}

// The statement must return Period_id and Date_start; an end date is not read.
void FillPeriodList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement) {
  FillCodedCombo(form.module(), combo, statement, "Period_id", [](const db::RecordSet& rs, std::size_t i) {
    return "(" + closingDateText(rs.value(i, "Date_start")) + ")";
  });
}

