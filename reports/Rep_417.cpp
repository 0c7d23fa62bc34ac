// TRep417: see Rep_417.h.
#include "reports/Rep_417.h"

#include <stdexcept>

#include "components/MsgHolder.h"
#include "core/session/MainModule.h"
#include "platform/report/Value.h"
#include "platform/web/Session.h"

namespace {

// Prints the vouchers of one kind within a date range through the shared report form. The
// constructor builds the controls, and the base form's btn_OkClick later calls OpenData for the
// rows and SetVariables for the heading, both reading the controls at that moment.
// PrintVouchersReport takes the same road from code: it finds or makes the form, sets the criteria
// and presses Ok. The radio group's index ties the parts together, as it decides both the bound
// Trans_type and the printed kind.
constexpr MsgItem kRep417Fx[] = {
    {1, "db",
     "Select Vouchers.*, Table_02.Name_a As CostName, secUsers.User_name, LCCard.Name_a As CardTypeA, "
     "LCCard.Name_e As CardTypeE, LVType.Name_a As TransTypeNameA, LVType.Name_e As TransTypeNameE, "
     "A1.Name_a As AccName, A2.Name_a As AccName2 "
     "From Vouchers "
     "Left Join Table_02 On Table_02.Firm_id = :Firm_id And Table_02.Year_id = :Year_id "
     "And Table_02.Cost_id = Vouchers.Cost_id "
     "Left Join secUsers On secUsers.User_id = Vouchers.User_id "
     "Left Join LCCard On LCCard.Item_id = Vouchers.Card_type "
     "Left Join LVType On LVType.Item_id = Vouchers.Trans_type "
     "Left Join Accounts A1 On A1.Firm_id = :Firm_id And A1.Year_id = :Year_id And A1.Acc_id = Vouchers.Acc_id "
     "Left Join Accounts A2 On A2.Firm_id = :Firm_id And A2.Year_id = :Year_id "
     "And A2.Acc_id = Vouchers.Acc2_id "
     "Where Vouchers.Trans_type = :TransType And Vouchers.Trans_date Between :Date1 And :Date2 "
     "Order By Vouchers.Trans_date, Vouchers.Trans_id",
     MsgTexts::Sql},
    {10, "سند قبض", "Collection"},
    {11, "سند صرف", "Outlay"},
};

constexpr CatalogueDecl kRep417Catalogues[] = {{"Fx", kRep417Fx}};

std::string rep417DateText(std::int32_t date) {
  // A ReportError leaving this function would stop SetVariables, and with it the print, over a
  // heading; hence the fallback to plain digits.
  try {
    return report::formatDate(report::Value::intDate(date), "dd/mm/yyyy");
  } catch (const report::ReportError&) {
    return std::to_string(date);  // not a calendar date: its digits
  }
}

}  // namespace

const ScreenDef TRep417::Def =
    ReportScreenDef("TRep417", "Rep_417", "Vouchers", "السندات المالية", "Rep417", kRep417Catalogues);

// With firmYear false the base form makes no firm and year combos and skips their check, and
// ReportFirm answers with the session's current firm.
TRep417::TRep417(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep417", .firmYear = false}) {
  web::Panel* kind = addGroupBox(criteriaPanel(), "grpType", text("نوع السند", "Voucher Type"));
  R = kind->add<web::RadioGroup>("R");
  // The order is a contract: index 0 must stay item 10 and index 1 item 11, since SetCriteria,
  // OpenData and SetVariables work by index.
  R->setItems({catalogue("Fx").GetItem(10), catalogue("Fx").GetItem(11)});
  R->setColumns(2);
  R->setItemIndex(0);
  web::Panel* period = addGroupBox(criteriaPanel(), "grpPeriod", text("الفترة", "Period"));
  web::FieldGrid* dates = addFieldGrid(*period, "pnlDates");
  F1 = &addDatePick(*dates, "F1", text("من", "From"));
  F2 = &addDatePick(*dates, "F2", text("إلى", "To"));
}

// Going through setPickedDate keeps each stored date and its visible text in step, and turns the
// date into a Gregorian one as a pick from the calendar would.
void TRep417::SetCriteria(bool collection, std::int32_t dateFrom, std::int32_t dateTo) {
  R->setItemIndex(collection ? 0 : 1);
  setPickedDate(*F1, IntDate(dateFrom));
  setPickedDate(*F2, IntDate(dateTo));
}

void TRep417::OpenData() {
  // An index other than 0 counts as Outlay here and in SetVariables, so rows and heading agree.
  // Firm and year take part only in left joins: a voucher without a matching account or cost
  // centre still prints, with those names null.
  ReportData("db", catalogue("Fx").GetSql(1),
             {{"TransType", R->itemIndex() == 0 ? 0 : 1},
              {"Date1", F1->date.number()},
              {"Date2", F2->date.number()},
              {"Firm_id", module().CurrentFirm()},
              {"Year_id", module().CurrentYear()}});
}

void TRep417::SetVariables() {
  Rep.setVariable("_FirmName", ReportFirmName(module(), module().CurrentFirm()));
  Rep.setVariable("_VoucherKind", catalogue("Fx").GetItem(R->itemIndex() == 0 ? 10 : 11));
  Rep.setVariable("_DateFrom", rep417DateText(F1->date.number()));
  Rep.setVariable("_DateTo", rep417DateText(F2->date.number()));
}

void PrintVouchersReport(bool collection, std::int32_t dateFrom, std::int32_t dateTo) {
  TUniMainModule* module = UniMainModule();
  if (!module || !module->session()) throw std::logic_error("PrintVouchersReport: not on a session's event");
  web::Session& session = *module->session();
  auto* form = dynamic_cast<TRep417*>(session.findForm(ScreenFormName(TRep417::Def)));
  // A form already on its way out is not reused; a fresh one is made in its place.
  if (form != nullptr && form->isClosing()) form = nullptr;
  const bool madeHere = form == nullptr;
  if (madeHere) form = session.addForm(std::make_unique<TRep417>(*module));
  // The destructor closes a form made here even when btn_OkClick leaves by an exception, as it
  // does when the template fails to load. A form that was already open stays open, with the new
  // criteria in its controls.
  struct FreeAfter {
    TRep417* form;
    bool free;
    ~FreeAfter() {
      if (free) form->close();
    }
  } freeAfter{form, madeHere};
  form->SetCriteria(collection, dateFrom, dateTo);
  form->btn_OkClick();
}
