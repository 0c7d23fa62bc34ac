// Errors of the data layer.
//
// Every failure of the data layer is a db::Error with a kind that callers can
// branch on; what() is the engine's own message (never bound values, never
// connection parameters), suitable for a connection's last error text.
//
// db::Abort is the data layer's "abandon the operation" signal: a dataset
// guard or event handler throws it (or any other exception, such as the web
// layer's own abandon) to stop an operation; the dataset leaves its row and
// state as they were and lets the exception pass on unchanged.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace db {

enum class ErrorKind {
  General,            // any other engine error (syntax, missing table, ...)
  Connect,            // a connection could not be opened
  ConnectionLost,     // the connection broke; it will not be reused
  Constraint,         // unique, foreign key, check or not-null violation
  Busy,               // lock or busy timeout
  Overflow,           // a value (a sum of money) left its range
  Parameter,          // a marker without a value, or a bad marker
  UndeclaredType,     // a computed numeric column without a declared type
  Conversion,         // a value could not be read or converted as asked
  TransactionFailed,  // a statement failed earlier in this transaction
  RowNotLocated,      // a dataset row was changed or deleted by someone else
  AmbiguousRow,       // a dataset row matched more than one database row
  PoolExhausted,      // no connection became free in time
  Usage,              // the caller broke a precondition (wrong state, bad name)
};

class Error : public std::runtime_error {
public:
  Error(ErrorKind kind, const std::string& message, std::string sqlState = {})
      : std::runtime_error(message), kind_(kind), sqlState_(std::move(sqlState)) {}
  ErrorKind kind() const { return kind_; }
  // The SQLSTATE on PostgreSQL, the extended result code as text on SQLite.
  const std::string& sqlState() const { return sqlState_; }

private:
  ErrorKind kind_;
  std::string sqlState_;
};

class Abort : public std::exception {
public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace db
