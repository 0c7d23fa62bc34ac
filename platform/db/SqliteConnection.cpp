// The SQLite engine: one sqlite3 handle in WAL mode with a busy timeout,
// foreign keys on, YEAR/MONTH/DAY registered, and a small LRU cache of
// prepared statements. Every statement is stepped to its end and reset
// before run() returns, so no read cursor stays open between calls.
//
// Column types come from the declared type of a table column (decltype):
// MONEY_INT (or NUMERIC(19,4)) holds money as ten-thousandths; expression
// columns have no declared type and read as their stored kind unless the
// statement declares them.
#include "platform/db/Engines.h"
#include "platform/db/WriterTurns.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <list>
#include <memory>
#include <unordered_map>

namespace db::engines {
namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct DbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbDeleter>;

// Resets a statement however run() leaves, so its locks and bindings go.
struct ResetGuard {
  sqlite3_stmt* s;
  ~ResetGuard() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

ErrorKind kindOf(int extended, std::string_view message) {
  switch (extended & 0xff) {
    case SQLITE_CONSTRAINT: return ErrorKind::Constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorKind::Busy;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return ErrorKind::Connect;
    default: break;
  }
  if (message == "integer overflow") return ErrorKind::Overflow;
  return ErrorKind::General;
}

[[noreturn]] void throwSqlite(sqlite3* db) {
  int ext = sqlite3_extended_errcode(db);
  std::string msg = sqlite3_errmsg(db);
  throw Error(kindOf(ext, msg), msg, std::to_string(ext));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

FieldType typeFromDecl(const char* decl) {
  if (!decl) return FieldType::Null;
  std::string d;
  for (char c : upper(decl))
    if (c != ' ') d += c;
  auto has = [&](const char* part) { return d.find(part) != std::string::npos; };
  if (has("MONEY") || d.starts_with("NUMERIC(19,4)") || d.starts_with("DECIMAL(19,4)")) return FieldType::Money;
  if (has("INT")) return FieldType::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return FieldType::Text;
  if (has("BLOB") || has("BYTEA")) return FieldType::Blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return FieldType::Float;
  if (has("DATE") || has("TIME")) return FieldType::DateTime;
  if (has("BOOL")) return FieldType::Flag;
  return FieldType::Null;
}

Column makeColumn(sqlite3_stmt* st, int i, const FieldTypes& types) {
  Column c;
  c.name = sqlite3_column_name(st, i);
  const char* decl = sqlite3_column_decltype(st, i);
  const char* table = sqlite3_column_table_name(st, i);
  const char* origin = sqlite3_column_origin_name(st, i);
  c.engineType = decl ? decl : "";
  c.isComputed = table == nullptr;
  if (table) c.baseTable = table;
  if (origin) c.baseColumn = origin;
  auto it = types.find(c.name);
  if (it != types.end()) {
    c.type = it->second;
    c.isDeclared = true;
  } else {
    c.type = typeFromDecl(decl);
  }
  return c;
}

// The value of column i as stored; `storage` is its sqlite3_column_type().
Value storedValue(sqlite3_stmt* st, int i, int storage) {
  switch (storage) {
    case SQLITE_INTEGER: return Value(static_cast<std::int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
      int n = sqlite3_column_bytes(st, i);
      return Value(Blob{std::vector<std::uint8_t>(p, p + n)});
    }
    default: return Value();
  }
}

Value readCell(sqlite3_stmt* st, int i, const Column& col) {
  int storage = sqlite3_column_type(st, i);
  if (storage == SQLITE_NULL) return Value();
  if (col.type == FieldType::Money) {
    // Money is stored as a count of ten-thousandths.
    if (storage == SQLITE_INTEGER) return Value(Money::fromRaw(sqlite3_column_int64(st, i)));
    if (storage == SQLITE_FLOAT) {
      try {
        return Value(Money::roundedFromDouble(sqlite3_column_double(st, i) / Money::kScale));
      } catch (const MoneyOverflow& e) {
        throw Error(ErrorKind::Overflow, "column \"" + col.name + "\": " + e.what());
      }
    }
  }
  if (col.type == FieldType::DateTime && storage == SQLITE_TEXT) {
    // Parsed where SQLite holds it: a ledger reads a date on each of its
    // hundred thousand lines, and a text made for each would be thrown away.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    if (auto d = DateTime::parse(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))))
      return Value(*d);
  }
  Value v = storedValue(st, i, storage);
  // Most cells are of their column's type already: no copy of the text.
  if (col.type == FieldType::Null || v.type() == col.type) return v;
  try {
    return v.convertTo(col.type);
  } catch (const Error&) {
    throw Error(ErrorKind::Conversion, "column \"" + col.name + "\": a stored " + fieldTypeName(v.type()) +
                                           " value cannot be read as " + fieldTypeName(col.type));
  }
}

void bind(sqlite3* db, sqlite3_stmt* st, int i, const Value& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case FieldType::Null: rc = sqlite3_bind_null(st, i); break;
    case FieldType::Integer:
    case FieldType::Flag:
    case FieldType::IntDate: rc = sqlite3_bind_int64(st, i, v.asInt()); break;
    case FieldType::Money: rc = sqlite3_bind_int64(st, i, v.asMoney().raw()); break;
    case FieldType::Float: rc = sqlite3_bind_double(st, i, v.asDouble()); break;
    case FieldType::Text: {
      const std::string& s = v.asText();
      rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case FieldType::DateTime: {
      std::string s = v.asDateTime().toIso();
      rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case FieldType::Blob: {
      const auto& b = v.asBlob().bytes;
      rc = sqlite3_bind_blob64(st, i, b.data(), b.size(), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) throwSqlite(db);
}

// YEAR, MONTH, DAY of an ISO date-time text; NULL for anything else.
void datePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int part = *static_cast<const int*>(sqlite3_user_data(ctx));
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_null(ctx);
    return;
  }
  auto text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string_view s(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  auto dt = DateTime::parse(s.substr(0, 10));
  if (!dt) {
    sqlite3_result_null(ctx);
    return;
  }
  auto p = dt->parts();
  sqlite3_result_int(ctx, part == 0 ? p.year : part == 1 ? p.month : p.day);
}

const int kDatePartIds[3] = {0, 1, 2};

class SqliteConnection final : public Connection {
public:
  SqliteConnection(DbPtr db, const ConnectParams& p)
      : Connection(makeDialect(Engine::SQLite), p.log, p.logLevel), db_(std::move(db)),
        cacheSize_(p.statementCacheSize), whileRunning_(p.whileRunning), busyTimeout_(p.busyTimeout),
        turns_(p.readOnly ? nullptr : p.writerTurns) {
    if (whileRunning_)
      sqlite3_progress_handler(
          db_.get(), kProgressSteps,
          [](void* self) -> int {
            try {
              return static_cast<SqliteConnection*>(self)->whileRunning_() ? 1 : 0;
            } catch (...) {
              return 1;  // nothing may leave through SQLite's C frames
            }
          },
          this);
  }

  ~SqliteConnection() override {
    if (inTurn_) turns_->leave();
    // Statements must be finalised before the handle closes.
    cache_.clear();
    index_.clear();
  }

protected:
  Outcome run(const std::string& sql, const std::vector<const Value*>& args, const FieldTypes& types,
              std::size_t spareColumns) override {
    StmtPtr temporary;
    sqlite3_stmt* st = statement(sql, temporary);
    Outcome out;
    if (!st) return out;  // only blanks and comments
    ResetGuard reset{st};
    for (std::size_t i = 0; i < args.size(); ++i) bind(db_.get(), st, static_cast<int>(i + 1), *args[i]);
    // sqlite3_changes64 keeps the count of the last write, so a statement
    // that writes nothing (DDL) is told apart by the running total.
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(db_.get());
    // The first step prepares a cached statement again when the schema
    // changed since, so the columns are read after it.
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throwSqlite(db_.get());
    int n = sqlite3_column_count(st);
    std::vector<Column> cols;
    cols.reserve(n);
    for (int i = 0; i < n; ++i) cols.push_back(makeColumn(st, i, types));
    std::vector<Row> rows;
    for (; rc != SQLITE_DONE; rc = sqlite3_step(st)) {
      if (rc != SQLITE_ROW) throwSqlite(db_.get());
      Row row;
      row.reserve(static_cast<std::size_t>(n) + spareColumns);
      for (int i = 0; i < n; ++i) row.push_back(readCell(st, i, cols[i]));
      rows.push_back(std::move(row));
    }
    out.affected = sqlite3_total_changes64(db_.get()) == totalBefore ? 0 : sqlite3_changes64(db_.get());
    out.rows = RecordSet(std::move(cols), std::move(rows));
    return out;
  }

  // Prepared afresh: a cached statement may describe the table as it was.
  std::vector<Column> describeSql(const std::string& sql, std::size_t, const FieldTypes& types) override {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
      throwSqlite(db_.get());
    StmtPtr st(raw);
    std::vector<Column> cols;
    if (!raw) return cols;
    int n = sqlite3_column_count(raw);
    for (int i = 0; i < n; ++i) cols.push_back(makeColumn(raw, i, types));
    return cols;
  }

  void control(const std::string& sql) override {
    // A write transaction waits for its turn among the writers that share
    // the turns (WriterTurns.h) before it asks SQLite for the lock.
    bool waitSpent = false;
    if (turns_ && !inTurn_ && sql == "BEGIN IMMEDIATE") {
      inTurn_ = turns_->enter(busyTimeout_);
      waitSpent = !inTurn_;
    }
    // The busy timeout was spent waiting for the turn: SQLite tries once.
    if (waitSpent) sqlite3_busy_timeout(db_.get(), 0);
    try {
      controlSteps(sql);
    } catch (...) {
      if (waitSpent) sqlite3_busy_timeout(db_.get(), static_cast<int>(busyTimeout_.count()));
      endTurnWhenIdle();
      throw;
    }
    if (waitSpent) sqlite3_busy_timeout(db_.get(), static_cast<int>(busyTimeout_.count()));
    endTurnWhenIdle();
  }

  // The turn ends with the transaction, however it ended.
  void endTurnWhenIdle() noexcept {
    if (inTurn_ && sqlite3_get_autocommit(db_.get()) != 0) {
      inTurn_ = false;
      turns_->leave();
    }
  }

  void controlSteps(const std::string& sql) {
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    while (tail < end) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(db_.get(), tail, static_cast<int>(end - tail), &raw, &tail) != SQLITE_OK)
        throwSqlite(db_.get());
      if (!raw) break;
      StmtPtr st(raw);
      int rc;
      while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) throwSqlite(db_.get());
    }
  }

  std::string beginSql(TxMode mode) const override {
    return mode == TxMode::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  }
  bool engineBroken() const override { return false; }
  bool engineInTransaction() const override { return sqlite3_get_autocommit(db_.get()) == 0; }
  PlaceholderStyle placeholderStyle() const override { return PlaceholderStyle::QuestionNumber; }
  bool transactionLost() override {
    endTurnWhenIdle();
    return sqlite3_get_autocommit(db_.get()) != 0;
  }

  std::vector<std::string> listTables() override {
    std::vector<std::string> out;
    for (auto row : queryRaw("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                             "ESCAPE '\\' ORDER BY name"))
      out.push_back(row[0].asText());
    return out;
  }

  KeyInfo listKeys(const std::string& table) override {
    KeyInfo k;
    for (auto row : query("SELECT name FROM pragma_table_info(:t) WHERE pk > 0 ORDER BY pk", {{"t", table}}))
      k.primaryKey.push_back(row[0].asText());
    auto indexes = query(
        "SELECT name FROM pragma_index_list(:t) WHERE \"unique\" = 1 AND partial = 0 AND origin <> 'pk' "
        "ORDER BY name",
        {{"t", table}});
    for (auto ix : indexes) {
      std::vector<std::string> cols;
      bool plain = true;
      for (auto c : query("SELECT name FROM pragma_index_info(:i) ORDER BY seqno", {{"i", ix[0].asText()}})) {
        if (c[0].isNull()) plain = false;  // an expression column
        else cols.push_back(c[0].asText());
      }
      if (plain && !cols.empty()) k.uniqueIndexes.emplace_back(ix[0].asText(), std::move(cols));
    }
    return k;
  }

private:
  // The prepared statement for sql: from the cache, or newly prepared (and
  // cached when the cache has room; else owned by temporary). nullptr when
  // sql holds no statement.
  sqlite3_stmt* statement(const std::string& sql, StmtPtr& temporary) {
    auto it = index_.find(sql);
    if (it != index_.end()) {
      cache_.splice(cache_.begin(), cache_, it->second);
      return it->second->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                           cacheSize_ ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail) != SQLITE_OK)
      throwSqlite(db_.get());
    StmtPtr st(raw);
    if (tail && !splitScript(tail).empty())
      throw Error(ErrorKind::Usage, "a statement call takes one statement; use runScript for several");
    if (!raw) return nullptr;
    if (cacheSize_ == 0) {
      temporary = std::move(st);
      return raw;
    }
    if (cache_.size() >= cacheSize_) {
      index_.erase(cache_.back().first);
      cache_.pop_back();
    }
    cache_.emplace_front(sql, std::move(st));
    index_.emplace(sql, cache_.begin());
    return raw;
  }

  // Virtual machine steps between two calls of whileRunning_ (about a
  // millisecond of work).
  static constexpr int kProgressSteps = 100000;

  DbPtr db_;
  std::size_t cacheSize_;
  std::function<bool()> whileRunning_;
  std::chrono::milliseconds busyTimeout_;
  std::shared_ptr<WriterTurns> turns_;  // null: SQLite's busy timeout alone
  bool inTurn_ = false;                 // this connection's write transaction holds the turn
  std::list<std::pair<std::string, StmtPtr>> cache_;  // most recently used first
  std::unordered_map<std::string, std::list<std::pair<std::string, StmtPtr>>::iterator> index_;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const ConnectParams& p) {
  int flags = p.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | (p.create ? SQLITE_OPEN_CREATE : 0));
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(p.file.c_str(), &raw, flags, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
    throw Error(ErrorKind::Connect, "cannot open the database file " + p.file.string() + ": " + msg);
  }
  sqlite3_busy_timeout(raw, static_cast<int>(p.busyTimeout.count()));
  if ((!p.trustedSchema && sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK) ||
      (p.defensive && sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK))
    throw Error(ErrorKind::Connect, "cannot open the database file " + p.file.string() + ": " + sqlite3_errmsg(raw));
  for (int i = 0; i < 3; ++i) {
    static const char* names[] = {"YEAR", "MONTH", "DAY"};
    sqlite3_create_function_v2(raw, names[i], 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               const_cast<int*>(&kDatePartIds[i]), datePart,
                               nullptr, nullptr, nullptr);
  }
  auto conn = std::make_unique<SqliteConnection>(std::move(db), p);
  try {
    conn->execRaw("PRAGMA foreign_keys = ON");
    if (!p.readOnly) {
      conn->queryRaw("PRAGMA journal_mode = WAL");
      conn->execRaw("PRAGMA synchronous = NORMAL");
      // Statement journals of multi-row writes under constraints stay in
      // memory instead of a temporary file per statement.
      conn->execRaw("PRAGMA temp_store = MEMORY");
    }
    // 16 MB of pages per connection (the default is 2 MB): a period's list
    // of journals in a book of a million lines reads a fifth faster warm.
    // The cache fills only as pages are read, and a pool holds at most
    // its maximum of connections.
    conn->execRaw("PRAGMA cache_size = -16384");
  } catch (const Error& e) {
    throw Error(ErrorKind::Connect, "cannot open the database file " + p.file.string() + ": " + e.what());
  }
  return conn;
}

}  // namespace db::engines
