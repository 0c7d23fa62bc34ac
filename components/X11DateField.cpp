// Tx11DateField: reading and writing a date number of a dataset field as
// text; see X11DateField.h.
#include "components/X11DateField.h"

#include "components/Dialogs.h"
#include "components/IntDate.h"
#include "components/Utils.h"
#include "platform/db/Error.h"

#include <cassert>

namespace {

// Reads and writes one integer dataset column as a date while holding no value of its own: reads
// go to the dataset's current row, and writes end in setField. Typed text enters at SetEditText,
// which hands anything not empty to SetAsString. There it is parsed in full before the dataset is
// touched, so a text refused here with a Conversion error leaves the field as it was.
[[noreturn]] void refuse(const std::string& message) { throw db::Error(db::ErrorKind::Conversion, message); }

// The first of the three parts that is no integer, for the conversion message.
std::string firstNonNumber(std::string_view text) {
  // GetToken takes parts off the front of this copy, so each pass sees the next one: for
  // "5-x-2020" the first pass takes "5" and the second returns "x".
  std::string rest(text);
  for (int i = 0; i < 3; ++i) {
    std::string token = GetToken(rest, DateFieldSeparators);
    if (!TryStrToInt(token)) return token;
  }
  return std::string(text);
}

}  // namespace

bool Tx11DateField::IsValidChar(char c) { return ValidChars.find(c) != std::string_view::npos; }

Tx11DateField::Tx11DateField(db::DataSet& dataSet, std::string fieldName)
    : dataSet_(&dataSet), fieldName_(std::move(fieldName)) {
  assert(!fieldName_.empty());
}

bool Tx11DateField::IsNull() const { return dataSet_->field(fieldName_).isNull(); }

std::int32_t Tx11DateField::AsInteger() const {
  const db::Value v = dataSet_->field(fieldName_);
  if (v.isNull()) return 0;
  return static_cast<std::int32_t>(v.asInt());
}

db::Value Tx11DateField::AsVariant() const {
  if (IsNull()) return {};
  return db::Value(AsInteger());
}

double Tx11DateField::AsDateTime() const { return DateNumToDate(AsInteger()); }

std::string Tx11DateField::AsString() const {
  // Null is tested first because AsInteger turns it into 0, which would be spelled out as a date
  // of zeros. A stored 20240305 gives "5-3-2024".
  if (IsNull()) return {};
  // Spelled out rather than IntDate::text, which shows the number 0 as no date.
  const std::int32_t n = AsInteger();
  return std::to_string(DateNumDay(n)) + "-" + std::to_string(DateNumMonth(n)) + "-" + IntToStrPadZ(4, DateNumYear(n));
}

void Tx11DateField::SetAsInteger(std::int32_t dateNum) { dataSet_->setField(fieldName_, db::Value(dateNum)); }

void Tx11DateField::SetAsDateTime(double dateTime) { SetAsInteger(DateToDateNum(dateTime)); }

void Tx11DateField::SetAsVariant(const db::Value& value) {
  if (value.isNull()) return Clear();
  if (value.type() == db::FieldType::IntDate) return SetAsInteger(value.asIntDate().number);
  dataSet_->setField(fieldName_, value);
}

void Tx11DateField::SetAsString(std::string_view text) {
  if (text.empty()) return Clear();
  const DateTextResult r = IntDate::parseStrict(text);
  // The refusing cases need no break because refuse never returns. The refusal after the switch
  // answers an error value that no case names.
  switch (r.error) {
    case DateTextError::None: return SetAsInteger(r.date.number());
    case DateTextError::InvalidDate:
      refuse(BiDiText("قيمة التاريخ غير صحيحة.", "Invalid date value."));
    case DateTextError::InvalidHijriDate:
      refuse(BiDiText("قيمة التاريخ الهجري غير صحيحة.", "Invalid Hijri date."));
    case DateTextError::NotANumber:
      refuse("'" + firstNonNumber(text) + "' is not a valid integer value.");
  }
  refuse(BiDiText("قيمة التاريخ غير صحيحة.", "Invalid date value."));
}

void Tx11DateField::SetEditText(std::string_view text) {
  if (text.empty()) {
    // SetAsString clears on empty text without a word; an empty entry by the user is reported
    // first and then cleared.
    ShowError(BiDiText("الرقم غير صحيح.", "Incorrect number."));
    Clear();
    return;
  }
  SetAsString(text);
}

void Tx11DateField::Clear() { dataSet_->setField(fieldName_, db::Value()); }
