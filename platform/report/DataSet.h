// The data a report prints: a dataset is rows of named typed values, bound to
// the report by the name its template uses. The engine reads datasets only
// through this interface, so any record set can be adapted to it.
//
// Invariants:
//   1. Rows are addressed by index 0 .. rowCount()-1 and do not change while a
//      report renders (the engine reads them twice when it counts pages first).
//   2. Field names are matched without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Value.h"

namespace report {

class DataSet {
public:
  virtual ~DataSet() = default;
  virtual std::size_t rowCount() const = 0;
  virtual std::size_t fieldCount() const = 0;
  virtual std::string_view fieldName(std::size_t field) const = 0;
  virtual Value value(std::size_t row, std::size_t field) const = 0;

  // Index of the field named `name` (case-insensitive); -1 when there is none.
  long fieldIndex(std::string_view name) const;
};

// A dataset held in memory: fixed columns, rows appended whole.
class TableDataSet final : public DataSet {
public:
  explicit TableDataSet(std::vector<std::string> fields) : fields_(std::move(fields)) {}

  // Appends a row; throws std::invalid_argument unless it has one value per field.
  void addRow(std::vector<Value> row);

  std::size_t rowCount() const override { return rows_.size(); }
  std::size_t fieldCount() const override { return fields_.size(); }
  std::string_view fieldName(std::size_t field) const override { return fields_.at(field); }
  Value value(std::size_t row, std::size_t field) const override { return rows_.at(row).at(field); }

private:
  std::vector<std::string> fields_;
  std::vector<std::vector<Value>> rows_;
};

}  // namespace report
