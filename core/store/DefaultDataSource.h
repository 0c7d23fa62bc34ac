// The embedded default: an installation started with no data source gets
// one, so that it serves a working system at once.
//
// The data source "default" is an SQLite file, "default.db" in the data
// folder, saved in "Database.ini" and named in "DataSource" of section
// "Connection" of "Tallorix.ini". Its administrators are the group
// "Administrators المديرين" and the user "Admin", whose password is the
// installation's preset administrator password: the configured one, or, when
// none is configured, a new random one that becomes that setting (sealed in
// "Tallorix.ini") and is handed back once for the operator to read.
//
// Invariants:
//  1. Nothing happens when a data source is configured ("DataSource" set, or
//     a server in "Host"): a second start finds the first one's data source
//     and makes no new password.
//  2. All or nothing: when a step fails, the database file, its
//     "Database.ini" entry and a preset password written by this call are
//     removed again, and "DataSource" stays unset.
//  3. No clear copy of the password is kept: the returned value is the only one.
//
// It works in the program folder set by InitLibraryPaths (the INI file and
// the key of the stored secrets).
#pragma once

#include "core/store/DatabaseCreation.h"

#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::string_view DefaultDataSourceName = "default";
inline constexpr std::string_view DefaultAdminGroupName = "Administrators المديرين";
inline constexpr std::string_view DefaultAdminUserName = "Admin";

struct DefaultDataSourceResult {
  bool created = false;        // this call made the data source
  std::string dataSource;      // the data source now configured ("" for a server in "Host" without one)
  std::string adminUser;       // when created: "Admin"
  std::string adminPassword;   // when created with a new random password: that password; else ""
};

// Makes the default data source when none is configured (see above).
// Throws std::runtime_error with a message for the operator when it cannot
// (an existing "default.db" that no data source names is never replaced).
DefaultDataSourceResult CreateDefaultDataSource(const std::filesystem::path& dataFolder,
                                                const DatabaseCreationOptions& options = {});
