// The complete, typed result of a query.
//
// A RecordSet is read to the end before the query call returns, so no cursor,
// lock or snapshot stays open behind it and it may outlive its connection.
//
// Invariants:
//  1. Every row has columnCount() values; a value is null or of its column's
//     type (a column of type Null, an expression column on SQLite whose type
//     is only known from its values, holds values of their stored kind).
//  2. Column names are looked up without regard to ASCII case; the first
//     column of a name wins. PostgreSQL folds unquoted names to lower case, so
//     names read back may differ in case from the statement's spelling.
//  3. Money columns are known before rows are read: table columns from the
//     schema (NUMERIC(19,4) / MONEY_INT), computed ones from the statement's
//     declared types.
#pragma once

#include "platform/db/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace db {

struct Column {
  std::string name;
  FieldType type = FieldType::Null;
  bool isComputed = false;  // not a plain reference to a table column
  bool isDeclared = false;  // the type came from the statement's declaration
  std::string baseTable;    // origin of a plain column reference (engine spelling)
  std::string baseColumn;
  // The engine's type text: SQLite's declared type as written ("MONEY_INT",
  // "VARCHAR(24)", empty for an expression), PostgreSQL's type name
  // ("numeric(19,4)", "varchar(24)", "int2", "timestamp").
  std::string engineType;
};

using Row = std::vector<Value>;

class RecordSet {
public:
  RecordSet() = default;
  RecordSet(std::vector<Column> columns, std::vector<Row> rows);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::size_t columnCount() const { return columns_.size(); }
  const std::vector<Column>& columns() const { return columns_; }
  const Column& column(std::size_t i) const { return columns_.at(i); }

  std::optional<std::size_t> findColumn(std::string_view name) const;
  // Throws db::Error (Usage) naming the column when there is none.
  std::size_t columnIndex(std::string_view name) const;

  const Value& value(std::size_t row, std::size_t col) const { return rows_.at(row).at(col); }
  const Value& value(std::size_t row, std::string_view name) const { return rows_.at(row).at(columnIndex(name)); }
  const Row& row(std::size_t i) const { return rows_.at(i); }
  const std::vector<Row>& rows() const { return rows_; }
  // Hands the rows over to a caller that keeps them (a dataset), leaving
  // this record set without rows.
  std::vector<Row> takeRows() { return std::exchange(rows_, {}); }
  // The first column of the first row; a null value when there is no row.
  const Value& scalar() const;

  // A row with access by name.
  class RowRef {
  public:
    RowRef(const RecordSet& rs, std::size_t i) : rs_(&rs), i_(i) {}
    const Value& operator[](std::size_t col) const { return rs_->value(i_, col); }
    const Value& operator[](std::string_view name) const { return rs_->value(i_, name); }
    std::size_t index() const { return i_; }

  private:
    const RecordSet* rs_;
    std::size_t i_;
  };
  class Iterator {
  public:
    Iterator(const RecordSet& rs, std::size_t i) : rs_(&rs), i_(i) {}
    RowRef operator*() const { return RowRef(*rs_, i_); }
    Iterator& operator++() { ++i_; return *this; }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

  private:
    const RecordSet* rs_;
    std::size_t i_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, rows_.size()); }
  RowRef operator[](std::size_t i) const { return RowRef(*this, i); }

private:
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t> byLowerName_;
};

}  // namespace db
