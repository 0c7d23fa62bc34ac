// Per-period balances, the rebuild, main accounts and the result totals
// (see Balances.h).
#include "ledger/Balances.h"

#include "core/session/MainModule.h"
#include "ledger/AccountTree.h"
#include "ledger/BalanceChain.h"

#include <algorithm>
#include <cassert>

namespace {

using db::Money;
using db::Value;

// A null amount counts as zero.

// The advisory lock space of firm-year locks (Balances.h, invariant 4).
constexpr std::int32_t kFirmYearLockSpace = 0x4C47;
// The firm fills the upper 16 bits and the year the lower: firm 2, year 2024 gives 2 * 65536 +
// 2024 = 133096. Keys stay distinct while years lie in 0..65535, and the product fits 32 bits for
// firms up to 32767.
std::int32_t firmYearLockKey(FirmYear book) { return book.firm * 65536 + book.year; }

}  // namespace

DebitCredit NetBalance(Money debit, Money credit) {
  // A negative amount changes sides, so neither result is ever negative: debit -50 with credit 0
  // becomes credit 50. Equal amounts give zero on both sides.
  if (credit >= debit) return {Money(), credit - debit};
  return {debit - credit, Money()};
}

DebitCredit operator+(const DebitCredit& a, const DebitCredit& b) {
  return {a.debit + b.debit, a.credit + b.credit};
}

void LockFirmYear(db::Connection& conn, FirmYear book) {
  assert(!conn.isIdle());
  if (conn.engine() != db::Engine::PostgreSQL) return;
  // The lock function returns void, so it sits in a subquery and the outer select yields a plain
  // 1. The server releases the lock at commit or rollback, which is why there is no unlock call.
  conn.query("SELECT 1 AS Locked FROM (SELECT pg_advisory_xact_lock(:Space, :Key)) AS l",
             {{"Space", kFirmYearLockSpace}, {"Key", firmYearLockKey(book)}});
}

bool LockFirmYearReadingMark(db::Connection& conn, FirmYear book) {
  LockFirmYear(conn, book);
  // A statement of its own: one begun before the lock was granted would
  // read the mark as it was before the writer ahead committed.
  return IsFinalsRebuildNeeded(conn, book);
}

// Builds one statement in which each WITH query takes one kind of lock. The outer counts are
// discarded, but they are needed: PostgreSQL does not run a WITH select that nothing refers to,
// and counting reads each one to its end, so every row gets locked.
void LockFirmYearForLine(db::Connection& conn, const JournalRecType& journal, std::span<const std::int64_t> accounts) {
  assert(!conn.isIdle());
  if (conn.engine() != db::Engine::PostgreSQL) return;
  db::Params p{{"Space", kFirmYearLockSpace}, {"Key", firmYearLockKey({journal.Firm_id, journal.Year_id})},
               {"Firm", journal.Firm_id}, {"Year", journal.Year_id}, {"Period", journal.Period_id},
               {"Journal", journal.Journal_id}};
  std::string in;
  int listed = 0;
  for (std::int64_t account : accounts) {
    if (account == 0) continue;
    // Names are numbered by accounts kept, not by position: {7, 0, 9} binds A0 = 7 and A1 = 9. A
    // repeated account gets a second name, which IN tolerates without locking a row twice.
    const std::string name = "A" + std::to_string(listed++);
    in += (in.empty() ? ":" : ", :") + name;
    p.set(name, account);
  }
  // An empty IN list is not valid SQL. With 0 in its place the statement still takes the year's
  // lock and the header's row.
  if (in.empty()) in = "0";
  // The scalar subqueries run in the order written: the year's lock, the
  // header's row, then the accounts' rows in the order of the sort.
  conn.query(
      "WITH y AS (SELECT pg_advisory_xact_lock_shared(:Space, :Key) AS n), "
      "h AS (SELECT 1 AS n FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period "
      "AND Journal_id = :Journal FOR NO KEY UPDATE), "
      "r AS (SELECT 1 AS n FROM Acc_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id IN (" + in + ") "
      "AND Period_id >= :Period ORDER BY Acc_id, Period_id FOR NO KEY UPDATE) "
      "SELECT (SELECT COUNT(*) FROM y) AS Y, (SELECT COUNT(*) FROM h) AS H, (SELECT COUNT(*) FROM r) AS R",
      p);
}

void UpdateAccountBalances(db::Connection& conn, FirmYearPeriod at, std::int64_t account) {
  db::Transaction tx(conn);
  LockFirmYear(conn, at);
  ledger_chain::ChainScope scope;
  scope.firm = at.firm;
  scope.year = at.year;
  scope.account = account;
  // The walk begins at this period, so its row is the first one read and keeps its stored start.
  // With start 100 debit and lines of 50 debit it ends at 150 debit; a stored movement of 30
  // credit in the next period then ends at 120 debit.
  scope.fromPeriod = at.period;
  scope.movement = ledger_chain::ChainScope::Movement::Listed;
  scope.linePeriods = {at.period};
  ledger_chain::ChainBalances(conn, scope);
  tx.commit();
}

std::size_t RebuildBalances(db::Connection& conn, std::span<const FirmYear> years) {
  std::vector<FirmYear> ordered(years.begin(), years.end());
  std::sort(ordered.begin(), ordered.end());
  // unique drops only neighbouring repeats, so it relies on the sort above. A year passed twice is
  // walked once.
  ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());

  // All locks are taken before the first walk and held until the single commit, so a failure in a
  // later year also undoes the earlier ones.
  db::Transaction tx(conn);
  // Ascending order, so that two rebuilds of overlapping sets cannot deadlock.
  for (const FirmYear& fy : ordered) LockFirmYear(conn, {fy.firm, fy.year});
  std::size_t written = 0;
  for (const FirmYear& fy : ordered) {
    ledger_chain::ChainScope scope;
    scope.firm = fy.firm;
    scope.year = fy.year;
    scope.leavesOnly = true;
    scope.movement = ledger_chain::ChainScope::Movement::FromLines;
    // Only rows whose amounts differ are counted, so a year that was already right adds 0 and
    // still has its mark cleared.
    written += ledger_chain::ChainBalances(conn, scope);
    // Cleared under the same lock and in the same transaction as the rows: after a rollback the
    // mark stands again beside the old figures.
    SetFinalsRebuild(conn, {fy.firm, fy.year}, false);
  }
  tx.commit();
  return written;
}

std::size_t DoRebuild(db::Connection& conn, FirmYear book) {
  // The span only views this local, which must live until RebuildBalances returns.
  const FirmYear one{book.firm, book.year};
  return RebuildBalances(conn, std::span<const FirmYear>(&one, 1));
}

std::vector<FirmYear> MarkedFirmYears(db::Connection& conn) {
  const db::RecordSet rs = conn.query("SELECT Firm_id, Year_id FROM Finals WHERE Rebuild = 1 ORDER BY Firm_id, Year_id");
  std::vector<FirmYear> years;
  for (const db::Row& r : rs.rows())
    years.push_back({static_cast<std::int32_t>(r[0].asInt()), static_cast<std::int32_t>(r[1].asInt())});
  return years;
}

void SetFinalsRebuild(db::Connection& conn, FirmYear book, bool mark) {
  conn.exec("UPDATE Finals SET Rebuild = :Mark WHERE Firm_id = :Firm AND Year_id = :Year",
            {{"Mark", mark ? 1 : 0}, {"Firm", book.firm}, {"Year", book.year}});
}

bool IsFinalsRebuildNeeded(db::Connection& conn, FirmYear book) {
  const db::RecordSet rs =
      conn.query("SELECT Rebuild FROM Finals WHERE Firm_id = :Firm AND Year_id = :Year", {{"Firm", book.firm}, {"Year", book.year}});
  // The order matters: scalar() is read only once a row is known to exist, and asInt() only once
  // the value is known not to be null. A null mark counts as not set.
  return !rs.empty() && !rs.scalar().isNull() && rs.scalar().asInt() != 0;
}

void RollUpMainAccounts(db::Connection& conn, FirmYear book) {
  db::Transaction tx(conn);
  const db::RecordSet rs = conn.query(
      "SELECT Acc_id, Parent_id, Acc_main, Debits, Credits FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year",
      {{"Firm", book.firm}, {"Year", book.year}});
  std::vector<std::int64_t> accounts, parents;
  for (const db::Row& r : rs.rows()) {
    accounts.push_back(r[0].asInt());
    parents.push_back(r[1].isNull() ? 0 : r[1].asInt());
  }
  // The tree works with positions, not account numbers: index i means the same account in rs,
  // accounts, parents and sums, so none of them may be reordered or filtered alone.
  const AccountTree tree(accounts, parents);
  auto isMain = [&](std::size_t i) { return rs.value(i, 2).asInt() != 0; };

  std::vector<DebitCredit> sums(rs.size());
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (isMain(i)) continue;
    const DebitCredit opening{rs.value(i, 3).moneyOrZero(), rs.value(i, 4).moneyOrZero()};
    // Each leaf is added straight to every ancestor, and main accounts are never added to one
    // another. A leaf of 100 two levels down thus gives 100 to its parent and 100 to its
    // grandparent, whatever order the rows came in.
    tree.forEachAncestor(i, [&](std::size_t a) { sums[a] = sums[a] + opening; });
  }
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (!isMain(i)) continue;
    const DebitCredit stored{rs.value(i, 3).moneyOrZero(), rs.value(i, 4).moneyOrZero()};
    // A null reads as zero and would equal a zero sum, so the null tests make sure that such a row
    // is written with real zeros.
    if (stored == sums[i] && !rs.value(i, 3).isNull() && !rs.value(i, 4).isNull()) continue;
    changed.push_back(i);
  }
  if (!changed.empty())
    ledger_chain::UpdateRowsByKey(conn, "Accounts", book, {"Acc_id"}, {"Debits", "Credits"}, changed.size(),
                                  [&](std::size_t i, std::vector<Value>& out) {
                                    // Here i counts the changed accounts, while a is the position
                                    // in the arrays. The values must follow the column lists
                                    // above: key, debit, credit.
                                    const std::size_t a = changed[i];
                                    out.insert(out.end(), {Value(accounts[a]), Value(sums[a].debit),
                                                           Value(sums[a].credit)});
                                  });
  tx.commit();
}

std::vector<AccountPeriodBalance> ReadPeriodBalances(db::Connection& conn, FirmYearPeriod at) {
  // The period is tested in the join, not in WHERE, so an account without a row in that period
  // stays in the result with null amounts.
  const db::RecordSet rs = conn.query(
      "SELECT a.Acc_id, a.Acc_code, a.Name_a, a.Parent_id, a.Acc_main, a.Acc_level, a.Acc_type, "
      "p.Debits_1, p.Credits_1, p.Debits, p.Credits, p.Debits_2, p.Credits_2 "
      "FROM Accounts a LEFT JOIN Acc_Periods p ON p.Firm_id = a.Firm_id AND p.Year_id = a.Year_id "
      "AND p.Acc_id = a.Acc_id AND p.Period_id = :Period "
      "WHERE a.Firm_id = :Firm AND a.Year_id = :Year ORDER BY a.Acc_code",
      {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
  std::vector<AccountPeriodBalance> figures(rs.size());
  std::vector<std::int64_t> accounts(rs.size()), parents(rs.size());
  for (std::size_t i = 0; i < rs.size(); ++i) {
    const db::Row& r = rs.row(i);
    AccountPeriodBalance& f = figures[i];
    f.account = accounts[i] = r[0].asInt();
    f.code = r[1].toText();
    f.name = r[2].toText();
    f.parent = parents[i] = r[3].isNull() ? 0 : r[3].asInt();
    f.isMain = r[4].asInt() != 0;
    f.level = r[5].isNull() ? 0 : static_cast<std::int32_t>(r[5].asInt());
    f.type = r[6].isNull() ? 0 : static_cast<std::int32_t>(r[6].asInt());
    // Its figures stay zero as the base for the sums; amounts stored in a main account's own
    // period row are ignored.
    if (f.isMain) continue;  // summed from the leaves below
    f.start = {r[7].moneyOrZero(), r[8].moneyOrZero()};
    f.movement = {r[9].moneyOrZero(), r[10].moneyOrZero()};
    f.end = {r[11].moneyOrZero(), r[12].moneyOrZero()};
  }
  const AccountTree tree(accounts, parents);
  // A second pass, because the tree needs all accounts first and a main account may sort after its
  // leaves.
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (figures[i].isMain) continue;
    const AccountPeriodBalance& leaf = figures[i];
    tree.forEachAncestor(i, [&](std::size_t a) {
      AccountPeriodBalance& main = figures[a];
      // An ancestor not flagged as main keeps the figures of its own row.
      if (!main.isMain) return;
      // Sums are not netted: leaves ending at 100 debit and 40 credit give their main account 100
      // and 40, not 60 and 0.
      main.start = main.start + leaf.start;
      main.movement = main.movement + leaf.movement;
      main.end = main.end + leaf.end;
    });
  }
  return figures;
}

DebitCredit ClosingTotalsOfType(db::Connection& conn, FirmYearPeriod at, std::int32_t accType) {
  // The totals are read by position, debit first and credit second.
  const db::RecordSet rs =
      conn.query(TUniMainModule::dFSql(),
                 {{"FirmID", at.firm}, {"YearID", at.year}, {"PeriodID", at.period}, {"AccType", accType}},
                 {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  if (rs.empty()) return {};
  return {rs.value(0, 0).moneyOrZero(), rs.value(0, 1).moneyOrZero()};
}

DebitCredit NetResult(const DebitCredit& expenses, const DebitCredit& income) {
  // Both are signed before they are compared. Expenses of 900 debit and 100 credit give 800,
  // income of 50 debit and 1250 credit gives 1200, so the result is 400 credit, a profit. Equal
  // nets give zero on both sides.
  const Money e = expenses.debit - expenses.credit;
  const Money i = income.credit - income.debit;
  if (i >= e) return {Money(), i - e};
  return {e - i, Money()};
}

void WriteFinals(db::Connection& conn, FirmYear book, const DebitCredit& result) {
  // Only an update: a year without a Finals row gets none, and no error is raised here.
  conn.exec(
      "UPDATE Finals SET Debits_1 = :Loss, Credits_1 = :Profit, Debits_2 = 0, Credits_2 = 0 "
      "WHERE Firm_id = :Firm AND Year_id = :Year",
      {{"Loss", result.debit}, {"Profit", result.credit}, {"Firm", book.firm}, {"Year", book.year}});
}

void UpdateFinals(db::Connection& conn, FirmYearPeriod at) {
  const DebitCredit expenses = ClosingTotalsOfType(conn, at, 3);
  const DebitCredit income = ClosingTotalsOfType(conn, at, 4);
  // Finals is found by firm and year alone, so each call replaces the result of the previous one,
  // whichever period that was for.
  WriteFinals(conn, at, NetResult(expenses, income));
}
