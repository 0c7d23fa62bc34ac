// The walk along accounts' period rows and the batched row update (see
// BalanceChain.h).
#include "ledger/BalanceChain.h"

#include "ledger/Balances.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>

namespace ledger_chain {

namespace {

using db::Money;
using db::Value;

// A null amount (a row written without one) counts as zero.

struct ChainRow {
  std::int64_t account = 0;
  std::int32_t period = 0;
  DebitCredit start, movement, end;
  DebitCredit opening;  // read for startFromOpening only
  std::optional<DebitCredit> lines;  // the lines' sums, when read with the rows
};

struct LineSum {
  std::int64_t account = 0;
  std::int32_t period = 0;
  DebitCredit sum;
};

bool linesBefore(const LineSum& a, const LineSum& b) {
  return a.account != b.account ? a.account < b.account : a.period < b.period;
}

// One account's movement in one period: its lines are summed in the
// statement that reads its rows, one round trip less for every line save.
bool sumsWithRows(const ChainScope& scope) {
  return scope.account && scope.movement == ChainScope::Movement::Listed && scope.linePeriods.size() == 1;
}

std::vector<ChainRow> readChainRows(db::Connection& conn, const ChainScope& scope) {
  const bool withSums = sumsWithRows(scope);
  std::string sql =
      "SELECT p.Acc_id, p.Period_id, p.Debits_1, p.Credits_1, p.Debits, p.Credits, p.Debits_2, p.Credits_2";
  if (withSums) sql += ", s.LD, s.LC";
  if (scope.startFromOpening)
    sql += ", a.Debits AS OD, a.Credits AS OC FROM Acc_Periods p LEFT JOIN Accounts a ON a.Firm_id = p.Firm_id "
           "AND a.Year_id = p.Year_id AND a.Acc_id = p.Acc_id";
  else
    sql += " FROM Acc_Periods p";
  db::Params params{{"Firm", scope.firm}, {"Year", scope.year}};
  if (withSums) {
    // One row of sums (nulls without lines), joined to the period's row only.
    sql += " LEFT JOIN (SELECT SUM(Debits) AS LD, SUM(Credits) AS LC FROM Journals_2 WHERE Firm_id = :Firm "
           "AND Year_id = :Year AND Period_id = :LinePeriod AND Acc_id = :Acc) s ON p.Period_id = :LinePeriod";
    params.set("LinePeriod", scope.linePeriods.front());
  }
  sql += " WHERE p.Firm_id = :Firm AND p.Year_id = :Year";
  if (scope.account) {
    sql += " AND p.Acc_id = :Acc";
    params.set("Acc", *scope.account);
  }
  if (scope.fromPeriod > 0) {
    sql += " AND p.Period_id >= :FromPeriod";
    params.set("FromPeriod", scope.fromPeriod);
  }
  // A list of the leaves, not a join: one probe per row of the year costs
  // more than the whole list.
  if (scope.leavesOnly)
    sql += " AND p.Acc_id IN (SELECT Acc_id FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_main = 0)";
  sql += " ORDER BY p.Acc_id, p.Period_id";

  const db::RecordSet rs = conn.query(sql, params,
                                      {{"OD", db::FieldType::Money},
                                       {"OC", db::FieldType::Money},
                                       {"LD", db::FieldType::Money},
                                       {"LC", db::FieldType::Money}});
  std::vector<ChainRow> rows;
  rows.reserve(rs.size());
  const std::size_t opening = withSums ? 10 : 8;
  for (const db::Row& r : rs.rows()) {
    rows.push_back({r[0].asInt(), static_cast<std::int32_t>(r[1].asInt()),
                    {r[2].moneyOrZero(), r[3].moneyOrZero()},
                    {r[4].moneyOrZero(), r[5].moneyOrZero()},
                    {r[6].moneyOrZero(), r[7].moneyOrZero()},
                    {},
                    {}});
    // A row of the period without lines reads null sums: movement 0.
    if (withSums && rows.back().period == scope.linePeriods.front())
      rows.back().lines = DebitCredit{r[8].moneyOrZero(), r[9].moneyOrZero()};
    if (scope.startFromOpening) rows.back().opening = NetBalance(r[opening].moneyOrZero(), r[opening + 1].moneyOrZero());
  }
  return rows;
}

// The sums of the lines the scope reads movements from, ordered by account
// and period. One statement over the covering line index.
std::vector<LineSum> readLineSums(db::Connection& conn, const ChainScope& scope) {
  std::string sql =
      "SELECT Acc_id, Period_id, SUM(Debits) AS D, SUM(Credits) AS C FROM Journals_2 "
      "WHERE Firm_id = :Firm AND Year_id = :Year";
  db::Params params{{"Firm", scope.firm}, {"Year", scope.year}};
  if (scope.movement == ChainScope::Movement::Listed && scope.linePeriods.size() == 1) {
    sql += " AND Period_id = :Period";
    params.set("Period", scope.linePeriods.front());
  } else if (scope.fromPeriod > 0) {
    sql += " AND Period_id >= :FromPeriod";
    params.set("FromPeriod", scope.fromPeriod);
  }
  if (scope.account) {
    sql += " AND Acc_id = :Acc";
    params.set("Acc", *scope.account);
  }
  sql += " GROUP BY Period_id, Acc_id";

  // PostgreSQL would sum a whole year's lines in parallel workers, and then
  // combining their numeric partial sums group by group costs more than the
  // workers save (the more so while sessions keep the cores busy): one
  // process sums them, for this statement only.
  const bool serial = conn.engine() == db::Engine::PostgreSQL && !scope.account;
  if (serial) conn.execRaw("SET LOCAL max_parallel_workers_per_gather = 0");
  const db::RecordSet rs = conn.query(sql, params, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  if (serial) conn.execRaw("SET LOCAL max_parallel_workers_per_gather TO DEFAULT");
  std::vector<LineSum> sums;
  sums.reserve(rs.size());
  for (const db::Row& r : rs.rows())
    sums.push_back({r[0].asInt(), static_cast<std::int32_t>(r[1].asInt()), {r[2].moneyOrZero(), r[3].moneyOrZero()}});
  std::sort(sums.begin(), sums.end(), linesBefore);
  return sums;
}

bool readsLinesOf(const ChainScope& scope, std::int32_t period) {
  switch (scope.movement) {
    case ChainScope::Movement::Stored: return false;
    case ChainScope::Movement::FromLines: return true;
    case ChainScope::Movement::Listed:
      return std::binary_search(scope.linePeriods.begin(), scope.linePeriods.end(), period);
  }
  return false;
}

}  // namespace

std::size_t ChainBalances(db::Connection& conn, const ChainScope& scope) {
  assert(!conn.isIdle());
  assert(std::is_sorted(scope.linePeriods.begin(), scope.linePeriods.end()));
  std::vector<ChainRow> rows = readChainRows(conn, scope);
  if (rows.empty()) return 0;
  std::vector<LineSum> sums;
  if (sumsWithRows(scope)) {
    for (const ChainRow& row : rows)
      if (row.lines) sums.push_back({row.account, row.period, *row.lines});
  } else if (scope.movement != ChainScope::Movement::Stored) {
    sums = readLineSums(conn, scope);
  }

  // Rows and sums are both ordered by account and period: one merge. The
  // rows that change get their new amounts in place and are kept apart.
  std::vector<const ChainRow*> changed;
  auto nextSum = sums.begin();
  DebitCredit running;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ChainRow& row = rows[i];
    const bool firstOfAccount = i == 0 || rows[i - 1].account != row.account;
    const DebitCredit start = !firstOfAccount ? running : scope.startFromOpening ? row.opening : row.start;
    DebitCredit movement = row.movement;
    if (readsLinesOf(scope, row.period)) {
      const LineSum key{row.account, row.period, {}};
      while (nextSum != sums.end() && linesBefore(*nextSum, key)) ++nextSum;
      const bool hasLines = nextSum != sums.end() && nextSum->account == row.account && nextSum->period == row.period;
      movement = hasLines ? nextSum->sum : DebitCredit{};
    }
    const DebitCredit end = NetBalance(start.debit + movement.debit, start.credit + movement.credit);
    running = end;
    if (start == row.start && movement == row.movement && end == row.end) continue;
    row.start = start;
    row.movement = movement;
    row.end = end;
    changed.push_back(&row);
  }
  if (!changed.empty())
    UpdateRowsByKey(conn, "Acc_Periods", {scope.firm, scope.year}, {"Acc_id", "Period_id"},
                    {"Debits_1", "Credits_1", "Debits", "Credits", "Debits_2", "Credits_2"}, changed.size(),
                    [&changed](std::size_t i, std::vector<Value>& out) {
                      const ChainRow& r = *changed[i];
                      out.insert(out.end(), {Value(r.account), Value(r.period), Value(r.start.debit),
                                             Value(r.start.credit), Value(r.movement.debit), Value(r.movement.credit),
                                             Value(r.end.debit), Value(r.end.credit)});
                    });
  return changed.size();
}

std::size_t AddMissingRows(db::Connection& conn, FirmYear book,
                           std::optional<std::int64_t> account, std::optional<std::int32_t> period) {
  db::Transaction tx(conn);
  LockFirmYear(conn, book);
  // The pairs of the chart's accounts and the year's periods without a row.
  // A set difference, not NOT EXISTS: on PostgreSQL a chart written in the
  // same transaction has no statistics yet, and the planner then picks a
  // nested loop that reads the firm-year's rows once per pair (minutes for
  // a chart of 10,000 accounts).
  std::string chart =
      " SELECT a.Firm_id, a.Year_id, a.Acc_id, f.Period_id FROM Accounts a INNER JOIN Fiscal_Periods f"
      " ON f.Firm_id = a.Firm_id AND f.Year_id = a.Year_id WHERE a.Firm_id = :Firm AND a.Year_id = :Year";
  std::string held = " SELECT p.Firm_id, p.Year_id, p.Acc_id, p.Period_id FROM Acc_Periods p"
                     " WHERE p.Firm_id = :Firm AND p.Year_id = :Year";
  db::Params params{{"Firm", book.firm}, {"Year", book.year}};
  if (account) {
    chart += " AND a.Acc_id = :Acc";
    held += " AND p.Acc_id = :Acc";
    params.set("Acc", *account);
  }
  if (period) {
    chart += " AND f.Period_id = :Period";
    held += " AND p.Period_id = :Period";
    params.set("Period", *period);
  }
  const std::string pairs = chart + " EXCEPT" + held;

  ChainScope scope;
  scope.firm = book.firm;
  scope.year = book.year;
  scope.account = account;
  scope.movement = ChainScope::Movement::Listed;
  const db::RecordSet missing =
      conn.query("SELECT DISTINCT m.Period_id FROM (" + pairs + ") m ORDER BY m.Period_id", params);
  for (const db::Row& r : missing.rows())
    scope.linePeriods.push_back(static_cast<std::int32_t>(r[0].asInt()));
  if (scope.linePeriods.empty()) {
    tx.commit();
    return 0;
  }
  const std::int64_t added = conn.exec("INSERT INTO Acc_Periods (Firm_id, Year_id, Acc_id, Period_id)" + pairs, params);
  ChainBalances(conn, scope);
  tx.commit();
  return static_cast<std::size_t>(added);
}

void UpdateRowsByKey(db::Connection& conn, std::string_view table, FirmYear book,
                     const std::vector<std::string_view>& keyColumns, const std::vector<std::string_view>& setColumns,
                     std::size_t rowCount, const RowValues& valuesOf) {
  const std::size_t width = keyColumns.size() + setColumns.size();
  assert(width > 0);
  // Values a statement: SQLite's parse of numbered parameters slows down
  // with their count, so it takes about a thousand; PostgreSQL plans each
  // statement, so it takes fewer, larger ones. The statement of a whole
  // batch is prepared once and reused.
  const std::size_t perStatement = conn.engine() == db::Engine::PostgreSQL ? 16000 : 1024;
  const std::size_t batch = std::max<std::size_t>(1, perStatement / width);

  // WITH v(k0, .., s0, ..) AS (VALUES (?, ..), ..)
  // UPDATE table SET c = v.s0, .. FROM v
  // WHERE table.Firm_id = ? AND table.Year_id = ? AND table.k = v.k0 ..
  std::string head = "WITH v(";
  for (std::size_t c = 0; c < width; ++c)
    head += (c ? ", " : "") + (c < keyColumns.size() ? "k" + std::to_string(c) : "s" + std::to_string(c));
  head += ") AS (VALUES ";
  std::string tuple = "(";
  for (std::size_t c = 0; c < width; ++c) tuple += c ? ", ?" : "?";
  tuple += ")";
  std::string tail = ") UPDATE " + std::string(table) + " SET ";
  for (std::size_t c = 0; c < setColumns.size(); ++c)
    tail += (c ? ", " : "") + std::string(setColumns[c]) + " = v.s" + std::to_string(keyColumns.size() + c);
  tail += " FROM v WHERE " + std::string(table) + ".Firm_id = ? AND " + std::string(table) + ".Year_id = ?";
  for (std::size_t c = 0; c < keyColumns.size(); ++c)
    tail += " AND " + std::string(table) + "." + std::string(keyColumns[c]) + " = v.k" + std::to_string(c);

  std::string full;  // the statement of a whole batch, built once
  std::vector<Value> params;
  for (std::size_t first = 0; first < rowCount; first += batch) {
    const std::size_t n = std::min(batch, rowCount - first);
    std::string partial;
    std::string& sql = n == batch ? full : partial;
    if (sql.empty()) {
      sql = head;
      for (std::size_t r = 0; r < n; ++r) sql += (r ? ", " : "") + tuple;
      sql += tail;
    }
    params.clear();
    for (std::size_t r = first; r < first + n; ++r) valuesOf(r, params);
    assert(params.size() == n * width);
    params.emplace_back(book.firm);
    params.emplace_back(book.year);
    conn.exec(sql, db::Params::positional(params));
  }
}

}  // namespace ledger_chain
