// Sessions that connect at their start: a program folder of the test's own
// (its "Tallorix.ini", the data folder "files/" with "Database.ini"), a web
// application whose sessions get the real session module, and a main form
// whose start runs the connection manager the way the shell's first show
// does. What the start saw is kept for the test thread.
#pragma once

#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/store/ConnectionSettings.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/web/WebFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace connmanager {

namespace fs = std::filesystem;

// What a session's start left behind.
struct StartOutcome {
  bool started = false;
  bool result = false;
  bool connected = false;
  std::string connectionString;
  std::shared_ptr<TQELAdoConnection> manager;  // kept alive to look at after later events
  TUniMainModule* module = nullptr;            // valid while the session lives
};

class ConnManagerTest : public webtest::WebTest, public ::testing::WithParamInterface<db::Engine> {
protected:
  void SetUp() override {
    testsupport::registerScreensOnce();
    RegisterAccountingFunctions();
    program_ = home_.path() / "program";
    data_ = program_ / "files";
    fs::create_directories(data_);
    InitLibraryPaths(program_);

    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = [](web::Session& s) { return CreateUniMainModule(s); };
    cfg.onSessionStart = [this](web::Session& s) {
      auto* form = s.createForm<web::Form>("MainForm", "TMainForm");
      form->showMain();
      auto* module = s.moduleAs<TUniMainModule>();
      ASSERT_NE(module, nullptr);
      StartOutcome o;
      o.started = true;
      o.module = module;
      o.result = ConnectSessionDatabase(*module, mode_);
      o.connected = module->Conn.Connected();
      o.manager = module->ConnManager;
      if (o.manager && o.manager->ConnectionSettings) o.connectionString = o.manager->ConnectionSettings->ConnectionString;
      if (atStart_) atStart_(*module);
      std::lock_guard lock(mutex_);
      outcome_ = std::move(o);
    };
    makeApp(cfg);
  }

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }

  // A browser whose session has run its start; the outcome of that start.
  std::unique_ptr<web::HeadlessBrowser> startSession(StartOutcome& outcome, std::string peer = "127.0.0.1") {
    auto b = browser(std::move(peer));
    std::lock_guard lock(mutex_);
    outcome = outcome_;
    EXPECT_TRUE(outcome.started);
    return b;
  }

  // Settings of a data source named `name` of this test's engine whose
  // database exists (SQLite: a new file in the data folder; PostgreSQL: a
  // fresh database of the test server), or, with `existing` false, whose
  // database does not.
  TMMConnectionSettings dataSource(const std::string& name, bool existing = true) {
    TMMConnectionSettings s;
    s.InitConn();
    s.DataFolder = data_;
    s.DatabaseName = name;
    s.Description = "test books";
    if (!isPg()) {
      s.EngineType = etAccess;
      s.DataPath = data_.string() + "/";
      if (existing) {
        db::ConnectParams p;
        p.engine = db::Engine::SQLite;
        p.file = data_ / (name + ".db");
        p.create = true;
        db::Connection::open(p);
      }
      return s;
    }
    const testsupport::PgParams server = testsupport::pgServerParams();
    if (existing) {
      pg_ = std::make_unique<testsupport::FreshPgDatabase>();
      s.DatabaseName = pg_->name();
    }
    s.EngineType = etSQLServer;
    s.ConnectionType = dbctServer;
    s.ServerName = server.at("host") + ":" + server.at("port");
    s.SQLUsr = server.at("user");
    s.SQlpasswrd = kPassword;  // the test server trusts its user; a password must still never show
    return s;
  }

  // Saves the settings in "Database.ini" and names them in "DataSource".
  void configure(TMMConnectionSettings& s) {
    ASSERT_TRUE(s.SaveDBSettings());
    WriteIni("Connection", "DataSource", s.DatabaseName);
  }

  std::string readIni(std::string_view section, std::string_view key) const {
    return IniFile(program_ / "Tallorix.ini").readString(section, key, "<missing>");
  }

  static std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static constexpr const char* kPassword = "pw-Never-Shown-7";

  testsupport::TempDir home_;
  fs::path program_;
  fs::path data_;
  BiDiMode mode_ = BiDiMode::LeftToRight;
  // Runs in the session's start after the connect, on the handler thread.
  std::function<void(TUniMainModule&)> atStart_;
  std::unique_ptr<testsupport::FreshPgDatabase> pg_;

private:
  std::mutex mutex_;
  StartOutcome outcome_;
};


}  // namespace connmanager

