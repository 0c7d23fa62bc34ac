// The registry of pools by data source (see PoolRegistry.h).
#include "platform/db/PoolRegistry.h"

#include "platform/db/Error.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace db {

namespace {

// One field of a key: its length first, so no value can run into the next.
void addField(std::string& key, std::string_view value) {
  key += std::to_string(value.size());
  key += ':';
  key += value;
}

// The same file however it is written (relative, "..", symbolic links).
std::string fileKey(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(file, ec);
  if (ec) resolved = std::filesystem::absolute(file, ec).lexically_normal();
  if (ec) resolved = file.lexically_normal();
  return resolved.string();
}

// Invariant 1 of PoolRegistry.h.
std::string dataSourceKey(const ConnectParams& p) {
  std::string key;
  addField(key, engineName(p.engine));
  if (p.engine == Engine::SQLite) {
    addField(key, fileKey(p.file));
    addField(key, p.create ? "create" : "");
    addField(key, p.readOnly ? "ro" : "rw");
    addField(key, std::to_string(p.busyTimeout.count()));
  } else {
    for (const auto& [keyword, value] : p.pg) {  // sorted by keyword
      addField(key, keyword);
      addField(key, value);
    }
  }
  addField(key, std::to_string(p.statementCacheSize));
  return key;
}

}  // namespace

PoolRegistry::PoolRegistry(PoolOptions options) : options_(options) {}

std::shared_ptr<Pool> PoolRegistry::poolFor(const ConnectParams& params) { return poolFor(params, options()); }

std::shared_ptr<Pool> PoolRegistry::poolFor(const ConnectParams& params, const PoolOptions& options) {
  if (params.engine == Engine::None) throw Error(ErrorKind::Usage, "a pool needs a database engine");
  const std::string key = dataSourceKey(params);
  std::lock_guard lock(mutex_);
  // Pools nobody holds any more are forgotten on the way.
  for (auto it = pools_.begin(); it != pools_.end();) {
    if (it->second.expired() && it->first != key) it = pools_.erase(it);
    else ++it;
  }
  std::weak_ptr<Pool>& slot = pools_[key];
  if (std::shared_ptr<Pool> pool = slot.lock()) return pool;
  auto pool = std::make_shared<Pool>(params, options);
  slot = pool;
  return pool;
}

void PoolRegistry::setOptions(PoolOptions options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

PoolOptions PoolRegistry::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

std::size_t PoolRegistry::poolCount() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, pool] : pools_)
    if (!pool.expired()) ++n;
  return n;
}

}  // namespace db
