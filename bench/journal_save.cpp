// The journal editor's writes at volume, on SQLite (and PostgreSQL when a
// server is configured):
//  1. a line save as the editor commits it: the line's row, the journal's
//     totals and counter accounts, the balances of the line's account and of
//     the account it had before, and the rebuild mark, in one transaction,
//     timed at the 50th and at the 500th line of a journal whose line moves
//     to and from an account with 10,000 lines in the period;
//  2. opening the journal list's query on a period of 50,000 journals (rows
//     read into the list's dataset);
//  3. a voucher post: the voucher's claim, its two-line journal numbered in
//     its period, both accounts' balances (one of them the account with
//     10,000 lines in the period) and the rebuild mark, in one transaction.
//
//   bench_journal_save [journals [hot lines [saves]]]
//
// The book: one firm-year of 12 periods, 4 main accounts and 1,000 leaves,
// `journals` two-line journals (default 500,000: 1,000,000 lines), a tenth
// of them (at least 50,000 when there are enough) in period 1, the first
// `hot lines` (default 10,000) of those debiting one leaf.
// Targets: the line save under 20 ms at line 50 and under 50 ms at line 500;
// the list under 300 ms; the voucher post under 20 ms.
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

#include <algorithm>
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
    GenerateFiscalPeriods(conn, kFirm, kYear);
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
  DoRebuild(conn, kFirm, kYear);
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
    AfterJournalLineChange(conn, key, kHot + 5, 0);
    tx.commit();
  }
  std::vector<double> ms;
  std::int64_t from = kHot + 5, to = kHot;
  for (int i = 0; i < saves; ++i) {
    const auto start = Clock::now();
    db::Transaction tx(conn);
    conn.exec("UPDATE Journals_2 SET Acc_id = :To WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 1 "
              "AND Journal_id = :J AND Acc_id = :From AND Cost_id = 0",
              {{"J", journal}, {"From", from}, {"To", to}});
    AfterJournalLineChange(conn, key, to, from);
    tx.commit();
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

void runEngine(const char* label, const db::ConnectParams& params, const BookSize& size, int saves) {
  std::printf("%s\n", label);
  {
    auto conn = OpenAccountingConnection(params);
    writeBook(*conn, size);
  }
  auto conn = OpenAccountingConnection(params);
  const long hotLines = conn->query("SELECT COUNT(*) FROM Journals_2 WHERE Period_id = 1 AND Acc_id = :A", {{"A", kHot}})
                            .scalar()
                            .asInt();
  for (const auto& [position, target] : {std::pair{50, 20.0}, std::pair{500, 50.0}}) {
    const bench::Stats s = timeLineSaves(*conn, 900000 + position, position, saves);
    std::printf("  line save at line %d (the account has %ld lines in the period): median %.2f ms, 95th %.2f ms, "
                "max %.2f ms over %d saves (target < %.0f ms)\n",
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
}

}  // namespace

int main(int argc, char** argv) {
  BookSize size;
  int saves = 50;
  if (argc > 1) size.journals = std::max(100L, std::atol(argv[1]));
  if (argc > 2) size.hotLines = std::max(0L, std::atol(argv[2]));
  if (argc > 3) saves = std::max(2, std::atoi(argv[3]));
  size.firstPeriod = std::min(size.journals / 2, std::max(size.journals / 10, std::min(50000L, size.journals)));
  size.hotLines = std::min(size.hotLines, size.firstPeriod);
  std::printf("journal_save: %u cores, build %s\n", std::thread::hardware_concurrency(), bench::buildType());
  try {
    RegisterAccountingFunctions();
    bench::withScratchSqlite("journal_save_bench_", [&](const db::ConnectParams& p, const std::filesystem::path&) {
      runEngine("SQLite", p, size, saves);
    });
    if (!bench::withScratchPostgres("journal_save_bench_",
                                    [&](const db::ConnectParams& p) { runEngine("PostgreSQL", p, size, saves); }))
      std::printf("PostgreSQL skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "journal_save: %s\n", e.what());
    return 1;
  }
  return 0;
}
