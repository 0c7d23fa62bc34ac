// The journal editor's writes at volume, through the ledger's writer
// (JournalWrite.h, the functions the editor calls), on SQLite (and
// PostgreSQL when a server is configured):
//  1. a line save (SaveJournalLine): the line's row, the journal's totals and
//     counter accounts, the balances of the line's account and of the
//     account it had before, and the rebuild mark, in one transaction, timed
//     at the 50th and at the 500th line of a journal whose line moves to and
//     from an account with 10,000 lines in the period;
//  2. opening the journal list's query on a period of 50,000 journals (rows
//     read into the list's dataset);
//  3. a voucher post: the voucher's claim, its two-line journal numbered in
//     its period, both accounts' balances (one of them the account with
//     10,000 lines in the period) and the rebuild mark, in one transaction;
//  4. contention: `sessions` sessions, each adding `lines` lines (debit and
//     credit in turn, so its journal balances) to a journal of its own in
//     the one firm-year, through the writer on a pool of threads that lease
//     a connection for each save from one connection pool (as the server's
//     handler threads do for each event); then the books must pass the
//     ledger's consistency check (every journal balanced, the period chains
//     equal to a rebuild).
//
//   bench_journal_save [journals [hot lines [saves [sessions [lines]]]]]
//
// The book: one firm-year of 12 periods, 4 main accounts and 1,000 leaves,
// `journals` two-line journals (default 500,000: 1,000,000 lines), a tenth
// of them (at least 50,000 when there are enough) in period 1, the first
// `hot lines` (default 10,000) of those debiting one leaf.
// Targets: the line save's median at line 50 and 500 under 2 and 4 ms on
// SQLite, 10 and 20 ms on PostgreSQL; the list under 300 ms; the voucher post
// under 20 ms; contention at least 300 line saves/s with the 99th percentile
// under 100 ms, on both engines.
#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "bench/ScratchDatabase.h"
#include "core/store/Schema.h"
#include "ledger/Balances.h"
#include "ledger/JournalWrite.h"
#include "ledger/Periods.h"
#include "ledger/Vouchers.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdint>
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

constexpr int kFirm = 1, kYear = 1, kRoots = 4, kLeaves = 1000;
constexpr std::int64_t kHot = 1001;  // the leaf with the hot lines

std::int64_t leafOf(std::uint64_t n) { return 1001 + static_cast<std::int64_t>(n % kLeaves); }

struct BookSize {
  long journals = 500000;
  long hotLines = 10000;
  long firstPeriod = 0;  // journals in period 1
};

int periodOf(const BookSize& size, long j) {
  if (j < size.firstPeriod) return 1;
  return 2 + static_cast<int>((j - size.firstPeriod) % 11);
}

void writeBook(db::Connection& conn, const BookSize& size) {
  CreateAccountingSchema(conn);
  {
    db::Transaction tx(conn);
    conn.exec("DELETE FROM Accounts");
    conn.exec("DELETE FROM Finals");
    for (int r = 1; r <= kRoots; ++r)
      conn.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
                "Acc_level) VALUES (1, 1, :A, :Code, 0, :Name, 1, :T, 1)",
                {{"A", r}, {"Code", std::to_string(r)}, {"Name", "Root " + std::to_string(r)}, {"T", r}});
    for (int i = 0; i < kLeaves; ++i) {
      const std::int64_t acc = 1001 + i;
      conn.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
                "Acc_level) VALUES (1, 1, :A, :Code, :P, :Name, 0, :T, 2)",
                {{"A", acc}, {"Code", std::to_string(1 + i % kRoots) + std::to_string(acc)}, {"P", 1 + i % kRoots},
                 {"Name", "Leaf " + std::to_string(acc)}, {"T", 1 + i % kRoots}});
    }
    conn.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
              {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    GenerateFiscalPeriods(conn, {kFirm, kYear});
    tx.commit();
  }
  const auto journals = static_cast<std::size_t>(size.journals);
  auto amount = [](long j) { return Money::fromRaw(10000 + (j * 7919) % 10000000); };
  const double headerMs = bench::insertRows(
      conn, "Journals_1",
      {{"Firm_id", "smallint[]"}, {"Year_id", "smallint[]"}, {"Period_id", "smallint[]"}, {"Journal_id", "integer[]"},
       {"Journal_date", "timestamp[]"}, {"Curr_id", "smallint[]"}, {"Factor", "numeric[]"}, {"FDebits", "numeric[]"},
       {"FCredits", "numeric[]"}, {"Debits", "numeric[]"}, {"Credits", "numeric[]"}},
      journals, 10000, 100, [&](std::size_t i, std::vector<Value>& v) {
        const long j = static_cast<long>(i);
        const int p = periodOf(size, j);
        const Money a = amount(j);
        v.insert(v.end(), {kFirm, kYear, p, static_cast<int>(j + 1), *db::DateTime::fromParts(2024, p, 1 + j % 28), 1,
                           Money::fromUnits(1), a, a, a, a});
      });
  const double lineMs = bench::insertRows(
      conn, "Journals_2", bench::journalLineColumns(), journals * 2, 10000, 100, [&](std::size_t i, std::vector<Value>& v) {
        const long j = static_cast<long>(i / 2);
        const int p = periodOf(size, j);
        const bool debit = i % 2 == 0;
        // The debit leaf, and the credit leaf after it (never the same one).
        const std::int64_t debitAcc = j < size.hotLines ? kHot : leafOf(static_cast<std::uint64_t>(j) * 2654435761u);
        std::int64_t acc = debitAcc;
        if (!debit) acc = debitAcc == 1001 + kLeaves - 1 ? 1002 : debitAcc + 1;
        if (!debit && acc == kHot) acc = kHot + 1;
        if (debit && j >= size.hotLines && acc == kHot) acc = kHot + 2;
        const Money a = amount(j), d = debit ? a : Money(), c = debit ? Money() : a;
        v.insert(v.end(), {kFirm, kYear, p, static_cast<int>(j + 1), *db::DateTime::fromParts(2024, p, 1 + j % 28), 1,
                           acc, 1, d, c, d, c, 0});
      });
  DoRebuild(conn, {kFirm, kYear});
  conn.execRaw(conn.engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
  std::printf("  book written: %ld journals (%ld in period 1), %ld lines, %ld of one leaf in period 1; headers %.0f ms, "
              "lines %.0f ms (not timed below)\n",
              size.journals, size.firstPeriod, size.journals * 2, size.hotLines, headerMs, lineMs);
}

// Times line saves at line `position` of a new journal in period 1: the line
// moves between a quiet leaf and the hot one, each save recomputing both.
bench::Stats timeLineSaves(db::Connection& conn, int journal, int position, int saves) {
  const JournalRecType key{kFirm, kYear, 1, journal};
  {
    db::Transaction tx(conn);
    conn.exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor) "
              "VALUES (1, 1, 1, :J, :D, 1, :F)",
              {{"J", journal}, {"D", *db::DateTime::fromParts(2024, 1, 5)}, {"F", Money::fromUnits(1)}});
    for (int n = 1; n < position; ++n)
      conn.exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, "
                "FDebits, FCredits, Debits, Credits, Cost_id) VALUES (1, 1, 1, :J, :D, :A, 1, :M, 0, :M, 0, 0)",
                {{"J", journal}, {"D", *db::DateTime::fromParts(2024, 1, 5)}, {"A", kHot + 10 + n},
                 {"M", Money::fromUnits(n)}});
    conn.exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, "
              "FDebits, FCredits, Debits, Credits, Cost_id) VALUES (1, 1, 1, :J, :D, :A, 1, 0, :M, 0, :M, 0)",
              {{"J", journal}, {"D", *db::DateTime::fromParts(2024, 1, 5)}, {"A", kHot + 5}, {"M", Money::fromUnits(7)}});
    LockFirmYear(conn, {kFirm, kYear});
    WriteJournalTotals(conn, key);
    const std::int64_t account[] = {kHot + 5};
    FollowJournalBalances(conn, key, account);
    tx.commit();
  }
  std::string lastError;
  HelperSink sink{lastError, {}};
  std::vector<double> ms;
  std::int64_t from = kHot + 5, to = kHot;
  JournalLine line;
  line.fCredits = Money::fromUnits(7);
  for (int i = 0; i < saves; ++i) {
    const auto start = Clock::now();
    line.account = to;
    const JournalOutcome out = SaveJournalLine(conn, key, JournalLineKey{from, 0}, line, sink);
    if (!out.done()) throw std::runtime_error("line save refused or failed: " + lastError);
    ms.push_back(msSince(start));
    std::swap(from, to);
  }
  return bench::statsOf(ms);
}

// Times `posts` receipt posts in period 1, each from a quiet leaf to the hot one.
bench::Stats timeVoucherPosts(db::Connection& conn, int posts) {
  {
    db::Transaction tx(conn);
    for (int n = 1; n <= posts; ++n)
      conn.exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Credits, Acc_id, Acc2_id, Cost_id, "
                "Pay_mode, User_id, Deleted, Posted) VALUES (0, :I, 20240110, 0, :M, :From, :To, 0, 0, 1, 0, 0)",
                {{"I", n}, {"M", Money::fromUnits(n)}, {"From", kHot + 20 + n % 50}, {"To", kHot}});
    tx.commit();
  }
  std::string lastError;
  HelperSink sink{lastError, {}};
  std::vector<double> ms;
  for (int n = 1; n <= posts; ++n) {
    const auto start = Clock::now();
    if (!PostVoucher(conn, {kFirm, kYear, 1}, VoucherType::Receipt, n, sink))
      throw std::runtime_error("voucher post: " + lastError);
    ms.push_back(msSince(start));
  }
  return bench::statsOf(ms);
}

struct Contention {
  int sessions = 100;
  int lines = 20;
};

// The period chains as stored, one line per row.
std::string dumpChains(db::Connection& conn) {
  const db::RecordSet rs = conn.query(
      "SELECT Acc_id, Period_id, Debits_1, Credits_1, Debits, Credits, Debits_2, Credits_2 FROM Acc_Periods "
      "WHERE Firm_id = 1 AND Year_id = 1 ORDER BY Acc_id, Period_id");
  std::string out;
  for (const db::Row& r : rs.rows()) {
    for (const db::Value& v : r) out += v.toText() + " ";
    out += "\n";
  }
  return out;
}

void timeContention(const db::ConnectParams& params, const Contention& c) {
  // Each session's journal in period 2, numbered by the writer.
  std::vector<JournalRecType> journals;
  {
    auto conn = OpenAccountingConnection(params);
    std::string lastError;
    HelperSink sink{lastError, {}};
    JournalHeader head;
    head.date = *db::DateTime::fromParts(2024, 2, 10);
    head.currency = 1;
    head.factor = Money::fromUnits(1);
    for (int s = 0; s < c.sessions; ++s) {
      const JournalOutcome out = SaveJournalHeader(*conn, {kFirm, kYear, 2, 0}, head, {1, false, 0}, sink);
      if (!out.done()) throw std::runtime_error("contention header: " + lastError);
      journals.push_back(out.journal);
    }
  }
  {
    // The chains start current, so that what the rebuild afterwards finds
    // differing is the sessions' doing (the timings above insert raw lines).
    auto conn = OpenAccountingConnection(params);
    DoRebuild(*conn, {kFirm, kYear});
  }
  const int threads = std::min(c.sessions, 16);
  const int total = c.sessions * c.lines;
  std::atomic<int> next{0};
  std::mutex mutex;
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(total));
  std::string failure;
  const auto start = Clock::now();
  db::Pool connections(params, {.maxSize = static_cast<std::size_t>(threads)});
  {
    // Warm, as a serving application's pool is: opening a connection is no
    // part of a save (each thread opened its own before the clock started).
    std::vector<db::Lease> warm;
    for (int t = 0; t < threads; ++t) warm.push_back(connections.acquire());
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      try {
        std::string lastError;
        HelperSink sink{lastError, {}};
        std::vector<double> mine;
        for (int task; (task = next++) < total;) {
          // Round robin: every session's first line, then every second one...
          const int session = task % c.sessions, line = task / c.sessions;
          JournalLine l;
          l.account = leafOf(static_cast<std::uint64_t>(session * c.lines + line));
          const Money amount = Money::fromUnits(1 + line / 2);
          (line % 2 == 0 ? l.fDebits : l.fCredits) = amount;
          const auto begun = Clock::now();
          const db::Lease conn = connections.acquire();
          const JournalOutcome out = SaveJournalLine(*conn, journals[static_cast<std::size_t>(session)], std::nullopt, l, sink);
          mine.push_back(msSince(begun));
          if (!out.done()) throw std::runtime_error("line save refused or failed: " + lastError);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ms.insert(ms.end(), mine.begin(), mine.end());
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex);
        failure = e.what();
        next = total;
      }
    });
  for (std::thread& t : pool) t.join();
  const double wallMs = msSince(start);
  if (!failure.empty()) throw std::runtime_error("contention: " + failure);
  std::sort(ms.begin(), ms.end());
  const double p99 = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  const bench::Stats st = bench::statsOf(ms);
  std::printf("  contention: %d sessions x %d lines on %d threads: %.0f line saves/s, median %.2f ms, 99th %.2f ms, "
              "max %.2f ms (target >= 300/s, 99th < 100 ms)\n",
              c.sessions, c.lines, threads, 1000.0 * total / wallMs, st.median, p99, st.max);
  auto conn = OpenAccountingConnection(params);
  long unbalanced = 0;  // of the sessions' journals
  for (const JournalRecType& j : journals)
    unbalanced += conn->query("SELECT COUNT(*) FROM Journals_1 WHERE Firm_id = :F AND Year_id = :Y AND Period_id = :P "
                              "AND Journal_id = :J AND (Debits <> Credits OR FDebits <> FCredits OR DCount <> CCount)",
                              {{"F", j.Firm_id}, {"Y", j.Year_id}, {"P", j.Period_id}, {"J", j.Journal_id}})
                      .scalar()
                      .asInt();
  const std::string chains = dumpChains(*conn);
  DoRebuild(*conn, {kFirm, kYear});
  const bool same = chains == dumpChains(*conn);
  std::printf("  consistency after contention: %ld unbalanced journals, period chains %s a rebuild\n", unbalanced,
              same ? "equal" : "DIFFER FROM");
  if (unbalanced != 0 || !same) throw std::runtime_error("the books fail the consistency check after contention");
}

void runEngine(const char* label, const db::ConnectParams& params, const BookSize& size, int saves,
               const Contention& contention, bool pg) {
  std::printf("%s\n", label);
  {
    auto conn = OpenAccountingConnection(params);
    writeBook(*conn, size);
  }
  auto conn = OpenAccountingConnection(params);
  const long hotLines = conn->query("SELECT COUNT(*) FROM Journals_2 WHERE Period_id = 1 AND Acc_id = :A", {{"A", kHot}})
                            .scalar()
                            .asInt();
  const std::pair<int, double> targets[] = {{50, pg ? 10.0 : 2.0}, {500, pg ? 20.0 : 4.0}};
  for (const auto& [position, target] : targets) {
    const bench::Stats s = timeLineSaves(*conn, 900000 + position, position, saves);
    std::printf("  line save at line %d (the account has %ld lines in the period): median %.2f ms, 95th %.2f ms, "
                "max %.2f ms over %d saves (target: median < %.0f ms)\n",
                position, hotLines, s.median, s.p95, s.max, saves, target);
  }
  std::vector<double> listMs;
  std::size_t rows = 0;
  for (int i = 0; i < 5; ++i) {
    db::DataSet list([&]() -> db::Connection& { return *conn; });
    list.setCommandText(
        "Select j.*, c.Name_a As CurrName From Journals_1 j Left Join Table_01 c On c.Curr_id = j.Curr_id "
        "Where j.Firm_id = :Firm_id And j.Year_id = :Year_id And j.Period_id = :Period_id "
        "Order By j.Journal_date, j.Journal_id");
    list.params() = db::Params{{"Firm_id", kFirm}, {"Year_id", kYear}, {"Period_id", 1}};
    list.addCalculatedField("Balanced", db::FieldType::Flag);
    list.events().onCalcFields = [](db::DataSet& ds) {
      ds.setField("Balanced", !(ds.field("Debits").asMoney() == ds.field("Credits").asMoney()));
    };
    const auto start = Clock::now();
    list.open();
    listMs.push_back(msSince(start));
    rows = list.recordCount();
  }
  const bench::Stats l = bench::statsOf(listMs);
  std::printf("  period list of %zu journals opened: median %.1f ms, max %.1f ms over 5 opens (target < 300 ms)\n", rows,
              l.median, l.max);
  const bench::Stats v = timeVoucherPosts(*conn, saves);
  std::printf("  voucher post (journal, both balances, the mark): median %.2f ms, 95th %.2f ms, max %.2f ms over %d posts "
              "(target < 20 ms)\n",
              v.median, v.p95, v.max, saves);
  conn.reset();
  timeContention(params, contention);
}

}  // namespace

int main(int argc, char** argv) {
  BookSize size;
  int saves = 50;
  if (argc > 1) size.journals = std::max(100L, std::atol(argv[1]));
  if (argc > 2) size.hotLines = std::max(0L, std::atol(argv[2]));
  if (argc > 3) saves = std::max(2, std::atoi(argv[3]));
  Contention contention;
  if (argc > 4) contention.sessions = std::max(1, std::atoi(argv[4]));
  // Debit and credit lines in pairs, each of another leaf.
  if (argc > 5) contention.lines = std::max(2, std::min(kLeaves, std::atoi(argv[5]))) / 2 * 2;
  size.firstPeriod = std::min(size.journals / 2, std::max(size.journals / 10, std::min(50000L, size.journals)));
  size.hotLines = std::min(size.hotLines, size.firstPeriod);
  std::printf("journal_save: %u cores, build %s\n", std::thread::hardware_concurrency(), bench::buildType());
  try {
    RegisterAccountingFunctions();
    bench::withScratchSqlite("journal_save_bench_", [&](const db::ConnectParams& p, const std::filesystem::path&) {
      runEngine("SQLite", p, size, saves, contention, false);
    });
    if (!bench::withScratchPostgres("journal_save_bench_",
                                    [&](const db::ConnectParams& p) { runEngine("PostgreSQL", p, size, saves, contention, true); }))
      std::printf("PostgreSQL skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "journal_save: %s\n", e.what());
    return 1;
  }
  return 0;
}
