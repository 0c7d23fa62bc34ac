// TRep400: see Rep_400.h.
#include "reports/Rep_400.h"

#include "components/MsgHolder.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "ledger/Accounts.h"
#include "shell/AccSelect.h"

namespace {

// Prints the chart of accounts, whole or from one main account down. The choice in R, read through
// partial(), decides whether F2 is shown and required, which statement fills "db", which template
// is used and which title is printed. SetVariables prepares title_ and path_, and TagText only
// hands them out, so the variables must be set before the report asks for its tags.
constexpr MsgItem kRep400Msg[] = {
    {10, "دليل الحسابات", "Accounts List"},
    {11, "دليل الحسابات الجزئي", "Partial accounts list"},
    {100, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {101, "بيانات الحساب الرئيسي غير صحيحة.", "Incorrect account number."},
    {902, "db", "Select * From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id Order By Acc_Code",
     MsgTexts::Sql},
    // The main account :Acc and every account below it by Parent_id (UNION,
    // not UNION ALL: a damaged chart whose parents loop still ends).
    {903, "db",
     "With Recursive Tree (Acc_id) As (Select Acc_id From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id "
     "And Acc_id = :Acc Union Select a.Acc_id From Accounts a Inner Join Tree t On a.Parent_id = t.Acc_id "
     "Where a.Firm_id = :Firm_id And a.Year_id = :Year_id) "
     "Select * From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_id In (Select Acc_id From Tree) "
     "Order By Acc_Code",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep400Catalogues[] = {{"Msg", kRep400Msg}};

}  // namespace

const ScreenDef TRep400::Def =
    ReportScreenDef("TRep400", "Rep_400", "Accounts List", "دليل الحسابات", "Rep400", kRep400Catalogues);

TRep400::TRep400(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep400a", .mirroring = Mirroring::Never, .firmMessage = 100}) {
  web::Panel* range = addGroupBox(criteriaPanel(), "grpRange", text("  مجال الحسابات  ", "  Accounts range  "));
  R = range->add<web::RadioGroup>("R");
  R->setItems({text("كل الحسابات", "All accounts"), text("حساب رئيسي محدد", "Specific main account")});
  R->setItemIndex(0);
  R->changed().connect([this] { Radio_Click(); });
  auto* row = range->add<web::Panel>("pnlF2");
  row->setFlow(web::Flow::Row);
  F2 = row->add<web::Edit>("F2");
  btnF2 = row->add<web::Button>("btnF2", "...");
  btnF2->setHint("<F3>  اختيار حساب من شجرة الحسابات");
  btnF2->clicked().connect([this] { F2_OnButtonClick(); });
  // Run once by hand so that the initial choice, all accounts, hides F2 and its button. It has to
  // come last because Radio_Click uses both pointers.
  Radio_Click();
}

void TRep400::Radio_Click() {
  F2->setVisible(partial());
  btnF2->setVisible(partial());
}

// An account number counts only within its firm and year, so one picked for the previous year is
// dropped.
void TRep400::YearChanged() { F2->setText({}); }

void TRep400::F2_OnButtonClick() {
  SelectMainAccount(
      [this](TAccSelect& accounts, int result) {
        // A cancelled picker or a selected account of 0 leaves F2 as it was.
        if (result == web::mrOk && accounts.SelectedAccount != 0) F2->setText(std::to_string(accounts.SelectedAccount));
      },
      FirmCode(), YearCode());
}

void TRep400::Checks() {
  // Only emptiness is refused here. Text such as "abc" passes this check and is dealt with in
  // OpenData.
  if (partial() && F2->text().empty()) Fail(101);
}

void TRep400::OpenData() {
  if (!partial()) {
    ReportData("db", Msg().GetSql(902), {{"Firm_id", FirmCode()}, {"Year_id", YearCode()}});
    return;
  }
  // Text that is no number names no account: the partial list comes out empty.
  const std::optional<std::int64_t> account = TypedInteger(F2->text());
  // A null :Acc equals no Acc_id in SQL, so the recursion has no starting row and the tree stays
  // empty.
  ReportData("db", Msg().GetSql(903),
             {{"Firm_id", FirmCode()}, {"Year_id", YearCode()}, {"Acc", account ? db::Value(*account) : db::Value()}});
}

std::string TRep400::TemplateName() const { return partial() ? "Rep400b" : "Rep400a"; }

void TRep400::SetVariables() {
  title_ = Msg().GetItem(partial() ? 11 : 10) + "\n" + GetFiscalYearText(module(), FirmCode(), YearCode());
  // Cleared first, so that the path of an earlier partial print does not appear on a later print
  // of the whole chart.
  path_.clear();
  if (const std::optional<std::int64_t> account = TypedInteger(F2->text()); partial() && account)
    path_ = ReportBracketsText(GetAccountPathName(module().Conn.Database(), {FirmCode(), YearCode()}, *account));
}

std::optional<std::string> TRep400::TagText(int tag) {
  if (tag == 200) return title_;
  if (tag == 201) return path_;
  return std::nullopt;
}
