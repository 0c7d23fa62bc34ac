// Message boxes: questions that park their handler until the browser answers,
// boxes with callbacks, abandoning, the session ending under a waiting
// handler, and the capped handler pool.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/web/Abandon.h"
#include "platform/web/HandlerPool.h"
#include "tests/ui/web/WebFixture.h"

namespace webtest {
namespace {

using web::BoxResult;
using web::Reply;

// Builds the box most tests here ask with. No is the default, so Enter declines, and Yes and No
// are its only buttons, so a result naming any other button does not belong to it.
web::MessageBox question(std::string text) {
  web::MessageBox box;
  box.kind = web::BoxKind::Question;
  box.caption = "Alert";
  box.text = std::move(text);
  box.buttons = {{BoxResult::Yes, "Yes"}, {BoxResult::No, "No"}};
  box.defaultButton = BoxResult::No;
  return box;
}

// Runs at the end of a scope however it is left, so a test can tell that a
// handler unwound.
struct OnExit {
  std::function<void()> f;
  // Runs during stack unwinding as well. Destructors are noexcept by default, so an f that throws,
  // or an empty one, would end the process.
  ~OnExit() { f(); }
};

// One handler spans three browser events: the click starts it, the first answer resumes it up to
// the second question, and the second answer lets it finish. Its locals stay alive on the parked
// thread throughout.
TEST_F(WebTest, TwoQuestionsInARowInOneHandler) {
  std::vector<std::string> trail;
  buildMain = [&](web::Form& f) {
    auto* lbl = f.add<web::Label>("lblResult");
    f.add<web::Button>("btnDelete", "Delete")->clicked().connect([&, lbl] {
      lbl->setCaption("asking");
      // The handler thread blocks in the ask() that follows while the click already gets its
      // reply, so this caption must be sent at that moment and not when the handler ends.
      const BoxResult first = f.session().ask(question("Delete journal 5?"));
      trail.push_back(first == BoxResult::Yes ? "first:yes" : "first:no");
      const BoxResult second = f.session().ask(question("Really?"));
      trail.push_back(second == BoxResult::Yes ? "second:yes" : "second:no");
      lbl->setCaption("done");
    });
  };
  makeApp();
  auto b = browser();

  // Returns once the handler is parked, not once it is done, which is why trail is still empty
  // below.
  Reply r = b->click("btnDelete");
  ASSERT_TRUE(r.ok()) << describe(r);
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Delete journal 5?");
  EXPECT_TRUE(b->box()->awaited);
  EXPECT_EQ(b->box()->defaultResult, BoxResult::No);
  EXPECT_EQ(b->find("lblResult")->text("caption"), "asking") << "the pending reply carries what changed before the box";
  EXPECT_TRUE(trail.empty());

  // The reply to the answer waits for the resumed handler to stop again, so it already brings the
  // second box.
  r = b->answer(BoxResult::Yes);
  ASSERT_TRUE(r.ok()) << describe(r);
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Really?");

  r = b->pressEnterOnBox();  // default: No
  ASSERT_TRUE(r.ok()) << describe(r);
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(trail, (std::vector<std::string>{"first:yes", "second:no"}));
  EXPECT_EQ(b->find("lblResult")->text("caption"), "done");
}

TEST_F(WebTest, WhileAQuestionWaitsOnlyItsAnswerIsTaken) {
  std::atomic<int> otherClicks{0};
  std::atomic<int> answers{0};
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnAsk", "ask")->clicked().connect([&] {
      f.session().ask(question("Sure?"));
      ++answers;
    });
    f.add<web::Button>("btnOther", "other")->clicked().connect([&] { ++otherClicks; });
    f.add<web::Edit>("edtNote", "before");
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnAsk").ok());
  // A copy, so that the id can still be used however the browser's own box changes later.
  const web::ClientBox pending = *b->box();

  EXPECT_EQ(b->click("btnOther").status, "refused");
  EXPECT_EQ(b->click("btnAsk").status, "refused") << "a second click of the asking button too";
  // An answer naming another box, or a button the box does not have.
  const std::string wrongBox = R"({"type":"answer","box":)" + std::to_string(pending.id + 1) +
                               R"(,"result":6,"csrf":")" + b->csrf() + R"(","seq":)" + std::to_string(b->nextSeq()) + "}";
  // The csrf value and the sequence number are good, so only the box id, one above the waiting
  // box's, can cause the refusal.
  EXPECT_EQ(b->postEvent(wrongBox).status, "refused");
  // Here the box id is right, but result 1 is not among the buttons of the box. The handler must
  // not wake with an answer it never offered.
  const std::string wrongButton = R"({"type":"answer","box":)" + std::to_string(pending.id) +
                                  R"(,"result":1,"csrf":")" + b->csrf() + R"(","seq":)" + std::to_string(b->nextSeq()) + "}";
  EXPECT_EQ(b->postEvent(wrongButton).status, "refused");
  EXPECT_EQ(otherClicks, 0);
  EXPECT_EQ(answers, 0);

  // The refused events left the question intact: the real answer is still accepted and the handler
  // continues exactly once.
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(answers, 1);
  ASSERT_TRUE(b->click("btnOther").ok());
  EXPECT_EQ(otherClicks, 1);
}

// When the session ends, ask() does not return an invented answer; it throws Abandon in the parked
// handler. So neither branch runs, while destructors on the handler's stack do.
TEST_F(WebTest, ASessionEndingUnderAWaitingHandlerAbandonsIt) {
  std::atomic<bool> unwound{false};
  std::atomic<bool> yesBranch{false};
  std::atomic<bool> noBranch{false};
  std::atomic<bool> abandoned{false};
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnDelete", "Delete")->clicked().connect([&] {
      // Placed outside the try block, so it fires only when the rethrown exception leaves the
      // handler.
      OnExit guard{[&] { unwound = true; }};
      try {
        if (f.session().ask(question("Delete?")) == BoxResult::Yes)
          yesBranch = true;
        else
          noBranch = true;
      } catch (const web::Abandon&) {
        // Caught only to be noted, then thrown on. A handler that swallowed Abandon would carry on
        // after the question although its session is ending.
        abandoned = true;
        throw;
      }
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnDelete").ok());
  ASSERT_NE(b->box(), nullptr);

  advance(std::chrono::minutes(11));
  // Nobody answers the box, so this sweep is what ends the session and wakes the parked thread.
  app->sweepExpired();  // the idle time-out counts while a question waits
  // Unwinding happens on the handler thread, so the flags below can be read only after the pool
  // has become idle.
  ASSERT_TRUE(app->waitIdle(std::chrono::seconds(5))) << "the parked handler must not hang";
  EXPECT_TRUE(unwound);
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(yesBranch);
  EXPECT_FALSE(noBranch);
  EXPECT_EQ(sessionsEnded, 1);
  EXPECT_EQ(app->sessionCount(), 0u);
  EXPECT_EQ(b->answer(BoxResult::Yes).status, "reload") << "a late answer finds no session";
}

TEST_F(WebTest, ShuttingDownWakesEveryWaitingHandler) {
  std::atomic<int> unwound{0};
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnAsk", "ask")->clicked().connect([&] {
      OnExit guard{[&] { ++unwound; }};
      f.session().ask(question("?"));
    });
  };
  // Each waiting handler keeps a thread, so two must park at once here; a cap of 1 would refuse
  // the second click as busy.
  makeApp(3);
  auto b1 = browser();
  auto b2 = browser();
  ASSERT_TRUE(b1->click("btnAsk").ok());
  ASSERT_TRUE(b2->click("btnAsk").ok());
  // The counts are checked right after this with no further wait, so destroying the application
  // must itself wake both handlers and wait until they have unwound.
  app.reset();
  EXPECT_EQ(unwound, 2);
  EXPECT_EQ(sessionsEnded, 2);
}

// A request whose reply the browser stopped waiting for still runs on its
// handler thread when the application ends: the end waits for it, and until
// then the handler finds its form, session and application whole.
TEST_F(WebTest, ShuttingDownWaitsForAHandlerWhoseReplyTimedOut) {
  std::atomic<bool> finished{false};
  buildMain = [&](web::Form& f) {
    auto* lbl = f.add<web::Label>("lblDone");
    f.add<web::Button>("btnSlow", "slow")->clicked().connect([&, lbl] {
      web::Session& s = lbl->form()->session();
      while (!s.isEnding()) std::this_thread::yield();  // busy until the application ends
      // From here on the handler uses its label, session and application while shutdown is under
      // way; all three must outlive it.
      lbl->setCaption("done");
      s.application().logLine("slow event done");
      finished = true;
    });
  };
  makeApp(2);
  auto b = browser();
  // The handler cannot finish before the application ends, so even this short limit gives a
  // certain time-out and not a race.
  b->setTimeout(std::chrono::milliseconds(20));
  ASSERT_EQ(b->click("btnSlow").status, "timeout");
  // Sessions must be marked as ending before the handler is waited for. The handler loops until it
  // sees that mark, so the opposite order would never finish.
  app.reset();
  EXPECT_TRUE(finished) << "the application's end waited for the handler";
  EXPECT_EQ(sessionsEnded, 1);
  const auto log = logLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "slow event done"), log.end());
}

TEST_F(WebTest, AnAbandonAfterAQuestionEndsTheEventSilently) {
  std::atomic<bool> after{false};
  buildMain = [&](web::Form& f) {
    auto* lbl = f.add<web::Label>("lblState", "idle");
    f.add<web::Button>("btnPost", "Post")->clicked().connect([&, lbl] {
      if (f.session().ask(question("Post?")) == BoxResult::Yes) {
        lbl->setCaption("posting");
        // Application code may throw the same exception itself to end an event quietly. It counts
        // as a normal end: the reply is ok, and no box or log line results.
        throw web::Abandon();
      }
      // Reached only if the answer is not Yes, so the test leaves it false by answering Yes.
      after = true;
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnPost").ok());
  const Reply r = b->answer(BoxResult::Yes);
  ASSERT_TRUE(r.ok()) << describe(r);
  EXPECT_EQ(r.count("box"), 0u) << "the abandon shows nothing";
  EXPECT_EQ(b->find("lblState")->text("caption"), "posting") << "what changed before the abandon is still sent";
  EXPECT_FALSE(after);
  EXPECT_TRUE(logLines().empty()) << "the abandon logs nothing";
}

TEST_F(WebTest, ABoxWithACallbackHoldsTheSessionUntilAnswered) {
  std::vector<BoxResult> results;
  std::atomic<int> otherClicks{0};
  buildMain = [&](web::Form& f) {
    auto* lbl = f.add<web::Label>("lblAnswer");
    f.add<web::Button>("btnAsk", "ask")->clicked().connect([&, lbl] {
      // showBox() returns at once and the handler ends, so no thread is held; the callback runs in
      // the event that brings the answer. The label is therefore captured by value.
      f.session().showBox(question("Save?"), [&, lbl](BoxResult r) {
        results.push_back(r);
        lbl->setCaption(r == BoxResult::Yes ? "saved" : "not saved");
      });
    });
    f.add<web::Button>("btnOther", "other")->clicked().connect([&] { ++otherClicks; });
    f.add<web::Button>("btnInfo", "info")->clicked().connect([&] {
      web::MessageBox box;
      // No buttons are set, yet the page receives one, as checked below, so the box can be
      // dismissed.
      box.text = "Nothing waits for me";
      f.session().showBox(box);
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnAsk").ok());
  EXPECT_TRUE(b->box()->awaited);
  EXPECT_EQ(b->click("btnOther").status, "refused");
  // Closed is accepted although it is not one of the buttons, and the callback receives it as it
  // is. Code must therefore test for Yes, since "not Yes" covers more than No.
  const Reply r = b->answer(BoxResult::Closed);  // closed with the title bar's button
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(results, (std::vector<BoxResult>{BoxResult::Closed}));
  EXPECT_EQ(b->find("lblAnswer")->text("caption"), "not saved");

  ASSERT_TRUE(b->click("btnInfo").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_FALSE(b->box()->awaited);
  EXPECT_EQ(b->box()->buttons.size(), 1u);
  // Nobody on the server waits for this box, so the page dismisses it by itself and posts no
  // event.
  EXPECT_EQ(b->answer(BoxResult::Ok).status, "local");
  EXPECT_TRUE(b->click("btnOther").ok()) << "a box without a callback holds nothing";
  EXPECT_EQ(otherClicks, 1);
}

TEST_F(WebTest, AFullHandlerPoolRefusesNewEventsAsBusy) {
  std::atomic<int> clicks{0};
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnAsk", "ask")->clicked().connect([&] { f.session().ask(question("?")); });
    f.add<web::Button>("btnGo", "go")->clicked().connect([&] { ++clicks; });
  };
  makeApp(1);
  auto parked = browser();
  // Both sessions have to exist before the question is asked, since starting one takes the same
  // single thread.
  auto other = browser();
  ASSERT_TRUE(parked->click("btnAsk").ok());  // the only handler thread now waits

  EXPECT_EQ(other->click("btnGo").status, "busy");
  // Created directly so that the test can see the status start() returns.
  web::HeadlessBrowser newcomer(*app);
  EXPECT_EQ(newcomer.start().status, "busy") << "starting a session needs a handler thread too";
  EXPECT_EQ(clicks, 0);

  // An answer gets through although the pool is full, because it wakes the parked thread instead
  // of asking for a new one. Otherwise a full pool of questions could never empty.
  ASSERT_TRUE(parked->answer(BoxResult::No).ok());
  // The answer's reply may be back before the thread is free again, so the test waits before
  // clicking.
  ASSERT_TRUE(app->waitIdle(std::chrono::seconds(5)));
  EXPECT_TRUE(other->click("btnGo").ok()) << "the refused event can be sent again";
  EXPECT_EQ(clicks, 1);
}

// Handler threads start when an event finds none idle, never beyond the cap,
// and end after waiting the retire time, handing back their per-thread heap
// caches; an event after that starts a thread again.
TEST(HandlerPoolThreads, StartOnDemandWithinTheCapAndRetireWhenIdle) {
  web::HandlerPool pool(3, std::chrono::milliseconds(100));
  EXPECT_EQ(pool.threadCount(), 0u) << "no thread before the first event";
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::atomic<int> ran{0};
  // Each job blocks until go is set, so three of them really occupy three threads at once. Jobs
  // that ended quickly would leave room for the fourth.
  const auto held = [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return go; });
    ++ran;
  };
  // Posting does not queue beyond the cap: tryPost() starts or reuses a thread, or returns false
  // at once.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.tryPost(held));
  EXPECT_FALSE(pool.tryPost([&] { ++ran; })) << "a fourth event finds the cap reached";
  EXPECT_EQ(pool.threadCount(), 3u);
  {
    // The flag changes under the mutex, so a job that has just tested it cannot miss the
    // notification and sleep on.
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  // Idle means that the jobs have ended; the threads still live until their retire time has
  // passed, hence the polling below.
  ASSERT_TRUE(pool.waitIdle(std::chrono::seconds(10)));
  // Far longer than the 100 ms retire time, so a slow machine does not fail the test, while the
  // loop leaves as soon as the last thread is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.threadCount(), 0u);
  EXPECT_EQ(pool.retiredCount(), 3u);

  EXPECT_TRUE(pool.tryPost([&] { ++ran; }));
  ASSERT_TRUE(pool.waitIdle(std::chrono::seconds(10)));
  // Three held jobs plus this one make 4; the refused job never ran.
  EXPECT_EQ(ran.load(), 4);
  pool.shutdown();
}

// A job waiting for something that is not an event (a place at the password
// hash gate) stands aside: its slot serves other events meanwhile. At most
// the cap stand aside at once, a further one waits holding its slot; a job
// back from standing aside takes its slot again even past the cap, and new
// events are refused until the pool is back under it.
TEST(HandlerPoolThreads, AJobStandingAsideLeavesItsSlotToOtherEvents) {
  web::HandlerPool pool(1);
  std::mutex m;
  std::condition_variable cv;
  // Stage 1 ends the first job's time aside, 3 ends the job that could not stand aside, and 4 ends
  // the first job. The waits test with >=, so jumping from 1 to 3 is fine.
  int stage = 0;  // moved on by the test
  bool aBack = false, cStarted = false;
  std::atomic<int> ran{0};
  // The condition is tested with m held, so it may read stage and the flags directly. After 30
  // seconds the wait gives up with false, so a failure cannot hang the test.
  const auto waitFor = [&](const auto& ready) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), ready);
  };
  const auto moveTo = [&](int s) {
    {
      std::lock_guard lock(m);
      stage = s;
    }
    cv.notify_all();
  };
  ASSERT_TRUE(pool.tryPost([&] {
    {
      // The slot is given up here and taken back when the inner scope closes. Since aBack is set
      // only after that scope, seeing it true means the job is already counted as busy again.
      web::HandlerPool::StepAside aside;
      waitFor([&] { return stage >= 1; });
    }
    {
      std::lock_guard lock(m);
      aBack = true;
    }
    cv.notify_all();
    waitFor([&] { return stage >= 4; });
  }));
  // Polls until `done` or 30 s have passed.
  const auto poll = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  // A successful tryPost() does not mean the job has got as far as standing aside, so the count
  // has to be polled.
  poll([&] { return pool.asideCount() == 1; });
  ASSERT_EQ(pool.asideCount(), 1u);
  EXPECT_EQ(pool.busyCount(), 0u);

  ASSERT_TRUE(pool.tryPost([&] { ++ran; })) << "the only slot is free while its job stands aside";
  // Waits for the slot itself and not just for ran to rise, because in between the next tryPost()
  // would still be refused.
  poll([&] { return pool.busyCount() == 0; });
  ASSERT_EQ(ran.load(), 1);
  ASSERT_TRUE(pool.tryPost([&] {
    web::HandlerPool::StepAside aside;  // the cap stands aside already: keeps its slot
    {
      std::lock_guard lock(m);
      cStarted = true;
    }
    cv.notify_all();
    waitFor([&] { return stage >= 3; });
  })) << "the event before has ended and given the slot back";
  ASSERT_TRUE(waitFor([&] { return cStarted; }));
  EXPECT_EQ(pool.asideCount(), 1u) << "no more than the cap stand aside";
  EXPECT_FALSE(pool.tryPost([&] { ++ran; })) << "the job past the aside cap holds its slot";

  // The first job takes its slot back without waiting for one to come free: with a cap of 1 and
  // the other job still running, busyCount() becomes 2.
  moveTo(1);  // the first job is back, past the cap
  ASSERT_TRUE(waitFor([&] { return aBack; }));
  EXPECT_EQ(pool.asideCount(), 0u);
  EXPECT_EQ(pool.busyCount(), 2u);
  // Also shows that waitIdle() reports false when its time runs out with jobs still running.
  EXPECT_FALSE(pool.waitIdle(std::chrono::milliseconds(1)));
  // Stage 3 releases only the second job, as the first waits for 4. Busy falls from 2 to 1, which
  // still equals the cap, so the next event is refused.
  moveTo(3);  // the job that could not stand aside ends
  poll([&] { return pool.busyCount() <= 1; });
  EXPECT_EQ(pool.busyCount(), 1u);
  EXPECT_FALSE(pool.tryPost([&] { ++ran; })) << "the job back from standing aside fills the cap";

  moveTo(4);
  ASSERT_TRUE(pool.waitIdle(std::chrono::seconds(30)));
  EXPECT_TRUE(pool.tryPost([&] { ++ran; }));
  ASSERT_TRUE(pool.waitIdle(std::chrono::seconds(30)));
  // Only the two accepted counting jobs add up to 2; the refused ones were not kept to run later.
  EXPECT_EQ(ran.load(), 2);
}

// Events one after another reuse the idle thread rather than starting more.
TEST(HandlerPoolThreads, EventsInTurnShareOneThread) {
  web::HandlerPool pool(8);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.tryPost([&] { ++ran; }));
    // Waiting in every round lets the thread become idle before the next event. Without it a post
    // could find the thread busy and rightly start a second one, up to the cap of 8.
    ASSERT_TRUE(pool.waitIdle(std::chrono::seconds(10)));
  }
  EXPECT_EQ(ran.load(), 20);
  EXPECT_EQ(pool.threadCount(), 1u);
  EXPECT_EQ(pool.retiredCount(), 0u) << "a pool without a retire time keeps its threads";
}

TEST_F(WebTest, ContinuationsMayAskQuestions) {
  std::vector<std::string> trail;
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnOpen", "open")->clicked().connect([&] {
      auto* dlg = f.session().createForm<web::Form>("Dlg", "TDlg");
      dlg->add<web::Button>("btnOk", "OK")->setModalResult(web::mrOk);
      dlg->showModal([&](web::Form&, int result) {
        trail.push_back("closed:" + std::to_string(result));
        // The continuation runs on the handler thread of the click that closed the dialog, so it
        // can park there like any handler. It asks through the main form's session and needs
        // nothing of the closed dialog.
        const BoxResult a = f.session().ask(question("Again?"));
        trail.push_back(a == BoxResult::Yes ? "yes" : "no");
      });
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnOpen").ok());
  const Reply r = b->click("btnOk");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.count("destroy"), 1u) << "the closed dialog leaves the page before the question";
  ASSERT_NE(b->box(), nullptr);
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(trail, (std::vector<std::string>{"closed:1", "yes"}));
}

}  // namespace
}  // namespace webtest
