// A pool of connections to one data source.
//
// A browser session holds a connection only while one of its events runs:
// the event takes a Lease, and the lease's destructor gives the connection
// back. Many open sessions therefore need only as many connections as events
// run at once (at most maxSize).
//
// Invariants:
//  1. A connection is leased to one holder at a time; an idle connection is
//     never in a transaction (a connection returned inside one is closed,
//     which ends the transaction on the server; end transactions before
//     their lease).
//  2. A broken connection is dropped, never handed out again; a connection
//     idle for longer than validateAfterIdle is pinged before it is handed out.
//  3. open + leased connections never exceed maxSize; acquire waits up to
//     acquireTimeout for one to come back, then fails with PoolExhausted.
//  4. Leases may outlive the Pool object: the shared state lives until the
//     last lease is gone.
//  5. SQLite: the pool's connections take the database for their write
//     transactions in the order they asked (the pool's WriterTurns), so a
//     writer waits for the writers ahead of it, not for a lucky poll.
#pragma once

#include "platform/db/Connection.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace db {

struct PoolOptions {
  std::size_t maxSize = 16;
  std::chrono::milliseconds acquireTimeout{15000};
  std::chrono::milliseconds validateAfterIdle{60000};
};

class Pool;

class Lease {
public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  Connection& get() const { return *conn_; }
  // Gives the connection back now; the lease is empty afterwards.
  void release() noexcept;
  explicit operator bool() const { return conn_ != nullptr; }

private:
  friend class Pool;
  struct State;
  Lease(std::shared_ptr<State> state, std::unique_ptr<Connection> conn);
  std::shared_ptr<State> state_;
  std::unique_ptr<Connection> conn_;
};

class Pool {
public:
  explicit Pool(ConnectParams params, PoolOptions options = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A connection for the caller: an idle one, else a new one while below
  // maxSize, else the first one returned within acquireTimeout. Throws
  // db::Error: PoolExhausted on time-out, Connect when opening fails.
  Lease acquire();
  // As acquire, without waiting: nullopt when every connection is leased.
  std::optional<Lease> tryAcquire();

  std::size_t idleCount() const;
  std::size_t leasedCount() const;
  const ConnectParams& params() const;
  const PoolOptions& options() const;

private:
  std::optional<Lease> take(bool wait);
  std::shared_ptr<Lease::State> state_;
};

}  // namespace db
