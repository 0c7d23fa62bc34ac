// Creating the accounting schema and its seed rows in an empty database.
//
//   bench_schema_create [runs]
//
// SQLite: a new file in a temporary folder per run. PostgreSQL: a new UTF-8
// "C" database per run on the server named by TALLORIX_BENCH_PG (libpq
// keywords, "host=127.0.0.1 port=5432 user=me"), or else by the state file
// of the test server in TALLORIX_TEST_PG; skipped when neither is set.
// Each run's creation time is printed with the core count and build type;
// the targets are under 200 ms on SQLite and under 2 s on PostgreSQL.
#include "bench/BenchSupport.h"
#include "bench/ScratchDatabase.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using bench::Clock;
using bench::buildType;
using bench::msSince;
using bench::pgServer;

void runSqlite(int runs) {
  auto dir = std::filesystem::temp_directory_path() / ("schema_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (int i = 0; i < runs; ++i) {
    db::ConnectParams params;
    params.engine = db::Engine::SQLite;
    params.file = dir / ("run" + std::to_string(i) + ".db");
    params.create = true;
    auto conn = OpenAccountingConnection(params);
    auto start = Clock::now();
    CreateAccountingSchema(*conn);
    std::printf("SQLite      run %d: %8.1f ms (target < 200 ms)\n", i + 1, msSince(start));
  }
  std::filesystem::remove_all(dir);
}

void runPostgres(int runs) {
  auto server = pgServer();
  if (server.empty()) {
    std::printf("PostgreSQL: skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
    return;
  }
  for (int i = 0; i < runs; ++i) {
    bench::ScratchPostgres scratch(server, "schema_bench_" + std::to_string(::getpid()) + "_" + std::to_string(i));
    auto conn = OpenAccountingConnection(scratch.params());
    auto start = Clock::now();
    CreateAccountingSchema(*conn);
    double ms = msSince(start);
    conn.reset();
    std::printf("PostgreSQL  run %d: %8.1f ms (target < 2000 ms)\n", i + 1, ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  std::printf("schema_create: %u cores, build %s, %d run(s)\n", std::thread::hardware_concurrency(), buildType(), runs);
  try {
    runSqlite(runs);
    runPostgres(runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "schema_create: %s\n", e.what());
    return 1;
  }
  return 0;
}
