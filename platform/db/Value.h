// One typed database value, statement parameters and declared field types.
//
// A Value is exactly one of: null, integer (int64), Money, floating point,
// text (UTF-8), date-time, integer date (yyyymmdd), boolean flag, blob.
// The kind travels with the value; accessors never guess:
//  - asX() returns the value when it is of kind X (and the few lossless
//    readings listed at each accessor), else throws db::Error (Usage);
//  - convertTo(type) is the one place where text, numbers and flags turn
//    into each other, and it refuses anything inexact.
// Names of parameters and fields compare without regard to ASCII case.
#pragma once

#include "platform/db/DateTime.h"
#include "platform/db/Money.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace db {

// The kinds of values and of columns. As a column type, Null means "not known
// before rows are read" (an expression column on SQLite).
enum class FieldType : std::uint8_t { Null, Integer, Money, Float, Text, DateTime, IntDate, Flag, Blob };

const char* fieldTypeName(FieldType t);

// An integer date (year * 10000 + month * 100 + day, 0 for none), kept apart
// from plain integers so that a column declared as one reads as one. The
// calendar routines live with the components; this is only the stored number.
struct IntDate {
  std::int32_t number = 0;
  friend bool operator==(IntDate, IntDate) = default;
  friend auto operator<=>(IntDate, IntDate) = default;
};

struct Blob {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Blob&, const Blob&) = default;
};

class Value {
public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  template <class B>
    requires std::same_as<B, bool>
  Value(B flag) : v_(flag) {}
  Value(Money m) : v_(m) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(DateTime t) : v_(t) {}
  Value(IntDate d) : v_(d) {}
  Value(Blob b) : v_(std::move(b)) {}

  FieldType type() const;
  bool isNull() const { return v_.index() == 0; }

  // Integer; also a flag (0/1) and an integer date's number.
  std::int64_t asInt() const;
  Money asMoney() const;
  // Money, or zero for null (a SUM over no rows, an outer join's missing side).
  Money moneyOrZero() const { return isNull() ? Money() : asMoney(); }
  // Float; also Integer and Money (display arithmetic only).
  double asDouble() const;
  const std::string& asText() const;
  DateTime asDateTime() const;
  // IntDate; also an Integer within 32 bits.
  IntDate asIntDate() const;
  // Flag; also an Integer (non-zero is true).
  bool asFlag() const;
  const Blob& asBlob() const;

  // A display text, also the text-or-empty of a nullable text column: "" for
  // null, Money with four decimals, a date-time in its ISO form, a flag as
  // "1"/"0", a float in its shortest exact form, a blob as lower-case hex.
  std::string toText() const;

  // The same value as a value of type t. Null stays null. Exact only: text is
  // parsed (numbers, Money, ISO date-times, "0"/"1"/"true"/"false" for flags),
  // Integer -> Money counts whole units, Money -> Integer only when whole,
  // Float -> Integer only when integral, Float -> Money by roundedFromDouble.
  // Throws db::Error (Conversion) when the value does not fit.
  Value convertTo(FieldType t) const;

  // Same kind and same value. Use sameValue() for a comparison across
  // numeric kinds.
  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
  std::variant<std::monostate, std::int64_t, Money, double, std::string, DateTime, IntDate, bool, Blob> v_;
};

// Equality across kinds as a lookup would see it: integers, money, integer
// dates and flags compare by numeric value (exactly), floats by value, text
// by bytes (or ASCII case-insensitively when caseInsensitive), nulls equal
// nulls only.
bool sameValue(const Value& a, const Value& b, bool caseInsensitive = false);

// ASCII case-insensitive comparison for names of fields and parameters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toLowerAscii(std::string_view s);
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// The types a statement declares for its computed columns, by result name.
using FieldTypes = std::map<std::string, FieldType, CaseInsensitiveLess>;

// Values for a statement: named (":Name" markers, case-insensitive) and
// positional ("?" slots, and "@" slots where the statement allows them),
// bound in order of appearance.
class Params {
public:
  Params() = default;
  Params(std::initializer_list<std::pair<std::string, Value>> named);

  // Positional values only.
  static Params positional(std::initializer_list<Value> values);
  static Params positional(std::vector<Value> values);

  Params& set(std::string name, Value v);  // replaces a value of the same name
  Params& add(Value v);                    // next positional slot
  // The statement's "@" characters in code are positional slots as well.
  Params& withAtSlots() { atSlots_ = true; return *this; }
  bool hasAtSlots() const { return atSlots_; }

  const Value* find(std::string_view name) const;
  const std::map<std::string, Value, CaseInsensitiveLess>& named() const { return named_; }
  const std::vector<Value>& positionalValues() const { return positional_; }
  bool empty() const { return named_.empty() && positional_.empty(); }

private:
  std::map<std::string, Value, CaseInsensitiveLess> named_;
  std::vector<Value> positional_;
  bool atSlots_ = false;
};

}  // namespace db
