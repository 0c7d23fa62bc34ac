// A small web application for the browser test of report display
// (report-frame.test.mjs): the session's start form has one button,
// "btnReport", that prints the journal voucher Rep414 from rows held in
// memory and shows it with ShowReport, so the PDF reaches the browser through
// the session's cache URL inside a TFormUrlView frame. No database.
//
// The logged-in user the report form requires is fixed in this program only;
// nothing in a request can set it.
//
//   tallorix_e2e_report [--port N] [--data-folder DIR]
//                                   prints "listening on http://127.0.0.1:N"
//                                   and serves until SIGTERM or SIGINT
//
// --data-folder: print from the templates of DIR/Reports as a program folder's
// data folder holds them (the release smoke check's installation), instead of
// a copy of the source tree's templates in a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "tests/e2e/DemoHost.h"
#include "core/session/MainModule.h"
#include "core/session/ReportLoader.h"
#include "platform/report/DataSet.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/HttpServer.h"

namespace {

namespace fs = std::filesystem;
using report::Value;

Value text(const char* s) { return Value::text(s); }
Value integer(long long i) { return Value::integer(i); }
Value money(const char* decimal) { return *Value::moneyFromText(decimal); }

// The columns of the journal print's dataset: the header repeated on every
// line, then the line, then the looked-up names.
const std::vector<std::string> kColumns = {
    "Firm_id", "Year_id", "Period_id", "Journal_id", "Journal_date", "Notes", "Curr_id", "Factor", "FDebits",
    "FCredits", "Debits", "Credits", "DCount", "CCount", "Posted", "User_id", "User_date", "Name_a",
    "Firm_id_1", "Year_id_1", "Period_id_1", "Journal_id_1", "Journal_date_1", "Doc_id", "Doc_serial", "Remarks",
    "Acc_id", "Curr_id_1", "FDebits_1", "FCredits_1", "Debits_1", "Credits_1", "Cost_id", "Acc_2",
    "CostName", "FirmName", "AccName", "DocName"};

constexpr long long kJournal = 2741;
constexpr std::int32_t kDate = 20240415;

struct Line {
  long long accId;
  const char* accName;
  const char* remarks;
  const char* debit;
  const char* credit;
};

report::TableDataSet journalRows() {
  const Line lines[] = {{1101, "الصندوق الرئيسي", "دفعة نقدية", "820.5", "0"},
                        {2105, "Harbour Supplies Payable", "Settlement 88", "0", "820.5"}};
  report::TableDataSet db(kColumns);
  for (const Line& l : lines) {
    db.addRow({integer(1), integer(1), integer(4), integer(kJournal), Value::dateTime({kDate, 0}),
               text("Supplier settlement"), integer(1), money("1"), money("820.5"), money("820.5"),
               money("820.5"), money("820.5"), integer(1), integer(1), Value::boolean(false), integer(7),
               Value::dateTime({kDate, 10 * 3600 * 1000}), text("ريال عماني"),
               integer(1), integer(1), integer(4), integer(kJournal), Value::dateTime({kDate, 0}), integer(1),
               text("PV-12"), text(l.remarks), integer(l.accId), integer(1), money(l.debit), money(l.credit),
               money(l.debit), money(l.credit), integer(1), integer(0), text("الإدارة"),
               text("Harbour Trading"), text(l.accName), text("سند صرف")});
  }
  return db;
}

// The names the journal print answers outside the dataset; every row carries
// the same header, so fixed answers are the header's values.
std::optional<Value> journalValue(std::string_view name) {
  std::string n(name);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "journal_id") return integer(kJournal);
  if (n == "journal_date") return Value::dateTime({kDate, 0});
  if (n == "period_id") return integer(4);
  if (n == "factor") return money("1");
  if (n == "currname") return text("ريال عماني");
  if (n == "fdebits" || n == "fcredits") return money("820.5");
  if (n == "totalname") return text("فقط ثمانمائة وعشرون ريال و 500 / 1000 لا غير");
  if (n == "notes") return text("Supplier settlement");
  if (n == "userdate") return Value::dateTime({kDate, 10 * 3600 * 1000});
  if (n == "username") return text("Demo User");
  if (n == "firmname") return text("Harbour Trading");
  if (n == "fiscalyear") return text("(01-01-2024) - (12-31-2024)");
  return std::nullopt;
}

struct Demo {
  fs::path dataFolder;
};

void buildMain(const Demo& demo, web::Session& session) {
  auto* f = session.createForm<web::Form>("ReportDemo", "TReportDemo");
  f->setCaption("Reports");
  auto* status = f->add<web::Label>("lblStatus");
  f->add<web::Button>("btnReport", "Report")->clicked().connect([&demo, status] {
    ReportSessionInfo info;
    info.dataFolder = demo.dataFolder;
    info.isArabic = true;
    info.userLoggedIn = true;  // the demo's fixed user
    info.firm.FirmName = "Harbour Trading";
    info.appName = "Tallorix";
    ReportComponent rep;
    if (!LoadReport(rep, "Rep414", info)) return;
    const report::TableDataSet rows = journalRows();
    const report::TableDataSet dbu({"Dummy"});
    rep.bindDataSet("DB", rows);
    rep.bindDataSet("dbu", dbu);
    rep.setValueCallback(journalValue);
    status->setCaption(ShowReport(rep, info));
  });
  f->showMain();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::temp_directory_path() / ("tallorix-e2e-report-" + std::to_string(::getpid()));
  Demo state;
  state.dataFolder = root / "data";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--data-folder") state.dataFolder = argv[i + 1];
  try {
    if (state.dataFolder == root / "data")
      InstallShippedReportTemplates(fs::path(TALLORIX_SOURCE_DIR) / "reports" / "templates", state.dataFolder);
  } catch (const fs::filesystem_error& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }

  web::ApplicationConfig config;
  config.title = "Reports demo";
  config.cacheRoot = root / "cache";
  config.moduleFactory = [](web::Session& session) { return std::make_unique<TUniMainModule>(&session); };
  config.onSessionStart = [&state](web::Session& session) { buildMain(state, session); };
  const int status = demo::serve(std::move(config), demo::portArgument(argc, argv));
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
