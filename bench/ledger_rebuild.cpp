// The ledger's balance rebuild at volume, and what it is worth against the
// `ledger` command-line accounting program on the same book.
//
//   bench_ledger_rebuild [--leaves N] [--journals N] [--hot-lines N] [--saves N]
//   bench_ledger_rebuild --db FILE --firm F --year Y
//
// The book: one firm-year of 12 monthly periods, a four-level chart (4 roots,
// 5 and 10 main accounts below each, then the leaves: 2,000 by default),
// 500,000 two-line journals (1,000,000 lines) spread over the periods, one
// leaf holding 5,000 lines in period 1. For each engine it times:
//  1. "DoRebuild" of the year from its lines (every leaf's twelve periods);
//  2. reading the trial-balance figures of period 12 from the balances
//     (every account with its start, movement and end, main accounts rolled
//     up by Parent_id); and the peak resident memory of the two;
//  3. a line save's balance recomputation in period 1 of the leaf with 5,000
//     lines there (the line's insert and the commit not counted).
// Every figure the read returns is checked against the totals the generator
// wrote. When `ledger` is on the PATH, the same book is written as a ledger
// journal and `ledger -f FILE balance` timed in the same run; the ratio of
// its time to the rebuild plus read (SQLite) is printed.
// Targets: SQLite rebuild + read under 0.8 s and peak memory under 150 MB;
// PostgreSQL rebuild + read under 2 s; the recomputation under 5 ms; at least
// 10 times faster than `ledger balance`.
//
// --db FILE --firm F --year Y: runs the rebuild (whatever the mark) and the
// read of the year's last period on an existing SQLite database of this
// system, prints their times and exits 0.
//
// SQLite: a file in a temporary folder. PostgreSQL: a database of its own on
// the server named by TALLORIX_BENCH_PG (libpq keywords) or by the state file
// of the test server in TALLORIX_TEST_PG; skipped when neither is set.
#include "bench/BenchSupport.h"
#include "bench/LedgerBook.h"
#include "bench/ScratchDatabase.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "platform/db/Connection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;
using db::Money;
using db::Value;

constexpr int kFirm = bench::kBookFirm, kYear = bench::kBookYear, kPeriods = bench::kBookPeriods;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

using Book = bench::LedgerBook;
using Journal = bench::BookJournal;

// What period 12 must show: every leaf's net end (debits - credits) and the
// sum of the amounts.
struct Expected {
  std::vector<std::pair<std::int64_t, Money>> leafNet;  // sorted by account
  Money total;
};

Expected expectedOf(const Book& book) {
  Expected e;
  for (std::int64_t leaf : book.leaves()) e.leafNet.push_back({leaf, Money()});
  std::sort(e.leafNet.begin(), e.leafNet.end());
  auto at = [&](std::int64_t acc) -> Money& {
    return std::lower_bound(e.leafNet.begin(), e.leafNet.end(), std::pair(acc, Money::min()))->second;
  };
  for (long j = 0; j < book.journalCount(); ++j) {
    const Journal jr = book.journal(j);
    at(jr.debit) += jr.amount;
    at(jr.credit) -= jr.amount;
    e.total += jr.amount;
  }
  return e;
}

// --- Writing the book into a database ----------------------------------------------

void writeBook(db::Connection& conn, const Book& book, const char* label) {
  const bench::BookWritten w = bench::WriteLedgerBook(conn, book);
  std::printf("%-10s book written: %zu accounts, %ld journals in %.0f ms, %ld lines in %.0f ms (not timed below)\n",
              label, book.accounts().size(), book.journalCount(), w.headerMs, book.journalCount() * 2, w.lineMs);
}

// --- Rebuild and read ---------------------------------------------------------------

struct RebuildFigures {
  double rebuildMs = 0, readMs = 0, peakMb = 0;
  bool peakSinceStart = false;
  std::size_t rowsWritten = 0;
  std::vector<AccountPeriodBalance> figures;
};

RebuildFigures rebuildAndRead(db::Connection& conn, int firm, int year, int period) {
  RebuildFigures r;
  r.peakSinceStart = !bench::resetPeakMemory();
  auto start = Clock::now();
  r.rowsWritten = DoRebuild(conn, {firm, year});
  r.rebuildMs = msSince(start);
  start = Clock::now();
  r.figures = ReadPeriodBalances(conn, {firm, year, period});
  r.readMs = msSince(start);
  r.peakMb = bench::peakMemoryMb();
  return r;
}

void printRebuild(const char* label, const RebuildFigures& r, int period, double targetMs, bool memoryTarget) {
  std::printf("%-10s DoRebuild: %8.1f ms (%zu rows written)\n", label, r.rebuildMs, r.rowsWritten);
  std::printf("%-10s trial-balance figures of period %d: %8.1f ms (%zu accounts)\n", label, period, r.readMs,
              r.figures.size());
  std::printf("%-10s rebuild + read: %8.1f ms (target < %.0f ms)\n", label, r.rebuildMs + r.readMs, targetMs);
  std::printf("%-10s peak resident memory%s: %.1f MB%s\n", label, r.peakSinceStart ? " since start" : "", r.peakMb,
              memoryTarget ? " (target < 150 MB)" : "");
}

void checkFigures(const char* label, const RebuildFigures& r, const Book& book, const Expected& expected) {
  const std::string where = std::string(label) + ": ";
  check(r.figures.size() == book.accounts().size(), where + "accounts read");
  Money rootDebits, rootCredits;
  for (const AccountPeriodBalance& f : r.figures) {
    if (f.isMain) {
      if (f.parent == 0) {
        rootDebits += f.end.debit;
        rootCredits += f.end.credit;
      }
      continue;
    }
    auto e = std::lower_bound(expected.leafNet.begin(), expected.leafNet.end(), std::pair(f.account, Money::min()));
    check(e != expected.leafNet.end() && e->first == f.account, where + "unknown leaf " + std::to_string(f.account));
    const Money net = f.end.debit - f.end.credit;
    check(net == e->second, where + "leaf " + std::to_string(f.account) + " ends at " + net.toString() +
                                " instead of " + e->second.toString());
    check(f.end.debit.isZero() || f.end.credit.isZero(), where + "end not netted");
  }
  check(rootDebits == rootCredits, where + "the roots' ends do not balance");
}

// --- The line save ---------------------------------------------------------------------

void timeLineSaves(const char* label, db::Connection& conn, const Book& book, int saves) {
  std::vector<double> ms;
  for (int i = 0; i < saves; ++i) {
    db::Transaction tx(conn);
    conn.exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, "
              "FDebits, FCredits, Debits, Credits, Cost_id) VALUES (:F, :Y, 1, :J, :Date, :A, 1, :D, 0, :D, 0, 0)",
              {{"F", kFirm}, {"Y", kYear}, {"J", 900000 + i}, {"Date", *db::DateTime::fromParts(2024, 1, 2)},
               {"A", book.hotLeaf()}, {"D", Money::fromUnits(1)}});
    const auto start = Clock::now();
    UpdateAccountBalances(conn, {kFirm, kYear, 1}, book.hotLeaf());
    ms.push_back(msSince(start));
    SetFinalsRebuild(conn, {kFirm, kYear}, true);
    tx.commit();
  }
  std::sort(ms.begin(), ms.end());
  const long lines = conn.query("SELECT COUNT(*) FROM Journals_2 WHERE Firm_id = :F AND Year_id = :Y AND Period_id = 1 "
                                "AND Acc_id = :A",
                                {{"F", kFirm}, {"Y", kYear}, {"A", book.hotLeaf()}})
                         .scalar()
                         .asInt();
  std::printf("%-10s line save's recomputation (period 1 of %d, %ld lines in the account): median %.3f ms, "
              "95th percentile %.3f ms, max %.3f ms over %d saves (target < 5 ms)\n",
              label, kPeriods, lines, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), saves);
}

// --- The ledger program -----------------------------------------------------------------

std::optional<fs::path> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string dirs = path;
  std::size_t from = 0;
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(from, to - from)) / program;
    if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return std::nullopt;
}

// A ledger account name: the codes of the account and its main accounts,
// root first, joined by ":" so that ledger rolls them up as the chart does.
std::string ledgerName(std::int64_t leaf) {
  const std::int64_t l3 = leaf / 1000, l2 = l3 / 100, root = l2 / 100;
  return std::to_string(root) + ":" + std::to_string(l2) + ":" + std::to_string(l3) + ":" + std::to_string(leaf);
}

void writeLedgerFile(const fs::path& file, const Book& book) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  check(out != nullptr, "cannot write " + file.string());
  for (long j = 0; j < book.journalCount(); ++j) {
    const Journal jr = book.journal(j);
    const std::string amount = jr.amount.toString();
    std::fprintf(out, "2024/%02d/%02d J%d\n    %s  %s\n    %s  -%s\n\n", jr.period, jr.day, jr.number,
                 ledgerName(jr.debit).c_str(), amount.c_str(), ledgerName(jr.credit).c_str(), amount.c_str());
  }
  check(std::fclose(out) == 0, "cannot finish " + file.string());
}

// Runs `ledger -f FILE balance` with its output into outFile; the
// milliseconds it took, or a negative number when it failed.
double timeLedgerBalance(const fs::path& ledger, const fs::path& file, const fs::path& outFile) {
  std::fflush(nullptr);  // the child must not write our buffered output again
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(outFile.c_str(), "w", stdout);
    if (!out) ::_exit(127);
    ::execl(ledger.c_str(), "ledger", "-f", file.c_str(), "balance", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  const double ms = msSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void compareWithLedger(const Book& book, const fs::path& dir, double oursMs) {
  const std::optional<fs::path> ledger = findOnPath("ledger");
  if (!ledger) {
    std::printf("ledger     comparison skipped: the `ledger` program is not installed\n");
    return;
  }
  const fs::path file = dir / "book.ledger", out = dir / "balance.txt";
  writeLedgerFile(file, book);
  const double ms = timeLedgerBalance(*ledger, file, out);
  check(ms >= 0, "`ledger -f " + file.string() + " balance` failed");
  // The balance report ends with the total of every account: zero for books
  // that balance, as ours do.
  std::ifstream in(out);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t") != std::string::npos) last = line;
  check(last.find_first_not_of(" \t0") == std::string::npos, "ledger's total is \"" + last + "\", not 0");
  std::printf("ledger     `ledger -f FILE balance` (%.1f MB journal file): %8.1f ms\n",
              static_cast<double>(fs::file_size(file)) / (1024 * 1024), ms);
  std::printf("ledger     rebuild + read (SQLite) %.1f ms against ledger %.1f ms: %.1f times faster (target >= 10)\n",
              oursMs, ms, ms / oursMs);
}

// --- Engines -------------------------------------------------------------------------------

struct Options {
  long leaves = 2000, journals = 500000, hotLines = 5000;
  int saves = 200;
  std::optional<fs::path> db;
  int firm = 0, year = 0;
};

// Writes the book into the empty database of `params`, then times the
// rebuild, the read and the line saves on a fresh connection, as a session
// opening the report would have one. Returns the rebuild + read time.
double runEngine(const char* label, const db::ConnectParams& params, const Book& book, const Expected& expected,
                 const Options& o, double targetMs, bool memoryTarget) {
  {
    auto conn = OpenAccountingConnection(params);
    writeBook(*conn, book, label);
  }
  auto conn = OpenAccountingConnection(params);
  const RebuildFigures r = rebuildAndRead(*conn, kFirm, kYear, kPeriods);
  printRebuild(label, r, kPeriods, targetMs, memoryTarget);
  checkFigures(label, r, book, expected);
  timeLineSaves(label, *conn, book, o.saves);
  return r.rebuildMs + r.readMs;
}

// The rebuild and the read on a database of this system that exists already.
int runExistingDatabase(const Options& o) {
  check(fs::is_regular_file(*o.db), o.db->string() + " is not a database file");
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = *o.db;
  auto conn = OpenAccountingConnection(p);
  const int period = GetLastPeriodId(*conn, {o.firm, o.year});
  check(period > 0, "firm " + std::to_string(o.firm) + " has no fiscal year " + std::to_string(o.year) + " with periods");
  const long lines = conn->query("SELECT COUNT(*) FROM Journals_2 WHERE Firm_id = :F AND Year_id = :Y",
                                 {{"F", o.firm}, {"Y", o.year}})
                         .scalar()
                         .asInt();
  std::printf("database %s, firm %d, year %d: %ld lines\n", o.db->c_str(), o.firm, o.year, lines);
  printRebuild("SQLite", rebuildAndRead(*conn, o.firm, o.year, period), period, 800, true);
  return 0;
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--leaves") o.leaves = std::max(1L, std::atol(v));
    else if (a == "--journals") o.journals = std::max(static_cast<long>(kPeriods), std::atol(v));
    else if (a == "--hot-lines") o.hotLines = std::max(0L, std::atol(v));
    else if (a == "--saves") o.saves = std::max(1, std::atoi(v));
    else if (a == "--db") o.db = fs::path(v);
    else if (a == "--firm") o.firm = std::atoi(v);
    else if (a == "--year") o.year = std::atoi(v);
    else return false;
  }
  return !o.db || (o.firm > 0 && o.year > 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench_ledger_rebuild [--leaves N] [--journals N] [--hot-lines N] [--saves N]\n"
                 "       bench_ledger_rebuild --db FILE --firm F --year Y\n");
    return 2;
  }
  std::printf("ledger_rebuild: %u cores, build %s\n", std::thread::hardware_concurrency(), bench::buildType());
  try {
    RegisterAccountingFunctions();
    if (o.db) return runExistingDatabase(o);

    // The busy leaf's lines all in period 1.
    const Book book({}, o.leaves, o.journals, std::min(o.hotLines, o.journals / kPeriods));
    std::printf("book: 1 firm-year, %d periods, %zu accounts (%zu leaves, four levels), %ld journals, %ld lines, "
                "%ld lines of one leaf in period 1\n",
                kPeriods, book.accounts().size(), book.leaves().size(), book.journalCount(), book.journalCount() * 2,
                std::min(o.hotLines, book.firstOf(2)));
    const Expected expected = expectedOf(book);
    bench::withScratchSqlite("ledger_rebuild_bench_", [&](const db::ConnectParams& p, const fs::path& dir) {
      const double oursMs = runEngine("SQLite", p, book, expected, o, 800, true);
      compareWithLedger(book, dir, oursMs);
      // The database mode on the file just written, so it is exercised too.
      Options existing;
      existing.db = p.file;
      existing.firm = kFirm;
      existing.year = kYear;
      runExistingDatabase(existing);
    });
    if (!bench::withScratchPostgres("ledger_rebuild_bench_", [&](const db::ConnectParams& p) {
          runEngine("PostgreSQL", p, book, expected, o, 2000, false);
        }))
      std::printf("PostgreSQL skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ledger_rebuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
