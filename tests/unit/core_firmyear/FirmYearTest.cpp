// Firm, fiscal-year and period criteria, the fiscal-year and period texts,
// and the day-month-year text of a date number.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/session/FirmYear.h"

namespace {

// The criteria are compared letter for letter, so the brackets, the blanks around And and the
// missing blanks around the equals sign all count. Numbers appear as plain decimals, with a minus
// sign where needed.
TEST(CoreFirmYearCriteria, BracketsEachComparisonWithoutBlanksInside) {
  struct Case {
    const char* label;
    // The years include both ends of the 32-bit range. The lowest, -2147483648, has no positive
    // counterpart in 32 bits, so code that turned the sign before printing would fail on it.
    int32_t firm, year, period;
    const char* firmYear;
    const char* firmYearPeriod;
  } cases[] = {
      {"firm 1, year 2, period 3", 1, 2, 3, "(Firm_id=1) And (Year_id=2)",
       "(Firm_id=1) And (Year_id=2) And (Period_id=3)"},
      {"zeros", 0, 0, 0, "(Firm_id=0) And (Year_id=0)", "(Firm_id=0) And (Year_id=0) And (Period_id=0)"},
      {"no padding of wide numbers", 255, INT32_MAX, 12, "(Firm_id=255) And (Year_id=2147483647)",
       "(Firm_id=255) And (Year_id=2147483647) And (Period_id=12)"},
      {"negative numbers", -1, INT32_MIN, -3, "(Firm_id=-1) And (Year_id=-2147483648)",
       "(Firm_id=-1) And (Year_id=-2147483648) And (Period_id=-3)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirmYearCriteria(c.firm, c.year), c.firmYear) << c.label;
    EXPECT_EQ(FirmYearPeriodCriteria(c.firm, c.year, c.period), c.firmYearPeriod) << c.label;
  }
}

// Each @ in the template takes the next value, and the search goes on behind the text just put in.
// With the values a@b and c the result is (a@b) and (c); searching again from the start would give
// (acb) and (@).
TEST(CoreFiscalTexts, FillTheMarkersInOrder) {
  struct Case {
    const char* label;
    // The text is worked out while the table is built, which lets functions with different
    // parameters share one loop.
    std::string actual;
    // In the Arabic texts U+2066 and U+2069 enclose each value that is not empty, so that
    // 12/31/2024 keeps its left-to-right order within right-to-left text. An empty value gets no
    // marks, only the brackets.
    const char* expected;
  } cases[] = {
      {"year, English", FiscalYearText(false, "1/1/2024", "12/31/2024"),
       "Fiscal year starts from (1/1/2024) to (12/31/2024)"},
      {"year, Arabic", FiscalYearText(true, "1/1/2024", "12/31/2024"),
       "العام المالي الذي يبدأ من (\u20661/1/2024\u2069) إلى (\u206612/31/2024\u2069)"},
      {"year without a row keeps empty brackets", FiscalYearText(false, "", ""), "Fiscal year starts from () to ()"},
      {"Arabic year without a row", FiscalYearText(true, "", ""), "العام المالي الذي يبدأ من () إلى ()"},
      {"period, English", FiscalPeriodText(false, 3, "3/1/2024", "3/31/2024"),
       "Fiscal period (3) starts from (3/1/2024) to (3/31/2024)"},
      {"period, Arabic", FiscalPeriodText(true, 12, "12/1/2024", "12/31/2024"),
       "الفترة المالية رقم (\u206612\u2069) وتبدأ من (\u206612/1/2024\u2069) إلى (\u206612/31/2024\u2069)"},
      {"period without a row", FiscalPeriodText(false, 4, "", ""), "Fiscal period (4) starts from () to ()"},
      {"a value's own marker is not filled again", FillMarkers("(@) and (@)", {"a@b", "c"}), "(a@b) and (c)"},
      {"a marker without a value stays", FillMarkers("(@) and (@)", {"a"}), "(a) and (@)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

// The number is only taken apart by its digits, without a calendar check: 20240305 gives day 05,
// month 03 and year 2024. That is why a Hijri date works the same way and 0 comes out as zeros in
// every place.
TEST(CoreDateNumToText, WritesTwoDigitDayAndMonthAndFourDigitYear) {
  struct Case {
    const char* label;
    int32_t dateNumber;
    const char* expected;
  } cases[] = {
      {"5 March 2024", 20240305, "05-03-2024"},
      {"31 December 2024", 20241231, "31-12-2024"},
      {"Hijri date", 14450912, "12-09-1445"},
      {"no date", 0, "00-00-0000"},
      {"year below 1000 is padded", 9990101, "01-01-0999"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateNumToText(c.dateNumber), c.expected) << c.label;
}

}  // namespace
