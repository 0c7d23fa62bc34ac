// The order in which the write transactions of one SQLite database take it.
//
// SQLite lets one write transaction at a time hold a database; the others
// poll its lock with sleeps that grow to 100 ms, and whoever polls at the
// right moment wins, so under many writers one can wait many times what the
// writers ahead of it took. Connections that share a WriterTurns (a pool
// gives one to every connection it opens) instead queue their write
// transactions and take the database in the order they asked. Writers that
// share none (other pools, other processes) still meet through SQLite's busy
// timeout.
//
// Invariants:
//  1. At most one writer holds the turn; leave() hands it to the writer that
//     has waited longest, and none that asks later overtakes it.
//  2. A writer waits at most its timeout; one that gives up leaves the queue
//     without having held the turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace db {

class WriterTurns {
public:
  WriterTurns() = default;
  WriterTurns(const WriterTurns&) = delete;
  WriterTurns& operator=(const WriterTurns&) = delete;

  // Waits for this writer's turn: true once it holds it, false when
  // `timeout` passed first.
  bool enter(std::chrono::milliseconds timeout);
  // Ends the holder's turn. Precondition: the caller holds it.
  void leave() noexcept;
  // Writers waiting for their turn (not counting the holder).
  std::size_t waiting() const;

private:
  struct Waiter {
    std::condition_variable wake;
    bool granted = false;
  };
  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<Waiter*> queue_;  // oldest first
};

}  // namespace db
