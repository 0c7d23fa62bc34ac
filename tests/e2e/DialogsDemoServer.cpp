// A demo application for the browser test and the browser benchmark of the
// shared dialogs (dialogs.test.mjs, bench/dialogs_browser): the real calendar,
// account picker and firm and fiscal-year dialog over an SQLite accounting
// database in a temporary folder, with a chart of accounts of the size asked
// for. The session's start form opens them and shows what each continuation
// received in "lblResult".
//
// The logged-in user (1, with firm 1 and fiscal year 1 current) is fixed in
// this program only; nothing in a request can set it.
//
// The screens that no menu of the main form reaches (the data adjustment, the
// report designer) are opened by name from "edtProc" and "btnProc", so that
// they can be looked at in a browser: --years gives the adjustment that many
// fiscal years of firm 1 with the chart, monthly periods and balance rows,
// and the designer's sec_Functions lists two of the shipped templates.
//
//   tallorix_e2e_dialogs [--port N] [--accounts N] [--years N]
//       prints "listening on http://127.0.0.1:N accounts N" and serves until
//       SIGTERM or SIGINT. The chart: five roots (types 1 to 5), twenty main
//       accounts under each, the other accounts spread over the main ones.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/Registrations.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/session/MainModule.h"
#include "core/session/ReportLoader.h"
#include "core/session/ShippedReports.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "ledger/Periods.h"
#include "platform/web/Controls.h"
#include "shell/AccSelect.h"
#include "shell/UniFormCalendar.h"
#include "tests/e2e/DemoHost.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRoots = 5;
constexpr int kMainsPerRoot = 20;

int intArgument(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == name) return std::atoi(argv[i + 1]);
  return fallback;
}

// Fiscal years 2..`years` of firm 1 with year 1's chart, and every year's
// periods and balance rows, for the data adjustment to go through.
void addYears(db::Connection& c, int years) {
  db::Transaction tx(c);
  for (int y = 1; y <= years; ++y) {
    if (y > 1) {
      c.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES (1, :Y, :S, :E, 0)",
             {{"Y", y}, {"S", *db::DateTime::fromParts(2018 + y, 1, 1)}, {"E", *db::DateTime::fromParts(2018 + y, 12, 31)}});
      c.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
             "SELECT 1, :Y, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type FROM Accounts "
             "WHERE Firm_id = 1 AND Year_id = 1",
             {{"Y", y}});
    }
    const auto periods = static_cast<std::int32_t>(GenerateFiscalPeriods(c, {1, y}));
    for (std::int32_t p = 1; p <= periods; ++p) CreatePeriodAccountRows(c, {1, y, p});
  }
  // A database the program made or upgraded has the job claims' table.
  CreateJobClaimsTable(c);
  c.exec("CREATE TABLE sec_Functions (Func_id SMALLINT PRIMARY KEY, Type_id SMALLINT, Desc_a TEXT, Desc_e TEXT)");
  c.exec("INSERT INTO sec_Functions VALUES (414, 2, 'قيد اليومية', 'Journal voucher'), "
         "(417, 2, 'السندات المالية', 'Vouchers')");
  tx.commit();
}

void fillBooks(db::Connection& c, int accounts) {
  db::Transaction tx(c);
  c.exec("DELETE FROM Accounts");
  c.exec("DELETE FROM User_Firms");
  c.exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1)");
  c.exec(
      "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) "
      "VALUES (1, 1, '2019-01-01', '2019-12-31', 0)");
  const char* insert =
      "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
      "VALUES (1, 1, :Id, :Code, :Parent, :Name, :Main, :Type)";
  auto add = [&](long long id, long long parent, const std::string& name, int main, int type) {
    c.exec(insert, {{"Id", id}, {"Code", std::to_string(id)}, {"Parent", parent}, {"Name", name}, {"Main", main},
                    {"Type", type}});
  };
  const char* rootNames[kRoots] = {"الأصول", "الخصوم", "المصروفات", "الإيرادات", "حقوق الملكية"};
  for (int r = 1; r <= kRoots; ++r) {
    add(r, 0, rootNames[r - 1], 1, r);
    for (int m = 1; m <= kMainsPerRoot; ++m) add(r * 100 + m, r, "حساب رئيسي " + std::to_string(r * 100 + m), 1, r);
  }
  const int mains = kRoots * kMainsPerRoot;
  for (int i = 0; i < accounts - kRoots - mains; ++i) {
    const int main = i % mains;
    const long long parent = (main / kMainsPerRoot + 1) * 100 + main % kMainsPerRoot + 1;
    add(10000000 + i, parent, "حساب فرعي " + std::to_string(i + 1), 0, main / kMainsPerRoot + 1);
  }
  tx.commit();
}

void buildMain(web::Session& session, const db::ConnectParams& params) {
  auto* module = session.moduleAs<TUniMainModule>();
  module->Conn.SetPool(SessionPool(params));
  SetDBEngineValues(etAccess);
  module->Conn.Open();
  module->UserInfo.User_id = 1;
  module->UserInfo.User_name = "Demo";
  module->Setup.Firm_id = 1;
  module->Setup.Year_id = 1;

  auto* f = session.createForm<web::Form>("DialogsDemo", "TDialogsDemo");
  auto* bar = f->add<web::Panel>("pnlButtons");
  bar->setAlign(web::Align::Top);
  auto* result = f->add<web::Label>("lblResult");
  bar->add<web::Button>("btnArabic", "عربى")->clicked().connect([module, &session] {
    module->IsArabic = true;
    session.setLanguage("ar", true);
  });
  bar->add<web::Button>("btnCalendar", "Calendar")->clicked().connect([result] {
    ShowCalendar([result](TTUniFormCalendar& calendar, int r) {
      result->setCaption("calendar:" + std::to_string(r) + ":" + std::to_string(calendar.CalDate));
    });
  });
  bar->add<web::Button>("btnAccount", "Account")->clicked().connect([result] {
    SelectAccount(
        [result](TAccSelect& accounts, int r) {
          result->setCaption("account:" + std::to_string(r) + ":" + std::to_string(accounts.SelectedAccount));
        },
        1, 1, nullptr, 0);
  });
  bar->add<web::Button>("btnFirmYear", "Firm/year")->clicked().connect([] { CallProc("SelectFirmYear", {}); });
  auto* proc = bar->add<web::Edit>("edtProc");
  bar->add<web::Button>("btnProc", "Open")->clicked().connect([proc] { CallProc(proc->text(), {}); });
  f->showMain();
}

}  // namespace

int main(int argc, char** argv) {
  const int accounts = std::max(200, intArgument(argc, argv, "--accounts", 10000));
  const int years = intArgument(argc, argv, "--years", 0);
  const fs::path root = fs::temp_directory_path() / ("tallorix-e2e-dialogs-" + std::to_string(::getpid()));
  fs::create_directories(root / "files");
  InitLibraryPaths(root);
  RegisterAccountingFunctions();
  RegisterAllScreens(ProcessRegistries());
  FreezeRegistries();

  db::ConnectParams params;
  params.engine = db::Engine::SQLite;
  params.file = root / "books.db";
  params.create = true;
  try {
    auto conn = OpenAccountingConnection(params);
    CreateAccountingSchema(*conn);
    fillBooks(*conn, accounts);
    if (years > 0) addYears(*conn, years);
    InstallShippedReportTemplates(ShippedReportFiles(), root / "files");
  } catch (const std::exception& e) {
    std::cerr << "the demo books could not be made: " << e.what() << '\n';
    return 1;
  }
  params.create = false;

  web::ApplicationConfig config;
  config.title = "Dialogs demo";
  config.cacheRoot = root / "cache";
  config.moduleFactory = CreateUniMainModule;
  config.onSessionStart = [&params](web::Session& session) { buildMain(session, params); };
  const int status =
      demo::serve(std::move(config), demo::portArgument(argc, argv), " accounts " + std::to_string(accounts));
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
