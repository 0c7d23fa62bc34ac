// Exact money arithmetic: checked int64 sums and 128-bit products rounded
// half to even. See Money.h for the invariants.
#include "platform/db/Money.h"

#include <cmath>
#include <stdexcept>

namespace db {
namespace {

using i128 = __int128;

// The index is the exponent. 10^18 is the largest power of ten an int64 holds, which matches the
// 0..18 decimals a Rate may carry, so rate.decimals() can index this table directly.
constexpr std::int64_t kPow10[19] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000};

[[noreturn]] void overflow(const char* what) { throw MoneyOverflow(std::string("Money overflow: ") + what); }

// n / d rounded half to even; d != 0.
i128 divideHalfEven(i128 n, i128 d) {
  // Integer division truncates toward zero, so the correction below only ever moves q one step
  // away from zero.
  i128 q = n / d;
  i128 r = n % d;
  if (r != 0) {
    i128 absR = r < 0 ? -r : r;
    i128 absD = d < 0 ? -d : d;
    // Exactly on a tie the odd quotient moves: 25 / 10 stays at 2, while 35 / 10 goes from 3 to 4.
    bool away = 2 * absR > absD || (2 * absR == absD && (q % 2 != 0));
    // The direction comes from the operands because q may be 0 and carry no sign: -7 / 10
    // truncates to 0 and must become -1.
    if (away) q += ((n < 0) != (d < 0)) ? -1 : 1;
  }
  return q;
}

// Narrowing happens only after the check in 128 bits; what names the failed operation in the
// exception text.
std::int64_t toRawChecked(i128 v, const char* what) {
  if (v > INT64_MAX || v < INT64_MIN) overflow(what);
  return static_cast<std::int64_t>(v);
}

enum class ParseStatus { Ok, Malformed, OutOfRange };

// Reads [sign] digits [. digits] into an unscaled magnitude and a count of
// decimals, dropping trailing zero decimals beyond maxDecimals.
struct Decimal {
  bool negative = false;
  // Always a magnitude; the sign is kept apart and applied by the callers.
  i128 digits = 0;  // all significant digits as one integer
  int decimals = 0;
};

ParseStatus readDecimal(std::string_view text, int maxDecimals, Decimal& out) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    out.negative = text[i] == '-';
    ++i;
  }
  bool anyDigit = false;
  bool big = false;
  // Accumulation stops once the value passes 2^100, so the i128 cannot overflow, even after
  // parseMoney scales it by up to 10^4. Scanning goes on, so that a long number with trailing junk
  // is still reported as Malformed rather than OutOfRange.
  const i128 limit = static_cast<i128>(1) << 100;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    anyDigit = true;
    if (!big) {
      out.digits = out.digits * 10 + (text[i] - '0');
      if (out.digits > limit) big = true;
    }
  }
  std::string_view frac;
  if (i < text.size() && text[i] == '.') {
    std::size_t start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    frac = text.substr(start, i - start);
    // Digits on one side of the point are enough: "5." and ".5" are accepted, "." is not.
    anyDigit = anyDigit || !frac.empty();
  }
  if (!anyDigit || i != text.size()) return ParseStatus::Malformed;
  while (!frac.empty() && static_cast<int>(frac.size()) > maxDecimals && frac.back() == '0') frac.remove_suffix(1);
  // With a limit of 4, "1.23400" has been cut to "1.2340" by now, but "1.23456" is refused rather
  // than rounded.
  if (static_cast<int>(frac.size()) > maxDecimals) return ParseStatus::Malformed;
  for (char c : frac) {
    if (!big) {
      out.digits = out.digits * 10 + (c - '0');
      if (out.digits > limit) big = true;
    }
  }
  out.decimals = static_cast<int>(frac.size());
  return big ? ParseStatus::OutOfRange : ParseStatus::Ok;
}

ParseStatus parseMoney(std::string_view text, std::int64_t& raw) {
  Decimal d;
  ParseStatus st = readDecimal(text, 4, d);
  if (st != ParseStatus::Ok) return st;
  i128 v = d.digits;
  // Scales to ten-thousandths: "12.34" arrives as 1234 with 2 decimals and becomes 123400.
  for (int k = d.decimals; k < 4; ++k) v *= 10;
  if (d.negative) v = -v;
  // The sign is applied before this check because the range is asymmetric: "-922337203685477.5808"
  // fits, the same digits without the minus do not. raw is written only on success.
  if (v > INT64_MAX || v < INT64_MIN) return ParseStatus::OutOfRange;
  raw = static_cast<std::int64_t>(v);
  return ParseStatus::Ok;
}

std::string fixedText(std::int64_t mantissa, int decimals) {
  bool neg = mantissa < 0;
  // The magnitude of INT64_MIN does not fit an int64.
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(mantissa)
                               : static_cast<unsigned long long>(mantissa);
  std::string digits = std::to_string(mag);
  // Pads so that at least one digit stands before the point: -5 with 4 decimals becomes "00005",
  // then "-0.0005".
  if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string out = neg ? "-" : "";
  if (decimals == 0) return out + digits;
  out += digits.substr(0, digits.size() - decimals);
  out += '.';
  out += digits.substr(digits.size() - decimals);
  return out;
}

}  // namespace

Money Money::fromUnits(std::int64_t units) {
  std::int64_t raw;
  // The builtin reports overflow instead of running into undefined signed overflow.
  if (__builtin_mul_overflow(units, kScale, &raw)) overflow("units out of range");
  return Money(raw);
}

Money Money::roundedFromDouble(double units) {
  // NaN would slip through the range comparisons below, since both are false for it, and reach the
  // integer cast.
  if (!std::isfinite(units)) overflow("not a finite number");
  // nearbyint rounds half to even in the default rounding mode.
  double raw = std::nearbyint(units * static_cast<double>(kScale));
  // The bounds are 2^63 and -2^63, both exact as doubles. INT64_MAX is not, hence >= above but <
  // below. This also catches a finite input whose scaling overflowed to infinity.
  if (raw >= 9223372036854775808.0 || raw < -9223372036854775808.0) overflow("value out of range");
  return Money(static_cast<std::int64_t>(raw));
}

std::optional<Money> Money::parse(std::string_view text) {
  std::int64_t raw = 0;
  if (parseMoney(text, raw) != ParseStatus::Ok) return std::nullopt;
  return Money(raw);
}

Money Money::parseOrThrow(std::string_view text) {
  std::int64_t raw = 0;
  switch (parseMoney(text, raw)) {
    case ParseStatus::Ok: return Money(raw);
    // No break is needed, as overflow never returns; only malformed text reaches the throw after
    // the switch.
    case ParseStatus::OutOfRange: overflow("amount out of range");
    case ParseStatus::Malformed: break;
  }
  throw std::invalid_argument("not an amount: " + std::string(text));
}

std::string Money::toString() const { return fixedText(raw_, 4); }

Money Money::operator+(Money other) const {
  std::int64_t r;
  if (__builtin_add_overflow(raw_, other.raw_, &r)) overflow("sum out of range");
  return Money(r);
}

Money Money::operator-(Money other) const {
  std::int64_t r;
  if (__builtin_sub_overflow(raw_, other.raw_, &r)) overflow("difference out of range");
  return Money(r);
}

Money Money::operator-() const {
  // INT64_MIN has no positive counterpart in an int64. abs() negates through here, so it throws
  // for Money::min() too.
  if (raw_ == INT64_MIN) overflow("negation out of range");
  return Money(-raw_);
}

Rate Rate::fromMantissa(std::int64_t mantissa, int decimals) {
  // Keeps every later kPow10 lookup by decimals_ within the table.
  if (decimals < 0 || decimals > 18) throw std::invalid_argument("rate decimals must be 0..18");
  Rate r;
  r.mantissa_ = mantissa;
  r.decimals_ = decimals;
  return r;
}

std::optional<Rate> Rate::parse(std::string_view text) {
  Decimal d;
  if (readDecimal(text, 18, d) != ParseStatus::Ok) return std::nullopt;
  i128 v = d.negative ? -d.digits : d.digits;
  // Unlike Money::parseOrThrow, callers cannot tell a mantissa that is too large from malformed
  // text.
  if (v > INT64_MAX || v < INT64_MIN) return std::nullopt;
  return fromMantissa(static_cast<std::int64_t>(v), d.decimals);
}

std::string Rate::toString() const { return fixedText(mantissa_, decimals_); }

bool operator==(const Rate& a, const Rate& b) {
  // Equal values with different decimals: compare at the larger scale.
  int d = a.decimals_ > b.decimals_ ? a.decimals_ : b.decimals_;
  // Rates keep their written scale, so 1.5 is (15, 1) and 1.50 is (150, 2); at scale 2 both give
  // 150. An int64 times 10^18 stays below 2^123, so neither product overflows.
  i128 x = static_cast<i128>(a.mantissa_) * kPow10[d - a.decimals_];
  i128 y = static_cast<i128>(b.mantissa_) * kPow10[d - b.decimals_];
  return x == y;
}

Money roundedHalfEven(Money amount, const Rate& rate) {
  // Two int64 factors give at most 2^126, so the product is exact and rounding happens once. For
  // 0.0025 * 0.5, 25 * 5 = 125, divided by 10 is a tie at 12.5 and gives 12, or 0.0012.
  i128 product = static_cast<i128>(amount.raw()) * rate.mantissa();
  return Money::fromRaw(toRawChecked(divideHalfEven(product, kPow10[rate.decimals()]), "product out of range"));
}

Money roundedHalfEvenQuotient(Money amount, const Rate& rate) {
  if (rate.isZero()) throw std::domain_error("division of an amount by a zero rate");
  // Multiplying by the rate's scale first keeps the division to a single rounding: 10.0000 / 1.5
  // is 100000 * 10 / 15, which rounds to 66667, or 6.6667.
  i128 scaled = static_cast<i128>(amount.raw()) * kPow10[rate.decimals()];
  return Money::fromRaw(toRawChecked(divideHalfEven(scaled, rate.mantissa()), "quotient out of range"));
}

}  // namespace db
