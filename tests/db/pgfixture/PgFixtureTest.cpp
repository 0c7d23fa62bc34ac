// The test run's PostgreSQL server hands each test a database of its own.
#include "tests/support/PgTestServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace {

// Opens a connection of its own for each call and returns the first column of the first row. Its
// checks are non-fatal, so a failed connection or query is reported and the call still returns a
// string.
std::string queryOne(const testsupport::PgParams& p, const char* sql) {
  std::vector<const char*> k, v;
  for (auto& [a, b] : p) { k.push_back(a.c_str()); v.push_back(b.c_str()); }
  // libpq reads both arrays up to a null keyword. The pointers borrow from p, which outlives the
  // connect call.
  k.push_back(nullptr); v.push_back(nullptr);
  std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdbParams(k.data(), v.data(), 0), &PQfinish);
  EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), sql), &PQclear);
  EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
  // The returned string is copied before r is cleared. No row and an SQL NULL both come back as
  // "".
  return PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
}

TEST(PgFixture, EachTestGetsItsOwnUtf8DatabaseWithCCollation) {
  // Both are alive at once, so equal names would mean a shared database.
  testsupport::FreshPgDatabase a, b;
  EXPECT_NE(a.name(), b.name());
  EXPECT_EQ(queryOne(a.params(), "SELECT current_database()"), a.name());
  EXPECT_EQ(queryOne(a.params(), "SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()"), "UTF8");
  EXPECT_EQ(queryOne(a.params(), "SELECT datcollate FROM pg_database WHERE datname = current_database()"), "C");
  // Keeps the major version only: "15.4" gives "15".
  EXPECT_EQ(queryOne(a.params(), "SELECT split_part(current_setting('server_version'), '.', 1)"), "15");
}

TEST(PgFixture, DroppedDatabaseIsGone) {
  std::string name;
  {
    // The inner scope destroys db before the count is taken; the name is copied out first because
    // it is needed afterwards.
    testsupport::FreshPgDatabase db;
    name = db.name();
  }
  // A dropped database accepts no connection, so the query goes through the server's own
  // parameters.
  auto server = testsupport::pgServerParams();
  std::string sql = "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'";
  EXPECT_EQ(queryOne(server, sql.c_str()), "0");
}

}  // namespace
