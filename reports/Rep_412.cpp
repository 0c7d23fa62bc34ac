// TRep412: see Rep_412.h.
#include "reports/Rep_412.h"

#include "components/MsgHolder.h"
#include "core/session/MainModule.h"
#include "ledger/Journals.h"
#include "ledger/StatementBalances.h"
#include "reports/BalanceReports.h"
#include "shell/AskForRangeF.h"

namespace {

// Prints a balance sheet from stored item totals that each run first recalculates. Checks requires
// an item for the asset and liability accounts, a period, and balanced, finalized journals.
// OpenData then takes the firm-year's lock, prepares the balances, writes the item totals and
// reads them back joined to Finals, all before one commit. The period end read on the way is kept
// in periodEnd_ for the heading.
constexpr MsgItem kRep412Msg[] = {
    {10, "الميزانية العمومية في ", "Balance Sheet In "},
    {99, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {100, "الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {101, "هناك بعض القيود غير متزنة.", "Some journals are not balanced."},
    {102, "هناك بعض القيود مازالت تحت المراجعة ولم يتم إعتمادها.",
     "Some journals still under revision and not approved yet."},
    {103, "لم يتم  تحديد ارقام بنود الميزانية لجميع حسابات الأصول والخصوم الفرعية في دليل الحسابات.",
     "Balance sheet design not complete. You must include all sub accounts for Assets and Liabilities."},
    {903, "db1",
     "Select Table_03.Acc_type, Table_03.Item_id, Table_03.Name_a, Table_03.Name_e, Table_03.Debits, "
     "Table_03.Credits, "
     "Case When Table_03.Acc_type = 2 Then Table_03.Debits Else 0 End As Q2Debits, "
     "Case When Table_03.Acc_type = 2 Then Table_03.Credits Else 0 End As Q2Credits, "
     "Case When Table_03.Acc_type = 1 Then Table_03.Debits Else 0 End As Q1Debits, "
     "Case When Table_03.Acc_type = 1 Then Table_03.Credits Else 0 End As Q1Credits, "
     "Finals.Firm_id, Finals.Year_id, Finals.Debits_1 As fDebits_1, Finals.Credits_1 As fCredits_1, "
     "Finals.Debits_2 As fDebits_2, Finals.Credits_2 As fCredits_2, Finals.Rebuild "
     "From Table_03 Inner Join Finals On Finals.Firm_id = Table_03.Firm_id And Finals.Year_id = Table_03.Year_id "
     "Where Table_03.Firm_id = :Firm_id And Table_03.Year_id = :Year_id And Table_03.Acc_type In (1, 2) "
     "Order By Table_03.Acc_type, Table_03.Item_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep412Catalogues[] = {{"Msg", kRep412Msg}};

// The keys are the aliases of query 903 and must follow them. The Q1 columns carry type 1 items
// and the Q2 columns type 2 items: a type 2 item with 800 in credits gives Q2Credits 800 and zero
// in both Q1 columns.
const db::FieldTypes kRep412Money{{"Q2Debits", db::FieldType::Money},  {"Q2Credits", db::FieldType::Money},
                                  {"Q1Debits", db::FieldType::Money},  {"Q1Credits", db::FieldType::Money},
                                  {"fDebits_1", db::FieldType::Money}, {"fCredits_1", db::FieldType::Money},
                                  {"fDebits_2", db::FieldType::Money}, {"fCredits_2", db::FieldType::Money}};

}  // namespace

std::string PeriodEndText(db::Connection& conn, bool isArabic, std::int32_t firm, std::int32_t year,
                          std::int32_t period) {
  const db::RecordSet end =
      conn.query("SELECT Date_end FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period",
                 {{"Firm", firm}, {"Year", year}, {"Period", period}});
  // The empty test comes first, so the value is read only when a row exists.
  if (end.empty() || end.scalar().isNull()) return {};
  return SessionDateText(isArabic, end.scalar().asDateTime().dateNumber());
}

const ScreenDef TRep412::Def = ReportScreenDef("TRep412", "Rep_412", "Financial Statement", "المركز المالي",
                                               "Rep412", kRep412Catalogues);

TRep412::TRep412(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep412", .firmMessage = 99}) {
  F1 = addField<web::ComboBox>(criteriaFields(), "lblF1", text("الفترة المالية", "Fiscal period"), "F1");
}

void TRep412::FillCriteria() { fillPeriods(*F1); }

void TRep412::YearChanged() { fillPeriods(*F1); }

void TRep412::Checks() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = FirmCode(), year = YearCode();
  // This test needs only the firm-year, so it can run before the period is looked at; the order
  // decides which message appears when several conditions fail.
  if (AccountsWithoutItem(conn, {firm, year}) > 0) Fail(103);
  if (F1->itemIndex() < 0) Fail(100);
  // With 0 in place of a period, the choice in F1 does not affect these two tests.
  if (!AreJournalsBalanced(conn, {firm, year, 0})) Fail(101);
  if (!AreJournalsFinalized(conn, {firm, year, 0})) Fail(102);
}

void TRep412::OpenData() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = FirmCode(), year = YearCode();
  const std::int32_t period = static_cast<std::int32_t>(F1->itemCode(F1->itemIndex()));
  // A failure of the read abandons the event: the transaction then rolls
  // back the writes with it.
  db::Transaction tx(conn);
  try {
    // The lock comes before the first write, so another run for the same firm-year waits instead
    // of mixing its totals with these.
    LockFirmYear(conn, {firm, year});
    PrepareStatementBalances(conn, {firm, year, period});
    // Runs after the preparation because the item totals are drawn from the balances it brings up
    // to date.
    WriteBalanceSheetItems(conn, {firm, year, period});
    periodEnd_ = PeriodEndText(conn, isArabic(), firm, year, period);
  } catch (const std::exception& e) {
    // The transaction is declared outside the try block and is still open here, so it is rolled
    // back explicitly before the failure is reported.
    tx.rollback();
    FailPreparation(module(), this, "Rep412", e.what());
  }
  // Read before the commit, while the lock is held, so the rows are the ones this run wrote. The
  // query joins Finals with an inner join: a firm-year without a Finals row yields no rows.
  ReportData("db1", Msg().GetSql(903), {{"Firm_id", firm}, {"Year_id", year}}, kRep412Money);
  tx.commit();
}

std::optional<std::string> TRep412::TagText(int tag) {
  if (tag != 200) return std::nullopt;
  // No space is added, since both texts of message 10 end with one.
  return Msg().GetItem(10) + periodEnd_;
}

void TRep412::AfterShow() { close(web::mrOk); }
