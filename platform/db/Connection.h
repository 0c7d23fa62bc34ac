// One connection to one database, on either engine, and its transactions.
//
// A Connection is opened from parameters (sqlite3_open_v2 / PQconnectdbParams,
// never a concatenated connection string) and owns its engine's Dialect and a
// small cache of prepared statements. One thread uses it at a time; it takes
// no lock. Sessions get connections from a Pool (Pool.h) for one event at a time.
//
// Invariants:
//  1. Values reach SQL only as bound parameters. Statement text is logged with
//     its markers, never with values; connection parameters are never logged.
//  2. Record sets are read completely before query() returns.
//  3. Transactions nest: the outermost is BEGIN (SQLite: BEGIN IMMEDIATE for
//     writing), inner ones are savepoints. Transaction and Savepoint objects
//     roll back on destruction unless committed.
//  4. A statement that fails inside a transaction marks the transaction
//     failed on both engines (PostgreSQL aborts it anyway): every later
//     statement is refused (ErrorKind::TransactionFailed) until the innermost
//     Transaction or Savepoint rolls back. A statement whose failure the caller
//     means to go past runs through tryExec/tryQuery, which inside a
//     transaction wraps it in a savepoint of its own.
//  5. lastError() keeps the text of the latest failure until the next failure.
//  6. After the connection breaks (server gone), isBroken() is true and every
//     call fails with ConnectionLost; a pool drops such a connection.
//
// SQLite connections run with WAL, a busy timeout and foreign keys on, and
// have YEAR, MONTH and DAY registered.
#pragma once

#include "platform/db/Dialect.h"
#include "platform/db/Error.h"
#include "platform/db/RecordSet.h"
#include "platform/db/Sql.h"
#include "platform/db/Value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

class WriterTurns;

enum class LogLevel { None, Errors, Statements };
// Receives one line per logged event: "SQL: " + statement, or "SQL error: " +
// message + " | " + statement. Statements keep their markers.
using StatementLog = std::function<void(std::string_view line)>;
// Test support for fault injection: called with each statement just before it
// reaches the engine (data statements and transaction control; rollbacks are
// never offered). A hook that throws db::Error makes that statement fail as
// the engine would, so a test can fail the n-th statement of a writer for
// every n and check that nothing was left half-written.
using StatementHook = std::function<void(std::string_view sql)>;

struct ConnectParams {
  Engine engine = Engine::None;

  // SQLite: the database file; created only when create is set.
  std::filesystem::path file;
  bool create = false;
  bool readOnly = false;
  // A file from outside: with trustedSchema off, its views and triggers may
  // call no routine of the program's that is not marked harmless; defensive
  // mode refuses writes that could corrupt it (sqlite_master, journal games).
  bool trustedSchema = true;
  bool defensive = false;
  // Called now and then while a long statement runs (every few milliseconds
  // of work), on the thread that runs it; true interrupts the statement,
  // which then fails. For a caller that reports progress or can be cancelled
  // during one long read (an integrity check of a large file).
  std::function<bool()> whileRunning;
  std::chrono::milliseconds busyTimeout{10000};
  // The write transactions of the connections opened with the same turns
  // take the database in the order they asked (WriterTurns.h); a pool gives
  // its own to the connections it opens. Null: SQLite's busy timeout alone.
  std::shared_ptr<WriterTurns> writerTurns;

  // PostgreSQL: PQconnectdbParams keywords (host, port, dbname, user,
  // password, sslmode, connect_timeout, ...). client_encoding is always UTF8.
  std::map<std::string, std::string> pg;

  // Every connection opened from these parameters calls log, so the
  // connections of a pool call it from several threads: it must be safe to
  // call concurrently.
  StatementLog log;
  LogLevel logLevel = LogLevel::Errors;
  // Given to every connection opened from these parameters (tests only).
  StatementHook statementHook;
  std::size_t statementCacheSize = 32;
};

// Keys of a table, in index column order; names in the engine's spelling.
struct KeyInfo {
  std::vector<std::string> primaryKey;  // empty when there is none
  // Unique indexes on plain columns (expression and partial indexes left out),
  // by index name.
  std::vector<std::pair<std::string, std::vector<std::string>>> uniqueIndexes;
};

struct ScriptResult {
  bool ok = true;
  std::size_t statementsRun = 0;  // statements that succeeded
  std::string error;              // the failure's message when !ok
  std::string failedStatement;    // the statement that failed
};

enum class TxMode { Write, Read };

class Connection {
public:
  // Opens a connection; throws db::Error (Connect) with the engine's message.
  static std::unique_ptr<Connection> open(const ConnectParams& params);

  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Engine engine() const { return dialect_->engine(); }
  const Dialect& dialect() const { return *dialect_; }

  // --- Statements (":Name" markers and "?" slots bound from params) --------
  // Runs a statement and reads its rows. types declares the types of result
  // columns by name; every computed money column must be declared (see
  // RecordSet.h). On PostgreSQL an undeclared computed NUMERIC column fails
  // with UndeclaredType. Each row keeps room for spareColumns more values,
  // so a caller that adds columns (a dataset's calculated fields) adds them
  // without moving every row.
  RecordSet query(std::string_view sql, const Params& params = {}, const FieldTypes& types = {},
                  std::size_t spareColumns = 0);
  // Runs a statement; returns the number of rows it changed.
  std::int64_t exec(std::string_view sql, const Params& params = {});
  // Tolerant forms: the failure is kept as lastError() and gives nullopt;
  // inside a transaction the statement runs under its own savepoint, so the
  // transaction goes on. Errors of usage and a lost connection still throw.
  std::optional<RecordSet> tryQuery(std::string_view sql, const Params& params = {},
                                    const FieldTypes& types = {});
  std::optional<std::int64_t> tryExec(std::string_view sql, const Params& params = {});
  // The statement as written: no markers are looked for and nothing is bound.
  RecordSet queryRaw(std::string_view sql, const FieldTypes& types = {});
  std::int64_t execRaw(std::string_view sql);

  // The result columns of a query without running it or reading rows.
  std::vector<Column> describe(std::string_view sql, const FieldTypes& types = {},
                               MarkerStyle markers = MarkerStyle::Question);

  // --- Scripts ---------------------------------------------------------
  // Runs the statements of splitScript(script) in order, stopping at the
  // first failure (kept as lastError()); earlier statements stay done.
  ScriptResult runScript(std::string_view script);
  // The same inside one transaction: all statements or none.
  ScriptResult runScriptInTransaction(std::string_view script);

  // --- Metadata (names compared without case; table names must be plain
  // identifiers, else db::Error Usage) -------------------------------------
  std::vector<std::string> tables();  // user tables, engine spelling, sorted
  bool tableExists(std::string_view table);
  std::vector<Column> columns(std::string_view table);
  bool columnExists(std::string_view table, std::string_view column);
  std::optional<FieldType> columnType(std::string_view table, std::string_view column);
  KeyInfo keys(std::string_view table);

  // --- State ------------------------------------------------------------
  bool inTransaction() const { return depth_ > 0; }
  int transactionDepth() const { return depth_; }
  bool isTransactionFailed() const { return failed_; }
  bool isBroken() const;
  // No transaction open, neither through Transaction objects nor through a
  // BEGIN sent as a raw statement.
  bool isIdle() const { return depth_ == 0 && !engineInTransaction(); }
  // A cheap round trip; false (and broken when the link is gone) on failure.
  bool ping();
  // Rolls back whatever transaction is open, through Transaction objects or a
  // BEGIN sent as a raw statement; true when there was one. For the holder of
  // a connection that finds a transaction open where none may be (a session
  // at the end of an event). Transaction and Savepoint objects still open on
  // it stay inert afterwards while no new transaction begins: their rollback
  // does nothing, their commit fails (db::Error Usage).
  bool rollbackAll() noexcept;
  const std::string& lastError() const { return lastError_; }

  // Runs `task` on this connection outside any transaction of its Transaction
  // objects: at once when none is open, else right after the outermost one
  // ends, committed or rolled back (work that must outlive a caller's
  // rollback, such as an activity-log row). Exceptions of a task are
  // swallowed; tasks still pending when the connection is destroyed are dropped.
  void runOutsideTransaction(std::function<void(Connection&)> task);

  void setLog(StatementLog log, LogLevel level);
  void setStatementHook(StatementHook hook) { hook_ = std::move(hook); }

protected:
  explicit Connection(std::unique_ptr<Dialect> dialect, StatementLog log, LogLevel level);

  struct Outcome {
    RecordSet rows;
    std::int64_t affected = 0;
  };
  // Engine work. sql carries the engine's placeholders; args[i] binds
  // placeholder i + 1. Errors are thrown as db::Error. Rows are reserved
  // spareColumns values wider than the result.
  virtual Outcome run(const std::string& sql, const std::vector<const Value*>& args, const FieldTypes& types,
                      std::size_t spareColumns) = 0;
  virtual std::vector<Column> describeSql(const std::string& sql, std::size_t paramCount,
                                          const FieldTypes& types) = 0;
  // A statement without parameters or rows (transaction control, scripts).
  virtual void control(const std::string& sql) = 0;
  virtual std::string beginSql(TxMode mode) const = 0;
  virtual bool engineBroken() const = 0;
  virtual bool engineInTransaction() const = 0;
  virtual PlaceholderStyle placeholderStyle() const = 0;
  virtual std::vector<std::string> listTables() = 0;
  virtual KeyInfo listKeys(const std::string& table) = 0;
  // Called after a statement failed inside a transaction; SQLite reports here
  // whether the engine ended the transaction by itself.
  virtual bool transactionLost() { return false; }

private:
  friend class Transaction;
  friend class Savepoint;

  void checkUsable(std::string_view sql);
  Outcome runParsed(std::string_view sql, const Params& params, const FieldTypes& types, bool raw,
                    std::size_t spareColumns = 0);
  Outcome runLogged(const std::string& original, const std::string& engineSql,
                    const std::vector<const Value*>& args, const FieldTypes& types, std::size_t spareColumns);
  void fail(const Error& e, std::string_view sql);
  void logStatement(std::string_view sql);
  template <class F>
  auto tolerant(F&& f) -> std::optional<decltype(f())>;

  // Transaction levels: 1 is the outermost transaction, deeper ones savepoints.
  int beginLevel(TxMode mode);
  void commitLevel(int level);
  void rollbackLevel(int level) noexcept;
  void controlLogged(const std::string& sql);

  std::unique_ptr<Dialect> dialect_;
  StatementLog log_;
  LogLevel logLevel_;
  StatementHook hook_;
  std::string lastError_;
  // Runs the tasks that waited for the outermost transaction to end.
  void runPendingOutside() noexcept;

  std::vector<std::function<void(Connection&)>> outside_;
  // The latest statements' markers, parsed once: a batch writer runs the
  // same long statement thousands of times.
  struct ParsedEntry {
    std::string sql;
    MarkerStyle markers;
    ParsedSql parsed;
  };
  const ParsedSql& parsedOnce(std::string_view sql, MarkerStyle markers);
  std::vector<ParsedEntry> parsed_;
  std::size_t nextParsed_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  bool lost_ = false;  // the engine ended the transaction by itself
};

// A transaction on a connection; a savepoint when the connection is already
// in one. Rolls back on destruction unless committed.
//
//   Transaction tx(conn);  ... statements ...  tx.commit();
class Transaction {
public:
  explicit Transaction(Connection& conn, TxMode mode = TxMode::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws db::Error: TransactionFailed (after rolling back) when a statement
  // failed inside it, Usage when an inner transaction is still open, or the
  // engine's error when the commit itself fails (the transaction is then gone).
  void commit();
  void rollback() noexcept;
  bool isActive() const { return level_ > 0; }

private:
  Connection* conn_;
  int level_ = 0;
};

// A savepoint inside an open transaction (db::Error Usage when there is
// none). Rolls back to its start on destruction unless released.
class Savepoint {
public:
  explicit Savepoint(Connection& conn);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  void release();
  void rollback() noexcept;
  bool isActive() const { return level_ > 0; }

private:
  Connection* conn_;
  int level_ = 0;
};

}  // namespace db
