// Access for tests to the throw-away PostgreSQL server of the test run.
//
// CTest starts one server for the run (scripts/pg-test-server) and passes the
// path of its state file in TALLORIX_TEST_PG. Each test asks for a fresh
// database of its own; the database is dropped when the handle goes away.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// Connection parameters (host, port, user, dbname) of one database.
using PgParams = std::map<std::string, std::string>;

// A database created for one test, UTF-8 with the "C" collation like the
// databases the system creates, or a copy of the database templateName (which
// must have no open connection); dropped (with its open connections) on destruction.
class FreshPgDatabase {
public:
  explicit FreshPgDatabase(const std::string& templateName = "");
  ~FreshPgDatabase();
  FreshPgDatabase(const FreshPgDatabase&) = delete;
  FreshPgDatabase& operator=(const FreshPgDatabase&) = delete;

  const std::string& name() const { return name_; }
  // Parameters for PQconnectdbParams: host, port, user, dbname.
  const PgParams& params() const { return params_; }
  // The same as one libpq conninfo string, for tools and test diagnostics only.
  std::string conninfo() const;

private:
  std::string name_;
  PgParams params_;
};

// Parameters of the run's server with the maintenance database "postgres".
// Fails the calling test (ADD_FAILURE) and returns an empty map when the
// server is not available.
PgParams pgServerParams();

}  // namespace testsupport
