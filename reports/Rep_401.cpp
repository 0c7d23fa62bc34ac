// TRep401: see Rep_401.h.
#include "reports/Rep_401.h"

#include "components/MsgHolder.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"

namespace {

// Prints the opening balances, with the choice in R mapped three times: to the :Main filter in
// OpenData, to the template in TemplateName and to the title's suffix in SetVariables. The three
// mappings must stay in step, or a list would be printed under the wrong title or layout. TagText
// returns the title that SetVariables has built.
constexpr MsgItem kRep401Msg[] = {
    {100, "الأرصدة الإفتتاحية", "Opening Balnce"},
    {101, "(حسابات فرعية فقط)", "(sub-accounts only)"},
    {102, "(حسابات رئيسية فقط)", "(main accounts only)"},
    {103, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    // :Main: 0 leaf accounts, 1 main accounts, -1 both.
    {902, "db",
     "Select * From Accounts Where (Firm_id = :Firm_id) And (Year_id = :Year_id) And ((Acc_type=1) Or (Acc_type=2)) "
     "And ((Debits>0) Or (Credits>0)) And ((:Main < 0) Or (Acc_main = :Main)) Order By Acc_code",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep401Catalogues[] = {{"Msg", kRep401Msg}};

}  // namespace

const ScreenDef TRep401::Def =
    ReportScreenDef("TRep401", "Rep_401", "Opening Balances", "الأرصدة الافتتاحية", "Rep401", kRep401Catalogues);

TRep401::TRep401(TUniMainModule& module) : ReportForm(module, Def, {.templateName = "Rep401a", .firmMessage = 103}) {
  web::Panel* kind = addGroupBox(criteriaPanel(), "grpAccounts", text("  الحسابات  ", "  Accounts  "));
  R = kind->add<web::RadioGroup>("R");
  R->setItems({text("حسابات فرعية فقط", "Sub-accounts only"), text("حسابات رئيسية فقط", "Main-accounts only"),
               text("كل الحسابات", "All accounts")});
  R->setItemIndex(0);
}

void TRep401::OpenData() {
  // Choice 2 becomes -1, which makes the statement's ":Main < 0" true for every row and so
  // switches the Acc_main filter off; 0 and 1 are compared with Acc_main as they are.
  const int main = R->itemIndex() == 0 ? 0 : R->itemIndex() == 1 ? 1 : -1;
  ReportData("db", Msg().GetSql(902), {{"Firm_id", FirmCode()}, {"Year_id", YearCode()}, {"Main", main}});
}

std::string TRep401::TemplateName() const {
  return R->itemIndex() == 0 ? "Rep401a" : R->itemIndex() == 1 ? "Rep401b" : "Rep401c";
}

void TRep401::SetVariables() {
  title_ = Msg().GetItem(100);
  // The third choice adds no suffix, so its title is item 100 alone above the fiscal year.
  if (R->itemIndex() == 0) title_ += " " + Msg().GetItem(101);
  if (R->itemIndex() == 1) title_ += " " + Msg().GetItem(102);
  title_ += "\n" + GetFiscalYearText(module(), FirmCode(), YearCode());
}

std::optional<std::string> TRep401::TagText(int tag) {
  if (tag == 200) return title_;
  return std::nullopt;
}
