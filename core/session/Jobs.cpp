// The job facility (see Jobs.h): jobs, their threads, and the exclusive
// claims on both engines.
#include "core/session/Jobs.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/store/Schema.h"
#include "platform/db/Error.h"
#include "platform/secrets/Random.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <unistd.h>

namespace {

// Runs long work on threads of its own and, for exclusive kinds, first claims the kind in the
// database. JobManager::start takes the claim on the caller's thread, then hands job, work and
// claim to the new thread. That thread opens its own connection, runs the work through a
// JobContext, drops the claim and only then announces the end. Progress lives in the Job behind
// its mutex, while cancellation is an atomic flag that the work has to poll. The manager keeps
// each thread until a later start reaps it or the shutdown joins it.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string thisHost() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// "2024-05-01 10:02" in UTC, for a refusal text.
std::string formatUtcMinute(std::int64_t ms) {
  const std::chrono::sys_time<std::chrono::milliseconds> t{std::chrono::milliseconds(ms)};
  // Floor, not truncation, so the split into day and time also holds before 1970. 1714557720000 ms
  // gives day 19844 and 36120 s, printed as 2024-05-01 10:02 UTC.
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::minutes>(t - day)};
  char buf[48];  // room for any value the compiler cannot rule out
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld UTC", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()));
  return buf;
}

// ---- Claims ----------------------------------------------------------------------------

// Holds an exclusive kind for one job; releasing is destruction.
class ExclusiveClaim {
public:
  virtual ~ExclusiveClaim() = default;
};

// Read in this order: claim set means taken; else held means someone has the kind; else error says
// why the try failed. A failing holder lookup can set both held and error.
struct ClaimAttempt {
  std::unique_ptr<ExclusiveClaim> claim;
  bool held = false;                      // someone else holds the kind
  std::optional<JobClaimHolder> holder;   // ... as far as is known
  std::string error;                      // the claim could not be tried
};

constexpr std::int32_t kAdvisoryClass = 0x54414C58 & 0x7fffffff;  // "TALX"

// The application name under which a claim's connection shows in
// pg_stat_activity, so a refused start can say who holds the kind.
std::string claimApplicationName() {
  std::string name = "tallorix-job:" + std::to_string(::getpid()) + ":" + thisHost();
  // PostgreSQL keeps at most 63 bytes of the name. The process number stands before the host, so a
  // long host is what gets cut.
  if (name.size() > 63) name.resize(63);
  return name;
}

// Undoes claimApplicationName: after the prefix, "4711:srv1" gives pid 4711 and host srv1. A name
// without the prefix, the second colon or a number gives no holder.
std::optional<JobClaimHolder> parseApplicationName(const std::string& name) {
  const std::string prefix = "tallorix-job:";
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  const std::size_t colon = name.find(':', prefix.size());
  if (colon == std::string::npos) return std::nullopt;
  JobClaimHolder h;
  try {
    h.pid = std::stol(name.substr(prefix.size(), colon - prefix.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  h.host = name.substr(colon + 1);
  return h;
}

// Owns the connection that took the lock, since a session advisory lock belongs to its connection
// and has to be released on it. Precondition: that connection already holds the lock for the key.
class PgClaim : public ExclusiveClaim {
public:
  PgClaim(std::unique_ptr<db::Connection> conn, std::pair<std::int32_t, std::int32_t> key)
      : conn_(std::move(conn)), key_(key) {}
  ~PgClaim() override {
    // Closing the connection frees the lock anyway; unlocking first keeps a
    // pooled or slow close from holding it longer than the job.
    try {
      conn_->query("SELECT pg_advisory_unlock(CAST(:c AS integer), CAST(:o AS integer))", {{"c", key_.first}, {"o", key_.second}});
    } catch (const std::exception&) {
    }
  }

private:
  std::unique_ptr<db::Connection> conn_;
  std::pair<std::int32_t, std::int32_t> key_;
};

ClaimAttempt claimOnPostgres(const JobDef& def) {
  ClaimAttempt a;
  db::ConnectParams params = *def.database;
  params.pg["application_name"] = claimApplicationName();
  const auto key = JobAdvisoryKey(def.kind);
  try {
    std::unique_ptr<db::Connection> conn = db::Connection::open(params);
    const bool got =
        conn->query("SELECT pg_try_advisory_lock(CAST(:c AS integer), CAST(:o AS integer)) AS got", {{"c", key.first}, {"o", key.second}})
            .scalar()
            .asFlag();
    if (got) {
      a.claim = std::make_unique<PgClaim>(std::move(conn), key);
      return a;
    }
    // Set before the lookup: if that query throws, start() still reports the kind as running.
    a.held = true;
    // Finds the session that holds the lock. A two-number key shows its halves in classid and
    // objid with objsubid 2, and the database filter is needed since the same key may be locked in
    // another database. No row comes back if the holder let go in the meantime.
    db::RecordSet rs = conn->query(
        "SELECT a.application_name AS app, CAST(EXTRACT(EPOCH FROM a.backend_start) * 1000 AS bigint) AS started "
        "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
        "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
        "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
        "AND CAST(l.classid AS bigint) = :c AND CAST(l.objid AS bigint) = :o",
        {{"c", key.first}, {"o", key.second}});
    if (!rs.empty()) {
      a.holder = parseApplicationName(rs.value(0, "app").toText());
      if (a.holder && !rs.value(0, "started").isNull()) a.holder->startedAtMs = rs.value(0, "started").asInt();
    }
  } catch (const std::exception& e) {
    a.error = e.what();
  }
  return a;
}

// Holds a Job_Claims row and keeps it fresh from a thread. The token ties each statement to this
// owner: after a takeover the UPDATE and DELETE match nothing, so the new owner's claim stays
// untouched. The keeper uses the connection until the destructor has joined it, so the two never
// use it at once.
class SqliteClaim : public ExclusiveClaim {
public:
  SqliteClaim(std::unique_ptr<db::Connection> conn, std::string kind, std::string token,
              std::chrono::milliseconds interval, std::function<void()> onLost,
              std::function<void(std::string_view)> log)
      : conn_(std::move(conn)),
        kind_(std::move(kind)),
        token_(std::move(token)),
        interval_(interval),
        onLost_(std::move(onLost)),
        log_(std::move(log)) {
    keeper_ = std::thread([this] { keep(); });
  }

  ~SqliteClaim() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, or the keeper could test the flag, miss the notification and sleep a
      // full interval before the join returns.
      stop_ = true;
    }
    cv_.notify_all();
    keeper_.join();
    try {
      conn_->exec("DELETE FROM Job_Claims WHERE Job_kind = :kind AND Owner_token = :token",
                  {{"kind", kind_}, {"token", token_}});
    } catch (const std::exception& e) {
      // Left behind, it goes stale and the next start takes it over.
      if (log_) log_("Jobs: cannot release the claim of \"" + kind_ + "\": " + e.what());
    }
  }

private:
  // Renews the heartbeat until stopped; a claim taken over meanwhile (this
  // process stood still longer than the stale time) cancels the job.
  void keep() {
    std::unique_lock lock(mutex_);
    // False on a timeout and true on a stop, so the body runs once per interval and a stop ends
    // the wait early.
    while (!cv_.wait_for(lock, interval_, [this] { return stop_; })) {
      lock.unlock();
      try {
        const std::int64_t n =
            conn_->exec("UPDATE Job_Claims SET Heartbeat_at = :now WHERE Job_kind = :kind AND Owner_token = :token",
                        {{"now", nowMs()}, {"kind", kind_}, {"token", token_}});
        // No row with this token is left. Cancelling is only a request, so the work goes on until
        // it next checks.
        if (n == 0) {
          if (log_) log_("Jobs: the claim of \"" + kind_ + "\" was taken over; the job is cancelled");
          if (onLost_) onLost_();
          lock.lock();
          return;
        }
      } catch (const std::exception& e) {
        // A busy database: the next beat tries again.
        if (log_) log_("Jobs: cannot renew the claim of \"" + kind_ + "\": " + e.what());
      }
      lock.lock();
    }
  }

  std::unique_ptr<db::Connection> conn_;
  std::string kind_;
  std::string token_;
  std::chrono::milliseconds interval_;
  std::function<void()> onLost_;
  std::function<void(std::string_view)> log_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread keeper_;
};

ClaimAttempt claimOnSqlite(const JobDef& def, const JobManagerOptions& options, std::function<void()> onLost) {
  ClaimAttempt a;
  try {
    std::unique_ptr<db::Connection> conn = db::Connection::open(*def.database);
    const std::string token = secrets::randomHex(16);
    const std::int64_t now = nowMs();
    {
      // Reading the row and writing the claim form one transaction, and the block ends it before
      // the connection moves into the SqliteClaim.
      db::Transaction tx(*conn);
      db::RecordSet rs = conn->query(
          "SELECT Owner_host, Owner_pid, Owner_token, Started_at, Heartbeat_at FROM Job_Claims WHERE Job_kind = :kind",
          {{"kind", def.kind}});
      const db::Params mine{{"kind", def.kind},   {"host", thisHost()}, {"pid", static_cast<std::int64_t>(::getpid())},
                            {"token", token},      {"now", now}};
      if (rs.empty()) {
        conn->exec(
            "INSERT INTO Job_Claims (Job_kind, Owner_host, Owner_pid, Owner_token, Started_at, Heartbeat_at) "
            "VALUES (:kind, :host, :pid, :token, :now, :now)",
            mine);
      } else {
        const std::int64_t beat = rs.value(0, "Heartbeat_at").asInt();
        JobClaimHolder holder;
        holder.host = rs.value(0, "Owner_host").toText();
        holder.pid = rs.value(0, "Owner_pid").isNull() ? 0 : static_cast<long>(rs.value(0, "Owner_pid").asInt());
        holder.startedAtMs = rs.value(0, "Started_at").asInt();
        // With staleAfter at 30000 ms, a beat 30000 ms old still refuses and one of 30001 ms is
        // taken over. A beat from the future, after a clock was set back, has a negative age and
        // also refuses.
        if (now - beat <= options.staleAfter.count()) {
          a.held = true;
          a.holder = holder;
          return a;  // the transaction rolls back; nothing was written
        }
        db::Params p = mine;
        p.set("old", rs.value(0, "Owner_token").asText());
        conn->exec(
            "UPDATE Job_Claims SET Owner_host = :host, Owner_pid = :pid, Owner_token = :token, Started_at = :now, "
            "Heartbeat_at = :now WHERE Job_kind = :kind AND Owner_token = :old",
            p);
        if (options.log)
          options.log("Jobs: took over the stale claim of \"" + def.kind + "\" held by process " +
                      std::to_string(holder.pid) + " on " + EscapeLogText(holder.host));
      }
      tx.commit();
    }
    a.claim = std::make_unique<SqliteClaim>(std::move(conn), def.kind, token, options.heartbeatInterval,
                                            std::move(onLost), options.log);
  } catch (const std::exception& e) {
    a.error = e.what();
  }
  return a;
}

}  // namespace

// ---- JobContext --------------------------------------------------------------------------

void JobContext::setStep(std::string step) {
  std::lock_guard lock(job_.mutex_);
  job_.progress_.step = std::move(step);
}

// A negative total becomes 0, and a position beyond the new total is pulled back: 80 of 100 turns
// into 50 of 50 when the total drops to 50.
void JobContext::setTotal(std::int64_t total) {
  std::lock_guard lock(job_.mutex_);
  job_.progress_.total = std::max<std::int64_t>(total, 0);
  job_.progress_.position = std::min(job_.progress_.position, job_.progress_.total);
}

// While the total is 0, any position is stored as 0, so the total has to be set first.
void JobContext::setPosition(std::int64_t position) {
  std::lock_guard lock(job_.mutex_);
  job_.progress_.position = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(job_.progress_.total, 0));
}

// 95 of 100 advanced by 10 stops at 100, and a negative step stops at 0.
void JobContext::advance(std::int64_t by) {
  std::lock_guard lock(job_.mutex_);
  job_.progress_.position = std::clamp<std::int64_t>(job_.progress_.position + by, 0, job_.progress_.total);
}

void JobContext::setResultMessage(std::string message) {
  std::lock_guard lock(job_.mutex_);
  job_.progress_.message = std::move(message);
}

bool JobContext::isCancelRequested() const { return job_.isCancelRequested(); }

void JobContext::throwIfCancelled() const {
  if (job_.isCancelRequested()) throw JobCancelled();
}

db::Connection& JobContext::connection() {
  if (!connection_) throw db::Error(db::ErrorKind::Usage, "the job was started without a database");
  return *connection_;
}

// ---- Job ---------------------------------------------------------------------------------

Job::Job(std::uint64_t id, JobDef def) : id_(id), def_(std::move(def)) {}

JobProgress Job::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

bool Job::isEnded() const {
  std::lock_guard lock(mutex_);
  return progress_.ended();
}

void Job::cancel() { cancel_.store(true); }

bool Job::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return endedCv_.wait_for(lock, timeout, [this] { return progress_.ended(); });
}

void Job::wait() const {
  std::unique_lock lock(mutex_);
  endedCv_.wait(lock, [this] { return progress_.ended(); });
}

void Job::end(JobState state, std::string message) {
  {
    std::lock_guard lock(mutex_);
    progress_.state = state;
    // A finish with no message keeps the text from setResultMessage; a failure or cancellation
    // replaces it, so a cancelled job ends with an empty one.
    if (state != JobState::Finished || !message.empty()) progress_.message = std::move(message);
  }
  endedCv_.notify_all();
}

// ---- JobManager -------------------------------------------------------------------------

struct JobManager::Running {
  std::shared_ptr<Job> job;
  std::thread thread;
};

JobManager::JobManager(JobManagerOptions options) : options_(std::move(options)) {}

JobManager::~JobManager() { shutdown(); }

void JobManager::log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

void JobManager::reapEnded() {
  for (auto it = running_.begin(); it != running_.end();) {
    if ((*it)->job->isEnded()) {
      // The thread's last act is ending the job: this join is short.
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

// The claim is tried on the caller's thread, so a slow database delays the caller. The mutex is
// not held meanwhile, which lets jobs() and other starts proceed.
JobStart JobManager::start(JobDef def, Work work) {
  JobStart out;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) {
      out.refusalEnglish = "The server is shutting down; the work was not started.";
      out.refusalArabic = "الخادم قيد الإيقاف؛ لم يبدأ العمل.";
      return out;
    }
    reapEnded();
    id = nextId_++;
  }
  if (def.exclusive && !def.database)
    throw db::Error(db::ErrorKind::Usage, "an exclusive job needs the database it claims");

  auto job = std::make_shared<Job>(id, def);
  std::unique_ptr<ExclusiveClaim> claim;
  if (def.exclusive) {
    // The claim's callback holds no share of the job; if the job is gone, there is nothing to
    // cancel.
    std::weak_ptr<Job> weak = job;
    ClaimAttempt a = def.database->engine == db::Engine::PostgreSQL
                         ? claimOnPostgres(def)
                         : claimOnSqlite(def, options_, [weak] {
                             if (auto j = weak.lock()) j->cancel();
                           });
    if (!a.claim) {
      out.holder = a.holder;
      if (a.held) {
        out.refusalEnglish = JobRefusalText(def, a.holder, false);
        out.refusalArabic = JobRefusalText(def, a.holder, true);
      } else {
        out.refusalEnglish = "\"" + def.captionEnglish + "\" cannot start: " + a.error;
        out.refusalArabic = "لا يمكن بدء \"" + def.captionArabic + "\": " + a.error;
      }
      log("Jobs: \"" + def.kind + "\" refused: " + EscapeLogText(out.refusalEnglish));
      return out;
    }
    claim = std::move(a.claim);
  }

  auto running = std::make_unique<Running>();
  running->job = job;
  running->thread = std::thread([this, job, work = std::move(work), claim = std::move(claim)]() mutable {
    JobState state = JobState::Finished;
    std::string message;
    try {
      std::unique_ptr<db::Connection> conn;
      // Opened here rather than in start(), so a failure ends the job as Failed instead of
      // refusing it. The connection lives inside the try block and is closed before the claim is
      // released.
      if (job->def().database) conn = OpenAccountingConnection(*job->def().database);
      JobContext ctx(*job, conn.get());
      work(ctx);
    } catch (const JobCancelled&) {
      // This handler stands first because JobCancelled is a std::exception and would otherwise
      // count as Failed. Work that ignores a cancel request and returns normally ends as Finished.
      state = JobState::Cancelled;
    } catch (const std::exception& e) {
      state = JobState::Failed;
      message = e.what();
      if (message.empty()) message = "the work failed";
    } catch (...) {
      state = JobState::Failed;
      message = "the work failed";
    }
    // Released before the end is announced, so whoever waited for the end
    // may start the kind again at once.
    claim.reset();
    log("Jobs: \"" + job->def().kind + "\" " +
        (state == JobState::Finished    ? std::string("finished")
         : state == JobState::Cancelled ? std::string("cancelled")
                                        : "failed: " + EscapeLogText(message)));
    // Has to stay the last statement: reapEnded() joins the thread of an ended job while holding
    // the manager's mutex.
    job->end(state, std::move(message));
  });

  std::lock_guard lock(mutex_);
  running_.push_back(std::move(running));
  out.job = std::move(job);
  return out;
}

std::vector<std::shared_ptr<Job>> JobManager::jobs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Job>> out;
  for (const auto& r : running_) out.push_back(r->job);
  return out;
}

void JobManager::shutdown() {
  std::vector<std::unique_ptr<Running>> all;
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    // Emptied under the lock but joined outside it, so jobs() stays usable during the wait; a
    // second call finds an empty list.
    all = std::move(running_);
    running_.clear();
  }
  // Every job is asked to stop before the first join, so they wind down side by side instead of
  // one after another.
  for (auto& r : all) r->job->cancel();
  for (auto& r : all)
    if (r->thread.joinable()) r->thread.join();
}

JobManager& ProcessJobs() {
  // Swallowing log failures matters on the job thread, where log() runs outside the try block and
  // an escaping exception would end the process.
  static JobManager jobs(JobManagerOptions{.log = [](std::string_view line) {
    try {
      TraceLog(EscapeLogText(line));
    } catch (const std::exception&) {
    }
  }});
  return jobs;
}

std::string JobRefusalText(const JobDef& def, const std::optional<JobClaimHolder>& holder, bool arabic) {
  std::string who;
  // Process number 0 with no host names nobody, so the text leaves the holder out. A full holder
  // reads "(process 4711 on srv1, since 2024-05-01 10:02 UTC)".
  if (holder && (holder->pid > 0 || !holder->host.empty())) {
    who = arabic ? " (العملية " + std::to_string(holder->pid) + " على الجهاز " + holder->host
                 : " (process " + std::to_string(holder->pid) + " on " + holder->host;
    if (holder->startedAtMs) who += (arabic ? "، منذ " : ", since ") + formatUtcMinute(*holder->startedAtMs);
    who += ")";
  }
  if (arabic)
    return "\"" + def.captionArabic + "\" قيد التشغيل بالفعل على قاعدة البيانات هذه" + who +
           ". حاول مرة أخرى بعد انتهائه.";
  return "\"" + def.captionEnglish + "\" is already running on this database" + who +
         ". Try again when it has finished.";
}

std::pair<std::int32_t, std::int32_t> JobAdvisoryKey(std::string_view kind) {
  // FNV-1a, folded to 31 bits: stable across processes and builds.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : kind) {
    h ^= c;
    h *= 16777619u;
  }
  // Dropping the top bit, as in 0x811C9DC5 to 0x011C9DC5, keeps the number positive; the holder
  // lookup needs that, as it compares with an unsigned object id. Two kinds with equal hashes
  // would exclude each other.
  return {kAdvisoryClass, static_cast<std::int32_t>(h & 0x7fffffffu)};
}
