// Creating a new accounting database on either engine, with its schema, its
// seed rows, and (when asked) its first administrator group and user.
//
//   PostgreSQL: CREATE DATABASE "name" (UTF-8, "C" collation) on the
//               server's maintenance database "postgres", then the schema,
//               the administrators and the settings rows in one transaction
//               of the new database.
//   SQLite:     the same transaction in a new file under a temporary name in
//               the data source's folder, moved to DataPath + name + ".db"
//               only when complete, never over an existing file.
//
// Invariants:
//  1. All or nothing: after a failure no database and no file of the
//     creation is left (what was made is dropped again); a database or file
//     that existed before is never touched, and creating over one is refused.
//  2. The name of a new database is checked (IsValidNewDatabaseName) before
//     it reaches any statement; on PostgreSQL it is written quoted, so the
//     server keeps it exactly as the data source spells it.
//  3. The administrator's password is stored only as an Argon2id hash; no
//     clear copy goes to the database or a log.
//  4. Nothing here saves a data source: that is the caller's step after
//     success, so a failed creation leaves no data source behind.
#pragma once

#include "core/store/ConnectionSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// A statement of the creation failed. what() is the engine's message;
// statement() the statement as written (markers, never values).
class DatabaseCreationError : public db::Error {
public:
  DatabaseCreationError(const db::Error& cause, std::string statement)
      : db::Error(cause.kind(), cause.what(), cause.sqlState()), statement_(std::move(statement)) {}
  const std::string& statement() const { return statement_; }

private:
  std::string statement_;
};

// Features of an account with every administration right.
inline constexpr int AllAdministrationFeatures = 4095;

// The first rows of a new database, as the administrator creating it expects:
//  1. secUsers: the group (User_id 1, Parent_id 0, groupName, Features 4095)
//     and the user (User_id 2, Parent_id 1, userName, the Argon2id hash of
//     password, Features 4095);
//  2. User_Firms: the user is allowed the firms the seed rows allowed user 1;
//  3. Settings (department 0, user 0): 1 "Version" = "5.0.5", 3 "DoBackup" =
//     "False", 4 "BackupPath" = dataFolder + "/BackUp/", 6 "BackupCount" = "1",
//     5 "BackupLastDate" = "0".
// Preconditions: the schema exists and the two users do not. Errors:
// DatabaseCreationError naming the failed statement; db::Error (Usage) for a
// blank name, a name holding "|" or a control character, or an empty password.
void InitNewDatabase(db::Connection& conn, std::string_view groupName, std::string_view password,
                     std::string_view userName, const std::filesystem::path& dataFolder);

// The stages of a creation, for the caller's progress and for tests that
// make a stage fail.
enum class CreationStage {
  DatabaseCreated,  // the empty database or temporary file exists
  SchemaCreated,    // tables, indexes, seed rows, routines
  UsersAdded,       // administrators (only with InitUSerData)
  SettingsWritten,  // settings rows and the schema revision
  Committed,        // the transaction is committed; SQLite: file not yet in place
};

struct DatabaseCreationOptions {
  // Called after each stage; an exception thrown from it fails the creation
  // like a failing statement (its what() becomes the error).
  std::function<void(CreationStage)> afterStage;
  // Lines for the core log (the statement that failed, a drop that failed).
  std::function<void(std::string_view)> log;
};

struct DatabaseCreationResult {
  bool ok = false;
  bool alreadyExists = false;    // refused: a database or file of that name exists
  bool leftBehind = false;       // what was made could not be removed again
  std::string error;             // the engine's (or our) message
  std::string failedStatement;   // the statement that failed, when one did
  std::string connectionString;  // on success: DescribeConnection of the new database
};

// Creates the database that `settings` describe (EngineType, DatabaseName,
// ServerName and login or DataPath; DataFolder for the backup path setting;
// with InitUSerData the administrators AdminGroupName / AdminUserName /
// AdminUserPass). Never throws for a database failure: the result says.
DatabaseCreationResult CreateNewDatabase(const TMMConnectionSettings& settings,
                                         const DatabaseCreationOptions& options = {});

// The message that reports a failed creation to the user: the engine's
// message followed by "Error While Creating Database." (or its Arabic text).
std::string CreationFailureMessage(const DatabaseCreationResult& result, bool arabic);
