// A capped set of threads that run session events.
//
// There is no waiting line beyond the threads: tryPost() hands a job to an
// idle thread or refuses it at once, so a full server answers "busy" instead
// of letting requests pile up behind parked handlers.
//
// Threads start when a job finds no idle one (never more than the cap) and
// end after they have been idle for the retire time. glibc keeps a cache of
// freed blocks per thread (tcache) that malloc_trim cannot reach; spread over
// every handler thread, those blocks pinned some 20 MB of heap pages after all
// sessions had ended. A thread that ends hands its cache back, so the heap
// can be trimmed (retiredCount() tells the application when).
//
// A job that must wait a long time for something other than a browser (a
// place at the password-hash gate while a burst of logins is hashed) steps
// aside for the wait (StepAside): its slot counts as free, so the other
// sessions' events still find a thread. At most as many jobs as the cap stand
// aside at once (a further one waits holding its slot, as before), so the
// threads stay within twice the cap. A job back from the wait takes its slot
// again even when the pool filled meanwhile: until the pool is back under its
// cap, new events are answered "busy".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

class HandlerPool {
public:
  // threads: the cap. retireAfter: how long a thread may wait for a job
  // before it ends; zero keeps every thread until shutdown.
  // Held by a job around a wait that is not its session's business (see the
  // file's head); does nothing off the pool's threads, after releaseSlot(),
  // or when as many jobs as the cap stand aside already.
  class StepAside {
  public:
    StepAside();
    ~StepAside();
    StepAside(const StepAside&) = delete;
    StepAside& operator=(const StepAside&) = delete;

  private:
    HandlerPool* pool_ = nullptr;
  };

  explicit HandlerPool(unsigned threads, std::chrono::milliseconds retireAfter = std::chrono::milliseconds(0));
  ~HandlerPool();  // shutdown()
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Runs `job` on a thread that is free now; false (and `job` untouched) when
  // every thread is taken or the pool is shutting down.
  bool tryPost(std::function<void()> job);
  // Called by a job on its own thread when the rest of it is only handing
  // over a result: its slot counts as free from now on, so whoever reacts to
  // that result finds room. Does nothing on other threads or when called twice.
  static void releaseSlot();
  // Lets the accepted jobs finish and joins the threads. Idempotent.
  void shutdown();
  // Threads running or about to run a job, less those standing aside.
  std::size_t busyCount() const;
  // Jobs standing aside now.
  std::size_t asideCount() const;
  // Waits until no job runs or stands aside; false on time-out.
  bool waitIdle(std::chrono::milliseconds timeout);
  // Threads alive now, and threads that ended for idleness so far.
  std::size_t threadCount() const;
  std::uint64_t retiredCount() const;

private:
  void work();
  // Starts one more thread; the mutex is held. Returns the threads that
  // retired since, for the caller to join once it let go of the mutex.
  std::vector<std::thread> startThread();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t total_ = 0;
  // Slots free for new jobs; below zero while jobs back from standing aside
  // hold more slots than the cap.
  std::ptrdiff_t free_ = 0;
  std::size_t aside_ = 0;  // jobs standing aside
  std::chrono::milliseconds retireAfter_;
  std::size_t waiting_ = 0;    // threads waiting for a job
  std::size_t finishing_ = 0;  // threads past releaseSlot(), not yet waiting
  std::uint64_t retired_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;  // retired, not yet joined
};

}  // namespace web
