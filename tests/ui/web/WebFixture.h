// A web application in-process for headless form tests: a test describes the
// main form of every new session (buildMain), starts browsers on it and reads
// what each reply would change in the page.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"
#include "tests/support/TempDir.h"

namespace webtest {

class WebTest : public ::testing::Test {
protected:
  // Called on the handler thread for the main form of every new session.
  std::function<void(web::Form&)> buildMain;
  std::atomic<int> sessionsEnded{0};
  std::atomic<long long> clockMs{0};
  testsupport::TempDir dir;
  std::unique_ptr<web::Application> app;

  web::ApplicationConfig config(unsigned threads = 4) {
    web::ApplicationConfig cfg;
    cfg.title = "Quorvane  Accounting Web  System ";
    cfg.idleTimeout = std::chrono::minutes(10);
    cfg.sweepInterval = std::chrono::milliseconds(0);
    cfg.handlerThreads = threads;
    cfg.cacheRoot = dir.path() / "cache";
    cfg.now = [this] { return web::Session::Clock::time_point(std::chrono::milliseconds(clockMs.load())); };
    cfg.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    cfg.onSessionStart = [this](web::Session& s) {
      s.onEnd([this] { ++sessionsEnded; });
      auto* form = s.createForm<web::Form>("MainForm", "TMainForm");
      if (buildMain) buildMain(*form);
      form->showMain();
    };
    return cfg;
  }

  void makeApp(unsigned threads = 4) { app = std::make_unique<web::Application>(config(threads)); }
  void makeApp(web::ApplicationConfig cfg) { app = std::make_unique<web::Application>(std::move(cfg)); }

  // A browser with a started session.
  std::unique_ptr<web::HeadlessBrowser> browser(std::string peer = "127.0.0.1") {
    auto b = std::make_unique<web::HeadlessBrowser>(*app, std::move(peer));
    const web::Reply r = b->start();
    EXPECT_TRUE(r.ok()) << r.body;
    return b;
  }

  void advance(std::chrono::milliseconds d) { clockMs += d.count(); }

  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  void TearDown() override { app.reset(); }

private:
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// The ops of a reply of one kind, as JSON texts (for failure messages).
inline std::string describe(const web::Reply& r) { return r.status + " " + r.body; }

}  // namespace webtest
