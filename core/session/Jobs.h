// Background jobs: long work (migration, backup, balance rebuilds, posting)
// that runs on a thread of its own with a connection of its own, publishes
// its progress under a lock for a form's timer to read, can be cancelled, and
// ends in one of three states. A job belongs to the job manager, not to the
// form or session that started it, so it outlives both; the manager joins
// every job thread when it shuts down.
//
//   start() --(refused: exclusive kind already claimed)--> no job
//      |
//      v
//   Running --work returns--> Finished
//      |    --work throws--> Failed (message = what())
//      |    --work throws JobCancelled after cancel()--> Cancelled
//
// Exclusive kinds run once per database, across processes too:
//  - PostgreSQL: a session advisory lock held by a connection of the claim
//    for the job's life; the server frees it when that connection ends, also
//    when the process dies.
//  - SQLite: a committed row of Job_Claims (owner host and process, start and
//    heartbeat time in milliseconds since 1970 UTC). A keeper thread renews
//    the heartbeat; a claim whose heartbeat is older than staleAfter belongs
//    to a process that died and is taken over. No write transaction stays
//    open for the job's life.
//
// Invariants:
//  1. Progress, state and message change only under the job's lock; a
//     reader gets a consistent snapshot (Job::progress()).
//  2. The work function runs on the job's thread only and must not touch a
//     session, a form or a session's connection: it gets what it needs by
//     value and opens its own connections (the facility opens one for it
//     when its definition names a database).
//  3. A claim is taken before the thread starts (so a refusal reaches the
//     caller at once) and released after the work has returned, whatever
//     its end.
//  4. After shutdown() no job runs and every start is refused.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"

enum class JobState { Running, Finished, Failed, Cancelled };

// What a form's timer reads: a consistent snapshot of one job.
struct JobProgress {
  std::string step;           // what the job is doing now, in its starter's language
  std::int64_t position = 0;  // 0 .. total
  std::int64_t total = 0;     // 0: not known yet
  JobState state = JobState::Running;
  std::string message;        // Failed: why; Finished: an optional closing text
  bool ended() const { return state != JobState::Running; }
};

// Thrown by JobContext::throwIfCancelled; ends the job as Cancelled.
class JobCancelled : public std::exception {
public:
  const char* what() const noexcept override { return "the job was cancelled"; }
};

// Who holds a claim that refused a start, as far as it is known.
struct JobClaimHolder {
  std::string host;
  long pid = 0;
  std::optional<std::int64_t> startedAtMs;  // milliseconds since 1970 UTC
};

class Job;

// The job's side: progress, cancellation, its connection.
class JobContext {
public:
  JobContext(Job& job, db::Connection* connection) : job_(job), connection_(connection) {}

  void setStep(std::string step);
  void setTotal(std::int64_t total);
  void setPosition(std::int64_t position);
  void advance(std::int64_t by = 1);
  // A closing text for a job that finishes (shown by the form that follows it).
  void setResultMessage(std::string message);

  bool isCancelRequested() const;
  // Throws JobCancelled when cancel() was asked.
  void throwIfCancelled() const;

  // The job's own connection to the database of its definition. Throws db::Error
  // (Usage) for a job started without one.
  db::Connection& connection();

private:
  Job& job_;
  db::Connection* connection_;
};

// What a job is: its kind, how a refusal names it, and where it works.
struct JobDef {
  // Names the kind of work; exclusive claims are per kind and database.
  std::string kind;
  // Shown in a refusal: "Daily backup", "النسخ الاحتياطي اليومي".
  std::string captionEnglish;
  std::string captionArabic;
  // Runs once per database at a time (see the file comment). Needs database.
  bool exclusive = false;
  // The database the job works on: the facility opens the job's connection
  // from it on the job's thread, and an exclusive claim is taken in it.
  std::optional<db::ConnectParams> database;
};

class Job {
public:
  Job(std::uint64_t id, JobDef def);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  std::uint64_t id() const { return id_; }
  const JobDef& def() const { return def_; }
  JobProgress progress() const;
  bool isEnded() const;
  // Asks the work to stop; it stops at its next check.
  void cancel();
  bool isCancelRequested() const { return cancel_.load(); }
  // Waits until the job has ended; false when the time ran out first.
  bool waitFor(std::chrono::milliseconds timeout) const;
  void wait() const;

private:
  friend class JobContext;
  friend class JobManager;
  void end(JobState state, std::string message);

  const std::uint64_t id_;
  const JobDef def_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable endedCv_;
  JobProgress progress_;  // guarded by mutex_
};

// The outcome of a start: a running job, or the refusal.
struct JobStart {
  std::shared_ptr<Job> job;
  std::string refusalEnglish;  // empty when started
  std::string refusalArabic;
  std::optional<JobClaimHolder> holder;  // an exclusive kind's current owner, when known
  bool started() const { return job != nullptr; }
  const std::string& refusal(bool arabic) const { return arabic ? refusalArabic : refusalEnglish; }
};

struct JobManagerOptions {
  // SQLite claims: how often the keeper renews the heartbeat, and how old a
  // heartbeat may grow before its claim counts as abandoned.
  std::chrono::milliseconds heartbeatInterval{std::chrono::seconds(5)};
  std::chrono::milliseconds staleAfter{std::chrono::seconds(30)};
  // One line per event worth keeping (start, end, takeover, lost claim).
  std::function<void(std::string_view)> log;
};

class JobManager {
public:
  using Work = std::function<void(JobContext&)>;

  explicit JobManager(JobManagerOptions options = {});
  ~JobManager();  // shutdown()
  JobManager(const JobManager&) = delete;
  JobManager& operator=(const JobManager&) = delete;

  // Starts `work` on a thread of its own, or refuses: an exclusive kind
  // already claimed for the database (by this or another process), a claim
  // that cannot be taken (the database cannot be reached), or a manager that
  // has shut down. Precondition: an exclusive definition names a database.
  JobStart start(JobDef def, Work work);

  // The jobs started and not yet joined, ended ones included.
  std::vector<std::shared_ptr<Job>> jobs() const;

  // Cancels every job, waits for each to end and joins its thread. Later
  // starts are refused. Safe to call more than once.
  void shutdown();

  const JobManagerOptions& options() const { return options_; }

private:
  struct Running;
  void log(std::string_view line) const;
  void reapEnded();  // joins the threads of ended jobs; caller holds mutex_

  JobManagerOptions options_;
  mutable std::mutex mutex_;
  bool shutDown_ = false;
  std::uint64_t nextId_ = 1;
  std::vector<std::unique_ptr<Running>> running_;
};

// The process's job manager (created on first use, shut down by main()
// after the web server has stopped).
JobManager& ProcessJobs();

// The refusal texts of a claimed kind, in both languages.
std::string JobRefusalText(const JobDef& def, const std::optional<JobClaimHolder>& holder, bool arabic);

// The advisory-lock key of a kind on PostgreSQL: (class, object), both
// positive 31-bit numbers, the class fixed for this program.
std::pair<std::int32_t, std::int32_t> JobAdvisoryKey(std::string_view kind);
