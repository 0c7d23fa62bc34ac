// The tabular Hijri calendar against ICU's "islamic-tbla" calendar.
#include <chrono>

#include <gtest/gtest.h>

#include "IcuHijri.h"
#include "components/IntDate.h"

namespace {

using namespace std::chrono;

// GregorianToHijri overwrites its three arguments, so the by-value parameter serves as both input
// and result. The call takes day, month, year, while Ymd is built year first; swapping them would
// still compile.
Ymd toHijri(Ymd g) {
  GregorianToHijri(g.day, g.month, g.year);
  return g;
}

Ymd toGregorian(Ymd h) {
  HijriToGregorian(h.day, h.month, h.year);
  return h;
}

// The chrono month and day convert explicitly to unsigned, hence the double cast to reach the int
// fields of Ymd.
Ymd ymdOf(sys_days day) {
  year_month_day v(day);
  return {static_cast<int>(v.year()), static_cast<int>(static_cast<unsigned>(v.month())),
          static_cast<int>(static_cast<unsigned>(v.day()))};
}

std::int32_t numberOf(Ymd v) { return MakeDateNum(v.year, v.month, v.day); }

// Fixed pairs that do not rely on ICU, checked as parts and as numbers. ConvertDateNum is given no
// direction and takes it from the year: 20190808 becomes 14401207, and 14401207 becomes 20190808.
TEST(Hijri, KnownDays) {
  struct Case {
    const char* label;
    Ymd gregorian;
    Ymd hijri;
  } cases[] = {
      {"first day of 2000", {2000, 1, 1}, {1420, 9, 25}},
      {"8 August 2019", {2019, 8, 8}, {1440, 12, 7}},
      {"new year 1441", {2019, 8, 31}, {1441, 1, 1}},
      {"14 December 2026", {2026, 12, 14}, {1448, 7, 5}},
      {"first day of 1900", {1900, 1, 1}, {1317, 8, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(toHijri(c.gregorian), c.hijri);
    EXPECT_EQ(toGregorian(c.hijri), c.gregorian);
    EXPECT_EQ(ConvertDateNum(numberOf(c.gregorian)), numberOf(c.hijri));
    EXPECT_EQ(ConvertDateNum(numberOf(c.hijri)), numberOf(c.gregorian));
  }
}

// Day 30 of a 29-day month runs over by one day instead of failing: 14400230 and 14400301 both
// give 20181109.
TEST(Hijri, MissingDay30BecomesNextMonthsFirst) {
  // The comparison below means something only while this month has 29 days, so that is asserted
  // first.
  ASSERT_EQ(DaysInDateNumMonth(14400201), 29);
  EXPECT_EQ(ConvertDateNum(14400230), ConvertDateNum(14400301));
}

// Every day of the Gregorian range, both ways, against ICU.
TEST(Hijri, EveryGregorianDayMatchesIcuAndConvertsBack) {
  IcuHijri icu;
  const sys_days first = sys_days(year(1900) / 1 / 1);
  const sys_days last = sys_days(year(2099) / 12 / 31);
  for (sys_days day = first; day <= last; day += days(1)) {
    const Ymd g = ymdOf(day);
    const Ymd h = toHijri(g);
    ASSERT_EQ(h, icu.fromDays(day)) << "Gregorian " << g;
    // The Hijri parts have just been matched with ICU, so a failure here points to the way back.
    ASSERT_EQ(toGregorian(h), g) << "Hijri " << h;
    ASSERT_EQ(ConvertDateNum(numberOf(g)), numberOf(h)) << g;
    // From 27-11-2076 on the Hijri year is 1500, which a number reads as Gregorian.
    if (h.year <= 1499) {
      // The check on parts above needs no such limit, because toGregorian is told which calendar
      // it gets.
      ASSERT_EQ(ConvertDateNum(numberOf(h)), numberOf(g)) << h;
    }
  }
}

// Every month of the Hijri range: its length, and every day of it to
// Gregorian, against ICU (1300 begins before 1900).
TEST(Hijri, EveryHijriMonthMatchesIcu) {
  IcuHijri icu;
  for (int y = 1300; y <= 1499; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int length = icu.monthLength(y, m);
      // Checking the length first keeps the day loop within days that both sides agree exist.
      ASSERT_EQ(DaysInDateNumMonth(MakeDateNum(y, m, 1)), length) << m << "-" << y;
      for (int d = 1; d <= length; ++d) {
        const Ymd h{y, m, d};
        ASSERT_EQ(toGregorian(h), ymdOf(icu.toDays(h))) << "Hijri " << h;
      }
    }
  }
}

// A Hijri month step moves by Hijri months and cuts the day to the target
// month; before, it moved by Gregorian months and skipped Safar from
// 30 Muharram.
TEST(Hijri, MonthStep) {
  struct Case {
    const char* label;
    std::int32_t number;
    int months;
    std::int32_t expected;
  } cases[] = {
      {"30 Muharram to end of Safar", 14410130, 1, 14410229},
      {"30 Muharram two months on keeps its day", 14410130, 2, 14410330},
      {"30 Muharram to Dhu al-Hijjah of a short year", 14400130, 11, 14401229},
      {"30 Muharram to Dhu al-Hijjah of a long year", 14420130, 11, 14421230},
      {"across the year end", 14411215, 1, 14420115},
      {"back across the year start", 14400101, -1, 14391201},
      {"back seven months", 14400715, -7, 14391215},
      {"zero months", 14400130, 0, 14400130},
  };
  IcuHijri icu;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::int32_t got = IncDateNumMonth(c.number, c.months);
    EXPECT_EQ(got, c.expected);
    // The result must still read as Hijri, or the next step on it would follow Gregorian months.
    EXPECT_TRUE(IsHijriDateNum(got));
    const Ymd from{DateNumYear(c.number), DateNumMonth(c.number), DateNumDay(c.number)};
    // ICU is compared with the expected column, not with the result, so the table itself is
    // verified too.
    EXPECT_EQ(numberOf(icu.addMonths(from, c.months)), c.expected);
  }
}

TEST(Hijri, YearStep) {
  struct Case {
    const char* label;
    std::int32_t number;
    int years;
    std::int32_t expected;
  } cases[] = {
      {"30 Dhu al-Hijjah of a long year to a short one", 14421230, 1, 14431229},
      {"30 Dhu al-Hijjah back to a long year", 14421230, -3, 14391230},
      {"ordinary day", 14400715, 1, 14410715},
  };
  IcuHijri icu;
  // The row going back three years keeps day 30 only because month 12 of 1439 has 30 days; 1443
  // has 29 there, so that row is cut.
  ASSERT_EQ(DaysInDateNumMonth(14391201), 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IncDateNumYear(c.number, c.years), c.expected);
    const Ymd from{DateNumYear(c.number), DateNumMonth(c.number), DateNumDay(c.number)};
    // A year step has to equal twelve month steps, with the day cut once, at the target month.
    EXPECT_EQ(numberOf(icu.addMonths(from, 12 * c.years)), c.expected);
  }
}

// One month on and one month back from every day of the Hijri range.
TEST(Hijri, EveryMonthStepMatchesIcu) {
  IcuHijri icu;
  // Stops at 1498 so that no step on reaches 1500, a year that a number no longer reads as Hijri.
  for (int y = 1300; y <= 1498; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= 30; ++d) {
        const Ymd h{y, m, d};
        // Leaves the loop after day 29 in short months, so no step starts from a day that does not
        // exist.
        if (d > DaysInDateNumMonth(numberOf(h))) break;
        // The first month of 1300 has no step back, as it would land in 1299, below the Hijri
        // range.
        if (y > 1300 || m > 1) {
          ASSERT_EQ(IncDateNumMonth(numberOf(h), -1), numberOf(icu.addMonths(h, -1))) << h;
        }
        ASSERT_EQ(IncDateNumMonth(numberOf(h), 1), numberOf(icu.addMonths(h, 1))) << h;
      }
    }
  }
}

}  // namespace
