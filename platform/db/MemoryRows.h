// Rows a program makes rather than reads (a list the screen builds), for a
// dataset that holds them in memory (DataSet::openRows).
#pragma once

#include "platform/db/RecordSet.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace db {

// A record set of `rows` under computed columns of these names and types;
// each row holds one value per column, in their order.
inline RecordSet memoryRows(std::initializer_list<std::pair<const char*, FieldType>> columns, std::vector<Row> rows) {
  std::vector<Column> cols;
  for (const auto& [name, type] : columns) {
    Column column;
    column.name = name;
    column.type = type;
    column.isComputed = true;
    cols.push_back(std::move(column));
  }
  return RecordSet(std::move(cols), std::move(rows));
}

}  // namespace db
