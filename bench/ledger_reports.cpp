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
#include "bench/LedgerBook.h"
#include "bench/ScratchDatabase.h"
#include "bench/ScreenBench.h"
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

constexpr int kFirm = bench::kBookFirm, kYear = bench::kBookYear, kPeriods = bench::kBookPeriods;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// --- Books of several shapes ------------------------------------------------------------

struct Shape {
  std::string name;
  bench::BookShape book;
  bool analyzed = true;  // the engine's statistics gathered after the load
};

using Book = bench::LedgerBook;

// The book written, the time of its load printed beside the label.
void writeBook(db::Connection& conn, const Book& book, const std::string& label, bool analyze = true) {
  const bench::BookWritten w = bench::WriteLedgerBook(conn, book, analyze);
  std::printf("%-18s book written: %zu accounts (%zu leaves), %ld lines in %.0f ms (not timed below)\n", label.c_str(),
              book.accounts().size(), book.leaves().size(), book.journalCount() * 2, w.headerMs + w.lineMs);
}

// --- 1. The rebuild and the read, shape by shape -----------------------------------------

void runShape(const Shape& shape, long leaves, long journals) {
  const Book book(shape.book, leaves, journals, 0);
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
  ReportSession(const fs::path& root, const db::ConnectParams& params) {
    app_ = std::make_unique<web::Application>(
        bench::AdminReportApp(root, params, false, kFirm, kYear, [](web::Form& form) {
          for (const char* proc : {"Rep407", "Rep406"})
            form.add<web::Button>(std::string("btn") + proc, proc)->clicked().connect([proc] {
              CallProc(proc, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
            });
        }));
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
  const bool sinceStart = !bench::resetPeakMemory();
  const double before = bench::residentMemoryMb();
  start = Clock::now();
  s.ok(bytes, pages);
  const double detailMs = msSince(start);
  const double peak = bench::peakMemoryMb();
  const double renderS = std::max(1e-3, (detailMs - dataMs) / 1000);
  std::printf("%-18s detailed ledger (Rep406a): %7.1f ms, %d pages, %zu bytes; beyond the data %.1f pages/s "
              "[target: bench_report_pages' page rate]\n",
              engine, detailMs, pages, bytes, pages / renderS);
  std::printf("%-18s peak resident memory of the detailed print%s: %.1f MB (resident before it %.1f MB)  "
              "[target < 250 MB]\n",
              engine, sinceStart ? " (since start)" : "", peak, before);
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
    const Shape all[] = {{"bench", {}},
                         {"openings", {.openings = true}},
                         {"shuffled", {.shuffled = true}},
                         {"flat", {.flat = true, .openings = true, .shuffled = true}},
                         {"flat-unanalyzed", {.flat = true, .openings = true, .shuffled = true}, false}};
    for (const std::string& name : o.shapes) {
      const auto shape = std::find_if(std::begin(all), std::end(all), [&](const Shape& s) { return s.name == name; });
      check(shape != std::end(all), "no shape " + name);
      runShape(*shape, o.leaves, o.journals);
    }

    fs::create_directories(root / "program" / "files");
    InitLibraryPaths(root / "program");
    InstallShippedReportTemplates(ShippedReportFiles(), root / "program" / "files");
    const Book book({}, o.leaves, o.journals, o.hotLines);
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
