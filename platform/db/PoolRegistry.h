// Connection pools shared by data source: every holder that names the same
// data source gets the same Pool, so the browser sessions of one database
// share its connections.
//
// Invariants:
//  1. One pool per data source while it is in use: two ConnectParams that
//     agree in everything that reaches the engine (engine; SQLite file,
//     create, read-only, busy timeout; every PostgreSQL keyword: host, port,
//     database, user, password, options, ...) share a pool; parameters that
//     differ in any of these never do. The statement log is not compared:
//     the pool logs through the first holder's.
//  2. The registry does not keep pools alive: a pool lives as long as its
//     holders (sessions hold theirs through their connection), so a data
//     source nobody uses keeps no connections open. A later request makes a
//     new pool.
//  3. The key holds the password in memory only; nothing here logs or shows
//     a key or a parameter.
//  4. All state is under one lock. Making a pool opens no connection, so
//     the lock is held only briefly; connections open on a pool's acquire.
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Pool.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace db {

class PoolRegistry {
public:
  explicit PoolRegistry(PoolOptions options = {});
  PoolRegistry(const PoolRegistry&) = delete;
  PoolRegistry& operator=(const PoolRegistry&) = delete;

  // The pool of the data source that `params` name: the one in use, else a
  // new one with the registry's options. Throws db::Error Usage for
  // parameters without an engine.
  std::shared_ptr<Pool> poolFor(const ConnectParams& params);
  // The same; a new pool takes `options` instead of the registry's.
  std::shared_ptr<Pool> poolFor(const ConnectParams& params, const PoolOptions& options);

  // Options of the pools made from now on; pools in use keep theirs.
  void setOptions(PoolOptions options);
  PoolOptions options() const;

  // Pools in use (held by someone).
  std::size_t poolCount() const;

private:
  mutable std::mutex mutex_;
  PoolOptions options_;
  std::map<std::string, std::weak_ptr<Pool>> pools_;  // by data-source key
};

}  // namespace db
