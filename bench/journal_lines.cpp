// Journal lines at volume on both engines, in the real accounting schema
// (Journals_1 headers, Journals_2 lines with all their indexes):
//  1. batched insert of the headers and the lines, one transaction per
//     10,000 rows (SQLite: multi-row INSERTs of 100 rows with bound values;
//     PostgreSQL: one INSERT per batch from arrays bound as parameters);
//  2. debits and credits summed by account and period, over the whole table
//     and over one firm and year (what the balance rebuild reads);
//  3. the next journal number of one period through GetNextID.
//
//   bench_journal_lines [lines [next-number calls]]
//
// The lines are spread over 20 firm-years (4 firms x 5 years), 12 periods
// and 2,000 accounts, 10 lines to a journal (5 debits, 5 credits that
// balance), written period by period. SQLite: a file in a temporary folder
// (WAL, synchronous=NORMAL, statement journals in memory).
// PostgreSQL: a database of its own on the server named by TALLORIX_BENCH_PG
// (libpq keywords, "host=127.0.0.1 port=5432 user=me"), or else by the state
// file of the test server in TALLORIX_TEST_PG; skipped when neither is set.
// Targets at 1,000,000 lines: insert under 10 s (SQLite) / 20 s (PostgreSQL);
// the sums under 0.5 s / 1 s; the next number under 1 ms on both.
// Every sum is checked against the totals the generator wrote.
#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "bench/ScratchDatabase.h"
#include "components/X11AdoConnection.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using bench::Clock;
using bench::buildType;
using bench::msSince;
using bench::pgServer;
using db::Money;
using db::Value;

// --- The generated books -------------------------------------------------------

constexpr int kFirms = 4, kYears = 5, kPeriods = 12, kAccounts = 2000, kLinesPerJournal = 10;
constexpr std::int64_t kFirstAccount = 1010001;  // leaf account numbers of a realistic width

struct Line {
  int firm, year, period, journal;
  std::int64_t acc;
  Money debit, credit;
  db::DateTime date;
};

// The lines of `lines` journal lines in journal order, and the totals the
// sums must give back.
class Books {
public:
  explicit Books(long lines) {
    const long journals = std::max(1L, lines / kLinesPerJournal);
    const long slots = static_cast<long>(kFirms) * kYears * kPeriods;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    // Journals come period by period, as a firm's books are loaded.
    const long perSlot = (journals + slots - 1) / slots;
    for (long j = 0; j < journals; ++j) {
      const long slot = j / perSlot;
      const int firm = static_cast<int>(slot / (kYears * kPeriods)) + 1;
      const int year = static_cast<int>(slot / kPeriods % kYears) + 1;
      const int period = static_cast<int>(slot % kPeriods) + 1;
      const int journal = static_cast<int>(j % perSlot) + 1;
      const db::DateTime date = *db::DateTime::fromParts(2019 + year, period, 1 + static_cast<int>(j % 28));
      headers_.push_back({firm, year, period, journal, 0, Money(), Money(), date});
      // Accounts 199 apart are distinct within a journal, as the line key needs.
      const long base = static_cast<long>(next() % kAccounts);
      for (int k = 0; k < kLinesPerJournal / 2; ++k) {
        const Money amount = Money::fromRaw(static_cast<std::int64_t>(next() % 100'000'000'000ull) + 1);
        const std::int64_t debitAcc = kFirstAccount + (base + 2 * k * 199) % kAccounts;
        const std::int64_t creditAcc = kFirstAccount + (base + (2 * k + 1) * 199) % kAccounts;
        lines_.push_back({firm, year, period, journal, debitAcc, amount, Money(), date});
        lines_.push_back({firm, year, period, journal, creditAcc, Money(), amount, date});
        total_ = total_ + amount;
        if (firm == 1 && year == 1) firstYearTotal_ = firstYearTotal_ + amount;
      }
    }
  }
  const std::vector<Line>& headers() const { return headers_; }
  const std::vector<Line>& lines() const { return lines_; }
  Money total() const { return total_; }
  Money firstYearTotal() const { return firstYearTotal_; }
  // The greatest journal number of firm 1, year 1, period 6 (0 when none).
  int lastJournalOfPeriod() const {
    int last = 0;
    for (const auto& h : headers_)
      if (h.firm == 1 && h.year == 1 && h.period == 6) last = std::max(last, h.journal);
    return last;
  }

private:
  std::vector<Line> headers_, lines_;
  Money total_, firstYearTotal_;
};

// --- One engine ----------------------------------------------------------------------

struct Targets {
  double insertMs, sumMs, nextIdMs;
};

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void runEngine(const char* label, const db::ConnectParams& params, const Books& books, int nextIdCalls,
               const Targets& targets) {
  auto conn = OpenAccountingConnection(params);
  CreateAccountingSchema(*conn);
  if (conn->engine() == db::Engine::SQLite) {
    // The data layer's connections keep statement journals in memory; the
    // figures below depend on it, so it is printed.
    std::printf("%-10s journal_mode=%s synchronous=%s (1 = NORMAL) temp_store=%s (2 = MEMORY)\n", label,
                conn->queryRaw("PRAGMA journal_mode").scalar().toText().c_str(),
                conn->queryRaw("PRAGMA synchronous").scalar().toText().c_str(),
                conn->queryRaw("PRAGMA temp_store").scalar().toText().c_str());
  }

  // Headers first: the numbering below reads them.
  const double headerMs = bench::insertRows(
      *conn, "Journals_1",
      {{"Firm_id", "smallint[]"},
       {"Year_id", "smallint[]"},
       {"Period_id", "smallint[]"},
       {"Journal_id", "integer[]"},
       {"Journal_date", "timestamp[]"},
       {"Debits", "numeric[]"},
       {"Credits", "numeric[]"}},
      books.headers().size(), 10000, 100, [&books](std::size_t i, std::vector<Value>& v) {
        const Line& h = books.headers()[i];
        v.insert(v.end(), {h.firm, h.year, h.period, h.journal, h.date, Money(), Money()});
      });
  std::printf("%-10s insert %zu journal headers: %9.1f ms\n", label, books.headers().size(), headerMs);

  const double lineMs = bench::insertRows(
      *conn, "Journals_2",
      bench::journalLineColumns(),
      books.lines().size(), 10000, 100, [&books](std::size_t i, std::vector<Value>& v) {
        const Line& l = books.lines()[i];
        v.insert(v.end(), {l.firm, l.year, l.period, l.journal, l.date, 1, l.acc, 1, l.debit, l.credit, l.debit,
                           l.credit, 0});
      });
  const double perSecond = books.lines().size() / (lineMs / 1000.0);
  std::printf("%-10s insert %zu journal lines: %9.1f ms (%.0f lines/s; target < %.0f ms)\n", label,
              books.lines().size(), lineMs, perSecond, targets.insertMs);
  check(conn->query("SELECT COUNT(*) FROM Journals_2").scalar().asInt() ==
            static_cast<std::int64_t>(books.lines().size()),
        std::string(label) + ": line count");
  // What the engine's own maintenance does after a bulk load: statistics for
  // the planner and, on PostgreSQL, the visibility map an index-only scan
  // needs (autovacuum would set it a little later).
  conn->execRaw(conn->engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");

  const db::FieldTypes sums = {{"Debits", db::FieldType::Money}, {"Credits", db::FieldType::Money}};
  auto total = [](const db::RecordSet& rs) {
    Money d, c;
    for (std::size_t i = 0; i < rs.size(); ++i) {
      d = d + rs.value(i, "Debits").asMoney();
      c = c + rs.value(i, "Credits").asMoney();
    }
    return std::pair(d, c);
  };

  {
    auto start = Clock::now();
    db::RecordSet rs = conn->query(
        "SELECT Firm_id, Year_id, Period_id, Acc_id, SUM(Debits) AS Debits, SUM(Credits) AS Credits "
        "FROM Journals_2 GROUP BY Firm_id, Year_id, Period_id, Acc_id",
        {}, sums);
    const double ms = msSince(start);
    auto [d, c] = total(rs);
    check(d == books.total() && c == books.total(), std::string(label) + ": whole-table sums differ");
    std::printf("%-10s sum by account and period, all firm-years: %8.1f ms for %zu rows (target < %.0f ms)\n",
                label, ms, rs.size(), targets.sumMs);
  }
  {
    auto start = Clock::now();
    db::RecordSet rs = conn->query(
        "SELECT Period_id, Acc_id, SUM(Debits) AS Debits, SUM(Credits) AS Credits FROM Journals_2 "
        "WHERE Firm_id = :Firm AND Year_id = :Year GROUP BY Period_id, Acc_id",
        {{"Firm", 1}, {"Year", 1}}, sums);
    const double ms = msSince(start);
    auto [d, c] = total(rs);
    check(d == books.firstYearTotal() && c == books.firstYearTotal(),
          std::string(label) + ": one firm-year's sums differ");
    std::printf("%-10s sum by account and period, one firm-year:  %8.1f ms for %zu rows\n", label, ms, rs.size());
  }

  Tx11AdoConnection component("Bench");
  component.SetConnectParams(params);
  component.Open();
  const std::string criteria = "(Firm_id=1) And (Year_id=1) And (Period_id=6)";
  const Value expected(books.lastJournalOfPeriod() + 1);
  auto start = Clock::now();
  Value first = component.GetNextID("Journals_1", "Journal_id", criteria);
  const double firstMs = msSince(start);
  check(db::sameValue(first, expected), std::string(label) + ": GetNextID gave " + first.toText() +
                                            " (" + component.ErrorMessage() + ")");
  start = Clock::now();
  for (int i = 0; i < nextIdCalls; ++i)
    check(db::sameValue(component.GetNextID("Journals_1", "Journal_id", criteria), expected),
          std::string(label) + ": GetNextID changed");
  const double ms = msSince(start) / nextIdCalls;
  std::printf("%-10s next journal number (GetNextID): %.4f ms per call over %d calls, first call %.4f ms "
              "(target < %.0f ms)\n",
              label, ms, nextIdCalls, firstMs, targets.nextIdMs);
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::max(10L, std::atol(argv[1])) : 1'000'000L;
  const int nextIdCalls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  std::printf("journal_lines: %u cores, build %s, %ld lines over %d firm-years, %d periods, %d accounts\n",
              std::thread::hardware_concurrency(), buildType(), lines, kFirms * kYears, kPeriods, kAccounts);
  try {
    RegisterAccountingFunctions();
    const Books books(lines);

    bench::withScratchSqlite("journal_lines_bench_", [&](const db::ConnectParams& p, const std::filesystem::path&) {
      runEngine("SQLite", p, books, nextIdCalls, {10000, 500, 1});
    });

    if (!bench::withScratchPostgres("journal_lines_bench_", [&](const db::ConnectParams& p) {
          runEngine("PostgreSQL", p, books, nextIdCalls, {20000, 1000, 1});
        }))
      std::printf("PostgreSQL: skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "journal_lines: %s\n", e.what());
    return 1;
  }
  return 0;
}
