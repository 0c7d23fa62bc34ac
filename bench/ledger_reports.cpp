// The ledger reports at volume: the rebuild that every report opening of a
// marked year pays, on books of several shapes; the trial balance from its
// opening to the PDF bytes; the detailed ledger of one busy account.
//
//   bench_ledger_reports [--leaves N] [--journals N] [--hot-lines N] [--shapes LIST]
//
// 1. Shapes (SQLite): DoRebuild of a marked year of `journals` two-line
//    journals (500,000: 1,000,000 lines), then the trial balance's read of
//    period 12 (ReadStatementRows, All levels), on books that differ in one
//    thing at a time from the ledger core's bench book:
//      bench     four levels (4 roots, 5 and 10 main accounts below each, then
//                the leaves: 2,000), journals written period after period;
//      openings  the same with stored openings on a third of the leaves;
//      shuffled  the same chart with the journals' periods at random, so the
//                lines are not written in period order;
//      flat      the leaves under five main accounts (two levels), journals'
//                periods at random, random account pairs, stored openings
//                on a third of the leaves;
//      flat-unanalyzed  the same without the engine's statistics (no ANALYZE
//                after the load), as a book grown by the program has them.
//    Target: rebuild + read under 400 ms on every shape.
// 2. On the bench book (with `hot-lines` of its lines on one leaf, in the
//    first three months), for SQLite and PostgreSQL (when a server is set):
//    the trial balance as a user runs it through its form in a headless
//    browser session: opening (the rebuild of the marked year) plus period
//    12, All levels, "Ok" to the PDF bytes. Targets: under 1.5 s on SQLite,
//    3 s on PostgreSQL.
// 3. The same session: Rep406 of the busy leaf over those three months. The
//    totals (Rep406b) open the very statements of the detailed ledger and
//    print one page: their time is the data's (names and paths, read once
//    per account); target under 1 s. The detailed ledger (Rep406a) prints
//    every line: its pages per second beyond the data time, to set beside
//    bench_report_pages' page rate; and the peak resident memory of the
//    detailed print, target under 250 MB.
// Every figure is printed beside its target; nothing is asserted but the
// books' own totals (the trial balance's debits and credits must agree).
//
// SQLite: a file in a temporary folder. PostgreSQL: a database of its own on
// the server named by TALLORIX_BENCH_PG (libpq keywords) or by the state file
// of the test server in TALLORIX_TEST_PG; skipped when neither is set.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Registrations.h"
#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "bench/ScratchDatabase.h"
#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/session/ReportLoader.h"
#include "core/session/ShippedReports.h"
#include "core/store/Schema.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "ledger/StatementBalances.h"
#include "platform/db/Connection.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"

// Fontconfig keeps its configuration for the life of the process; the leak
// checker of a sanitizer build would fail the run for it at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;
using db::Money;
using db::Value;

constexpr int kFirm = 1, kYear = 1, kPeriods = 12;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// --- Memory -------------------------------------------------------------------------

// Starts a new peak of resident memory (Linux: "5" into clear_refs); false
// when the kernel refuses, and the peak then counts from the process start.
bool resetPeakMemory() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

double peakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// --- Books of several shapes ------------------------------------------------------------

std::uint64_t mix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Shape {
  std::string name;
  bool flat = false;          // five main accounts over the leaves, else four levels
  bool openings = false;      // stored openings on a third of the leaves
  bool shuffled = false;      // periods at random instead of one after another
  bool analyzed = true;       // the engine's statistics gathered after the load
};

struct Account {
  std::int64_t id, parent;
  int level, type;
  bool main;
  Money debit, credit;  // the stored opening
};

struct Journal {
  int period, number, day;
  std::int64_t debit, credit;
  Money amount;
};

// A deterministic book: any journal can be produced again from its index.
class Book {
public:
  Book(const Shape& shape, long leaves, long journals, long hotLines)
      : shape_(shape), journals_(journals), hotLines_(hotLines) {
    if (shape.flat) {
      for (int r = 1; r <= 5; ++r) accounts_.push_back({r, 0, 1, r, true, {}, {}});
      for (long k = 0; k < leaves; ++k) {
        const int root = 1 + static_cast<int>(k % 5);
        addLeaf(root * 100000 + k, root, 2, root);
      }
    } else {
      const long perMain3 = std::max(1L, leaves / (4 * 5 * 10));
      for (int r = 1; r <= 4; ++r) {
        accounts_.push_back({r, 0, 1, r, true, {}, {}});
        for (int i = 1; i <= 5; ++i) {
          const std::int64_t l2 = r * 100 + i;
          accounts_.push_back({l2, r, 2, r, true, {}, {}});
          for (int j = 1; j <= 10; ++j) {
            const std::int64_t l3 = l2 * 100 + j;
            accounts_.push_back({l3, l2, 3, r, true, {}, {}});
            for (long k = 1; k <= perMain3; ++k) addLeaf(l3 * 1000 + k, l3, 4, r);
          }
        }
      }
    }
    if (shape.openings) {
      // Balanced: every third leaf a debit or a credit, the last leaf the rest.
      Money net;
      for (std::size_t i = 0; i + 1 < leaves_.size(); i += 3) {
        const std::uint64_t h = mix(0xABCDEF + i);
        const Money m = Money::fromRaw(static_cast<std::int64_t>(h % 50'000'000ull) + 1);
        Account& a = accounts_[leafIndex_[i]];
        if (h & 1) {
          a.debit = m;
          net += m;
        } else {
          a.credit = m;
          net -= m;
        }
      }
      Account& last = accounts_[leafIndex_.back()];
      if (net >= Money()) last.credit += net;
      else last.debit -= net;
    }
  }

  const std::vector<Account>& accounts() const { return accounts_; }
  const std::vector<std::int64_t>& leaves() const { return leaves_; }
  long journalCount() const { return journals_; }
  // The leaf of the busy ledger: the debit of the first `hotLines` journals.
  std::int64_t hotLeaf() const { return leaves_.front(); }
  long hotLines() const { return std::min(hotLines_, journals_); }

  long firstOf(int period) const {
    return static_cast<long>((period - 1) * static_cast<long long>(journals_) / kPeriods);
  }

  Journal journal(long j) const {
    const std::uint64_t h = mix(static_cast<std::uint64_t>(j));
    int period;
    int number;
    if (shape_.shuffled && j >= hotLines_) {
      period = 1 + static_cast<int>((h >> 48) % kPeriods);
      number = static_cast<int>(j + 1);  // unique in every period
    } else {
      period = static_cast<int>(static_cast<long long>(j) * kPeriods / journals_) + 1;
      while (firstOf(period + 1) <= j) ++period;
      while (firstOf(period) > j) --period;
      number = static_cast<int>(j - firstOf(period) + 1);
    }
    const std::size_t n = leaves_.size();
    std::size_t debit = h % n, credit = (h >> 24) % n;
    if (j < hotLines_) debit = 0;
    if (credit == debit) credit = (credit + 1) % n;
    return {period, number, 1 + static_cast<int>((h >> 40) % 28), leaves_[debit], leaves_[credit],
            Money::fromRaw(static_cast<std::int64_t>((h >> 8) % 100'000'000ull) + 1)};
  }

private:
  void addLeaf(std::int64_t id, std::int64_t parent, int level, int type) {
    leafIndex_.push_back(accounts_.size());
    accounts_.push_back({id, parent, level, type, false, {}, {}});
    leaves_.push_back(id);
  }

  Shape shape_;
  long journals_, hotLines_;
  std::vector<Account> accounts_;
  std::vector<std::size_t> leafIndex_;
  std::vector<std::int64_t> leaves_;
};

// The chart, the year (its periods and balance rows), the openings, the
// journals and their lines; the year marked for a rebuild, as after the
// voucher screens.
void writeBook(db::Connection& conn, const Book& book, const std::string& label, bool analyze = true) {
  CreateAccountingSchema(conn);
  {
    db::Transaction tx(conn);
    conn.exec("DELETE FROM Accounts");
    conn.exec("DELETE FROM Finals");
    for (const Account& a : book.accounts())
      conn.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
                "Acc_level, Debits, Credits) VALUES (:F, :Y, :A, :Code, :P, :Name, :Main, :Type, :Level, :D, :C)",
                {{"F", kFirm}, {"Y", kYear}, {"A", a.id}, {"Code", std::to_string(a.id)}, {"P", a.parent},
                 {"Name", "حساب Account " + std::to_string(a.id)}, {"Main", a.main ? 1 : 0}, {"Type", a.type},
                 {"Level", a.level}, {"D", a.debit}, {"C", a.credit}});
    conn.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (:F, :Y, :S, :E)",
              {{"F", kFirm}, {"Y", kYear}, {"S", *db::DateTime::fromParts(2024, 1, 1)},
               {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    GenerateFiscalPeriods(conn, {kFirm, kYear});
    // The stored opening is the start of each leaf's first period.
    conn.exec("UPDATE Acc_Periods SET Debits_1 = (SELECT a.Debits FROM Accounts a WHERE a.Firm_id = Acc_Periods.Firm_id "
              "AND a.Year_id = Acc_Periods.Year_id AND a.Acc_id = Acc_Periods.Acc_id), Credits_1 = (SELECT a.Credits "
              "FROM Accounts a WHERE a.Firm_id = Acc_Periods.Firm_id AND a.Year_id = Acc_Periods.Year_id "
              "AND a.Acc_id = Acc_Periods.Acc_id) WHERE Firm_id = :F AND Year_id = :Y AND Period_id = 1",
              {{"F", kFirm}, {"Y", kYear}});
    tx.commit();
  }
  const std::size_t journals = static_cast<std::size_t>(book.journalCount());
  const auto start = Clock::now();
  bench::insertRows(conn, "Journals_1",
                    {{"Firm_id", "smallint[]"},
                     {"Year_id", "smallint[]"},
                     {"Period_id", "smallint[]"},
                     {"Journal_id", "integer[]"},
                     {"Journal_date", "timestamp[]"},
                     {"Notes", "text[]"},
                     {"Curr_id", "smallint[]"},
                     {"Factor", "numeric[]"},
                     {"FDebits", "numeric[]"},
                     {"FCredits", "numeric[]"},
                     {"Debits", "numeric[]"},
                     {"Credits", "numeric[]"},
                     {"DCount", "integer[]"},
                     {"CCount", "integer[]"},
                     {"Posted", "smallint[]"}},
                    journals, 10000, 60, [&](std::size_t i, std::vector<Value>& v) {
                      const Journal j = book.journal(static_cast<long>(i));
                      v.insert(v.end(), {kFirm, kYear, j.period, j.number,
                                         *db::DateTime::fromParts(2024, j.period, j.day),
                                         "قيد Journal " + std::to_string(i + 1), 1, Money::fromUnits(1), j.amount,
                                         j.amount, j.amount, j.amount, 1, 1, 1});
                    });
  bench::insertRows(conn, "Journals_2", bench::journalLineColumns(), journals * 2, 10000, 70,
                    [&](std::size_t i, std::vector<Value>& v) {
                      const Journal j = book.journal(static_cast<long>(i / 2));
                      const bool debit = i % 2 == 0;
                      const Money d = debit ? j.amount : Money(), c = debit ? Money() : j.amount;
                      v.insert(v.end(), {kFirm, kYear, j.period, j.number,
                                         *db::DateTime::fromParts(2024, j.period, j.day), 1,
                                         debit ? j.debit : j.credit, 1, d, c, d, c, 0});
                    });
  if (analyze) conn.execRaw(conn.engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
  SetFinalsRebuild(conn, {kFirm, kYear}, true);
  std::printf("%-18s book written: %zu accounts (%zu leaves), %zu lines in %.0f ms (not timed below)\n", label.c_str(),
              book.accounts().size(), book.leaves().size(), journals * 2, msSince(start));
}

// --- 1. The rebuild and the read, shape by shape -----------------------------------------

void runShape(const Shape& shape, long leaves, long journals) {
  const Book book(shape, leaves, journals, 0);
  const std::string label = "shape " + shape.name;
  bench::withScratchSqlite("ledger_reports_shape_", [&](const db::ConnectParams& p, const fs::path&) {
    {
      auto conn = OpenAccountingConnection(p);
      writeBook(*conn, book, label, shape.analyzed);
    }
    auto conn = OpenAccountingConnection(p);  // a fresh connection, as a session opening the report has
    auto start = Clock::now();
    std::string error;
    const std::vector<FirmYear> failed = RebuildMarkedYears(*conn, &error);
    check(failed.empty(), "the rebuild failed: " + error);
    const double rebuildMs = msSince(start);
    start = Clock::now();
    const std::vector<StatementRow> rows =
        ReadStatementRows(*conn, {kFirm, kYear, kPeriods}, LevelRule{.allLevels = true});
    const double readMs = msSince(start);
    Money d, c;
    for (const StatementRow& r : rows)
      if (r.counts) {
        d += r.figures.end.debit;
        c += r.figures.end.credit;
      }
    check(d == c, label + ": the trial balance's ends do not agree");
    std::printf("%-18s rebuild %7.1f ms + trial-balance read %6.1f ms = %7.1f ms  [target < 400 ms]\n",
                label.c_str(), rebuildMs, readMs, rebuildMs + readMs);
  });
}

// --- 2 and 3. Through the forms ---------------------------------------------------------------

// A headless browser session of the administrator on the books, with the
// report folder of the shipped templates and a main form whose buttons open
// the report forms by their procedures (the open routine: login, right, show).
class ReportSession {
public:
  ReportSession(const fs::path& root, const db::ConnectParams& params) : params_(params) {
    web::ApplicationConfig cfg;
    cfg.title = "bench";
    cfg.idleTimeout = std::chrono::hours(1);
    cfg.sweepInterval = std::chrono::milliseconds(0);
    cfg.cacheRoot = root / "cache";
    cfg.log = [](const std::string&) {};
    cfg.moduleFactory = CreateUniMainModule;
    cfg.onSessionStart = [this](web::Session& s) {
      auto* module = s.moduleAs<TUniMainModule>();
      module->Conn.SetConnectParams(params_);
      module->Conn.Open();
      module->IsArabic = false;
      module->LoadSettings(0);
      module->Setup.Firm_id = kFirm;
      module->Setup.Year_id = kYear;
      module->UserInfo.User_id = 1;
      module->UserInfo.User_name = "Admin";
      auto* form = s.createForm<web::Form>("MainForm", "TMainForm");
      for (const char* proc : {"Rep407", "Rep406"})
        form->add<web::Button>(std::string("btn") + proc, proc)->clicked().connect([proc] {
          CallProc(proc, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        });
      form->showMain();
    };
    app_ = std::make_unique<web::Application>(std::move(cfg));
    browser_ = std::make_unique<web::HeadlessBrowser>(*app_);
    browser_->setTimeout(std::chrono::minutes(10));  // a print of many pages is the point here
    browser_->start();
  }

  web::HeadlessBrowser& b() { return *browser_; }

  void open(const char* proc, const char* form) {
    check(browser_->click(std::string("btn") + proc).ok() && browser_->form(form) != nullptr,
          std::string(proc) + " did not open" + boxText());
  }
  void change(const std::string& name, const std::string& value) {
    check(browser_->change(name, value).ok(), "the change of " + name + " was refused");
  }
  void pickDate(const char* button, int y, int m, int d) {
    check(browser_->click(button).ok() && browser_->form("TTUniFormCalendar") != nullptr, "no calendar");
    browser_->type("edtDay", std::to_string(d));
    browser_->type("edtMonth", std::to_string(m));
    browser_->type("edtYear", std::to_string(y));
    check(browser_->click("btnOk").ok(), "the calendar's OK was refused");
  }
  // "Ok" and the GET of the framed PDF; its size and page count.
  void ok(std::size_t& bytes, int& pages) {
    const web::Reply r = browser_->click("btn_Ok");
    const web::ClientNode* frame = browser_->find("TFormUrlView", "URLFrame");
    check(r.ok() && frame != nullptr, "no report was shown (reply " + r.status + ")" + boxText());
    const web::HttpResponse pdf = browser_->get(frame->text("url"));
    check(pdf.status == 200 && pdf.body.rfind("%PDF-", 0) == 0, "the PDF was not served");
    bytes = pdf.body.size();
    pages = countPages(pdf.body);
    browser_->close("TFormUrlView");
  }

private:
  std::string boxText() const { return browser_->box() ? ": " + browser_->box()->text : std::string(); }
  static int countPages(const std::string& pdf) {
    int n = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
      if (pdf.compare(at, 12, "/Type /Pages") != 0) ++n;
    return n;
  }

  db::ConnectParams params_;
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<web::HeadlessBrowser> browser_;
};

void runForms(const char* engine, const fs::path& root, const db::ConnectParams& params, const Book& book,
              double trialTargetMs) {
  {
    auto conn = OpenAccountingConnection(params);
    writeBook(*conn, book, engine);
  }
  db::ConnectParams p = params;
  p.create = false;
  ReportSession s(root, p);

  // The trial balance: the opening rebuilds the marked year.
  auto start = Clock::now();
  s.open("Rep407", "TRep407");
  const double openMs = msSince(start);
  for (const char* c : {"Firm_id", "Year_id", "F1"})
    check(s.b().find("TRep407", c) != nullptr && !s.b().find("TRep407", c)->texts("items").empty(),
          std::string("the trial balance's ") + c + " lists nothing");
  s.change("F1", std::to_string(kPeriods - 1));
  s.change("R", "1");
  std::size_t bytes = 0;
  int pages = 0;
  s.ok(bytes, pages);
  const double trialMs = msSince(start);
  std::printf("%-18s trial balance, opening (rebuild %.0f ms) + period 12 All levels + Ok to PDF bytes: %7.1f ms "
              "(%d pages, %zu bytes)  [target < %.0f ms]\n",
              engine, openMs, trialMs, pages, bytes, trialTargetMs);
  s.b().close("TRep407");

  // The busy leaf's ledger over the first three months.
  s.open("Rep406", "TRep406");
  s.change("F3", std::to_string(book.hotLeaf()));
  s.change("F4", std::to_string(book.hotLeaf()));
  s.change("R", "1");
  s.pickDate("F6a", 2024, 1, 1);
  s.pickDate("F6b", 2024, 3, 31);
  s.change("RType", "1");
  start = Clock::now();
  s.ok(bytes, pages);
  const double dataMs = msSince(start);
  std::printf("%-18s ledger of one account, %ld lines in the range: data (Rep406b, the same statements, %d page): "
              "%7.1f ms  [target < 1000 ms]\n",
              engine, book.hotLines(), pages, dataMs);
  s.change("RType", "0");
  const bool sinceStart = !resetPeakMemory();
  start = Clock::now();
  s.ok(bytes, pages);
  const double detailMs = msSince(start);
  const double peak = peakMemoryMb();
  const double renderS = std::max(1e-3, (detailMs - dataMs) / 1000);
  std::printf("%-18s detailed ledger (Rep406a): %7.1f ms, %d pages, %zu bytes; beyond the data %.1f pages/s "
              "[target: bench_report_pages' page rate]\n",
              engine, detailMs, pages, bytes, pages / renderS);
  std::printf("%-18s peak resident memory of the detailed print%s: %.1f MB  [target < 250 MB]\n", engine,
              sinceStart ? " (since start)" : "", peak);
}

struct Options {
  long leaves = 2000, journals = 500000, hotLines = 100000;
  std::vector<std::string> shapes = {"bench", "openings", "shuffled", "flat", "flat-unanalyzed"};
};

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--leaves") o.leaves = std::max(10L, std::atol(v.c_str()));
    else if (a == "--journals") o.journals = std::max(static_cast<long>(kPeriods), std::atol(v.c_str()));
    else if (a == "--hot-lines") o.hotLines = std::max(0L, std::atol(v.c_str()));
    else if (a == "--shapes") {
      o.shapes.clear();
      std::istringstream in(v);
      for (std::string s; std::getline(in, s, ',');)
        if (!s.empty()) o.shapes.push_back(s);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: bench_ledger_reports [--leaves N] [--journals N] [--hot-lines N] "
                         "[--shapes bench,openings,shuffled,flat,flat-unanalyzed]\n");
    return 2;
  }
  std::printf("ledger_reports: %u cores, build %s; %ld leaves, %ld journals (%ld lines)\n",
              std::thread::hardware_concurrency(), bench::buildType(), o.leaves, o.journals, o.journals * 2);
  const fs::path root = fs::temp_directory_path() / ("tallorix-bench-ledger-reports-" + std::to_string(::getpid()));
  try {
    RegisterAccountingFunctions();
    RegisterAllScreens(ProcessRegistries());
    const Shape all[] = {{"bench", false, false, false},
                         {"openings", false, true, false},
                         {"shuffled", false, false, true},
                         {"flat", true, true, true},
                         {"flat-unanalyzed", true, true, true, false}};
    for (const std::string& name : o.shapes) {
      const auto shape = std::find_if(std::begin(all), std::end(all), [&](const Shape& s) { return s.name == name; });
      check(shape != std::end(all), "no shape " + name);
      runShape(*shape, o.leaves, o.journals);
    }

    fs::create_directories(root / "program" / "files");
    InitLibraryPaths(root / "program");
    InstallShippedReportTemplates(ShippedReportFiles(), root / "program" / "files");
    const Book book(Shape{"bench"}, o.leaves, o.journals, o.hotLines);
    bench::withScratchSqlite("ledger_reports_forms_", [&](const db::ConnectParams& p, const fs::path&) {
      runForms("SQLite", root / "sqlite", p, book, 1500);
    });
    if (!bench::withScratchPostgres("ledger_reports_forms_", [&](const db::ConnectParams& p) {
          runForms("PostgreSQL", root / "pg", p, book, 3000);
        }))
      std::printf("PostgreSQL skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ledger_reports: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
