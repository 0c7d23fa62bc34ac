// The fixture of screen tests: an accounting database of one engine, the web
// application in-process with the real session module, every screen
// registered, and a headless browser whose session has a logged-in user
// with the rights a test gives. A screen opens by its procedure name through
// the registry, as the main form's buttons open it.
//
//   class CurrencyListTest : public testsupport::ScreenTest {};
//   TEST_P(CurrencyListTest, ...) {
//     rights = {{"Currency_List", true, false, true, true}};
//     auto b = login();
//     ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
//     b->click("btn_Add_db"); ...
//   }
//   TEST_ON_BOTH_ENGINES(CurrencyListTest);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web/Application.h"
#include "platform/web/Headless.h"
#include "tests/support/BooksDb.h"

class TUniMainModule;

namespace testsupport {

// Registers every screen of the program into the process registries, once per
// test program (they are never frozen in tests, so a fixture may register a
// test-only screen too). The shell's forms of the database's life (the
// new-connection wizard, the upgrade form) reach the session through them.
void registerScreensOnce();

// One screen's rights of the test user.
struct ScreenRights {
  std::string key;
  bool open = true;
  bool add = true;
  bool edit = true;
  bool del = true;
};

class ScreenTest : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override;
  void TearDown() override;

  // What the next login() gives its session: the user's rights (empty: every
  // screen allowed), its language, and its current firm and fiscal year.
  std::vector<ScreenRights> rights;
  bool arabic = false;
  int firm = 0;
  int year = 0;
  int userId = 1;
  // The user's six administration rights as secUsers.Features holds them.
  std::int32_t adminFeatures = 0;

  // A browser whose session is connected to the test's database and has the
  // user logged in.
  std::unique_ptr<web::HeadlessBrowser> login();
  // Runs `fn` on the session's handler thread, inside an event of the
  // browser's session (as a button of the main form would).
  web::Reply run(web::HeadlessBrowser& browser, std::function<void(TUniMainModule&)> fn);
  // Opens a screen by its procedure name through the process registries.
  web::Reply openScreen(web::HeadlessBrowser& browser, const std::string& procedure);

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }
  BooksDb& books() { return *books_; }
  // A connection of the test's own to the same database.
  db::Connection& db() { return *conn_; }
  std::int64_t count(const std::string& sql, const db::Params& params = {});
  // Messages shown through "the specified procedure ... not registered" and
  // other texts handed to CallProc's error hook.
  std::vector<std::string> callErrors();
  // Firm 1 named "Firm one" with the test's own chart in place of the seed's
  // (no accounts, no period balances) and fiscal years 1..`years` covering
  // 2024, 2025, ..., each with its twelve periods when `periods`. With
  // `onlyUserOne`, the firm is allowed to user 1 alone.
  void replaceSeedChart(int years, bool periods, bool onlyUserOne = false);
  // Fiscal year 1 of firm 1 over 2024 (without periods) beside the seed's
  // data, and that pair the next login's current firm and year.
  void addFiscalYear2024();
  // Answers every box the session shows with Ok, as a user clicking them away.
  static void dismissBoxes(web::HeadlessBrowser& b) {
    while (b.box()) b.answer(web::BoxResult::Ok);
  }

private:
  std::unique_ptr<BooksDb> books_;
  std::unique_ptr<db::Connection> conn_;
  TempDir program_;
  std::unique_ptr<web::Application> app_;
  std::function<void(TUniMainModule&)> pending_;
  std::mutex mutex_;
  std::vector<std::string> callErrors_;
};

}  // namespace testsupport
