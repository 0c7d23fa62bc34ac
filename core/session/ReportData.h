// Database rows as report data: the report engine reads datasets through
// report::DataSet and knows nothing of the data layer, so the report forms
// hand their record sets and form datasets to it through these adapters.
//
// Invariants:
//   1. Values keep their meaning: money stays an exact count of
//      ten-thousandths, an integer date stays an integer date, a date-time keeps
//      its day and its milliseconds, a flag prints as a truth value, null stays
//      null. A blob has no printed form and reads as null.
//   2. Field names are the columns' names as the engine returned them; the
//      report matches them without regard to letter case.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/db/DataSet.h"
#include "platform/db/RecordSet.h"
#include "platform/report/DataSet.h"
#include "platform/report/Value.h"

// The report value of one database value (invariant 1).
report::Value ToReportValue(const db::Value& v);

// A record set as a report dataset. It keeps its own copy of the rows, so the
// record set it was made from may go away.
class RecordSetReportData final : public report::DataSet {
public:
  explicit RecordSetReportData(db::RecordSet rows) : rows_(std::move(rows)) {}

  std::size_t rowCount() const override { return rows_.size(); }
  std::size_t fieldCount() const override { return rows_.columnCount(); }
  std::string_view fieldName(std::size_t field) const override { return rows_.column(field).name; }
  report::Value value(std::size_t row, std::size_t field) const override {
    return ToReportValue(rows_.value(row, field));
  }

  const db::RecordSet& rows() const { return rows_; }

private:
  db::RecordSet rows_;
};

// An open form dataset as a report dataset, calculated and lookup fields
// included. A view: the dataset must stay open and in browse state, with its
// rows unchanged, while a report that binds it renders.
class DataSetReportData final : public report::DataSet {
public:
  explicit DataSetReportData(const db::DataSet& data) : data_(data) {}

  std::size_t rowCount() const override { return data_.isActive() ? data_.recordCount() : 0; }
  std::size_t fieldCount() const override { return data_.fields().size(); }
  std::string_view fieldName(std::size_t field) const override { return data_.fields().at(field).name; }
  report::Value value(std::size_t row, std::size_t field) const override {
    return ToReportValue(data_.valueAt(row, data_.fields().at(field).name));
  }

private:
  const db::DataSet& data_;
};
