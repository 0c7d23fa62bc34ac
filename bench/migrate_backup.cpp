// Migrating an SQLite file of this system with many journal lines into a new
// PostgreSQL database (MigrateAccessToSQL called directly, as the job does),
// then the daily backup's pg_dump of that database.
//
//   bench_migrate_backup [journal lines]      (default 1,000,000)
//
// The server: TALLORIX_BENCH_PG (libpq keywords, "host=127.0.0.1 port=5432
// user=me"), else the test server's state file in TALLORIX_TEST_PG; skipped
// when neither is set. Targets: the migration under 60 s with its progress
// reported at least once a second; the backup under 30 s.
#include "bench/BenchSupport.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseBackup.h"
#include "core/store/DatabaseMigration.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;

// A SQLite file of this system: 10 lines a journal, 4 amounts each.
void makeSource(const fs::path& file, long lines) {
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = file;
  p.create = true;
  auto conn = OpenAccountingConnection(p);
  CreateAccountingSchema(*conn);
  UpgradeDB(*conn);
  db::Transaction tx(*conn);
  const long journals = (lines + 9) / 10;
  for (long j = 1; j <= journals; ++j)
    conn->exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Curr_id, "
               "Factor, Debits, Credits) VALUES (1, 1, :p, :j, :d, 'bench', 1, :f, :a, :a)",
               {{"p", j % 12 + 1}, {"j", j}, {"d", *db::DateTime::fromParts(2024, static_cast<int>(j % 12) + 1, 15)},
                {"f", db::Money::fromUnits(1)}, {"a", db::Money::fromRaw(j * 1000)}});
  for (long i = 0; i < lines; ++i) {
    const long j = i / 10 + 1;
    conn->exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Doc_id, Remarks, "
               "Acc_id, Curr_id, FDebits, FCredits, Debits, Credits, Cost_id, Acc_2) "
               "VALUES (1, 1, :p, :j, :d, 51, 'line', :acc, 1, :dr, :cr, :dr, :cr, :c, 10202)",
               {{"p", j % 12 + 1}, {"j", j}, {"d", *db::DateTime::fromParts(2024, static_cast<int>(j % 12) + 1, 15)},
                {"acc", 10201 + i % 5}, {"dr", db::Money::fromRaw(i % 2 ? 0 : 12345 + i)},
                {"cr", db::Money::fromRaw(i % 2 ? 12345 + i : 0)}, {"c", i % 10}});
  }
  tx.commit();
  conn->queryRaw("PRAGMA journal_mode=DELETE");
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000L;
  std::printf("migrate_backup: %u cores, build %s, %ld journal lines\n", std::thread::hardware_concurrency(),
              bench::buildType(), lines);
  const auto server = bench::pgServer();
  if (server.empty()) {
    std::printf("PostgreSQL: skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / ("migrate_backup_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TMMConnectionSettings s;
  s.InitConn();
  s.EngineType = etSQLServer;
  s.ConnectionType = dbctServer;
  s.DataFolder = dir;
  s.ServerName = server.count("host") ? server.at("host") : "";
  if (server.count("port")) s.ServerName += ":" + server.at("port");
  if (server.count("user")) s.SQLUsr = server.at("user");
  if (server.count("password")) s.SQlpasswrd = server.at("password");
  s.DatabaseName = "migrate_bench_" + std::to_string(::getpid());
  int rc = 0;
  try {
    auto start = Clock::now();
    const fs::path source = dir / "source.db";
    makeSource(source, lines);
    std::printf("source file: %.1f MB, made in %.1f s\n", static_cast<double>(fs::file_size(source)) / 1e6,
                msSince(start) / 1000);

    std::vector<Clock::time_point> beats;
    MigrationOptions o;
    o.progress = [&](const MigrationProgress&) { beats.push_back(Clock::now()); };
    start = Clock::now();
    const MigrationResult r = MigrateAccessToSQL(s.DatabaseName, s, source, "bench password", o);
    const auto end = Clock::now();
    const double migrateMs = std::chrono::duration<double, std::milli>(end - start).count();
    if (!r.ok) throw std::runtime_error("migration failed: " + r.error);
    // From the start to the first update, between updates, and from the last to the end.
    beats.insert(beats.begin(), start);
    beats.push_back(end);
    double longestGap = 0;
    for (std::size_t i = 1; i < beats.size(); ++i)
      longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(beats[i] - beats[i - 1]).count());
    std::printf("migration: %.2f s for %lld rows, %.0f rows/s (target < 60 s)\n", migrateMs / 1000,
                static_cast<long long>(r.rowsCopied), r.rowsCopied / (migrateMs / 1000));
    std::printf("progress: %zu updates, longest gap %.0f ms (target <= 1000 ms)\n", beats.size() - 2, longestGap);

    const fs::path file = dir / BackupFileName(20240101);
    start = Clock::now();
    const DumpResult dump = SQLServerDBBackup(s, file);
    const double dumpMs = msSince(start);
    if (!dump.ok) throw std::runtime_error("backup failed: " + dump.error);
    std::printf("backup: %.2f s, file %.1f MB (target < 30 s)\n", dumpMs / 1000,
                static_cast<double>(fs::file_size(file)) / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "migrate_backup: %s\n", e.what());
    rc = 1;
  }
  DropSQLDB(s.DatabaseName, s.ServerName, s.SQLUsr, s.SQlpasswrd, false);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
