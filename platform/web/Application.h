// The web application: owns the browser sessions and answers every request
// behind the HTTP server (handler()).
//
// Requests it answers (everything else is 404):
//   GET  /                 the page: title, stylesheets, client runtime
//   GET  /_r/<asset>       the client runtime's scripts and stylesheets
//   POST /_s               starts a session (cookie set, CSRF token returned)
//   POST /_e               one event of a session (JSON in, UI operations out)
//   GET  /_c/<token>/<f>   a file of the session's cache folder
//
// Replies to events: {"status":"ok","ops":[...]} with the UI operations;
// "reload" for an unknown or ended session (the page starts a fresh one);
// "busy" when the handler pool is full or the session still serves an event;
// "refused" for an event the session does not take now (invariant 2 of
// Session.h, hidden or disabled controls); HTTP 403 for a live session's
// event with a missing or wrong CSRF token.
//
// Invariants:
//  1. Session handlers run only on the pool's threads; the I/O thread that
//     calls handle() parses, checks and hands over, and never runs user code.
//  2. The pool has a capped number of threads and no queue beyond them: an event
//     that finds every thread taken (running or parked) is answered "busy".
//  3. Destroying the application ends every session (parked handlers abandon),
//     waits for every handler to return, and joins its threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secrets/Password.h"
#include "platform/web/Http.h"
#include "platform/web/Session.h"

namespace web {

class HandlerPool;

struct ApplicationConfig {
  // Page title, used byte for byte in <title>.
  std::string title = "Tallorix";
  // A session without requests for this long ends quietly.
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(30)};
  // How often a background thread looks for idle sessions; 0 starts no such
  // thread (tests call sweepExpired() themselves).
  std::chrono::milliseconds sweepInterval{std::chrono::seconds(20)};
  // Handler threads: events that run or wait for an answer at the same time.
  unsigned handlerThreads = 32;
  // A handler thread that has waited this long for an event ends (a later
  // event starts one again), handing back the memory glibc caches per thread;
  // zero keeps every thread for the application's life.
  std::chrono::milliseconds handlerRetireAfter{std::chrono::seconds(30)};
  // Password hashes that may run at once; each holds 64 MiB while it runs,
  // and a burst of logins past the limit waits its turn. Zero: the cores this
  // process may run on, at most 4.
  unsigned passwordHashesAtOnce = 0;
  // Per-session cache folders are made under this folder.
  std::filesystem::path cacheRoot = std::filesystem::temp_directory_path() / "tallorix-cache";
  // Socket peers whose X-Forwarded-For is believed.
  std::vector<std::string> trustedProxies;
  // Theme names; a theme "x" is the stylesheet theme-x.css. The first is the
  // default of a new session.
  std::vector<std::string> themes{"light", "dark"};
  // Adds the Secure attribute to the session cookie (behind HTTPS).
  bool secureCookie = false;
  // The server core's session module, made for every new session (on a handler
  // thread, with Session::current() set). May be empty.
  std::function<std::unique_ptr<SessionModule>(Session&)> moduleFactory;
  // Gives the heap that ended sessions freed back to the system. The sweep
  // calls it once whenever sessions or handler threads ended since its
  // previous call. Default:
  // glibc's malloc_trim: glibc keeps freed memory in its per-thread arenas,
  // so without it the process stays at the size of its busiest moment long
  // after the sessions that needed it are gone. Empty: nothing is done.
  std::function<void()> releaseFreedMemory = defaultReleaseFreedMemory;
  static void defaultReleaseFreedMemory();
  // Shows the session's first form (its main form); runs after the module.
  std::function<void(Session&)> onSessionStart;
  // One line per failure that is not the user's business (a handler's
  // unexpected exception, a failing end hook). Default: standard error.
  std::function<void(const std::string&)> log;
  // The clock of idle time-outs; tests replace it.
  std::function<Session::Clock::time_point()> now;
};

class Application {
public:
  explicit Application(ApplicationConfig config);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The handler to give the HTTP server. It refers to this application, which
  // must outlive the server's last request.
  HttpHandler handler();
  void handle(HttpRequest request, HttpReply reply);

  const ApplicationConfig& config() const { return config_; }
  std::size_t sessionCount() const;
  // Ends every session idle for longer than the time-out. Sessions whose
  // handler is running (not parked) are left alone. Then, when any session
  // ended since the previous sweep (expired, restarted or ended), or handler
  // threads retired, gives the freed heap back (releaseFreedMemory).
  void sweepExpired();
  // Ends the session with this id (a test and administration hook).
  void endSession(const std::string& id);
  // Waits until no handler runs or waits (tests); false on time-out.
  bool waitIdle(std::chrono::milliseconds timeout);
  bool hasTheme(std::string_view name) const;
  // The limit on password hashes at once (passwordHashesAtOnce); whoever
  // hashes for a session of this application holds a slot of it.
  secrets::HashGate& passwordHashes() { return passwordHashes_; }

  // Writes one line to the configured log, CR and LF escaped.
  void logLine(const std::string& line) const;

private:
  friend class Session;
  friend class Dispatcher;

  void handlePage(const HttpRequest& request, HttpReply& reply);
  void handleAsset(const HttpRequest& request, HttpReply& reply);
  void handleStart(const HttpRequest& request, HttpReply reply);
  void handleEvent(const HttpRequest& request, HttpReply reply);
  void handleCacheFile(const HttpRequest& request, HttpReply& reply);

  std::shared_ptr<Session> sessionOf(const HttpRequest& request) const;
  std::string clientAddressOf(const HttpRequest& request) const;
  std::string cookieHeader(const std::string& id) const;
  // Marks the session ended and removes it; tears it down now when it is
  // idle, else leaves that to the thread serving its event.
  void endSessionNow(const std::shared_ptr<Session>& session);
  void changeSessionId(Session& session, std::string newId);
  std::string idOf(const Session& session) const;
  Session::Clock::time_point now() const;

  ApplicationConfig config_;
  secrets::HashGate passwordHashes_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::unique_ptr<HandlerPool> pool_;
  // Sessions torn down so far, and that count when the freed heap was last
  // given back.
  std::atomic<std::uint64_t> sessionsTornDown_{0};
  std::uint64_t releasedAt_ = 0;
  std::uint64_t retiredAt_ = 0;  // the pool's retired threads, likewise
  std::mutex releaseMutex_;
  struct Sweeper;
  std::unique_ptr<Sweeper> sweeper_;
};

}  // namespace web
