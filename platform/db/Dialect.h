// What differs between the two engines' SQL, in one object per engine.
//
// Statements are written in the common dialect of SQLite 3.40 and PostgreSQL
// 15; where the two differ, code asks the connection's dialect for the piece.
// Every function returns SQL text built from its arguments, which must be SQL
// expressions written in the code or checked identifiers, never values from
// outside (those are bound as parameters).
//
// YEAR(x), MONTH(x) and DAY(x) of a date-time exist on both engines: the
// SQLite connection registers them on open, and on PostgreSQL the schema
// routine runs postgresBuiltinFunctionsSql() once per database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace db {

// The engine values keep the numbers of the stored settings: 1 and 2.
enum class Engine { None = 0, SQLite = 1, PostgreSQL = 2 };

const char* engineName(Engine e);  // "SQLite", "PostgreSQL", "None"

enum class SortOrder { Ascending, Descending };
enum class NullsOrder { First, Last };

// Logical column types for CREATE TABLE; columnType gives the engine's text.
enum class ColumnKind {
  Integer,   // 32-bit
  SmallInt,  // 16-bit; also flags (0/1) and TinyInt (with a 0..255 check)
  BigInt,    // account numbers
  Money,     // NUMERIC(19,4) / MONEY_INT (ten-thousandths)
  Float,
  Text,      // unbounded text
  DateTime,  // TIMESTAMP(3) / DATETIME (ISO text)
  Blob,
};

class Dialect {
public:
  virtual ~Dialect() = default;
  virtual Engine engine() const = 0;

  // Year, month, day of a date-time expression, as integers.
  std::string yearOf(std::string_view expr) const;
  std::string monthOf(std::string_view expr) const;
  std::string dayOf(std::string_view expr) const;
  // The integer yyyymmdd of a date-time expression (NULL for NULL).
  virtual std::string dateNumber(std::string_view expr) const = 0;

  // expr LIKE pattern, ignoring case (PostgreSQL ILIKE), with "\" as escape
  // (build literal parts of the pattern with escapeLike, Sql.h). SQLite folds
  // ASCII letters only; Arabic has no case.
  virtual std::string likeCi(std::string_view expr, std::string_view pattern) const = 0;

  // One ORDER BY term with its NULL placement written out.
  std::string orderTerm(std::string_view expr, SortOrder order, NullsOrder nulls) const;
  // " LIMIT n" (both engines), to append at the end of a SELECT.
  std::string limit(std::int64_t n) const;

  // The current local date-time, to the millisecond, as a date-time value.
  virtual std::string currentDateTime() const = 0;
  // CAST(expr AS <integer>) and CAST(expr AS <text>).
  virtual std::string castToInteger(std::string_view expr) const = 0;
  virtual std::string castToText(std::string_view expr) const = 0;

  // The declared type to write in CREATE TABLE for a logical kind.
  virtual std::string columnType(ColumnKind kind) const = 0;
};

// A new dialect object for an engine (each connection owns its own);
// throws db::Error (Usage) for Engine::None.
std::unique_ptr<Dialect> makeDialect(Engine e);

// Idempotent PostgreSQL script (CREATE OR REPLACE FUNCTION ...) that creates
// YEAR, MONTH and DAY of a timestamp; statements separated by ";" with no ";"
// inside a routine body, so the plain script splitter can run it.
std::string postgresBuiltinFunctionsSql();

// A name as a quoted identifier, "..." with inner quotes doubled: kept
// exactly as spelled by both engines, whatever characters it holds.
std::string quoteIdentifier(std::string_view name);

}  // namespace db
