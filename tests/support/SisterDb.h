// A sister system's database for tests (hotel, stock or pharmacy), made from
// its fixture script in tests/fixtures/sister/ on either engine: an SQLite
// file in a folder the test names (the folder linked file databases must lie
// in), or a fresh database of the test run's PostgreSQL server.
#pragma once

#include "integration/SisterLinks.h"
#include "platform/db/Connection.h"
#include "tests/support/PgTestServer.h"

#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

class SisterDb {
public:
  // `fixture` is "hotel", "stock" or "pharmacy"; an SQLite database is the
  // file `folder`/`fixture`.db (or `fileName` when given).
  SisterDb(db::Engine engine, const std::string& fixture, const std::filesystem::path& folder,
           const std::string& fileName = "");
  ~SisterDb();
  SisterDb(const SisterDb&) = delete;
  SisterDb& operator=(const SisterDb&) = delete;

  db::Engine engine() const { return params_.engine; }
  const db::ConnectParams& params() const { return params_; }
  std::unique_ptr<db::Connection> open() const { return db::Connection::open(params_); }
  // The SQLite file (empty for PostgreSQL).
  const std::filesystem::path& file() const { return params_.file; }
  // The PostgreSQL server as a linked entry names it ("host:port"), its
  // database and user (empty for SQLite).
  std::string serverName() const;
  std::string databaseName() const;
  std::string userName() const;

private:
  std::unique_ptr<FreshPgDatabase> pg_;
  db::ConnectParams params_;
};

// The linked-database entry `id` ("db<id>") that reaches `s` for hotel
// `hotel`: its file, or its server, database and user; no password ("0").
TdbConnectionList LinkedEntry(const SisterDb& s, std::int32_t id, std::int32_t hotel = 0);

// The text of a fixture script ("pharmacy" is the stock system's).
std::string SisterFixtureScript(const std::string& fixture);

}  // namespace testsupport
