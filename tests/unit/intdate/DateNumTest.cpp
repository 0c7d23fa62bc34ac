// Date numbers: parts, validity, text, date-time values, month lengths,
// month and year steps, weekdays.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "components/IntDate.h"

namespace {

// A date number holds its parts as decimal digits, year * 10000 + month * 100 + day, so 20190808
// splits into 2019, 8 and 8. No century is added to a short year: 190201 reads as year 19, month
// 2, day 1.
TEST(DateNum, PartsAreReadAndJoined) {
  struct Case {
    const char* label;
    std::int32_t number;
    int year, month, day;
  } cases[] = {
      {"Gregorian", 20190808, 2019, 8, 8},
      {"Hijri", 14400131, 1440, 1, 31},
      {"two-digit year", 190201, 19, 2, 1},
      {"no date", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starting at -1 shows whether DecodeDateNum really writes its outputs: the row for no date
    // expects zeros, which variables starting at 0 would match even if left untouched.
    int y = -1, m = -1, d = -1;
    DecodeDateNum(c.number, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(DateNumYear(c.number), c.year);
    EXPECT_EQ(DateNumMonth(c.number), c.month);
    EXPECT_EQ(DateNumDay(c.number), c.day);
    // Joining is the exact inverse, also for zeros: MakeDateNum(0, 0, 0) gives 0, the number that
    // stands for no date.
    EXPECT_EQ(MakeDateNum(c.year, c.month, c.day), c.number);
  }
}

// Validity looks at ranges alone: years 1300 to 1499 or 1900 to 2099, months 1 to 12, days 1 to
// 31. The day is not compared with the length of its month, so 20190231 passes here although
// DateNumToDate gives 0.0 for a day such as 20190230.
TEST(DateNum, Validity) {
  struct Case {
    const char* label;
    std::int32_t number;
    bool valid;
    bool hijri;
  } cases[] = {
      {"last month of Gregorian range", 20990131, true, false},
      {"last Hijri year", 14991230, true, true},
      {"first Gregorian year", 19000101, true, false},
      {"first Hijri year", 13000101, true, true},
      {"day not checked against month", 20190231, true, false},
      {"Hijri day 31 not checked either", 14400131, true, true},
      {"year after Gregorian range", 21000101, false, false},
      {"year after Hijri range", 15000101, false, false},
      {"year before Gregorian range", 18991231, false, false},
      {"year before Hijri range", 12991231, false, false},
      {"day 0", 20190100, false, false},
      {"day 32", 20190132, false, false},
      {"month 0", 20190001, false, false},
      {"month 13", 20191301, false, false},
      {"no date", 0, false, false},
      {"negative", -20190101, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsValidDateNum(c.number), c.valid);
    // The calendar follows from the year, as the number carries no other mark of it. A number
    // outside both ranges must not count as Hijri either, so 12991231 and 15000101 give false.
    EXPECT_EQ(IsHijriDateNum(c.number), c.hijri);
    EXPECT_EQ(IntDate(c.number).isValid(), c.valid);
  }
}

// The lenient reader takes day, month and year in that order, turns a part it cannot read into 0
// and joins them without a range check. Missing parts stay 0 too: "8/8" is day 8, month 8, year 0,
// hence 808. In "8--8-2019" the empty second part becomes month 0 and the next 8 becomes the year,
// giving 80008, with 2019 left out.
TEST(DateNum, LenientTextReading) {
  struct Case {
    const char* label;
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"slashes", "8/8/2019", 20190808},
      {"day that does not exist kept", "30-2-2019", 20190230},
      {"Hijri day 31 kept", "31-1-1440", 14400131},
      {"letters read as 0", "a-b-c", 0},
      {"empty", "", 0},
      {"short year kept", "1-2-19", 190201},
      {"dots", "1.2.2019", 20190201},
      {"colons", "1:2:2019", 20190201},
      {"backslashes", "1\\2\\2019", 20190201},
      {"trailing garbage makes a part 0", "12a-1-2019", 20190100},
      {"two parts", "8/8", 808},
      {"one leading separator dropped", "-8-8-2019", 20190808},
      {"two separators give an empty part", "8--8-2019", 80008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(StrToDateNum(c.text), c.expected);
    EXPECT_EQ(IntDate::parse(c.text).number(), c.expected);
  }
}

// The strict reader needs exactly three numeric parts and, for Gregorian years, a day that exists
// in its month. Its year limits reach one further than IsValidDateNum: 1500 and 2100 are accepted
// here. For a Hijri year the day may be up to 30 whatever the month's length, so 30-2-1440 passes
// while 31-1-1440 has its own error code.
TEST(DateNum, StrictTextReading) {
  using E = DateTextError;
  struct Case {
    const char* label;
    const char* text;
    E error;
    std::int32_t number;  // when accepted
  } cases[] = {
      {"Gregorian", "8-8-2019", E::None, 20190808},
      {"slashes", "8/8/2019", E::None, 20190808},
      {"dots", "8.8.2019", E::None, 20190808},
      {"colons", "8:8:2019", E::None, 20190808},
      {"backslashes", "8\\8\\2019", E::None, 20190808},
      {"leap day", "29-2-2020", E::None, 20200229},
      {"Hijri day 30 of a 29-day month", "30-2-1440", E::None, 14400230},
      {"year 1500 accepted as typed", "1-1-1500", E::None, 15000101},
      {"year 2100 accepted as typed", "31-12-2100", E::None, 21001231},
      {"30 February", "30-2-2019", E::InvalidDate, 0},
      {"29 February of a common year", "29-2-2019", E::InvalidDate, 0},
      {"31 April", "31-4-2019", E::InvalidDate, 0},
      {"Hijri day 31", "31-1-1440", E::InvalidHijriDate, 0},
      {"letters", "a-b-c", E::NotANumber, 0},
      {"number with letters", "8-8x-2019", E::NotANumber, 0},
      {"empty", "", E::InvalidDate, 0},
      {"two parts", "1-2", E::InvalidDate, 0},
      {"four parts", "1-2-3-4", E::InvalidDate, 0},
      {"day 0", "0-1-2019", E::InvalidDate, 0},
      {"day 32", "32-1-2019", E::InvalidDate, 0},
      {"month 13", "1-13-2019", E::InvalidDate, 0},
      {"year between calendars", "1-1-1899", E::InvalidDate, 0},
      {"year before Hijri range", "1-1-1299", E::InvalidDate, 0},
      {"year after Gregorian range", "1-1-2101", E::InvalidDate, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DateTextResult r = IntDate::parseStrict(c.text);
    EXPECT_EQ(r.error, c.error);
    // ok() has to agree with the error code in each row, so a caller may test either one.
    EXPECT_EQ(r.ok(), c.error == E::None);
    // A refused text must leave the null number 0 in the result, not the parts read so far:
    // 30-2-2019 gives 0 here but 20190230 from the lenient reader.
    EXPECT_EQ(r.date.number(), c.number);
  }
  // Typed as 1500 the year is kept, but it is no longer a Hijri number.
  EXPECT_FALSE(IntDate::parseStrict("1-1-1500").date.isHijri());
}

// Text is written as day-month-year with dashes, the order both readers expect. The year alone is
// padded, so year 19 comes out as 0019, and number 0 gives an empty string instead of "0-0-0000".
TEST(DateNum, Text) {
  struct Case {
    const char* label;
    std::int32_t number;
    const char* text;
  } cases[] = {
      {"no padding of day and month", 20190808, "8-8-2019"},
      {"two-digit day and month", 20191231, "31-12-2019"},
      {"Hijri", 14400131, "31-1-1440"},
      {"year padded to four digits", 190201, "1-2-0019"},
      {"no date is empty", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IntDate(c.number).text(), c.text);
  }
}

// Date-time values count days from 30 December 1899, with the time of day as the fraction. Exactly
// 0.0 means no date, yet 0.5 is noon of day 0 and gives 18991230. Negative, non-finite and too
// large values give 0; the last accepted day is 2958465, which is 31 December 9999.
TEST(DateNum, FromDateTime) {
  struct Case {
    const char* label;
    double value;
    std::int32_t expected;
  } cases[] = {
      {"zero", 0.0, 0},
      {"negative", -1.0, 0},
      {"noon of day 0", 0.5, 18991230},
      {"day 1", 1.0, 18991231},
      {"day 2", 2.0, 19000101},
      {"time of day dropped", 43685.99, 20190808},
      {"last day of year 9999", 2958465.0, 99991231},
      {"beyond year 9999", 2958466.0, 0},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
      {"infinity", std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DateToDateNum(c.value), c.expected);
  }
}

// The way back is stricter than IsValidDateNum about the day but wider about the year: 30 February
// gives 0.0, while 18991231 and 99991231 convert. Since 0.0 is also the value for no date, a
// caller cannot tell a bad number from an empty one by the result.
TEST(DateNum, ToDateTime) {
  struct Case {
    const char* label;
    std::int32_t number;
    double expected;
  } cases[] = {
      {"ordinary day", 20190808, 43685.0},
      {"day 1", 18991231, 1.0},
      {"last day of year 9999", 99991231, 2958465.0},
      {"30 February is the zero date", 20190230, 0.0},
      {"day 0", 20190800, 0.0},
      {"month 13", 20191301, 0.0},
      {"no date", 0, 0.0},
      {"negative", -20190808, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DateNumToDate(c.number), c.expected);
  }
}

TEST(DateNum, DateTimeRoundTripOverRange) {
  const double first = DateNumToDate(19000101);
  const double last = DateNumToDate(20991231);
  // Pins the day count to a known value before the loop, because a round trip alone would also
  // succeed if both conversions were shifted by the same number of days.
  ASSERT_EQ(first, 2.0);
  // Counting in a double is exact here: the values are whole numbers below 100000, so adding 1
  // gathers no rounding error and the equality checks below can be strict.
  for (double v = first; v <= last; v += 1) {
    // The added quarter is 6 o'clock in the morning. It must vanish in the conversion, so the
    // number turns back into the whole value v.
    std::int32_t n = DateToDateNum(v + 0.25);
    ASSERT_TRUE(IsValidDateNum(n)) << v;
    ASSERT_EQ(DateNumToDate(n), v) << n;
  }
}

// In the Hijri rows odd months have 30 days and even ones 29, except that month 12 has 30 in a
// long year: 1442 is long, 1440 is short. A month outside 1 to 12 has length 0 rather than an
// error.
TEST(DateNum, MonthLength) {
  struct Case {
    const char* label;
    std::int32_t number;
    int days;
  } cases[] = {
      {"Muharram 1440", 14400101, 30},
      {"Safar 1440", 14400201, 29},
      {"Dhu al-Hijjah of a long year", 14421201, 30},
      {"Dhu al-Hijjah of a short year", 14401201, 29},
      {"day part does not matter", 14401229, 29},
      {"February of a leap year", 20200215, 29},
      {"February of a common year", 20190215, 28},
      {"February 2000 (400-year rule)", 20000215, 29},
      {"February 1900 (100-year rule)", 19000215, 28},
      {"January", 20190115, 31},
      {"April", 20190415, 30},
      {"month 0", 20190015, 0},
      {"month 13", 20191315, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DaysInDateNumMonth(c.number), c.days);
    EXPECT_EQ(IntDate(c.number).daysInMonth(), c.days);
  }
}

// Setting the day replaces the last two digits and does not cut to the month: day 31 in 20190201
// gives 20190231, unlike the month steps, which do cut.
TEST(DateNum, SetDay) {
  struct Case {
    const char* label;
    std::int32_t number;
    int day;
    std::int32_t expected;
  } cases[] = {
      {"Gregorian", 20190815, 1, 20190801},
      {"Hijri", 14400130, 29, 14400129},
      {"to 31", 20190201, 31, 20190231},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SetDateNumDay changes its argument in place, so it works on a copy and the table row stays
    // usable for the withDay check.
    std::int32_t n = c.number;
    SetDateNumDay(n, c.day);
    EXPECT_EQ(n, c.expected);
    EXPECT_EQ(IntDate(c.number).withDay(c.day).number(), c.expected);
  }
}

// A step finds the target month first and then cuts the day to that month's length. Going two
// months from 20190130 gives 20190330; passing through February one month at a time would have
// lost the day and ended on the 28th. Steps may cross years: 13 months back from January 2019 is
// December 2017. A number with month 0 comes back unchanged.
TEST(DateNum, GregorianMonthStep) {
  struct Case {
    const char* label;
    std::int32_t number;
    int months;
    std::int32_t expected;
  } cases[] = {
      {"31 January to end of February", 20190131, 1, 20190228},
      {"31 January to leap day", 20200131, 1, 20200229},
      {"31 March back to February", 20190331, -1, 20190228},
      {"31 May to 30 June", 20190531, 1, 20190630},
      {"31 August to 30 September", 20190831, 1, 20190930},
      {"30 January keeps its day in March", 20190130, 2, 20190330},
      {"end of February does not grow", 20190228, 1, 20190328},
      {"across the year end", 20191231, 1, 20200131},
      {"back across the year start", 20190115, -1, 20181215},
      {"back more than a year", 20190115, -13, 20171215},
      {"two years on", 20190115, 24, 20210115},
      {"zero months", 20190131, 0, 20190131},
      {"no date stays no date", 0, 1, 0},
      {"month 0 left as it is", 20190015, 1, 20190015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IncDateNumMonth(c.number, c.months), c.expected);
    EXPECT_EQ(IntDate(c.number).addMonths(c.months).number(), c.expected);
  }
}

// Year steps cut the day in the same way, which matters for 29 February. The result may leave the
// valid range: 20960229 plus 4 years is 21000228, a number IsValidDateNum rejects for its year.
TEST(DateNum, GregorianYearStep) {
  struct Case {
    const char* label;
    std::int32_t number;
    int years;
    std::int32_t expected;
  } cases[] = {
      {"leap day to common year", 20200229, 1, 20210228},
      {"leap day to leap year", 20200229, 4, 20240229},
      {"one year back", 20190615, -1, 20180615},
      {"leap day to 2100, not leap", 20960229, 4, 21000228},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IncDateNumYear(c.number, c.years), c.expected);
    EXPECT_EQ(IntDate(c.number).addYears(c.years).number(), c.expected);
  }
}

// The weekday belongs to the day, not to the calendar: 20190808 and 14401207 name the same day and
// must both give Thursday.
TEST(DateNum, Weekday) {
  using namespace std::chrono;
  struct Case {
    const char* label;
    std::int32_t number;
    weekday expected;
  } cases[] = {
      {"Gregorian Thursday", 20190808, Thursday},
      {"Hijri of the same day", 14401207, Thursday},
      {"first day of 2000", 20000101, Saturday},
      {"first valid Gregorian day", 19000101, Monday},
      {"last valid Gregorian day", 20991231, Thursday},
      {"leap day 2020", 20200229, Saturday},
      {"first of Muharram 1441", 14410101, Saturday},
      {"Hijri 5-7-1448", 14480705, Monday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IntDate(c.number).weekday(), c.expected);
  }
}

// These conversions name their target, so a date already in that calendar stays as it is.
// ConvertDateNum, in contrast, switches to the other calendar whichever one it is given.
TEST(DateNum, CalendarOfTheConversion) {
  struct Case {
    const char* label;
    std::int32_t number;
    std::int32_t gregorian;
    std::int32_t hijri;
  } cases[] = {
      {"from Gregorian", 20190808, 20190808, 14401207},
      {"from Hijri", 14401207, 20190808, 14401207},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IntDate(c.number).toGregorian().number(), c.gregorian);
    EXPECT_EQ(IntDate(c.number).toHijri().number(), c.hijri);
  }
}

// With the year in the leading digits, comparing numbers orders dates within one calendar. It says
// nothing across calendars, where 14401207 and 20190808 are the same day but different numbers.
TEST(DateNum, OrderFollowsTheNumber) {
  EXPECT_LT(IntDate(20190807), IntDate(20190808));
  EXPECT_EQ(IntDate(20190808), IntDate::fromParts(2019, 8, 8));
  EXPECT_TRUE(IntDate().isNull());
  EXPECT_FALSE(IntDate(20190808).isNull());
}

}  // namespace
