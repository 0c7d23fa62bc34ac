// Money and Rate: exact text forms, checked sums, half-even products.
#include "platform/db/Money.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace money_test {

using db::Money;
using db::MoneyOverflow;
using db::Rate;

// Amounts must not slip into conditions, doubles or integers unnoticed.
static_assert(!std::is_convertible_v<Money, bool>);
// Constructibility is tested as well as conversion because an explicit operator bool would pass
// the check above and still let an amount be used in an if.
static_assert(!std::is_constructible_v<bool, Money>);
// A double has to go through roundedFromDouble, which makes the rounding visible at the call.
static_assert(!std::is_constructible_v<Money, double>);
// A bare integer could mean units or ten-thousandths; fromUnits and fromRaw make the caller say
// which.
static_assert(!std::is_constructible_v<Money, std::int64_t>);
static_assert(!std::is_convertible_v<Money, double>);

// Throws on a mistyped literal, so a bad test value cannot pass for an amount.
Money m(const char* text) { return Money::parseOrThrow(text); }
// gtest's ASSERT macros need a function returning void, so a bad text is recorded with EXPECT and
// a zero rate is handed back to let the test go on.
Rate r(const char* text) {
  auto v = Rate::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Rate());
}

// An amount is a 64-bit count of ten-thousandths: "12.5" is 125000, printed again with four
// decimals. Extra decimals pass when they are zeros. The smallest amount has a magnitude one
// larger than the largest, so it cannot be read as a positive 64-bit count and then negated.
TEST(MoneyText, ParsesAndFormatsWithFourDecimals) {
  struct Case {
    const char* label;
    const char* in;
    std::int64_t raw;
    const char* out;
  } cases[] = {
      {"zero", "0", 0, "0.0000"},
      {"whole", "12", 120000, "12.0000"},
      {"one decimal", "12.5", 125000, "12.5000"},
      {"smallest negative", "-0.0001", -1, "-0.0001"},
      {"plus sign", "+3", 30000, "3.0000"},
      {"no integer part", ".5", 5000, "0.5000"},
      {"database text", "1234567.8900", 12345678900, "1234567.8900"},
      {"zero decimals beyond four", "1.50000000", 15000, "1.5000"},
      {"largest", "922337203685477.5807", INT64_MAX, "922337203685477.5807"},
      {"smallest", "-922337203685477.5808", INT64_MIN, "-922337203685477.5808"},
      {"negative below one", "-0.5", -5000, "-0.5000"},
  };
  for (const auto& c : cases) {
    auto v = Money::parse(c.in);
    // Ends the test here on a failed parse, as the next lines dereference v.
    ASSERT_TRUE(v.has_value()) << c.label;
    EXPECT_EQ(v->raw(), c.raw) << c.label;
    EXPECT_EQ(v->toString(), c.out) << c.label;
  }
}

// parse gives the same empty answer for malformed text and for numbers out of range; parseOrThrow
// tells them apart by the exception type. A nonzero fifth decimal is refused rather than rounded.
TEST(MoneyText, RefusesWhatIsNotAnExactAmount) {
  struct Case {
    const char* label;
    const char* in;
    bool overflow;  // a well-formed number out of range, not malformed text
  } cases[] = {
      {"empty", "", false},
      {"sign only", "-", false},
      {"fifth decimal", "1.23456", false},
      {"exponent", "1e5", false},
      {"trailing letter", "12a", false},
      {"leading blank", " 1", false},
      {"two points", "1.2.3", false},
      {"not a number", "NaN", false},
      {"comma grouping", "1,000.00", false},
      {"one past the largest", "922337203685477.5808", true},
      {"one past the smallest", "-922337203685477.5809", true},
      {"far too large", "1000000000000000000000000000000000000", true},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Money::parse(c.in).has_value()) << c.label;
    if (c.overflow) {
      EXPECT_THROW(Money::parseOrThrow(c.in), MoneyOverflow) << c.label;
    } else {
      EXPECT_THROW(Money::parseOrThrow(c.in), std::invalid_argument) << c.label;
    }
  }
}

TEST(MoneyArithmetic, SumsAreExactAndOverflowIsAnError) {
  Money tenth = m("0.0001");
  Money sum;
  // Ten thousand steps of 0.0001 must give exactly 1; binary doubles would drift, because 0.0001
  // has no exact binary form.
  for (int i = 0; i < 10000; ++i) sum += tenth;
  EXPECT_EQ(sum, m("1"));
  EXPECT_TRUE((sum - m("1")).isZero());

  // Evaluated from the left, the subtraction makes room before the addition, so no intermediate
  // sum leaves the range.
  EXPECT_EQ(Money::max() - m("0.0001") + m("0.0001"), Money::max());
  EXPECT_THROW(Money::max() + m("0.0001"), MoneyOverflow);
  EXPECT_THROW(Money::min() - m("0.0001"), MoneyOverflow);
  // The raw minimum has no positive counterpart in 64 bits, so negation and abs must both fail.
  EXPECT_THROW(-Money::min(), MoneyOverflow);
  EXPECT_THROW(Money::min().abs(), MoneyOverflow);
  // 922337203685478 times 10000 is 9223372036854780000, just above the 64-bit maximum; one unit
  // less still fits, as the next line shows.
  EXPECT_THROW(Money::fromUnits(922337203685478), MoneyOverflow);
  EXPECT_EQ(Money::fromUnits(922337203685477).toString(), "922337203685477.0000");
}

TEST(MoneyArithmetic, ComparesBySignedValue) {
  EXPECT_LT(m("-2"), m("-1.9999"));
  EXPECT_LT(m("-0.0001"), Money());
  EXPECT_GT(m("0.0001"), Money());
  EXPECT_EQ(m("5"), Money::fromUnits(5));
  EXPECT_TRUE(m("-3").isNegative());
  EXPECT_EQ(m("-3").sign(), -1);
  EXPECT_EQ(m("-3").abs(), m("3"));
}

// An exact tie goes to the even fourth decimal, and anything off the tie goes to the nearer one. 1
// times 0.00015 lies midway between 0.0001 and 0.0002 and gives 0.0002; 1 times 0.000050001 is
// just past the middle and gives 0.0001. Signs do not change the rule, so negative ties mirror
// positive ones.
TEST(MoneyRounding, ProductsRoundHalfToEvenAtTheFifthDecimal) {
  struct Case {
    const char* label;
    const char* amount;
    const char* rate;
    const char* expected;
  } cases[] = {
      {"half, even stays", "1.0001", "0.5", "0.5000"},            // 0.50005
      {"half, odd goes up", "1.0003", "0.5", "0.5002"},           // 0.50015
      {"negative half, even stays", "-1.0001", "0.5", "-0.5000"},
      {"negative half, odd goes away from zero", "-1.0003", "0.5", "-0.5002"},
      {"exact half of a ten-thousandth", "1", "0.00005", "0.0000"},
      {"three halves", "1", "0.00015", "0.0002"},
      {"just above half", "1", "0.000050001", "0.0001"},
      {"just below half", "1", "0.000049999", "0.0000"},
      {"a double would give 0.0001", "0.0003", "0.5", "0.0002"},
      {"currency factor", "100", "3.75", "375.0000"},
      {"factor stored as money", "1234.5678", "1.0000", "1234.5678"},
      {"large amount", "900000000000.0001", "1", "900000000000.0001"},
      {"negative rate", "10", "-0.125", "-1.2500"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundedHalfEven(m(c.amount), r(c.rate)).toString(), c.expected) << c.label;

  // A factor held as Money becomes a rate by its value, not its raw count: 1.2345 times 2 is
  // 2.4690.
  EXPECT_EQ(roundedHalfEven(m("1.2345"), Rate::fromMoney(m("2"))), m("2.469"));
  EXPECT_THROW(roundedHalfEven(Money::max(), r("2")), MoneyOverflow);
  // The minimum times -1 is one raw unit above the maximum, so changing the sign alone is enough
  // to overflow.
  EXPECT_THROW(roundedHalfEven(Money::min(), r("-1")), MoneyOverflow);
}

// The same tie rule holds for division: 0.0001 / 2 is 0.00005 and falls to 0, while 0.0003 / 2 is
// 0.00015 and rises to 0.0002.
TEST(MoneyRounding, QuotientsRoundHalfToEven) {
  struct Case {
    const char* label;
    const char* amount;
    const char* rate;
    const char* expected;
  } cases[] = {
      {"exact", "375", "3.75", "100.0000"},
      {"a third", "1", "3", "0.3333"},
      {"two thirds", "2", "3", "0.6667"},
      {"half, even stays", "0.0001", "2", "0.0000"},
      {"half, odd goes up", "0.0003", "2", "0.0002"},
      {"negative divisor", "1", "-8", "-0.1250"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundedHalfEvenQuotient(m(c.amount), r(c.rate)).toString(), c.expected) << c.label;
  // A default Rate is zero; dividing by it must throw before an integer division by zero can
  // happen.
  EXPECT_THROW(roundedHalfEvenQuotient(m("1"), Rate()), std::domain_error);
}

TEST(MoneyRounding, DoubleFactoryRoundsToTheNearestTenThousandth) {
  EXPECT_EQ(Money::roundedFromDouble(12.34567), m("12.3457"));
  EXPECT_EQ(Money::roundedFromDouble(-2.5), m("-2.5"));
  // Each double is rounded before the sum, giving raw 1000 + 2000 = 3000, so the usual binary
  // error of 0.1 + 0.2 does not appear.
  EXPECT_EQ(Money::roundedFromDouble(0.1) + Money::roundedFromDouble(0.2), m("0.3"));
  // 1e15 units would be 1e19 ten-thousandths, above the 64-bit limit of about 9.2e18.
  EXPECT_THROW(Money::roundedFromDouble(1e15), MoneyOverflow);
  // NaN compares false with every bound, so a plain range test would let it through.
  EXPECT_THROW(Money::roundedFromDouble(std::numeric_limits<double>::quiet_NaN()), MoneyOverflow);
  EXPECT_THROW(Money::roundedFromDouble(std::numeric_limits<double>::infinity()), MoneyOverflow);
}

// A rate is a whole mantissa and a count of decimals: "3.75" is 375 with 2. Trailing zeros count,
// so "1.50" is 150 with 2, up to the limit of eighteen decimals.
TEST(RateText, KeepsEveryDecimalGiven) {
  struct Case {
    const char* label;
    const char* in;
    std::int64_t mantissa;
    int decimals;
  } cases[] = {
      {"factor", "3.75", 375, 2},
      {"trailing zero kept", "1.50", 150, 2},
      {"zeros beyond eighteen decimals dropped", "0.50000000000000000000", 500000000000000000, 18},
      {"eighteen decimals", "0.000000000000000001", 1, 18},
      {"integer", "-7", -7, 0},
  };
  for (const auto& c : cases) {
    auto v = Rate::parse(c.in);
    ASSERT_TRUE(v.has_value()) << c.label;
    EXPECT_EQ(v->mantissa(), c.mantissa) << c.label;
    EXPECT_EQ(v->decimals(), c.decimals) << c.label;
  }
  // The nineteenth decimal is not zero here, so dropping it would change the value and the text is
  // refused.
  EXPECT_FALSE(Rate::parse("0.0000000000000000001").has_value()) << "nineteen decimals";
  EXPECT_FALSE(Rate::parse("1e-3").has_value());
  // Equality goes by value, although the two hold different mantissas and decimal counts.
  EXPECT_EQ(r("1.5"), r("1.500"));
  EXPECT_EQ(r("3.75").toString(), "3.75");
}

}  // namespace
