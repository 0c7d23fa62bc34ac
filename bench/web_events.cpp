// Form events over HTTP, end to end: the web application behind the HTTP
// server, and a load generator of browser-like sessions, in one process on
// 127.0.0.1.
//
//   bench_web_events [--quick] [--sessions N] [--seconds S] [--warmup S]
//                    [--rounds R] [--idle-connections N] [--idle-sessions N]
//                    [--io-threads N] [--handler-threads N] [--client-threads N]
//                    [--enforce]
//
// What it measures and prints:
//  1. N sessions (default 100) in a closed loop, each clicking a button whose
//     handler updates one label, with no pause between an answer and the next
//     click: events per second in total and the latency distribution (p50,
//     p90, p99, max) of the events answered inside the measured window.
//  2. The same with idle keep-alive connections held open beside them
//     (default 1,000; each made one request, then stays silent), and whether
//     every one of them still answers afterwards. Runs 1 and 2 alternate for
//     R rounds; the figures per condition pool every round.
//  3. Server memory per idle session: resident memory before and after
//     starting N sessions (default 1,000) that each show the demo form, the
//     difference divided by N. Freed heap is handed back to the system before
//     each reading, and the figure without that is printed as well.
// A "busy" reply is treated as the browser runtime treats it: the same event
// is sent again a second later, and its latency runs from the first send.
//
// The process ends by itself: every request has a deadline, and a watchdog
// ends the program when the whole run overstays its bound. Exit status 1 on a
// wrong or missing reply; with --enforce, 2 when a target is missed.
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/HttpServer.h"

#ifndef TALLORIX_BUILD_TYPE
// Fallback for builds that pass no build type; the value is only printed in the report's heading.
#define TALLORIX_BUILD_TYPE "unknown"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Bounds the wait for one reply in both client styles: as the socket timeout in connectLoopback,
// and as the age of the latest send in ClientLoop::run.
constexpr auto kRequestDeadline = std::chrono::seconds(10);
constexpr auto kBusyRetry = std::chrono::seconds(1);  // as the browser runtime waits
constexpr double kTargetEventsPerSecond = 5000;
constexpr double kTargetP99Ms = 20;
// A fraction, not milliseconds: with a p99 of 10 ms alone, up to 11 ms beside idle connections
// still meets the target.
constexpr double kTargetIdleP99Growth = 0.10;
constexpr double kTargetSessionKb = 256;

struct Options {
  int sessions = 100;
  double seconds = 5;
  double warmup = 1;
  int rounds = 3;
  int idleConnections = 1000;
  int idleSessions = 1000;
  // hardware_concurrency() may return 0 when the count is unknown; the clamp then gives 2.
  unsigned ioThreads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);  // as the program serves
  unsigned handlerThreads = web::ApplicationConfig{}.handlerThreads;
  // A quarter of the cores, so 16 cores give 4 threads. The lower bound of 1 covers small machines
  // and an unknown core count.
  unsigned clientThreads = std::max(1u, std::thread::hardware_concurrency() / 4);
  bool enforce = false;
};

const char* kUsage =
    "usage: bench_web_events [--quick] [--sessions N] [--seconds S] [--warmup S] [--rounds R]\n"
    "                        [--idle-connections N] [--idle-sessions N] [--io-threads N]\n"
    "                        [--handler-threads N] [--client-threads N] [--enforce]\n";

// Reads the arguments from left to right, and a later one overwrites an earlier one: "--quick
// --sessions 20" runs 20 sessions, while "--sessions 20 --quick" runs 8. nullopt makes main print
// the usage and exit with 2.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves `i` past it. The range test is written
    // in the negative so that NaN, which fails every comparison, is refused as well.
    auto number = [&](double low, double high) -> std::optional<double> {
      if (i + 1 >= argc) return std::nullopt;
      char* end = nullptr;
      const double v = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(v >= low && v <= high)) return std::nullopt;
      return v;
    };
    std::optional<double> v;
    if (arg == "--quick") {
      o.sessions = 8;
      o.seconds = 0.5;
      o.warmup = 0.2;
      o.rounds = 1;
      o.idleConnections = 50;
      o.idleSessions = 50;
      continue;
    }
    if (arg == "--enforce") {
      o.enforce = true;
      continue;
    }
    // `number` runs only after its option name has matched, so at most one value is consumed per
    // pass. When the value is missing or out of range, the remaining names do not match either and
    // the chain ends in the final return. Whole-number options drop a fraction: 2.7 sessions
    // become 2.
    if (arg == "--sessions" && (v = number(1, 10000))) o.sessions = static_cast<int>(*v);
    else if (arg == "--seconds" && (v = number(0.1, 600))) o.seconds = *v;
    else if (arg == "--warmup" && (v = number(0, 60))) o.warmup = *v;
    else if (arg == "--rounds" && (v = number(1, 20))) o.rounds = static_cast<int>(*v);
    else if (arg == "--idle-connections" && (v = number(0, 50000))) o.idleConnections = static_cast<int>(*v);
    else if (arg == "--idle-sessions" && (v = number(1, 100000))) o.idleSessions = static_cast<int>(*v);
    else if (arg == "--io-threads" && (v = number(1, 256))) o.ioThreads = static_cast<unsigned>(*v);
    else if (arg == "--handler-threads" && (v = number(1, 4096))) o.handlerThreads = static_cast<unsigned>(*v);
    else if (arg == "--client-threads" && (v = number(1, 256))) o.clientThreads = static_cast<unsigned>(*v);
    else return std::nullopt;
  }
  // With more threads than sessions, runLoad's round-robin would leave some threads with an empty
  // share.
  o.clientThreads = std::min<unsigned>(o.clientThreads, static_cast<unsigned>(o.sessions));
  return o;
}

// ---- the server side --------------------------------------------------------

// The demo form every session shows: a header with a title, a language button
// and a theme combo; a body with edits, a check box, and the counter label
// that the measured button updates.
void buildDemoForm(web::Session& session) {
  auto* f = session.createForm<web::Form>("DemoForm", "TDemoForm");
  f->setCaption("Demo");
  auto* header = f->add<web::Panel>("pnlHeader");
  header->setAlign(web::Align::Top);
  header->setBorder(true);
  header->add<web::Label>("lblTitle", "Demo")->setBold(true);
  header->add<web::Button>("btnArabic", "عربى")->clicked().connect([&session] { session.setLanguage("ar", true); });
  auto* theme = header->add<web::ComboBox>("cbTheme");
  theme->setItems({"light", "dark"});
  theme->setItemIndex(0);
  theme->changed().connect([&session, theme] { session.setTheme(theme->text()); });

  auto* body = f->add<web::Panel>("pnlBody");
  body->setAlign(web::Align::Client);
  body->setFlow(web::Flow::Column);
  auto* name = body->add<web::Edit>("edtName");
  name->setPlaceholder("Name");
  name->setMaxLength(50);
  auto* digits = body->add<web::Edit>("edtDigits");
  digits->setFilter(web::InputFilter::Digits);
  auto* greeting = body->add<web::Label>("lblGreeting");
  auto* greet = body->add<web::Button>("btnGreet", "Greet");
  greet->setDefault(true);
  // The lambda copies the control pointers, not their texts, so both edits are read at the moment
  // of the click.
  greet->clicked().connect([=] { greeting->setCaption("Hello, " + name->text() + " (" + digits->text() + ")"); });
  auto* flag = body->add<web::Label>("lblFlag");
  auto* check = body->add<web::CheckBox>("chkFlag", "Flag");
  check->changed().connect([check, flag] { flag->setCaption(check->isChecked() ? "on" : "off"); });

  auto* counter = body->add<web::Label>("lblClicks", "Clicks: 0");
  // Runs once per session, so each session counts from 0. ClientLoop::onResponse relies on this:
  // it keeps its own count and expects the first click to answer "Clicks: 1".
  auto clicks = std::make_shared<long long>(0);
  body->add<web::Button>("btnClick", "Click")->clicked().connect([counter, clicks] {
    counter->setCaption("Clicks: " + std::to_string(++*clicks));
  });
  f->showMain();
}

// ---- HTTP on plain sockets --------------------------------------------------

struct Response {
  int status = 0;
  // The raw header value, attributes included; cookieOf cuts the session id out of it. If the
  // header comes more than once, the last one stays.
  std::string setCookie;
  std::string body;
};

// Takes one complete response off the front of `in`. nullopt while it is
// incomplete; `error` is set when the bytes are not a response we can frame.
std::optional<Response> takeResponse(std::string& in, std::string& error) {
  const std::size_t headerEnd = in.find("\r\n\r\n");
  if (headerEnd == std::string::npos) {
    // Limits only a header that has not ended yet. Once the blank line is found, the body may be
    // larger than this.
    if (in.size() > 64 * 1024) error = "response header too large";
    return std::nullopt;
  }
  Response r;
  const std::string_view head(in.data(), headerEnd);
  // 12 characters are the 9 of "HTTP/1.1 " plus the three status digits read below.
  if (head.size() < 12 || head.substr(0, 9) != "HTTP/1.1 ") {
    error = "not an HTTP/1.1 response";
    return std::nullopt;
  }
  r.status = std::atoi(std::string(head.substr(9, 3)).c_str());
  long long length = -1;
  // `pos` stands on the line break before the header being read, so the first step skips the
  // status line. `head` stops short of the blank line, so the last header finds no further break
  // and ends the loop.
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos < head.size()) {
    const std::size_t next = head.find("\r\n", pos + 2);
    const std::string_view line = head.substr(pos + 2, next == std::string_view::npos ? std::string_view::npos : next - pos - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      // Header names are case-insensitive in HTTP, so they are compared in lower case.
      std::string key(line.substr(0, colon));
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (key == "content-length") length = std::atoll(std::string(value).c_str());
      else if (key == "set-cookie") r.setCookie = std::string(value);
      else if (key == "transfer-encoding") {
        // Only Content-Length framing is understood here. A chunked body would be cut at the wrong
        // place and spoil every later response on the connection.
        error = "unexpected Transfer-Encoding";
        return std::nullopt;
      }
    }
    pos = next;
  }
  // These statuses carry no body, whatever the headers say. The idle connections depend on it,
  // because their request is answered with 204.
  if (r.status == 204 || r.status == 304 || r.status < 200) length = 0;
  if (length < 0) {
    error = "response without Content-Length";
    return std::nullopt;
  }
  // A header of 120 bytes with Content-Length 35 makes 120 + 4 + 35 = 159 bytes. Until all of them
  // are there, `in` stays untouched and the next call parses it again from the start. Bytes beyond
  // the total are left for the caller.
  const std::size_t total = headerEnd + 4 + static_cast<std::size_t>(length);
  if (in.size() < total) return std::nullopt;
  r.body = in.substr(headerEnd + 4, static_cast<std::size_t>(length));
  in.erase(0, total);
  return r;
}

// Builds a complete request. HTTP/1.1 keeps the connection open by default, so no Connection
// header is needed. An empty cookie leaves the header out, which is how startSession and the
// memory test ask for a new session.
std::string postRequest(std::string_view path, std::string_view cookie, std::string_view body) {
  std::string r;
  r.reserve(200 + body.size());
  r += "POST ";
  r += path;
  r += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!cookie.empty()) {
    r += "Cookie: tsid=";
    r += cookie;
    r += "\r\n";
  }
  r += "Content-Type: application/json\r\nContent-Length: ";
  r += std::to_string(body.size());
  r += "\r\n\r\n";
  r += body;
  return r;
}

const std::string kIdleRequest = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A socket to the server; closed with the object.
class Socket {
public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { reset(); }
  // Declaring the move operations removes the copy operations, so a descriptor has one owner and
  // is closed once. The moved-from object holds -1, which reset() ignores.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor the object is meant to keep.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int fd() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

// A blocking connection to 127.0.0.1:port with a deadline on every read and
// write; empty on failure, with the reason in `error`.
Socket connectLoopback(unsigned short port, std::string& error) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  // These limits act on blocking calls: a recv that runs out of time returns -1 with EAGAIN, which
  // roundTrip reports as an error. ClientLoop passes MSG_DONTWAIT and tracks its deadline itself.
  timeval tv{};
  tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kRequestDeadline).count();
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Without this, Nagle's algorithm may hold back a small segment until earlier data is
  // acknowledged, and that delay would show up as server latency.
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = std::string("connect: ") + std::strerror(errno);
    return {};
  }
  return s;
}

bool sendAll(int fd, std::string_view data, std::string& error) {
  while (!data.empty()) {
    // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the peer into an EPIPE error; otherwise SIGPIPE would end the whole benchmark.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("send: ") + (n < 0 ? std::strerror(errno) : "nothing sent");
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One request and its response on a blocking socket.
std::optional<Response> roundTrip(int fd, std::string_view request, std::string& in, std::string& error) {
  // `error` must be empty on entry. takeResponse does not clear it, so an old message would be
  // taken for a framing error as soon as a response is incomplete. `in` belongs to the caller and
  // may keep bytes between calls.
  if (!sendAll(fd, request, error)) return std::nullopt;
  char buf[16 * 1024];
  for (;;) {
    if (auto r = takeResponse(in, error)) return r;
    if (!error.empty()) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? "connection closed by the server" : std::string("recv: ") + std::strerror(errno);
      return std::nullopt;
    }
    in.append(buf, static_cast<std::size_t>(n));
  }
}

// ---- browser-like sessions --------------------------------------------------

struct ActiveSession {
  // Ready goes to InFlight on a send. An answer leads back to Ready, a busy reply to WaitingRetry
  // and from there to InFlight again. Finished means that this run is over for the session;
  // ClientLoop::run turns it back to Ready at its end if the socket is still open.
  enum class State { Ready, InFlight, WaitingRetry, Finished };

  Socket socket;
  std::string cookie;
  std::string csrf;
  std::string formId;
  std::string buttonId;
  // Raised once per event in startEvent and carried on from run to run. A retry after a busy reply
  // sends the stored request again, so it repeats the same number.
  long long seq = 0;
  long long clicks = 0;  // clicks the server has counted
  // Kept until the event is answered, because a partial write continues from `sent` and a retry
  // sends the same bytes again.
  std::string request;
  std::size_t sent = 0;
  // Mirrors whether EPOLLOUT is registered for the socket, so that flush calls epoll_ctl only when
  // that changes.
  bool wantsWrite = false;
  std::string in;
  State state = State::Ready;
  Clock::time_point started;  // the event's first send
  Clock::time_point sentAt;   // its latest send
  Clock::time_point retryAt;
};

// Expects the session cookie at the very start of the header value. "tsid=abc; Path=/" has its
// semicolon at 8 and the prefix is 5 long, so 3 characters are taken: "abc". With no semicolon the
// count becomes huge and substr takes the rest. Another cookie gives an empty string, which
// startSession treats as a failure.
std::string cookieOf(const std::string& setCookie) {
  const std::string prefix = "tsid=";
  if (setCookie.rfind(prefix, 0) != 0) return {};
  return setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
}

// Depth-first search that returns the first match. The pointer leads into `node`, so it is valid
// only while that document lives.
const json* findNamed(const json& node, std::string_view name) {
  if (node.value("name", "") == name) return &node;
  if (auto it = node.find("children"); it != node.end() && it->is_array())
    for (const auto& child : *it)
      if (const json* hit = findNamed(child, name)) return hit;
  return nullptr;
}

// Starts a session over `socket` the way the page does, and learns the ids the
// clicks need from the reply.
bool startSession(ActiveSession& s, unsigned short port, std::string& error) {
  s.socket = connectLoopback(port, error);
  if (s.socket.fd() < 0) return false;
  auto r = roundTrip(s.socket.fd(), postRequest("/_s", "", ""), s.in, error);
  if (!r) return false;
  // With exceptions turned off, malformed JSON yields a discarded value. It is not an object, so
  // the test below must check is_object() before it calls value(), which throws on other types.
  const json body = json::parse(r->body, nullptr, false);
  s.cookie = cookieOf(r->setCookie);
  if (r->status != 200 || !body.is_object() || body.value("status", "") != "ok" || s.cookie.empty()) {
    error = "session start answered " + std::to_string(r->status) + ": " + r->body.substr(0, 200);
    return false;
  }
  s.csrf = body.value("csrf", "");
  // The reply is a list of operations. Only "create" ones whose form contains btnClick matter, and
  // the ids are copied out because the parsed reply ends with this function.
  for (const auto& op : body.value("ops", json::array())) {
    if (op.value("op", "") != "create") continue;
    const json& form = op["form"];
    if (const json* button = findNamed(form, "btnClick")) {
      s.formId = form.value("id", "");
      s.buttonId = button->value("id", "");
    }
  }
  if (s.csrf.empty() || s.formId.empty() || s.buttonId.empty()) {
    error = "session start reply lacks the token or the demo form";
    return false;
  }
  return true;
}

struct LoadResult {
  // Microseconds in 32 bits reach about 4,294 seconds, far above the latencies the request
  // deadline lets through.
  std::vector<std::uint32_t> latencyUs;  // events answered inside the window
  // The planned length of the measured window, not the time the threads ran. Warm-up and the wait
  // for the last replies are outside it.
  double seconds = 0;
  long long busy = 0;
  long long errors = 0;
  std::string firstError;
};

// One client thread's share of the sessions, driven through epoll.
class ClientLoop {
public:
  // Borrows the sessions and the abort flag, and both must outlive the loop. A session belongs to
  // one loop only, so its fields need no lock; the atomic flag is what the threads share.
  ClientLoop(std::vector<ActiveSession*> sessions, Clock::time_point from, Clock::time_point to,
             std::atomic<bool>& abort)
      : sessions_(std::move(sessions)), from_(from), to_(to), abort_(abort) {}

  // Each pass first walks over the sessions to retry, start, time out or finish them, then sleeps
  // in epoll_wait until a socket is ready or the next time limit comes. It ends when no session is
  // in flight or waiting. The result is moved out, so an object serves one run.
  LoadResult run() {
    Socket ep(::epoll_create1(EPOLL_CLOEXEC));
    if (ep.fd() < 0) {
      fail(nullptr, std::string("epoll_create1: ") + std::strerror(errno));
      return std::move(result_);
    }
    epoll_ = ep.fd();
    for (ActiveSession* s : sessions_) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = s;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, s->socket.fd(), &ev) != 0) {
        fail(s, std::string("epoll_ctl: ") + std::strerror(errno));
        break;
      }
      // The socket must be registered first, because flush may change its interest with
      // EPOLL_CTL_MOD, which fails for an unknown descriptor.
      startEvent(*s, Clock::now());
    }
    epoll_event events[64];
    for (;;) {
      const auto now = Clock::now();
      // After the window closes, or after an error in another thread, no new event starts. Events
      // in flight are still awaited, so that no late reply is left on a connection the next run
      // will use.
      const bool stopping = now >= to_ || abort_.load();
      // The 50 ms ceiling lets this thread notice the abort flag and overdue replies even when its
      // sockets stay silent.
      auto wakeAt = now + std::chrono::milliseconds(50);
      bool anyLeft = false;
      for (ActiveSession* s : sessions_) {
        if (s->state == ActiveSession::State::WaitingRetry) {
          if (stopping) s->state = ActiveSession::State::Finished;
          else if (now >= s->retryAt) send(*s, now);
          else wakeAt = std::min(wakeAt, s->retryAt);
        }
        // Separate tests instead of one else-chain: a session that has just been sent in this pass
        // must reach the InFlight test below. Otherwise `anyLeft` could stay false and the loop
        // would end with a request outstanding.
        if (s->state == ActiveSession::State::Ready) {
          if (stopping) s->state = ActiveSession::State::Finished;
          else startEvent(*s, now);
        }
        if (s->state == ActiveSession::State::InFlight) {
          // Counted from the latest send, so the second spent waiting after a busy reply does not
          // use up the deadline.
          if (now - s->sentAt > kRequestDeadline) fail(s, "no reply within the deadline");
          else anyLeft = true;
        }
        if (s->state == ActiveSession::State::WaitingRetry) anyLeft = true;
      }
      if (!anyLeft) break;
      // Once stopping, `to_` may lie in the past; using it would make the timeout zero and spin
      // the thread while the last replies are awaited.
      if (!stopping) wakeAt = std::min(wakeAt, to_);
      // Rounded up, since 0.4 ms cut to 0 would poll in a tight loop until the time came. The
      // lower bound of 0 below matters too: a negative timeout tells epoll_wait to wait without
      // limit.
      const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
      const int n = ::epoll_wait(epoll_, events, 64, static_cast<int>(std::max<long long>(0, waitMs)));
      if (n < 0 && errno != EINTR) {
        fail(nullptr, std::string("epoll_wait: ") + std::strerror(errno));
        break;
      }
      for (int i = 0; i < n; ++i) {
        auto* s = static_cast<ActiveSession*>(events[i].data.ptr);
        if (s->state == ActiveSession::State::Finished) continue;
        if (events[i].events & EPOLLOUT) flush(*s);
        if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) receive(*s);
      }
    }
    for (ActiveSession* s : sessions_) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s->socket.fd(), nullptr);
      // The same sessions go through two runs per round, so those with an open socket are made
      // ready again. A failed session has lost its socket in fail() and stays Finished.
      if (s->state == ActiveSession::State::Finished && s->socket.fd() >= 0) s->state = ActiveSession::State::Ready;
    }
    return std::move(result_);
  }

private:
  // Keeps the first message, counts each failure and tells every client thread to stop. `s` is
  // null when the failure concerns the loop itself and not one session.
  void fail(ActiveSession* s, std::string why) {
    if (result_.errors++ == 0) result_.firstError = std::move(why);
    abort_ = true;
    if (s) {
      if (s->socket.fd() >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s->socket.fd(), nullptr);
      s->socket.reset();
      s->state = ActiveSession::State::Finished;
    }
  }

  // Sets `started` once per event, whereas send() renews `sentAt` on each attempt. That is why a
  // latency includes the busy waits.
  void startEvent(ActiveSession& s, Clock::time_point now) {
    ++s.seq;
    const json ev = {{"csrf", s.csrf}, {"seq", s.seq}, {"type", "click"}, {"form", s.formId}, {"control", s.buttonId}};
    s.request = postRequest("/_e", s.cookie, ev.dump());
    s.started = now;
    send(s, now);
  }

  void send(ActiveSession& s, Clock::time_point now) {
    s.state = ActiveSession::State::InFlight;
    s.sentAt = now;
    // Rewinds to the first byte, because a retry must send the whole request again.
    s.sent = 0;
    flush(s);
  }

  void flush(ActiveSession& s) {
    while (s.sent < s.request.size()) {
      // MSG_DONTWAIT makes this one call non-blocking. The socket itself stays in blocking mode,
      // which roundTrip needed when the session was started.
      const ssize_t n = ::send(s.socket.fd(), s.request.data() + s.sent, s.request.size() - s.sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return fail(&s, std::string("send: ") + std::strerror(errno));
      s.sent += static_cast<std::size_t>(n);
    }
    const bool wants = s.sent < s.request.size();
    // EPOLLOUT is requested only while bytes remain. The registration is level-triggered, so
    // leaving it on would report a writable socket at each wait and keep the thread spinning.
    if (wants != s.wantsWrite) {
      epoll_event ev{};
      ev.events = EPOLLIN | (wants ? EPOLLOUT : 0u);
      ev.data.ptr = &s;
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, s.socket.fd(), &ev);
      s.wantsWrite = wants;
    }
  }

  void receive(ActiveSession& s) {
    char buf[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(s.socket.fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The server is expected to keep the connection open, so a close counts as a failure even
      // when a reply arrived just before it.
      if (n <= 0) return fail(&s, n == 0 ? "connection closed by the server" : std::string("recv: ") + std::strerror(errno));
      s.in.append(buf, static_cast<std::size_t>(n));
    }
    std::string error;
    auto r = takeResponse(s.in, error);
    if (!error.empty()) return fail(&s, error);
    if (!r) return;
    // A session has at most one request outstanding, and the loop above has drained the socket.
    // Bytes left after one response therefore belong to a reply that matches no request.
    if (s.state != ActiveSession::State::InFlight || !s.in.empty()) return fail(&s, "a response nobody asked for");
    onResponse(s, *r, Clock::now());
  }

  void onResponse(ActiveSession& s, const Response& r, Clock::time_point now) {
    if (r.status != 200) return fail(&s, "event answered HTTP " + std::to_string(r.status) + ": " + r.body.substr(0, 200));
    // Replies are checked by text search, which costs the client less than parsing on cores it
    // shares with the server. It needs JSON written without spaces around the colon.
    if (r.body.find("\"status\":\"busy\"") != std::string::npos) {
      ++result_.busy;
      s.state = ActiveSession::State::WaitingRetry;
      s.retryAt = now + kBusyRetry;
      return;
    }
    // The reply must carry the label's new caption with this session's count.
    const std::string expected = "\"caption\":\"Clicks: " + std::to_string(s.clicks + 1) + "\"";
    // After 41 confirmed clicks the reply must contain "Clicks: 42". The closing quote in
    // `expected` matters: without it, "Clicks: 4" would also match 42. A lost or doubled click is
    // noticed here.
    if (r.body.find("\"status\":\"ok\"") == std::string::npos || r.body.find(expected) == std::string::npos)
      return fail(&s, "unexpected event reply: " + r.body.substr(0, 300));
    // Counts warm-up clicks and late ones too, since the server's label counts them as well.
    ++s.clicks;
    // The time of the answer decides: a click sent during warm-up but answered inside the window
    // counts with its full latency, and one answered at `to_` or later does not.
    if (now >= from_ && now < to_)
      result_.latencyUs.push_back(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(now - s.started).count()));
    s.state = ActiveSession::State::Ready;
    // The next click goes out directly from the answer and does not wait for the next pass of
    // run(), which keeps the loop closed without a pause.
    if (now < to_ && !abort_.load()) startEvent(s, now);
  }

  std::vector<ActiveSession*> sessions_;
  Clock::time_point from_, to_;
  std::atomic<bool>& abort_;
  int epoll_ = -1;
  LoadResult result_;
};

LoadResult runLoad(std::vector<ActiveSession>& sessions, unsigned clientThreads, double warmup, double seconds) {
  // Both ends of the window are fixed before the threads start, so every thread measures the same
  // interval.
  const auto from = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
  const auto to = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::atomic<bool> abort{false};
  std::vector<std::vector<ActiveSession*>> shares(clientThreads);
  // Deals the sessions out in turn: 100 sessions over 3 threads give 34, 33 and 33. The pointers
  // hold because `sessions` is not resized during the run.
  for (std::size_t i = 0; i < sessions.size(); ++i) shares[i % clientThreads].push_back(&sessions[i]);
  // Sized in advance so that each thread writes its own slot. The slots are read only after the
  // joins, so no lock is needed.
  std::vector<LoadResult> results(clientThreads);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < clientThreads; ++t)
    threads.emplace_back([&, t] { results[t] = ClientLoop(shares[t], from, to, abort).run(); });
  for (auto& t : threads) t.join();
  LoadResult total;
  total.seconds = seconds;
  for (auto& r : results) {
    total.latencyUs.insert(total.latencyUs.end(), r.latencyUs.begin(), r.latencyUs.end());
    total.busy += r.busy;
    if (r.errors > 0 && total.errors == 0) total.firstError = r.firstError;
    total.errors += r.errors;
  }
  return total;
}

// Joins the samples themselves, so the overall percentiles come from all events and are not
// averages of each round's percentiles. Window lengths add up: three rounds of 5 s give a rate
// over 15 s.
void pool(LoadResult& into, const LoadResult& r) {
  into.latencyUs.insert(into.latencyUs.end(), r.latencyUs.begin(), r.latencyUs.end());
  into.seconds += r.seconds;
  into.busy += r.busy;
  into.errors += r.errors;
}

struct Summary {
  double eventsPerSecond = 0;
  double p50 = 0, p90 = 0, p99 = 0, max = 0;  // milliseconds
};

// Nearest-rank percentiles.
Summary summarise(LoadResult r) {
  // Works on a copy, because sorting would reorder the caller's samples. With no samples every
  // figure stays 0.
  Summary s;
  if (r.latencyUs.empty()) return s;
  std::sort(r.latencyUs.begin(), r.latencyUs.end());
  auto at = [&](double q) {
    // For 250 events and q = 0.99 the rank is ceil(247.5) = 248, the value at index 247. The lower
    // bound of 1 keeps the subtraction from wrapping below zero.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(r.latencyUs.size())));
    return r.latencyUs[std::max<std::size_t>(rank, 1) - 1] / 1000.0;
  };
  s.eventsPerSecond = static_cast<double>(r.latencyUs.size()) / r.seconds;
  s.p50 = at(0.50);
  s.p90 = at(0.90);
  s.p99 = at(0.99);
  s.max = r.latencyUs.back() / 1000.0;
  return s;
}

void printLoad(const char* label, const LoadResult& r) {
  const Summary s = summarise(r);
  std::printf("  %-22s %7zu events in %5.2f s = %8.0f events/s; busy replies %lld; "
              "latency ms p50 %.2f p90 %.2f p99 %.2f max %.2f\n",
              label, r.latencyUs.size(), r.seconds, s.eventsPerSecond, r.busy, s.p50, s.p90, s.p99, s.max);
}

// ---- idle keep-alive connections --------------------------------------------

// Opens `count` connections that each make one request and then stay open.
bool openIdle(std::vector<Socket>& idle, int count, unsigned short port, std::string& error) {
  std::string in;
  for (int i = 0; i < count; ++i) {
    Socket s = connectLoopback(port, error);
    if (s.fd() < 0) return false;
    in.clear();
    // Waiting for the reply proves that the server has accepted and served this connection before
    // the load starts. If one fails, those already opened remain in the caller's vector and close
    // with it.
    auto r = roundTrip(s.fd(), kIdleRequest, in, error);
    if (!r) return false;
    if (r->status != 204) {
      error = "idle connection's request answered " + std::to_string(r->status);
      return false;
    }
    idle.push_back(std::move(s));
  }
  return true;
}

// How many of the idle connections still answer a request.
int answeringIdle(const std::vector<Socket>& idle) {
  int answering = 0;
  std::string in, error;
  // A failed connection is left out of the count and the check moves on, so `error` must be
  // cleared for each one or an old message would affect the next.
  for (const Socket& s : idle) {
    in.clear();
    error.clear();
    auto r = roundTrip(s.fd(), kIdleRequest, in, error);
    if (r && r->status == 204) ++answering;
  }
  return answering;
}

// ---- process figures --------------------------------------------------------

long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // The second field of statm counts pages: 2,560 pages of 4,096 bytes are 10,240 KB. An
  // unreadable file gives 0.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The affinity mask can allow fewer cores than the machine has, so main prints both numbers. 0
// means the mask could not be read.
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Raises the soft open-file limit to `wanted` (at most the hard limit);
// returns the limit now in force.
rlim_t raiseOpenFiles(rlim_t wanted) {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  // A higher limit is left as it is. After a change the limit is read back, so a refused request
  // shows as the old value and main can stop on it.
  if (lim.rlim_cur < wanted) {
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
    ::getrlimit(RLIMIT_NOFILE, &lim);
  }
  return lim.rlim_cur;
}

// Ends the process when the run overstays `bound`; disarmed by destruction.
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds bound)
      : thread_([this, bound] {
          std::unique_lock lock(mutex_);
          // wait_for with a predicate returns false only when the time is up and `done_` is still
          // false, so spurious wake-ups do not end the program.
          if (!done_cv_.wait_for(lock, bound, [this] { return done_; })) {
            std::fprintf(stderr, "bench_web_events: the run did not finish within %lld s\n",
                         static_cast<long long>(bound.count()));
            std::fflush(nullptr);
            // Leaves without running destructors or exit handlers, which could hang on the very
            // threads that are stuck. Output is flushed by hand just before for the same reason.
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that the change cannot fall between the thread's check of `done_`
      // and its sleep, which would lose the notification and make join() wait for the full bound.
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Must stay the last member: members are initialised in declaration order, and the thread uses
  // the other three as soon as it starts.
  std::thread thread_;
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = parseOptions(argc, argv);
  if (!parsed) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Options o = *parsed;
  // Each round runs two conditions. The defaults give 3 * 2 * (1 + 5) = 36 s, so the watchdog
  // fires after 216 s; the extra 180 s cover starting sessions, idle checks and the memory part.
  const double runSeconds = o.rounds * 2 * (o.warmup + o.seconds);
  Watchdog watchdog(std::chrono::seconds(static_cast<long long>(runSeconds) + 180));

  // Both ends of every connection live in this process.
  const rlim_t wantedFiles = static_cast<rlim_t>(2 * (o.sessions + o.idleConnections) + 256);
  // The defaults ask for 2 * (100 + 1000) + 256 = 2,456 descriptors. The idle sessions of the
  // memory part do not count, because they are all started over a single connection.
  const rlim_t openFiles = raiseOpenFiles(wantedFiles);

  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("web form events over HTTP: server and load generator in one process, on 127.0.0.1\n");
  std::printf("cores: %u (usable by this process: %d); build type: %s; load average at start: %.2f %.2f %.2f\n",
              std::thread::hardware_concurrency(), usableCores(), TALLORIX_BUILD_TYPE, load[0], load[1], load[2]);
  std::printf("server: %u I/O threads, %u handler threads; load generator: %u client threads\n", o.ioThreads,
              o.handlerThreads, o.clientThreads);
  std::printf("open-file limit: %llu (wanted %llu)\n", static_cast<unsigned long long>(openFiles),
              static_cast<unsigned long long>(wantedFiles));
  if (openFiles < wantedFiles) {
    std::fprintf(stderr, "bench_web_events: cannot raise the open-file limit to %llu\n",
                 static_cast<unsigned long long>(wantedFiles));
    return 1;
  }

  web::ApplicationConfig config;
  config.handlerThreads = o.handlerThreads;
  // The process id keeps runs at the same time from sharing a directory.
  config.cacheRoot = std::filesystem::temp_directory_path() / ("tallorix-bench-" + std::to_string(::getpid()));
  config.onSessionStart = buildDemoForm;
  web::Application app(config);

  web::HttpServerOptions serverOptions;
  serverOptions.bindAddress = "127.0.0.1";
  serverOptions.ioThreads = o.ioThreads;
  // Declared after `app` and so destroyed before it, which keeps the application alive for as long
  // as the server holds its handler.
  web::HttpServer server(serverOptions, app.handler());
  std::string error;
  if (!server.listen(error)) {
    std::fprintf(stderr, "bench_web_events: %s\n", error.c_str());
    return 1;
  }
  // From here on main must reach stop() and join(), since destroying a joinable thread ends the
  // program. Failures therefore leave the do-block below with break instead of returning.
  std::thread serverThread([&server] { server.run(); });
  const unsigned short port = server.port();

  int exitCode = 0;
  // Only reports and records the failure; each caller has to break out itself.
  auto failed = [&](const std::string& what) {
    std::fprintf(stderr, "bench_web_events: %s\n", what.c_str());
    exitCode = 1;
  };

  Summary alone, withIdle;
  int idleAnswering = 0, idleOpened = 0;
  double perSessionKb = 0;
  do {
    // Lives inside the do-block, so the client sockets are closed before the server is stopped.
    std::vector<ActiveSession> sessions(static_cast<std::size_t>(o.sessions));
    for (auto& s : sessions)
      if (!startSession(s, port, error)) break;
    // The break above leaves only the loop, so the message tells whether a session failed;
    // startSession sets one on each failure.
    if (!error.empty()) {
      failed("starting the active sessions: " + error);
      break;
    }

    std::printf("\n%d sessions clicking in a closed loop; %d round(s) of %.1f s measured after %.1f s warm-up\n",
                o.sessions, o.rounds, o.seconds, o.warmup);
    LoadResult allAlone, allIdle;
    for (int round = 1; round <= o.rounds && exitCode == 0; ++round) {
      std::printf("round %d\n", round);
      LoadResult a = runLoad(sessions, o.clientThreads, o.warmup, o.seconds);
      printLoad("alone:", a);
      if (a.errors > 0) {
        failed("events alone: " + a.firstError);
        break;
      }
      pool(allAlone, a);

      // Local to the round: the connections close at its end, so the next "alone" run starts
      // without them.
      std::vector<Socket> idle;
      idle.reserve(static_cast<std::size_t>(o.idleConnections));
      if (!openIdle(idle, o.idleConnections, port, error)) {
        failed("opening idle connections: " + error);
        break;
      }
      LoadResult b = runLoad(sessions, o.clientThreads, o.warmup, o.seconds);
      char label[64];
      std::snprintf(label, sizeof label, "with %d idle:", o.idleConnections);
      printLoad(label, b);
      if (b.errors > 0) {
        failed("events with idle connections: " + b.firstError);
        break;
      }
      pool(allIdle, b);
      const int answering = answeringIdle(idle);
      std::printf("  idle connections still answering after the run: %d of %zu\n", answering, idle.size());
      idleAnswering += answering;
      idleOpened += static_cast<int>(idle.size());
    }
    // A break inside the rounds leaves only the for loop; this carries the failure out of the
    // do-block.
    if (exitCode != 0) break;
    std::printf("all rounds\n");
    printLoad("alone:", allAlone);
    char label[64];
    std::snprintf(label, sizeof label, "with %d idle:", o.idleConnections);
    printLoad(label, allIdle);
    alone = summarise(allAlone);
    withIdle = summarise(allIdle);

    // Server memory per idle session. The active sessions stay; their load
    // is over, and the idle connections are closed.
    std::printf("\nmemory: %d idle sessions, each showing the demo form\n", o.idleSessions);
    // The active sessions are still on the server, so they are subtracted later: 1,100 afterwards
    // less 100 now makes 1,000 created.
    const std::size_t sessionsBefore = app.sessionCount();
    ::malloc_trim(0);
    const long before = residentKb();
    {
      // One connection starts all the sessions. Each request carries no cookie and so asks for a
      // new session, and the figure is not raised by a socket per session. Socket and buffer are
      // gone before memory is read.
      Socket s = connectLoopback(port, error);
      std::string in;
      for (int i = 0; i < o.idleSessions && s.fd() >= 0; ++i) {
        auto r = roundTrip(s.fd(), postRequest("/_s", "", ""), in, error);
        if (!r || r->status != 200 || r->body.find("\"op\":\"create\"") == std::string::npos) {
          if (error.empty()) error = "session start answered: " + (r ? r->body.substr(0, 200) : std::string());
          break;
        }
      }
    }
    app.waitIdle(std::chrono::seconds(10));
    const long afterAsAllocated = residentKb();
    ::malloc_trim(0);
    const long after = residentKb();
    const std::size_t created = app.sessionCount() - sessionsBefore;
    // The count is compared as well as the error, so sessions that were answered but are not on
    // the server also fail the run.
    if (!error.empty() || created != static_cast<std::size_t>(o.idleSessions)) {
      failed("starting idle sessions: " + (error.empty() ? std::to_string(created) + " made" : error));
      break;
    }
    // With 50,000 KB before, 120,000 KB as allocated and 110,000 KB after trimming, 1,000 sessions
    // cost 60 KB each, and 70 KB counting the heap still held.
    perSessionKb = static_cast<double>(after - before) / o.idleSessions;
    std::printf("  resident memory before %ld KB, after %ld KB (%ld KB before freed heap went back)\n", before,
                after, afterAsAllocated);
    std::printf("  per idle session: %.1f KB (%.1f KB counting heap freed but not yet returned)\n", perSessionKb,
                static_cast<double>(afterAsAllocated - before) / o.idleSessions);
    std::printf("  sessions on the server: %zu\n", app.sessionCount());
  } while (false);

  // The order matters: join() waits for run() to return, which needs the stop first.
  server.stop();
  serverThread.join();
  if (exitCode != 0) return exitCode;

  // 12 ms beside idle connections against 10 ms alone is a growth of 0.2, above the allowed 0.10.
  // A p99 of 0 means there were no samples; the growth is then set to 0, and the rate target fails
  // instead.
  const double growth = alone.p99 > 0 ? withIdle.p99 / alone.p99 - 1 : 0;
  const bool rateMet = alone.eventsPerSecond >= kTargetEventsPerSecond && withIdle.eventsPerSecond >= kTargetEventsPerSecond;
  const bool p99Met = alone.p99 < kTargetP99Ms;
  // Both totals add up over the rounds, so one silent connection in any round misses the target.
  const bool idleMet = growth <= kTargetIdleP99Growth && idleAnswering == idleOpened;
  const bool memoryMet = perSessionKb < kTargetSessionKb;
  std::printf("\ntargets\n");
  std::printf("  events per second >= %.0f: %.0f alone, %.0f with idle connections: %s\n", kTargetEventsPerSecond,
              alone.eventsPerSecond, withIdle.eventsPerSecond, verdict(rateMet));
  std::printf("  p99 latency < %.0f ms: %.2f ms: %s\n", kTargetP99Ms, alone.p99, verdict(p99Met));
  std::printf("  p99 with %d idle connections within %.0f%% of without: %.2f ms vs %.2f ms (%+.1f%%), "
              "%d of %d idle connections answering: %s\n",
              o.idleConnections, kTargetIdleP99Growth * 100, withIdle.p99, alone.p99, growth * 100, idleAnswering,
              idleOpened, verdict(idleMet));
  std::printf("  server memory per idle session < %.0f KB: %.1f KB: %s\n", kTargetSessionKb, perSessionKb,
              verdict(memoryMet));
  ::getloadavg(load, 3);
  std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  const bool allMet = rateMet && p99Met && idleMet && memoryMet;
  // Missed targets are printed in either case but change the exit status only with --enforce.
  // Status 2 is also what wrong arguments return.
  return o.enforce && !allMet ? 2 : 0;
}
