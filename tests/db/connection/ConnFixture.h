// A program folder, a data folder and one server of each engine for the
// connection, creation and upgrade tests; databases these tests create on
// PostgreSQL are dropped when the test ends.
#pragma once

#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/secrets/Random.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace conntest {

namespace fs = std::filesystem;

inline std::string engineName(const ::testing::TestParamInfo<db::Engine>& info) {
  return info.param == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

class EngineFixture : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override {
    program_ = tmp_.path() / "program";
    data_ = program_ / "files";
    fs::create_directories(data_);
    InitLibraryPaths(program_);
    if (isPostgres()) {
      server_ = testsupport::pgServerParams();
      ASSERT_FALSE(server_.empty());
      db::ConnectParams p;
      p.engine = db::Engine::PostgreSQL;
      p.pg = server_;
      admin_ = db::Connection::open(p);
    }
  }

  void TearDown() override {
    if (admin_)
      for (const std::string& name : made_) admin_->execRaw("DROP DATABASE IF EXISTS " + quoted(name) + " WITH (FORCE)");
  }

  static std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }

  bool isPostgres() const { return GetParam() == db::Engine::PostgreSQL; }

  // A database name of this test; dropped at the end on PostgreSQL.
  std::string newName(const std::string& stem = "books") {
    std::string name = stem + "_" + secrets::randomHex(4);
    made_.push_back(name);
    return name;
  }

  // Settings of a new database `name` on this test's engine.
  TMMConnectionSettings settingsFor(const std::string& name) const {
    TMMConnectionSettings s;
    s.InitConn();
    s.DataFolder = data_;
    s.DatabaseName = name;
    s.Description = "test";
    if (isPostgres()) {
      s.EngineType = etSQLServer;
      s.ConnectionType = dbctServer;
      s.ServerName = server_.at("host") + ":" + server_.at("port");
      s.SQLUsr = server_.at("user");
    } else {
      s.EngineType = etAccess;
      s.DataPath = data_.string() + "/";
    }
    return s;
  }

  bool databaseExists(const std::string& name) const {
    if (isPostgres())
      return !admin_->query("SELECT 1 FROM pg_database WHERE datname = :n", {{"n", name}}).empty();
    return fs::exists(data_ / (name + ".db"));
  }

  // Files of the data folder (SQLite leaves nothing else behind).
  std::set<std::string> dataFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data_)) names.insert(e.path().filename().string());
    return names;
  }

  std::unique_ptr<db::Connection> open(const TMMConnectionSettings& s) const {
    return OpenAccountingConnection(AccountingConnectParams(s));
  }

  testsupport::TempDir tmp_;
  fs::path program_;
  fs::path data_;
  testsupport::PgParams server_;
  std::unique_ptr<db::Connection> admin_;
  std::vector<std::string> made_;
};

}  // namespace conntest
