// The web application's request handling (see Application.h).
#include "platform/web/Application.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/secrets/Random.h"
#include "platform/web/Assets.h"
#include "platform/web/Dispatcher.h"
#include "platform/web/HandlerPool.h"
#include "platform/web/HeapArenas.h"
#include "platform/web/Protocol.h"

namespace web {

namespace fs = std::filesystem;

namespace {

// Answers the browser's HTTP requests. The page, embedded assets and session files are served on
// the calling thread, while session starts and events are posted to the handler pool together with
// their reply. The application's mutex_ guards the session map and the session ids, and a
// session's own mutex_ guards its running state; where both are held, the application's is taken
// first. Ending a session tears it down at once only when its busy_ flag is clear. A sweeper
// thread ends idle sessions at a fixed interval.
constexpr std::string_view kCookieName = "tsid";

// Header names compare without regard to case, and the first match wins. A missing header and an
// empty one both give an empty string, so callers cannot tell them apart.
std::string headerOf(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  }
  return {};
}

std::string pathOf(const HttpRequest& request) { return request.target.substr(0, request.target.find('?')); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes the header apart at each ';' and each part at its first '=', so a value may itself contain
// '='. In "a=1; tsid=x" the second part starts with a blank, which trim removes before the names
// are compared. The first cookie of that name wins.
std::string cookieValue(const HttpRequest& request, std::string_view name) {
  const std::string header = headerOf(request, "Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    std::string_view part = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    const std::size_t eq = part.find('=');
    if (eq != std::string_view::npos && trim(part.substr(0, eq)) == name) return std::string(trim(part.substr(eq + 1)));
  }
  return {};
}

// Comparison whose time does not depend on where the texts differ.
bool tokensEqual(std::string_view a, std::string_view b) {
  // Two empty texts do not count as equal, so a token that was never set cannot be matched by
  // sending none. Different lengths return early; only the position of a difference is hidden.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string normaliseAddress(std::string address) {
  // An IPv4 peer on a dual-stack socket shows up as "::ffff:" plus the dotted address. Cutting
  // those 7 characters lets it match an entry written in plain IPv4 form. Without a dot the text
  // is left alone.
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address.erase(0, 7);
  return address;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives nullopt for a '%' without two hex digits after it, so "a%20b" becomes "a b" while "a%2" is
// refused. A '+' stays a '+', as this decodes path text and not form data.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string contentTypeOf(const fs::path& file) {
  std::string ext = file.extension().string();
  // Lower-casing first lets "REPORT.PDF" get the same type as "report.pdf".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".txt" || ext == ".log") return "text/plain; charset=utf-8";
  if (ext == ".csv") return "text/csv; charset=utf-8";
  // Anything else downloads; the browser must never run a generated file.
  return "application/octet-stream";
}

HttpResponse jsonResponse(std::string body) {
  HttpResponse r;
  r.contentType = "application/json; charset=utf-8";
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = std::move(body);
  return r;
}

HttpResponse plain(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = std::move(body);
  return r;
}

}  // namespace

// ---- the idle-session sweeper ----------------------------------------------

struct Application::Sweeper {
  std::mutex mutex;
  std::condition_variable wake;
  // Read and written only under mutex, so the wake-up cannot slip in between the thread's test of
  // the flag and its going to sleep.
  bool stop = false;
  std::thread thread;

  Sweeper(Application& app, std::chrono::milliseconds interval) {
    thread = std::thread([this, &app, interval] {
      std::unique_lock lock(mutex);
      // wait_for returns the value of stop: false after a full interval, which runs a sweep, and
      // true at shutdown, which ends the loop. A spurious wake-up does neither.
      while (!wake.wait_for(lock, interval, [this] { return stop; })) {
        // The sweep runs without the lock, so the destructor can set stop meanwhile; its join then
        // waits for that sweep to finish.
        lock.unlock();
        app.sweepExpired();
        lock.lock();
      }
    });
  }
  ~Sweeper() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
};

// ---- Application -----------------------------------------------------------

namespace {

// The cores this process may run on (its affinity, not the machine's count).
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The system call fails when the machine has more cores than a cpu_set_t can hold; the fallback
  // may report 0 for "unknown", hence the lower bound of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// More hashes at once than cores only share the cores, at 64 MiB each.
unsigned hashesAtOnce(unsigned configured) { return configured > 0 ? configured : std::min(usableCores(), 4u); }

}  // namespace

Application::Application(ApplicationConfig config)
    : config_(std::move(config)), passwordHashes_(hashesAtOnce(config_.passwordHashesAtOnce)) {
  if (config_.handlerThreads == 0) config_.handlerThreads = 1;
  pool_ = std::make_unique<HandlerPool>(config_.handlerThreads, config_.handlerRetireAfter);
  // Started last, because the sweeper's thread calls sweepExpired, which uses pool_. An interval
  // of zero or less means no sweeper, and idle sessions then stay until something else ends them.
  if (config_.sweepInterval.count() > 0) sweeper_ = std::make_unique<Sweeper>(*this, config_.sweepInterval);
}

// The order matters: the sweeper stops first so that no sweep runs during the rest, then the
// sessions end, which wakes parked handlers, and only then does the pool shut down. The sessions
// are copied out because endSessionNow takes mutex_ itself and erases from the map being walked.
Application::~Application() {
  sweeper_.reset();
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : sessions_) all.push_back(s);
  }
  for (const auto& s : all) endSessionNow(s);
  all.clear();
  pool_->shutdown();  // parked handlers have been woken and abandon
}

HttpHandler Application::handler() {
  return [this](HttpRequest request, HttpReply reply) { handle(std::move(request), std::move(reply)); };
}

Session::Clock::time_point Application::now() const { return config_.now ? config_.now() : Session::Clock::now(); }

// Line breaks are written as visible \r and \n, so one call gives one log line even when the text
// contains data from a request.
void Application::logLine(const std::string& line) const {
  std::string escaped;
  for (char c : line) {
    if (c == '\r') escaped += "\\r";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  if (config_.log)
    config_.log(escaped);
  else
    std::cerr << "web: " << escaped << '\n';
}

bool Application::hasTheme(std::string_view name) const {
  return std::find(config_.themes.begin(), config_.themes.end(), name) != config_.themes.end();
}

std::size_t Application::sessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

bool Application::waitIdle(std::chrono::milliseconds timeout) { return pool_->waitIdle(timeout); }

// Routes by method and by the path without its query. The two POST addresses answer 405 to other
// methods, and whatever else matches nothing gets 404. Start and event take over the reply, as it
// may be sent later from a pool thread; the GET routes reply before they return.
void Application::handle(HttpRequest request, HttpReply reply) {
  const std::string path = pathOf(request);
  try {
    if (request.method == "GET") {
      if (path == "/" || path == "/index.html") return handlePage(request, reply);
      if (path.rfind("/_r/", 0) == 0) return handleAsset(request, reply);
      if (path.rfind("/_c/", 0) == 0) return handleCacheFile(request, reply);
      if (path == "/favicon.ico") {
        HttpResponse none;
        none.status = 204;
        none.body.clear();
        return reply(std::move(none));
      }
    } else if (request.method == "POST") {
      if (path == "/_s") return handleStart(request, std::move(reply));
      if (path == "/_e") return handleEvent(request, std::move(reply));
    }
    if (path == "/_s" || path == "/_e") return reply(plain(405, "Method Not Allowed"));
    reply(plain(404, "Not Found"));
  } catch (const std::exception& e) {
    // Only our own request code runs here (never a screen's), so this is a bug
    // or a resource failure; the reply is still owed.
    logLine(std::string("request failed: ") + e.what());
    if (reply) reply(plain(500, "Internal Server Error"));
  }
}

namespace {

// Control kinds kept in files of their own (client/controls-*.js) register
// themselves with the runtime; deferred scripts run in page order, all before
// the runtime starts.
std::string controlScripts() {
  std::string tags;
  for (const EmbeddedAsset& a : allAssets()) {
    if (a.name.rfind("controls-", 0) == 0 && a.name.size() > 3 && a.name.substr(a.name.size() - 3) == ".js")
      tags += "<script src=\"/_r/" + std::string(a.name) + "\" defer></script>\n";
  }
  return tags;
}

}  // namespace

void Application::handlePage(const HttpRequest&, HttpReply& reply) {
  const std::string theme = config_.themes.empty() ? "light" : config_.themes.front();
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" + htmlEscape(config_.title) + "</title>\n"
      "<link rel=\"stylesheet\" href=\"/_r/base.css\">\n"
      "<link rel=\"stylesheet\" id=\"w-theme\" href=\"/_r/theme-" + htmlEscape(theme) + ".css\">\n"
      "<script src=\"/_r/runtime.js\" defer></script>\n" + controlScripts() + "</head>\n"
      "<body class=\"w-page\"><noscript>This application needs JavaScript.</noscript></body>\n</html>\n";
  HttpResponse r;
  r.body = std::move(html);
  r.headers.emplace_back("Cache-Control", "no-store");
  // Scripts and styles may come from this server only, so an inline script or style block added to
  // the page above would be blocked by the browser.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                         "object-src 'none'; base-uri 'none'; frame-ancestors 'self'");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Referrer-Policy", "same-origin");
  reply(std::move(r));
}

void Application::handleAsset(const HttpRequest& request, HttpReply& reply) {
  // Drops the four characters "/_r/", so "/_r/base.css" looks up "base.css". The name is only
  // searched among the embedded assets and never reaches the file system.
  const std::string name = pathOf(request).substr(4);
  const EmbeddedAsset* asset = findAsset(name);
  if (!asset) return reply(plain(404, "Not Found"));
  HttpResponse r;
  r.contentType = contentTypeOf(name);
  r.body = std::string(asset->data);
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply(std::move(r));
}

// The shared_ptr keeps the session object alive for the caller even if another thread removes it
// from the map right after the lock is released. Callers must therefore still test ended_ under
// the session's mutex_.
std::shared_ptr<Session> Application::sessionOf(const HttpRequest& request) const {
  const std::string id = cookieValue(request, kCookieName);
  if (id.empty()) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::string Application::clientAddressOf(const HttpRequest& request) const {
  const std::string peer = normaliseAddress(request.peerAddress);
  auto trusted = [this](const std::string& a) {
    return std::find(config_.trustedProxies.begin(), config_.trustedProxies.end(), a) != config_.trustedProxies.end();
  };
  // The forwarding header counts only when the direct peer is a configured proxy, since a client
  // connecting directly can write whatever it likes into it.
  if (!trusted(peer)) return peer;
  // The right-most address that is not one of our proxies is the client.
  const std::string forwarded = headerOf(request, "X-Forwarded-For");
  std::vector<std::string> hops;
  std::stringstream in(forwarded);
  for (std::string hop; std::getline(in, hop, ',');) {
    std::string h = normaliseAddress(std::string(trim(hop)));
    if (!h.empty()) hops.push_back(std::move(h));
  }
  // With hops "A, B, P" and P a known proxy, the result is B: A was only reported by B. When each
  // hop is a proxy the left-most is returned, and without hops the peer itself.
  for (auto it = hops.rbegin(); it != hops.rend(); ++it)
    if (!trusted(*it)) return *it;
  return hops.empty() ? peer : hops.front();
}

std::string Application::cookieHeader(const std::string& id) const {
  std::string cookie = std::string(kCookieName) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
  if (config_.secureCookie) cookie += "; Secure";
  return cookie;
}

std::string Application::idOf(const Session& session) const {
  std::lock_guard lock(mutex_);
  return session.id_;
}

// Removal, renaming and insertion happen under one lock, so no lookup sees the map without the
// session in between. A session that is no longer in the map gets the new id but is not put back.
void Application::changeSessionId(Session& session, std::string newId) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session.id_);
  std::shared_ptr<Session> keep;
  if (it != sessions_.end() && it->second.get() == &session) {
    keep = it->second;
    sessions_.erase(it);
  }
  session.id_ = std::move(newId);
  if (keep) sessions_[session.id_] = std::move(keep);
}

// May be called repeatedly and from several threads: the first caller sets ended_ and the others
// return. When a handler is busy, tornDown_ stays false and the teardown is not run here, so the
// session's contents do not vanish under the running handler.
void Application::endSessionNow(const std::shared_ptr<Session>& session) {
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session->id_);
    if (it != sessions_.end() && it->second == session) sessions_.erase(it);
  }
  bool teardownNow = false;
  {
    std::lock_guard lock(session->mutex_);
    if (session->ended_) return;
    session->ended_ = true;
    if (!session->busy_) {
      session->tornDown_ = true;
      teardownNow = true;
    }
  }
  session->wake_.notify_all();  // a parked handler abandons
  // Runs after both locks are released, so teardown code may take them again.
  if (teardownNow) session->teardown();
}

void Application::endSession(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    s = it->second;
  }
  endSessionNow(s);
}

void Application::sweepExpired() {
  const auto cutoff = now() - config_.idleTimeout;
  // Expired sessions are only collected under the lock and ended afterwards, because endSessionNow
  // locks mutex_ itself.
  std::vector<std::shared_ptr<Session>> expired;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : sessions_) {
      std::lock_guard sl(s->mutex_);
      // A handler at work is not idle; one waiting for an answer is.
      if (!s->ended_ && (!s->busy_ || s->parked_) && s->lastActivity_ < cutoff) expired.push_back(s);
    }
  }
  for (const auto& s : expired) endSessionNow(s);
  const std::uint64_t ended = sessionsTornDown_.load();
  const std::uint64_t retired = pool_->retiredCount();
  std::lock_guard lock(releaseMutex_);
  // Memory is handed back only if a session was torn down or a pool thread retired since the last
  // release. A session whose teardown comes after this sweep changes the count later, so a
  // following sweep catches it.
  if (ended != releasedAt_ || retired != retiredAt_) {
    releasedAt_ = ended;
    retiredAt_ = retired;
    if (config_.releaseFreedMemory) config_.releaseFreedMemory();
  }
}

void ApplicationConfig::defaultReleaseFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void limitHeapArenas() {
#if defined(__GLIBC__)
  // A value set in the environment wins. Otherwise the limit follows the usable cores up to 4: 2
  // cores give 2 arenas, 16 give 4.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::min(usableCores(), 4u)));
#endif
}

void Application::handleStart(const HttpRequest& request, HttpReply reply) {
  std::shared_ptr<Session> previous = sessionOf(request);
  auto session = std::make_shared<Session>(*this, secrets::randomToken(16), clientAddressOf(request));
  {
    std::lock_guard lock(session->mutex_);
    // Marked busy before it enters the map, so an event that finds the session early is answered
    // "busy", and the sweeper does not take it for idle while the start waits in the queue.
    session->busy_ = true;
  }
  {
    std::lock_guard lock(mutex_);
    sessions_[session->id_] = session;
  }
  // The lambda captures a copy of reply, since the original is still needed below when the pool
  // refuses the work.
  const bool posted = pool_->tryPost([this, session, previous, reply] {
    Dispatcher::runStart(*this, session, previous, reply);
  });
  if (posted) return;
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(session->id_);
  }
  reply(jsonResponse(Renderer::status("busy")));
}

void Application::handleEvent(const HttpRequest& request, HttpReply reply) {
  std::optional<EventRequest> ev = parseEventRequest(request.body);
  if (!ev || ev->seq <= 0) return reply(plain(400, "Bad Request"));
  std::shared_ptr<Session> session = sessionOf(request);
  if (!session) return reply(jsonResponse(Renderer::status("reload")));
  Session& s = *session;

  std::unique_lock lock(s.mutex_);
  if (s.ended_) return reply(jsonResponse(Renderer::status("reload")));
  if (!tokensEqual(ev->csrf, s.csrf_)) {
    lock.unlock();
    return reply(plain(403, "Forbidden"));
  }
  // A request with the right token counts as activity even if it is refused below, so the idle
  // time starts again.
  s.lastActivity_ = now();

  // A retry of the last request (its reply was lost): the same reply again.
  if (ev->seq == s.lastSeq_) {
    std::string body = s.lastReplyBody_.empty() ? Renderer::status("busy") : s.lastReplyBody_;
    lock.unlock();
    return reply(jsonResponse(std::move(body)));
  }
  if (ev->seq < s.lastSeq_) {
    lock.unlock();
    return reply(jsonResponse(Renderer::status("refused")));
  }

  const auto isAnswerTo = [&](int box, const std::set<BoxResult>& choices) {
    return ev->type == "answer" && ev->boxId == box && choices.count(static_cast<BoxResult>(ev->result)) > 0;
  };
  // Comes before the busy test because a parked handler can still have busy_ set; the other way
  // round, its answer would be turned away as "busy" and it would go on waiting.
  if (s.parked_) {
    if (!isAnswerTo(s.parkedBox_, s.parkedChoices_)) {
      lock.unlock();
      return reply(jsonResponse(Renderer::status("refused")));
    }
    // Wake the parked handler; this request's reply is now its reply.
    s.lastSeq_ = ev->seq;
    s.lastReplyBody_.clear();
    s.answer_ = static_cast<BoxResult>(ev->result);
    s.answerReply_ = std::move(reply);
    s.answerSeq_ = ev->seq;
    // Set with the other answer fields under the lock, so the woken handler finds the result, the
    // reply and the number complete.
    s.answered_ = true;
    lock.unlock();
    s.wake_.notify_all();
    return;
  }
  if (s.busy_) {
    lock.unlock();
    return reply(jsonResponse(Renderer::status("busy")));
  }
  // Boxes can also await an answer without a parked handler. Until one is answered, other events
  // are refused, and so is an answer to a box that is not awaited or with a choice it does not
  // offer.
  if (!s.awaitedBoxes_.empty() || ev->type == "answer") {
    auto it = s.awaitedChoices_.find(ev->boxId);
    if (it == s.awaitedChoices_.end() || !isAnswerTo(it->first, it->second)) {
      lock.unlock();
      return reply(jsonResponse(Renderer::status("refused")));
    }
  }
  const long long previousSeq = s.lastSeq_;
  // The session is claimed before posting, as a pool thread may start the handler before tryPost
  // returns. The claim also turns away a second event arriving after the unlock.
  s.busy_ = true;
  s.lastSeq_ = ev->seq;
  s.lastReplyBody_.clear();
  lock.unlock();

  const bool posted = pool_->tryPost([this, session, event = *ev, reply]() mutable {
    Dispatcher::runEvent(*this, session, std::move(event), std::move(reply));
  });
  if (posted) return;

  bool teardown = false;
  lock.lock();
  s.busy_ = false;
  s.lastSeq_ = previousSeq;  // the browser may send this request again
  // If the session ended while busy_ was set above, endSessionNow left the teardown undone. No
  // handler will run to do it, so it happens here, and tornDown_ keeps it from happening twice.
  if (s.ended_ && !s.tornDown_) {
    s.tornDown_ = true;
    teardown = true;
  }
  lock.unlock();
  if (teardown) s.teardown();
  reply(jsonResponse(Renderer::status("busy")));
}

void Application::handleCacheFile(const HttpRequest& request, HttpReply& reply) {
  const std::string rest = pathOf(request).substr(4);
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return reply(plain(404, "Not Found"));
  const std::string token = rest.substr(0, slash);
  // Decoded after the split at the first slash, so an encoded slash, "%2F", lands inside the name
  // and is refused by the test below instead of becoming a folder separator.
  const std::optional<std::string> name = percentDecode(rest.substr(slash + 1));
  // One plain file name: no folders, no way out of the session's folder.
  if (!name || name->empty() || *name == "." || *name == ".." ||
      name->find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return reply(plain(404, "Not Found"));

  std::shared_ptr<Session> session = sessionOf(request);
  // The link works only together with the cookie of the session it was made for; another session's
  // token gets the same 404 as a missing file.
  if (!session || !tokensEqual(session->cacheToken_, token)) return reply(plain(404, "Not Found"));
  {
    std::lock_guard lock(session->mutex_);
    if (session->ended_) return reply(plain(404, "Not Found"));
    session->lastActivity_ = now();
  }

  std::error_code ec;
  // The folder is resolved too, so that the parent comparison below still holds when cacheRoot
  // itself contains a symbolic link.
  const fs::path folder = fs::weakly_canonical(config_.cacheRoot / token, ec);
  if (ec) return reply(plain(404, "Not Found"));
  const fs::path file = folder / *name;
  const fs::path resolved = fs::weakly_canonical(file, ec);
  // symlink_status does not follow links, so a link is refused even when it points to a regular
  // file in the same folder. A missing file passes weakly_canonical and is stopped here.
  if (ec || resolved.parent_path() != folder || !fs::is_regular_file(fs::symlink_status(file, ec)))
    return reply(plain(404, "Not Found"));

  std::ifstream in(file, std::ios::binary);
  if (!in) return reply(plain(404, "Not Found"));
  std::ostringstream data;
  // The whole file is read into memory before the reply is sent, so a large file costs its full
  // size for each request in progress.
  data << in.rdbuf();
  HttpResponse r;
  r.contentType = contentTypeOf(file);
  r.body = std::move(data).str();
  r.headers.emplace_back("Cache-Control", "private, no-store");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (r.contentType == "application/octet-stream")
    r.headers.emplace_back("Content-Disposition", "attachment");
  else if (r.contentType == "application/pdf")
    r.headers.emplace_back("Content-Disposition", "inline");  // shown in a URL frame
  reply(std::move(r));
}

}  // namespace web
