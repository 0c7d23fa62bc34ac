// Exact amounts of money and exact rates.
//
// Money is a count of ten-thousandths held in a signed 64-bit integer, so an
// amount has exactly four decimals and ranges over +-922,337,203,685,477.5807.
//
// Invariants:
//  1. Arithmetic is exact or fails: a sum, difference or negation that would
//     leave the range throws MoneyOverflow; nothing ever wraps.
//  2. There is no implicit conversion to bool, to or from double, or from
//     integers. The one way in from a double is roundedFromDouble (named,
//     explicit, rounding half to even), for engines that hand back a REAL.
//  3. The product of an amount and a rate is rounded half to even to four
//     decimals in C++ (roundedHalfEven); the rate is an exact decimal (Rate),
//     never a double.
//  4. Text form: optional "-", digits, ".", exactly four decimals ("-12.3400").
//     Parsing accepts fewer decimals and refuses more unless they are zeros.
//
// How the engines store it (the schema uses Dialect::columnType):
//  - PostgreSQL: NUMERIC(19,4), exchanged as text.
//  - SQLite: declared type MONEY_INT (INTEGER affinity, since the name contains
//    "INT"), holding the count of ten-thousandths, so SQL sums, differences and
//    comparisons are exact integer work. Record sets recognise MONEY_INT (and
//    NUMERIC(19,4)) as money columns.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace db {

// An amount or product left the range of Money.
class MoneyOverflow : public std::overflow_error {
public:
  explicit MoneyOverflow(const std::string& what) : std::overflow_error(what) {}
};

class Rate;

class Money {
public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Money() = default;  // zero

  // From a count of ten-thousandths (the SQLite storage form).
  static constexpr Money fromRaw(std::int64_t tenThousandths) { return Money(tenThousandths); }
  // Whole units; throws MoneyOverflow when out of range.
  static Money fromUnits(std::int64_t units);
  // The explicit rounding factory: the nearest amount, halves to even.
  // Throws MoneyOverflow for NaN, infinities and values out of range.
  static Money roundedFromDouble(double units);
  // Exact parse of the text form; nullopt for anything malformed, for more
  // than four non-zero decimals, or for a value out of range.
  static std::optional<Money> parse(std::string_view text);
  // As parse, but throws MoneyOverflow when the text is a well-formed number
  // out of range and std::invalid_argument when it is malformed.
  static Money parseOrThrow(std::string_view text);

  static constexpr Money max() { return Money(INT64_MAX); }
  static constexpr Money min() { return Money(INT64_MIN); }

  constexpr std::int64_t raw() const { return raw_; }
  // "-12.3400": always four decimals, no grouping.
  std::string toString() const;
  // For display arithmetic only (sums shown as double by older interfaces).
  double toDouble() const { return static_cast<double>(raw_) / kScale; }

  constexpr bool isZero() const { return raw_ == 0; }
  constexpr bool isNegative() const { return raw_ < 0; }
  constexpr int sign() const { return (raw_ > 0) - (raw_ < 0); }

  explicit operator bool() const = delete;

  Money operator+(Money other) const;
  Money operator-(Money other) const;
  Money operator-() const;
  Money& operator+=(Money other) { return *this = *this + other; }
  Money& operator-=(Money other) { return *this = *this - other; }
  Money abs() const { return raw_ < 0 ? -*this : *this; }

  friend constexpr bool operator==(Money, Money) = default;
  friend constexpr std::strong_ordering operator<=>(Money a, Money b) { return a.raw_ <=> b.raw_; }

private:
  constexpr explicit Money(std::int64_t raw) : raw_(raw) {}
  std::int64_t raw_ = 0;
};

// An exact decimal rate (a currency factor, a percentage): a signed 64-bit
// mantissa and 0..18 decimals. Rates multiply money; they are not money.
class Rate {
public:
  constexpr Rate() = default;  // zero
  // mantissa * 10^-decimals; decimals 0..18 (std::invalid_argument otherwise).
  static Rate fromMantissa(std::int64_t mantissa, int decimals);
  // A Money value read as a rate (the Factor columns are stored as money).
  static Rate fromMoney(Money m) { return fromMantissa(m.raw(), 4); }
  static Rate fromInteger(std::int64_t n) { return fromMantissa(n, 0); }
  // "1.2345", "-0.5", "3": optional sign, digits, optional decimals (at most
  // 18 significant after trailing zeros are dropped). nullopt when malformed.
  static std::optional<Rate> parse(std::string_view text);

  std::int64_t mantissa() const { return mantissa_; }
  int decimals() const { return decimals_; }
  std::string toString() const;
  bool isZero() const { return mantissa_ == 0; }

  friend bool operator==(const Rate& a, const Rate& b);

private:
  std::int64_t mantissa_ = 0;
  int decimals_ = 0;
};

// amount * rate rounded half to even to four decimals. Throws MoneyOverflow
// when the rounded product is out of range.
Money roundedHalfEven(Money amount, const Rate& rate);
// amount / rate rounded half to even to four decimals. Throws
// std::domain_error for a zero rate and MoneyOverflow out of range.
Money roundedHalfEvenQuotient(Money amount, const Rate& rate);

}  // namespace db
