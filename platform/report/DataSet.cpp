// Field lookup and the in-memory dataset; see DataSet.h.
#include "platform/report/DataSet.h"

#include <stdexcept>

namespace report {

long DataSet::fieldIndex(std::string_view name) const {
  // The first match wins: of two fields whose names differ only in letter case, the later one
  // cannot be reached by name, only by its index.
  for (std::size_t i = 0; i < fieldCount(); ++i)
    if (sameName(fieldName(i), name)) return static_cast<long>(i);
  return -1;
}

void TableDataSet::addRow(std::vector<Value> row) {
  if (row.size() != fields_.size())
    throw std::invalid_argument("row has " + std::to_string(row.size()) + " values for " +
                                std::to_string(fields_.size()) + " fields");
  rows_.push_back(std::move(row));
}

}  // namespace report
