// Period close, year close and year delete (see Closing.h).
#include "ledger/Closing.h"

#include "ledger/BalanceChain.h"
#include "ledger/Balances.h"
#include "ledger/Journals.h"
#include "ledger/Periods.h"
#include "platform/db/Error.h"
#include "platform/db/Money.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using db::Money;
using db::Value;

// Locks both years of a close in ascending order (as RebuildBalances does),
// so that a close and a rebuild of the same years cannot deadlock.
void lockYears(db::Connection& conn, std::int32_t firm, std::int32_t a, std::int32_t b) {
  // Ordering by min and max gives every close the same lock order: closing 2023 into 2024 or 2024
  // into 2023 takes 2023 first.
  LockFirmYear(conn, {firm, std::min(a, b)});
  // Equal years do get here, because CloseFiscalYear locks before CheckYearClose can refuse
  // SameYear; one lock is then enough.
  if (a != b) LockFirmYear(conn, {firm, std::max(a, b)});
}

// A day stays empty when its date column is null, and CheckYearClose refuses the close when a day
// it compares is empty.
struct YearRow {
  bool closed = false;
  std::optional<std::int32_t> startDay, endDay;
};

// Returns nullopt when the firm has no such year, which keeps a missing year apart from an open
// year without dates.
std::optional<YearRow> readYear(db::Connection& conn, std::int32_t firm, std::int32_t year) {
  const db::RecordSet rs = conn.query(
      "SELECT Closed, Date_start, Date_end FROM Fiscal_Years WHERE Firm_id = :Firm AND Year_id = :Year",
      {{"Firm", firm}, {"Year", year}});
  if (rs.empty()) return std::nullopt;
  YearRow y;
  // A null Closed counts as open, the same reading the period checks use.
  y.closed = !rs.value(0, 0).isNull() && rs.value(0, 0).asInt() != 0;
  if (!rs.value(0, 1).isNull()) y.startDay = rs.value(0, 1).asDateTime().dateNumber();
  if (!rs.value(0, 2).isNull()) y.endDay = rs.value(0, 2).asDateTime().dateNumber();
  return y;
}

// Runs one account check: the statement lists the checked accounts in order
// with a flag "Found"; the first without it is the offending one.
YearCloseCheck firstMissing(db::Connection& conn, const std::string& sql, const db::Params& params,
                            YearCloseRefusal refusal, int bar, const YearCloseBars& bars) {
  // The statement must give the account number in column 0 and the flag in column 1; its ORDER BY
  // decides which account is named first.
  const db::RecordSet rs = conn.query(sql, params);
  const auto total = static_cast<std::int64_t>(rs.size());
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (rs.value(i, 1).asInt() != 0) continue;
    // Positions count from 1: a gap at index 4 of 10 rows reports 5 of 10. The test is needed
    // because calling an empty std::function throws.
    if (bars) bars(bar, static_cast<std::int64_t>(i) + 1, total);
    return {refusal, rs.value(i, 0).asInt()};
  }
  // An empty list passes and reports 0 of 0.
  if (bars) bars(bar, total, total);
  return {};
}

// Step by step, the close of y1 into y2 (each a few statements over sets).

void markYearClosed(db::Connection& conn, std::int32_t firm, std::int32_t year) {
  // Runs inside CloseFiscalYear's transaction, so the flag is undone if a later step throws. Once
  // committed, it is what makes a second close answer AlreadyClosed.
  conn.exec("UPDATE Fiscal_Years SET Closed = 1 WHERE Firm_id = :Firm AND Year_id = :Year",
            {{"Firm", firm}, {"Year", year}});
}

// y2's accounts of type 1 and 2 open with their end balance of y1's last period.
void carryBalanceSheet(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2, std::int32_t last) {
  // This overwrites the opening instead of adding to it, so it must run before
  // closeResultAccounts, whose additions it would erase. The join is on the same Acc_id in both
  // years: an account that exists only in y2 keeps the opening it had. Main accounts of types 1
  // and 2 are carried too, as Acc_main is not tested.
  conn.exec(
      "UPDATE Accounts SET Debits = p.Debits_2, Credits = p.Credits_2 FROM Acc_Periods p "
      "WHERE Accounts.Firm_id = :Firm AND Accounts.Year_id = :Y2 AND Accounts.Acc_type < 3 "
      "AND p.Firm_id = Accounts.Firm_id AND p.Year_id = :Y1 AND p.Acc_id = Accounts.Acc_id AND p.Period_id = :Last",
      {{"Firm", firm}, {"Y1", y1}, {"Y2", y2}, {"Last", last}});
}

// Each closing account of y2 adds the end balances (last period of y1) of the
// result leaves that close into it to its carried opening, netted.
void closeResultAccounts(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2,
                         std::int32_t last) {
  // Two plain reads joined here: the sums per closing account, then the
  // closing accounts' carried openings (one join of both planned badly on
  // PostgreSQL before its statistics knew the year's rows).
  const db::RecordSet sums = conn.query(
      "SELECT r.Acc_close, SUM(p.Debits_2) AS D, SUM(p.Credits_2) AS C FROM Acc_Periods p "
      "INNER JOIN Accounts r ON r.Firm_id = p.Firm_id AND r.Year_id = p.Year_id AND r.Acc_id = p.Acc_id "
      "WHERE p.Firm_id = :Firm AND p.Year_id = :Y1 AND p.Period_id = :Last AND r.Acc_main = 0 AND r.Acc_type > 2 "
      "GROUP BY r.Acc_close",
      {{"Firm", firm}, {"Y1", y1}, {"Last", last}}, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  // Without result leaves in y1 there is nothing to add, and the carried openings stand as they
  // are.
  if (sums.empty()) return;
  // The closing accounts are named by y1's result leaves, but their amounts are read from y2,
  // after carryBalanceSheet has written them.
  const db::RecordSet carried = conn.query(
      "SELECT Acc_id, Debits, Credits FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Y2 AND Acc_id IN "
      "(SELECT Acc_close FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Y1 AND Acc_main = 0 AND Acc_type > 2)",
      {{"Firm", firm}, {"Y1", y1}, {"Y2", y2}});
  std::map<std::int64_t, DebitCredit> opened;
  // Keyed by account number, so a closing account is held once and updated once, however many
  // result leaves close into it.
  for (const db::Row& r : carried.rows()) opened[r[0].asInt()] = {r[1].moneyOrZero(), r[2].moneyOrZero()};
  for (const db::Row& r : sums.rows()) {
    const auto k = opened.find(r[0].asInt());
    if (k == opened.end()) continue;  // the checks found every closing account in y2
    // Both sides are added before netting. A carried opening of 500 debit with result sums of 200
    // debit and 900 credit passes 700 and 900 to NetBalance, a difference of 200 on the credit
    // side.
    k->second = NetBalance(k->second.debit + r[1].moneyOrZero(), k->second.credit + r[2].moneyOrZero());
  }
  // The update callback asks for rows by index, which a map cannot give, so the pairs are copied
  // into a vector.
  std::vector<std::pair<std::int64_t, DebitCredit>> rows(opened.begin(), opened.end());
  ledger_chain::UpdateRowsByKey(conn, "Accounts", {firm, y2}, {"Acc_id"}, {"Debits", "Credits"}, rows.size(),
                                [&rows](std::size_t i, std::vector<Value>& out) {
                                  // The values must follow the column lists in the call: the key
                                  // Acc_id first, then Debits, then Credits.
                                  out.insert(out.end(), {Value(rows[i].first), Value(rows[i].second.debit),
                                                         Value(rows[i].second.credit)});
                                });
}

// Every period row of y2 starts and ends at its account's opening.
void openNewYearPeriods(db::Connection& conn, std::int32_t firm, std::int32_t y2) {
  // Needs the final openings, so it runs after the carry and the result closing. An account
  // opening at 300 debit gets 300 in Debits_1 and Debits_2 of every period; the year's own
  // movements come in with the DoRebuild that follows.
  conn.exec(
      "UPDATE Acc_Periods SET Debits_1 = a.Debits, Credits_1 = a.Credits, Debits_2 = a.Debits, "
      "Credits_2 = a.Credits FROM Accounts a WHERE Acc_Periods.Firm_id = :Firm AND Acc_Periods.Year_id = :Y2 "
      "AND a.Firm_id = Acc_Periods.Firm_id AND a.Year_id = Acc_Periods.Year_id AND a.Acc_id = Acc_Periods.Acc_id",
      {{"Firm", firm}, {"Y2", y2}});
}

// y1's cost centres that y2 does not have yet.
void copyCostCentres(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2, std::int32_t user,
                     const db::DateTime& today) {
  // NOT EXISTS keeps y2's own rows, names included, untouched: with centres 1, 2 and 3 in y1 and 2
  // in y2, only 1 and 3 are inserted. The copies carry the closing user and date, not those of the
  // source rows.
  conn.exec(
      "INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible, User_id, User_date) "
      "SELECT c.Firm_id, :Y2, c.Cost_id, c.Name_a, c.Visible, :User, :Today FROM Table_02 c "
      "WHERE c.Firm_id = :Firm AND c.Year_id = :Y1 AND NOT EXISTS (SELECT 1 FROM Table_02 n "
      "WHERE n.Firm_id = c.Firm_id AND n.Year_id = :Y2 AND n.Cost_id = c.Cost_id)",
      {{"Firm", firm}, {"Y1", y1}, {"Y2", y2}, {"User", user}, {"Today", today}});
}

}  // namespace

// ---- Period close --------------------------------------------------------------------

PeriodCloseOutcome CheckPeriodClose(db::Connection& conn, FirmYearPeriod at) {
  const db::RecordSet rs = conn.query(
      "SELECT Closed FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period",
      {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
  // A missing period and a closed one give the same answer; a null Closed counts as open.
  if (rs.empty() || (!rs.scalar().isNull() && rs.scalar().asInt() != 0)) return PeriodCloseOutcome::NoSuchPeriod;
  // Balance is tested first, so a period that is both unbalanced and not finalized answers
  // NotBalanced.
  if (!AreJournalsBalanced(conn, at)) return PeriodCloseOutcome::NotBalanced;
  if (!AreJournalsFinalized(conn, at)) return PeriodCloseOutcome::NotFinalized;
  return PeriodCloseOutcome::Closed;
}

// The lock is taken before the check, so that another writer that takes the same lock cannot
// change the journals between the check and the update.
PeriodCloseOutcome ClosePeriod(db::Connection& conn, FirmYearPeriod at) {
  db::Transaction tx(conn);
  LockFirmYear(conn, at);
  const PeriodCloseOutcome outcome = CheckPeriodClose(conn, at);
  if (outcome != PeriodCloseOutcome::Closed) return outcome;  // rolled back: nothing written
  conn.exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period",
            {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
  tx.commit();
  return outcome;
}

// ---- Year close ----------------------------------------------------------------------

YearCloseCheck CheckYearClose(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2,
                              const YearCloseBars& bars) {
  const std::optional<YearRow> old = readYear(conn, firm, y1), next = readYear(conn, firm, y2);
  // Tested before SameYear, so a year that does not exist, given twice, answers NoSuchYear.
  if (!old || !next) return {YearCloseRefusal::NoSuchYear};
  if (y1 == y2) return {YearCloseRefusal::SameYear};
  if (old->closed) return {YearCloseRefusal::AlreadyClosed};
  // A missing date is refused because the order of the years cannot be shown. The comparison is
  // strict: if y1 ends on day 100, y2 may start on day 101 or later, but not on day 100. A gap
  // between the years is accepted.
  if (!old->endDay || !next->startDay || *next->startDay <= *old->endDay) return {YearCloseRefusal::NewYearNotAfter};
  const db::Params key{{"Firm", firm}, {"Y1", y1}, {"Y2", y2}};
  // The query runs only when y2 itself is open. The lowest Period_id is taken as the first period;
  // if y2 has no periods, MIN is null, nothing matches and the count is 0.
  if (next->closed || conn.query("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Y2 AND "
                                 "Closed = 1 AND Period_id = (SELECT MIN(Period_id) FROM Fiscal_Periods WHERE "
                                 "Firm_id = :Firm AND Year_id = :Y2)",
                                 key)
                              .scalar()
                              .asInt() > 0)
    return {YearCloseRefusal::NewYearClosed};
  // Null is named explicitly because Closed = 0 alone would not match it, and such a period would
  // pass as closed.
  if (conn.query("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Y1 AND "
                 "(Closed = 0 OR Closed IS NULL)",
                 key)
          .scalar()
          .asInt() > 0)
    return {YearCloseRefusal::OpenPeriods};

  // The left join keeps every result leaf of y1. Its closing account shows as not found when y2
  // lacks it, when it is a main account there, or when its type is neither 1 nor 2; all three give
  // BadClosingAccount.
  const YearCloseCheck closing = firstMissing(
      conn,
      "SELECT r.Acc_id, CASE WHEN k.Acc_id IS NULL THEN 0 ELSE 1 END AS Found FROM Accounts r "
      "LEFT JOIN Accounts k ON k.Firm_id = r.Firm_id AND k.Year_id = :Y2 AND k.Acc_id = r.Acc_close "
      "AND k.Acc_main = 0 AND k.Acc_type IN (1, 2) "
      "WHERE r.Firm_id = :Firm AND r.Year_id = :Y1 AND r.Acc_main = 0 AND r.Acc_type > 2 "
      "ORDER BY r.Acc_code, r.Acc_id",
      key, YearCloseRefusal::BadClosingAccount, 1, bars);
  // Bar 2 is not reported when the first list fails.
  if (!closing.ok()) return closing;
  // Covers main accounts as well as leaves, and asks only that the number exists in y2; type and
  // main flag there are not compared.
  return firstMissing(conn,
                      "SELECT a.Acc_id, CASE WHEN n.Acc_id IS NULL THEN 0 ELSE 1 END AS Found FROM Accounts a "
                      "LEFT JOIN Accounts n ON n.Firm_id = a.Firm_id AND n.Year_id = :Y2 AND n.Acc_id = a.Acc_id "
                      "WHERE a.Firm_id = :Firm AND a.Year_id = :Y1 AND a.Acc_type < 3 "
                      "ORDER BY a.Acc_code, a.Acc_id",
                      key, YearCloseRefusal::MissingInNewYear, 2, bars);
}

// The steps depend on each other: y1 is rebuilt so that its end balances are current, these are
// carried into y2, the results are added on top, and only then are the openings copied to the
// period rows.
YearCloseCheck CloseFiscalYear(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2,
                               std::int32_t user, const db::DateTime& today) {
  db::Transaction tx(conn);
  lockYears(conn, firm, y1, y2);
  // Repeated under the locks because an earlier answer shown on screen may be out of date. No bars
  // are passed, so no progress is reported.
  const YearCloseCheck check = CheckYearClose(conn, firm, y1, y2);
  if (!check.ok()) return check;  // rolled back: nothing written

  // Always, not only when marked: journals written without recomputation
  // (vouchers, posting) leave stale balances and no mark.
  DoRebuild(conn, {firm, y1});
  markYearClosed(conn, firm, y1);
  // Read once, so that the carry and the result closing take their end balances from the same
  // period.
  const std::int32_t last = GetLastPeriodId(conn, {firm, y1});
  carryBalanceSheet(conn, firm, y1, y2, last);
  closeResultAccounts(conn, firm, y1, y2, last);
  openNewYearPeriods(conn, firm, y2);
  // The results were added to the closing accounts, which are leaves, so the openings of the main
  // accounts above them must be summed again.
  RollUpMainAccounts(conn, {firm, y2});
  DoRebuild(conn, {firm, y2});
  copyCostCentres(conn, firm, y1, y2, user, today);
  tx.commit();
  return check;
}

// ---- Year delete -----------------------------------------------------------------------

std::int64_t DeleteFiscalYear(db::Connection& conn, FirmYear book) {
  // Table names cannot be bound as parameters, so they come from this fixed list; each table must
  // have Firm_id and Year_id, as one statement serves them all.
  static constexpr const char* kTables[] = {"Accounts", "Acc_Periods",    "Journals_1",   "Journals_2", "Journals_3",
                                            "Finals",   "Fiscal_Periods", "Fiscal_Years", "Table_02",   "Table_03"};
  db::Transaction tx(conn);
  LockFirmYear(conn, book);
  std::int64_t deleted = 0;
  // If one delete throws, the transaction takes back those before it. The total is 0 when the year
  // has no rows.
  for (const char* table : kTables)
    deleted += conn.exec(std::string("DELETE FROM ") + table + " WHERE Firm_id = :Firm AND Year_id = :Year",
                         {{"Firm", book.firm}, {"Year", book.year}});
  tx.commit();
  return deleted;
}

std::optional<std::string> AmountOverflowMessage(const std::exception& failure, FirmYear book, bool arabic) {
  // The pointer form of dynamic_cast gives null for another exception type instead of throwing.
  const auto* dbError = dynamic_cast<const db::Error*>(&failure);
  // An overflow can come from the database engine as a db::Error of that kind or from Money
  // arithmetic, so both types are tested.
  const bool overflow = (dbError && dbError->kind() == db::ErrorKind::Overflow) ||
                        dynamic_cast<const db::MoneyOverflow*>(&failure) != nullptr;
  if (!overflow) return std::nullopt;
  const std::string f = std::to_string(book.firm), y = std::to_string(book.year);
  if (arabic)
    return "مجموع المبالغ في المنشأة رقم " + f + " والعام المالي رقم " + y +
           " يتجاوز أكبر مبلغ يمكن حفظه. راجع قيود هذا العام بحثاً عن مبلغ أدخل خطأً.";
  return "The amounts of firm " + f + ", fiscal year " + y +
         " add up to more than the largest amount that can be kept. Check the journals of that year for an amount "
         "typed by mistake.";
}
