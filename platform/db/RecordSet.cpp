// Record sets: rows with case-insensitive column lookup.
#include "platform/db/RecordSet.h"

#include "platform/db/Error.h"

namespace db {

// Builds the lower-case name index once from the columns, so that findColumn, and columnIndex on
// top of it, are a single hash lookup.
RecordSet::RecordSet(std::vector<Column> columns, std::vector<Row> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {
  // emplace leaves an existing key alone: columns "ID" and "id" both give "id", which stays at 0.
  for (std::size_t i = 0; i < columns_.size(); ++i) byLowerName_.emplace(toLowerAscii(columns_[i].name), i);
}

std::optional<std::size_t> RecordSet::findColumn(std::string_view name) const {
  auto it = byLowerName_.find(toLowerAscii(name));
  if (it == byLowerName_.end()) return std::nullopt;
  return it->second;
}

std::size_t RecordSet::columnIndex(std::string_view name) const {
  if (auto i = findColumn(name)) return *i;
  throw Error(ErrorKind::Usage, "no column named \"" + std::string(name) + "\" in the record set");
}

const Value& RecordSet::scalar() const {
  // Static, because the returned reference must outlive the call.
  static const Value null;
  if (rows_.empty() || columns_.empty()) return null;
  return rows_.front().front();
}

}  // namespace db
