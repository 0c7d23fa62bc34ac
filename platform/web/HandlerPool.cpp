// The capped handler pool (see HandlerPool.h).
#include "platform/web/HandlerPool.h"

#include <cassert>

namespace web {

namespace {
thread_local HandlerPool* tlsPool = nullptr;
thread_local bool tlsReleased = false;
}  // namespace

HandlerPool::HandlerPool(unsigned threads) {
  assert(threads > 0);
  total_ = threads;
  free_ = threads;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HandlerPool::~HandlerPool() { shutdown(); }

bool HandlerPool::tryPost(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || free_ == 0) return false;
    --free_;  // the thread is spoken for from now on, not when it wakes
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HandlerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    tlsPool = this;
    tlsReleased = false;
    job();  // jobs catch their own exceptions
    job = nullptr;
    releaseSlot();
    tlsPool = nullptr;
  }
}

void HandlerPool::releaseSlot() {
  HandlerPool* pool = tlsPool;
  if (!pool || tlsReleased) return;
  tlsReleased = true;
  {
    std::lock_guard lock(pool->mutex_);
    ++pool->free_;
  }
  pool->idle_.notify_all();
}

void HandlerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard lock(mutex_);
  threads_.clear();
}

std::size_t HandlerPool::busyCount() const {
  std::lock_guard lock(mutex_);
  return total_ - free_;
}

bool HandlerPool::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return free_ == total_; });
}

}  // namespace web
