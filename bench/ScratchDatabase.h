// Databases of a benchmark's own for one run: an SQLite file in a temporary
// folder, or a PostgreSQL database made on the configured server; removed
// afterwards, whatever happens in between.
#pragma once

#include "bench/BenchSupport.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace bench {

// Runs `work` with the parameters of a new SQLite file "books.db" in a new
// folder named prefix + the process id (the folder is handed in too, for
// other files of the run). Errors of `work` pass on after the folder is gone.
inline void withScratchSqlite(const std::string& prefix,
                              const std::function<void(const db::ConnectParams&, const std::filesystem::path&)>& work) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
  fs::create_directories(dir);
  try {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir / "books.db";
    p.create = true;
    work(p, dir);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
}

// Runs `work` with the parameters of a new, empty database named prefix +
// the process id; false, with nothing run, when no server is configured
// (pgServer()). Errors of `work` pass on after the database is dropped.
inline bool withScratchPostgres(const std::string& prefix, const std::function<void(const db::ConnectParams&)>& work) {
  auto server = pgServer();
  if (server.empty()) return false;
  db::ConnectParams admin;
  admin.engine = db::Engine::PostgreSQL;
  admin.pg = server;
  admin.pg["dbname"] = "postgres";
  auto adminConn = db::Connection::open(admin);
  const std::string name = prefix + std::to_string(::getpid());
  adminConn->execRaw("CREATE DATABASE " + name + " " + std::string(PostgresNewDatabaseOptions()));
  try {
    db::ConnectParams p = admin;
    p.pg["dbname"] = name;
    work(p);
  } catch (...) {
    adminConn->execRaw("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    throw;
  }
  adminConn->execRaw("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  return true;
}

}  // namespace bench
