// What a print costs, from the click to the PDF bytes in the browser: a
// collecting receipt, and the journal voucher of a 500-line journal, through
// the real print routines in headless browser sessions on an SQLite
// accounting database (and on PostgreSQL when a server is configured).
//
//   bench_report_prints [receipts] [vouchers]
//
// Each measured print is one click (right check, statements, template load,
// layout, PDF written to the session's cache folder, report view shown) plus
// the GET of the framed PDF. One print of each kind runs first, unmeasured,
// so that fonts are loaded. Prints mean, median and max of `receipts`
// (default 50) receipts and `vouchers` (default 10) vouchers, the voucher's
// page count, the core count and the build type. Targets: a receipt under
// 150 ms, the 500-line voucher under 1 s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ScratchDatabase.h"
#include "bench/ScreenBench.h"
#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "core/session/ReportLoader.h"
#include "core/store/Schema.h"
#include "core/session/ShippedReports.h"
#include "platform/db/Connection.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"
#include "reports/Rep415_CollectingReceipt.h"
#include "reports/Rep_403.h"

// Fontconfig keeps its configuration for the life of the process; the leak
// checker of a sanitizer build would fail the run for it at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;

constexpr int kJournalLines = 500;

db::Money money(const char* text) { return db::Money::parseOrThrow(text); }

// One voucher and one 500-line journal, each line on an account of its own.
void addBooks(db::Connection& c) {
  c.exec("UPDATE Firms SET Name_a = 'شركة الأفق' WHERE Firm_id = 1");
  c.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES "
         "(1, 1, '2024-01-01 00:00:00', '2024-12-31 00:00:00', 0)");
  c.exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a) VALUES (1, 1, 1, 'الإدارة')");
  c.exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Credits, Acc_id, Acc2_id, Cost_id, "
         "Pay_mode, Remarks, User_id, Deleted, Posted) VALUES "
         "(0, 1, 20240305, :Zero, :Amount, 10201, 401, 1, 0, 'تحصيل دفعة من العميل', 1, 0, 0)",
         {{"Zero", db::Money()}, {"Amount", money("1234.5")}});
  c.exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Curr_id, Factor, "
         "FDebits, FCredits, Debits, Credits, DCount, CCount, Posted, User_id, User_date) VALUES "
         "(1, 1, 1, 1, '2024-03-05 00:00:00', 'قيد رواتب شهر مارس', 1, :One, :T, :T, :T, :T, 250, 250, 0, 1, "
         "'2024-03-06 09:41:00')",
         {{"One", money("1")}, {"T", money("62500")}});
  for (int i = 0; i < kJournalLines; ++i) {
    const long long acc = 300000 + i;
    c.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
           "VALUES (1, 1, :A, :Code, 3, :Name, 0, 3)",
           {{"A", acc}, {"Code", std::to_string(acc)}, {"Name", "مصروفات الموظف رقم " + std::to_string(i + 1)}});
    const bool debit = i % 2 == 0;
    c.exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Doc_id, Doc_serial, "
           "Remarks, Acc_id, Curr_id, FDebits, FCredits, Debits, Credits, Cost_id, Acc_2) VALUES "
           "(1, 1, 1, 1, '2024-03-05 00:00:00', 1, 'PAY-03', :R, :A, 1, :D, :C, :D, :C, 1, 0)",
           {{"R", "Salary line " + std::to_string(i + 1)},
            {"A", acc},
            {"D", debit ? money("250") : db::Money()},
            {"C", debit ? db::Money() : money("250")}});
  }
}

class PrintBench {
public:
  PrintBench(const fs::path& root, const db::ConnectParams& params) {
    app_ = std::make_unique<web::Application>(bench::AdminReportApp(root, params, true, 1, 1, [](web::Form& form) {
      form.add<web::Button>("btnReceipt", "Receipt")->clicked().connect([] { PrintCollectingReceipt(1); });
      form.add<web::Button>("btnVoucher", "Voucher")->clicked().connect([] { PrintJournalVoucher(1, 1, 1, 1, 1); });
    }));
    browser_ = std::make_unique<web::HeadlessBrowser>(*app_);
    // A print is measured, not cut short: the 500-line voucher takes seconds
    // in the sanitizer build, many more on a loaded machine.
    browser_->setTimeout(std::chrono::minutes(5));
    browser_->start();
  }

  // One print: the click and the GET of the framed PDF. Its time in ms; the
  // PDF's size in `bytes`. A print that fails throws: the run must not end
  // the process from here, where a print that timed out still runs on its
  // handler thread; it ends once this bench's application is gone, which
  // waits for that thread.
  double print(const char* button, std::size_t& bytes) {
    const auto start = bench::Clock::now();
    const web::Reply r = browser_->click(button);
    const web::ClientNode* frame = browser_->find("TFormUrlView", "URLFrame");
    if (!r.ok() || !frame)
      throw std::runtime_error(std::string("the print of ") + button + " showed no report" +
                               (r.ok() ? "" : " (" + r.status + ")") +
                               (browser_->box() ? ": " + browser_->box()->text : std::string()));
    const web::HttpResponse pdf = browser_->get(frame->text("url"));
    const double ms = bench::msSince(start);
    if (pdf.status != 200 || pdf.body.rfind("%PDF-", 0) != 0)
      throw std::runtime_error(std::string("the PDF of ") + button + " was not served");
    bytes = pdf.body.size();
    browser_->close("TFormUrlView");
    return ms;
  }

  void run(const char* engine, int receipts, int vouchers) {
    std::size_t bytes = 0;
    print("btnReceipt", bytes);  // fonts and statements warm
    print("btnVoucher", bytes);
    std::vector<double> r, v;
    for (int i = 0; i < receipts; ++i) r.push_back(print("btnReceipt", bytes));
    std::size_t receiptBytes = bytes;
    for (int i = 0; i < vouchers; ++i) v.push_back(print("btnVoucher", bytes));
    const bench::Stats rs = bench::statsOf(r), vs = bench::statsOf(v);
    std::printf("%s: receipt, click to PDF bytes (%zu bytes): mean %.1f ms, median %.1f ms, max %.1f ms over %d "
                "[target < 150 ms]\n",
                engine, receiptBytes, rs.mean, rs.median, rs.max, receipts);
    std::printf("%s: journal voucher of %d lines (%zu bytes): mean %.1f ms, median %.1f ms, max %.1f ms over %d "
                "[target < 1000 ms]\n",
                engine, kJournalLines, bytes, vs.mean, vs.median, vs.max, vouchers);
  }

private:
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<web::HeadlessBrowser> browser_;
};

void runOn(const char* engine, const fs::path& root, db::ConnectParams params, int receipts, int vouchers) {
  {
    auto c = db::Connection::open(params);
    CreateAccountingSchema(*c);
    addBooks(*c);
  }
  params.create = false;
  PrintBench bench(root, params);
  bench.run(engine, receipts, vouchers);
}

}  // namespace

int main(int argc, char** argv) {
  const int receipts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int vouchers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::printf("bench_report_prints: %u cores, build type %s\n", std::thread::hardware_concurrency(),
              bench::buildType());

  const fs::path root = fs::temp_directory_path() / ("tallorix-bench-prints-" + std::to_string(::getpid()));
  fs::create_directories(root / "program" / "files");
  RegisterAccountingFunctions();
  InitLibraryPaths(root / "program");
  InstallShippedReportTemplates(ShippedReportFiles(), root / "program" / "files");

  int status = 0;
  try {
    db::ConnectParams sqlite;
    sqlite.engine = db::Engine::SQLite;
    sqlite.file = root / "books.db";
    sqlite.create = true;
    runOn("SQLite", root / "sqlite", sqlite, receipts, vouchers);

    const auto server = bench::pgServer();
    if (server.empty()) {
      std::printf("PostgreSQL: skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
    } else {
      bench::ScratchPostgres pg(server, "tallorix_bench_prints_" + std::to_string(::getpid()));
      runOn("PostgreSQL", root / "pg", pg.params(), receipts, vouchers);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_report_prints: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
