// What a login costs the server, through the real main form and login form
// in headless browser sessions.
//
//   bench_login [logins] [concurrent] [idle] [--sessions N]
//
// What it measures and prints (with the core count and build type), on
// SQLite and on PostgreSQL:
//  1. The main form's first show: the start request of a new browser, which
//     creates the session and its main form and runs FirstShow (on SQLite it
//     also connects through the default data source; the PostgreSQL session
//     gets its connection, on the session pool of its database, before).
//     Mean and max over `logins` (default 20); target under 50 ms.
//  2. A login: the Ok click of the login form with the administrator's name
//     and password (one Argon2id verification at the interactive limits, the
//     rights load, the settings and the log row). Mean and max over `logins`;
//     target under 0.5 s.
//  3. `concurrent` logins (default 20) clicked at the same moment: their wall
//     time and the process's peak resident memory (getrusage) afterwards;
//     target under 1.5 GB.
//  4. Idle logged-in sessions with their main form, as many as `--sessions N`
//     says (default 200; the positional `idle` is the same), logged in from
//     many browsers at once (more than the application lets hash at once, so
//     its password-hash places, ApplicationConfig::passwordHashesAtOnce, are
//     the limit, not this client). The browsers are dropped after their login
//     so only the server's share is counted. The process's VmRSS and VmHWM
//     (/proc/self/status) are printed before the first login and at 1,000,
//     2,000, 5,000 and 10,000 sessions (those below N, and N), with the KB a
//     session between steps and against the start: first as the process is
//     (what a server with that many sessions shows: no session has ended, so
//     no sweep has trimmed its heap), then after malloc_trim. Sessions hold a
//     pooled connection only while an event runs, so the pool's connections,
//     which the idle sessions share, are counted once. Targets: under 256 KB
//     a session, and with 10,000 idle sessions under 1 GB in all. For
//     comparison, the same is measured for database connections alone (at
//     most 500 on SQLite, a file handle each; at most 50 on PostgreSQL, whose
//     server limits its clients), opened and read like a session's. On
//     PostgreSQL this is the client side in this process; each connection
//     also has a backend process of its own. A memory figure that cannot be
//     right (zero or negative: the reading missed what was made) fails the
//     run instead of passing its target.
// The default data source is made for the SQLite run (Admin and a new random
// password). PostgreSQL runs on a new UTF-8 "C" database on the server named
// by TALLORIX_BENCH_PG or by the test server's state file in TALLORIX_TEST_PG;
// skipped with a printed line when neither is set.
#include "bench/BenchSupport.h"
#include "bench/ScratchDatabase.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/DefaultDataSource.h"
#include "core/session/MainModule.h"
#include "app/Registrations.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/web/Application.h"
#include "platform/web/HeapArenas.h"
#include "platform/web/Headless.h"
#include "shell/Main_Form.h"
#include "shell/SecLogin.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;

constexpr double kFirstShowTargetMs = 50;
constexpr double kLoginTargetMs = 500;
constexpr double kPeakTargetMb = 1536;
constexpr double kIdleSessionTargetKb = 256;
constexpr int kComparedPgConnections = 50;
// A file handle each: the comparison stops well below the open-file limit.
constexpr int kComparedSqliteConnections = 500;
constexpr int kIdleTotalSessions = 10000;
constexpr double kIdleTotalTargetMb = 1024;
// Browsers logging idle sessions in at once: well above the password-hash
// places a server has (at most 4 by default), so those are the limit.
constexpr int kIdleBrowsers = 32;

struct Figures {
  double mean = 0, max = 0;
};

Figures summarise(const std::vector<double>& ms) {
  Figures f;
  for (double v : ms) {
    f.mean += v;
    f.max = std::max(f.max, v);
  }
  if (!ms.empty()) f.mean /= static_cast<double>(ms.size());
  return f;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Resident memory now, after giving freed heap back to the system.
double residentKb() {
  ::malloc_trim(0);
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The process's resident memory and its high-water mark (VmRSS, VmHWM), in KB.
struct Resident {
  double rssKb = 0, hwmKb = 0;
};

Resident residentNow() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) r.rssKb = std::atof(line.c_str() + 6);
    else if (line.rfind("VmHWM:", 0) == 0) r.hwmKb = std::atof(line.c_str() + 6);
  }
  if (!(r.rssKb > 0)) throw std::runtime_error("no VmRSS in /proc/self/status");
  return r;
}

// As the server's sweep leaves it after sessions ended.
Resident trimmedResident() {
  ::malloc_trim(0);
  return residentNow();
}

// glibc's heap arenas now (malloc_info's heaps), to show the cap holds.
int heapArenas() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  if (!out) return -1;
  ::malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;) {
    rest.remove_prefix(rest.find("<heap nr=") + 1);
    ++count;
  }
  std::free(text);
  return count;
}

// The session counts at which the idle sessions' memory is read: the fixed
// steps below `total`, then `total`.
std::vector<int> idleSteps(int total) {
  std::vector<int> steps;
  for (int s : {1000, 2000, 5000, 10000})
    if (s < total) steps.push_back(s);
  steps.push_back(total);
  return steps;
}

double peakResidentMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KB
}

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Something was made, so its share of memory is above zero; a reading that
// says otherwise measured nothing and must not pass for a met target.
void requirePositive(double kb, const std::string& what) {
  if (!(kb > 0)) throw std::runtime_error(what + " reads " + std::to_string(kb) + " KB, which cannot be right");
}

// A new database on the PostgreSQL server with the schema and the
// administrator, dropped again at the end.
class PgBenchDatabase {
public:
  PgBenchDatabase(const std::map<std::string, std::string>& server, const std::string& password,
                  const fs::path& dataFolder)
      : scratch_(server, "login_bench_" + std::to_string(::getpid())) {
    auto conn = OpenAccountingConnection(params());
    CreateAccountingSchema(*conn);
    InitNewDatabase(*conn, DefaultAdminGroupName, password, DefaultAdminUserName, dataFolder);
  }
  const db::ConnectParams& params() const { return scratch_.params(); }

private:
  bench::ScratchPostgres scratch_;
};

// One engine's run: a web application whose sessions show the real main
// form; `preconnect` (PostgreSQL) opens each session's connection first.
class LoginBench {
public:
  LoginBench(const fs::path& root, std::string password, const db::ConnectParams* preconnect, unsigned threads)
      : password_(std::move(password)) {
    if (preconnect) preconnect_ = *preconnect;
    web::ApplicationConfig cfg;
    cfg.title = "bench";
    cfg.idleTimeout = std::chrono::hours(1);
    cfg.sweepInterval = std::chrono::milliseconds(0);
    cfg.handlerThreads = threads;
    cfg.cacheRoot = root / "cache";
    cfg.log = [](const std::string&) {};
    cfg.moduleFactory = CreateUniMainModule;
    cfg.onSessionStart = [this](web::Session& s) {
      if (preconnect_) {
        // As the connection manager opens a configured server database.
        auto* module = s.moduleAs<TUniMainModule>();
        module->Conn.SetPool(SessionPool(*preconnect_));
        module->Conn.Open();
      }
      ShowMainForm(s);
    };
    app_ = std::make_unique<web::Application>(std::move(cfg));
  }

  web::Application& app() { return *app_; }

  // A browser with the main form shown; the time of its start request.
  std::unique_ptr<web::HeadlessBrowser> open(double& firstShowMs) {
    auto b = std::make_unique<web::HeadlessBrowser>(*app_);
    // On a loaded machine logins queue behind each other's password hashes
    // (32 browsers at 4 places, each hash many times its 0.2 s when the cores
    // are shared): a slow one is a figure, not a failure.
    b->setTimeout(std::chrono::minutes(20));
    const auto start = Clock::now();
    const web::Reply r = b->start();
    firstShowMs = msSince(start);
    require(r.ok(), "start: " + r.status + " " + r.body);
    require(b->form("TMainForm") != nullptr, "no main form");
    require(b->box() == nullptr, "the first show asked a question: " + (b->box() ? b->box()->text : ""));
    return b;
  }

  // Opens the login form and types the administrator's name and password.
  void prepareLogin(web::HeadlessBrowser& b) {
    require(b.click("btnLogin").ok(), "login button");
    require(b.form("TSecLogin") != nullptr, "no login form");
    b.type("XUserName", std::string(DefaultAdminUserName));
    b.type("XPassword", password_);
  }

  // Clicks Ok; the time it took. Throws unless the main form shows the user.
  double login(web::HeadlessBrowser& b) {
    const auto start = Clock::now();
    const web::Reply r = b.click("btnOk");
    const double ms = msSince(start);
    require(r.ok(), "login: " + r.status + " " + r.body);
    require(b.box() == nullptr, "login refused: " + (b.box() ? b.box()->text : ""));
    require(b.form("TSecLogin") == nullptr, "the login form stayed open");
    const web::ClientNode* user = b.find("TMainForm", "lblUser");
    require(user && user->text("caption").find(DefaultAdminUserName) != std::string::npos,
            "the main form shows no logged-in user");
    return ms;
  }

private:
  std::string password_;
  std::optional<db::ConnectParams> preconnect_;
  std::unique_ptr<web::Application> app_;
};

// Ends the browsers' sessions (and so their database connections, which a
// PostgreSQL server counts against its limit) and waits until they are gone.
void endSessions(web::Application& app, const std::vector<std::string>& ids) {
  const std::size_t expected = app.sessionCount() - ids.size();
  for (const std::string& id : ids) app.endSession(id);
  const auto start = Clock::now();
  while (app.sessionCount() > expected) {
    require(msSince(start) < 30000, "the sessions did not end");
    app.waitIdle(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void runEngine(const char* engineName, LoginBench& bench, const db::ConnectParams& connParams, int logins,
               int concurrent, int idle) {
  std::printf("-- %s\n", engineName);

  // 1 and 2: one browser after the other.
  std::vector<double> firstShows, loginTimes;
  std::vector<std::string> ids;
  for (int i = 0; i < logins; ++i) {
    double firstShow = 0;
    auto b = bench.open(firstShow);
    firstShows.push_back(firstShow);
    bench.prepareLogin(*b);
    loginTimes.push_back(bench.login(*b));
    ids.push_back(b->cookie());
  }
  endSessions(bench.app(), ids);
  const Figures show = summarise(firstShows), login = summarise(loginTimes);
  std::printf("%-46s mean %8.2f ms  max %8.2f ms  (target < %g ms: %s)\n", "main form first show (start request)",
              show.mean, show.max, kFirstShowTargetMs, verdict(show.mean < kFirstShowTargetMs));
  std::printf("%-46s mean %8.2f ms  max %8.2f ms  (target < %g ms: %s)\n", "login (verify + rights + settings)",
              login.mean, login.max, kLoginTargetMs, verdict(login.mean < kLoginTargetMs));

  // 3: all Ok clicks released at once.
  {
    std::vector<std::unique_ptr<web::HeadlessBrowser>> browsers;
    for (int i = 0; i < concurrent; ++i) {
      double ignored = 0;
      browsers.push_back(bench.open(ignored));
      bench.prepareLogin(*browsers.back());
    }
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (auto& b : browsers)
      threads.emplace_back([&, browser = b.get()] {
        {
          std::unique_lock lock(mutex);
          go.wait(lock, [&] { return started; });
        }
        try {
          bench.login(*browser);
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          failures.emplace_back(e.what());
        }
      });
    const auto start = Clock::now();
    {
      std::lock_guard lock(mutex);
      started = true;
    }
    go.notify_all();
    for (auto& t : threads) t.join();
    const double wall = msSince(start);
    require(failures.empty(), "concurrent login: " + (failures.empty() ? "" : failures.front()));
    const double peak = peakResidentMb();
    std::printf("%-46s %8.2f ms wall; process peak resident %.1f MB (target < %g MB: %s)\n",
                (std::to_string(concurrent) + " concurrent logins").c_str(), wall, peak, kPeakTargetMb,
                verdict(peak < kPeakTargetMb));
    ids.clear();
    for (auto& b : browsers) ids.push_back(b->cookie());
    endSessions(bench.app(), ids);
  }

  // 4: idle sessions in steps, then connections alone.
  {
    const std::size_t sessionsBefore = bench.app().sessionCount();
    const Resident before = trimmedResident();
    std::printf("%-46s VmRSS %8.1f MB  VmHWM %8.1f MB  (%d sessions from %d browsers at once)\n",
                "idle sessions: before the first login", before.rssKb / 1024.0, before.hwmKb / 1024.0, idle,
                kIdleBrowsers);
    std::printf("  %8s %8s %9s %10s %10s %10s %12s %12s %12s\n", "sessions", "seconds", "logins/s", "VmRSS MB",
                "trimmed MB", "VmHWM MB", "KB/s. step", "KB/s. all", "KB/s. as is");
    ids.clear();
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string failure;
    int previousCount = 0;
    Resident previous = before, asIs{}, trimmed = before;
    double loginSeconds = 0;
    for (const int target : idleSteps(idle)) {
      const auto start = Clock::now();
      std::vector<std::thread> threads;
      for (int w = 0; w < kIdleBrowsers; ++w)
        threads.emplace_back([&] {
          for (int i; !failed && (i = next++) < target;) {
            try {
              double ignored = 0;
              auto b = bench.open(ignored);
              bench.prepareLogin(*b);
              bench.login(*b);
              std::lock_guard lock(mutex);
              ids.push_back(b->cookie());
              // Dropping the browser leaves its session on the server until it idles out.
            } catch (const std::exception& e) {
              std::lock_guard lock(mutex);
              if (!failed) failure = e.what();
              failed = true;
            }
          }
        });
      for (auto& t : threads) t.join();
      require(!failed, "idle session login: " + failure);
      // Indices past the target were taken and not used.
      next = target;
      const double seconds = msSince(start) / 1000.0;
      loginSeconds += seconds;
      asIs = residentNow();
      trimmed = trimmedResident();
      std::printf("  %8d %8.0f %9.1f %10.1f %10.1f %10.1f %12.1f %12.1f %12.1f\n", target, seconds,
                  (target - previousCount) / seconds, asIs.rssKb / 1024.0, trimmed.rssKb / 1024.0,
                  trimmed.hwmKb / 1024.0, (trimmed.rssKb - previous.rssKb) / (target - previousCount),
                  (trimmed.rssKb - before.rssKb) / target, (asIs.rssKb - before.rssKb) / target);
      std::fflush(stdout);
      previous = trimmed;
      previousCount = target;
    }
    require(bench.app().sessionCount() == sessionsBefore + static_cast<std::size_t>(idle),
            "the idle sessions did not all stay");
    const double perSession = (trimmed.rssKb - before.rssKb) / idle;
    endSessions(bench.app(), ids);

    // A PostgreSQL server takes a hundred or so clients; the sessions above
    // never needed as many, since they share the pool.
    const int compared = std::min(idle, connParams.engine == db::Engine::PostgreSQL ? kComparedPgConnections
                                                                                     : kComparedSqliteConnections);
    const double connBefore = residentKb();
    std::vector<std::unique_ptr<db::Connection>> conns;
    for (int i = 0; i < compared; ++i) {
      conns.push_back(OpenAccountingConnection(connParams));
      // Read what a logged-in session has read, so each connection holds its pages.
      conns.back()->query("SELECT User_id, User_pass FROM secUsers WHERE User_name = :Name",
                          {{"Name", std::string(DefaultAdminUserName)}});
      conns.back()->query("SELECT Setting_id, Setting_value FROM Settings");
    }
    const double connAfter = residentKb();
    const double perConn = (connAfter - connBefore) / compared;
    std::printf("%-46s %8.1f KB  (%d sessions, trimmed %.0f -> %.0f KB resident; target < %g KB: %s)\n",
                "idle logged-in session, pool counted once", perSession, idle, before.rssKb, trimmed.rssKb,
                kIdleSessionTargetKb, verdict(perSession < kIdleSessionTargetKb));
    std::printf("%-46s %8.1f MB  (as is; %.1f MB trimmed, %.1f MB at most; %d sessions logged in in %.0f s; %d heap "
                "arenas)\n",
                "  resident with them, the process in all", asIs.rssKb / 1024.0, trimmed.rssKb / 1024.0,
                trimmed.hwmKb / 1024.0, idle, loginSeconds, heapArenas());
    // The target speaks of 10,000 sessions; a smaller run is no verdict on it.
    // It is judged on the process as it is, untrimmed.
    if (idle >= kIdleTotalSessions)
      std::printf("%-46s %8.1f MB  (target < %g MB: %s)\n", "  resident with 10,000 idle sessions", asIs.rssKb / 1024.0,
                  kIdleTotalTargetMb, verdict(asIs.rssKb / 1024.0 < kIdleTotalTargetMb));
    else
      std::printf("  (target under %g MB with %d idle sessions: not judged at %d)\n", kIdleTotalTargetMb,
                  kIdleTotalSessions, idle);
    std::printf("%-46s %8.1f KB  (%d connections%s)\n", "  a database connection alone, for comparison", perConn,
                compared,
                connParams.engine == db::Engine::PostgreSQL ? ", client side; each has its own backend process"
                                                            : "");
    requirePositive(perSession, "the idle session's share of resident memory");
    requirePositive(perConn, "a database connection's share of resident memory");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // [logins] [concurrent] [idle], and --sessions N for the idle count.
  std::vector<int> positional;
  int idle = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sessions" && i + 1 < argc) idle = std::max(1, std::atoi(argv[++i]));
    else positional.push_back(std::max(1, std::atoi(argv[i])));
  }
  const int logins = positional.size() > 0 ? positional[0] : 20;
  const int concurrent = positional.size() > 1 ? positional[1] : 20;
  if (idle == 0) idle = positional.size() > 2 ? positional[2] : 200;
  // As the server starts, so that the sessions' memory is measured as there.
  web::limitHeapArenas();
  std::printf("bench_login: %d logins, %d concurrent, %d idle sessions; %u cores; build %s\n", logins, concurrent,
              idle, std::thread::hardware_concurrency(), bench::buildType());
  try {
    RegisterAccountingFunctions();
    RegisterAllScreens();
    FreezeRegistries();
    const fs::path root = fs::temp_directory_path() / ("bench_login_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path program = root / "program";
    fs::create_directories(program / "files");
    InitLibraryPaths(program);
    const DefaultDataSourceResult made = CreateDefaultDataSource(program / "files");
    require(made.created && !made.adminPassword.empty(), "the default data source was not made");
    // As many handler threads as logins come at once: a login waiting for its
    // password-hash place holds its handler thread.
    const unsigned threads = std::max({4u, static_cast<unsigned>(concurrent), std::thread::hardware_concurrency(),
                                       static_cast<unsigned>(kIdleBrowsers) + 4});

    {
      db::ConnectParams sqlite;
      sqlite.engine = db::Engine::SQLite;
      sqlite.file = program / "files" / "default.db";
      require(fs::exists(sqlite.file), "no default.db");
      LoginBench bench(root / "sqlite", made.adminPassword, nullptr, threads);
      runEngine("SQLite (default data source)", bench, sqlite, logins, concurrent, idle);
    }
    const auto server = bench::pgServer();
    if (server.empty()) {
      std::printf("-- PostgreSQL: skipped (neither TALLORIX_BENCH_PG nor TALLORIX_TEST_PG is set)\n");
    } else {
      PgBenchDatabase pg(server, made.adminPassword, program / "files");
      LoginBench bench(root / "pg", made.adminPassword, &pg.params(), threads);
      runEngine("PostgreSQL", bench, pg.params(), logins, concurrent, idle);
    }
    fs::remove_all(root);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_login failed: %s\n", e.what());
    return 1;
  }
}
