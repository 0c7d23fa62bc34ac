// A fixed set of threads that run session events.
//
// There is no waiting line beyond the threads: tryPost() hands a job to an
// idle thread or refuses it at once, so a full server answers "busy" instead
// of letting requests pile up behind parked handlers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

class HandlerPool {
public:
  explicit HandlerPool(unsigned threads);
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
  // Threads running or about to run a job.
  std::size_t busyCount() const;
  // Waits until no job runs; false on time-out.
  bool waitIdle(std::chrono::milliseconds timeout);

private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t total_ = 0;
  std::size_t free_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace web
