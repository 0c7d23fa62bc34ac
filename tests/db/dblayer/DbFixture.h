// One fixture for every data-layer test, run once per engine: SQLite in a
// temporary folder and PostgreSQL in a fresh database of the test run's
// server (with YEAR/MONTH/DAY created as the schema routine creates them).
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Money.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dbtest {

// An amount from its text; the test fails loudly on a typo.
inline db::Money m(const char* text) { return db::Money::parseOrThrow(text); }

class DbFixture : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override {
    books_ = std::make_unique<testsupport::BooksDb>(GetParam(), false);
    params_ = books_->params();
    conn_ = db::Connection::open(params_);
    if (GetParam() == db::Engine::PostgreSQL) {
      auto r = conn_->runScript(db::postgresBuiltinFunctionsSql());
      ASSERT_TRUE(r.ok) << r.error;
    }
  }

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }
  db::Connection& c() { return *conn_; }
  // A second, independent connection to the same database.
  std::unique_ptr<db::Connection> another() { return db::Connection::open(params_); }
  const db::ConnectParams& params() const { return params_; }
  // The engine's declared type for a logical column kind.
  std::string type(db::ColumnKind k) { return c().dialect().columnType(k); }
  std::string money() { return type(db::ColumnKind::Money); }

  // Runs a script that must succeed.
  void script(const std::string& sql) {
    auto r = c().runScript(sql);
    ASSERT_TRUE(r.ok) << r.error << "\nin: " << r.failedStatement;
  }

private:
  std::unique_ptr<testsupport::BooksDb> books_;
  db::ConnectParams params_;
  std::unique_ptr<db::Connection> conn_;
};


}  // namespace dbtest

