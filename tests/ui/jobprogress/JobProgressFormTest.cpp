// The window that follows a background job: its timer moves the bar and
// the step text, "Cancel" stops the job, the end reaches the caller once,
// and a job goes on when its window and session are gone.
#include "core/session/JobProgressForm.h"
#include "core/session/Jobs.h"
#include "tests/ui/web/WebFixture.h"

#include <future>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// Runs a background job behind a start button and drives its progress window one timer tick at a
// time, so nothing depends on real polling. Each test puts its own function in `work` before
// clicking; the button starts it, keeps the handle in `job` and opens the window with a callback
// that records the end. Tests hold the job at a known point with promises, tick, look at the
// window, then release the job and wait on `job` before they tick again.
class JobProgressFormTest : public webtest::WebTest {
protected:
  // The click handler reads `work` and `arabic` when the button is pressed, not when the form is
  // built, so a test can still set them after this has run.
  void SetUp() override {
    buildMain = [this](web::Form& f) {
      f.add<web::Button>("btnStart")->clicked().connect([this, &f] {
        JobDef def;
        def.kind = "Work";
        JobStart s = jobs.start(def, work);
        job = s.job;
        ShowJobProgress(f.session(), s.job, "Migration", arabic, [this](const JobProgress& end) {
          std::lock_guard lock(mutex);
          // Counted rather than flagged, so a second report of the same end would show as 2.
          ++endings;
          lastEnd = end;
        });
      });
    };
    makeApp();
  }
  void TearDown() override {
    // The base fixture goes first, so the job manager is still up while the base tears down.
    WebTest::TearDown();
    jobs.shutdown();
  }

  // Posts the timer event a page would send, with the session's csrf token and next sequence
  // number. With no window there is no timer to find, and the default reply with its empty status
  // tells the caller so.
  static web::Reply tick(web::HeadlessBrowser& b) {
    const web::ClientNode* timer = b.find("TJobProgressForm", "tmrPoll");
    if (!timer) return {};
    return b.postEvent(R"({"type":"timer","form":")" + timer->formId + R"(","control":")" + timer->id +
                       R"(","csrf":")" + b.csrf() + R"(","seq":)" + std::to_string(b.nextSeq()) + "}");
  }

  JobManager jobs;
  JobManager::Work work;
  bool arabic = false;
  std::shared_ptr<Job> job;
  std::mutex mutex;
  int endings = 0;
  std::optional<JobProgress> lastEnd;
};

TEST_F(JobProgressFormTest, TheTimerMovesTheBarAndTheEndClosesTheWindowOnce) {
  // `halfway` tells the test that the job has reported its progress; `finish` lets the job end.
  // The shared future can be copied into the lambda, which a plain future cannot.
  std::promise<void> halfway, finish;
  std::shared_future<void> go = finish.get_future().share();
  work = [&halfway, go](JobContext& ctx) {
    ctx.setTotal(200);
    ctx.setStep("Filling table Journals_2");
    ctx.setPosition(50);
    halfway.set_value();
    go.wait();
    ctx.setResultMessage("Migration process completed");
  };
  auto b = browser();
  ASSERT_TRUE(b->click("btnStart").ok());
  // Without this wait the tick could come before the job has set its total, step and position.
  ASSERT_EQ(halfway.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(tick(*b).ok());
  EXPECT_EQ(b->find("TJobProgressForm", "lblStep")->text("caption"), "Filling table Journals_2");
  EXPECT_EQ(b->find("TJobProgressForm", "Prog")->integer("max"), 200);
  EXPECT_EQ(b->find("TJobProgressForm", "Prog")->integer("position"), 50);
  EXPECT_EQ(endings, 0);

  finish.set_value();
  ASSERT_TRUE(job->waitFor(10s));
  ASSERT_TRUE(tick(*b).ok());
  EXPECT_EQ(b->form("TJobProgressForm"), nullptr);
  EXPECT_EQ(tick(*b).status, "") << "no timer is left to tick";
  std::lock_guard lock(mutex);
  EXPECT_EQ(endings, 1);
  ASSERT_TRUE(lastEnd.has_value());
  EXPECT_EQ(lastEnd->state, JobState::Finished);
  EXPECT_EQ(lastEnd->message, "Migration process completed");
}

TEST_F(JobProgressFormTest, CancelStopsTheJobAndAFailureKeepsItsMessage) {
  struct Case {
    const char* label;
    JobManager::Work work;
    bool clickCancel;
    JobState state;
    std::string message;
  };
  const Case cases[] = {
      {"cancelled",
       [](JobContext& ctx) {
         while (!ctx.isCancelRequested()) std::this_thread::sleep_for(5ms);
         // Ends the work by throwing, so the job counts as cancelled; a plain return here would
         // look like a normal finish.
         ctx.throwIfCancelled();
       },
       true, JobState::Cancelled, ""},
      {"failed", [](JobContext&) { throw std::runtime_error("the server went away"); }, false, JobState::Failed,
       "the server went away"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    work = k.work;
    {
      // The cases share one fixture, so the last case's ending must not count for this one.
      std::lock_guard lock(mutex);
      endings = 0;
      lastEnd.reset();
    }
    auto b = browser();
    ASSERT_TRUE(b->click("btnStart").ok());
    if (k.clickCancel) {
      ASSERT_TRUE(b->click("btnCancel").ok());
      EXPECT_FALSE(b->find("TJobProgressForm", "btnCancel")->flag("enabled")) << "one cancel is enough";
    }
    ASSERT_TRUE(job->waitFor(10s));
    // A job that failed before its window was up closed the window at once.
    if (b->form("TJobProgressForm")) {
      ASSERT_TRUE(tick(*b).ok());
    }
    EXPECT_EQ(b->form("TJobProgressForm"), nullptr);
    std::lock_guard lock(mutex);
    // Asserted first because `lastEnd` is dereferenced below and only holds a value once an ending
    // was recorded.
    ASSERT_EQ(endings, 1);
    EXPECT_EQ(lastEnd->state, k.state);
    EXPECT_EQ(lastEnd->message, k.message);
  }
}

TEST_F(JobProgressFormTest, AJobGoesOnWhenItsSessionEnds) {
  std::promise<void> started, finish;
  std::shared_future<void> go = finish.get_future().share();
  work = [&started, go](JobContext&) {
    started.set_value();
    go.wait();
  };
  {
    auto b = browser();
    ASSERT_TRUE(b->click("btnStart").ok());
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    app->endSession(b->cookie());
    // Ending the session is allowed to settle before the job is looked at; the job itself is still
    // blocked on `go`, so it must read as running.
    ASSERT_TRUE(app->waitIdle(10s));
    EXPECT_EQ(sessionsEnded, 1);
  }
  EXPECT_EQ(job->progress().state, JobState::Running);
  finish.set_value();
  ASSERT_TRUE(job->waitFor(10s));
  EXPECT_EQ(job->progress().state, JobState::Finished);
  std::lock_guard lock(mutex);
  EXPECT_EQ(endings, 0) << "nobody was left to tell";
}

TEST_F(JobProgressFormTest, AnArabicSessionGetsTheArabicCancel) {
  arabic = true;
  std::promise<void> finish;
  std::shared_future<void> go = finish.get_future().share();
  // The job blocks until `finish` is set, which keeps the window open while its caption is read.
  work = [go](JobContext&) { go.wait(); };
  auto b = browser();
  ASSERT_TRUE(b->click("btnStart").ok());
  EXPECT_EQ(b->find("TJobProgressForm", "btnCancel")->text("caption"), "إلغاء");
  finish.set_value();
}

}  // namespace
