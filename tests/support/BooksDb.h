// One accounting database per test, on either engine, and the tools that the
// database tests of every area share: the "both engines" fixture and macro,
// a fault plan that fails the n-th statement, and a dump of table contents to
// show that a failed writer left the books as they were.
//
//   class AccountsTest : public testsupport::BothEngines {};
//   TEST_P(AccountsTest, ...) { db().exec(...); }
//   TEST_ON_BOTH_ENGINES(AccountsTest);
#pragma once

#include "platform/db/Connection.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Counts the statements of every connection it is hooked into and makes the
// n-th one fail with a db::Error (General, "injected failure"). Shared by the
// connections of one database, so a writer that opens its own connection is
// counted too. Thread-safe.
class FaultPlan {
public:
  FaultPlan();
  // The hook to put into ConnectParams::statementHook or a connection.
  db::StatementHook hook() const;
  // Fails the n-th statement from now on (counting restarts); 0 fails none.
  void failAt(int n);
  // Statements seen since the last failAt().
  int count() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

// An empty accounting database of one engine (SQLite in a temporary folder,
// PostgreSQL in a fresh database of the test server), with the schema and its
// seed rows unless withSchema is false. Connections opened from params()
// carry the fault plan's hook.
class BooksDb {
public:
  explicit BooksDb(db::Engine engine, bool withSchema = true);
  ~BooksDb();
  BooksDb(const BooksDb&) = delete;
  BooksDb& operator=(const BooksDb&) = delete;

  db::Engine engine() const { return params_.engine; }
  const db::ConnectParams& params() const { return params_; }
  // A new connection as the program opens one (routines registered on SQLite).
  std::unique_ptr<db::Connection> open() const;
  FaultPlan& faults() { return faults_; }
  // A folder of the test's own (program folder, data folder, uploads).
  const std::filesystem::path& folder() const { return dir_.path(); }

private:
  TempDir dir_;
  std::unique_ptr<FreshPgDatabase> pg_;
  db::ConnectParams params_;
  FaultPlan faults_;
};

// The fixture of database tests that run once per engine: one BooksDb and one
// open connection db() on it.
class BothEngines : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override;
  void TearDown() override;
  // A fixture may start from a database without the schema.
  virtual bool withSchema() const { return true; }

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }
  BooksDb& books() { return *books_; }
  db::Connection& db() { return *conn_; }
  // Runs statements that must succeed (fails the test otherwise).
  void run(const std::string& script);
  std::int64_t count(const std::string& sql, const db::Params& params = {});

private:
  std::unique_ptr<BooksDb> books_;
  std::unique_ptr<db::Connection> conn_;
};

std::string engineTestName(const ::testing::TestParamInfo<db::Engine>& info);

// Every row of the tables, ordered, one line per row: two dumps are equal
// when the tables hold the same data. Money prints exactly on both engines.
std::string DumpTables(db::Connection& conn, const std::vector<std::string>& tables);
// The same over every table of the accounting schema.
std::string DumpBooks(db::Connection& conn);

// Runs `action` once for every statement it reaches, failing the n-th
// statement on the n-th run (n = 1, 2, ...) through `plan`, and calls
// `afterFailure(n)` after each such run; stops at the first run that goes
// through without reaching its n-th statement and returns how many runs
// failed. `action` should swallow the failure the way its caller would (a
// screen shows a box; a domain function returns false or throws: catch it).
int FailEachStatement(FaultPlan& plan, const std::function<void()>& action,
                      const std::function<void(int n)>& afterFailure);

}  // namespace testsupport

#define TEST_ON_BOTH_ENGINES(Fixture)                                                         \
  INSTANTIATE_TEST_SUITE_P(Engines, Fixture,                                                  \
                           ::testing::Values(db::Engine::SQLite, db::Engine::PostgreSQL),     \
                           ::testsupport::engineTestName)
