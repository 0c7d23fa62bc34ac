// The connection pool: idle connections in a stack (the most recently used
// first, so surplus ones age out of use), a count of leased and opening ones,
// and a condition variable for callers waiting for a connection to return.
// Connections are opened and pinged outside the lock.
#include "platform/db/Pool.h"

#include "platform/db/WriterTurns.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace db {

struct Lease::State {
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point since;
  };

  State(ConnectParams p, PoolOptions o) : params(std::move(p)), options(o) {}

  // Takes a connection back from a lease.
  void giveBack(std::unique_ptr<Connection> conn) noexcept {
    // A connection still in a transaction or broken is closed, not reused;
    // closing ends any transaction on the server.
    bool reuse = conn && !conn->isBroken() && conn->isIdle();
    std::unique_ptr<Connection> closing;
    {
      std::lock_guard lk(m);
      --leased;
      if (reuse) idle.push_back({std::move(conn), Clock::now()});
      else closing = std::move(conn);
    }
    cv.notify_one();
  }

  const ConnectParams params;
  const PoolOptions options;
  std::mutex m;
  std::condition_variable cv;
  std::vector<Idle> idle;
  std::size_t leased = 0;
  std::size_t opening = 0;
};

Lease::Lease(std::shared_ptr<State> state, std::unique_ptr<Connection> conn)
    : state_(std::move(state)), conn_(std::move(conn)) {}

Lease::Lease(Lease&& other) noexcept : state_(std::move(other.state_)), conn_(std::move(other.conn_)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Lease::~Lease() { release(); }

void Lease::release() noexcept {
  if (conn_ && state_) state_->giveBack(std::move(conn_));
  conn_.reset();
  state_.reset();
}

namespace {

// A pool's SQLite connections queue their write transactions in the pool's
// own turns (WriterTurns.h), unless the caller gave turns to share.
ConnectParams withWriterTurns(ConnectParams params) {
  if (params.engine == Engine::SQLite && !params.readOnly && !params.writerTurns)
    params.writerTurns = std::make_shared<WriterTurns>();
  return params;
}

}  // namespace

Pool::Pool(ConnectParams params, PoolOptions options)
    : state_(std::make_shared<Lease::State>(withWriterTurns(std::move(params)), options)) {
  if (state_->options.maxSize == 0) throw Error(ErrorKind::Usage, "a pool needs room for one connection");
}

Pool::~Pool() = default;

std::optional<Lease> Pool::take(bool wait) {
  auto& s = *state_;
  const auto deadline = Lease::State::Clock::now() + s.options.acquireTimeout;
  std::unique_lock lk(s.m);
  for (;;) {
    if (!s.idle.empty()) {
      Lease::State::Idle entry = std::move(s.idle.back());
      s.idle.pop_back();
      ++s.leased;
      lk.unlock();
      bool stale = Lease::State::Clock::now() - entry.since > s.options.validateAfterIdle;
      if (!stale || entry.conn->ping()) return Lease(state_, std::move(entry.conn));
      entry.conn.reset();  // the server dropped it while idle
      lk.lock();
      --s.leased;
      continue;
    }
    if (s.leased + s.opening < s.options.maxSize) {
      ++s.opening;
      lk.unlock();
      std::unique_ptr<Connection> conn;
      try {
        conn = Connection::open(s.params);
      } catch (...) {
        lk.lock();
        --s.opening;
        lk.unlock();
        s.cv.notify_one();
        throw;
      }
      lk.lock();
      --s.opening;
      ++s.leased;
      return Lease(state_, std::move(conn));
    }
    if (!wait) return std::nullopt;
    if (s.cv.wait_until(lk, deadline) == std::cv_status::timeout && s.idle.empty() &&
        s.leased + s.opening >= s.options.maxSize)
      throw Error(ErrorKind::PoolExhausted, "no database connection became free in time");
  }
}

Lease Pool::acquire() { return std::move(*take(true)); }

std::optional<Lease> Pool::tryAcquire() { return take(false); }

std::size_t Pool::idleCount() const {
  std::lock_guard lk(state_->m);
  return state_->idle.size();
}

std::size_t Pool::leasedCount() const {
  std::lock_guard lk(state_->m);
  return state_->leased;
}

const ConnectParams& Pool::params() const { return state_->params; }
const PoolOptions& Pool::options() const { return state_->options; }

}  // namespace db
