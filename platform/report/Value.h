// Values that flow through a report: dataset fields, variables, the answers of
// the value callback and the results of expressions.
//
// Invariants:
//   1. Money is an exact int64 count of ten-thousandths; no operation here turns
//      it into a double. Products and quotients are rounded half to even, and
//      overflow is an error, never a wrap.
//   2. An integer date is year * 10000 + month * 100 + day, 0 meaning no date; a
//      date-time is such a date plus milliseconds since midnight (no time zone).
//   3. Text is UTF-8 and is never parsed as an expression, wherever it came from.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace report {

// Any failure while preparing or rendering a report (as opposed to loading a
// template, which throws TemplateError).
class ReportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct Money {
  std::int64_t units = 0;  // ten-thousandths
  auto operator<=>(const Money&) const = default;
};

struct IntDate {
  std::int32_t value = 0;  // yyyymmdd, 0 = no date
  auto operator<=>(const IntDate&) const = default;
};

struct DateTime {
  std::int32_t date = 0;    // yyyymmdd
  std::int32_t millis = 0;  // since midnight
  auto operator<=>(const DateTime&) const = default;
};

class Value {
public:
  enum class Kind { Null, Bool, Integer, Money, Float, Text, DateTime, IntDate };

  Value() = default;
  static Value boolean(bool b) { return Value(Store(std::in_place_index<1>, b)); }
  static Value integer(std::int64_t i) { return Value(Store(std::in_place_index<2>, i)); }
  static Value money(Money m) { return Value(Store(std::in_place_index<3>, m)); }
  static Value moneyUnits(std::int64_t units) { return money(Money{units}); }
  static Value floating(double d) { return Value(Store(std::in_place_index<4>, d)); }
  static Value text(std::string s) { return Value(Store(std::in_place_index<5>, std::move(s))); }
  static Value dateTime(DateTime d) { return Value(Store(std::in_place_index<6>, d)); }
  static Value intDate(std::int32_t yyyymmdd) {
    return Value(Store(std::in_place_index<7>, IntDate{yyyymmdd}));
  }
  // Decimal text such as "-1234.5" as money; nullopt when it is not a number
  // with at most four decimals inside the int64 range.
  static std::optional<Value> moneyFromText(std::string_view decimal);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isNumber() const {
    return kind() == Kind::Integer || kind() == Kind::Money || kind() == Kind::Float;
  }

  // Accessors; each requires the matching kind.
  bool asBool() const { return std::get<1>(v_); }
  std::int64_t asInteger() const { return std::get<2>(v_); }
  Money asMoney() const { return std::get<3>(v_); }
  double asFloat() const { return std::get<4>(v_); }
  const std::string& asText() const { return std::get<5>(v_); }
  DateTime asDateTime() const { return std::get<6>(v_); }
  IntDate asIntDate() const { return std::get<7>(v_); }

  // Exact equality of kind and content (not the loose comparison of expressions).
  bool operator==(const Value&) const = default;

private:
  using Store = std::variant<std::monostate, bool, std::int64_t, Money, double, std::string,
                             DateTime, IntDate>;
  explicit Value(Store s) : v_(std::move(s)) {}
  Store v_;
};

// Parses an exact decimal ("12", "-0.5", "1234.5678"); nullopt for anything
// else, including more than four decimals or a value outside int64.
std::optional<std::int64_t> parseMoneyUnits(std::string_view text);

// The plain decimal text of an amount: at least two decimals, up to four when
// the amount has them ("5.00", "-1250.75", "0.1234"); no grouping.
std::string moneyText(Money m);

// Text of a value when no display format applies: numbers plainly, money as
// moneyText, dates as dd/mm/yyyy (with hh:nn:ss when a date-time has a time),
// booleans as "True"/"False", null and the integer date 0 as "".
std::string displayText(const Value& v);

// Number formatting with a pattern of the usual kind: "#,##0.00", "0.###",
// sections "positive;negative;zero" ("#,##0.00;(#,##0.00);-"), literal text in
// quotes or outside the digit placeholders. Decimals are rounded half away from
// zero, exactly for integers and money. Throws ReportError when `v` is not a
// number or null (null formats as zero).
std::string formatNumber(const Value& v, std::string_view pattern);

// Date formatting: yyyy yy mm m dd d hh h nn n ss s zzz, quoted literals; "mm"
// right after an hour token means minutes. Accepts date-times, integer dates and
// integers read as yyyymmdd; null and the date 0 give "". Throws ReportError for
// other kinds or an integer that is not a plausible yyyymmdd.
std::string formatDate(const Value& v, std::string_view pattern);

// True when `pattern` is a usable number or date pattern; `why` gets the reason.
bool checkNumberPattern(std::string_view pattern, std::string* why);
bool checkDatePattern(std::string_view pattern, std::string* why);

// ASCII case-insensitive equality, the rule for every name in a template.
bool sameName(std::string_view a, std::string_view b);
std::string lowerName(std::string_view s);

}  // namespace report
