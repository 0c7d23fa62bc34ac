// A bookkeepers' soak of a running server, through the browser protocol over
// HTTP on 127.0.0.1 (its own client of the wire format, no browser, so every
// figure is the server's).
//
//   bench_soak setup --home DIR [--port P] [--pg-state FILE --pg-db NAME [--pg-existing]]
//       Makes the books a soak runs on: the embedded SQLite default data source
//       in DIR (or, with --pg-state, a PostgreSQL database NAME on the server of
//       that state file, which --pg-existing only points DIR at), a fiscal year
//       of twelve monthly periods starting with this month, and the port in
//       "Tallorix.ini". The administrator's password goes to DIR/soak-admin.
//   bench_soak run --home DIR [--port P[,P2...]] [--sessions N] [--minutes T]
//       [--warmup-minutes W] [--voucher-every K] [--journals-per-round J]
//       [--relogin-minutes L] [--server-pid-file F[,F2...]]
//       [--acknowledged FILE] [--run-id ID] [--no-check] [--quick]
//       N sessions (default 100; split over the ports) each doing a
//       bookkeeper's day for T minutes (default 10). The sessions come in one
//       after another, evenly over the warm-up W (default 2 minutes), as
//       people arrive at work rather than all in the same second. Each works
//       in rounds: open the journal list (the first time in a session,
//       choose the firm and year), add J (default 2) two- or three-line
//       journals, search journals, open the chart and pick accounts; every
//       K-th round (default 5) post and print a receipt voucher. Every L
//       minutes (default 3, each time 0.75 to 1.25 of it at random, so the
//       sessions do not fall into step) a session logs out and in again. A
//       login costs a password hash at the interactive limits (some tenths of
//       a second of a core), so logins at a fixed share of rounds would make
//       the soak a login benchmark. Prints the mix it will run and, at the
//       end, the mix it ran; per action the count, p50, p95, p99 and errors
//       (every action, the warm-up's included); journals saved per second;
//       the server's resident memory every 10 s and its slope after the
//       warm-up; the memory after every session ended against the figure
//       before they started; then the books check (the acknowledged journals
//       included).
//   bench_soak idle --home DIR [--port P] [--sessions N] [--server-pid-file F]
//       N logged-in idle sessions (default 10,000), logged in on every core at
//       once: the server's resident memory before, with them, and after they
//       ended.
//
// A session whose server stops answering (a crash campaign kills it) waits
// for it to come back and starts over with a new session; those waits are
// counted as outages, not as errors. A journal counts as acknowledged when
// the reply to its last line's save came back without a message; its lines
// carry a marker of their own in their remarks, and the marker and the typed
// lines go to the acknowledged file for the books check.
//
// Everything is bounded: every request has a deadline, every session's loop
// ends at the run's end, a watchdog ends the program when it overstays.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchSupport.h"
#include "components/IntDate.h"
#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/DefaultDataSource.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "ledger/Periods.h"
#include "platform/db/Connection.h"
#include "platform/web/Headless.h"
#include "tests/tools/BooksCheck.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;
using nlohmann::json;

constexpr auto kRequestDeadline = std::chrono::seconds(30);
constexpr auto kBusyRetry = std::chrono::seconds(1);  // as the browser runtime waits
constexpr int kBusyRetries = 30;
constexpr double kTargetLineSaveP99Ms = 100;
constexpr double kTargetActionP99Ms = 500;
constexpr double kTargetJournalsPerSecond = 50;
constexpr double kTargetSlopeMbPerMinute = 1;
constexpr double kTargetReturnMb = 30;
constexpr double kTargetIdleTotalMb = 1024;

// The leaf accounts of the seed chart that journals and vouchers use.
constexpr std::int64_t kAccounts[] = {10101, 10102, 10103, 10201, 10202, 10203, 10204, 10205, 10301,
                                      10302, 20101, 20102, 20103, 20201, 20301, 301,   302,   401};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_soak: %s\n", why.c_str());
  std::exit(2);
}

// ---- HTTP over a loopback socket --------------------------------------------

// One keep-alive connection to 127.0.0.1:port that answers the headless
// browser's requests; reconnects when the server closed it. A request that
// gets no response (the server is gone) is answered with status 0.
class WireTransport {
public:
  explicit WireTransport(unsigned short port) : port_(port) {}
  ~WireTransport() { closeSocket(); }
  WireTransport(const WireTransport&) = delete;
  WireTransport& operator=(const WireTransport&) = delete;

  void operator()(web::HttpRequest request, web::HttpReply reply) {
    web::HttpResponse response;
    // A request on a connection the server closed while idle goes again once
    // on a new connection; one that was answered by nothing is lost.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connectSocket()) break;
      if (roundTrip(request, response)) {
        reply(std::move(response));
        return;
      }
      closeSocket();
    }
    lostRequests_++;
    reply(web::HttpResponse{0, "", {}, ""});
  }

  long long lostRequests() const { return lostRequests_; }
  void drop() { closeSocket(); }

private:
  bool connectSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    timeval tv{};
    tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kRequestDeadline).count();
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      closeSocket();
      return false;
    }
    return true;
  }
  void closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
  }

  bool roundTrip(const web::HttpRequest& request, web::HttpResponse& response) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : request.headers) text += k + ": " + v + "\r\n";
    if (request.method == "POST")
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n";
    text += "\r\n" + request.body;
    std::string_view left = text;
    while (!left.empty()) {
      const ssize_t n = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    char buf[16 * 1024];
    for (;;) {
      if (takeResponse(response)) return true;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      in_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // One whole response off the front of in_, framed by Content-Length.
  bool takeResponse(web::HttpResponse& r) {
    const std::size_t headerEnd = in_.find("\r\n\r\n");
    if (headerEnd == std::string::npos || in_.size() < 12) return false;
    r = web::HttpResponse{};
    r.status = std::atoi(in_.substr(9, 3).c_str());
    long long length = 0;
    std::size_t pos = in_.find("\r\n");
    while (pos < headerEnd) {
      const std::size_t next = in_.find("\r\n", pos + 2);
      const std::string line = in_.substr(pos + 2, next - pos - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "content-length") length = std::atoll(value.c_str());
        else if (key == "content-type") r.contentType = value;
        else r.headers.emplace_back(key == "set-cookie" ? "Set-Cookie" : key, value);
      }
      pos = next;
    }
    const std::size_t total = headerEnd + 4 + static_cast<std::size_t>(length);
    if (in_.size() < total) return false;
    r.body = in_.substr(headerEnd + 4, static_cast<std::size_t>(length));
    in_.erase(0, total);
    return true;
  }

  unsigned short port_;
  int fd_ = -1;
  std::string in_;
  long long lostRequests_ = 0;
};

// ---- figures ----------------------------------------------------------------

struct ActionFigures {
  std::vector<double> ms;
  long long errors = 0;
};

struct Figures {
  std::map<std::string, ActionFigures> actions;
  std::map<std::string, long long> errorTexts;  // first words of each error, counted
  long long journals = 0, lines = 0, vouchers = 0, outages = 0, sessionsGone = 0, busy = 0;
  long long logins = 0, rounds = 0, searches = 0, charts = 0;

  void merge(const Figures& o) {
    for (const auto& [name, a] : o.actions) {
      auto& mine = actions[name];
      mine.ms.insert(mine.ms.end(), a.ms.begin(), a.ms.end());
      mine.errors += a.errors;
    }
    for (const auto& [t, n] : o.errorTexts) errorTexts[t] += n;
    journals += o.journals;
    lines += o.lines;
    vouchers += o.vouchers;
    outages += o.outages;
    sessionsGone += o.sessionsGone;
    busy += o.busy;
    logins += o.logins;
    rounds += o.rounds;
    searches += o.searches;
    charts += o.charts;
  }
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) -
                                                   (p > 0 ? 1 : 0));
  return v[i];
}

// ---- the server's memory ----------------------------------------------------

// Resident memory of the process whose pid the file holds, in MB; nullopt when
// there is no such process (between a kill and the restart).
std::optional<double> serverResidentMb(const std::string& pidFile) {
  std::ifstream pf(pidFile);
  long pid = 0;
  if (!(pf >> pid) || pid <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return std::nullopt;
}

std::optional<double> totalResidentMb(const std::vector<std::string>& pidFiles) {
  double total = 0;
  for (const std::string& f : pidFiles) {
    const auto mb = serverResidentMb(f);
    if (!mb) return std::nullopt;
    total += *mb;
  }
  return pidFiles.empty() ? std::nullopt : std::optional<double>(total);
}

// Least-squares slope of (minutes, MB).
double slopePerMinute(const std::vector<std::pair<double, double>>& samples) {
  if (samples.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : samples) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(samples.size());
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// ---- one bookkeeper ---------------------------------------------------------

struct RunOptions {
  fs::path home;
  std::vector<unsigned short> ports{8049};
  int sessions = 100;
  double minutes = 10;
  double warmupMinutes = 2;
  int voucherEvery = 5;
  int journalsPerRound = 2;
  double reloginMinutes = 3;  // 0: one login per session for the whole run
  std::vector<std::string> pidFiles;
  std::string acknowledgedFile;
  std::string runId;
  std::string password;
  bool check = true;
};

class AcknowledgedLog {
public:
  explicit AcknowledgedLog(const std::string& path) {
    if (!path.empty()) out_.open(path, std::ios::app);
    if (!path.empty() && !out_) fail("cannot write " + path);
  }
  void add(const bookscheck::AcknowledgedJournal& j) {
    std::lock_guard lock(mutex_);
    if (out_.is_open()) {
      bookscheck::WriteAcknowledged(out_, j);
      out_.flush();
    }
  }

private:
  std::mutex mutex_;
  std::ofstream out_;
};

// Thrown when a step went wrong: the session starts over.
struct StepFailed {
  std::string why;
  bool outage = false;
  bool sessionGone = false;
};

class Bookkeeper {
public:
  // The session comes in at `arrive` and works until `end`.
  Bookkeeper(int index, unsigned short port, const RunOptions& options, AcknowledgedLog& acknowledged,
             Clock::time_point arrive, Clock::time_point end)
      : index_(index),
        options_(options),
        acknowledged_(acknowledged),
        arrive_(arrive),
        end_(end),
        transport_(std::make_shared<WireTransport>(port)),
        browser_([t = transport_](web::HttpRequest r, web::HttpReply reply) { (*t)(std::move(r), std::move(reply)); }),
        random_(static_cast<unsigned>(index) * 7919u + 17u) {
    browser_.setTimeout(kRequestDeadline + std::chrono::seconds(5));
  }

  void run() {
    while (Clock::now() < arrive_ && Clock::now() < end_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool loggedIn = false;
    Clock::time_point logoutAt = end_;
    while (Clock::now() < end_) {
      try {
        if (!loggedIn) {
          login();
          loggedIn = true;
          ++figures_.logins;
          logoutAt = nextLogout();
        }
        round();
        ++rounds_;
        ++figures_.rounds;
        if (Clock::now() >= logoutAt && Clock::now() < end_) {
          logout();
          loggedIn = false;
        }
      } catch (const StepFailed& f) {
        loggedIn = false;
        if (f.outage) {
          ++figures_.outages;
          waitForServer();
        } else if (f.sessionGone) {
          ++figures_.sessionsGone;
        } else {
          ++figures_.errorTexts[f.why.substr(0, 120)];
          abandonSession();
          // As a person would, and so that a fault that repeats does not
          // become a flood of requests.
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
      }
    }
    // The last session ends, so that the server holds none afterwards.
    if (loggedIn) {
      try {
        logout();
      } catch (const StepFailed&) {
      }
    }
  }

  const Figures& figures() const { return figures_; }

private:
  // When the session just logged in logs out again: the interval, 0.75 to
  // 1.25 of it at random; never when the run has no interval.
  Clock::time_point nextLogout() {
    if (options_.reloginMinutes <= 0) return Clock::time_point::max();
    const double share = 0.75 + 0.5 * static_cast<double>(random_() % 1001) / 1000.0;
    return Clock::now() + std::chrono::milliseconds(static_cast<long long>(options_.reloginMinutes * share * 60000));
  }

  // ---- steps ----

  // Sends one user action, again after a second when the server is busy;
  // times it under `action` and checks that it came back well.
  web::Reply act(const std::string& action, const std::function<web::Reply()>& send) {
    for (int attempt = 0;; ++attempt) {
      const auto start = Clock::now();
      web::Reply r;
      try {
        r = send();
      } catch (const std::exception& e) {
        ++figures_.actions[action].errors;
        throw StepFailed{action + ": " + e.what()};
      }
      const double ms = msSince(start);
      // A box nobody waits for closes in the page; nothing went to the server.
      if (r.status == "local") return r;
      if (r.httpStatus == 0) throw StepFailed{action + ": no reply", true};
      // A server that restarted knows the session no more; the page starts
      // a new one, as it does here.
      if (r.status == "reload") throw StepFailed{action + ": session gone", false, true};
      if (r.status == "busy" && attempt < kBusyRetries) {
        ++figures_.busy;
        std::this_thread::sleep_for(kBusyRetry);
        continue;
      }
      if (!r.ok()) {
        ++figures_.actions[action].errors;
        std::string forms;
        for (const web::ClientForm* f : browser_.forms()) forms += " " + f->cls;
        throw StepFailed{action + ": status " + r.status + " " + std::to_string(r.httpStatus) + " (forms:" + forms +
                         (browser_.box() ? "; box: " + browser_.box()->text : "") + ")"};
      }
      figures_.actions[action].ms.push_back(ms);
      return r;
    }
  }

  void expect(bool ok, const std::string& action, const std::string& why) {
    if (ok) return;
    ++figures_.actions[action].errors;
    const web::ClientBox* box = browser_.box();
    std::string forms;
    for (const web::ClientForm* f : browser_.forms()) forms += " " + f->cls;
    throw StepFailed{action + ": " + why + (box ? " (box: " + box->text + ")" : "") + " (forms:" + forms + ")"};
  }

  void login() {
    act("start session", [&] { return browser_.start(); });
    expect(browser_.form("TMainForm") != nullptr && browser_.box() == nullptr, "start session", "no main form");
    act("open login", [&] { return browser_.click("btnLogin"); });
    expect(browser_.form("TSecLogin") != nullptr, "open login", "no login form");
    act("log in", [&] {
      browser_.type("XUserName", std::string(DefaultAdminUserName));
      browser_.type("XPassword", options_.password);
      return browser_.click("btnOk");
    });
    expect(browser_.box() == nullptr && browser_.form("TSecLogin") == nullptr, "log in", "login refused");
  }

  void logout() {
    act("log out", [&] { return browser_.click("UniImage1"); });
    expect(browser_.reloadRequested(), "log out", "no reload after the restart");
  }

  void closeForm(const std::string& cls) {
    if (!browser_.form(cls)) return;
    act("close " + cls, [&] { return browser_.close(cls); });
    dismissInformation("close " + cls);
  }

  // Boxes that only inform (nobody waits for them) close in the page.
  void dismissInformation(const std::string& action) {
    while (const web::ClientBox* box = browser_.box()) {
      expect(!box->awaited || box->kind != "error", action, "an error box");
      act(action + " (box)", [&] { return browser_.answer(box->defaultResult); });
    }
  }

  std::int64_t account() { return kAccounts[random_() % std::size(kAccounts)]; }

  void round() {
    act("open journal list", [&] { return browser_.click("sc_JournalList"); });
    if (browser_.form("TUniFormAskForFirmYear")) {
      // The session's first screen of a firm and year asks for them: the
      // first firm, which offers its first year.
      act("choose firm and year", [&] { return browser_.change("Firm_id", "0"); });
      act("choose firm and year", [&] { return browser_.click("btn_Ok"); });
      expect(browser_.box() == nullptr, "choose firm and year", "refused");
    }
    expect(browser_.form("TJournalList") != nullptr, "open journal list", "no journal list");
    for (int i = 0; i < options_.journalsPerRound; ++i) journal(2 + static_cast<int>(random_() % 2));
    search();
    ++figures_.searches;
    closeForm("TJournalList");
    chart();
    ++figures_.charts;
    if (options_.voucherEvery > 0 && rounds_ % options_.voucherEvery == static_cast<unsigned>(index_ % options_.voucherEvery))
      voucher();
  }

  // A new journal of `count` lines on different accounts, debits first, one
  // credit line balancing them; its marker goes into every line's remarks.
  void journal(int count) {
    act("open journal editor", [&] { return browser_.click("btnAdd"); });
    expect(browser_.form("TJournalEdit") != nullptr, "open journal editor", "no editor");
    bookscheck::AcknowledgedJournal typed;
    typed.marker = options_.runId + "-" + std::to_string(index_) + "-" + std::to_string(++journalSeq_);
    std::vector<std::int64_t> used;
    db::Money total;
    for (int i = 0; i < count; ++i) {
      std::int64_t acc = account();
      while (std::find(used.begin(), used.end(), acc) != used.end()) acc = account();
      used.push_back(acc);
      bookscheck::TypedLine line{acc, {}, {}};
      if (i + 1 < count) {
        line.debit = db::Money::fromRaw(static_cast<std::int64_t>(1 + random_() % 99999) * 100);
        total = total + line.debit;
      } else {
        line.credit = total;
      }
      const web::ClientNode* grid = browser_.find("TJournalEdit", "G2");
      expect(grid != nullptr, "journal line save", "no line grid");
      if (!grid->flag("editing")) {
        act("add journal line", [&] { return browser_.click("btn_Add_db2"); });
        grid = browser_.find("TJournalEdit", "G2");
      }
      const long long row = grid->integer("current");
      act("type journal line", [&] { return browser_.gridCell("G2", row, 0, std::to_string(acc)); });
      act("type journal line", [&] { return browser_.gridCell("G2", row, 2, line.debit.toString()); });
      act("type journal line", [&] { return browser_.gridCell("G2", row, 3, line.credit.toString()); });
      act("type journal line", [&] { return browser_.gridCell("G2", row, 5, typed.marker); });
      act("journal line save", [&] { return browser_.click("btn_Save_db2"); });
      expect(browser_.box() == nullptr, "journal line save", "the line was refused");
      typed.lines.push_back(line);
      ++figures_.lines;
    }
    // Every line's save came back without a message: the journal is there.
    acknowledged_.add(typed);
    ++figures_.journals;
    if (browser_.find("TJournalEdit", "G2")->flag("editing"))
      act("cancel empty line", [&] { return browser_.click("btn_Cancel_db2"); });
    act("close journal editor", [&] { return browser_.click("btn_Close"); });
    dismissInformation("close journal editor");
    expect(browser_.form("TJournalEdit") == nullptr, "close journal editor", "the editor stayed open");
  }

  void search() {
    act("open journal search", [&] { return browser_.click("btnSearch"); });
    expect(browser_.form("TJournalFind") != nullptr, "open journal search", "no search form");
    // Each change is an action of its own: the account edit shows only once
    // the box is ticked, so an unseen busy reply to the tick got the
    // account's change refused (the server refuses hidden controls).
    act("search journals", [&] { return browser_.change("C3", "1"); });
    act("search journals", [&] { return browser_.change("edtAccount", std::to_string(account())); });
    act("search journals", [&] { return browser_.click("btnRun"); });
    if (browser_.box()) {
      // No journal on that account yet: the search says so.
      dismissInformation("search journals");
      closeForm("TJournalFind");
      return;
    }
    act("pick found journal", [&] { return browser_.click("btnOk"); });
    expect(browser_.form("TJournalFind") == nullptr, "pick found journal", "the search stayed open");
  }

  void chart() {
    act("open chart", [&] { return browser_.click("sc_AccTree"); });
    expect(browser_.form("TAccTree") != nullptr, "open chart", "no chart");
    for (int i = 0; i < 3; ++i) {
      const web::ClientNode* tree = browser_.find("TAccTree", "Tree");
      expect(tree != nullptr && tree->has("rows"), "pick account", "no tree rows");
      const json rows = json::parse(tree->props.at("rows"));
      expect(rows.is_array() && !rows.empty(), "pick account", "an empty tree");
      const auto& row = rows[random_() % rows.size()];
      act("pick account", [&] { return browser_.change("Tree", std::to_string(row[0].get<long long>())); });
      expect(browser_.box() == nullptr, "pick account", "a message");
    }
    closeForm("TAccTree");
  }

  void voucher() {
    act("open receipt vouchers", [&] { return browser_.click("sc_AccCredits"); });
    expect(browser_.form("TAccCredits") != nullptr, "open receipt vouchers", "no voucher screen");
    act("type voucher", [&] { return browser_.click("btn_Add_db"); });
    std::int64_t from = account(), to = account();
    while (to == from) to = account();
    act("type voucher", [&] { return browser_.change("xAcc_id", std::to_string(from)); });
    act("type voucher", [&] { return browser_.change("xAcc2_id", std::to_string(to)); });
    act("type voucher", [&] {
      return browser_.change("xAmount", std::to_string(1 + random_() % 5000));
    });
    act("post voucher", [&] { return browser_.click("btnPost"); });
    const web::ClientBox* box = browser_.box();
    expect(box && box->text == "Transaction is posted to journals successfully.", "post voucher", "not posted");
    dismissInformation("post voucher");
    ++figures_.vouchers;
    const std::size_t formsBefore = browser_.forms().size();
    const web::Reply printed = act("print voucher", [&] { return browser_.click("btnPrint"); });
    expect(browser_.box() == nullptr, "print voucher", "a message");
    // The report's document, fetched as the page's frame fetches it.
    const std::size_t at = printed.body.find("/_c/");
    expect(at != std::string::npos, "print voucher", "no document in the reply");
    const std::string url = printed.body.substr(at, printed.body.find('"', at) - at);
    const auto start = Clock::now();
    const web::HttpResponse pdf = browser_.get(url);
    if (pdf.status == 0) throw StepFailed{"fetch voucher PDF: no reply", true};
    expect(pdf.status == 200 && pdf.body.rfind("%PDF", 0) == 0, "fetch voucher PDF",
           "status " + std::to_string(pdf.status));
    figures_.actions["fetch voucher PDF"].ms.push_back(msSince(start));
    // A viewer form the print opened closes again.
    while (browser_.forms().size() > formsBefore) {
      const std::string cls = browser_.forms().back()->cls;
      closeForm(cls);
      if (browser_.form(cls)) break;
    }
    closeForm("TAccCredits");
  }

  // After an error the bookkeeper reloads the page: the session is ended
  // (boxes answered, forms closed, restarted) rather than left to idle out.
  void abandonSession() {
    try {
      for (int i = 0; i < 10 && browser_.box(); ++i) browser_.answer(browser_.box()->defaultResult);
      for (int i = 0; i < 10 && browser_.forms().size() > 1; ++i) {
        const std::string cls = browser_.forms().back()->cls;
        if (cls == "TMainForm" || !browser_.close(cls).ok()) break;
        for (int j = 0; j < 10 && browser_.box(); ++j) browser_.answer(browser_.box()->defaultResult);
      }
      if (browser_.form("TMainForm")) browser_.click("UniImage1");
    } catch (const std::exception&) {
      // What is left ends at the server's idle time-out.
    }
  }

  // After the server went away: a new connection, tried until it answers or
  // the run ends.
  void waitForServer() {
    transport_->drop();
    while (Clock::now() < end_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const web::HttpResponse r = browser_.get("/favicon.ico");
      if (r.status != 0) return;
    }
  }

  int index_;
  const RunOptions& options_;
  AcknowledgedLog& acknowledged_;
  Clock::time_point arrive_;
  Clock::time_point end_;
  std::shared_ptr<WireTransport> transport_;
  web::HeadlessBrowser browser_;
  std::minstd_rand random_;
  Figures figures_;
  unsigned rounds_ = 0;
  long long journalSeq_ = 0;
};

// ---- set-up -------------------------------------------------------------------

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// A fiscal year of twelve monthly periods from the first of this month, so
// that a new journal's date (today) lies in its first period.
void addSoakYear(db::Connection& conn) {
  const std::int32_t today = IntDate::today().number();
  const int y = today / 10000, m = today / 100 % 100;
  const int endY = m == 1 ? y : y + 1, endM = m == 1 ? 12 : m - 1;
  conn.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
            {{"S", *db::DateTime::fromParts(y, m, 1)},
             {"E", *db::DateTime::fromParts(endY, endM, daysInMonth(endY, endM))}});
  if (GenerateFiscalPeriods(conn, {1, 1}) != 12) fail("the fiscal year did not get twelve periods");
}

std::string randomPassword() {
  std::random_device rd;
  static constexpr char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string p;
  for (int i = 0; i < 20; ++i) p += letters[rd() % (sizeof letters - 1)];
  return p;
}

void writeSecretFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::trunc);
  out << text << '\n';
  out.close();
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

std::map<std::string, std::string> readPgState(const std::string& stateFile) {
  std::map<std::string, std::string> p;
  std::ifstream in(stateFile);
  if (!in) fail("cannot read " + stateFile);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "PGHOST") p["host"] = value;
    else if (key == "PGPORT") p["port"] = value;
    else if (key == "PGUSER") p["user"] = value;
  }
  return p;
}

int setup(const fs::path& home, int port, const std::string& pgState, const std::string& pgDb, bool pgExisting) {
  fs::create_directories(home / "files");
  InitLibraryPaths(home);
  RegisterAccountingFunctions();
  WriteIni("Port", "HTTP", std::to_string(port));
  if (pgState.empty()) {
    const DefaultDataSourceResult made = CreateDefaultDataSource(home / "files");
    if (!made.created || made.adminPassword.empty()) fail("the default data source was not made in " + home.string());
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = home / "files" / "default.db";
    auto conn = OpenAccountingConnection(p);
    addSoakYear(*conn);
    writeSecretFile(home / "soak-admin", made.adminPassword);
    std::printf("soak books: SQLite %s, port %d\n", p.file.c_str(), port);
    return 0;
  }
  if (pgDb.empty() || !IsValidNewDatabaseName(pgDb)) fail("--pg-db needs a plain database name");
  const auto server = readPgState(pgState);
  WriteIni("Connection", "Host", server.at("host") + ":" + server.at("port"));
  WriteIni("Connection", "Data source", pgDb);
  WriteIni("Connection", "User name", server.at("user"));
  if (pgExisting) {
    std::printf("soak books: PostgreSQL database %s (existing), port %d\n", pgDb.c_str(), port);
    return 0;
  }
  db::ConnectParams admin;
  admin.engine = db::Engine::PostgreSQL;
  admin.pg = server;
  admin.pg["dbname"] = "postgres";
  {
    auto conn = db::Connection::open(admin);
    conn->execRaw("DROP DATABASE IF EXISTS " + pgDb + " WITH (FORCE)");
    conn->execRaw("CREATE DATABASE " + pgDb + std::string(PostgresNewDatabaseOptions()));
  }
  db::ConnectParams p = admin;
  p.pg["dbname"] = pgDb;
  auto conn = OpenAccountingConnection(p);
  CreateAccountingSchema(*conn);
  const std::string password = randomPassword();
  InitNewDatabase(*conn, DefaultAdminGroupName, password, DefaultAdminUserName, home / "files");
  // Version and schema revision as the program's own upgrade writes them, so
  // the first session does not offer the upgrade.
  UpgradeDB(*conn);
  addSoakYear(*conn);
  writeSecretFile(home / "soak-admin", password);
  std::printf("soak books: PostgreSQL database %s, port %d\n", pgDb.c_str(), port);
  return 0;
}

// ---- the run --------------------------------------------------------------------

std::string readPassword(const fs::path& home) {
  std::ifstream in(home / "soak-admin");
  std::string p;
  if (!(in >> p)) fail("no " + (home / "soak-admin").string() + " (run bench_soak setup first)");
  return p;
}

// The books check on the database the server uses; true when it passed.
bool booksCheck(const fs::path& home, const std::string& acknowledgedFile) {
  InitLibraryPaths(home);
  RegisterAccountingFunctions();
  TMMConnectionSettings settings;
  settings.InitConn();
  settings.DataFolder = ConfiguredDataFolder(home).folder;
  settings.ReadDBSettings(ReadIni("Connection", "DataSource", ""));
  if (settings.DatabaseName.empty()) fail("no data source in " + home.string());
  auto conn = OpenAccountingConnection(AccountingConnectParams(settings));
  bookscheck::Options options;
  // The editor marks the year at every line, so the stored balances of
  // every year are read, and the program's own rebuild must not change them.
  options.allYears = true;
  options.rebuildUnchanged = true;
  if (!acknowledgedFile.empty()) {
    std::ifstream in(acknowledgedFile);
    options.acknowledged = bookscheck::ReadAcknowledged(in);
  }
  const bookscheck::Report report = bookscheck::CheckBooks(*conn, options);
  std::ostringstream out;
  bookscheck::PrintReport(out, report);
  std::fputs(out.str().c_str(), stdout);
  return report.ok();
}

int run(RunOptions o) {
  o.password = readPassword(o.home);
  std::printf("bench_soak: %d sessions on port(s)", o.sessions);
  for (auto p : o.ports) std::printf(" %u", p);
  std::printf(" for %.1f min (warm-up %.1f min); %u cores; build %s\n", o.minutes, o.warmupMinutes,
              std::thread::hardware_concurrency(), bench::buildType());
  const double arriveEverySeconds = o.sessions > 1 ? o.warmupMinutes * 60 / o.sessions : 0;
  std::printf("mix: sessions arrive one every %.2f s over the warm-up; a round is the journal list, %d journals of 2 or "
              "3 lines, a journal search, the chart with 3 accounts picked",
              arriveEverySeconds, o.journalsPerRound);
  if (o.voucherEvery > 0) std::printf(", a receipt voucher posted and printed every %d rounds", o.voucherEvery);
  if (o.reloginMinutes > 0)
    std::printf("; each session logs out and in again every %.2f-%.2f min\n", o.reloginMinutes * 0.75,
                o.reloginMinutes * 1.25);
  else
    std::printf("; one login per session\n");
  std::fflush(stdout);

  AcknowledgedLog acknowledged(o.acknowledgedFile);
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(static_cast<long long>(o.minutes * 60000));
  const auto before = totalResidentMb(o.pidFiles);
  if (before) std::printf("server resident before the sessions: %.1f MB\n", *before);

  // Memory every 10 s while the sessions run.
  std::atomic<bool> done{false};
  std::vector<std::pair<double, double>> samples;
  std::thread sampler([&] {
    auto next = Clock::now();
    while (!done) {
      next += std::chrono::seconds(10);
      while (!done && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done) break;
      const double minute = msSince(start) / 60000.0;
      if (const auto mb = totalResidentMb(o.pidFiles)) {
        samples.emplace_back(minute, *mb);
        std::printf("t=%6.1f s  server resident %8.1f MB\n", minute * 60, *mb);
      } else if (!o.pidFiles.empty()) {
        std::printf("t=%6.1f s  server not running\n", minute * 60);
      }
      std::fflush(stdout);
    }
  });

  std::vector<std::unique_ptr<Bookkeeper>> keepers;
  for (int i = 0; i < o.sessions; ++i) {
    const auto arrive = start + std::chrono::milliseconds(static_cast<long long>(i * arriveEverySeconds * 1000));
    keepers.push_back(std::make_unique<Bookkeeper>(i, o.ports[static_cast<std::size_t>(i) % o.ports.size()], o,
                                                   acknowledged, arrive, end));
  }
  std::vector<std::thread> threads;
  for (auto& k : keepers) threads.emplace_back([&k] { k->run(); });
  for (auto& t : threads) t.join();
  const double seconds = msSince(start) / 1000.0;
  done = true;
  sampler.join();

  Figures all;
  for (auto& k : keepers) all.merge(k->figures());
  long long errors = 0;
  double worstP99 = 0;
  std::printf("\n%-28s %8s %9s %9s %9s %7s\n", "action", "count", "p50 ms", "p95 ms", "p99 ms", "errors");
  for (auto& [name, a] : all.actions) {
    const double p50 = percentile(a.ms, 0.50), p95 = percentile(a.ms, 0.95), p99 = percentile(a.ms, 0.99);
    // Fetching a PDF is a download, not an event of a screen.
    if (name != "fetch voucher PDF") worstP99 = std::max(worstP99, p99);
    errors += a.errors;
    std::printf("%-28s %8zu %9.1f %9.1f %9.1f %7lld\n", name.c_str(), a.ms.size(), p50, p95, p99, a.errors);
  }
  for (const auto& [text, n] : all.errorTexts) std::printf("  error x%lld: %s\n", n, text.c_str());
  std::printf("mix run: %lld logins (%.1f a minute), %lld rounds, %lld journals, %lld searches, %lld charts, %lld "
              "vouchers\n",
              all.logins, static_cast<double>(all.logins) * 60 / seconds, all.rounds, all.journals, all.searches,
              all.charts, all.vouchers);
  // Without a restart, a session the server forgot is a fault of its own.
  if (all.outages == 0) errors += all.sessionsGone;
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  auto& lineSaves = all.actions["journal line save"];
  const double lineP99 = percentile(lineSaves.ms, 0.99);
  const double perSecond = static_cast<double>(all.journals) / seconds;
  std::printf("errors %lld (target 0: %s); busy replies %lld; outages %lld (server unreachable); sessions the "
              "server no longer knew %lld\n",
              errors, verdict(errors == 0), all.busy, all.outages, all.sessionsGone);
  std::printf("journal line save p99 %.1f ms (target < %g ms: %s); worst action p99 %.1f ms (target < %g ms: %s)\n",
              lineP99, kTargetLineSaveP99Ms, verdict(lineP99 < kTargetLineSaveP99Ms), worstP99, kTargetActionP99Ms,
              verdict(worstP99 < kTargetActionP99Ms));
  std::printf("journals saved %lld (%lld lines), %.1f a second (target >= %g: %s); vouchers posted %lld\n",
              all.journals, all.lines, perSecond, kTargetJournalsPerSecond, verdict(perSecond >= kTargetJournalsPerSecond),
              all.vouchers);

  std::vector<std::pair<double, double>> warm;
  for (const auto& s : samples)
    if (s.first >= o.warmupMinutes) warm.push_back(s);
  if (warm.size() >= 3) {
    const double slope = slopePerMinute(warm);
    std::printf("server resident slope after warm-up: %.2f MB a minute over %zu samples (target < %g: %s)\n", slope,
                warm.size(), kTargetSlopeMbPerMinute, verdict(slope < kTargetSlopeMbPerMinute));
  } else if (!o.pidFiles.empty()) {
    std::printf("server resident slope: too few samples after the warm-up\n");
  }
  if (before) {
    // The server gives freed heap back at its next sweep of sessions (every
    // 20 s) after the sessions ended and again after its handler threads,
    // idle for 30 s, ended; the figure is read after both.
    std::optional<double> after;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      after = totalResidentMb(o.pidFiles);
    }
    if (after)
      std::printf("server resident after every session ended: %.1f MB, %+.1f MB against before (target within %g MB: "
                  "%s)\n",
                  *after, *after - *before, kTargetReturnMb, verdict(*after - *before < kTargetReturnMb));
  }
  std::fflush(stdout);
  if (!o.check) return errors == 0 ? 0 : 1;
  const bool passed = booksCheck(o.home, o.acknowledgedFile);
  return passed && errors == 0 ? 0 : 1;
}

// ---- idle sessions --------------------------------------------------------------

int idle(const fs::path& home, unsigned short port, int sessions, const std::vector<std::string>& pidFiles) {
  const std::string password = readPassword(home);
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::printf("bench_soak idle: %d logged-in idle sessions on port %u, logged in from %u threads at once; build %s\n",
              sessions, port, workers, bench::buildType());
  const auto before = totalResidentMb(pidFiles);
  std::vector<std::pair<std::string, std::string>> cookies(static_cast<std::size_t>(sessions));
  std::atomic<int> next{0}, failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      auto transport = std::make_shared<WireTransport>(port);
      for (int i; (i = next++) < sessions;) {
        web::HeadlessBrowser b([transport](web::HttpRequest r, web::HttpReply reply) { (*transport)(std::move(r), std::move(reply)); });
        b.setTimeout(kRequestDeadline);
        bool ok = b.start().ok() && b.click("btnLogin").ok();
        if (ok) {
          b.type("XUserName", std::string(DefaultAdminUserName));
          b.type("XPassword", password);
          ok = b.click("btnOk").ok() && b.box() == nullptr && b.form("TSecLogin") == nullptr;
        }
        if (!ok) ++failures;
        // The browser goes quiet; its session stays on the server.
        cookies[static_cast<std::size_t>(i)] = {b.cookie(), b.csrf()};
      }
    });
  for (auto& t : threads) t.join();
  const double loginSeconds = msSince(start) / 1000.0;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto with = totalResidentMb(pidFiles);
  std::printf("%d sessions logged in in %.1f s (%d failed)\n", sessions, loginSeconds, failures.load());
  if (before && with) {
    std::printf("server resident: %.1f MB before, %.1f MB with the sessions, %.1f KB a session\n", *before, *with,
                (*with - *before) * 1024.0 / sessions);
    // The target speaks of 10,000 sessions; a smaller run is no verdict on it.
    if (sessions >= 10000)
      std::printf("target: under %g MB with 10,000 sessions: %s\n", kTargetIdleTotalMb,
                  *with < kTargetIdleTotalMb ? "met" : "MISSED");
    else
      std::printf("target (under %g MB with 10,000 sessions): not judged at %d sessions\n", kTargetIdleTotalMb,
                  sessions);
  }
  return failures == 0 ? 0 : 1;
}

std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: bench_soak setup|run|idle --home DIR [options] (see the source's head)");
  const std::string mode = argv[1];
  RunOptions o;
  int port = 8049;
  std::string pgState, pgDb;
  bool pgExisting = false, quick = false, idleDefault = true;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--home") o.home = fs::absolute(value());
    else if (a == "--port") {
      o.ports.clear();
      for (const auto& p : splitCommas(value())) o.ports.push_back(static_cast<unsigned short>(std::stoi(p)));
      if (o.ports.empty()) fail("--port needs a port");
      port = o.ports.front();
    } else if (a == "--sessions") {
      o.sessions = std::clamp(std::stoi(value()), 1, 20000);
      idleDefault = false;
    } else if (a == "--minutes") o.minutes = std::clamp(std::stod(value()), 0.05, 600.0);
    else if (a == "--warmup-minutes") o.warmupMinutes = std::clamp(std::stod(value()), 0.0, 600.0);
    else if (a == "--voucher-every") o.voucherEvery = std::clamp(std::stoi(value()), 0, 1000);
    else if (a == "--journals-per-round") o.journalsPerRound = std::clamp(std::stoi(value()), 1, 100);
    else if (a == "--relogin-minutes") o.reloginMinutes = std::clamp(std::stod(value()), 0.0, 600.0);
    else if (a == "--server-pid-file") o.pidFiles = splitCommas(value());
    else if (a == "--acknowledged") o.acknowledgedFile = value();
    else if (a == "--run-id") o.runId = value();
    else if (a == "--no-check") o.check = false;
    else if (a == "--quick") quick = true;
    else if (a == "--pg-state") pgState = value();
    else if (a == "--pg-db") pgDb = value();
    else if (a == "--pg-existing") pgExisting = true;
    else fail("unknown argument " + a);
  }
  if (o.home.empty()) fail("--home DIR is needed");
  if (o.runId.empty()) o.runId = "r" + std::to_string(::getpid());
  if (quick) {
    o.sessions = std::min(o.sessions, 4);
    o.minutes = std::min(o.minutes, 0.2);
    o.warmupMinutes = 0;
  }
  // Nothing here may outlast its bound: the run, the end-of-run readings and
  // the books check get a generous quarter of an hour beyond it.
  const double boundMinutes = (mode == "run" ? o.minutes : 30) + 15;
  std::thread([boundMinutes] {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(boundMinutes * 60000)));
    std::fprintf(stderr, "bench_soak: overstayed its bound of %.0f minutes\n", boundMinutes);
    std::_Exit(3);
  }).detach();
  try {
    if (mode == "setup") return setup(o.home, port, pgState, pgDb, pgExisting);
    if (mode == "run") return run(o);
    if (mode == "idle") return idle(o.home, o.ports.front(), idleDefault ? 10000 : o.sessions, o.pidFiles);
    fail("unknown mode " + mode);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}
