// Sister databases for tests: see SisterDb.h.
#include "tests/support/SisterDb.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

#ifndef TALLORIX_SOURCE_DIR
// The fallback is the working directory, so without the definition the scripts are found when the
// program runs from the source root.
#define TALLORIX_SOURCE_DIR "."
#endif

namespace testsupport {

std::string SisterFixtureScript(const std::string& fixture) {
  // The pharmacy system keeps the stock system's tables: one script makes both.
  const std::string script = fixture == "pharmacy" ? "stock" : fixture;
  return ReadFile(std::filesystem::path(TALLORIX_SOURCE_DIR) / "tests/fixtures/sister" / (script + ".sql"));
}

SisterDb::SisterDb(db::Engine engine, const std::string& fixture, const std::filesystem::path& folder,
                   const std::string& fileName) {
  params_.engine = engine;
  if (engine == db::Engine::SQLite) {
    params_.file = folder / (fileName.empty() ? fixture + ".db" : fileName);
    // Creation is allowed for this first connection alone. It is turned off after the script, so
    // that a later open() reaches the existing file instead of making an empty one.
    params_.create = true;
  } else {
    // Held for the object's lifetime; the name getters also test this pointer to tell a PostgreSQL
    // database from an SQLite one.
    pg_ = std::make_unique<FreshPgDatabase>();
    for (const auto& [k, v] : pg_->params()) params_.pg[k] = v;
  }
  std::unique_ptr<db::Connection> conn = db::Connection::open(params_);
  // The script runs in one transaction, and a failure becomes an exception naming the failed
  // statement, so no test starts on a half-made database.
  const db::ScriptResult r = conn->runScriptInTransaction(SisterFixtureScript(fixture));
  if (!r.ok) throw std::runtime_error("sister fixture " + fixture + ": " + r.error + " in " + r.failedStatement);
  params_.create = false;
}

SisterDb::~SisterDb() = default;

std::string SisterDb::serverName() const {
  if (!pg_) return {};
  return pg_->params().at("host") + ":" + pg_->params().at("port");
}
std::string SisterDb::databaseName() const { return pg_ ? pg_->name() : std::string(); }
std::string SisterDb::userName() const {
  if (!pg_) return {};
  // Looked up with find, unlike host and port, because a missing user gives an empty name rather
  // than an exception.
  auto it = pg_->params().find("user");
  return it == pg_->params().end() ? std::string() : it->second;
}

TdbConnectionList LinkedEntry(const SisterDb& s, std::int32_t id, std::int32_t hotel) {
  TdbConnectionList e;
  e.ID = id;
  e.ConnName = "db" + std::to_string(id);
  e.Hotel_ID = hotel;
  if (s.engine() == db::Engine::SQLite) {
    e.IsAccess = true;
    // The entry carries the bare file name without its folder, so whoever opens it must supply the
    // folder.
    e.AccessDBName = s.file().filename().string();
  } else {
    e.IsSQLServer = true;
    e.SQLServerName = s.serverName();
    e.SQLDBName = s.databaseName();
    e.SQLUserName = s.userName();
  }
  e.SQLPass = "0";
  return e;
}

}  // namespace testsupport
