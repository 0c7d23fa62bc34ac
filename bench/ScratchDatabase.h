// Databases of a benchmark's own for one run: an SQLite file in a temporary
// folder, or a PostgreSQL database made on the configured server; removed
// afterwards, whatever happens in between.
#pragma once

#include "bench/BenchSupport.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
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

// A new, empty PostgreSQL database on `server`, dropped (whoever is still
// connected) when this goes; one of the same name left by an earlier run is
// dropped first. Name it with the process id so runs side by side differ.
class ScratchPostgres {
public:
  ScratchPostgres(const std::map<std::string, std::string>& server, std::string name) : name_(std::move(name)) {
    admin_.engine = db::Engine::PostgreSQL;
    admin_.pg = server;
    admin_.pg["dbname"] = "postgres";
    auto admin = db::Connection::open(admin_);
    admin->execRaw("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    admin->execRaw("CREATE DATABASE " + name_ + " " + std::string(PostgresNewDatabaseOptions()));
    params_ = admin_;
    params_.pg["dbname"] = name_;
  }
  ~ScratchPostgres() {
    try {
      db::Connection::open(admin_)->execRaw("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not drop %s: %s\n", name_.c_str(), e.what());
    }
  }
  ScratchPostgres(const ScratchPostgres&) = delete;
  ScratchPostgres& operator=(const ScratchPostgres&) = delete;
  const db::ConnectParams& params() const { return params_; }

private:
  std::string name_;
  db::ConnectParams admin_, params_;
};

// Runs `work` with the parameters of a new, empty database named prefix +
// the process id; false, with nothing run, when no server is configured
// (pgServer()). Errors of `work` pass on after the database is dropped.
inline bool withScratchPostgres(const std::string& prefix, const std::function<void(const db::ConnectParams&)>& work) {
  auto server = pgServer();
  if (server.empty()) return false;
  ScratchPostgres scratch(server, prefix + std::to_string(::getpid()));
  work(scratch.params());
  return true;
}

}  // namespace bench
