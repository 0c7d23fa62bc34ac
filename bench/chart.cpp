// The chart of accounts at volume: a new account's work (number proposal,
// row, periods, the parent's count, roll-up, mark and item) in a chart of
// 10,000 accounts, and the number change of an account that holds 100,000
// of the book's 1,000,000 journal lines.
//
//   bench_chart [ACCOUNTS] [LINES] [ACCOUNT_LINES] [ADDS]
//
// Targets: adding an account under 50 ms on SQLite; the number change under
// 5 s. SQLite: a file in a temporary folder; PostgreSQL: a database of its
// own when a server is configured (TALLORIX_BENCH_PG or TALLORIX_TEST_PG).
#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "bench/ScratchDatabase.h"
#include "components/X11AdoConnection.h"
#include "core/store/Schema.h"
#include "ledger/Accounts.h"
#include "ledger/Balances.h"
#include "ledger/Chart.h"
#include "ledger/Periods.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::msSince;

// Set from the command line by position. `accounts` counts the whole chart, roots and mains
// included; the accounts added during the timing come on top of it.
struct Sizes {
  std::size_t accounts = 10'000;
  std::size_t lines = 1'000'000;
  std::size_t accountLines = 100'000;
  int adds = 20;
};

constexpr std::int64_t kMains = 100;  // level-2 main accounts, 20 under each balance-sheet and result root

// Roots 1..5, mains r01..r20 under each root, leaves under the mains.
std::vector<std::int64_t> buildChart(db::Connection& conn, std::size_t accounts) {
  std::vector<std::int64_t> leaves;
  db::Transaction tx(conn);
  const std::string insert =
      "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type, "
      "Acc_count, Acc_level, Debits, Credits, Item_id) VALUES (1, 1, :A, :C, :P, :N, :M, 0, :T, :K, :L, 0, 0, :I)";
  // The 5 roots and 100 mains come out of the requested total, so 10,000 accounts leave 9,895
  // leaves. The test keeps the unsigned subtraction from wrapping when fewer are asked for.
  const std::size_t leafCount = accounts > 5 + kMains ? accounts - 5 - kMains : 0;
  // Rounded up past the even share so that the mains together can take every leaf: 9,895 / 100 + 1
  // = 99.
  const std::int64_t perMain = static_cast<std::int64_t>(leafCount) / kMains + 1;
  for (std::int64_t root = 1; root <= 5; ++root)
    conn.exec(insert, {{"A", root}, {"C", std::to_string(root)}, {"P", 0}, {"N", "Root"}, {"M", 1}, {"T", root},
                       {"K", kMains / 5}, {"L", 1}, {"I", 0}});
  std::size_t made = 0;
  for (std::int64_t m = 0; m < kMains; ++m) {
    const std::int64_t root = m / (kMains / 5) + 1;
    // Mains are numbered from 10 under their root: m = 37 gives root 37 / 20 + 1 = 2 and main 200
    // + 17 + 10 = 227.
    const std::int64_t main = root * 100 + m % (kMains / 5) + 10;
    // The mains fill up in order and the last ones take what is left: 99 mains of 99 leaves make
    // 9,801, so the hundredth gets 94. A main left with none is written with Acc_main 0.
    const std::int64_t children = std::min<std::int64_t>(perMain, static_cast<std::int64_t>(leafCount - made));
    conn.exec(insert, {{"A", main}, {"C", std::to_string(main)}, {"P", root}, {"N", "Main"}, {"M", children > 0 ? 1 : 0},
                       {"T", root}, {"K", children}, {"L", 2}, {"I", 0}});
    for (std::int64_t c = 1; c <= children; ++c) {
      // Four digits are kept for the leaf under its main, so main 110 holds 1100001, 1100002 and
      // so on. The new number in run() is built on the same layout.
      const std::int64_t leaf = main * 10000 + c;
      conn.exec(insert, {{"A", leaf}, {"C", std::to_string(leaf)}, {"P", main}, {"N", "Leaf"}, {"M", 0}, {"T", root},
                         {"K", 0}, {"L", 3}, {"I", root <= 2 ? 1 : 0}});
      leaves.push_back(leaf);
    }
    made += static_cast<std::size_t>(children);
  }
  // Runs after the inserts, inside the same transaction, so accounts and their periods are
  // committed together.
  CreateAllAccountPeriods(conn, {1, 1});
  tx.commit();
  return leaves;
}

void run(const char* engine, const db::ConnectParams& params, const Sizes& s) {
  auto conn = OpenAccountingConnection(params);
  CreateAccountingSchema(*conn);
  // The bench's own chart in place of the seed's.
  conn->exec("DELETE FROM Accounts");
  conn->exec("DELETE FROM Acc_Periods");
  conn->exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
             {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
  GenerateFiscalPeriods(*conn, {1, 1});
  auto start = Clock::now();
  const std::vector<std::int64_t> leaves = buildChart(*conn, s.accounts);
  std::printf("%s: chart of %zu accounts built in %.0f ms\n", engine, leaves.size() + 5 + kMains, msSince(start));

  // Adding accounts as the chart screen does, each under a main account.
  Tx11AdoConnection session("Conn");
  session.SetConnectParams(params);
  session.Open();
  std::vector<double> adds;
  for (int i = 0; i < s.adds; ++i) {
    // Cycles through 110 to 129, the 20 mains of root 1, so the default 20 adds put one account
    // under each.
    const std::int64_t parent = 110 + i % 20;  // assets mains
    // The clock covers the proposal, the insert, AccountSaved and the commit.
    auto t = Clock::now();
    const std::int64_t number = ProposeAccountNumber(session, {1, 1}, parent);
    if (number == 0) throw std::runtime_error("no number proposed under " + std::to_string(parent));
    {
      db::Transaction tx(session.Database());
      session.Database().exec(
          "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, "
          "Acc_type, Acc_count, Acc_level, Debits, Credits, Item_id) VALUES (1, 1, :A, :C, :P, 'New', 0, 0, 1, 0, 3, "
          "0, 0, 7)",
          {{"A", number}, {"C", std::to_string(number)}, {"P", parent}});
      // The number, the parent and the 7 repeat what the INSERT just wrote; change them together.
      AccountSaved(session.Database(), {1, 1, number, 0, parent, 1, false, 7});
      tx.commit();
    }
    adds.push_back(msSince(t));
  }
  const bench::Stats a = bench::statsOf(adds);
  std::printf("%s: adding an account (%d adds): mean %.1f ms, median %.1f ms, max %.1f ms (target < 50 ms on SQLite)\n",
              engine, s.adds, a.mean, a.median, a.max);

  // The book's lines: accountLines on the account to renumber, the rest spread.
  const std::int64_t target = leaves.front();
  const std::size_t others = leaves.size();
  start = Clock::now();
  bench::insertRows(*conn, "Journals_2", bench::journalLineColumns(), s.lines, 20'000, 50,
                    [&](std::size_t i, std::vector<db::Value>& v) {
                      const std::int64_t acc =
                          i < s.accountLines ? target : leaves[1 + (i * 7919) % (others > 1 ? others - 1 : 1)];
                      // The values are positional and must follow the order of
                      // bench::journalLineColumns().
                      v.emplace_back(1);
                      v.emplace_back(1);
                      v.emplace_back(static_cast<std::int64_t>(i % 12 + 1));
                      v.emplace_back(static_cast<std::int64_t>(i / 2 + 1));
                      v.emplace_back(*db::DateTime::fromParts(2024, static_cast<int>(i % 12 + 1), 1));
                      v.emplace_back(1);
                      v.emplace_back(acc);
                      v.emplace_back(1);
                      v.emplace_back(db::Money());
                      v.emplace_back(db::Money());
                      v.emplace_back(i % 2 ? db::Money() : db::Money::fromUnits(5));
                      v.emplace_back(i % 2 ? db::Money::fromUnits(5) : db::Money());
                      v.emplace_back(static_cast<std::int64_t>(i % 997));
                    });
  std::printf("%s: %zu lines written in %.0f ms\n", engine, s.lines, msSince(start));

  // Keeps the main's prefix and takes the last four-digit number: 1100001 becomes 1109999, far
  // above the 99 leaves buildChart numbers under a main.
  const std::int64_t to = (target / 10000) * 10000 + 9999;
  start = Clock::now();
  const AccountNumberChange result = ChangeAccountNumber(*conn, {1, 1}, target, to);
  // Read before the checks so that the COUNT query stays out of the measured time.
  const double changeMs = msSince(start);
  if (result != AccountNumberChange::Changed) throw std::runtime_error("the number change was refused");
  const std::int64_t moved =
      conn->query("SELECT COUNT(*) FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A", {{"A", to}})
          .scalar()
          .asInt();
  if (moved != static_cast<std::int64_t>(s.accountLines)) throw std::runtime_error("not every line moved");
  std::printf("%s: number change of an account with %zu of %zu lines: %.0f ms (target < 5000 ms)\n", engine,
              s.accountLines, s.lines, changeMs);
}

}  // namespace

int main(int argc, char** argv) {
  Sizes s;
  if (argc > 1) s.accounts = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2) s.lines = std::strtoul(argv[2], nullptr, 10);
  if (argc > 3) s.accountLines = std::strtoul(argv[3], nullptr, 10);
  if (argc > 4) s.adds = std::atoi(argv[4]);
  // Only `lines` rows are written, so a larger share could never be reached and the moved-lines
  // check in run() would fail.
  s.accountLines = std::min(s.accountLines, s.lines);
  std::printf("bench_chart: build %s, %u cores\n", bench::buildType(), std::thread::hardware_concurrency());
  try {
    bench::withScratchSqlite("tallorix_bench_chart_", [&](const db::ConnectParams& p, const std::filesystem::path&) {
      run("SQLite", p, s);
    });
    // A false return means no server is configured; that is reported as a skip and the exit status
    // stays 0.
    if (!bench::withScratchPostgres("tallorix_bench_chart_", [&](const db::ConnectParams& p) { run("PostgreSQL", p, s); }))
      std::printf("PostgreSQL: skipped (no server configured)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_chart: %s\n", e.what());
    return 1;
  }
  return 0;
}
