// Browser sessions: the page, cookies and tokens, refusals by session state,
// time-out, restart, new id at login, the client address.
#include <future>

#include <nlohmann/json.hpp>

#include "tests/ui/web/WebFixture.h"

namespace webtest {
namespace {

using nlohmann::json;
using web::HeadlessBrowser;
using web::Reply;

// Makes one GET with a browser built just for it and never started, so no cookie or token from an
// earlier request can affect what the page and asset checks see.
web::HttpResponse get(web::Application& app, const std::string& target) {
  HeadlessBrowser b(app);
  return b.get(target);
}

TEST_F(WebTest, PageCarriesTheTitleByteForByteAndLoadsTheRuntime) {
  makeApp();
  const web::HttpResponse page = get(*app, "/");
  EXPECT_EQ(page.status, 200);
  // The double spaces and the trailing space come from the title in config(). Collapsing or
  // trimming them on the way to the page would fail here.
  EXPECT_NE(page.body.find("<title>Quorvane  Accounting Web  System </title>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("/_r/runtime.js"), std::string::npos);
  EXPECT_NE(page.body.find("/_r/theme-light.css"), std::string::npos);

  const web::HttpResponse js = get(*app, "/_r/runtime.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.contentType, "text/javascript; charset=utf-8");
  // The quotes are part of the searched text: the message has to stand in the script as a string
  // literal of its own, not inside a longer one.
  EXPECT_NE(js.body.find("'Connection Error'"), std::string::npos);
  EXPECT_NE(js.body.find("'Retrying...'"), std::string::npos);
  for (const char* css : {"/_r/base.css", "/_r/theme-light.css", "/_r/theme-dark.css"})
    EXPECT_EQ(get(*app, css).status, 200) << css;
  // A target that climbs out of /_r/ must be answered like a path that does not exist.
  EXPECT_EQ(get(*app, "/_r/../Http.h").status, 404);
  EXPECT_EQ(get(*app, "/nothing-here").status, 404);
}

// Posts the start request by hand because the raw Set-Cookie header is what is being checked, then
// starts a HeadlessBrowser to see the main form.
TEST_F(WebTest, StartSetsAStrictHttpOnlyCookieAndShowsTheMainForm) {
  makeApp();
  HeadlessBrowser b(*app);
  web::HttpRequest req;
  req.method = "POST";
  req.target = "/_s";
  req.body = "{}";
  // handle() gives its response to a callback, which may run on another thread. Blocking on the
  // future also keeps `done` alive until the callback has set it.
  std::promise<web::HttpResponse> done;
  app->handle(req, [&](web::HttpResponse r) { done.set_value(std::move(r)); });
  const web::HttpResponse r = done.get_future().get();
  std::string cookie;
  for (const auto& [k, v] : r.headers)
    if (k == "Set-Cookie") cookie = v;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  // Five characters, the cookie's name and "=", come before the value. With the ';' at index 27
  // the length is 27 - 5 = 22. At 6 bits a character, 22 characters hold 132 bits, while 21 would
  // hold only 126 and could not carry 128.
  const std::string id = cookie.substr(5, cookie.find(';') - 5);
  EXPECT_EQ(id.size(), 22u) << "128 random bits in base64url";
  const json body = json::parse(r.body);
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["csrf"].get<std::string>().size(), 22u);
  // Script can read the body but not an HttpOnly cookie, so a token equal to the id would give the
  // id away.
  EXPECT_NE(body["csrf"], id);
  EXPECT_EQ(app->sessionCount(), 1u);

  // The session count was read before this line because b has no cookie from the raw request and
  // starts a session of its own.
  Reply started = b.start();
  ASSERT_TRUE(started.ok());
  // Looked up by class name. Both "TMainForm" and the instance name "MainForm" are the arguments
  // of createForm in the fixture's onSessionStart.
  const web::ClientForm* main = b.form("TMainForm");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->main);
  EXPECT_EQ(main->name, "MainForm");
}

// A second start() from the same browser stands for a reload. The count stays at 1 because the new
// session replaces the one the old cookie named.
TEST_F(WebTest, ReloadingThePageEndsTheOldSessionAndStartsAFreshOne) {
  makeApp();
  auto b = browser();
  const std::string firstCookie = b->cookie();
  ASSERT_TRUE(b->start().ok());
  EXPECT_NE(b->cookie(), firstCookie);
  EXPECT_EQ(app->sessionCount(), 1u);
  // End hooks may still be running on a handler thread when the start's reply arrives, so the test
  // waits for the application to go idle before reading sessionsEnded.
  ASSERT_TRUE(app->waitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(sessionsEnded, 1);
}

// Which events a live session takes, by the token they carry.
TEST_F(WebTest, EventsOfALiveSessionNeedItsCsrfToken) {
  // Atomic because the click handler runs on an application thread while the test reads the count
  // on its own.
  std::atomic<int> clicks{0};
  buildMain = [&](web::Form& f) { f.add<web::Button>("btnGo", "Go")->clicked().connect([&] { ++clicks; }); };
  makeApp();
  auto b = browser();
  const web::ClientNode* go = b->find("btnGo");
  ASSERT_NE(go, nullptr);
  // The table is built after browser() because its last two rows need the live session's token.
  // The short one drops the first of 22 characters, leaving a 21-character tail that must not pass
  // as a match.
  struct Case {
    const char* label;
    bool withToken;
    std::string token;
    int httpStatus;
  } cases[] = {
      {"missing token", false, "", 403},
      {"empty token", true, "", 403},
      {"wrong token", true, "AAAAAAAAAAAAAAAAAAAAAA", 403},
      {"token one character short", true, b->csrf().substr(1), 403},
      {"the session's token", true, b->csrf(), 200},
  };
  int expectedClicks = 0;
  for (const auto& c : cases) {
    // Every case takes a fresh sequence number. A repeated one could be answered as a retry with
    // the previous case's reply, and the token would not be tested.
    json ev = {{"type", "click"}, {"form", go->formId}, {"control", go->id}, {"seq", b->nextSeq()}};
    // Without this key the event has no token at all, which is a different input from a token that
    // is present but empty.
    if (c.withToken) ev["csrf"] = c.token;
    const Reply r = b->postEvent(ev.dump());
    EXPECT_EQ(r.httpStatus, c.httpStatus) << c.label;
    if (c.httpStatus == 200) ++expectedClicks;
    // Checked after each case, so a refusal that still ran the handler shows at once: the count
    // stays 0 through the four 403 rows and becomes 1 on the last.
    EXPECT_EQ(clicks, expectedClicks) << c.label;
  }
}

// Starts three sessions and makes each unreachable in a different way. The click handler must not
// run for any of them.
TEST_F(WebTest, EventsOfUnknownOrEndedSessionsGetReload) {
  std::atomic<int> clicks{0};
  buildMain = [&](web::Form& f) { f.add<web::Button>("btnGo", "Go")->clicked().connect([&] { ++clicks; }); };
  makeApp();

  auto stranger = browser();
  // Only the browser's cookie changes. The session it started lives on in the application until
  // the sweep below, which is why three sessions end in this test and not one.
  stranger->setCookie("not-a-session-id-at-all");
  EXPECT_EQ(stranger->click("btnGo").status, "reload") << "unknown id";

  auto noCookie = browser();
  noCookie->setCookie("");
  EXPECT_EQ(noCookie->click("btnGo").status, "reload") << "no cookie";

  auto idle = browser();
  // Moves the fixture's clock past the 10 minute idleTimeout of config() without real waiting. All
  // three sessions have been idle since their start, so one sweep takes them all.
  advance(std::chrono::minutes(11));
  app->sweepExpired();
  EXPECT_EQ(app->sessionCount(), 0u);
  const Reply r = idle->click("btnGo");
  EXPECT_EQ(r.status, "reload") << "expired, even with its right token";
  // An ended session is reported in the reply's status field over HTTP 200, unlike a bad token,
  // which is a 403.
  EXPECT_EQ(r.httpStatus, 200);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(sessionsEnded, 3) << "each session's end hooks ran once";
}

TEST_F(WebTest, TheSweepGivesFreedHeapBackOnceAfterSessionsEnded) {
  buildMain = [](web::Form& f) { f.add<web::Button>("btnGo", "Go"); };
  // Shared and captured by value because TearDown destroys the application, and the callback with
  // it, after this body's locals are gone.
  auto releases = std::make_shared<int>(0);
  web::ApplicationConfig cfg = config();
  cfg.releaseFreedMemory = [releases] { ++*releases; };
  makeApp(std::move(cfg));
  auto first = browser();
  auto second = browser();
  app->sweepExpired();
  EXPECT_EQ(*releases, 0) << "no session has ended";
  app->endSession(first->cookie());
  app->sweepExpired();
  EXPECT_EQ(*releases, 1) << "a session ended since the last sweep";
  // The earlier release used up the reason for it, so a sweep with no newly ended session must
  // leave the count alone.
  app->sweepExpired();
  EXPECT_EQ(*releases, 1) << "nothing ended since";
  // `second` is now 11 minutes idle. It expires inside the next sweep, and that same sweep must
  // release, so the decision has to come after the expiry pass.
  advance(std::chrono::minutes(11));
  app->sweepExpired();
  EXPECT_EQ(app->sessionCount(), 0u);
  EXPECT_EQ(*releases, 2) << "the session that expired in this sweep";
}

TEST_F(WebTest, OnlyIdleSessionsExpire) {
  buildMain = [](web::Form& f) { f.add<web::Button>("btnGo", "Go"); };
  makeApp();
  auto early = browser();
  advance(std::chrono::minutes(6));
  auto late = browser();
  advance(std::chrono::minutes(6));  // early: 12 idle minutes, late: 6
  // One sweep has to tell the two apart by their own last activity: 12 minutes is over the 10
  // minute limit and 6 is under it.
  app->sweepExpired();
  EXPECT_EQ(early->click("btnGo").status, "reload");
  EXPECT_TRUE(late->click("btnGo").ok());
  EXPECT_EQ(app->sessionCount(), 1u);
  EXPECT_EQ(sessionsEnded, 1);
}

// The handler ends the very session that is running it, yet its reply must still reach the browser
// and carry the reload.
TEST_F(WebTest, RestartReloadsThePageAndEndsTheSession) {
  buildMain = [](web::Form& f) {
    f.add<web::Button>("btnLang", "عربى")->clicked().connect([&f] { f.session().restart(); });
  };
  makeApp();
  auto b = browser();
  const Reply r = b->click("btnLang");
  ASSERT_TRUE(r.ok()) << describe(r);
  // Stops the test here when there are no ops, since back() on an empty vector is undefined.
  ASSERT_FALSE(r.ops.empty());
  // The reload has to be the last op, so that nothing is left to apply to a page that is going
  // away.
  EXPECT_EQ(r.ops.back().op, "reload");
  EXPECT_TRUE(b->reloadRequested());
  EXPECT_EQ(app->sessionCount(), 0u);
  EXPECT_EQ(sessionsEnded, 1);
}

TEST_F(WebTest, LoginGetsANewSessionIdAndToken) {
  buildMain = [](web::Form& f) {
    f.add<web::Button>("btnLogin", "Log in")->clicked().connect([&f] { f.session().regenerateId(); });
    f.add<web::Button>("btnPing", "Ping");
  };
  makeApp();
  auto b = browser();
  // Copies of the old values, taken before the click because the browser adopts the new id and
  // token from the reply.
  const std::string oldCookie = b->cookie();
  const std::string oldToken = b->csrf();
  ASSERT_TRUE(b->click("btnLogin").ok());
  EXPECT_NE(b->cookie(), oldCookie);
  EXPECT_NE(b->csrf(), oldToken);
  // Still one session: it moved to the new id and was not duplicated under it.
  EXPECT_EQ(app->sessionCount(), 1u);
  EXPECT_TRUE(b->click("btnPing").ok()) << "the new id and token work";

  // Only the cookie goes back and the token stays the new one, so this shows that the old id no
  // longer finds the session.
  b->setCookie(oldCookie);
  EXPECT_EQ(b->click("btnPing").status, "reload") << "the old id is gone";
}

TEST_F(WebTest, ARetriedRequestGetsTheSameReplyWithoutRunningAgain) {
  std::atomic<int> clicks{0};
  buildMain = [&](web::Form& f) { f.add<web::Button>("btnGo", "Go")->clicked().connect([&] { ++clicks; }); };
  makeApp();
  auto b = browser();
  const web::ClientNode* go = b->find("btnGo");
  // Built once with a fixed sequence number, so both posts below send identical bytes, as a client
  // does when it repeats a request whose reply was lost.
  const json ev = {{"type", "click"}, {"form", go->formId}, {"control", go->id}, {"seq", b->nextSeq()}, {"csrf", b->csrf()}};
  const Reply first = b->postEvent(ev.dump());
  const Reply again = b->postEvent(ev.dump());
  EXPECT_TRUE(first.ok());
  // The second reply must equal the first byte for byte, while the click count shows that the
  // handler ran only once.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(clicks, 1);

  json stale = ev;
  stale["seq"] = 0;
  EXPECT_EQ(b->postEvent(stale.dump()).httpStatus, 400) << "sequence numbers start at 1";
}

// The bodies are no JSON at all, JSON that is not an object, an event without a type, a sequence
// number given as text, and a value entry of three numbers. None carries a token, yet the answer
// is 400 and not 403, so the shape is judged before the token.
TEST_F(WebTest, MalformedEventsAreBadRequests) {
  makeApp();
  auto b = browser();
  for (const char* body : {"", "[]", "{\"seq\":1}", "{\"type\":\"click\",\"seq\":\"x\"}", "{\"type\":\"click\",\"seq\":2,\"values\":[[1,2,3]]}"}) {
    EXPECT_EQ(b->postEvent(body).httpStatus, 400) << body;
  }
}

TEST_F(WebTest, ClientAddressIsThePeerUnlessAProxyWeTrustForwardedIt) {
  // A null `forwarded` means the request has no X-Forwarded-For header at all.
  struct Case {
    const char* label;
    const char* peer;
    const char* forwarded;
    const char* expected;
  } cases[] = {
      {"direct client", "192.0.2.7", nullptr, "192.0.2.7"},
      {"untrusted peer's forwarded header is ignored", "192.0.2.7", "203.0.113.9", "192.0.2.7"},
      {"trusted proxy", "10.0.0.1", "203.0.113.9", "203.0.113.9"},
      {"rightmost untrusted hop wins", "10.0.0.1", "198.51.100.1, 203.0.113.9, 10.0.0.2", "203.0.113.9"},
      {"trusted proxy without the header", "10.0.0.1", nullptr, "10.0.0.1"},
      {"IPv4-mapped peer", "::ffff:192.0.2.8", nullptr, "192.0.2.8"},
  };
  // The module factory may run on an application thread, so `seen` is written and read under this
  // lock.
  std::mutex m;
  std::string seen;
  auto cfg = config();
  cfg.trustedProxies = {"10.0.0.1", "10.0.0.2"};
  // The factory runs for each new session, which makes it a place to observe the address.
  // Returning an empty pointer leaves the session without a module.
  cfg.moduleFactory = [&](web::Session& s) {
    std::lock_guard lock(m);
    seen = s.clientAddress();
    return std::unique_ptr<web::SessionModule>();
  };
  makeApp(std::move(cfg));
  // No request carries a cookie, so each case starts a new session and `seen` is written anew.
  for (const auto& c : cases) {
    web::HttpRequest req;
    req.method = "POST";
    req.target = "/_s";
    req.body = "{}";
    req.peerAddress = c.peer;
    if (c.forwarded) req.headers.emplace_back("X-Forwarded-For", c.forwarded);
    std::promise<web::HttpResponse> done;
    app->handle(req, [&](web::HttpResponse r) { done.set_value(std::move(r)); });
    // Waiting for the response comes before taking the lock. Holding the lock while waiting would
    // block the factory, and the response would not come.
    ASSERT_EQ(done.get_future().get().status, 200) << c.label;
    std::lock_guard lock(m);
    EXPECT_EQ(seen, c.expected) << c.label;
  }
}

// Counts destroyed modules through a reference, so the counter has to outlive the application that
// owns the sessions.
struct TestModule : web::SessionModule {
  explicit TestModule(std::atomic<int>& freed) : freed_(freed) {}
  ~TestModule() override { ++freed_; }
  bool isArabic = false;
  std::atomic<int>& freed_;
};

TEST_F(WebTest, EachSessionHasItsModuleReachableFromItsHandlers) {
  std::atomic<int> freed{0};
  std::atomic<int> wrongModule{0};
  auto cfg = config();
  cfg.moduleFactory = [&](web::Session& s) {
    auto m = std::make_unique<TestModule>(freed);
    // The address is the one thing that differs between the two browsers, so it decides which
    // module should show "ar" and which "en".
    m->isArabic = s.clientAddress() == "192.0.2.1";
    return m;
  };
  buildMain = [&](web::Form& f) {
    auto* lbl = f.add<web::Label>("lblLang");
    // `lbl` is captured by value because it is a local of buildMain, which has returned by the
    // time the button is clicked.
    f.add<web::Button>("btnWho", "?")->clicked().connect([&, lbl] {
      web::Session* s = web::Session::current();
      auto* m = s ? s->moduleAs<TestModule>() : nullptr;
      // The session found through current() has to be the one that owns the clicked form. A
      // mismatch is counted instead of asserted, because this runs on a handler thread.
      if (!m || s != &lbl->form()->session()) ++wrongModule;
      lbl->setCaption(m && m->isArabic ? "ar" : "en");
    });
  };
  makeApp(std::move(cfg));
  auto arabic = browser("192.0.2.1");
  auto english = browser("192.0.2.2");
  ASSERT_TRUE(arabic->click("btnWho").ok());
  ASSERT_TRUE(english->click("btnWho").ok());
  EXPECT_EQ(arabic->find("lblLang")->text("caption"), "ar");
  EXPECT_EQ(english->find("lblLang")->text("caption"), "en");
  EXPECT_EQ(wrongModule, 0);
  EXPECT_EQ(web::Session::current(), nullptr) << "no current session outside a handler";
  // Destroys the application while `freed` still exists, which both ends the sessions and keeps
  // the modules' reference valid.
  app.reset();
  EXPECT_EQ(freed, 2) << "modules die with their sessions";
}

// Records when the session hands control back to the browser, and what the
// handler had done by then.
struct HookModule : web::SessionModule {
  // Set by the factory before the session runs its first event, as the hooks dereference it
  // without a check.
  std::vector<std::string>* trail = nullptr;
  bool throwAfterEvent = false;
  void afterEvent() override {
    // Recorded before the throw, so the trail shows that the hook ran even when it fails.
    trail->push_back("after");
    if (throwAfterEvent) throw std::runtime_error("pool gone");
  }
  void beforePark() override { trail->push_back("park"); }
};

TEST_F(WebTest, ModuleHooksRunWheneverControlGoesBackToTheBrowser) {
  std::vector<std::string> trail;  // touched only by the thread serving the session
  // The session owns the module. This plain pointer lets the test switch throwAfterEvent between
  // requests and is valid only while that session lives.
  HookModule* module = nullptr;
  auto cfg = config();
  cfg.moduleFactory = [&](web::Session&) {
    auto m = std::make_unique<HookModule>();
    m->trail = &trail;
    module = m.get();
    return m;
  };
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnPlain", "1")->clicked().connect([&] { trail.push_back("plain"); });
    f.add<web::Button>("btnAsk", "2")->clicked().connect([&] {
      trail.push_back("asking");
      web::MessageBox box;
      box.kind = web::BoxKind::Question;
      box.text = "Post?";
      box.buttons = {{web::BoxResult::Yes, "Yes"}, {web::BoxResult::No, "No"}};
      // ask() holds the handler here until an answer arrives. The click's reply leaves in the
      // meantime, so one handler spans two requests and "answered" is recorded only during the
      // second.
      f.session().ask(std::move(box));
      trail.push_back("answered");
    });
    f.add<web::Button>("btnBoom", "3")->clicked().connect([&] {
      trail.push_back("boom");
      throw std::runtime_error("bad row");
    });
  };
  makeApp(std::move(cfg));
  auto b = browser();
  ASSERT_EQ(trail, (std::vector<std::string>{"after"})) << "the start is an event too";

  struct Step {
    const char* label;
    std::function<Reply()> act;
    std::vector<std::string> added;
  };
  // The order matters: the answer step resumes the handler that the question step left waiting.
  const std::vector<Step> steps = {
      {"plain event", [&] { return b->click("btnPlain"); }, {"plain", "after"}},
      {"question asked", [&] { return b->click("btnAsk"); }, {"asking", "park"}},
      {"question answered", [&] { return b->answer(web::BoxResult::Yes); }, {"answered", "after"}},
      {"failing handler", [&] { return b->click("btnBoom"); }, {"boom", "after"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Only what this step added is compared. After the start and the plain event the trail holds 3
    // entries, so the question step looks from index 3 on.
    const std::size_t before = trail.size();
    ASSERT_TRUE(step.act().ok());  // the hooks ran before the reply left
    EXPECT_EQ(std::vector<std::string>(trail.begin() + static_cast<std::ptrdiff_t>(before), trail.end()), step.added);
  }

  // A hook that fails is logged; the session goes on.
  module->throwAfterEvent = true;
  ASSERT_TRUE(b->click("btnPlain").ok());
  module->throwAfterEvent = false;
  // A second click, with the hook working again, shows that the session outlived the failure.
  ASSERT_TRUE(b->click("btnPlain").ok());
  EXPECT_EQ(trail.back(), "after");
  bool logged = false;
  // Searches all the lines because the failing button handler above has been logged too.
  for (const std::string& line : logLines())
    logged = logged || line.find("afterEvent hook failed: pool gone") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(WebTest, LanguageAndThemeReachThePage) {
  buildMain = [](web::Form& f) {
    f.add<web::Button>("btnArabic", "عربى")->clicked().connect([&f] { f.session().setLanguage("ar", true); });
    f.add<web::Button>("btnDark", "Dark")->clicked().connect([&f] { f.session().setTheme("dark"); });
    // A name shaped like a path stands for any theme the application does not know. It must be
    // refused without a "page" op, leaving "dark" in place.
    f.add<web::Button>("btnBogus", "?")->clicked().connect([&f] { f.session().setTheme("../../etc"); });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->dir(), "ltr");
  EXPECT_EQ(b->theme(), "light");
  ASSERT_TRUE(b->click("btnArabic").ok());
  EXPECT_EQ(b->dir(), "rtl");
  EXPECT_EQ(b->lang(), "ar");
  ASSERT_TRUE(b->click("btnDark").ok());
  EXPECT_EQ(b->theme(), "dark");
  const Reply r = b->click("btnBogus");
  EXPECT_EQ(r.count("page"), 0u) << "an unknown theme name changes nothing";
  EXPECT_EQ(b->theme(), "dark");
}

TEST_F(WebTest, AHandlerFailureIsLoggedAndShownAsAnErrorBox) {
  buildMain = [](web::Form& f) {
    f.add<web::Button>("btnBoom", "!")->clicked().connect([] { throw std::runtime_error("disk full\nsecond line"); });
  };
  makeApp();
  auto b = browser();
  const Reply r = b->click("btnBoom");
  // The exception does not fail the request: the reply is ok and carries the error box.
  ASSERT_TRUE(r.ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->kind, "error");
  // The box keeps the line break that the log escapes, so one message has two renderings.
  EXPECT_EQ(b->box()->text, "disk full\nsecond line");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "event failed: disk full\\nsecond line") << "one log line, line break escaped";
}

}  // namespace
}  // namespace webtest
