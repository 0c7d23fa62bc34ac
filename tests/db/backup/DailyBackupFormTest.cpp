// The daily backup from the main form's first show, on a PostgreSQL data
// source: a job that the page does not wait for, followed by a small
// progress window; the date-rollback question asked in the request before
// the job starts; one backup when a second session comes the same day or
// the kind is already running elsewhere.
#include "components/Utils.h"
#include "core/store/DBUpgrade.h"
#include "core/session/DailyBackup.h"
#include "core/store/DatabaseCreation.h"
#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "platform/secrets/Random.h"
#include "shell/Main_Form.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ServerDatabases.h"
#include "tests/support/TempDir.h"
#include "tests/ui/web/WebFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the main form in a headless browser against a database made afresh for each test. Opening a
// browser starts a session, and its start callback shows the main form; in that same request the
// backup is started as a job, held back for an answer, or refused. A job ends on its own thread,
// so a test first calls waitForJobs and then tick, which lets the page notice the end. Results are
// read from outside the form: the stored last date, the backup folder and the log. The job manager
// is shared by the whole process, so newJobs counts only ids above the mark taken in SetUp.
class DailyBackupFormTest : public webtest::WebTest {
protected:
  void SetUp() override {
    program_ = dir.path() / "program";
    data_ = program_ / "files";
    fs::create_directories(data_);
    // Must come before the settings and the ini are written below, so that the data source name
    // lands in this test's program folder.
    InitLibraryPaths(program_);

    settings_ = testsupport::PgServerSettings(data_);
    settings_.DatabaseName = made_.newName("daily");
    settings_.InitUSerData = true;
    settings_.AdminGroupName = "Administrators";
    settings_.AdminUserName = "Admin";
    settings_.AdminUserPass = "admin-pass";
    const DatabaseCreationResult made = CreateNewDatabase(settings_);
    ASSERT_TRUE(made.ok) << made.error;
    ASSERT_TRUE(settings_.SaveDBSettings());
    WriteIni("Connection", "DataSource", settings_.DatabaseName);
    conn_ = OpenAccountingConnection(AccountingConnectParams(settings_));
    // Switches the daily backup on for the new database. BackupPath keeps its default, and the
    // tests expect the files in BackUp under the data folder.
    conn_->exec("UPDATE Settings SET Setting_value = 'True' WHERE Setting_name = 'DoBackup'");
    folder_ = data_ / "BackUp";
    today_ = GetSQLServerDate(*conn_);

    // The highest id so far becomes the mark. It is taken before any browser opens, so a job
    // started by a session has a greater id.
    for (const auto& job : ProcessJobs().jobs()) lastJobBefore_ = std::max(lastJobBefore_, job->id());

    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = CreateUniMainModule;
    // The callback holds a pointer to the fixture and reads registries_ at each session's start,
    // so the fixture must outlive the sessions.
    cfg.onSessionStart = [this](web::Session& s) { ShowMainForm(s, registries_, [](TMainForm&) {}); };
    makeApp(std::move(cfg));
  }

  void TearDown() override {
    // Jobs end first, while the application and the database they work on are still there; the
    // test's own connection is closed last.
    waitForJobs();
    WebTest::TearDown();
    conn_.reset();
  }

  static void waitForJobs() {
    // Covers jobs of earlier tests too. A job still running after 60 seconds fails the test but
    // does not stop the wait for the others.
    for (const auto& job : ProcessJobs().jobs()) EXPECT_TRUE(job->waitFor(60s));
  }

  // The jobs this test started (the process's manager outlives a test).
  std::vector<std::shared_ptr<Job>> newJobs() const {
    std::vector<std::shared_ptr<Job>> jobs;
    for (const auto& job : ProcessJobs().jobs())
      if (job->id() > lastJobBefore_) jobs.push_back(job);
    return jobs;
  }

  std::int32_t storedLastDate() {
    // A setting that was never stored reads as 0, the same as never backed up.
    return std::stoi(ReadSystemSetting(*conn_, BackupLastDateSettingId, BackupLastDateSettingName, "0"));
  }

  std::set<std::string> files() const {
    std::set<std::string> n;
    // The folder may not exist before the first backup, and directory_iterator would throw on it;
    // a missing folder counts as no files.
    if (fs::exists(folder_))
      for (const auto& e : fs::directory_iterator(folder_)) n.insert(e.path().filename().string());
    return n;
  }

  // A tick of the progress window's timer, as the page sends it.
  static web::Reply tick(web::HeadlessBrowser& b) {
    // Without an open progress window there is no timer to fire, so nothing is posted and an empty
    // reply comes back.
    const web::ClientNode* timer = b.find("TJobProgressForm", "tmrPoll");
    if (!timer) return {};
    return b.postEvent(R"({"type":"timer","form":")" + timer->formId + R"(","control":")" + timer->id +
                       R"(","csrf":")" + b.csrf() + R"(","seq":)" + std::to_string(b.nextSeq()) + "}");
  }

  fs::path program_, data_, folder_;
  testsupport::MadeDatabases made_;
  TMMConnectionSettings settings_;
  std::unique_ptr<db::Connection> conn_;
  TRegistries registries_;
  std::int32_t today_ = 0;
  std::uint64_t lastJobBefore_ = 0;
};

TEST_F(DailyBackupFormTest, TheFirstShowStartsTheBackupAsAJobAndTheNextSessionFindsItDone) {
  auto b = browser();
  ASSERT_NE(b->form("TMainForm"), nullptr);
  EXPECT_EQ(b->box(), nullptr) << "no question when the dates are in order";
  ASSERT_EQ(newJobs().size(), 1u) << "the backup runs as a job";
  ASSERT_NE(b->form("TJobProgressForm"), nullptr) << "a small window follows it";
  EXPECT_EQ(b->find("TJobProgressForm", "btnCancel")->text("caption"), "Cancel");

  // The order matters: once the job has ended, a single tick is enough to close the window.
  waitForJobs();
  ASSERT_TRUE(tick(*b).ok());
  EXPECT_EQ(b->form("TJobProgressForm"), nullptr) << "the window closes when the job has ended";
  EXPECT_EQ(b->box(), nullptr) << "a backup that worked says nothing";
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)});
  EXPECT_EQ(storedLastDate(), today_);

  auto second = browser();
  EXPECT_EQ(second->form("TJobProgressForm"), nullptr) << "the same day: no second backup";
  EXPECT_EQ(newJobs().size(), 1u) << "only the first session's job";
}

TEST_F(DailyBackupFormTest, WhenTheDateWentBackTheQuestionComesFirstAndTheJobStartsWithTheAnswer) {
  // Dates are numbers of the form yyyymmdd, so adding 10000 moves one year on: 20300315 becomes
  // 20310315, whose month has a file of its own.
  const std::int32_t future = today_ + 10000;
  fs::create_directories(folder_);
  std::ofstream(folder_ / BackupFileName(future)) << "from the future";
  SaveSystemSetting(*conn_, BackupLastDateSettingId, BackupLastDateSettingName, std::to_string(future));

  struct Case {
    web::BoxResult answer;
    std::set<std::string> files;
    std::int32_t lastDate;
  };
  // No must come first. It leaves the future date and file as they were, so the second session is
  // asked again; after Yes the stored date is today and no box would appear. The check for no new
  // jobs in the second round also proves that No started none.
  const Case cases[] = {
      {web::BoxResult::No, {BackupFileName(future)}, future},
      {web::BoxResult::Yes, {BackupFileName(today_)}, today_},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer == web::BoxResult::Yes ? "Yes" : "No");
    auto b = browser();
    const web::ClientBox* box = b->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, std::string(DateRollbackQuestionEn) + " Are you sure?");
    EXPECT_TRUE(newJobs().empty()) << "nothing starts before the answer";
    ASSERT_TRUE(b->answer(k.answer).ok());
    waitForJobs();
    EXPECT_EQ(files(), k.files);
    EXPECT_EQ(storedLastDate(), k.lastDate);
  }
}

TEST_F(DailyBackupFormTest, ABackupRunningElsewhereIsNotStartedAgain) {
  // A second manager stands for another server. Its job is not in ProcessJobs, so newJobs cannot
  // see it, and the session can learn of it only through the claim on the database.
  JobManager elsewhere;
  JobStart held = elsewhere.start(BackupJobDef(settings_), [](JobContext& ctx) {
    while (!ctx.isCancelRequested()) std::this_thread::sleep_for(10ms);
  });
  ASSERT_TRUE(held.started()) << held.refusalEnglish;
  auto b = browser();
  EXPECT_EQ(b->form("TJobProgressForm"), nullptr);
  EXPECT_TRUE(newJobs().empty());
  EXPECT_TRUE(files().empty());
  const std::string log = testsupport::ReadFile(data_ / "Tallorix.LOG");
  EXPECT_NE(log.find("\"Daily backup\" is already running on this database"), std::string::npos) << log;
  // The held job loops until it is cancelled, and TearDown waits only for the process's own
  // manager, so it has to be ended here.
  held.job->cancel();
  held.job->wait();
}

TEST_F(DailyBackupFormTest, AFailedBackupIsReportedWhenItsJobEnds) {
  // A folder where the month's file should go: the dump cannot take its place.
  fs::create_directories(folder_ / BackupFileName(today_) / "inside");
  // The folder in the way is not empty, so neither renaming a file onto it nor a plain remove can
  // clear the place.
  auto b = browser();
  ASSERT_NE(b->form("TJobProgressForm"), nullptr);
  waitForJobs();
  ASSERT_TRUE(tick(*b).ok());
  EXPECT_EQ(b->form("TJobProgressForm"), nullptr);
  const web::ClientBox* box = b->box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->kind, "error");
  // Only the start of the text is compared, since the rest depends on the cause of the failure.
  EXPECT_EQ(box->text.rfind("The daily backup failed: ", 0), 0u) << box->text;
  EXPECT_EQ(storedLastDate(), 0) << "the next start tries again";
  // The one name found is the blocking folder itself; files() lists folders as well and does not
  // look inside them.
  EXPECT_EQ(files(), std::set<std::string>{BackupFileName(today_)}) << "no half-written file stays";
}

// A backup folder outside the program and data folders only wrote a log
// line: nobody learnt that no backup was being made.
TEST_F(DailyBackupFormTest, AFolderOutsideIsToldToTheFirstSessionOfTheDayInItsLanguage) {
  // A sibling of the program folder, so it lies outside both the program and the data folder. It
  // is not created here, which lets the test check that the refusal does not create it either.
  const fs::path outside = dir.path() / "elsewhere";
  conn_->exec("UPDATE Settings SET Setting_value = :P WHERE Setting_name = 'BackupPath'", {{"P", outside.string()}});
  auto first = browser();
  ASSERT_NE(first->form("TMainForm"), nullptr);
  const web::ClientBox* box = first->box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, BackupFolderRefusedEn);
  EXPECT_TRUE(newJobs().empty());
  EXPECT_FALSE(fs::exists(outside));
  const std::string log = testsupport::ReadFile(data_ / "Tallorix.LOG");
  EXPECT_NE(log.find("RunDailyBackup"), std::string::npos) << log;

  auto second = browser();
  EXPECT_EQ(second->box(), nullptr) << "told once a day";
  EXPECT_TRUE(newJobs().empty());
}

}  // namespace
