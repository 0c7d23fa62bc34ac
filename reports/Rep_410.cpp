// TRep410: see Rep_410.h.
#include "reports/Rep_410.h"

#include <algorithm>

#include "components/MsgHolder.h"
#include "core/session/MainModule.h"
#include "ledger/Journals.h"
#include "ledger/StatementBalances.h"
#include "reports/BalanceReports.h"
#include "shell/AskForRangeF.h"

namespace {

// Builds a profit-and-loss statement from the expense and income rows of one firm-year at a chosen
// period. Checks settles level_ and turns away a run without a period or with unbalanced or
// unfinalized journals. OpenData then prepares the balances and reads rows, result and period end
// in one transaction under the firm-year's lock, and fills the dataset from those in-memory copies
// after the commit. It relies on Checks having run, because it uses level_ and the selected period
// without testing them again. periodEnd_ is set there too, for the heading that TagText returns.
constexpr MsgItem kRep410Msg[] = {
    {10, "قائمة الدخل في ", "Profit && Loss in"},
    {99, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {100, "الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {101, "هناك بعض القيود غير متزنة.", "Some journals are not balanced."},
    {102, "هناك بعض القيود مازالت تحت المراجعة ولم يتم إعتمادها.",
     "Some journals still under revision and not approved yet."},
};

constexpr CatalogueDecl kRep410Catalogues[] = {{"Msg", kRep410Msg}};

}  // namespace

const ScreenDef TRep410::Def = ReportScreenDef("TRep410", "Rep_410", "Profit & Loss Statement", "قائمة الدخل",
                                               "Rep410", kRep410Catalogues);

TRep410::TRep410(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep410", .firmMessage = 99}) {
  F1 = addField<web::ComboBox>(criteriaFields(), "lblF1", text("الفترة المالية", "Fiscal period"), "F1");
  web::Panel* levels = addGroupBox(criteriaPanel(), "grpLevel", text("المستوى", "Level"));
  R = levels->add<web::RadioGroup>("R");
  R->setItems({text("حتى المستوى:", "Up to level:"), text("جميع المستويات", "All levels")});
  R->changed().connect([this] { Radio_Click(); });
  F2 = levels->add<web::Edit>("F2");
  F2->setMaxLength(3);
}

void TRep410::FillCriteria() {
  fillPeriods(*F1);
  // Sets the default only when nothing is selected, so a choice already made survives a refill.
  if (R->itemIndex() < 0) R->setItemIndex(0);
  // Called directly so that F2's visibility fits the radio group even when the selection did not
  // change.
  Radio_Click();
}

void TRep410::YearChanged() { fillPeriods(*F1); }

void TRep410::Radio_Click() { F2->setVisible(R->itemIndex() == 0); }

// The level is settled before the tests, so F2 shows the level in use even when a later test stops
// the run. With "All levels" it is the deepest level of the firm-year's accounts; otherwise
// ReportLevel derives it from the text of F2 and that deepest level.
void TRep410::Checks() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = FirmCode(), year = YearCode();
  const std::int32_t deepest = DeepestAccountLevel(conn, {firm, year});
  level_ = R->itemIndex() == 1 ? deepest : ReportLevel(F2->text(), deepest);
  F2->setText(std::to_string(level_));
  if (F1->itemIndex() < 0) Fail(100);
  // The key carries 0 where a period would go, so the period chosen in F1 plays no part in these
  // two tests.
  if (!AreJournalsBalanced(conn, {firm, year, 0})) Fail(101);
  if (!AreJournalsFinalized(conn, {firm, year, 0})) Fail(102);
}

void TRep410::OpenData() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = FirmCode(), year = YearCode();
  const std::int32_t period = static_cast<std::int32_t>(F1->itemCode(F1->itemIndex()));
  const LevelRule rule{.allLevels = R->itemIndex() == 1, .level = level_};
  std::vector<StatementRow> rows;
  FinalsFigures finals;
  try {
    // Declared inside the try block: an exception destroys the uncommitted transaction before the
    // handler runs, so the writes are already rolled back when the failure is reported.
    db::Transaction tx(conn);
    LockFirmYear(conn, {firm, year});
    PrepareStatementBalances(conn, {firm, year, period});
    // Types 3 and 4 are the expense and income accounts, split into their own columns below.
    rows = ReadStatementRows(conn, {firm, year, period}, rule, {3, 4});
    finals = ReadFinals(conn, {firm, year});
    const db::RecordSet end = conn.query(
        "SELECT Date_end FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period",
        {{"Firm", firm}, {"Year", year}, {"Period", period}});
    // A missing period row or a null end date leaves the text empty, and the heading then has no
    // date.
    periodEnd_ = end.empty() || end.scalar().isNull()
                     ? std::string()
                     : SessionDateText(isArabic(), end.scalar().asDateTime().dateNumber());
    tx.commit();
  } catch (const std::exception& e) {
    FailPreparation(module(), this, "Rep410", e.what());
  }
  // Expenses first, then income, each in Acc_code order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const StatementRow& a, const StatementRow& b) { return a.figures.type < b.figures.type; });
  // Values are matched to these columns by position, so a column added, removed or moved here
  // needs the same change in addRow below.
  report::TableDataSet& db =
      ReportTable("db", {"Acc_id", "Acc_code", "Name_a", "Acc_main", "Acc_level", "Acc_type", "Debits_2", "Credits_2",
                         "Firm_id", "Year_id", "fDebits_1", "fCredits_1", "fDebits_2", "fCredits_2", "Rebuild", "D1",
                         "C1", "D2", "C2"});
  for (const StatementRow& row : rows) {
    const AccountPeriodBalance& f = row.figures;
    const DebitCredit none;
    // Only a counting row feeds the total columns. A counting expense account ending at 500 debit
    // puts 500 in D1 and its credit in C1, while D2 and C2 take the default; a row that does not
    // count still shows its 500 in Debits_2 but adds nothing to D1.
    const DebitCredit& expense = row.counts && f.type == 3 ? f.end : none;
    const DebitCredit& income = row.counts && f.type == 4 ? f.end : none;
    db.addRow({report::Value::integer(f.account), report::Value::text(f.code), report::Value::text(f.name),
               report::Value::boolean(f.isMain), report::Value::integer(f.level), report::Value::integer(f.type),
               ReportMoney(f.end.debit), ReportMoney(f.end.credit), report::Value::integer(firm),
               report::Value::integer(year), ReportMoney(finals.result.debit), ReportMoney(finals.result.credit),
               ReportMoney(finals.sides.debit), ReportMoney(finals.sides.credit), report::Value::boolean(finals.rebuild),
               ReportMoney(expense.debit), ReportMoney(expense.credit), ReportMoney(income.debit),
               ReportMoney(income.credit)});
  }
}

std::optional<std::string> TRep410::TagText(int tag) {
  if (tag != 200) return std::nullopt;
  return Msg().GetItem(10) + " " + periodEnd_;
}

void TRep410::AfterShow() { F1->setFocus(); }
