// The turns of write transactions (see WriterTurns.h): the holder hands the
// turn straight to the oldest waiter, which is woken alone.
#include "platform/db/WriterTurns.h"

#include <algorithm>

namespace db {

bool WriterTurns::enter(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!held_ && queue_.empty()) {
    held_ = true;
    return true;
  }
  Waiter me;
  queue_.push_back(&me);
  if (me.wake.wait_for(lock, timeout, [&] { return me.granted; })) return true;
  queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
  return false;
}

void WriterTurns::leave() noexcept {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  // The turn passes on without being free in between (invariant 1).
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;
  next->wake.notify_one();
}

std::size_t WriterTurns::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace db
