// The daily backup of a PostgreSQL database: the month's file that
// pg_restore reads back into the same books, the decisions on a real
// database and folder, a failed dump that keeps the last good file, and
// retention after a run.
#include "components/Utils.h"
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseBackup.h"
#include "core/store/PgTools.h"
#include "core/store/Schema.h"
#include "platform/secrets/Random.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

class BackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    books_ = std::make_unique<testsupport::BooksDb>(db::Engine::PostgreSQL);
    conn_ = books_->open();
    const testsupport::PgParams& p = books_->params().pg;
    settings_.InitConn();
    settings_.EngineType = etSQLServer;
    settings_.ConnectionType = dbctServer;
    settings_.ServerName = p.at("host") + ":" + p.at("port");
    settings_.SQLUsr = p.at("user");
    settings_.DatabaseName = p.at("dbname");
    folder_ = tmp_.path() / "BackUp";
    fs::create_directories(folder_);
    today_ = GetSQLServerDate(*conn_);
  }

  BackupRequest request(std::optional<bool> answer = std::nullopt, int count = 1) const {
    BackupRequest r;
    r.settings = settings_;
    r.folder = folder_;
    r.count = count;
    r.rollbackAnswer = answer;
    return r;
  }

  std::int32_t storedLastDate() {
    return std::stoi(ReadSystemSetting(*conn_, BackupLastDateSettingId, BackupLastDateSettingName, "0"));
  }
  void setLastDate(std::int32_t date) {
    SaveSystemSetting(*conn_, BackupLastDateSettingId, BackupLastDateSettingName, std::to_string(date));
  }

  std::set<std::string> files() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(folder_)) n.insert(e.path().filename().string());
    return n;
  }

  fs::path monthFile() const { return folder_ / BackupFileName(today_); }

  testsupport::TempDir tmp_;
  std::unique_ptr<testsupport::BooksDb> books_;
  std::unique_ptr<db::Connection> conn_;
  TMMConnectionSettings settings_;
  fs::path folder_;
  std::int32_t today_ = 0;
};

TEST_F(BackupTest, TheMonthsFileRestoresToTheSameBooks) {
  conn_->exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits, Credits, "
              "Remarks) VALUES (1, 1, 2, 9, 10201, 0, :d, 0, 'دفعة')",
              {{"d", *db::Money::parse("98765.4321")}});
  conn_->exec("UPDATE Firms SET Name_a = 'شركة' WHERE Firm_id = 1");
  setLastDate(0);
  const std::string before = testsupport::DumpBooks(*conn_);  // the date of the backup is stored after it
  const BackupOutcome out = BackUpSQLDataBase(request(), *conn_);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.action, BackupAction::Full);
  EXPECT_EQ(out.file, monthFile());
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)}) << "no temporary file stays";
  EXPECT_EQ(storedLastDate(), today_);

  // Into a scratch database, then table by table.
  testsupport::FreshPgDatabase scratch;
  db::ConnectParams target = books_->params();
  target.statementHook = {};
  target.pg = scratch.params();
  const PgToolResult restored =
      RunPgTool("pg_restore", {"--no-owner", "--exit-on-error", "--dbname=" + scratch.name(), out.file.string()},
                target);
  ASSERT_TRUE(restored.ok) << restored.error;
  auto copy = OpenAccountingConnection(target);
  EXPECT_EQ(testsupport::DumpBooks(*copy), before);
  EXPECT_EQ(copy->query("SELECT Debits FROM Journals_2 WHERE Journal_id = 9").scalar().asMoney(),
            *db::Money::parse("98765.4321"));
}

TEST_F(BackupTest, DecisionsOnARealDatabaseAndFolder) {
  // Never backed up: a full backup.
  ASSERT_TRUE(BackUpSQLDataBase(request(), *conn_).ok);
  const auto firstWrite = fs::last_write_time(monthFile());

  // The same day again: nothing is written.
  BackupOutcome again = BackUpSQLDataBase(request(), *conn_);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.action, BackupAction::Nothing);
  EXPECT_EQ(fs::last_write_time(monthFile()), firstWrite);

  // The server's date lies before the last backup: without an answer nothing
  // happens; with Yes the later month's file goes and today's is written.
  const std::int32_t future = today_ + 10000;  // the same month next year
  setLastDate(future);
  fs::remove(monthFile());
  std::ofstream(folder_ / BackupFileName(future)) << "a backup from the future";

  BackupOutcome unanswered = BackUpSQLDataBase(request(), *conn_);
  EXPECT_FALSE(unanswered.ok);
  EXPECT_EQ(unanswered.action, BackupAction::AskRollback);
  BackupOutcome no = BackUpSQLDataBase(request(false), *conn_);
  EXPECT_FALSE(no.ok);
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(future)});
  EXPECT_EQ(storedLastDate(), future);

  BackupOutcome yes = BackUpSQLDataBase(request(true), *conn_);
  ASSERT_TRUE(yes.ok) << yes.error;
  EXPECT_EQ(yes.action, BackupAction::DeleteLastThenFull);
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)});
  EXPECT_EQ(storedLastDate(), today_);
}

TEST_F(BackupTest, AFailedDumpKeepsTheLastGoodFile) {
  std::ofstream(monthFile()) << "last good backup";
  setLastDate(0);
  BackupRequest r = request();
  r.settings.DatabaseName = "no_such_database_" + secrets::randomHex(3);
  const BackupOutcome out = BackUpSQLDataBase(r, *conn_);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.error.find("no_such_database"), std::string::npos) << out.error;
  EXPECT_EQ(testsupport::ReadFile(monthFile()), "last good backup");
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)}) << "the failed dump's file is gone";
  EXPECT_EQ(storedLastDate(), 0) << "the next start tries again";
}

// After the date went back, the month's last good file was deleted before
// pg_dump ran, so a failed dump left no backup of that month.
TEST_F(BackupTest, AFailedDumpAfterTheDateWentBackKeepsTheMonthsFile) {
  std::ofstream(monthFile()) << "last good backup";
  setLastDate(today_ + 1);  // later the same month
  BackupRequest r = request(true);
  r.settings.DatabaseName = "no_such_database_" + secrets::randomHex(3);
  const BackupOutcome out = BackUpSQLDataBase(r, *conn_);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.action, BackupAction::DeleteLastThenFull);
  EXPECT_EQ(testsupport::ReadFile(monthFile()), "last good backup");
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)});
  EXPECT_EQ(storedLastDate(), today_ + 1);

  // The later month's file of a date that went back a year stays too.
  const std::int32_t future = today_ + 10000;
  std::ofstream(folder_ / BackupFileName(future)) << "from the future";
  setLastDate(future);
  EXPECT_FALSE(BackUpSQLDataBase(r, *conn_).ok);
  EXPECT_EQ(testsupport::ReadFile(folder_ / BackupFileName(future)), "from the future");
}

TEST_F(BackupTest, ACancelledDumpKeepsTheLastGoodFileToo) {
  std::ofstream(monthFile()) << "last good backup";
  const BackupOutcome out = BackUpSQLDataBase(request(), *conn_, [] { return true; });
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(testsupport::ReadFile(monthFile()), "last good backup");
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)});
}

TEST_F(BackupTest, ARunKeepsTheNewestFilesOfTheCount) {
  for (const char* old : {"200001.bak", "200002.bak", "200003.bak", "200001.zip", "readme.txt"})
    std::ofstream(folder_ / old) << old;
  struct Case {
    int count;
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {3, {"200002.bak", "200003.bak", BackupFileName(today_), "200001.zip", "readme.txt"}},
      {1, {BackupFileName(today_), "200001.zip", "readme.txt"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    setLastDate(0);
    const BackupOutcome out = BackUpSQLDataBase(request(std::nullopt, k.count), *conn_);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(files(), k.kept);
  }
}

}  // namespace
