// Tx11DateField: a date kept in an integer column of a dataset (a date
// number yyyymmdd, see IntDate.h), read and typed as text "d-m-yyyy".
//
// The field is a view on one field of a db::DataSet: it holds no value of
// its own, so it always shows the dataset's current row (the edit buffer
// while editing) and writes go through DataSet::setField, which converts
// the number to the column's type (Integer, or IntDate when declared so).
//
// Invariants:
//  1. The dataset outlives the field; the field names one data field of it.
//  2. A write that is refused (a bad text) throws before touching the
//     dataset, so the field keeps its previous value and the dataset its
//     state.
//  3. Refusals are db::Error (Conversion) whose text is the library's fixed
//     message, in the language of LibraryBiDiMode: "Invalid date value.",
//     "Invalid Hijri date.", or the conversion message of a part that is no
//     integer.
//  4. Reading and writing need what the dataset needs: reads an open dataset,
//     writes the Edit or Insert state (db::Error Usage otherwise).
#pragma once

#include "platform/db/DataSet.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

class Tx11DateField {
public:
  // The characters a date edit lets through: the digits and the separators.
  static constexpr std::string_view ValidChars = "0123456789-./:\\";
  static bool IsValidChar(char c);

  Tx11DateField(db::DataSet& dataSet, std::string fieldName);

  db::DataSet& DataSet() const { return *dataSet_; }
  const std::string& FieldName() const { return fieldName_; }

  // ---- Reading ----------------------------------------------------------------
  bool IsNull() const;
  // The stored number; 0 when Null.
  std::int32_t AsInteger() const;
  // The number as an integer value, or null.
  db::Value AsVariant() const;
  // DateNumToDate of the number: midnight of that day, 0.0 when the number
  // is no real Gregorian day (Null included).
  double AsDateTime() const;
  // "d-m-yyyy" (day and month unpadded, the year to four digits), "" when
  // Null. Display and edit text are the same.
  std::string AsString() const;
  std::string DisplayText() const { return AsString(); }
  std::string EditText() const { return AsString(); }

  // ---- Writing -------------------------------------------------------------------
  void SetAsInteger(std::int32_t dateNum);
  // DateToDateNum of the value (its day; 0 for a value not above 0).
  void SetAsDateTime(double dateTime);
  // A number (any integer kind) is stored as it is; null clears the field.
  // Other kinds are converted as DataSet::setField converts them.
  void SetAsVariant(const db::Value& value);
  // "" clears the field. Otherwise exactly three parts "d-m-y" separated by
  // any of - . / : \, with day 1..31, month 1..12 and a year 1900..2100
  // (Gregorian: the day must exist) or 1300..1500 (Hijri: day at most 30).
  // Errors: db::Error (Conversion), see the invariants.
  void SetAsString(std::string_view text);
  // What the user typed: "" shows "Incorrect number." in the session's
  // browser and clears the field; any other text as SetAsString.
  void SetEditText(std::string_view text);
  void Clear();

private:
  db::DataSet* dataSet_;
  std::string fieldName_;
};
