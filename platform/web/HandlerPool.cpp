// The capped handler pool (see HandlerPool.h).
#include "platform/web/HandlerPool.h"

#include <algorithm>
#include <cassert>

namespace web {

namespace {
thread_local HandlerPool* tlsPool = nullptr;
thread_local bool tlsReleased = false;
}  // namespace

HandlerPool::HandlerPool(unsigned threads, std::chrono::milliseconds retireAfter) : retireAfter_(retireAfter) {
  assert(threads > 0);
  total_ = threads;
  free_ = static_cast<std::ptrdiff_t>(threads);
  threads_.reserve(threads);
}

HandlerPool::~HandlerPool() { shutdown(); }

bool HandlerPool::tryPost(std::function<void()> job) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || free_ <= 0) return false;
    --free_;  // a thread is spoken for from now on, not when it wakes
    jobs_.push_back(std::move(job));
    // Each waiting thread, and each that handed back its slot and is on its
    // way back, takes one job; a job beyond them gets a thread of its own
    // (free_ keeps the threads within the cap and those standing aside).
    if (jobs_.size() > waiting_ + finishing_) ended = startThread();
  }
  wake_.notify_one();
  for (auto& t : ended) t.join();
  return true;
}

std::vector<std::thread> HandlerPool::startThread() {
  std::vector<std::thread> ended;
  for (const std::thread::id id : ended_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    ended.push_back(std::move(*it));
    threads_.erase(it);
  }
  ended_.clear();
  threads_.emplace_back([this] { work(); });
  return ended;
}

void HandlerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto ready = [this] { return stopping_ || !jobs_.empty(); };
    ++waiting_;
    bool woken = true;
    if (retireAfter_.count() > 0)
      woken = wake_.wait_for(lock, retireAfter_, ready);
    else
      wake_.wait(lock, ready);
    --waiting_;
    if (jobs_.empty()) {
      // Stopping, or idle for the retire time: this thread ends. Deciding
      // under the mutex with no job waiting means no job is left to it.
      if (!woken) {
        ++retired_;
        ended_.push_back(std::this_thread::get_id());
      }
      return;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    tlsPool = this;
    tlsReleased = false;
    job();  // jobs catch their own exceptions
    job = nullptr;
    releaseSlot();
    tlsPool = nullptr;
    lock.lock();
    --finishing_;
  }
}

void HandlerPool::releaseSlot() {
  HandlerPool* pool = tlsPool;
  if (!pool || tlsReleased) return;
  tlsReleased = true;
  {
    std::lock_guard lock(pool->mutex_);
    ++pool->free_;
    ++pool->finishing_;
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
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
    ended_.clear();
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

std::size_t HandlerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - ended_.size();
}

std::uint64_t HandlerPool::retiredCount() const {
  std::lock_guard lock(mutex_);
  return retired_;
}

std::size_t HandlerPool::busyCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(total_) - free_);
}

std::size_t HandlerPool::asideCount() const {
  std::lock_guard lock(mutex_);
  return aside_;
}

bool HandlerPool::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout,
                        [this] { return free_ == static_cast<std::ptrdiff_t>(total_) && aside_ == 0; });
}

HandlerPool::StepAside::StepAside() {
  HandlerPool* pool = tlsPool;
  if (!pool || tlsReleased) return;
  std::lock_guard lock(pool->mutex_);
  if (pool->aside_ >= pool->total_) return;  // waits holding its slot
  ++pool->aside_;
  ++pool->free_;
  pool_ = pool;
}

HandlerPool::StepAside::~StepAside() {
  if (!pool_) return;
  {
    std::lock_guard lock(pool_->mutex_);
    --pool_->aside_;
    --pool_->free_;  // back, past the cap if need be
  }
  pool_->idle_.notify_all();
}

}  // namespace web
