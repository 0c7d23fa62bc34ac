// The two engines' SQL pieces.
#include "platform/db/Dialect.h"

#include "platform/db/Error.h"

namespace db {
namespace {

// SQL fragments are built here as plain text, with one class for each engine behind the Dialect
// interface. The pieces that differ are virtual, while those both engines accept, such as ordering
// and limits, are written once in the base class. makeDialect picks the class from the engine
// value. Expressions are pasted in unchanged; only quoteIdentifier escapes what it is given.
std::string str(std::string_view s) { return std::string(s); }

class SqliteDialect final : public Dialect {
public:
  Engine engine() const override { return Engine::SQLite; }
  std::string dateNumber(std::string_view e) const override {
    // strftime returns text, so the cast is what makes the result compare as a number: 2024-03-05
    // gives 20240305. NULL stays NULL.
    return "CAST(strftime('%Y%m%d', " + str(e) + ") AS INTEGER)";
  }
  // SQLite's LIKE ignores ASCII case already.
  std::string likeCi(std::string_view e, std::string_view p) const override {
    // SQLite has no escape character in LIKE unless one is named, so the clause is required. The
    // doubled backslash is a single one in the SQL.
    return str(e) + " LIKE " + str(p) + " ESCAPE '\\'";
  }
  // The stored text form: milliseconds only when they are not zero.
  std::string currentDateTime() const override {
    // %f writes seconds with three decimals, so "12:30:05.000" is cut to "12:30:05" while
    // "12:30:05.250" stays. This must match DateTime::toIso, because stored values compare as
    // text. 'now' is UTC until 'localtime' shifts it.
    return "replace(strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), '.000', '')";
  }
  std::string castToInteger(std::string_view e) const override { return "CAST(" + str(e) + " AS BIGINT)"; }
  std::string castToText(std::string_view e) const override { return "CAST(" + str(e) + " AS TEXT)"; }
  std::string columnType(ColumnKind k) const override {
    switch (k) {
      case ColumnKind::Integer: return "INTEGER";
      case ColumnKind::SmallInt: return "SMALLINT";
      case ColumnKind::BigInt: return "BIGINT";
      // SQLite derives a column's affinity from its type name, and the "INT" in this one gives
      // integer affinity, which suits amounts held as whole ten-thousandths.
      case ColumnKind::Money: return "MONEY_INT";
      case ColumnKind::Float: return "REAL";
      case ColumnKind::Text: return "TEXT";
      case ColumnKind::DateTime: return "DATETIME";
      case ColumnKind::Blob: return "BLOB";
    }
    return "TEXT";
  }
};

class PostgresDialect final : public Dialect {
public:
  Engine engine() const override { return Engine::PostgreSQL; }
  std::string dateNumber(std::string_view e) const override {
    return "CAST(to_char(" + str(e) + ", 'YYYYMMDD') AS INTEGER)";
  }
  std::string likeCi(std::string_view e, std::string_view p) const override {
    return str(e) + " ILIKE " + str(p) + " ESCAPE '\\'";
  }
  // PostgreSQL fixes this at the start of the transaction, so repeated uses within one transaction
  // give the same time.
  std::string currentDateTime() const override { return "LOCALTIMESTAMP(3)"; }
  std::string castToInteger(std::string_view e) const override { return "CAST(" + str(e) + " AS BIGINT)"; }
  std::string castToText(std::string_view e) const override { return "CAST(" + str(e) + " AS TEXT)"; }
  std::string columnType(ColumnKind k) const override {
    switch (k) {
      case ColumnKind::Integer: return "INTEGER";
      case ColumnKind::SmallInt: return "SMALLINT";
      case ColumnKind::BigInt: return "BIGINT";
      case ColumnKind::Money: return "NUMERIC(19,4)";
      case ColumnKind::Float: return "DOUBLE PRECISION";
      case ColumnKind::Text: return "TEXT";
      case ColumnKind::DateTime: return "TIMESTAMP(3)";
      case ColumnKind::Blob: return "BYTEA";
    }
    return "TEXT";
  }
};

}  // namespace

const char* engineName(Engine e) {
  switch (e) {
    case Engine::SQLite: return "SQLite";
    case Engine::PostgreSQL: return "PostgreSQL";
    case Engine::None: break;
  }
  return "None";
}

std::string Dialect::yearOf(std::string_view e) const { return "YEAR(" + str(e) + ")"; }
std::string Dialect::monthOf(std::string_view e) const { return "MONTH(" + str(e) + ")"; }
std::string Dialect::dayOf(std::string_view e) const { return "DAY(" + str(e) + ")"; }

// The engines place NULLs differently by default (ascending, SQLite puts them first and PostgreSQL
// last), so the placement is always written.
std::string Dialect::orderTerm(std::string_view e, SortOrder order, NullsOrder nulls) const {
  return str(e) + (order == SortOrder::Ascending ? " ASC" : " DESC") +
         (nulls == NullsOrder::First ? " NULLS FIRST" : " NULLS LAST");
}

std::string Dialect::limit(std::int64_t n) const { return " LIMIT " + std::to_string(n); }

std::unique_ptr<Dialect> makeDialect(Engine e) {
  switch (e) {
    case Engine::SQLite: return std::make_unique<SqliteDialect>();
    case Engine::PostgreSQL: return std::make_unique<PostgresDialect>();
    case Engine::None: break;
  }
  // Reached for Engine::None and for a number outside the enum.
  throw Error(ErrorKind::Usage, "no database engine chosen");
}

std::string postgresBuiltinFunctionsSql() {
  std::string out;
  for (const char* part : {"YEAR", "MONTH", "DAY"}) {
    out += "CREATE OR REPLACE FUNCTION ";
    out += part;
    // STRICT makes a NULL argument give NULL, and IMMUTABLE lets index expressions use the
    // function. The cast is needed because EXTRACT does not return an integer.
    out += "(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT CAST(EXTRACT(";
    out += part;
    out += " FROM $1) AS integer) $$;\n";
  }
  return out;
}

std::string quoteIdentifier(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    // An inner quote is written twice, so a"b becomes "a""b" and cannot end the identifier early.
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

}  // namespace db
