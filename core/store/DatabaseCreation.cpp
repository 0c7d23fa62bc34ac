// Creating a new accounting database: the PostgreSQL and SQLite roads, the
// first rows of a new database, and the clean-up after a failure.
#include "core/store/DatabaseCreation.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/store/DBUpgrade.h"
#include "core/store/Schema.h"
#include "platform/secrets/Password.h"
#include "platform/secrets/Random.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs one statement of the creation; its failure names it.
void runStatement(db::Connection& conn, std::string_view sql, const db::Params& params) {
  try {
    conn.exec(sql, params);
  } catch (const db::Error& e) {
    // attempt() copies this text into failedStatement, from where it reaches the log and the
    // user's message. It holds the placeholders, not the parameter values, so the password hash is
    // not shown with it.
    throw DatabaseCreationError(e, std::string(sql));
  }
}

// User and group names: not blank, no "|" (the rights texts' separator) and
// no control character.
void requireAccountName(std::string_view name, const char* what) {
  if (IsBlank(name)) throw db::Error(db::ErrorKind::Usage, std::string("the ") + what + " name is empty");
  // The cast matters for names outside ASCII: where char is signed, the bytes of an Arabic name in
  // UTF-8 are negative and would count as control characters.
  for (char c : name)
    if (c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      throw db::Error(db::ErrorKind::Usage,
                      std::string("the ") + what + " name holds \"|\" or a control character");
}

// One object makes one database. r_ gathers the result along the way and is not reset, so run() is
// meant to be called once. Whatever fails before a database or file is made returns through
// refuse() or failed() alone; after that the work runs inside attempt(), and the caller removes
// what was made.
class Creation {
public:
  Creation(const TMMConnectionSettings& settings, const DatabaseCreationOptions& options)
      : s_(settings), o_(options) {}

  DatabaseCreationResult run() {
    if (!IsValidNewDatabaseName(s_.DatabaseName))
      return refuse("The database name \"" + s_.DatabaseName +
                    "\" is not allowed: use 1 to 63 letters, digits, \"_\", \"(\", \")\" or \"-\".");
    // InitNewDatabase makes the same checks, but only after the database and its schema exist;
    // checking here refuses bad input while there is nothing to clean up.
    if (s_.InitUSerData) {
      try {
        requireAccountName(s_.AdminGroupName, "administrators group");
        requireAccountName(s_.AdminUserName, "administrator");
        if (s_.AdminUserPass.empty())
          throw db::Error(db::ErrorKind::Usage,
                          "no administrator password is set for new databases (setting \"AdminPassword\", section "
                          "\"NewDatabase\" of \"Tallorix.ini\")");
      } catch (const db::Error& e) {
        return refuse(e.what());
      }
    }
    switch (s_.EngineType) {
      case etSQLServer: return onPostgres();
      case etAccess: return onSqlite();
      default: return refuse("The data source has no database engine.");
    }
  }

private:
  // Returns a copy of r_, so a flag such as alreadyExists must be set before the call.
  DatabaseCreationResult refuse(std::string message) {
    r_.error = std::move(message);
    log("Database creation of \"" + EscapeLogText(s_.DatabaseName) + "\" refused: " + EscapeLogText(r_.error));
    return r_;
  }

  void log(const std::string& line) const {
    if (o_.log) o_.log(line);
  }

  // The hook may throw to stop the creation: each call lies inside attempt(), so the throw is
  // recorded and the new database removed. This holds for Committed too, although the transaction
  // is finished by then.
  void stage(CreationStage st) const {
    if (o_.afterStage) o_.afterStage(st);
  }

  // Records a failure of the work after the database was made.
  void failed(const std::exception& e, std::string statement) {
    r_.error = e.what();
    // An exception without a text, such as one thrown by the stage hook, still has to give the
    // user a reason.
    if (r_.error.empty()) r_.error = "the creation was stopped";
    r_.failedStatement = std::move(statement);
    log("Database creation of \"" + EscapeLogText(s_.DatabaseName) + "\" failed: " + EscapeLogText(r_.error) +
        (r_.failedStatement.empty() ? std::string() : " | " + EscapeLogText(r_.failedStatement)));
  }

  // Runs `work`, turning any failure into the result; true when it succeeded.
  template <class Work>
  bool attempt(Work&& work) {
    // DatabaseCreationError must be caught first; the std::exception handler would take it as well
    // and lose the statement.
    try {
      work();
      return true;
    } catch (const DatabaseCreationError& e) {
      failed(e, e.statement());
    } catch (const std::exception& e) {
      failed(e, {});
    }
    return false;
  }

  // Schema, first rows and revision in one transaction of the new database.
  void populate(db::Connection& conn) {
    // InitNewDatabase opens its own transaction inside this one, so its rows too become final only
    // with the commit at the end.
    db::Transaction tx(conn);
    // The script reports failure through its result and does not throw, so the failure is turned
    // into an exception here to reach attempt() with its statement.
    db::ScriptResult script = TryCreateAccountingSchema(conn);
    if (!script.ok)
      throw DatabaseCreationError(db::Error(db::ErrorKind::General, script.error), script.failedStatement);
    stage(CreationStage::SchemaCreated);
    if (s_.InitUSerData) {
      InitNewDatabase(conn, s_.AdminGroupName, s_.AdminUserPass, s_.AdminUserName, s_.DataFolder);
      stage(CreationStage::UsersAdded);
    }
    // A new database already has what every revision of ours brings.
    CreateJobClaimsTable(conn);
    // The revision row written below claims CurrentSchemaRevision, and a database at that revision
    // gets no further steps from the upgrade. A revision that adds a table therefore needs its
    // call here as well as in the upgrade.
    CreateFunctionsList(conn);
    CreateSisterPostingsTable(conn);
    // Must follow InitNewDatabase, whose rows use fixed ids: with 6 as the highest id this row
    // gets 7, while run earlier it could take one of theirs. MAX over an empty table is null,
    // which COALESCE turns into 0, so one row is inserted in that case too.
    runStatement(conn,
                 "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                 "SELECT COALESCE(MAX(Setting_id), 0) + 1, :name, :value, 0, 0 FROM Settings",
                 {{"name", std::string(SchemaRevisionSettingName)},
                  {"value", std::to_string(CurrentSchemaRevision)}});
    stage(CreationStage::SettingsWritten);
    tx.commit();
    stage(CreationStage::Committed);
  }

  DatabaseCreationResult onPostgres() {
    // CREATE and DROP DATABASE take no bound parameters, so the name has to stand in the SQL text
    // as a quoted identifier.
    const std::string quoted = db::quoteIdentifier(s_.DatabaseName);
    std::unique_ptr<db::Connection> admin;
    try {
      // The new database does not exist yet, so the work starts from "postgres". This connection
      // stays open to the end because a database cannot be dropped from a session inside it.
      admin = db::Connection::open(AccountingConnectParams(s_, "postgres"));
      if (!admin->query("SELECT 1 FROM pg_database WHERE datname = :name", {{"name", s_.DatabaseName}}).empty()) {
        r_.alreadyExists = true;
        return refuse("The database \"" + s_.DatabaseName + "\" already exists.");
      }
    } catch (const db::Error& e) {
      failed(e, {});
      return r_;
    }
    const std::string createSql = "CREATE DATABASE " + quoted + std::string(PostgresNewDatabaseOptions());
    try {
      // PostgreSQL refuses CREATE DATABASE inside a transaction block, so this statement stands
      // outside populate's transaction and needs the explicit DROP below to be undone.
      admin->execRaw(createSql);
    } catch (const db::Error& e) {
      // Made by someone else meanwhile: still theirs, never dropped here.
      r_.alreadyExists = e.sqlState() == "42P04";
      failed(e, createSql);
      return r_;
    }

    // From here on the database is known to be ours, so any failure may drop it.
    bool done = attempt([&] {
      stage(CreationStage::DatabaseCreated);
      // The connection belongs to the lambda and is closed before the DROP, also when populate
      // throws.
      std::unique_ptr<db::Connection> conn = OpenAccountingConnection(AccountingConnectParams(s_));
      populate(*conn);
    });
    if (!done) {
      // FORCE ends sessions that others have opened in the new database meanwhile; one such
      // session would otherwise make the DROP fail.
      const std::string dropSql = "DROP DATABASE IF EXISTS " + quoted + " WITH (FORCE)";
      try {
        admin->execRaw(dropSql);
      } catch (const db::Error& e) {
        // r_.error keeps the failure of the creation itself; the reason the DROP failed goes only
        // to the log.
        r_.leftBehind = true;
        log("No Authority to Delete the PostgreSQL Database,Please tell Administrator to delete it Manualy. (" +
            EscapeLogText(s_.DatabaseName) + ": " + EscapeLogText(e.what()) + ")");
      }
      return r_;
    }
    r_.ok = true;
    r_.connectionString = DescribeConnection(s_);
    return r_;
  }

  // The suffixes are those SQLite adds for its write-ahead log, shared memory and rollback
  // journal. A missing file is not an error for remove. allGone is only ever set to false, so the
  // caller starts it as true.
  static void removeSqliteFiles(const fs::path& file, bool& allGone) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::error_code ec;
      fs::remove(fs::path(file.string() + suffix), ec);
      if (ec) allGone = false;
    }
  }

  // Moves the finished file into place unless a file of that name exists;
  // 0 or the errno of the failure.
  static int placeFile(const fs::path& from, const fs::path& to) {
    // The check and the move are one step in the kernel. A plain rename would replace a file that
    // appeared after the earlier exists test.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // EINVAL comes from a file system that lacks the flag, ENOSYS from a kernel that lacks the
    // call; any other error is final.
    if (err == EINVAL || err == ENOSYS) {
      // A file system without that kind of rename: a hard link refuses to replace too.
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
      }
      // link reports an existing target as EEXIST, just as the rename does, so the caller handles
      // both ways alike.
      err = errno;
    }
    return err;
  }

  DatabaseCreationResult onSqlite() {
    std::optional<fs::path> folder = ResolveDataPath(s_);
    if (!folder) return refuse("The database folder \"" + s_.DataPath + "\" is not allowed.");
    const fs::path file = *folder / (s_.DatabaseName + ".db");
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link of that name also counts as an
    // existing file.
    if (fs::exists(fs::symlink_status(file, ec))) {
      r_.alreadyExists = true;
      return refuse("File Already Exists.");
    }
    if (!fs::is_directory(*folder, ec)) return refuse("The database folder does not exist.");

    // The database is built under a hidden random name, so the final name never shows a half-made
    // one. The same folder keeps the later rename within one file system.
    const fs::path temp = *folder / ("." + s_.DatabaseName + ".db.new-" + secrets::randomHex(8));
    bool done = attempt([&] {
      {
        // The block closes the connection before placeFile runs, so SQLite no longer holds the
        // file when its name changes.
        db::ConnectParams params;
        params.engine = db::Engine::SQLite;
        params.file = temp;
        params.create = true;
        std::unique_ptr<db::Connection> conn = OpenAccountingConnection(params);
        stage(CreationStage::DatabaseCreated);
        populate(*conn);
        // One self-contained file: no write-ahead log may stay behind the
        // name it is about to leave.
        conn->queryRaw("PRAGMA journal_mode=DELETE");
      }
      if (int err = placeFile(temp, file)) {
        // Made by someone else meanwhile: theirs, left alone.
        if (err == EEXIST) {
          r_.alreadyExists = true;
          // Thrown, not returned, so that attempt() records the text and the temporary file is
          // removed below; alreadyExists stays set.
          throw std::runtime_error("File Already Exists.");
        }
        throw std::system_error(err, std::generic_category(), "cannot put the new database file in place");
      }
    });
    // Placing the file is the last step of the work, so a failure means the finished name was not
    // taken by us, and only the temporary files are deleted.
    if (!done) {
      bool allGone = true;
      removeSqliteFiles(temp, allGone);
      if (!allGone) {
        r_.leftBehind = true;
        log("Database creation: cannot delete the unfinished file " + EscapeLogText(temp.string()));
      }
      return r_;
    }
    r_.ok = true;
    r_.connectionString = DescribeConnection(s_);
    return r_;
  }

  // Both are references: the settings and options must outlive this object, as they do in
  // CreateNewDatabase, where it lives for one expression.
  const TMMConnectionSettings& s_;
  const DatabaseCreationOptions& o_;
  DatabaseCreationResult r_;
};

}  // namespace

void InitNewDatabase(db::Connection& conn, std::string_view groupName, std::string_view password,
                     std::string_view userName, const fs::path& dataFolder) {
  // Repeated here because this function can also be called without the checks in run().
  requireAccountName(groupName, "administrators group");
  requireAccountName(userName, "administrator");
  if (password.empty()) throw db::Error(db::ErrorKind::Usage, "the administrator password is empty");

  db::Transaction tx(conn);
  const char* insertUser =
      "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
      "VALUES (:id, :parent, :name, :pass, :features)";
  // The group is itself a row of secUsers: id 1, parent 0 and a null password. The administrator
  // below is id 2 with parent 1, which places him in it.
  runStatement(conn, insertUser,
               {{"id", 1}, {"parent", 0}, {"name", std::string(groupName)}, {"pass", nullptr},
                {"features", AllAdministrationFeatures}});
  runStatement(conn, insertUser,
               {{"id", 2},
                {"parent", 1},
                {"name", std::string(userName)},
                {"pass", secrets::hashPassword(password)},
                {"features", AllAdministrationFeatures}});
  // The seed rows allow the firm to user 1, which is the group; without a
  // row of his own the administrator could pick no firm and open no book.
  runStatement(conn, "INSERT INTO User_Firms (User_id, Firm_id) SELECT 2, Firm_id FROM User_Firms WHERE User_id = 1",
               {});

  // The path lies inside the data folder, so ResolveBackupFolder accepts it while that folder
  // stays the same; it also drops the trailing separator again.
  std::string backupPath = (dataFolder / "BackUp").string() + "/";
  struct Row {
    int id;
    const char* name;
    std::string value;
  };
  // The ids are fixed and must agree with the lookups: BackupLastDate has 5, as in
  // BackupLastDateSettingId. Its "0" means no backup yet, so the first daily run makes a full one.
  const Row rows[] = {{1, "Version", std::string(CurrentDatabaseVersion)},
                      {3, "DoBackup", "False"},
                      {4, "BackupPath", backupPath},
                      {6, "BackupCount", "1"},
                      {5, "BackupLastDate", "0"}};
  for (const Row& row : rows)
    runStatement(conn,
                 "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                 "VALUES (:id, :name, :value, 0, 0)",
                 {{"id", row.id}, {"name", row.name}, {"value", row.value}});
  tx.commit();
}

DatabaseCreationResult CreateNewDatabase(const TMMConnectionSettings& settings,
                                         const DatabaseCreationOptions& options) {
  return Creation(settings, options).run();
}

std::string CreationFailureMessage(const DatabaseCreationResult& result, bool arabic) {
  // The parts go on lines of their own: the error, then the failed statement if there is one, then
  // the closing sentence. Only that last line follows the language.
  std::string m = result.error;
  if (!result.failedStatement.empty()) m += "\n" + result.failedStatement;
  m += "\n";
  m += arabic ? "خطأ عند إنشاء قاعدة البيانات." : "Error While Creating Database.";
  return m;
}
