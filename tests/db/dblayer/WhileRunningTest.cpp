// A long SQLite statement calls its connection's whileRunning now and then,
// and stops when it answers true.
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(SqliteWhileRunning, IsCalledDuringALongStatementAndCanStopIt) {
  testsupport::TempDir tmp;
  int calls = 0;
  bool stop = false;
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = tmp.path() / "long.db";
  p.create = true;
  p.whileRunning = [&] {
    ++calls;
    return stop;
  };
  auto conn = db::Connection::open(p);
  const char* longSql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) SELECT COUNT(*) FROM n";
  EXPECT_EQ(conn->queryRaw(longSql).scalar().asInt(), 2000000);
  EXPECT_GT(calls, 5);

  stop = true;
  EXPECT_THROW(conn->queryRaw(longSql), db::Error);
  stop = false;
  EXPECT_EQ(conn->queryRaw("SELECT 7").scalar().asInt(), 7) << "the connection stays usable";
}

}  // namespace
