// The server core's per-session costs.
//
//   bench_session_core [sessions] [rounds]
//
// What it measures and prints (with the core count and build type):
//  1. Creating a browser session up to its main form's data: the start
//     request of a headless browser, which makes the session, its module
//     (data folder, language from the INI file) and a main form of about 40
//     controls prepared with its navigator buttons; the connection is not
//     opened. Mean and p99 over `sessions` sessions (default 2000); target
//     under 5 ms.
//  2. Taking a pooled connection (db::Pool) and giving it back, on SQLite and
//     PostgreSQL: mean and p99 over `rounds` x 100 takes; target under 0.1 ms.
//  3. LoadSettings for one user on SQLite and PostgreSQL after the first load
//     made the rows: mean and p99 over `rounds` loads (default 1000); target
//     under 2 ms.
// PostgreSQL runs on a new UTF-8 "C" database on the server named by
// TALLORIX_BENCH_PG (libpq keywords, "host=127.0.0.1 port=5432 user=me"), or
// else by the state file of the test server in TALLORIX_TEST_PG; skipped with
// a printed line when neither is set.
#include "bench/BenchSupport.h"
#include "bench/ScratchDatabase.h"
#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/FormPrep.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "core/session/Settings.h"
#include "platform/db/Connection.h"
#include "platform/db/Pool.h"
#include "platform/secrets/SecretKey.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::buildType;
using bench::msSince;
using bench::pgServer;

struct Figures {
  double mean = 0, p99 = 0, max = 0;
};

Figures summarise(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  f.mean = sum / static_cast<double>(ms.size());
  f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  f.max = ms.back();
  return f;
}

void print(const char* what, const Figures& f, double targetMs) {
  std::printf("%-44s mean %9.4f ms  p99 %9.4f ms  max %9.4f ms  (target < %g ms: %s)\n", what, f.mean, f.p99, f.max,
              targetMs, f.mean < targetMs ? "met" : "MISSED");
}

// A database with the accounting schema for the lifetime of the object.
class BenchDatabase {
public:
  BenchDatabase(db::Engine engine, const fs::path& folder, const std::map<std::string, std::string>& server) {
    if (engine == db::Engine::SQLite) {
      params_.engine = engine;
      params_.file = folder / "bench.db";
      params_.create = true;
    } else {
      pg_.emplace(server, "session_bench_" + std::to_string(::getpid()));
      params_ = pg_->params();
    }
    auto conn = OpenAccountingConnection(params_);
    CreateAccountingSchema(*conn);
  }
  const db::ConnectParams& params() const { return params_; }

private:
  std::optional<bench::ScratchPostgres> pg_;
  db::ConnectParams params_;
};

void benchSessions(int sessions, const fs::path& root) {
  const fs::path program = root / "program";
  fs::create_directories(program);
  InitLibraryPaths(program);
  {
    std::ofstream ini(program / "Tallorix.ini");
    ini << "[Lang]\nRTL_127.0.0.1_0_0_0=1\n";
  }
  web::ApplicationConfig cfg;
  cfg.title = "bench";
  cfg.idleTimeout = std::chrono::minutes(30);
  cfg.sweepInterval = std::chrono::milliseconds(0);
  cfg.handlerThreads = 2;
  cfg.cacheRoot = root / "cache";
  cfg.log = [](const std::string&) {};
  cfg.moduleFactory = CreateUniMainModule;
  cfg.onSessionStart = [](web::Session& s) {
    TUniMainModule* m = UniMainModule();
    auto* f = s.createForm<web::Form>("MainForm", "TMainForm");
    auto* top = f->add<web::Panel>("PFCaption");
    top->setCaption(m->LangText("النظام", "System"));
    f->add<web::Label>("lblData", m->DataFolder.string());
    f->add<web::Label>("lblFirm", std::to_string(m->CurrentFirm()) + "/" + std::to_string(m->CurrentYear()));
    for (int i = 0; i < 24; ++i) f->add<web::Button>("btnCommand" + std::to_string(i), "Command");
    for (const char* n : {"btnAdd_db", "btn_Edit_db", "btn_Save_db", "btn_Cancel_db", "btn_Del_db", "btnFirst_db",
                          "btnPrior_db", "btnNext_db", "btnLast_db", "btnClose", "btnRefresh", "btnPrint"})
      f->add<web::Button>(n);
    PrepareForm(*f, true);
    UpdateNavButtons(*f, {});
    f->showMain();
  };
  web::Application app(std::move(cfg));

  std::vector<std::unique_ptr<web::HeadlessBrowser>> browsers;
  browsers.reserve(static_cast<std::size_t>(sessions));
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(sessions));
  for (int i = 0; i < sessions; ++i) {
    auto b = std::make_unique<web::HeadlessBrowser>(app, i % 2 ? "127.0.0.1" : "10.1.2.3");
    const auto start = Clock::now();
    const web::Reply r = b->start();
    ms.push_back(msSince(start));
    if (!r.ok() || !b->find("btnAdd_db")) throw std::runtime_error("session start failed: " + r.body);
    browsers.push_back(std::move(b));
  }
  print("session up to its main form's data", summarise(ms), 5);
  browsers.clear();
}

void benchPool(const char* engine, const db::ConnectParams& params, int rounds) {
  db::Pool pool(params);
  { auto warm = pool.acquire(); }
  std::vector<double> ms;
  const int perRound = 100;
  ms.reserve(static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < perRound; ++i) {
      db::Lease lease = pool.acquire();  // given back at the end of the step
    }
    ms.push_back(msSince(start) / perRound);
  }
  print((std::string("pooled connection, ") + engine + " (per take)").c_str(), summarise(ms), 0.1);
}

void benchSettings(const char* engine, const db::ConnectParams& params, const fs::path& program, int rounds) {
  std::optional<secrets::SecretKey> key;
  SettingsContext ctx;
  ctx.programFolder = program;
  ctx.secretKey = [&]() -> const secrets::SecretKey& {
    if (!key) key.emplace(secrets::SecretKey::loadOrCreate(program));
    return *key;
  };
  ctx.log = [](std::string_view) {};
  Tx11AdoConnection conn("Conn");
  conn.SetConnectParams(params);
  conn.Open();
  const std::int32_t user = 1;
  {
    TSetupDataRec first;
    LoadSettings(conn, first, user, 0, ctx);  // makes the missing rows
  }
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    TSetupDataRec rec;
    const auto start = Clock::now();
    LoadSettings(conn, rec, user, 0, ctx);
    ms.push_back(msSince(start));
  }
  print((std::string("LoadSettings for one user, ") + engine).c_str(), summarise(ms), 2);
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  std::printf("session_core: %u cores, build %s, %d session(s), %d round(s)\n", std::thread::hardware_concurrency(),
              buildType(), sessions, rounds);
  const fs::path root = fs::temp_directory_path() / ("session_bench_" + std::to_string(::getpid()));
  fs::create_directories(root);
  int status = 0;
  try {
    benchSessions(sessions, root);
    {
      BenchDatabase sqlite(db::Engine::SQLite, root, {});
      benchPool("SQLite", sqlite.params(), rounds);
      benchSettings("SQLite", sqlite.params(), root / "program", rounds);
    }
    const auto server = pgServer();
    if (server.empty()) {
      std::printf("PostgreSQL: skipped (set TALLORIX_BENCH_PG or TALLORIX_TEST_PG)\n");
    } else {
      BenchDatabase pg(db::Engine::PostgreSQL, root, server);
      benchPool("PostgreSQL", pg.params(), rounds);
      benchSettings("PostgreSQL", pg.params(), root / "program", rounds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "session_core: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
