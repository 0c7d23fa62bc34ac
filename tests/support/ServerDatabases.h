// The pieces that the creation, migration, wizard and backup tests share:
// the settings of the test run's PostgreSQL server, the databases a test
// makes there (dropped when it ends), and SQLite files of this system as an
// upload or a migration source would be.
#pragma once

#include "core/store/ConnectionSettings.h"
#include "platform/db/Connection.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The run's server with its user (a specific login, no password: the test
// server trusts its user), engine PostgreSQL, DatabaseName empty.
TMMConnectionSettings PgServerSettings(const std::filesystem::path& dataFolder);

// Names for databases of one test on the run's server; each one named here
// is dropped (its sessions ended first) when this goes.
class MadeDatabases {
public:
  MadeDatabases();
  ~MadeDatabases();
  MadeDatabases(const MadeDatabases&) = delete;
  MadeDatabases& operator=(const MadeDatabases&) = delete;

  // stem + "_" + random hex, dropped at the end.
  std::string newName(std::string_view stem);
  bool exists(const std::string& name);
  // A connection to the maintenance database.
  db::Connection& admin() { return *admin_; }

private:
  std::unique_ptr<db::Connection> admin_;
  std::vector<std::string> names_;
};

// A new SQLite file of this system (schema, seed rows, our revisions) in
// `folder`, filled by `fill`, as one self-contained file (no write-ahead log).
std::filesystem::path MakeSqliteBooks(const std::filesystem::path& folder,
                                      const std::function<void(db::Connection&)>& fill = {});

// The same with the administrator "Admin" (User_id 2, every right) whose
// password is `password`, stored as a hash.
std::filesystem::path MakeSqliteBooksWithAdmin(const std::filesystem::path& folder, const std::string& password,
                                               const std::function<void(db::Connection&)>& fill = {});

}  // namespace testsupport
