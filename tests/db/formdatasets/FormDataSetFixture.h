// One fixture for the form dataset tests, run once per engine: an accounting
// database with its schema (SQLite in a temporary folder, PostgreSQL in a
// fresh database), a Tx11AdoConnection "Conn" open on it, and a headless web
// application whose main form runs the test's `action` in a session handler,
// so that the datasets' questions and boxes reach a browser the test drives.
#pragma once

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/store/Schema.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace formdstest {

class FormDataSetTest : public ::testing::TestWithParam<db::Engine> {
protected:
  // Runs on the handler thread when "btnRun" is clicked; the form is the
  // session's main form ("MainForm"), which owns the datasets of the test.
  std::function<void(web::Form&)> action;
  // Set by the handler when `action` returned without abandoning the event.
  std::atomic<bool> actionFinished{false};

  void SetUp() override {
    RegisterAccountingFunctions();
    InitLibraryPaths(home_.path());
    books_ = std::make_unique<testsupport::BooksDb>(GetParam(), false);
    db::ConnectParams params = books_->params();
    conn_.SetConnectParams(params);
    conn_.Open();
    CreateAccountingSchema(conn_.Database());

    web::ApplicationConfig cfg;
    cfg.title = "Quorvane  Accounting Web  System ";
    cfg.idleTimeout = std::chrono::minutes(10);
    cfg.sweepInterval = std::chrono::milliseconds(0);
    cfg.handlerThreads = 2;
    cfg.cacheRoot = home_.path() / "cache";
    cfg.onSessionStart = [this](web::Session& s) {
      auto* form = s.createForm<web::Form>("MainForm", "TMainForm");
      form->add<web::Button>("btnArabic", "عربى")->clicked().connect([form] {
        form->session().setLanguage("ar", true);
      });
      form->add<web::Button>("btnRun", "Run")->clicked().connect([this, form] {
        actionFinished = false;
        action(*form);
        actionFinished = true;
      });
      form->showMain();
    };
    app_ = std::make_unique<web::Application>(std::move(cfg));
  }

  void TearDown() override { app_.reset(); }

  // A browser on a new session, switched to Arabic when asked.
  std::unique_ptr<web::HeadlessBrowser> browser(bool arabic = false) {
    auto b = std::make_unique<web::HeadlessBrowser>(*app_);
    EXPECT_TRUE(b->start().ok());
    if (arabic) {
      EXPECT_TRUE(b->click("btnArabic").ok());
    }
    return b;
  }

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }
  Tx11AdoConnection& conn() { return conn_; }
  db::Connection& db() { return conn_.Database(); }

  void run(const std::string& script) {
    auto r = db().runScript(script);
    ASSERT_TRUE(r.ok) << r.error << "\nin: " << r.failedStatement;
  }
  std::int64_t count(const std::string& sql, const db::Params& p = {}) { return db().query(sql, p).scalar().asInt(); }

private:
  testsupport::TempDir home_;
  std::unique_ptr<testsupport::BooksDb> books_;
  Tx11AdoConnection conn_{"Conn"};
  std::unique_ptr<web::Application> app_;
};


}  // namespace formdstest

