// TRep408: see Rep_408.h.
#include "reports/Rep_408.h"

#include "components/MsgHolder.h"
#include "core/session/MainModule.h"
#include "ledger/Accounts.h"
#include "shell/AccSelect.h"

namespace {

// Gathers the datasets of a general ledger for one account and the accounts under it, using a
// recursive tree query that each of the five dataset queries repeats. Checks looks up the
// account's name from the number in F3 and refuses the run when no name comes back, before the
// base form's own checks. OpenData then binds one set of range parameters plus that account for
// the five reads. SetVariables builds title_ from the same account and TagText hands it out as tag
// 200, so SetVariables has to run before that tag is read.
constexpr MsgItem kRep408Msg[] = {
    {101, "رقم الحساب غير صحيح.", "incorrect account number."},
    {102, "الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "تواريخ الفترة المحددة غير صحيحة.", "Incorrect date range."},
    {104, "الأستاذ العام لحساب / ", "General ledger for / "},
    {105, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
};

// The account :Acc and every account below it by Parent_id (UNION: a chart
// whose parents loop still ends).
#define REP408_TREE                                                                                            \
  "With Recursive Tree (Acc_id) As (Select Acc_id From Accounts Where Firm_id = :Firm_id "                    \
  "And Year_id = :Year_id And Acc_id = :Acc Union Select a.Acc_id From Accounts a Inner Join Tree t "         \
  "On a.Parent_id = t.Acc_id Where a.Firm_id = :Firm_id And a.Year_id = :Year_id) "

// The lines of the tree's leaves in the range on one side (SIDE: Debits or
// Credits; COUNT: the journal's count of the other side's lines).
#define REP408_LINES(SIDE, COUNT)                                                                              \
  REP408_TREE                                                                                                  \
  "Select Journals_2." SIDE ", Journals_2.Acc_2, Counter.Name_a, Journals_1.Journal_date, Journals_1.Journal_id, " \
  "Journals_1.Period_id, Journals_1.Notes, Journals_2.Acc_id, Journals_1." COUNT " From Journals_2 "           \
  "Inner Join Journals_1 On Journals_2.Firm_id = Journals_1.Firm_id And Journals_2.Year_id = Journals_1.Year_id " \
  "And Journals_2.Period_id = Journals_1.Period_id And Journals_2.Journal_id = Journals_1.Journal_id "         \
  "Left Join Accounts Counter On Counter.Firm_id = Journals_2.Firm_id And Counter.Year_id = Journals_2.Year_id " \
  "And Counter.Acc_id = Journals_2.Acc_2 "                                                                     \
  "Where Journals_2.Firm_id = :Firm_id And Journals_2.Year_id = :Year_id "                                    \
  "And Journals_2.Acc_id In (Select Acc_id From Tree) And Journals_2.Journal_date >= :Date1 "                  \
  "And Journals_2.Journal_date < :Date2 And Journals_2." SIDE " > 0 "                                          \
  "Order By Journals_2.Acc_id, Journals_1.Journal_date, Journals_1.Period_id, Journals_1.Journal_id"

// Each query opens with the tree, so each needs :Acc bound. Q1 sums the lines before :Date1, Q2
// those from :Date1 up to but not including :Date2: 100 debited the day before :Date1 and 40
// credited on :Date1 give TD 100 in Q1 and TC 40 in Q2. Both group by account, so an account
// without lines in the span has no row there.
constexpr MsgItem kRep408Msg2[] = {
    {902, "db1", REP408_TREE LEDGER_LEAVES_SQL("Accounts.Acc_id In (Select Acc_id From Tree)"), MsgTexts::Sql},
    {903, "db2", REP408_LINES("Debits", "CCount"), MsgTexts::Sql},
    {904, "db3", REP408_LINES("Credits", "DCount"), MsgTexts::Sql},
    {905, "Q1",
     REP408_TREE
     "Select Acc_id, Sum(Debits) As TD, Sum(Credits) As TC From Journals_2 Where Firm_id = :Firm_id "
     "And Year_id = :Year_id And Acc_id In (Select Acc_id From Tree) And Journal_date < :Date1 Group By Acc_id "
     "Order By Acc_id",
     MsgTexts::Sql},
    {906, "Q2",
     REP408_TREE
     "Select Journals_2.Acc_id, Accounts.Name_a, Sum(Journals_2.Debits) As TD, Sum(Journals_2.Credits) As TC "
     "From Journals_2 Left Join Accounts On Accounts.Firm_id = Journals_2.Firm_id "
     "And Accounts.Year_id = Journals_2.Year_id And Accounts.Acc_id = Journals_2.Acc_id "
     "Where Journals_2.Firm_id = :Firm_id And Journals_2.Year_id = :Year_id "
     "And Journals_2.Acc_id In (Select Acc_id From Tree) And Journals_2.Journal_date >= :Date1 "
     "And Journals_2.Journal_date < :Date2 Group By Journals_2.Acc_id, Accounts.Name_a Order By Journals_2.Acc_id",
     MsgTexts::Sql},
};

// OpenData finds the queries under the name Msg2, so the name here and the one there must change
// together.
constexpr CatalogueDecl kRep408Catalogues[] = {{"Msg", kRep408Msg}, {"Msg2", kRep408Msg2}};

// The keys must match the TD and TC aliases of queries 905 and 906.
const db::FieldTypes kRep408Sums{{"TD", db::FieldType::Money}, {"TC", db::FieldType::Money}};

}  // namespace

const ScreenDef TRep408::Def =
    ReportScreenDef("TRep408", "Rep_408", "General Ledger", "الأستاذ العام", "Rep408", kRep408Catalogues);

TRep408::TRep408(TUniMainModule& module)
    : LedgerReportForm(module, Def, {.templateName = "Rep408", .firmMessage = 105}) {
  web::FieldGrid* accounts = addFieldGrid(criteriaPanel(), "pnlAccounts");
  F3 = &addAccountPick(*accounts, "F3", text("الحساب", "Account"));
  F3->button->clicked().connect([this] { F3_OnButtonClick(); });
}

void TRep408::F3_OnButtonClick() {
  SelectMainAccount(
      [this](TAccSelect& accounts, int result) {
        // Cancelling, or closing with no account chosen (0), leaves F3 as it was.
        if (result != web::mrOk || accounts.SelectedAccount == 0) return;
        F3->edit->setText(std::to_string(accounts.SelectedAccount));
        // Refreshes the name for the number just set, since Checks judges the account by its name.
        Acc_Change(*F3);
      },
      FirmCode(), YearCode());
}

void TRep408::Checks() {
  // The number may have been typed since the last lookup, so the name is refreshed before it is
  // tested; an old name could otherwise let a wrong number through.
  Acc_Change(*F3);
  if (F3->name->text().empty()) Fail(101);
  LedgerReportForm::Checks();
}

void TRep408::OpenData() {
  // One parameter set serves the five reads, so they agree on firm, year, dates and account.
  db::Params p = RangeParams();
  p.set("Acc", AccountOf(*F3));
  ReportData("db1", catalogue("Msg2").GetSql(902), p, LeavesTypes());
  ReportData("db2", catalogue("Msg2").GetSql(903), p);
  ReportData("db3", catalogue("Msg2").GetSql(904), p);
  ReportData("Q1", catalogue("Msg2").GetSql(905), p, kRep408Sums);
  ReportData("Q2", catalogue("Msg2").GetSql(906), p, kRep408Sums);
}

void TRep408::SetVariables() {
  title_ = Msg().GetItem(104) +
           ReportBracketsText(GetAccountPathName(module().Conn.Database(), {FirmCode(), YearCode()}, AccountOf(*F3)));
}

std::optional<std::string> TRep408::TagText(int tag) {
  if (tag == 200) return title_;
  return LedgerReportForm::TagText(tag);
}
