// Moving the books of an SQLite file of this system into a new PostgreSQL
// database, dropping a database again, and reading a file's administrator
// password for the new-connection wizard.
//
//   MigrateAccessToSQL:
//     source checked (integrity, tables of this system) --> target created
//     --> one target transaction: every known table emptied and filled,
//         users rebuilt (FixMigratedDB) --> commit --> source file deleted
//     any failure or a cancel: rollback, target dropped, source file deleted
//
// Invariants:
//  1. The source is a file from outside. It is opened read-only, with trusted
//     schema off and defensive mode on, and only names that are real tables
//     in its sqlite_master and tables of the accounting schema (or the older
//     sec_Users) are read, quoted; its views and triggers are never touched.
//  2. All or nothing: the target is filled in one transaction; after a
//     failure no database of the migration is left (it is dropped), and a
//     database that existed before is never touched (creation refuses it).
//  3. Columns are matched by name; flag columns take 1 for any non-zero
//     value; a value that does not convert to its column leaves that column
//     at its default (counted and logged, never silently).
//  4. The migrated database always has an administrator whose password is
//     the preset administrator password of new databases, stored as a hash.
//  5. The source file (the private copy of the upload) is deleted at the end,
//     whatever the outcome. No password or connection parameter is logged.
#pragma once

#include "core/store/ConnectionSettings.h"
#include "platform/db/Connection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---- Texts ----------------------------------------------------------------------------

inline constexpr std::string_view MigrationCompletedTextEn = "Migration process completed";
inline constexpr std::string_view MigrationCompletedTextAr = "تمت عملية نقل البيانات  بنجاح ";
inline constexpr std::string_view MigrationFailedTextEn =
    "Error While Converting Database, Migrated Data will be deleted.";
inline constexpr std::string_view MigrationFailedTextAr = "خطأ عند تحويل قاعدة البيانات، سيتم حذف البيانات المرحلة.";
inline constexpr std::string_view DropRefusedTextEn =
    "No Authority to Delete the PostgreSQL Database,Please tell Administrator to delete it Manualy.";
inline constexpr std::string_view DropRefusedTextAr =
    "لا توجد صلاحية لحذف قاعدة بيانات PostgreSQL.برجاء إخبار مدير النظام لحذفها.";

// The older schema's user table, read only as a migration source.
inline constexpr std::string_view OldUsersTableName = "sec_Users";

using MigrationLog = std::function<void(std::string_view line)>;

// ---- DropSQLDB ------------------------------------------------------------------------

// Drops the PostgreSQL database `name` of the server (its sessions ended
// first). True when it is gone (also when it did not exist). On failure the
// refusal text is logged with the server's message, and false.
bool DropSQLDB(std::string_view name, std::string_view server, std::string_view user, std::string_view password,
               bool integrated, const MigrationLog& log = {});

// ---- Reading a source file ---------------------------------------------------------------

// Connection parameters for a file from outside (invariant 1).
db::ConnectParams UntrustedSqliteParams(const std::filesystem::path& file);

// The real tables of a source file (sqlite_master, type "table", no
// internal sqlite_ names), as spelled there. Errors: db::Error.
std::vector<std::string> SourceTableNames(db::Connection& source);

// The stored administrator password of an SQLite file of this system: the
// older schema's sec_Users row -1, else the User_pass of the secUsers row of
// `adminName` (letter-pair values decoded, hashes as they are). False and an
// empty password when the file cannot be read or has neither.
// `filePassword` is the older file password, which SQLite files do not have.
bool GetAppAdminPasswordForAccessDB(const std::filesystem::path& file, std::string_view filePassword,
                                    std::string_view adminName, std::string& password);

// Whether `typed` (trimmed by the caller) is the password `stored` holds:
// an Argon2 hash verifies; any other stored value is compared as written,
// and as its letter-pair decoding. An empty stored value never matches.
bool VerifyStoredPassword(std::string_view stored, std::string_view typed);

// ---- FixMigratedDB ------------------------------------------------------------------------

struct FixMigratedResult {
  bool usersRebuilt = false;      // the source had sec_Users
  bool administratorAdded = false;
  int usersCopied = 0;
  int usersSkipped = 0;           // sec_Users rows that could not be inserted
};

// Rebuilds the users of a migrated database. With the older sec_Users in the
// source: secUsers emptied; the group "Administrator" and the user "admin"
// (password `adminPassword`, hashed) take the ids above the old highest
// User_id; every sec_Users row goes in under that group with Features 4095
// and its password hashed (trimmed; empty counts as "0"); a row that cannot
// be inserted is skipped and counted. Without sec_Users the copied users stay,
// and the same group and user are added only when no administrator (a user
// with Features 4095 and a password) is left.
// Runs inside the caller's transaction on `target`. Errors: db::Error when
// the administrator cannot be inserted (the migration then fails).
FixMigratedResult FixMigratedDB(db::Connection& source, db::Connection& target, std::string_view adminPassword,
                                const MigrationLog& log = {});

// ---- MigrateAccessToSQL ---------------------------------------------------------------------

struct MigrationProgress {
  std::string table;          // the table being copied ("" before and after)
  std::int64_t rowsDone = 0;  // over every table
  std::int64_t rowsTotal = 0;
};

struct MigrationOptions {
  // After each batch of rows and at each table; at least once a second while
  // rows are copied.
  std::function<void(const MigrationProgress&)> progress;
  // Polled between batches; true stops the migration as a failure would.
  std::function<bool()> cancelled;
  MigrationLog log;
  // Rows per insert statement (at most 65535 values a statement).
  std::size_t batchRows = 1000;
  // Fault injection for tests: given to the connection that fills the target.
  db::StatementHook statementHook;
};

struct MigrationResult {
  bool ok = false;
  bool cancelled = false;
  bool targetLeftBehind = false;         // the drop after a failure failed too
  std::string error;                     // why it failed (the engine's or our text)
  std::vector<std::string> skippedTables;  // source tables not copied
  std::int64_t rowsCopied = 0;
  std::int64_t valuesDefaulted = 0;      // values that did not convert (invariant 3)
  FixMigratedResult users;
};

// Migrates the SQLite file `sourceFile` (a private copy, deleted at the end)
// into the new PostgreSQL database `databaseName` on the server of
// `settings` (ServerName, login, DataFolder). `adminPassword`: the preset
// administrator password of new databases. Never throws for a database or
// file failure: the result says.
MigrationResult MigrateAccessToSQL(std::string_view databaseName, const TMMConnectionSettings& settings,
                                   const std::filesystem::path& sourceFile, std::string_view adminPassword,
                                   const MigrationOptions& options = {});

// What the user is told of a migration that did not succeed, in the
// language: the failure text and the reason, and, when the new database
// could not be dropped again, DropSQLDB's refusal, so that someone removes
// it by hand.
std::string MigrationFailureText(const MigrationResult& result, bool arabic);
