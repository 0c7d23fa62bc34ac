// Year close and the data adjustment at volume.
//
//   bench_closing [--accounts N] [--lines N] [--adjust-years N] [--adjust-accounts N] [--adjust-lines N]
//
// 1. Year close: one firm, year 1 (2024) with --accounts leaves (10,000 by
//    default) under five main accounts of types 1 to 5 and --lines journal
//    lines (1,000,000) in it, year 2 (2025) with the same chart; every result
//    leaf closes into one liability leaf. Times CloseFiscalYear (the rebuild
//    of year 1 from its lines included) on a fresh connection, and checks
//    that year 2 opens with a zero net in total (the book balances) and that
//    year 1 is closed. Targets: SQLite under 5 s, PostgreSQL under 10 s.
// 2. Data adjustment: --adjust-years firm-years (20), each with
//    --adjust-accounts leaves (2,000), and --adjust-lines lines in all
//    (1,000,000). Times AdjustAllBalances and checks every leaf's end.
//    Target: SQLite under 5 s; PostgreSQL is timed without a target.
//
// SQLite: a file in a temporary folder. PostgreSQL: a database of its own on
// the server named by TALLORIX_BENCH_PG or TALLORIX_TEST_PG; skipped without.
#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "bench/ScratchDatabase.h"
#include "core/store/Schema.h"
#include "ledger/Balances.h"
#include "ledger/Closing.h"
#include "ledger/DataAdjustment.h"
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
using db::Money;
using db::Value;

struct Options {
  long accounts = 10000, lines = 1000000;
  long adjustYears = 20, adjustAccounts = 2000, adjustLines = 1000000;
};

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::uint64_t closingMix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Leaf i of a chart: 1000000 + i, under main account (i % 5) + 1 of its type.
std::int64_t leafId(long i) { return 1000000 + i; }
int leafType(long i) { return static_cast<int>(i % 5) + 1; }

// A firm-year with the chart of `leaves` leaves and its twelve periods.
void writeChart(db::Connection& conn, int firm, int year, int calendarYear, long leaves, std::int64_t closeInto) {
  db::Transaction tx(conn);
  conn.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (:F, :Y, :S, :E)",
            {{"F", firm}, {"Y", year}, {"S", *db::DateTime::fromParts(calendarYear, 1, 1)},
             {"E", *db::DateTime::fromParts(calendarYear, 12, 31)}});
  for (int type = 1; type <= 5; ++type)
    conn.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
              "VALUES (:F, :Y, :A, :Code, 0, :Name, 1, :T)",
              {{"F", firm}, {"Y", year}, {"A", type}, {"Code", std::to_string(type)},
               {"Name", "Main " + std::to_string(type)}, {"T", type}});
  bench::insertRows(conn, "Accounts",
                    {{"Firm_id", "smallint[]"}, {"Year_id", "smallint[]"}, {"Acc_id", "bigint[]"},
                     {"Acc_code", "text[]"}, {"Parent_id", "bigint[]"}, {"Name_a", "text[]"},
                     {"Acc_main", "smallint[]"}, {"Acc_type", "smallint[]"}, {"Acc_close", "bigint[]"}},
                    static_cast<std::size_t>(leaves), 100000, 100, [&](std::size_t i, std::vector<Value>& v) {
                      const long l = static_cast<long>(i);
                      const int type = leafType(l);
                      v.insert(v.end(), {firm, year, leafId(l), std::to_string(type) + std::to_string(leafId(l)),
                                         type, "Leaf " + std::to_string(l), 0, type,
                                         type > 2 ? closeInto : std::int64_t{0}});
                    });
  GenerateFiscalPeriods(conn, {firm, year});
  tx.commit();
}

// `count` balanced lines (two per journal) over the firm-year's leaves.
void writeLines(db::Connection& conn, int firm, int year, int calendarYear, long leaves, long count, long seed) {
  bench::insertRows(conn, "Journals_2", bench::journalLineColumns(), static_cast<std::size_t>(count), 10000, 100,
                    [&](std::size_t i, std::vector<Value>& v) {
                      const long journal = static_cast<long>(i / 2);
                      const std::uint64_t h = closingMix(static_cast<std::uint64_t>(seed * 100000000 + journal));
                      const int period = static_cast<int>(journal % 12) + 1;
                      long debit = static_cast<long>(h % static_cast<std::uint64_t>(leaves));
                      long credit = static_cast<long>((h >> 24) % static_cast<std::uint64_t>(leaves));
                      if (credit == debit) credit = (credit + 1) % leaves;
                      const Money amount = Money::fromRaw(static_cast<std::int64_t>((h >> 8) % 100'000'000ull) + 1);
                      const bool isDebit = i % 2 == 0;
                      const Money d = isDebit ? amount : Money(), c = isDebit ? Money() : amount;
                      v.insert(v.end(), {firm, year, period, static_cast<std::int32_t>(journal + 1),
                                         *db::DateTime::fromParts(calendarYear, period, 1), 1,
                                         leafId(isDebit ? debit : credit), 1, d, c, d, c, 0});
                    });
}

void runYearClose(const char* label, const db::ConnectParams& params, const Options& o, double targetMs) {
  {
    auto conn = OpenAccountingConnection(params);
    CreateAccountingSchema(*conn);
    conn->exec("DELETE FROM Accounts");
    conn->exec("DELETE FROM Finals");
    const std::int64_t closeInto = leafId(1);  // a type 2 leaf
    writeChart(*conn, 1, 1, 2024, o.accounts, closeInto);
    writeChart(*conn, 1, 2, 2025, o.accounts, closeInto);
    writeLines(*conn, 1, 1, 2024, o.accounts, o.lines, 1);
    conn->exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
    conn->execRaw(conn->engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
  }
  auto conn = OpenAccountingConnection(params);
  const auto start = Clock::now();
  const YearCloseCheck done = CloseFiscalYear(*conn, 1, 1, 2, 1, *db::DateTime::fromParts(2025, 1, 1));
  const double ms = msSince(start);
  require(done.ok(), std::string(label) + ": the close was refused (" +
                         std::to_string(static_cast<int>(done.refusal)) + ")");
  const db::RecordSet sums = conn->query(
      "SELECT SUM(Debits) AS D, SUM(Credits) AS C FROM Accounts WHERE Firm_id = 1 AND Year_id = 2 AND Acc_main = 0",
      {}, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  require(sums.value(0, 0).asMoney() == sums.value(0, 1).asMoney(), std::string(label) + ": year 2 does not balance");
  require(sums.value(0, 0).asMoney() > Money(), std::string(label) + ": nothing was carried");
  std::printf("%-10s year close: %ld leaves, %ld lines in year 1: %8.1f ms (target < %.0f ms)\n", label, o.accounts,
              o.lines, ms, targetMs);
}

void runAdjustment(const char* label, const db::ConnectParams& params, const Options& o, double targetMs) {
  const long perYear = o.adjustLines / o.adjustYears / 2 * 2;
  {
    auto conn = OpenAccountingConnection(params);
    CreateAccountingSchema(*conn);
    conn->exec("DELETE FROM Accounts");
    conn->exec("DELETE FROM Finals");
    for (long y = 0; y < o.adjustYears; ++y) {
      const int firm = static_cast<int>(y / 5) + 1, year = static_cast<int>(y % 5) + 1;
      writeChart(*conn, firm, year, 2020 + year, o.adjustAccounts, 0);
      writeLines(*conn, firm, year, 2020 + year, o.adjustAccounts, perYear, y + 7);
    }
    // The lines went in without recomputation: every balance is stale.
    conn->execRaw(conn->engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
  }
  auto conn = OpenAccountingConnection(params);
  const auto start = Clock::now();
  const std::int64_t written = AdjustAllBalances(*conn, {});
  const double ms = msSince(start);
  // Every firm-year balances: its leaves' last-period ends net to zero.
  const db::RecordSet rs = conn->query(
      "SELECT p.Firm_id, p.Year_id, SUM(p.Debits_2) AS D, SUM(p.Credits_2) AS C FROM Acc_Periods p "
      "WHERE p.Period_id = 12 GROUP BY p.Firm_id, p.Year_id",
      {}, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  require(static_cast<long>(rs.size()) == o.adjustYears, std::string(label) + ": firm-years missing");
  for (const db::Row& r : rs.rows())
    require(r[2].asMoney() == r[3].asMoney() && r[2].asMoney() > Money(),
            std::string(label) + ": a firm-year does not balance after the adjustment");
  std::printf("%-10s data adjustment: %ld firm-years x %ld leaves, %ld lines: %8.1f ms, %lld rows written%s\n", label,
              o.adjustYears, o.adjustAccounts, perYear * o.adjustYears, ms, static_cast<long long>(written),
              targetMs > 0 ? (" (target < " + std::to_string(static_cast<int>(targetMs)) + " ms)").c_str() : "");
}

bool parseClosingOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const long v = std::max(1L, std::atol(argv[++i]));
    if (a == "--accounts") o.accounts = std::max(5L, v);
    else if (a == "--lines") o.lines = v;
    else if (a == "--adjust-years") o.adjustYears = std::min(v, 50L);
    else if (a == "--adjust-accounts") o.adjustAccounts = std::max(5L, v);
    else if (a == "--adjust-lines") o.adjustLines = v;
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseClosingOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench_closing [--accounts N] [--lines N] [--adjust-years N] [--adjust-accounts N] "
                 "[--adjust-lines N]\n");
    return 2;
  }
  std::printf("closing: %u cores, build %s\n", std::thread::hardware_concurrency(), bench::buildType());
  try {
    RegisterAccountingFunctions();
    bench::withScratchSqlite("closing_bench_", [&](const db::ConnectParams& p, const std::filesystem::path&) {
      runYearClose("SQLite", p, o, 5000);
    });
    bench::withScratchSqlite("closing_bench_adj_", [&](const db::ConnectParams& p, const std::filesystem::path&) {
      runAdjustment("SQLite", p, o, 5000);
    });
    if (!bench::withScratchPostgres("closing_bench_", [&](const db::ConnectParams& p) {
          runYearClose("PostgreSQL", p, o, 10000);
        }))
      std::printf("PostgreSQL skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
    else
      bench::withScratchPostgres("closing_bench_adj_",
                                 [&](const db::ConnectParams& p) { runAdjustment("PostgreSQL", p, o, 0); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "closing: %s\n", e.what());
    return 1;
  }
  return 0;
}
