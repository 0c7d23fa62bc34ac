// The engine-independent half of a connection: binding markers, logging,
// the last error, transaction levels and the failed-transaction rule,
// tolerant statements, scripts and metadata.
#include "platform/db/Connection.h"

#include "platform/db/Engines.h"

namespace db {
namespace {

// Errors that a tolerant statement still throws: they are faults of the
// caller or of the link, not of the statement's data.
bool passesThroughTolerance(ErrorKind k) {
  return k == ErrorKind::Usage || k == ErrorKind::Parameter || k == ErrorKind::UndeclaredType ||
         k == ErrorKind::ConnectionLost || k == ErrorKind::TransactionFailed;
}

// Level 1 is the BEGIN itself, so savepoint names start at tx_sp2.
std::string savepointName(int level) { return "tx_sp" + std::to_string(level); }

}  // namespace

std::unique_ptr<Connection> Connection::open(const ConnectParams& params) {
  std::unique_ptr<Connection> conn;
  switch (params.engine) {
    case Engine::SQLite: conn = engines::openSqlite(params); break;
    case Engine::PostgreSQL: conn = engines::openPostgres(params); break;
    case Engine::None: throw Error(ErrorKind::Connect, "no database engine chosen");
  }
  conn->setStatementHook(params.statementHook);
  return conn;
}

Connection::Connection(std::unique_ptr<Dialect> dialect, StatementLog log, LogLevel level)
    : dialect_(std::move(dialect)), log_(std::move(log)), logLevel_(level) {}

Connection::~Connection() = default;

void Connection::setLog(StatementLog log, LogLevel level) {
  log_ = std::move(log);
  logLevel_ = level;
}

void Connection::logStatement(std::string_view sql) {
  if (log_ && logLevel_ == LogLevel::Statements) log_("SQL: " + std::string(sql));
}

// Keeps the error as lastError() and logs it. Outside a transaction that is all, and the next
// statement may run; inside one it also sets failed_, which makes checkUsable refuse what follows
// until a rollback.
void Connection::fail(const Error& e, std::string_view sql) {
  lastError_ = e.what();
  if (log_ && logLevel_ != LogLevel::None) log_("SQL error: " + lastError_ + " | " + std::string(sql));
  if (depth_ > 0) {
    failed_ = true;
    if (transactionLost()) lost_ = true;
  }
}

void Connection::checkUsable(std::string_view sql) {
  // The link is tested before failed_, so a dead connection inside a failed transaction reports
  // ConnectionLost, not TransactionFailed.
  if (engineBroken()) {
    Error e(ErrorKind::ConnectionLost, "the database connection is broken");
    fail(e, sql);
    throw e;
  }
  // This refusal does not go through fail(): it is not logged and the flag is already set. It does
  // replace lastError_, so the text of the first failure must be read before another statement is
  // tried.
  if (failed_) {
    Error e(ErrorKind::TransactionFailed,
            "a statement failed earlier in this transaction; it must be rolled back");
    lastError_ = e.what();
    throw e;
  }
}

Connection::Outcome Connection::runLogged(const std::string& original, const std::string& engineSql,
                                          const std::vector<const Value*>& args, const FieldTypes& types,
                                          std::size_t spareColumns) {
  logStatement(original);
  try {
    // The hook runs inside the try, so an error it throws is recorded and marks the transaction
    // exactly as an engine error does.
    if (hook_) hook_(original);
    return run(engineSql, args, types, spareColumns);
  } catch (const Error& e) {
    fail(e, original);
    throw;
  }
}

// Turns markers into engine placeholders and collects one argument per slot, in slot order. A
// missing value goes through fail(), so it marks an open transaction failed although nothing
// reached the engine.
Connection::Outcome Connection::runParsed(std::string_view sql, const Params& params, const FieldTypes& types,
                                          bool raw, std::size_t spareColumns) {
  checkUsable(sql);
  std::string original(sql);
  if (raw) return runLogged(original, original, {}, types, spareColumns);
  const ParsedSql& parsed = parsedOnce(sql, params.hasAtSlots() ? MarkerStyle::QuestionAndAt : MarkerStyle::Question);
  std::vector<const Value*> args;
  args.reserve(parsed.slots.size());
  for (const Slot& s : parsed.slots) {
    const Value* v = nullptr;
    if (s.isNamed()) {
      v = params.find(s.name);
      if (!v) {
        Error e(ErrorKind::Parameter, "no value for parameter :" + s.name);
        fail(e, sql);
        throw e;
      }
    } else {
      // Positions count from 0 and the message from 1: with one value given, a slot at position 1
      // meets a size of 1 and reports positional parameter 2.
      if (s.position >= params.positionalValues().size()) {
        Error e(ErrorKind::Parameter, "no value for positional parameter " + std::to_string(s.position + 1));
        fail(e, sql);
        throw e;
      }
      v = &params.positionalValues()[s.position];
    }
    // Pointers into params, not copies of the values, so params must stay unchanged until the
    // statement has run.
    args.push_back(v);
  }
  // A copy: a statement run from a log callback may evict the cached parse.
  const std::string engineSql = parsed.text;
  return runLogged(original, engineSql, args, types, spareColumns);
}

// Finds a parse by text and marker style, since the same text can yield different slots under each
// style. The returned reference holds until a later call adds or replaces an entry.
const ParsedSql& Connection::parsedOnce(std::string_view sql, MarkerStyle markers) {
  for (const ParsedEntry& e : parsed_)
    if (e.markers == markers && e.sql == sql) return e.parsed;
  constexpr std::size_t kKept = 16;
  ParsedEntry entry{std::string(sql), markers, parseMarkers(sql, placeholderStyle(), markers)};
  if (parsed_.size() < kKept) return parsed_.emplace_back(std::move(entry)).parsed;
  // Once 16 entries are kept, new ones overwrite slots 0, 1, 2 and so on in a ring. A hit does not
  // renew an entry, so even a busy statement is replaced in its turn and parsed again.
  ParsedEntry& slot = parsed_[nextParsed_];  // the oldest goes
  nextParsed_ = (nextParsed_ + 1) % kKept;
  slot = std::move(entry);
  return slot.parsed;
}

RecordSet Connection::query(std::string_view sql, const Params& params, const FieldTypes& types,
                            std::size_t spareColumns) {
  return std::move(runParsed(sql, params, types, false, spareColumns).rows);
}

std::int64_t Connection::exec(std::string_view sql, const Params& params) {
  return runParsed(sql, params, {}, false).affected;
}

RecordSet Connection::queryRaw(std::string_view sql, const FieldTypes& types) {
  return std::move(runParsed(sql, {}, types, true).rows);
}

std::int64_t Connection::execRaw(std::string_view sql) { return runParsed(sql, {}, {}, true).affected; }

template <class F>
auto Connection::tolerant(F&& f) -> std::optional<decltype(f())> {
  // With no transaction open there is nothing for a failed statement to spoil, so no savepoint is
  // set.
  if (depth_ == 0) {
    try {
      return f();
    } catch (const Error& e) {
      if (passesThroughTolerance(e.kind())) throw;
      return std::nullopt;
    }
  }
  // Stands outside the try on purpose of order: in a transaction already marked failed the
  // constructor throws, so a tolerant statement cannot hide the earlier failure.
  Savepoint sp(*this);
  try {
    auto result = f();
    sp.release();
    return result;
  } catch (const Error& e) {
    // Leaving by this throw lets the destructor of sp roll back to the savepoint.
    if (passesThroughTolerance(e.kind())) throw;
    // The rollback may store an error of its own in lastError_; the caller should find the
    // tolerated statement's error there.
    std::string keep = lastError_;
    sp.rollback();
    lastError_ = keep;
    return std::nullopt;
  }
}

std::optional<RecordSet> Connection::tryQuery(std::string_view sql, const Params& params, const FieldTypes& types) {
  return tolerant([&] { return query(sql, params, types); });
}

std::optional<std::int64_t> Connection::tryExec(std::string_view sql, const Params& params) {
  return tolerant([&] { return exec(sql, params); });
}

std::vector<Column> Connection::describe(std::string_view sql, const FieldTypes& types, MarkerStyle markers) {
  checkUsable(sql);
  ParsedSql parsed = parseMarkers(sql, placeholderStyle(), markers);
  // A failure here counts as a failed statement: describing a table that does not exist marks an
  // open transaction failed, although no row was asked for.
  try {
    return describeSql(parsed.text, parsed.slots.size(), types);
  } catch (const Error& e) {
    fail(e, sql);
    throw;
  }
}

// --- Scripts ---------------------------------------------------------------

ScriptResult Connection::runScript(std::string_view script) {
  ScriptResult result;
  for (const std::string& statement : splitScript(script)) {
    try {
      // Inside the try, so a refused statement is reported in the result instead of thrown. If the
      // third of five statements fails, statementsRun is 2 and failedStatement holds the third.
      checkUsable(statement);
      controlLogged(statement);
      ++result.statementsRun;
    } catch (const Error& e) {
      result.ok = false;
      result.error = e.what();
      result.failedStatement = statement;
      lastError_ = e.what();
      break;
    }
  }
  return result;
}

ScriptResult Connection::runScriptInTransaction(std::string_view script) {
  ScriptResult result;
  try {
    // BEGIN and COMMIT can fail too, and both end in the catch below. When the script fails, tx
    // leaves the block uncommitted and its destructor undoes the earlier statements.
    Transaction tx(*this);
    result = runScript(script);
    if (result.ok) tx.commit();
  } catch (const Error& e) {
    result.ok = false;
    if (result.error.empty()) result.error = e.what();
    lastError_ = result.error;
  }
  if (!result.ok) result.statementsRun = 0;  // nothing of it stayed
  return result;
}

// --- Metadata --------------------------------------------------------------

std::vector<std::string> Connection::tables() {
  checkUsable("(list of tables)");
  return listTables();
}

bool Connection::tableExists(std::string_view table) {
  for (const auto& t : tables())
    if (equalsIgnoreCase(t, table)) return true;
  return false;
}

std::vector<Column> Connection::columns(std::string_view table) {
  // A table name cannot be bound as a parameter and is joined into the statement text, so it must
  // pass this check first.
  requirePlainIdentifier(table);
  return describe("SELECT * FROM " + std::string(table));
}

bool Connection::columnExists(std::string_view table, std::string_view column) {
  // A missing table throws from columns() rather than giving false.
  return columnType(table, column).has_value();
}

std::optional<FieldType> Connection::columnType(std::string_view table, std::string_view column) {
  for (const Column& c : columns(table))
    if (equalsIgnoreCase(c.name, column)) return c.type;
  return std::nullopt;
}

KeyInfo Connection::keys(std::string_view table) {
  requirePlainIdentifier(table);
  checkUsable("(keys of " + std::string(table) + ")");
  return listKeys(std::string(table));
}

bool Connection::isBroken() const { return engineBroken(); }

bool Connection::ping() {
  try {
    // Refused while a transaction is marked failed, so false does not by itself mean a lost link;
    // isBroken() tells that.
    queryRaw("SELECT 1");
    return true;
  } catch (const Error&) {
    return false;
  }
}

// --- Transactions ----------------------------------------------------------

void Connection::controlLogged(const std::string& sql) {
  logStatement(sql);
  try {
    if (hook_ && !sql.starts_with("ROLLBACK")) hook_(sql);
    control(sql);
  } catch (const Error& e) {
    fail(e, sql);
    throw;
  }
}

int Connection::beginLevel(TxMode mode) {
  checkUsable("BEGIN");
  if (depth_ == 0) {
    controlLogged(beginSql(mode));
    // Set after BEGIN has succeeded, so a failed BEGIN leaves depth 0 and nothing to roll back.
    depth_ = 1;
    failed_ = false;
    lost_ = false;
    return depth_;
  }
  // At depth 1 this sends SAVEPOINT tx_sp2 and returns 2. The mode matters for the outermost level
  // alone.
  controlLogged("SAVEPOINT " + savepointName(depth_ + 1));
  return ++depth_;
}

bool Connection::rollbackAll() noexcept {
  if (depth_ > 0) {
    rollbackLevel(1);
    return true;
  }
  // A BEGIN sent as a raw statement leaves depth_ at 0, so the engine itself has to be asked.
  if (!engineInTransaction()) return false;
  try {
    controlLogged("ROLLBACK");
  } catch (...) {
    // A broken link has nothing left to undo; the pool drops it.
  }
  return true;
}

void Connection::commitLevel(int level) {
  // Happens when rollbackAll() ended the transaction under a living object: its level is 1 or more
  // while depth_ is 0.
  if (level > depth_) throw Error(ErrorKind::Usage, "the transaction was rolled back by its connection's holder");
  if (level != depth_)
    throw Error(ErrorKind::Usage, "an inner transaction or savepoint is still open");
  // The level is rolled back before the throw. For a savepoint that normally clears failed_, so
  // the enclosing transaction can go on.
  if (failed_) {
    rollbackLevel(level);
    Error e(ErrorKind::TransactionFailed, "the transaction was rolled back because a statement in it failed");
    throw e;
  }
  if (level == 1) {
    try {
      controlLogged("COMMIT");
    } catch (const Error&) {
      // A failed COMMIT ends the transaction on PostgreSQL; make sure it is
      // gone on SQLite as well, so the connection is clean either way.
      try {
        // Sent through control() directly, so a failure of this ROLLBACK does not replace the
        // COMMIT error in lastError_.
        control("ROLLBACK");
      } catch (const Error&) {
      }
      depth_ = 0;
      failed_ = false;
      lost_ = false;
      runPendingOutside();
      throw;
    }
    // Must precede the waiting tasks, which run only at depth 0.
    depth_ = 0;
    runPendingOutside();
    return;
  }
  controlLogged("RELEASE SAVEPOINT " + savepointName(level));
  --depth_;
}

void Connection::rollbackLevel(int level) noexcept {
  // Makes the rollback of an object whose level is already gone do nothing.
  if (level <= 0 || level > depth_) return;
  if (level == 1) {
    try {
      logStatement("ROLLBACK");
      control("ROLLBACK");
    } catch (const Error&) {
      // Nothing to undo on a broken link or after the engine ended it.
    }
    depth_ = 0;
    failed_ = false;
    lost_ = false;
    runPendingOutside();
    return;
  }
  bool undone = false;
  // When the engine has ended the transaction, its savepoints are gone with it and there is
  // nothing to return to.
  if (!lost_) {
    try {
      logStatement("ROLLBACK TO SAVEPOINT " + savepointName(level));
      control("ROLLBACK TO SAVEPOINT " + savepointName(level));
      // ROLLBACK TO undoes the work but keeps the savepoint, so it is released as well.
      control("RELEASE SAVEPOINT " + savepointName(level));
      undone = true;
    } catch (const Error& e) {
      lastError_ = e.what();
    }
  }
  depth_ = level - 1;
  // If the savepoint could not be undone, the failure passes to the enclosing level, which must
  // then roll back too. Rolling back level 3 successfully leaves depth 2 and a usable transaction.
  failed_ = !undone;
}

void Connection::runOutsideTransaction(std::function<void(Connection&)> task) {
  if (depth_ > 0) {
    outside_.push_back(std::move(task));
    return;
  }
  try {
    task(*this);
  } catch (...) {
  }
}

void Connection::runPendingOutside() noexcept {
  // A task may open a transaction of its own and queue further tasks; take
  // the list first so those run after it (or at once) and none is lost.
  while (!outside_.empty() && depth_ == 0) {
    std::vector<std::function<void(Connection&)>> tasks;
    // A transaction that ends inside a task calls this method again; with the list already
    // emptied, that call cannot run this round's tasks twice.
    tasks.swap(outside_);
    for (auto& task : tasks) {
      try {
        task(*this);
      } catch (...) {
      }
    }
  }
}

Transaction::Transaction(Connection& conn, TxMode mode) : conn_(&conn) { level_ = conn.beginLevel(mode); }

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
  if (level_ == 0) throw Error(ErrorKind::Usage, "the transaction is no longer active");
  int level = level_;
  // Cleared first because, apart from Usage errors, a failed commit has already ended this level
  // and the destructor must not roll back again.
  level_ = 0;
  try {
    conn_->commitLevel(level);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::Usage) level_ = level;  // still open; the destructor rolls it back
    throw;
  }
}

void Transaction::rollback() noexcept {
  if (level_ == 0) return;
  conn_->rollbackLevel(level_);
  level_ = 0;
}

Savepoint::Savepoint(Connection& conn) : conn_(&conn) {
  // Without this check beginLevel would start an outermost transaction. A raw BEGIN does not
  // count, since inTransaction() looks at depth_.
  if (!conn.inTransaction()) throw Error(ErrorKind::Usage, "a savepoint needs an open transaction");
  level_ = conn.beginLevel(TxMode::Write);
}

Savepoint::~Savepoint() { rollback(); }

void Savepoint::release() {
  if (level_ == 0) throw Error(ErrorKind::Usage, "the savepoint is no longer active");
  int level = level_;
  level_ = 0;
  try {
    // If a statement failed since the savepoint began, this rolls back to it and throws
    // TransactionFailed instead of keeping the work.
    conn_->commitLevel(level);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::Usage) level_ = level;
    throw;
  }
}

void Savepoint::rollback() noexcept {
  if (level_ == 0) return;
  conn_->rollbackLevel(level_);
  level_ = 0;
}

}  // namespace db
