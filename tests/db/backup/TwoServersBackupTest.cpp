// Two real server processes on one PostgreSQL database: the daily backup is
// an exclusive job, so while the first server's backup runs, the second
// server's first session is refused with the holder named, and only the
// first server writes the month's file.
//
// The first server's pg_dump is held up by a lock that this test keeps on a
// table of the books (pg_dump waits for it), so the two runs surely overlap.
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseBackup.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/Schema.h"
#include "components/Utils.h"
#include "tests/support/ServerDatabases.h"
#include "tests/support/TempDir.h"
#include "tests/unit/http/TestHttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string twoServersReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One `tallorix --home HOME` process, its output in HOME/out.log; killed
// when it goes, so a failing test leaves nothing running.
class TwoServersProcess {
public:
  TwoServersProcess(const fs::path& home, unsigned short port) : home_(home), port_(port) {
    std::ofstream(home / "Tallorix.ini", std::ios::app) << "[Port]\nHTTP=" << port << "\n";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = (home / "out.log").string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> args{TALLORIX_BINARY, "--home", home.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, TALLORIX_BINARY, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
  }
  ~TwoServersProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }
  std::string output() const { return twoServersReadFile(home_ / "out.log"); }

  // Waits until it serves (sanitizer builds start slowly).
  bool waitServing() const {
    for (int i = 0; i < 300; ++i) {
      if (output().find("Tallorix serving on") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // A browser session's start: the main form's first show, which starts the
  // daily backup when it is due.
  std::optional<testhttp::Response> startSession() const {
    testhttp::Socket s = testhttp::connectTo(port_);
    const std::string body = "{}";
    testhttp::sendAll(s, "POST /_s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
    return testhttp::readResponse(s, false, 60s);
  }

  // SIGTERM and the exit code (the server joins its jobs on the way out).
  std::optional<int> stop() {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

private:
  fs::path home_;
  unsigned short port_;
  pid_t pid_ = -1;
};

class TwoServersBackupTest : public ::testing::Test {
protected:
  // A program folder whose data source is the shared database.
  fs::path makeHome(const std::string& name) {
    const fs::path home = root_.path() / name;
    fs::create_directories(home / "files");
    InitLibraryPaths(home);
    TMMConnectionSettings s = settings_;
    s.DataFolder = home / "files";
    EXPECT_TRUE(s.SaveDBSettings());
    WriteIni("Connection", "DataSource", s.DatabaseName);
    return home;
  }

  // Whether process `pid` holds an advisory lock in the database: the
  // backup's claim, taken by its job's own connection.
  bool holdsClaim(db::Connection& conn, pid_t pid) {
    return conn
               .query("SELECT COUNT(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                      "WHERE l.locktype = 'advisory' AND l.granted AND a.application_name LIKE :app",
                      {{"app", "tallorix-job:" + std::to_string(pid) + ":%"}})
               .scalar()
               .asInt() > 0;
  }

  static std::vector<std::string> backupFiles(const fs::path& home) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "BackUp", ec)) names.push_back(e.path().filename().string());
    return names;
  }

  testsupport::TempDir root_;
  testsupport::MadeDatabases made_;
  TMMConnectionSettings settings_;
};

TEST_F(TwoServersBackupTest, OneDatabaseTwoServersOneBackup) {
  settings_ = testsupport::PgServerSettings(root_.path());
  settings_.DatabaseName = made_.newName("two_servers");
  settings_.InitUSerData = true;
  settings_.AdminGroupName = "Administrators";
  settings_.AdminUserName = "Admin";
  settings_.AdminUserPass = "admin-pass";
  const DatabaseCreationResult created = CreateNewDatabase(settings_);
  ASSERT_TRUE(created.ok) << created.error;
  auto conn = OpenAccountingConnection(AccountingConnectParams(settings_));
  // Each server backs up into BackUp of its own program folder.
  ASSERT_EQ(conn->exec("UPDATE Settings SET Setting_value = 'True' WHERE lower(Setting_name) = 'dobackup'"), 1);
  ASSERT_EQ(conn->exec("UPDATE Settings SET Setting_value = 'BackUp' WHERE lower(Setting_name) = 'backuppath'"), 1);
  const std::int32_t today = GetSQLServerDate(*conn);

  const fs::path homeA = makeHome("a"), homeB = makeHome("b");
  TwoServersProcess a(homeA, testhttp::freePort());
  TwoServersProcess b(homeB, testhttp::freePort());
  ASSERT_GT(a.pid(), 0);
  ASSERT_GT(b.pid(), 0);
  ASSERT_TRUE(a.waitServing()) << a.output();
  ASSERT_TRUE(b.waitServing()) << b.output();

  // pg_dump of the first server waits for this lock.
  auto locker = OpenAccountingConnection(AccountingConnectParams(settings_));
  locker->execRaw("BEGIN");
  locker->execRaw("LOCK TABLE Journals_2 IN ACCESS EXCLUSIVE MODE");

  auto first = a.startSession();
  ASSERT_TRUE(first && first->status == 200) << a.output();
  bool claimed = false;
  for (int i = 0; i < 300 && !claimed; ++i) {
    claimed = holdsClaim(*conn, a.pid());
    if (!claimed) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(claimed) << "the first server's backup runs; its output: " << a.output();

  auto second = b.startSession();
  ASSERT_TRUE(second && second->status == 200) << b.output();
  const std::string logB = twoServersReadFile(homeB / "files" / "Tallorix.LOG");
  EXPECT_NE(logB.find("\"Daily backup\" is already running on this database (process " + std::to_string(a.pid())),
            std::string::npos)
      << "the second server names the first as the holder; its log: " << logB;
  EXPECT_FALSE(holdsClaim(*conn, b.pid()));

  locker->execRaw("ROLLBACK");
  // The job stores the date after the month's file is in place.
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    done = ReadSystemSetting(*conn, BackupLastDateSettingId, BackupLastDateSettingName, "0") == std::to_string(today);
    if (!done) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(done) << "the first server's backup ends; its log: "
                    << twoServersReadFile(homeA / "files" / "Tallorix.LOG");
  EXPECT_EQ(backupFiles(homeA), std::vector<std::string>{BackupFileName(today)}) << "the month's file";
  EXPECT_TRUE(backupFiles(homeB).empty()) << "the second server made no backup";

  EXPECT_EQ(a.stop(), std::optional<int>(0)) << a.output();
  EXPECT_EQ(b.stop(), std::optional<int>(0)) << b.output();
}

}  // namespace
