/*
 * Builds a running accounting application around one test: SetUp makes the database and the
 * application, login() starts a browser session, and run() carries a function into that session. A
 * session gets its user, rights, firm and year from the fixture's members when it starts, so a
 * test sets them before login(). Work reaches the session through one pending function, which
 * run() stores and the click on btnRun takes out and executes. One mutex guards both that slot and
 * the list of call errors.
 */
#include "tests/support/ScreenFixture.h"

#include <filesystem>

#include "app/Registrations.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/session/Rights.h"
#include "ledger/Periods.h"
#include "platform/web/Controls.h"
#include "platform/web/Session.h"

namespace testsupport {

void registerScreensOnce() {
  static std::once_flag once;
  // Each test case builds its own fixture, but the registries belong to the process, so the flag
  // lets registration complete once. If it throws, the flag stays unset and the next SetUp tries
  // again.
  std::call_once(once, [] { RegisterAllScreens(ProcessRegistries()); });
}

void ScreenTest::SetUp() {
  registerScreensOnce();
  books_ = std::make_unique<BooksDb>(GetParam());
  conn_ = books_->open();
  std::filesystem::create_directories(program_.path() / "files");
  InitLibraryPaths(program_.path());

  web::ApplicationConfig cfg;
  cfg.title = "Quorvane  Accounting Web  System ";
  cfg.idleTimeout = std::chrono::minutes(10);
  cfg.sweepInterval = std::chrono::milliseconds(0);
  cfg.handlerThreads = 4;
  cfg.cacheRoot = program_.path() / "cache";
  cfg.moduleFactory = CreateUniMainModule;
  // Runs at session start, after SetUp has returned, and reads the members through `this`; values
  // assigned between SetUp and login() therefore count.
  cfg.onSessionStart = [this](web::Session& s) {
    auto* module = s.moduleAs<TUniMainModule>();
    module->IsArabic = arabic;
    s.setLanguage(arabic ? "ar" : "en", arabic);
    module->Conn.SetPool(SessionPool(books_->params()));
    SetDBEngineValues(GetParam() == db::Engine::SQLite ? etAccess : etSQLServer);
    module->Conn.Open();
    module->UserInfo.User_id = userId;
    module->UserInfo.User_name = "Tester";
    DecodeAdminRights(adminFeatures, module->UserInfo);
    for (const ScreenRights& r : rights) {
      TzSecUsersFormPreviliges entry;
      entry.ScreenKey = r.key;
      entry.CanOperate = r.open;
      entry.CanAdd = r.add;
      entry.CanEdit = r.edit;
      entry.CanDel = r.del;
      module->UserRights.push_back(entry);
    }
    module->Setup.Firm_id = firm;
    module->Setup.Year_id = year;
    auto* main = s.createForm<web::Form>("MainForm", "TMainForm");
    main->add<web::Button>("btnRun")->clicked().connect([this] {
      // The function is moved out under the lock and called after it is released, because
      // openScreen's error hook locks the same non-recursive mutex and would deadlock. The
      // exchange also empties the slot, so another click without a new run() does nothing.
      std::function<void(TUniMainModule&)> fn;
      {
        std::lock_guard lock(mutex_);
        fn = std::exchange(pending_, {});
      }
      if (fn) fn(*UniMainModule());
    });
    main->showMain();
  };
  app_ = std::make_unique<web::Application>(std::move(cfg));
}

void ScreenTest::TearDown() {
  // The application goes first because its session callback uses books_; the test's own connection
  // then closes before the database object behind it goes.
  app_.reset();
  conn_.reset();
  books_.reset();
}

std::unique_ptr<web::HeadlessBrowser> ScreenTest::login() {
  auto b = std::make_unique<web::HeadlessBrowser>(*app_);
  const web::Reply r = b->start();
  EXPECT_TRUE(r.ok()) << r.body;
  return b;
}

web::Reply ScreenTest::run(web::HeadlessBrowser& browser, std::function<void(TUniMainModule&)> fn) {
  {
    std::lock_guard lock(mutex_);
    // Stored before the click, since the button's handler looks for it during that click.
    pending_ = std::move(fn);
  }
  return browser.click("btnRun");
}

web::Reply ScreenTest::openScreen(web::HeadlessBrowser& browser, const std::string& procedure) {
  return run(browser, [this, procedure](TUniMainModule&) {
    CallProc(procedure, [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      callErrors_.push_back(text);
    });
  });
}

std::int64_t ScreenTest::count(const std::string& sql, const db::Params& params) {
  return db().query(sql, params).scalar().asInt();
}

void ScreenTest::replaceSeedChart(int years, bool periods, bool onlyUserOne) {
  db().exec("UPDATE Firms SET Name_a = 'Firm one' WHERE Firm_id = 1");
  db().exec("DELETE FROM Accounts");
  db().exec("DELETE FROM Acc_Periods");
  if (onlyUserOne) {
    db().exec("DELETE FROM User_Firms");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1)");
  }
  // Year ids map to calendar years by adding 2023: with `years` = 2, year 1 covers 2024 and year 2
  // covers 2025.
  for (int y = 1; y <= years; ++y) {
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, :Y, :S, :E)",
              {{"Y", y},
               {"S", *db::DateTime::fromParts(2023 + y, 1, 1)},
               {"E", *db::DateTime::fromParts(2023 + y, 12, 31)}});
    if (periods) {
      // A failed assertion leaves this helper alone: later years are not inserted, but the calling
      // test goes on.
      ASSERT_EQ(GenerateFiscalPeriods(db(), {1, y}), 12u);
    }
  }
}

void ScreenTest::addFiscalYear2024() {
  firm = 1;
  year = 1;
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
            {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
}

std::vector<std::string> ScreenTest::callErrors() {
  // Returns a copy made under the lock, as a handler may still be appending.
  std::lock_guard lock(mutex_);
  return callErrors_;
}

}  // namespace testsupport
