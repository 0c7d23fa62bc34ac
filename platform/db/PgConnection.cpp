// The PostgreSQL engine: one libpq connection opened with PQconnectdbParams,
// statements prepared once per (text, parameter types) and reused from a
// small LRU cache, results read in text form and typed by column type.
// Rows are read one at a time as the server sends them (single-row mode),
// each copied into the record set and its libpq result freed at once: a
// large result is held once, as values, never also whole as libpq's text.
//
// Column types: a table column of NUMERIC(19,4) is money. A computed NUMERIC
// column (a sum, a difference, a CASE over amounts) must be declared by the
// statement, else the query fails with UndeclaredType: this is what makes a
// missing declaration fail on PostgreSQL instead of reading 10,000 times too
// large on SQLite unnoticed.
#include "platform/db/Engines.h"

#include <libpq-fe.h>

#include <charconv>
#include <exception>
#include <limits>
#include <list>
#include <unordered_map>

namespace db::engines {
namespace {

// Type OIDs of the built-in types we read and bind.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;
struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool isDdl(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '\r')) ++i;
  std::string word;
  while (i < sql.size() && ((sql[i] >= 'a' && sql[i] <= 'z') || (sql[i] >= 'A' && sql[i] <= 'Z')))
    word += sql[i++];
  word = toLowerAscii(word);
  return word == "create" || word == "alter" || word == "drop";
}

std::optional<std::int64_t> parseInt(std::string_view s) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A column's natural type; undeclaredNumeric is set for a NUMERIC the
// statement must declare.
FieldType naturalType(Oid oid, int mod, bool computed, bool& undeclaredNumeric) {
  undeclaredNumeric = false;
  switch (oid) {
    case kBool: return FieldType::Flag;
    case kBytea: return FieldType::Blob;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return FieldType::Integer;
    case kFloat4:
    case kFloat8: return FieldType::Float;
    case kDate:
    case kTimestamp:
    case kTimestampTz: return FieldType::DateTime;
    case kNumeric: {
      if (computed || mod < 4) {
        undeclaredNumeric = true;
        return FieldType::Null;
      }
      int precision = ((mod - 4) >> 16) & 0xffff, scale = (mod - 4) & 0xffff;
      if (scale == 0 && precision <= 18) return FieldType::Integer;
      if (scale <= 4) return FieldType::Money;
      return FieldType::Float;
    }
    default: return FieldType::Text;
  }
}

// The type as PostgreSQL writes it ("varchar(24)", "numeric(19,4)", "int2").
std::string typeName(Oid oid, int mod) {
  switch (oid) {
    case kNumeric:
      return mod >= 4 ? "numeric(" + std::to_string(((mod - 4) >> 16) & 0xffff) + "," +
                            std::to_string((mod - 4) & 0xffff) + ")"
                      : "numeric";
    case kVarchar: return mod >= 4 ? "varchar(" + std::to_string(mod - 4) + ")" : "varchar";
    case kBpchar: return mod >= 4 ? "bpchar(" + std::to_string(mod - 4) + ")" : "bpchar";
    case kBool: return "bool";
    case kBytea: return "bytea";
    case kInt2: return "int2";
    case kInt4: return "int4";
    case kInt8: return "int8";
    case kOid: return "oid";
    case kText: return "text";
    case kFloat4: return "float4";
    case kFloat8: return "float8";
    case kDate: return "date";
    case kTimestamp: return "timestamp";
    case kTimestampTz: return "timestamptz";
    default: return "oid " + std::to_string(oid);
  }
}

class PgConnection final : public Connection {
public:
  PgConnection(ConnPtr conn, const ConnectParams& p)
      : Connection(makeDialect(Engine::PostgreSQL), p.log, p.logLevel), conn_(std::move(conn)),
        cacheSize_(p.statementCacheSize) {}

protected:
  Outcome run(const std::string& sql, const std::vector<const Value*>& args, const FieldTypes& types,
              std::size_t spareColumns) override {
    Bound b = bindAll(args);
    Outcome out;
    if (!runStreamed(sql, b, types, spareColumns, true, out)) {
      // "cached plan must not change result type": the table changed under a
      // cached statement; prepare it again once.
      forget(cacheKey(sql, b.oids));
      out = Outcome();
      runStreamed(sql, b, types, spareColumns, false, out);
    }
    if (isDdl(sql)) afterDdl();
    return out;
  }

  std::vector<Column> describeSql(const std::string& sql, std::size_t paramCount, const FieldTypes& types) override {
    ResultPtr prep(PQprepare(conn_.get(), "", sql.c_str(), static_cast<int>(paramCount), nullptr));
    if (PQresultStatus(prep.get()) != PGRES_COMMAND_OK) throwResult(prep.get());
    ResultPtr desc(PQdescribePrepared(conn_.get(), ""));
    if (PQresultStatus(desc.get()) != PGRES_COMMAND_OK) throwResult(desc.get());
    return columnsOf(desc.get(), types, false);
  }

  void control(const std::string& sql) override {
    ResultPtr res(PQexec(conn_.get(), sql.c_str()));
    ExecStatusType st = PQresultStatus(res.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) throwResult(res.get());
    // COMMIT of a transaction the server already aborted answers ROLLBACK.
    if (sql == "COMMIT" && std::string_view(PQcmdStatus(res.get())) == "ROLLBACK")
      throw Error(ErrorKind::TransactionFailed, "the server rolled the transaction back");
    if (isDdl(sql)) afterDdl();
  }

  std::string beginSql(TxMode mode) const override {
    return mode == TxMode::Write ? "BEGIN" : "BEGIN READ ONLY";
  }
  bool engineBroken() const override { return PQstatus(conn_.get()) == CONNECTION_BAD; }
  bool engineInTransaction() const override { return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE; }
  PlaceholderStyle placeholderStyle() const override { return PlaceholderStyle::Dollar; }

  std::vector<std::string> listTables() override {
    std::vector<std::string> out;
    for (auto row : queryRaw("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                             "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') "
                             "AND n.nspname = current_schema() ORDER BY c.relname"))
      out.push_back(row[0].asText());
    return out;
  }

  KeyInfo listKeys(const std::string& table) override {
    auto rs = query(
        "SELECT ic.relname AS index_name, i.indisprimary AS is_primary, a.attname AS column_name "
        "FROM pg_catalog.pg_index i "
        "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid "
        "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
        "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
        "WHERE i.indrelid = to_regclass(:t) AND i.indisunique AND i.indpred IS NULL AND k.ord <= i.indnkeyatts "
        "ORDER BY i.indisprimary DESC, ic.relname, k.ord",
        {{"t", table}});
    KeyInfo k;
    std::string current;
    std::vector<std::string> cols;
    bool plain = true, primary = false;
    auto flush = [&] {
      if (current.empty()) return;
      if (primary) k.primaryKey = cols;
      else if (plain) k.uniqueIndexes.emplace_back(current, cols);
    };
    for (auto row : rs) {
      const std::string& name = row[0].asText();
      if (name != current) {
        flush();
        current = name;
        cols.clear();
        plain = true;
        primary = row[1].asFlag();
      }
      if (row[2].isNull()) plain = false;  // an expression column
      else cols.push_back(row[2].asText());
    }
    flush();
    return k;
  }

private:
  struct Bound {
    std::vector<Oid> oids;
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
  };

  static Bound bindAll(const std::vector<const Value*>& args) {
    Bound b;
    std::size_t n = args.size();
    b.oids.resize(n);
    b.texts.resize(n);
    b.values.resize(n);
    b.lengths.resize(n);
    b.formats.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Value& v = *args[i];
      Oid oid = 0;
      std::string text;
      bool binary = false;
      switch (v.type()) {
        case FieldType::Null: break;
        case FieldType::Integer:
        case FieldType::Flag:
        case FieldType::IntDate: {
          // integer where it fits, so that functions taking integer (substr,
          // round, ...) accept it; bigint beyond. Comparisons with columns of
          // either width work both ways.
          std::int64_t n = v.asInt();
          oid = n >= INT32_MIN && n <= INT32_MAX ? kInt4 : kInt8;
          text = std::to_string(n);
          break;
        }
        case FieldType::Money:
          oid = kNumeric;
          text = v.asMoney().toString();
          break;
        case FieldType::Float: {
          oid = kFloat8;
          double d = v.asDouble();
          text = d != d ? "NaN" : d == kInf ? "Infinity" : d == -kInf ? "-Infinity" : v.toText();
          break;
        }
        case FieldType::Text: text = v.asText(); break;  // unknown: the server infers it from the context
        case FieldType::DateTime:
          oid = kTimestamp;
          text = v.asDateTime().toIso();
          break;
        case FieldType::Blob: {
          oid = kBytea;
          const auto& bytes = v.asBlob().bytes;
          text.assign(bytes.begin(), bytes.end());
          binary = true;
          break;
        }
      }
      b.oids[i] = oid;
      b.texts[i] = std::move(text);
      b.formats[i] = binary ? 1 : 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      b.values[i] = args[i]->isNull() ? nullptr : b.texts[i].c_str();
      b.lengths[i] = static_cast<int>(b.texts[i].size());
    }
    return b;
  }

  static std::string cacheKey(const std::string& sql, const std::vector<Oid>& oids) {
    std::string key = sql;
    key += '\0';
    for (Oid o : oids) key += std::to_string(o) + ",";
    return key;
  }

  // Runs a prepared statement and reads its rows one at a time (libpq's
  // single-row mode), each row's result freed once its values are copied, so
  // that a large result is never held twice, whole as the server sent it
  // beside its copy. Every result of the statement is read before this
  // returns or throws, whatever fails, so the connection is ready for the
  // next statement. Returns false, with nothing read, when the server refused
  // a cached plan whose result type changed and `mayRetry` is set (outside a
  // transaction only, where the refusal aborted nothing).
  bool runStreamed(const std::string& sql, const Bound& b, const FieldTypes& types, std::size_t spareColumns,
                   bool mayRetry, Outcome& out) {
    const std::string name = prepared(sql, b.oids);
    if (!PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(b.values.size()), b.values.data(),
                             b.lengths.data(), b.formats.data(), 0))
      throwResult(nullptr);
    PQsetSingleRowMode(conn_.get());
    Streamed read(types, spareColumns);
    ResultPtr failed;
    for (ResultPtr res(PQgetResult(conn_.get())); res; res.reset(PQgetResult(conn_.get()))) {
      if (failed || read.error) continue;  // the rest is read and dropped
      switch (PQresultStatus(res.get())) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:  // the end of the rows (all of them when single-row mode was refused)
          read.take(*this, res.get());
          [[fallthrough]];
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
          if (auto n = parseInt(PQcmdTuples(res.get()))) out.affected = *n;
          break;
        default: failed = std::move(res);
      }
    }
    if (failed) {
      if (mayRetry && sqlState(failed.get()) == "0A000" && PQtransactionStatus(conn_.get()) == PQTRANS_IDLE)
        return false;
      throwResult(failed.get());
    }
    if (read.error) std::rethrow_exception(read.error);
    out.rows = read.finish(*this);
    return true;
  }

  // The rows of one statement as they come: the columns are typed from the
  // first result (names and declared types only); where each column comes
  // from takes a query of the catalogue, so it is looked up after the last
  // row, when the connection is free again.
  struct Streamed {
    Streamed(const FieldTypes& t, std::size_t spare) : types(t), spareColumns(spare) {}
    const FieldTypes& types;
    std::size_t spareColumns;
    bool typed = false;
    std::vector<Column> cols;
    std::vector<Oid> oids, tables;
    std::vector<int> tableColumns;
    std::vector<Row> rows;
    std::exception_ptr error;  // a column or value that could not be read

    void take(PgConnection& conn, const PGresult* res) {
      try {
        if (!typed) {
          cols = conn.typedColumns(res, types, true);
          const int n = PQnfields(res);
          for (int i = 0; i < n; ++i) {
            oids.push_back(PQftype(res, i));
            tables.push_back(PQftable(res, i));
            tableColumns.push_back(PQftablecol(res, i));
          }
          typed = true;
        }
        const int n = static_cast<int>(cols.size()), count = PQntuples(res);
        for (int r = 0; r < count; ++r) {
          Row row;
          row.reserve(cols.size() + spareColumns);
          for (int i = 0; i < n; ++i)
            row.push_back(PQgetisnull(res, r, i) ? Value() : readCell(res, r, i, oids[i], cols[i]));
          rows.push_back(std::move(row));
        }
      } catch (...) {
        error = std::current_exception();
        rows = {};
      }
    }

    RecordSet finish(PgConnection& conn) {
      for (std::size_t i = 0; i < cols.size(); ++i)
        if (tables[i] != 0) conn.setOrigin(cols[i], tables[i], tableColumns[i]);
      return RecordSet(std::move(cols), std::move(rows));
    }
  };

  // The name of a prepared statement for sql with these parameter types.
  std::string prepared(const std::string& sql, const std::vector<Oid>& oids) {
    flushDeallocations();
    std::string key = cacheKey(sql, oids);
    auto it = index_.find(key);
    if (it != index_.end()) {
      cache_.splice(cache_.begin(), cache_, it->second);
      return it->second->second;
    }
    std::string name = cacheSize_ ? "tx_s" + std::to_string(++counter_) : std::string();
    ResultPtr res(PQprepare(conn_.get(), name.c_str(), sql.c_str(), static_cast<int>(oids.size()), oids.data()));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) throwResult(res.get());
    if (cacheSize_ == 0) return name;
    if (cache_.size() >= cacheSize_) {
      pending_.push_back(cache_.back().second);
      index_.erase(cache_.back().first);
      cache_.pop_back();
    }
    cache_.emplace_front(key, name);
    index_.emplace(key, cache_.begin());
    return name;
  }

  void forget(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    pending_.push_back(it->second->second);
    cache_.erase(it->second);
    index_.erase(it);
    flushDeallocations();
  }

  // Statements left the cache are deallocated only outside a transaction,
  // where a failure cannot abort anything.
  void flushDeallocations() {
    if (pending_.empty() || PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) return;
    for (const std::string& name : pending_) ResultPtr(PQexec(conn_.get(), ("DEALLOCATE " + name).c_str()));
    pending_.clear();
  }

  // After DDL on this connection cached statements and column origins may be stale.
  void afterDdl() {
    for (auto& entry : cache_) pending_.push_back(entry.second);
    cache_.clear();
    index_.clear();
    origins_.clear();
  }

  static std::string sqlState(const PGresult* res) {
    const char* s = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
  }

  [[noreturn]] void throwResult(const PGresult* res) {
    std::string state = sqlState(res);
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The primary message only: DETAIL lines can quote row values.
    std::string msg = primary ? primary : trimmed(PQerrorMessage(conn_.get()));
    if (msg.empty()) msg = "the database server gave no result";
    ErrorKind kind = ErrorKind::General;
    if (PQstatus(conn_.get()) == CONNECTION_BAD || state.starts_with("08") || state.starts_with("57P"))
      kind = ErrorKind::ConnectionLost;
    else if (state.starts_with("23"))
      kind = ErrorKind::Constraint;
    else if (state == "22003")
      kind = ErrorKind::Overflow;
    else if (state == "40P01" || state == "55P03" || state == "57014" || state == "40001")
      kind = ErrorKind::Busy;
    else if (state == "25P02")
      kind = ErrorKind::TransactionFailed;
    throw Error(kind, msg, state);
  }

  struct TableOrigin {
    std::string table;
    std::unordered_map<int, std::string> columns;
  };

  const TableOrigin& origin(Oid table) {
    auto it = origins_.find(table);
    if (it != origins_.end()) return it->second;
    std::string oidText = std::to_string(table);
    const char* values[] = {oidText.c_str()};
    Oid types[] = {kOid};
    ResultPtr res(PQexecParams(conn_.get(),
                               "SELECT c.relname, a.attnum, a.attname FROM pg_catalog.pg_class c "
                               "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                               "WHERE c.oid = $1 AND a.attnum > 0 AND NOT a.attisdropped",
                               1, types, values, nullptr, nullptr, 0));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) throwResult(res.get());
    TableOrigin o;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
      o.table = PQgetvalue(res.get(), r, 0);
      o.columns[std::atoi(PQgetvalue(res.get(), r, 1))] = PQgetvalue(res.get(), r, 2);
    }
    return origins_.emplace(table, std::move(o)).first->second;
  }

  // The result's columns with their types; where they come from is left to
  // setOrigin. Throws UndeclaredType for a computed NUMERIC the statement did
  // not declare when refuseUndeclared is set.
  static std::vector<Column> typedColumns(const PGresult* res, const FieldTypes& types, bool refuseUndeclared) {
    int n = PQnfields(res);
    std::vector<Column> cols(n);
    for (int i = 0; i < n; ++i) {
      Column& c = cols[i];
      c.name = PQfname(res, i);
      Oid oid = PQftype(res, i);
      int mod = PQfmod(res, i);
      c.isComputed = PQftable(res, i) == 0;
      c.engineType = typeName(oid, mod);
      bool undeclaredNumeric = false;
      FieldType natural = naturalType(oid, mod, c.isComputed, undeclaredNumeric);
      auto it = types.find(c.name);
      if (it != types.end()) {
        c.type = it->second;
        c.isDeclared = true;
      } else if (undeclaredNumeric && refuseUndeclared) {
        throw Error(ErrorKind::UndeclaredType,
                    "column \"" + c.name +
                        "\" is a computed NUMERIC: declare its type (Money, Integer or Float) in the statement");
      } else {
        c.type = natural;
      }
    }
    return cols;
  }

  // The table and column a plain column reference reads.
  void setOrigin(Column& c, Oid table, int tableColumn) {
    const TableOrigin& o = origin(table);
    c.baseTable = o.table;
    auto col = o.columns.find(tableColumn);
    if (col != o.columns.end()) c.baseColumn = col->second;
  }

  std::vector<Column> columnsOf(const PGresult* res, const FieldTypes& types, bool refuseUndeclared) {
    std::vector<Column> cols = typedColumns(res, types, refuseUndeclared);
    for (int i = 0; i < static_cast<int>(cols.size()); ++i)
      if (Oid table = PQftable(res, i)) setOrigin(cols[static_cast<std::size_t>(i)], table, PQftablecol(res, i));
    return cols;
  }

  static Value readCell(const PGresult* res, int r, int i, Oid oid, const Column& col) {
    std::string_view text(PQgetvalue(res, r, i), static_cast<std::size_t>(PQgetlength(res, r, i)));
    auto cannot = [&]() -> Error {
      return Error(ErrorKind::Conversion, "column \"" + col.name + "\": a value of type oid " + std::to_string(oid) +
                                              " cannot be read as " + fieldTypeName(col.type));
    };
    switch (col.type) {
      case FieldType::Null:
      case FieldType::Text: return Value(text);
      case FieldType::Money: {
        auto m = Money::parse(text);
        if (m) return Value(*m);
        try {
          Money::parseOrThrow(text);
        } catch (const MoneyOverflow& e) {
          throw Error(ErrorKind::Overflow, "column \"" + col.name + "\": " + e.what());
        } catch (const std::invalid_argument&) {
        }
        throw cannot();
      }
      case FieldType::Integer:
      case FieldType::IntDate: {
        std::optional<std::int64_t> v = parseInt(text);
        if (!v && oid == kNumeric) {
          if (auto m = Money::parse(text); m && m->raw() % Money::kScale == 0) v = m->raw() / Money::kScale;
        }
        if (!v && oid == kBool) v = text == "t" ? 1 : 0;
        if (!v) throw cannot();
        return col.type == FieldType::Integer ? Value(*v) : Value(*v).convertTo(FieldType::IntDate);
      }
      case FieldType::Float: {
        if (text == "NaN") return Value(kNaN);
        if (text == "Infinity") return Value(kInf);
        if (text == "-Infinity") return Value(-kInf);
        double d = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || p != text.data() + text.size()) throw cannot();
        return Value(d);
      }
      case FieldType::DateTime: {
        auto d = DateTime::parse(text);
        if (!d) throw cannot();
        return Value(*d);
      }
      case FieldType::Flag:
        if (oid == kBool) return Value(text == "t");
        if (auto v = parseInt(text)) return Value(*v != 0);
        throw cannot();
      case FieldType::Blob: {
        if (oid != kBytea) return Value(Blob{std::vector<std::uint8_t>(text.begin(), text.end())});
        if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) throw cannot();
        Blob b;
        b.bytes.reserve((text.size() - 2) / 2);
        for (std::size_t k = 2; k < text.size(); k += 2) {
          int hi = hexDigit(text[k]), lo = hexDigit(text[k + 1]);
          if (hi < 0 || lo < 0) throw cannot();
          b.bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        return Value(std::move(b));
      }
    }
    return Value(text);
  }

  ConnPtr conn_;
  std::size_t cacheSize_;
  std::uint64_t counter_ = 0;
  std::list<std::pair<std::string, std::string>> cache_;  // key -> statement name, most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> index_;
  std::vector<std::string> pending_;  // names to deallocate
  std::unordered_map<Oid, TableOrigin> origins_;
};

void ignoreNotice(void*, const char*) {}

}  // namespace

std::unique_ptr<Connection> openPostgres(const ConnectParams& p) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : p.pg) {
    if (k == "client_encoding") continue;
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  ConnPtr conn(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!conn) throw Error(ErrorKind::Connect, "out of memory");
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw Error(ErrorKind::Connect, trimmed(PQerrorMessage(conn.get())));
  PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
  ResultPtr res(PQexec(conn.get(), "SET DateStyle = 'ISO, YMD'; SET bytea_output = 'hex'"));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
    throw Error(ErrorKind::Connect, trimmed(PQerrorMessage(conn.get())));
  return std::make_unique<PgConnection>(std::move(conn), p);
}

}  // namespace db::engines
