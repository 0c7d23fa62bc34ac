// Values of the report engine: exact money text, number and date display
// formats, and the arithmetic that expressions and sums use.
#include "platform/report/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/report/Expression.h"

namespace {

using namespace report;

// Runs tables of cases through money parsing, number and date formatting, default display,
// arithmetic and comparison. Money is a 64-bit count of ten-thousandths, so 12 is held as 120000
// units, and the expected values are written in those units. Refusal takes different forms:
// parsing money gives no value, checking a pattern returns false, and formatting, calculating or
// comparing unsuitable values throws ReportError.
TEST(ReportValue, MoneyTextParsesExactly) {
  struct Case {
    const char* label;
    const char* text;
    std::optional<std::int64_t> units;
  };
  // Digits past the fourth decimal are accepted only when they are zero: "1.50000" gives 15000,
  // while "1.00001" is refused instead of rounded. The largest amount is the 64-bit maximum,
  // 9223372036854775807 units, so one more unit no longer fits.
  const Case cases[] = {
      {"whole number", "12", 120000},
      {"negative with decimals", "-1250.75", -12507500},
      {"four decimals", "0.1234", 1234},
      {"trailing zeros past four decimals", "1.50000", 15000},
      {"fifth decimal not zero", "1.00001", std::nullopt},
      {"leading point", ".5", 5000},
      {"plus sign", "+3", 30000},
      {"largest amount", "922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
      {"one past the largest", "922337203685477.5808", std::nullopt},
      {"empty", "", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"letters", "12a", std::nullopt},
      {"grouping is not accepted", "1,000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMoneyUnits(c.text), c.units) << c.label;
}

TEST(ReportValue, MoneyTextShowsTwoToFourDecimals) {
  struct Case {
    std::int64_t units;
    const char* text;
  };
  // Zeros are trimmed from the right, but two decimals stay: 10 units are 0.0010 and show as
  // "0.001", while 50000 show as "5.00". For -5000 the whole part is zero, so the sign cannot be
  // taken from it.
  const Case cases[] = {{50000, "5.00"}, {-12507500, "-1250.75"}, {1234, "0.1234"}, {10, "0.001"}, {-5000, "-0.50"}, {0, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(moneyText(report::Money{c.units}), c.text) << c.units;
}

TEST(ReportValue, NumberFormats) {
  struct Case {
    const char* label;
    Value value;
    const char* pattern;
    const char* text;
  };
  // Display rounds halves away from zero: 1250 units are 0.125 and print as "0.13". A carry can
  // lengthen the whole part and add a separator, as 9999.9950 becomes "10,000.00". The sign is
  // settled after rounding, so -0.0001 prints as "0.00". Sections split by semicolons serve
  // positive, negative and zero values, and the negative section brings its own marks, so no minus
  // is added to "(1.50)".
  const Case cases[] = {
      {"grouping and two decimals", Value::moneyUnits(12345678900), "#,##0.00", "1,234,567.89"},
      {"half away from zero, up", Value::moneyUnits(1250), "0.00", "0.13"},
      {"half away from zero, negative", Value::moneyUnits(-1250), "0.00", "-0.13"},
      {"below half stays", Value::moneyUnits(1249), "0.00", "0.12"},
      {"rounding carries into the integer part", Value::moneyUnits(99999950), "#,##0.00", "10,000.00"},
      {"optional decimals drop", Value::moneyUnits(15000), "0.##", "1.5"},
      {"optional decimals kept", Value::moneyUnits(12500), "0.0#", "1.25"},
      {"integer", Value::integer(-1234567), "#,##0", "-1,234,567"},
      {"minimum integer digits", Value::integer(7), "000", "007"},
      {"negative section", Value::moneyUnits(-15000), "#,##0.00;(#,##0.00)", "(1.50)"},
      {"zero section", Value::integer(0), "#,##0.00;(#,##0.00);'-'", "-"},
      {"negative rounding to zero shows no sign", Value::moneyUnits(-1), "0.00", "0.00"},
      {"literal prefix and suffix", Value::moneyUnits(10000), "'SAR '0.00' only'", "SAR 1.00 only"},
      {"null formats as zero", Value(), "0.00", "0.00"},
      {"floating point value", Value::floating(2.675), "0.0", "2.7"},
      {"largest amount keeps every digit", Value::moneyUnits(std::numeric_limits<std::int64_t>::max()), "#,##0.0000",
       "922,337,203,685,477.5807"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.pattern), c.text) << c.label;
  // Text is refused even when it reads as a number; nothing converts it on the way.
  EXPECT_THROW(formatNumber(Value::text("12"), "0.00"), ReportError) << "text is not a number";
}

TEST(ReportValue, BadNumberPatternsAreRefused) {
  const char* patterns[] = {"text only", "0.0.0", "0;0;0;0", "0 apples 0", "'unterminated 0"};
  for (const char* p : patterns) {
    // Declared inside the loop so that each pattern starts with an empty reason; otherwise a
    // message left by an earlier pattern would satisfy the check.
    std::string why;
    EXPECT_FALSE(checkNumberPattern(p, &why)) << p;
    EXPECT_FALSE(why.empty()) << p;
  }
}

TEST(ReportValue, DateFormats) {
  struct Case {
    const char* label;
    Value value;
    const char* pattern;
    const char* text;
  };
  // Integer dates pack year, month and day as yyyymmdd, and the time of day counts milliseconds
  // from midnight: 13:07:09.042 is 47229042. The token mm means the month, except after hours,
  // where it means minutes, so one pattern prints 03 and then 07 for it. The Hijri date is printed
  // digit by digit without calendar conversion. A zero date and a null both give empty text.
  const Case cases[] = {
      {"integer date", Value::intDate(20240305), "dd/mm/yyyy", "05/03/2024"},
      {"short tokens", Value::intDate(20240305), "d-m-yy", "5-3-24"},
      {"Hijri integer date prints its own digits", Value::intDate(14450921), "yyyy/mm/dd", "1445/09/21"},
      {"plain integer read as yyyymmdd", Value::integer(19991231), "yyyy-mm-dd", "1999-12-31"},
      {"date-time with minutes after hours", Value::dateTime({20240305, (13 * 3600 + 7 * 60 + 9) * 1000 + 42}),
       "yyyy/mm/dd hh:mm:ss.zzz", "2024/03/05 13:07:09.042"},
      {"nn for minutes", Value::dateTime({20240305, 61 * 60 * 1000}), "hh:nn", "01:01"},
      {"quoted literal", Value::intDate(20240305), "'Date' dd", "Date 05"},
      {"no date", Value::intDate(0), "dd/mm/yyyy", ""},
      {"null", Value(), "dd/mm/yyyy", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDate(c.value, c.pattern), c.text) << c.label;
  EXPECT_THROW(formatDate(Value::integer(20241340), "dd/mm/yyyy"), ReportError) << "month 13";
  // A plain integer can stand for a date, but money cannot, even though it is also held as an
  // integer.
  EXPECT_THROW(formatDate(Value::moneyUnits(1), "dd/mm/yyyy"), ReportError) << "money is not a date";
  // The reason output is optional, so a null pointer must be accepted here.
  EXPECT_FALSE(checkDatePattern("dddd", nullptr)) << "day names are not offered";
}

TEST(ReportValue, DefaultDisplay) {
  struct Case {
    Value value;
    const char* text;
  };
  // A date-time at midnight shows the date alone; with 3600000 milliseconds, one hour, the time is
  // added. Brackets in a text value are printed as they stand, not evaluated as an expression.
  const Case cases[] = {
      {Value(), ""},
      {Value::boolean(true), "True"},
      {Value::integer(-42), "-42"},
      {Value::moneyUnits(12507500), "1250.75"},
      {Value::floating(0.1), "0.1"},
      {Value::text("[x]"), "[x]"},
      {Value::intDate(20240305), "05/03/2024"},
      {Value::dateTime({20240305, 0}), "05/03/2024"},
      {Value::dateTime({20240305, 3600000}), "05/03/2024 01:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(displayText(c.value), c.text) << c.text;
}

TEST(ReportValue, ArithmeticKeepsMoneyExact) {
  // One tenth a million times: exact in ten-thousandths, not in binary fractions.
  Value sum = Value::integer(0);
  // The sum starts as an integer and turns into money at the first addition. A million times 1000
  // units is 1000000000 units, or 100000.00.
  for (int i = 0; i < 1000000; ++i) sum = addValues(sum, Value::moneyUnits(1000));
  EXPECT_EQ(sum, Value::moneyUnits(1000000000));

  struct Case {
    const char* label;
    Value result;
    Value expected;
  };
  // The results are computed while this table is built, so an exception in one of them ends the
  // test before any comparison. Products round halves to even, unlike display: 5 units times 0.5
  // is 2.5 and gives 2, while 15 units times 0.5 is 7.5 and gives 8. Dividing 100000 units by 3
  // gives 33333.
  const Case cases[] = {
      {"integer plus integer stays integer", addValues(Value::integer(2), Value::integer(3)), Value::integer(5)},
      {"integer plus money is money", addValues(Value::integer(2), Value::moneyUnits(5000)), Value::moneyUnits(25000)},
      {"null counts as zero", subtractValues(Value(), Value::moneyUnits(5000)), Value::moneyUnits(-5000)},
      {"money times integer", multiplyValues(Value::moneyUnits(12345), Value::integer(3)), Value::moneyUnits(37035)},
      {"money times rate, half to even down", multiplyValues(Value::moneyUnits(5), Value::moneyUnits(5000)),
       Value::moneyUnits(2)},
      {"money times rate, half to even up", multiplyValues(Value::moneyUnits(15), Value::moneyUnits(5000)),
       Value::moneyUnits(8)},
      {"division rounds half to even", divideValues(Value::integer(1), Value::integer(8)), Value::moneyUnits(1250)},
      {"division of an amount into thirds", divideValues(Value::moneyUnits(100000), Value::integer(3)),
       Value::moneyUnits(33333)},
      {"text joins", addValues(Value::text("No. "), Value::integer(7)), Value::text("No. 7")},
      {"floating point stays floating", addValues(Value::floating(0.5), Value::integer(1)), Value::floating(1.5)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.label;

  // A zero divisor raises an error instead of yielding infinity or null.
  EXPECT_THROW(divideValues(Value::integer(1), Value::moneyUnits(0)), ReportError);
  EXPECT_THROW(addValues(Value::moneyUnits(std::numeric_limits<std::int64_t>::max()), Value::moneyUnits(1)),
               ReportError)
      << "overflow is an error, never a wrap";
  // Addition joins text with a number, but subtraction has no meaning for text and must throw.
  EXPECT_THROW(subtractValues(Value::text("a"), Value::integer(1)), ReportError);
}

TEST(ReportValue, Comparisons) {
  struct Case {
    const char* label;
    Value a, b;
    int expected;
  };
  // Operands of different kinds are brought to a common scale first: integer 5 equals 50000 units,
  // and an integer date counts as midnight of its day, so one millisecond later is already
  // greater. Text follows code points, which puts "B" (66) before "a" (97). The result must be
  // exactly -1, 0 or 1, not just any number of the right sign.
  const Case cases[] = {
      {"integer and equal money", Value::integer(5), Value::moneyUnits(50000), 0},
      {"money below integer", Value::moneyUnits(49999), Value::integer(5), -1},
      {"null equals zero", Value(), Value::integer(0), 0},
      {"text by code point", Value::text("B"), Value::text("a"), -1},
      {"integer date and date-time of the same day", Value::intDate(20240101), Value::dateTime({20240101, 0}), 0},
      {"later time of day", Value::dateTime({20240101, 1}), Value::intDate(20240101), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareValues(c.a, c.b), c.expected) << c.label;
  // Text and numbers have no order between them, even when the text spells the same number.
  EXPECT_THROW(compareValues(Value::text("5"), Value::integer(5)), ReportError);
}

}  // namespace
