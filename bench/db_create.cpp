// Creating a new accounting database end to end (the empty database, the
// schema and seed rows, the administrator with its Argon2id hash, the
// settings rows), and the upgrade check that every session start makes on a
// current database.
//
//   bench_db_create [runs [checks]]
//
// SQLite: a new file in a temporary folder per run. PostgreSQL: a new
// database per run on the server named by TALLORIX_BENCH_PG (libpq keywords,
// "host=127.0.0.1 port=5432 user=me"), or else by the state file of the test
// server in TALLORIX_TEST_PG; skipped when neither is set. Targets: creation
// under 300 ms on SQLite and under 3 s on PostgreSQL; the upgrade check of a
// current database under 1 ms.
#include "bench/BenchSupport.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using bench::Clock;
using bench::buildType;
using bench::msSince;
using bench::pgServer;

TMMConnectionSettings benchSettings(const std::string& name, const std::filesystem::path& folder) {
  TMMConnectionSettings s;
  s.InitConn();
  s.DataFolder = folder;
  s.DatabaseName = name;
  s.InitUSerData = true;
  s.AdminGroupName = "Administrators المديرين";
  s.AdminUserName = "Admin";
  s.AdminUserPass = "bench password";
  return s;
}

// Creates `runs` databases, then times `checks` upgrade checks on the last.
void runEngine(const char* label, int runs, int checks, double targetMs,
               const std::function<TMMConnectionSettings(int)>& settingsOf,
               const std::function<void(const TMMConnectionSettings&)>& remove) {
  std::vector<TMMConnectionSettings> made;
  try {
    for (int i = 0; i < runs; ++i) {
      TMMConnectionSettings s = settingsOf(i);
      auto start = Clock::now();
      DatabaseCreationResult r = CreateNewDatabase(s);
      double ms = msSince(start);
      if (!r.ok) throw std::runtime_error(std::string(label) + ": creation failed: " + r.error);
      made.push_back(s);
      std::printf("%-11s create run %d: %8.1f ms (target < %.0f ms)\n", label, i + 1, ms, targetMs);
    }
    auto conn = OpenAccountingConnection(AccountingConnectParams(made.back()));
    if (UpgradeDB(*conn).changed()) throw std::runtime_error(std::string(label) + ": a new database was upgraded");
    auto start = Clock::now();
    for (int i = 0; i < checks; ++i) UpgradeDB(*conn);
    double ms = msSince(start);
    std::printf("%-11s upgrade check: %8.4f ms per check over %d (target < 1 ms)\n", label, ms / checks, checks);
  } catch (...) {
    for (const auto& s : made) remove(s);
    throw;
  }
  for (const auto& s : made) remove(s);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  int checks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  std::printf("db_create: %u cores, build %s, %d creation run(s), %d upgrade check(s)\n",
              std::thread::hardware_concurrency(), buildType(), runs, checks);
  try {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("db_create_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    try {
      runEngine(
          "SQLite", runs, checks, 300,
          [&](int i) {
            TMMConnectionSettings s = benchSettings("run" + std::to_string(i), dir);
            s.EngineType = etAccess;
            s.DataPath = dir.string() + "/";
            return s;
          },
          [](const TMMConnectionSettings&) {});
    } catch (...) {
      fs::remove_all(dir);
      throw;
    }
    fs::remove_all(dir);

    auto server = pgServer();
    if (server.empty()) {
      std::printf("PostgreSQL: skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
      return 0;
    }
    db::ConnectParams adminParams;
    adminParams.engine = db::Engine::PostgreSQL;
    adminParams.pg = server;
    adminParams.pg["dbname"] = "postgres";
    auto admin = db::Connection::open(adminParams);
    runEngine(
        "PostgreSQL", runs, checks, 3000,
        [&](int i) {
          TMMConnectionSettings s =
              benchSettings("db_create_bench_" + std::to_string(::getpid()) + "_" + std::to_string(i), dir);
          s.EngineType = etSQLServer;
          s.ServerName = server.count("host") ? server.at("host") : "";
          if (server.count("port")) s.ServerName += ":" + server.at("port");
          if (server.count("user")) s.SQLUsr = server.at("user");
          if (server.count("password")) s.SQlpasswrd = server.at("password");
          return s;
        },
        [&](const TMMConnectionSettings& s) {
          admin->execRaw("DROP DATABASE IF EXISTS " + s.DatabaseName + " WITH (FORCE)");
        });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db_create: %s\n", e.what());
    return 1;
  }
  return 0;
}
