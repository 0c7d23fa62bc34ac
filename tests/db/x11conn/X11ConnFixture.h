// One fixture for the session connection's tests, run once per engine: an
// accounting database (SQLite in a temporary folder, PostgreSQL in a fresh
// database) with its schema and seed rows, a Tx11AdoConnection "Conn" open
// on it, and a program folder of its own so that the program-folder log of
// each test can be read.
#pragma once

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace x11test {

class X11ConnTest : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override {
    RegisterAccountingFunctions();
    InitLibraryPaths(home_.path());
    books_ = std::make_unique<testsupport::BooksDb>(GetParam(), false);
    params_ = books_->params();
    conn_.SetConnectParams(params_);
    conn_.Open();
    if (withSchema()) CreateAccountingSchema(conn_.Database());
  }

  // A fixture may start from an empty database.
  virtual bool withSchema() const { return true; }

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }
  Tx11AdoConnection& conn() { return conn_; }
  db::Connection& db() { return conn_.Database(); }
  const db::ConnectParams& params() const { return params_; }

  // A second, independent connection component on the same database.
  std::unique_ptr<Tx11AdoConnection> another(std::string name = "Conn2") {
    auto c = std::make_unique<Tx11AdoConnection>(std::move(name));
    c->SetConnectParams(params_);
    c->Open();
    return c;
  }

  // Runs statements that must succeed.
  void run(const std::string& script) {
    auto r = db().runScript(script);
    ASSERT_TRUE(r.ok) << r.error << "\nin: " << r.failedStatement;
  }

  // Leaves an error text behind, so that the next call shows it clears it.
  void provokeFailure() {
    conn_.DLookup("NoSuchTable", "X", "");
    ASSERT_NE(conn_.ErrorMessage(), "");
  }

  std::int64_t count(const std::string& sql, const db::Params& p = {}) { return db().query(sql, p).scalar().asInt(); }

  // The program-folder log as written so far; "" when there is none.
  std::string programLog() const {
    std::ifstream in(LogFileName());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

private:
  testsupport::TempDir home_;
  std::unique_ptr<testsupport::BooksDb> books_;
  db::ConnectParams params_;
  Tx11AdoConnection conn_{"Conn"};
};


// Same kind and same value: an amount must come back as Money, not as its
// count of ten-thousandths.
inline ::testing::AssertionResult SameTypedValue(const db::Value& expected, const db::Value& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << db::fieldTypeName(expected.type()) << " "
                                       << expected.toText() << ", got " << db::fieldTypeName(actual.type()) << " "
                                       << actual.toText();
}

}  // namespace x11test

