// The job facility on both engines: end states and progress, jobs that
// outlive whoever started them, shutdown, and exclusive kinds once per
// database, in one process and across two.
#include "core/store/DBUpgrade.h"
#include "core/session/Jobs.h"
#include "tests/support/BooksDb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs jobs through a JobManager and checks their end state, progress, lifetime and the claim that
// keeps an exclusive kind to one run per database. Tests hold a job at a promise or let it loop
// until cancelled, so that its running state can be observed before it ends. Claims across
// processes are tested with a spawned helper that reports on its output whether it got the kind
// and holds it until its input closes or it is killed. The file engine keeps claims as table rows
// with a heartbeat, while the other engine uses advisory locks, so several expectations differ by
// engine.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A second server process holding (or trying to hold) an exclusive kind.
class HolderProcess {
public:
  // Starts the helper with its standard input and output connected to two pipes. The parent keeps
  // the write end of the first and the read end of the second.
  explicit HolderProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps a later helper from inheriting this one's pipe ends. A stray copy of the
    // write end would stop this helper from seeing end of input in finish(). The copies made by
    // dup2 onto 0 and 1 do not carry the flag and survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> all{TALLORIX_JOB_HOLDER};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer into the strings of all, so that vector must be complete before this loop
    // and must outlive the spawn call. The list ends with a null pointer, as the spawn call
    // requires.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, TALLORIX_JOB_HOLDER, &fa, nullptr, argv.data(), environ);
    // The parent also drops the child's two pipe ends. If it kept out[1] open, reading would never
    // report end of file after the child died.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // posix_spawn returns its error code directly, so the text is made from rc and not from errno.
    if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  }
  ~HolderProcess() {
    // finish() and crash() leave pid_ at -1, so the kill is for a helper still running when a test
    // leaves early, for example through a failed ASSERT.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
    closeStdin();
    if (stdout_ >= 0) ::close(stdout_);
  }

  // Its one line ("claimed" or "refused: ..."), waiting up to 20 s.
  std::string firstLine() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      // Waiting in slices of 100 ms lets the loop look at its deadline again even when the helper
      // stays silent.
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      // Reading one byte at a time takes nothing beyond the newline. End of file leaves the loop,
      // and whatever arrived so far is returned.
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line.empty() ? "(no answer)" : line;
  }
  // Closing its input ends it cleanly (it cancels its job and releases).
  int finish() {
    // The input must be closed before waiting, because the helper ends on end of input and the
    // wait would otherwise block.
    closeStdin();
    return reap();
  }
  // A crash: no chance to release anything.
  void crash() {
    ::kill(pid_, SIGKILL);
    reap();
  }

private:
  void closeStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Waits for the child and returns its exit code, or -1 if a signal ended it. A wait interrupted
  // by a signal is repeated.
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the process number may be reused by the system, so it is forgotten here and the
    // destructor cannot signal a stranger.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// Gives each test a books database upgraded to hold claims, together with job definitions and
// timings that suit a quick run.
class JobsTest : public testsupport::BothEngines {
protected:
  void SetUp() override {
    BothEngines::SetUp();
    // Revision 3 brings the claims table of the file engine.
    UpgradeDB(db());
  }

  JobDef def(std::string kind, bool exclusive = true) {
    JobDef s;
    s.kind = std::move(kind);
    s.captionEnglish = "Daily backup";
    s.captionArabic = "النسخ الاحتياطي اليومي";
    s.exclusive = exclusive;
    db::ConnectParams p = books().params();
    // The hook is removed from this copy of the parameters, so statements on the job's own
    // connection do not pass through the fixture's hook.
    p.statementHook = {};
    s.database = p;
    return s;
  }

  // Builds the helper's arguments in a fixed order: kind, heartbeat, stale time, engine, then the
  // connection details. The default times match quick(), so both processes judge a stale claim
  // alike.
  std::vector<std::string> holderArgs(const std::string& kind, int heartbeatMs = 100, int staleMs = 1500) {
    std::vector<std::string> a{kind, std::to_string(heartbeatMs), std::to_string(staleMs)};
    if (isPg()) {
      a.push_back("pg");
      for (const auto& [k, v] : books().params().pg) a.push_back(k + "=" + v);
    } else {
      a.push_back("sqlite");
      a.push_back(books().params().file.string());
    }
    return a;
  }

  // Work that runs until it is cancelled.
  static void untilCancelled(JobContext& ctx) {
    while (!ctx.isCancelRequested()) std::this_thread::sleep_for(5ms);
    ctx.throwIfCancelled();
  }

  // Advisory locks leave no rows to count, so the answer there is a constant 0 and the table is
  // not queried.
  std::int64_t claimRows() { return isPg() ? 0 : count("SELECT COUNT(*) FROM Job_Claims"); }

  // A claim goes stale after 1500 ms, the time of 15 heartbeats at 100 ms, so a brief delay does
  // not cost a live job its claim.
  JobManagerOptions quick() const {
    JobManagerOptions o;
    o.heartbeatInterval = 100ms;
    o.staleAfter = 1500ms;
    return o;
  }
};

TEST_P(JobsTest, EndStatesFollowTheWork) {
  struct Case {
    const char* label;
    JobManager::Work work;
    bool cancelFirst;
    JobState state;
    std::string message;
  };
  const Case cases[] = {
      {"finishes with a closing text", [](JobContext& c) { c.setResultMessage("done: 3 tables"); }, false,
       JobState::Finished, "done: 3 tables"},
      {"a failure keeps its message", [](JobContext&) { throw std::runtime_error("disk full"); }, false,
       JobState::Failed, "disk full"},
      {"a database failure too",
       [](JobContext& c) { c.connection().exec("INSERT INTO NoSuchTable VALUES (1)"); }, false, JobState::Failed,
       ""},
      {"cancelled work stops at its check", &JobsTest::untilCancelled, true, JobState::Cancelled, ""},
      {"work that ignores a late cancel still finishes", [](JobContext&) {}, true, JobState::Finished, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    JobManager jobs;
    std::promise<void> go;
    // The gate holds the work back until the test has seen the Running state and, where asked,
    // requested the cancel. Without it a short job could end first.
    std::shared_future<void> gate = go.get_future().share();
    JobStart s = jobs.start(def("Work", false), [&k, gate](JobContext& c) {
      gate.wait();
      k.work(c);
    });
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.job->progress().state, JobState::Running);
    if (k.cancelFirst) s.job->cancel();
    go.set_value();
    ASSERT_TRUE(s.job->waitFor(10s));
    const JobProgress end = s.job->progress();
    EXPECT_EQ(end.state, k.state);
    // An empty message in the table means that the text is not compared. For failures the next
    // check still demands some text.
    if (!k.message.empty()) {
      EXPECT_EQ(end.message, k.message);
    }
    if (k.state == JobState::Failed) {
      EXPECT_FALSE(end.message.empty());
    }
  }
}

TEST_P(JobsTest, ProgressIsReadWhileTheJobRunsOnItsOwnConnection) {
  JobManager jobs;
  std::promise<void> published, release;
  std::shared_future<void> gate = release.get_future().share();
  // Starts at -1 so that a query that never ran cannot be mistaken for a count of 0.
  std::atomic<std::int64_t> accounts{-1};
  JobStart s = jobs.start(def("Work", false), [&](JobContext& c) {
    accounts = c.connection().query("SELECT COUNT(*) FROM Accounts").scalar().asInt();
    c.setTotal(10);
    c.setStep("Filling table Accounts");
    c.setPosition(7);
    // 7 + 5 would be 12, and the position stops at the total of 10.
    c.advance(5);  // never beyond the total
    // Publishing after the last update guarantees that the test reads the finished set of values,
    // while the gate keeps the job in its Running state.
    published.set_value();
    gate.wait();
  });
  ASSERT_TRUE(s.started());
  ASSERT_EQ(published.get_future().wait_for(10s), std::future_status::ready);
  JobProgress mid = s.job->progress();
  EXPECT_EQ(mid.state, JobState::Running);
  EXPECT_EQ(mid.step, "Filling table Accounts");
  EXPECT_EQ(mid.total, 10);
  EXPECT_EQ(mid.position, 10);
  EXPECT_EQ(accounts.load(), 32) << "the job's own connection reads the books";
  release.set_value();
  ASSERT_TRUE(s.job->waitFor(10s));
  EXPECT_EQ(s.job->progress().state, JobState::Finished);
}

TEST_P(JobsTest, AJobOutlivesItsStarterAndShutdownCancelsAndJoinsIt) {
  JobManager jobs;
  std::weak_ptr<Job> weak;
  {
    JobStart s = jobs.start(def("Work", false), &JobsTest::untilCancelled);
    ASSERT_TRUE(s.started());
    // A weak pointer does not keep the job alive, so a successful lock() after this block proves
    // that another owner exists.
    weak = s.job;
  }  // the form that held it is gone
  std::this_thread::sleep_for(50ms);
  std::shared_ptr<Job> job = weak.lock();
  ASSERT_NE(job, nullptr) << "the manager keeps the job";
  EXPECT_EQ(job->progress().state, JobState::Running);

  // The work ends solely on a cancel request, and the test makes none, so the request has to come
  // from shutdown itself.
  jobs.shutdown();
  EXPECT_EQ(job->progress().state, JobState::Cancelled) << "shutdown returns only after the job ended";
  EXPECT_TRUE(jobs.jobs().empty());
  JobStart late = jobs.start(def("Work", false), [](JobContext&) {});
  EXPECT_FALSE(late.started());
  EXPECT_NE(late.refusalEnglish.find("shutting down"), std::string::npos);
}

TEST_P(JobsTest, AnExclusiveKindRunsOncePerDatabaseInOneProcess) {
  JobManager jobs(quick());
  JobStart first = jobs.start(def("DailyBackup"), &JobsTest::untilCancelled);
  ASSERT_TRUE(first.started()) << first.refusalEnglish;
  EXPECT_EQ(claimRows(), isPg() ? 0 : 1);

  JobStart second = jobs.start(def("DailyBackup"), [](JobContext&) {});
  EXPECT_FALSE(second.started());
  EXPECT_NE(second.refusalEnglish.find("\"Daily backup\" is already running on this database"), std::string::npos)
      << second.refusalEnglish;
  EXPECT_NE(second.refusalArabic.find("قيد التشغيل بالفعل"), std::string::npos) << second.refusalArabic;
  ASSERT_TRUE(second.holder.has_value()) << "the refusal names who holds the kind";
  // The refused start is in the same process as the holder, so the holder's process number is our
  // own.
  EXPECT_EQ(second.holder->pid, static_cast<long>(::getpid()));

  JobStart other = jobs.start(def("Posting"), [](JobContext&) {});
  EXPECT_TRUE(other.started()) << "another kind is not held up";
  JobStart plain = jobs.start(def("DailyBackup", false), [](JobContext&) {});
  EXPECT_TRUE(plain.started()) << "only exclusive starts claim";
  ASSERT_TRUE(other.job->waitFor(10s));
  ASSERT_TRUE(plain.job->waitFor(10s));

  first.job->cancel();
  ASSERT_TRUE(first.job->waitFor(10s));
  EXPECT_EQ(claimRows(), 0) << "the claim goes with the job";
  JobStart again = jobs.start(def("DailyBackup"), [](JobContext&) {});
  EXPECT_TRUE(again.started()) << again.refusalEnglish;
  ASSERT_TRUE(again.job->waitFor(10s));
}

TEST_P(JobsTest, AnExclusiveKindRunsOncePerDatabaseAcrossProcesses) {
  JobManager jobs(quick());
  // Tries to start a job that ends at once and waits for it if it started, so a successful attempt
  // does not keep the kind occupied for the next one.
  auto tryHere = [&] {
    JobStart s = jobs.start(def("DailyBackup"), [](JobContext&) {});
    if (s.started()) s.job->wait();
    return s;
  };

  // A second server process holds the kind: this process and a third one are refused.
  {
    HolderProcess a(holderArgs("DailyBackup"));
    // Waiting for this line makes sure the helper holds the kind before this process tries to get
    // it.
    ASSERT_EQ(a.firstLine(), "claimed");
    JobStart here = tryHere();
    EXPECT_FALSE(here.started());
    ASSERT_TRUE(here.holder.has_value()) << here.refusalEnglish;
    EXPECT_NE(here.holder->pid, static_cast<long>(::getpid())) << "the holder is the other process";
    HolderProcess b(holderArgs("DailyBackup"));
    // rfind with position 0 tests whether the line begins with this text.
    EXPECT_EQ(b.firstLine().rfind("refused: \"DailyBackup\" is already running", 0), 0u);
    EXPECT_EQ(b.finish(), 0);
    EXPECT_EQ(a.finish(), 0);
  }
  EXPECT_TRUE(tryHere().started()) << "a holder that ended released the kind";

  // A holder that dies without releasing: the server frees an advisory lock
  // at once; a claim row must first go stale.
  HolderProcess c(holderArgs("DailyBackup"));
  ASSERT_EQ(c.firstLine(), "claimed");
  c.crash();
  if (isPg()) {
    EXPECT_TRUE(tryHere().started());
  } else {
    EXPECT_FALSE(tryHere().started()) << "the dead process's heartbeat is still fresh";
    EXPECT_EQ(claimRows(), 1);
    bool taken = false;
    // Allows at least 6 seconds of retries against a stale time of 1.5 seconds, and stops at the
    // first start that succeeds.
    for (int i = 0; i < 60 && !taken; ++i) {
      std::this_thread::sleep_for(100ms);
      taken = tryHere().started();
    }
    EXPECT_TRUE(taken) << "a stale claim is taken over";
    EXPECT_EQ(claimRows(), 0);
  }
}

TEST_P(JobsTest, AClaimTakenOverCancelsItsJob) {
  if (isPg()) GTEST_SKIP() << "advisory locks cannot be taken from their holder";
  JobManager jobs(quick());
  JobStart s = jobs.start(def("DailyBackup"), &JobsTest::untilCancelled);
  ASSERT_TRUE(s.started());
  // As another process does when this one stood still past the stale time.
  db().exec("UPDATE Job_Claims SET Owner_token = 'someone-else'");
  // Nothing here calls cancel(), so the job can end only because the manager noticed the changed
  // owner.
  ASSERT_TRUE(s.job->waitFor(10s));
  EXPECT_EQ(s.job->progress().state, JobState::Cancelled);
  // When the cancelled job gives up its claim, it must not delete a row that now carries another
  // owner's token.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Job_Claims WHERE Owner_token = 'someone-else'"), 1)
      << "the new owner's claim stays";
}

TEST_ON_BOTH_ENGINES(JobsTest);

}  // namespace
