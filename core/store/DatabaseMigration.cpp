// Migration of an SQLite file into a new PostgreSQL database, and dropping a
// database again (see DatabaseMigration.h).
#include "core/store/DatabaseMigration.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/Schema.h"
#include "platform/db/Dialect.h"
#include "platform/db/Error.h"
#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/Password.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// PostgreSQL's protocol counts bound parameters in 16 bits, so a statement with more values than
// this is refused. copyTable divides it by the column count to size its batches.
constexpr std::size_t kMaxValuesPerStatement = 65535;

void logTo(const MigrationLog& log, const std::string& line) {
  if (log) log(line);
}

// Tests only the start of the text (rfind from position 0), so "$argon2id$..." and the other
// Argon2 variants pass, while a password that merely contains the word further on does not.
bool isArgonHash(std::string_view s) { return s.rfind("$argon2", 0) == 0; }

// The spelling of `name` in `names`, compared without letter case.
std::optional<std::string> findName(const std::vector<std::string>& names, std::string_view name) {
  // The result is the list's own spelling, not the one asked for. plan() relies on this to get the
  // schema's name for a table of the file, and matchColumns to get the file's name for a schema
  // column.
  for (const std::string& n : names)
    if (db::equalsIgnoreCase(n, name)) return n;
  return std::nullopt;
}

// The value that secUsers.User_pass takes for an older password text: a hash
// stays; the letter-pair form is decoded first; anything else is hashed as
// written. Empty counts as "0", as the older program treated it.
std::string storedFormOfOldPassword(const db::Value& v) {
  std::string text = v.isNull() ? std::string() : TrimBlanks(v.toText());
  if (text.empty()) text = "0";
  // A hash must leave here unchanged: hashing it again would give a value that no typed password
  // verifies against. Decoding comes before hashing for the same reason, since the user types the
  // decoded text and not the letter pairs.
  if (isArgonHash(text)) return text;
  if (secrets::isLetterPairs(text)) text = secrets::decodeLetterPairs(text);
  return secrets::hashPassword(text);
}

// Null and text that is no number both give nullopt, so callers can pass over a bad id without an
// exception ending the whole run.
std::optional<std::int64_t> wholeNumber(const db::Value& v) {
  if (v.isNull()) return std::nullopt;
  try {
    return v.convertTo(db::FieldType::Integer).asInt();
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

void insertUser(db::Connection& target, std::int64_t id, std::int64_t parent, const std::string& name,
                const db::Value& pass) {
  target.exec(
      "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
      "VALUES (:id, :parent, :name, :pass, :features)",
      {{"id", id}, {"parent", parent}, {"name", name}, {"pass", pass}, {"features", AllAdministrationFeatures}});
}

// The group "Administrator" at id base + 1 and its user "admin" at base + 2.
void addAdministrators(db::Connection& target, std::int64_t base, std::string_view adminPassword) {
  // The group goes in without a password and with Parent_id 0, which is how hasAdministrator tells
  // it from a user. With base 7 the group gets id 8 and "admin" gets id 9 with Parent_id 8.
  insertUser(target, base + 1, 0, "Administrator", db::Value());
  insertUser(target, base + 2, base + 1, "admin", secrets::hashPassword(adminPassword));
}

bool hasAdministrator(db::Connection& target) {
  // Counts users that hold exactly the full feature set. Groups (Parent_id 0) and users with a
  // null or empty password do not count, so a table holding nothing but these still gets an
  // "admin" from FixMigratedDB.
  return target
             .query("SELECT COUNT(*) FROM secUsers WHERE Parent_id <> 0 AND Features = :features "
                    "AND COALESCE(User_pass, '') <> ''",
                    {{"features", AllAdministrationFeatures}})
             .scalar()
             .asInt() > 0;
}

std::int64_t highestUserId(db::Connection& target) {
  const db::Value v = target.query("SELECT MAX(User_id) FROM secUsers").scalar();
  // MAX over an empty table is null and gives 0. Negative ids are raised to 0 too, so the ids
  // built on this result, base + 1 and base + 2, start at 1 or higher and cannot collide with
  // Parent_id 0, the mark of a group.
  return v.isNull() ? 0 : std::max<std::int64_t>(v.asInt(), 0);
}

// ---- Copying one table ------------------------------------------------------------------

struct TablePlan {
  std::string source;  // spelling in the source file
  std::string target;  // spelling of the schema
  // After plan() this holds every column of the source table; matchColumns cuts it down to the
  // matched ones. From then on the four vectors run in parallel: index c means the same column in
  // each.
  std::vector<std::string> sourceColumns;
  std::vector<std::string> targetColumns;
  std::vector<db::FieldType> targetTypes;
  std::vector<bool> isFlag;
  std::int64_t rows = 0;
};

// A value for a target column; nullopt when it does not convert (the column
// then takes its default).
std::optional<db::Value> targetValue(const db::Value& v, db::FieldType type, bool isFlag) {
  // A null stays a null and is written as such. This differs from nullopt, which makes insertBatch
  // write DEFAULT.
  if (v.isNull()) return v;
  try {
    // Flags become 1 or 0 whatever their form in the file: -1 gives 1, 0 gives 0, and text goes
    // through the Flag conversion. Numbers are compared as Float, so a fraction such as 0.5 counts
    // as set instead of being cut to 0.
    if (isFlag) {
      if (v.type() == db::FieldType::Flag) return db::Value(v.asFlag() ? 1 : 0);
      if (v.type() == db::FieldType::Text) return db::Value(v.convertTo(db::FieldType::Flag).asFlag() ? 1 : 0);
      return db::Value(v.convertTo(db::FieldType::Float).asDouble() != 0.0 ? 1 : 0);
    }
    // A target column whose type is reported as Null gives nothing to convert to, so the value
    // passes as it is and the engine decides.
    if (type == db::FieldType::Null || v.type() == type) return v;
    return v.convertTo(type);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

// Holds one run from start to end and is meant for a single call of run(). The options are kept by
// reference and must outlive the object; the settings are a copy, so the changes made in the
// constructor do not reach the caller.
class Migration {
public:
  Migration(std::string_view name, const TMMConnectionSettings& settings, const fs::path& sourceFile,
            std::string_view adminPassword, const MigrationOptions& options)
      : name_(name), settings_(settings), sourceFile_(sourceFile), adminPassword_(adminPassword), o_(options) {
    settings_.DatabaseName = std::string(name);
    settings_.EngineType = etSQLServer;
    // The creation must not add administrators from the settings. They are added by FixMigratedDB
    // after the copy, with the password given to the migration and with ids that fit the migrated
    // users.
    settings_.InitUSerData = false;
  }

  MigrationResult run() {
    report();
    // Checked before anything is opened or created, because FixMigratedDB may need this password
    // at the very end, when a refusal would cost the whole copy.
    if (adminPassword_.empty()) {
      r_.error =
          "no administrator password is set for new databases (setting \"AdminPassword\", section \"NewDatabase\" "
          "of \"Tallorix.ini\")";
      finishSource();
      return r_;
    }
    // The file is checked and planned before the database is created, so a damaged or foreign file
    // costs no CREATE DATABASE and leaves nothing to drop.
    if (!openSource() || !plan()) {
      finishSource();
      return r_;
    }
    DatabaseCreationOptions co;
    co.log = o_.log;
    // The creation takes a moment too: its stages count as progress.
    co.afterStage = [this](CreationStage) { report(); };
    report();
    DatabaseCreationResult created = CreateNewDatabase(settings_, co);
    // No DropSQLDB on this path: CreateNewDatabase removes what it made itself, and when it
    // refused because the name exists, a drop here would destroy somebody's existing database.
    if (!created.ok) {
      r_.error = created.error;
      if (!created.failedStatement.empty()) r_.error += "\n" + created.failedStatement;
      finishSource();
      return r_;
    }
    fill();
    return r_;
  }

private:
  // Not derived from std::exception, so a general handler does not take it for an error. The
  // handler for it is in fill(), so checkCancel may be called only from code that runs inside
  // fill()'s try block.
  struct Cancelled {};

  void log(const std::string& line) const { logTo(o_.log, line); }

  void report() {
    lastReport_ = std::chrono::steady_clock::now();
    if (o_.progress) o_.progress(progress_);
  }

  // From inside a long read of the source: a report now and then, and the
  // answer to whether to stop.
  bool whileReading() {
    // The limit of 250 ms applies to the reports alone; the question whether to cancel is asked on
    // every call. Any other report restarts the interval, since report() sets lastReport_.
    if (std::chrono::steady_clock::now() - lastReport_ >= std::chrono::milliseconds(250)) report();
    return o_.cancelled && o_.cancelled();
  }

  void checkCancel() const {
    if (o_.cancelled && o_.cancelled()) throw Cancelled{};
  }

  bool openSource() {
    try {
      db::ConnectParams params = UntrustedSqliteParams(sourceFile_);
      params.whileRunning = [this] { return whileReading(); };
      source_ = db::Connection::open(params);
      source_->queryRaw("SELECT COUNT(*) FROM sqlite_master");  // SQLite reads the header only now
    } catch (const std::exception& e) {
      r_.error = std::string("The file is not a database of this system: ") + e.what();
      return false;
    }
    try {
      // Structure only: values that break a CHECK (flags stored as -1) are
      // what the copy mends.
      source_->execRaw("PRAGMA ignore_check_constraints = ON");
      // SQLite answers with the single row "ok" or with one row for each problem found. The error
      // text shows the first of them.
      const db::RecordSet check = source_->queryRaw("PRAGMA integrity_check");
      if (check.size() != 1 || check.scalar().toText() != "ok") {
        r_.error = "The file is damaged: " + (check.empty() ? std::string("no answer") : check.scalar().toText());
        return false;
      }
      return true;
    } catch (const std::exception& e) {
      if (o_.cancelled && o_.cancelled()) {
        r_.cancelled = true;
        r_.error = "the migration was cancelled";
      } else {
        r_.error = std::string("The file is damaged: ") + e.what();
      }
      return false;
    }
  }

  // Which source tables are copied, with their matching columns and rows.
  bool plan() {
    try {
      // The tables of the new database, by the schema's spelling. Names from the file are matched
      // against this list, and what is not on it is logged and left out of the copy.
      std::vector<std::string> known = AccountingTableNames();
      // The posting records travel with the books they describe.
      known.emplace_back(SisterPostingsTableName);
      for (const std::string& table : SourceTableNames(*source_)) {
        std::optional<std::string> target = findName(known, table);
        if (!target) {
          r_.skippedTables.push_back(table);
          // The functions list is the system's own: the new database was
          // made with the list of this version.
          log("Table " + EscapeLogText(table) +
              (db::equalsIgnoreCase(table, OldUsersTableName) ? std::string(" is read for the users only")
               : db::equalsIgnoreCase(table, FunctionsTableName)
                   ? std::string(" is the system's functions list; the new database has its own")
                   : std::string(" is not a table of the new database; it is skipped")));
          continue;
        }
        TablePlan p;
        p.source = table;
        p.target = *target;
        // Only the source side can be read now, as the target does not exist until the plan has
        // succeeded. matchColumns adds the target side later.
        for (const db::Column& c : source_->columns(table)) p.sourceColumns.push_back(c.name);
        p.rows = source_->queryRaw("SELECT COUNT(*) FROM " + db::quoteIdentifier(table)).scalar().asInt();
        // Summed over the planned tables before the first row is copied, so that progress has a
        // fixed total to count towards.
        progress_.rowsTotal += p.rows;
        plans_.push_back(std::move(p));
      }
      if (plans_.empty()) {
        r_.error = "The file is not a database of this system: it holds none of its tables.";
        return false;
      }
      return true;
    } catch (const std::exception& e) {
      r_.error = std::string("The file cannot be read: ") + e.what();
      return false;
    }
  }

  // Target columns that the source has too, in the target's order.
  void matchColumns(TablePlan& p) {
    std::vector<std::string> sourceCols = std::move(p.sourceColumns);
    p.sourceColumns.clear();
    // Driven by the target's columns: one that the file lacks is left out of the INSERT and takes
    // its default, and one that only the file has is dropped without a log line.
    for (const db::Column& c : target_->columns(p.target)) {
      std::optional<std::string> s = findName(sourceCols, c.name);
      if (!s) continue;
      p.sourceColumns.push_back(*s);
      p.targetColumns.push_back(c.name);
      p.targetTypes.push_back(c.type);
      p.isFlag.push_back(IsAccountingFlagColumn(p.target, c.name));
    }
  }

  // Inserts `rows` (values in targetColumns order, nullopt = default) as one
  // statement.
  void insertBatch(const TablePlan& p, const std::vector<std::vector<std::optional<db::Value>>>& rows) {
    if (rows.empty()) return;
    // Target names come from the schema and go in unquoted, whereas the source's names are read
    // from the file and are quoted wherever they enter a statement.
    std::string sql = "INSERT INTO " + p.target + " (";
    for (std::size_t c = 0; c < p.targetColumns.size(); ++c) sql += (c ? ", " : "") + p.targetColumns[c];
    sql += ") VALUES ";
    std::vector<db::Value> values;
    values.reserve(rows.size() * p.targetColumns.size());
    // Markers and values must stay in step, so a defaulted value adds no marker and no value. Two
    // rows of two columns, the first lacking its second value, give "(?, DEFAULT), (?, ?)" with
    // three values bound.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      sql += r ? ", (" : "(";
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (c) sql += ", ";
        if (rows[r][c]) {
          sql += "?";
          values.push_back(*rows[r][c]);
        } else {
          sql += "DEFAULT";
        }
      }
      sql += ")";
    }
    target_->exec(sql, db::Params::positional(std::move(values)));
  }

  void copyTable(TablePlan& p) {
    log("Start Filling table " + p.target);
    progress_.table = p.target;
    report();
    // The new database already holds seed and settings rows, which would stand beside or collide
    // with the file's own. Tables that the file lacks are not visited here and keep their seed
    // rows.
    target_->execRaw("DELETE FROM " + p.target);
    matchColumns(p);
    // With no column in common there is nothing to insert, and the division below would be by
    // zero.
    if (p.targetColumns.empty()) {
      log("Filling table " + p.target + " Completed");
      return;
    }
    // The smaller of the caller's batch size and what the value limit allows, but at least 1, so a
    // batchRows of 0 works too. With 40 columns the limit is 65535 / 40 = 1638 rows: batchRows 500
    // stays 500, and 5000 becomes 1638.
    const std::size_t perBatch =
        std::max<std::size_t>(1, std::min(o_.batchRows, kMaxValuesPerStatement / p.targetColumns.size()));
    std::string columns;
    // Each name brings its own leading comma, because the list follows a first column in both
    // queries below: the rowid, or a constant 0.
    for (const std::string& c : p.sourceColumns) columns += ", " + db::quoteIdentifier(c);
    const std::string from = " FROM " + db::quoteIdentifier(p.source);

    std::vector<std::vector<std::optional<db::Value>>> batch;
    std::int64_t defaulted = 0;
    // Cancelling is checked after each insert, so a large table stops within one batch. The last
    // call may find the batch empty; insertBatch then does nothing and the counts stay as they
    // are.
    auto flush = [&] {
      insertBatch(p, batch);
      progress_.rowsDone += static_cast<std::int64_t>(batch.size());
      r_.rowsCopied += static_cast<std::int64_t>(batch.size());
      batch.clear();
      report();
      checkCancel();
    };
    // `first` is the position of the first data column in the row. It is 1 for both queries, past
    // the rowid or the constant that stands in for it.
    auto take = [&](const db::Row& row, std::size_t first) {
      std::vector<std::optional<db::Value>> out;
      out.reserve(p.targetColumns.size());
      for (std::size_t c = 0; c < p.targetColumns.size(); ++c) {
        std::optional<db::Value> v = targetValue(row[first + c], p.targetTypes[c], p.isFlag[c]);
        if (!v) ++defaulted;
        out.push_back(std::move(v));
      }
      batch.push_back(std::move(out));
      if (batch.size() >= perBatch) flush();
    };

    // Pages by rowid, so a large table never sits in memory whole; a table
    // without rowids (never one of ours) is read in one go.
    const std::string pageSql = "SELECT rowid" + columns + from + " WHERE rowid > ? ORDER BY rowid LIMIT " +
                                std::to_string(std::max<std::size_t>(perBatch, 1000));
    // Starts at the lowest integer and not at 0, because SQLite allows negative rowids.
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (;;) {
      std::optional<db::RecordSet> page = source_->tryQuery(pageSql, db::Params::positional({last}));
      if (!page) {
        checkCancel();  // a read stopped by a cancel is no table without rowids
        // The constant 0 takes the rowid's place, so that the data columns keep their positions
        // for take().
        const db::RecordSet all = source_->queryRaw("SELECT 0" + columns + from);
        for (const db::Row& row : all.rows()) take(row, 1);
        break;
      }
      // The end is seen by an empty page, not a short one. Pages and batches are independent: with
      // batches of 300 and pages of 1000, a page gives three inserts and leaves 100 rows waiting
      // for the next page or the final flush.
      if (page->empty()) break;
      for (const db::Row& row : page->rows()) take(row, 1);
      last = page->rows().back()[0].asInt();
    }
    flush();
    if (defaulted > 0) {
      r_.valuesDefaulted += defaulted;
      log("Filling table " + p.target + ": " + std::to_string(defaulted) +
          " values did not convert and took their column's default");
    }
    log("Filling table " + p.target + " Completed");
  }

  void fill() {
    std::string current;
    // Declared outside the try block so that the failure path can roll back. It stays null when
    // opening the connection fails.
    std::unique_ptr<db::Transaction> tx;
    try {
      db::ConnectParams params = AccountingConnectParams(settings_);
      params.statementHook = o_.statementHook;
      target_ = OpenAccountingConnection(params);
      log("Migration process started");
      // One transaction spans the tables and the repair of the users, so the commit makes a
      // complete migration visible or nothing of it.
      tx = std::make_unique<db::Transaction>(*target_);
      report();
      for (TablePlan& p : plans_) {
        checkCancel();
        current = p.target;
        copyTable(p);
      }
      current.clear();
      progress_.table.clear();
      // Has to come after the last table, since it judges or replaces the secUsers rows just
      // copied, and before finishSource, since it still reads the older users table from the file.
      r_.users = FixMigratedDB(*source_, *target_, adminPassword_, o_.log);
      finishSource();
      log("start Commiting");
      tx->commit();
      log("Commiting completed");
      log("Migration process completed");
      report();
      r_.ok = true;
      return;
    } catch (const Cancelled&) {
      r_.cancelled = true;
      r_.error = "the migration was cancelled";
    } catch (const std::exception& e) {
      // An interrupted read arrives as an ordinary database error and not as Cancelled, so the
      // caller is asked again before the error is reported as a failure.
      if (o_.cancelled && o_.cancelled()) {
        r_.cancelled = true;  // a read interrupted by the cancel
        r_.error = "the migration was cancelled";
      } else {
        r_.error = e.what();
        if (!current.empty()) r_.error = "Filling table " + current + ": " + r_.error;
      }
    }
    if (!current.empty()) log("Filling table " + current + " Failled");
    log("Process of migration failed");
    // Rolling back is not enough: CreateNewDatabase committed its own transaction earlier, so the
    // database itself still has to be dropped. The transaction goes before the connection it
    // refers to, and the connection is closed before the drop.
    if (tx) {
      log("start Rollingback");
      tx->rollback();
      log("Rollingback completed");
    }
    tx.reset();
    target_.reset();
    finishSource();
    log("Droping SQL Database started");
    r_.targetLeftBehind = !DropSQLDB(name_, settings_.ServerName, settings_.SQLUsr, settings_.SQlpasswrd,
                                     settings_.Persist_Security_Info, o_.log);
  }

  // The private copy goes, whatever the outcome (once).
  void finishSource() {
    if (sourceGone_) return;
    sourceGone_ = true;
    // The connection is closed before its files are removed, because Windows refuses to delete an
    // open file. A missing side file is no error for fs::remove and is not logged.
    source_.reset();
    log("Deleting Temp Access file started");
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::error_code ec;
      fs::remove(fs::path(sourceFile_.string() + suffix), ec);
      if (ec) log("Deleting Temp Access file: " + EscapeLogText(ec.message()));
    }
    log("Deleting Temp Access file Completed");
  }

  const std::string name_;
  TMMConnectionSettings settings_;
  const fs::path sourceFile_;
  const std::string adminPassword_;
  const MigrationOptions& o_;
  std::unique_ptr<db::Connection> source_;
  std::unique_ptr<db::Connection> target_;
  std::vector<TablePlan> plans_;
  MigrationProgress progress_;
  MigrationResult r_;
  bool sourceGone_ = false;
  std::chrono::steady_clock::time_point lastReport_ = std::chrono::steady_clock::now();
};

}  // namespace

// ---- DropSQLDB ------------------------------------------------------------------------

bool DropSQLDB(std::string_view name, std::string_view server, std::string_view user, std::string_view password,
               bool integrated, const MigrationLog& log) {
  try {
    // Connects to the maintenance database "postgres", since PostgreSQL does not drop the database
    // a session is connected to.
    db::ConnectParams params = PostgresConnectParams(server, user, integrated, "postgres", password);
    std::unique_ptr<db::Connection> admin = db::Connection::open(params);
    // FORCE ends other sessions that would block the drop. With IF EXISTS a missing database
    // counts as success, so true means that no database of this name remains. The name is quoted
    // to keep its letter case.
    admin->execRaw("DROP DATABASE IF EXISTS " + db::quoteIdentifier(name) + " WITH (FORCE)");
    return true;
  } catch (const std::exception& e) {
    logTo(log, std::string(DropRefusedTextEn) + " (" + EscapeLogText(name) + ": " + EscapeLogText(e.what()) + ")");
    return false;
  }
}

// ---- Source files -----------------------------------------------------------------------

db::ConnectParams UntrustedSqliteParams(const fs::path& file) {
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = file;
  // A missing file is an error instead of a new empty database. Together with readOnly this keeps
  // both the migration and the password lookup from changing the file.
  p.create = false;
  p.readOnly = true;
  p.trustedSchema = false;
  p.defensive = true;
  return p;
}

std::vector<std::string> SourceTableNames(db::Connection& source) {
  std::vector<std::string> names;
  // The underscore is escaped because LIKE takes a bare one for any character: "sqlite_sequence"
  // is left out as SQLite's own, while a table named "sqlitedata" stays in.
  const db::RecordSet rs = source.queryRaw(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  for (const db::Row& row : rs.rows()) names.push_back(row[0].asText());
  return names;
}

bool GetAppAdminPasswordForAccessDB(const fs::path& file, std::string_view /*filePassword*/,
                                    std::string_view adminName, std::string& password) {
  password.clear();
  try {
    std::unique_ptr<db::Connection> conn = db::Connection::open(UntrustedSqliteParams(file));
    const std::vector<std::string> tables = SourceTableNames(*conn);
    // The older users table is asked first, for the row with User_id -1. When the table, the row
    // or its password is missing, or the query fails, the search goes on in secUsers by name.
    if (std::optional<std::string> old = findName(tables, OldUsersTableName)) {
      if (std::optional<db::RecordSet> rs =
              conn->tryQuery("SELECT User_pass FROM " + db::quoteIdentifier(*old) + " WHERE User_id = -1");
          rs && !rs->empty() && !rs->scalar().isNull()) {
        password = rs->scalar().toText();
        return true;
      }
    }
    if (std::optional<std::string> users = findName(tables, "secUsers")) {
      if (std::optional<db::RecordSet> rs =
              conn->tryQuery("SELECT User_pass FROM " + db::quoteIdentifier(*users) +
                                 " WHERE lower(User_name) = lower(:name)",
                             {{"name", std::string(adminName)}});
          rs && !rs->empty() && !rs->scalar().isNull()) {
        // The result may still be an Argon2 hash, and the branch above returns the text just as
        // stored. Callers should therefore compare it through VerifyStoredPassword and not with
        // ==.
        password = rs->scalar().toText();
        if (!isArgonHash(password) && secrets::isLetterPairs(password))
          password = secrets::decodeLetterPairs(password);
        return true;
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}

bool VerifyStoredPassword(std::string_view stored, std::string_view typed) {
  // Without this line an empty stored password would equal an empty typed one further down and let
  // it pass.
  if (stored.empty()) return false;
  // Returns at once, so typing the text of the hash itself does not match. Only values that are no
  // hash reach the plain and letter-pair comparisons.
  if (isArgonHash(stored)) return secrets::verifyPassword(stored, typed);
  if (stored == typed) return true;
  return secrets::isLetterPairs(stored) && secrets::decodeLetterPairs(stored) == typed;
}

// ---- FixMigratedDB ------------------------------------------------------------------------

FixMigratedResult FixMigratedDB(db::Connection& source, db::Connection& target, std::string_view adminPassword,
                                const MigrationLog& log) {
  FixMigratedResult r;
  std::optional<db::RecordSet> oldUsers;
  if (std::optional<std::string> old = findName(SourceTableNames(source), OldUsersTableName)) {
    oldUsers = source.tryQuery("SELECT User_id, User_name, User_pass FROM " + db::quoteIdentifier(*old) +
                               " ORDER BY User_id");
    if (!oldUsers) logTo(log, "FixMigratedDB: sec_Users cannot be read: " + EscapeLogText(source.lastError()));
  }
  // Without a readable older table the copied secUsers rows stay, and an administrator is added
  // only when none of them qualifies, with ids above the highest one in use.
  if (!oldUsers) {
    if (!hasAdministrator(target)) {
      addAdministrators(target, highestUserId(target), adminPassword);
      r.administratorAdded = true;
      logTo(log, "FixMigratedDB: the migrated users hold no administrator; \"admin\" was added");
    }
    return r;
  }

  r.usersRebuilt = true;
  // The older table replaces the copied users completely; the two lists are not merged.
  target.execRaw("DELETE FROM secUsers");
  std::int64_t base = 0;
  // The highest id must be known before the first insert, because the new group and "admin" sit
  // above it and the users refer to that group. Old ids -1, 3 and 7 give base 7, group 8 and admin
  // 9; the old users keep their ids under Parent_id 8.
  for (const db::Row& row : oldUsers->rows())
    if (std::optional<std::int64_t> id = wholeNumber(row[0])) base = std::max(base, *id);
  addAdministrators(target, base, adminPassword);
  r.administratorAdded = true;

  for (const db::Row& row : oldUsers->rows()) {
    const std::optional<std::int64_t> id = wholeNumber(row[0]);
    std::string why;
    if (!id) {
      why = "its User_id is not a number";
    } else if (row[1].isNull()) {
      why = "it has no User_name";
    } else {
      // tryExec reports a refused row as nullopt, so one bad user is counted and logged while the
      // others still migrate. Each user taken over gets the full feature set.
      const std::optional<std::int64_t> n = target.tryExec(
          "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
          "VALUES (:id, :parent, :name, :pass, :features)",
          {{"id", *id},
           {"parent", base + 1},
           {"name", row[1].toText()},
           {"pass", storedFormOfOldPassword(row[2])},
           {"features", AllAdministrationFeatures}});
      if (n) {
        ++r.usersCopied;
        continue;
      }
      why = target.lastError();
    }
    ++r.usersSkipped;
    logTo(log, "FixMigratedDB: the user " + (id ? std::to_string(*id) : std::string("?")) +
                   " of sec_Users was skipped: " + EscapeLogText(why));
  }
  return r;
}

// ---- MigrateAccessToSQL ---------------------------------------------------------------------

MigrationResult MigrateAccessToSQL(std::string_view databaseName, const TMMConnectionSettings& settings,
                                   const fs::path& sourceFile, std::string_view adminPassword,
                                   const MigrationOptions& options) {
  // The source file is deleted by the end of the run, on success as on failure, so callers must
  // pass a private copy and not the user's original.
  return Migration(databaseName, settings, sourceFile, adminPassword, options).run();
}

std::string MigrationFailureText(const MigrationResult& result, bool arabic) {
  // Builds up to three lines: the general text, the cause if there is one, and a notice when the
  // new database could not be dropped, so the user learns that it is still on the server.
  std::string text(arabic ? MigrationFailedTextAr : MigrationFailedTextEn);
  if (!result.error.empty()) text += "\n" + result.error;
  if (result.targetLeftBehind) text += "\n" + std::string(arabic ? DropRefusedTextAr : DropRefusedTextEn);
  return text;
}
