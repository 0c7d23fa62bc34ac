// The calendar dialog: where a month's first day stands, month lengths in
// both calendars, month, year and calendar-type steps, the rules of the typed
// parts, a day chosen in the page, and OK refusing a day the month lacks.
#include <gtest/gtest.h>

#include "components/IntDate.h"
#include "shell/UniFormCalendar.h"
#include "tests/ui/pickers/PickerFixture.h"

namespace {

// Opens the calendar dialog on a chosen date or on today, works it through a headless browser, and
// compares the page's month layout, the typed parts and the returned date. Dates are numbers of
// the form yyyymmdd in either calendar, so a separate flag tells Hijri from Gregorian. The layout
// is read from pnlDays, and the final date from what recorder() saved when the dialog closed.
// Within a test the steps often build on one another, each starting from the date the last one
// left.
constexpr const char* kCal = "TTUniFormCalendar";

class CalendarTest : public pickertest::PickerTest {
protected:
  // Opens the calendar as ShowCalendar does, on `date` instead of today.
  web::Reply openOn(web::HeadlessBrowser& b, std::int32_t date, bool hijri = false) {
    // The flag and the number belong together: 14410105 is 5 Muharram 1441 only when hijri is
    // true.
    return open(b, [this, date, hijri] {
      OpenDialog<TTUniFormCalendar>(
          [&](TTUniFormCalendar& calendar) {
            calendar.CalHijri = hijri;
            calendar.CalDate = date;
          },
          recorder());
    });
  }
  // Saves the date whatever the result, so a test has to check for mrOk itself where the
  // difference matters.
  CalendarDone recorder() {
    return [this](TTUniFormCalendar& calendar, int result) {
      record(result, {{"date", std::to_string(calendar.CalDate)}});
    };
  }
  // Reads a number of the month's layout: "first" is the column of day 1, from 1 for Saturday to 7
  // for Friday, "days" the month's length and "selected" the marked day.
  long long page(const web::HeadlessBrowser& b, const char* key) { return prop(b, kCal, "pnlDays", key).get<long long>(); }
  std::string part(const web::HeadlessBrowser& b, const char* edit) { return shown(b, kCal, edit); }
  // The toolbar shows the current date as dd-mm-yyyy in the page's calendar, so one check covers
  // all three parts.
  std::string toolBar(const web::HeadlessBrowser& b) { return shown(b, kCal, "ToolBar"); }
};

TEST_P(CalendarTest, TheMonthStartsInItsWeekdaysColumnSaturdayFirst) {
  struct Case {
    const char* label;
    std::int32_t date;
    bool hijri;
    // The column belongs to day 1, not to the date opened: 20190115 gives 4 because 1 January 2019
    // was a Tuesday, counted Saturday 1, Sunday 2, Monday 3, Tuesday 4. With -1 the column is not
    // checked and the case is about the length alone.
    long long column;
    long long days;
  } cases[] = {
      {"2019-06-01 is a Saturday", 20190601, false, 1, 30},
      {"2019-11-01 is a Friday", 20191101, false, 7, 30},
      {"January 2019 starts on a Tuesday", 20190115, false, 4, 31},
      {"February 2019", 20190210, false, 7, 28},
      {"February 2020, a leap year", 20200210, false, 1, 29},
      {"Muharram 1441 starts on Saturday 31-8-2019", 14410105, true, 1, 30},
      {"Dhu al-Hijjah 1440 starts on Friday 2-8-2019", 14401207, true, 7, 29},
      {"Safar 1440 has 29 days", 14400201, true, -1, 29},
      {"Muharram 1440 has 30 days", 14400101, true, -1, 30},
      {"Dhu al-Hijjah 1442 has 30 days", 14421201, true, -1, 30},
  };
  auto b = login();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(openOn(*b, c.date, c.hijri).ok());
    if (c.column > 0) {
      EXPECT_EQ(page(*b, "first"), c.column);
    }
    EXPECT_EQ(page(*b, "days"), c.days);
    // The last two digits are the day: 20190115 % 100 is 15.
    EXPECT_EQ(page(*b, "selected"), c.date % 100);
    EXPECT_EQ(prop(*b, kCal, "G", "index"), c.hijri ? 1 : 0);
    // Closes the dialog so that the next case can open a new one in the same session.
    ASSERT_TRUE(b->key("Escape").ok());
    EXPECT_EQ(b->form(kCal), nullptr);
    EXPECT_EQ(result(), web::mrCancel);
  }
}

TEST_P(CalendarTest, ShowCalendarOpensOnTodaysGregorianDateWithSaturdayTitledFirst) {
  // Set before login(), since the titles and the caption are expected in Arabic.
  arabic = true;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { ShowCalendar(recorder()); }).ok());
  const IntDate today = IntDate::today();
  EXPECT_EQ(part(*b, "edtDay"), std::to_string(today.day()));
  EXPECT_EQ(part(*b, "edtYear"), std::to_string(today.year()));
  // Titles count from 0 and columns from 1, so titles[0], Saturday, heads column 1 and titles[6],
  // Friday, heads column 7.
  EXPECT_EQ(prop(*b, kCal, "pnlDays", "titles")[0], "السبت");
  EXPECT_EQ(prop(*b, kCal, "pnlDays", "titles")[6], "الجمعة");
  EXPECT_EQ(b->form(kCal)->root.text("caption"), " التقويم");
  ASSERT_TRUE(b->key("Enter").ok());
  EXPECT_EQ(result(), web::mrOk);
  // Enter with nothing changed returns the date the calendar opened on, as a yyyymmdd number.
  EXPECT_EQ(seen("date"), std::to_string(today.number()));
}

// A step keeps the day when the new month has it and otherwise takes that month's last day, as 31
// January becomes 28 February. A month step also crosses the year: back from 14400101 is 14391201.
TEST_P(CalendarTest, StepsMoveByMonthsAndYearsOfThePagesCalendar) {
  struct Case {
    const char* label;
    std::int32_t from;
    bool hijri;
    const char* button;
    // The expected date is in the same calendar as the start, since OK returns a Hijri page's date
    // unconverted.
    std::int32_t to;
  } cases[] = {
      {"a Hijri month forward is the next Hijri month", 14400901, true, "btnMonthNext", 14401001},
      {"from day 30 of a 30-day Hijri month to the last day of a 29-day one, not a month later", 14400130, true,
       "btnMonthNext", 14400229},
      {"a Hijri month back", 14400101, true, "btnMonthPrior", 14391201},
      {"a Hijri year back", 14410101, true, "btnYearPrior", 14400101},
      {"31 January + 1 month is the end of February", 20190131, false, "btnMonthNext", 20190228},
      {"a Gregorian year forward", 20190608, false, "btnYearNext", 20200608},
  };
  auto b = login();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(openOn(*b, c.from, c.hijri).ok());
    ASSERT_TRUE(b->click(c.button).ok());
    ASSERT_TRUE(b->click("btnOk").ok());
    EXPECT_EQ(result(), web::mrOk);
    EXPECT_EQ(seen("date"), std::to_string(c.to));
  }
}

TEST_P(CalendarTest, SwitchingTheCalendarTypeConvertsTheDateAndBack) {
  auto b = login();
  ASSERT_TRUE(openOn(*b, 20190808).ok());
  // Index 1 of G is the Hijri calendar and 0 the Gregorian one.
  ASSERT_TRUE(b->change("G", "1").ok());
  EXPECT_EQ(toolBar(*b), "07-12-1440");
  EXPECT_EQ(part(*b, "edtYear"), "1440");
  EXPECT_EQ(page(*b, "first"), 7) << "Dhu al-Hijjah 1440 begins on a Friday";
  EXPECT_EQ(page(*b, "days"), 29);
  // Day 1 of the Hijri month is 2 August, so 8 August is day 7.
  EXPECT_EQ(page(*b, "selected"), 7);
  ASSERT_TRUE(b->change("G", "0").ok());
  EXPECT_EQ(toolBar(*b), "08-08-2019");
  ASSERT_TRUE(b->click("btnOk").ok());
  // Converting there and back must not shift the date by a day.
  EXPECT_EQ(seen("date"), "20190808");
}

TEST_P(CalendarTest, ADayChosenInThePageBecomesTheDate) {
  auto b = login();
  ASSERT_TRUE(openOn(*b, 20190610).ok());
  // The reply is kept because the checks below look at what was sent, not just at what the page
  // shows afterwards.
  const web::Reply r = b->change("pnlDays", "17");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(part(*b, "edtDay"), "17");
  EXPECT_EQ(toolBar(*b), "17-06-2019");
  EXPECT_EQ(r.body.find("\"first\""), std::string::npos) << "the month's layout does not travel again";
  EXPECT_EQ(r.body.find("\"selected\""), std::string::npos) << "the page already shows the day it chose";

  // A day the month lacks is refused and the page gets the chosen day back.
  ASSERT_TRUE(b->change("pnlDays", "31").ok());
  // June has 30 days, so 31 changes nothing. The request itself still succeeds, and the refusal
  // shows only in the selection and the day part.
  EXPECT_EQ(page(*b, "selected"), 17);
  EXPECT_EQ(part(*b, "edtDay"), "17");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(seen("date"), "20190617");
}

// change() applies a part's rule at once. A bad day falls back to 1, while a bad month or year
// brings back the value the page had.
TEST_P(CalendarTest, TypedPartsFollowTheirRules) {
  auto b = login();
  ASSERT_TRUE(openOn(*b, 20190610).ok());

  ASSERT_TRUE(b->change("edtDay", "45").ok());
  EXPECT_EQ(part(*b, "edtDay"), "1") << "45 is no day";
  // The fallback is a real change of date: the marked day moves from 10 to 1 as well.
  EXPECT_EQ(page(*b, "selected"), 1);

  ASSERT_TRUE(b->change("edtDay", "15").ok());
  EXPECT_EQ(b->focusedName(), "edtMonth") << "a valid day moves on to the month";
  EXPECT_EQ(toolBar(*b), "15-06-2019");

  ASSERT_TRUE(b->change("edtMonth", "13").ok());
  EXPECT_EQ(part(*b, "edtMonth"), "6") << "13 is no month: the page's month comes back";
  // A leading zero is accepted, and a valid month moves the focus on just as a valid day does.
  ASSERT_TRUE(b->change("edtMonth", "03").ok());
  EXPECT_EQ(b->focusedName(), "edtYear");
  EXPECT_EQ(page(*b, "first"), 7) << "March 2019 begins on a Friday";

  ASSERT_TRUE(b->change("edtYear", "1440").ok());
  EXPECT_EQ(part(*b, "edtYear"), "2019") << "a Hijri year on a Gregorian page";
  ASSERT_TRUE(b->change("edtYear", "2050").ok());
  EXPECT_EQ(part(*b, "edtYear"), "2019") << "after the last Gregorian year";
  // Day 15 and March stay as they were set above, and the year completes the date.
  ASSERT_TRUE(b->change("edtYear", "2020").ok());
  EXPECT_EQ(toolBar(*b), "15-03-2020");
  EXPECT_EQ(page(*b, "first"), 2) << "March 2020 begins on a Sunday";
}

// Here the parts are filled with type(), and the bad text is still there when OK is clicked. OK
// therefore has to check the date as a whole, which also catches parts that are valid one by one,
// such as day 31 with month 6.
TEST_P(CalendarTest, OkRefusesADayTheMonthDoesNotHave) {
  struct Case {
    const char* label;
    const char* day;
    const char* month;
    const char* year;
  } refused[] = {
      {"31 in a 30-day month", "31", "6", "2019"},
      {"29 February in a common year", "29", "2", "2019"},
      {"an empty day", "", "6", "2019"},
      {"a year cut short", "10", "6", "20"},
  };
  arabic = true;
  auto b = login();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(openOn(*b, 20190610).ok());
    // All three parts are typed in each case, including those equal to the opening date, so the
    // table shows the full date under test.
    b->type("edtDay", c.day);
    b->type("edtMonth", c.month);
    b->type("edtYear", c.year);
    ASSERT_TRUE(b->click("btnOk").ok());
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, "قيمة التاريخ غير صحيحة.");
    dismissBoxes(*b);
    EXPECT_NE(b->form(kCal), nullptr) << "the calendar stays open";
    // The refused date is not corrected. Cancel closes the dialog so that the next case starts
    // from a new one.
    ASSERT_TRUE(b->click("btnCancel").ok());
    EXPECT_EQ(result(), web::mrCancel);
  }
  // The Hijri page takes day 30 only in a 30-day month.
  ASSERT_TRUE(openOn(*b, 14400210, true).ok());
  b->type("edtDay", "30");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr) << "Safar 1440 has 29 days";
  dismissBoxes(*b);
  // Only the month is typed again. The 30 typed before has survived the message, and with Muharram
  // 1440, which has 30 days, it makes a valid date.
  b->type("edtMonth", "1");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(seen("date"), "14400130");
}

// A user id of 0 is enough to make the account picker close at once, but it does not stop this
// dialog.
TEST_P(CalendarTest, OpensWithoutALoggedInUser) {
  userId = 0;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { ShowCalendar(recorder()); }).ok());
  EXPECT_NE(b->form(kCal), nullptr) << "the calendar reads no data and needs no user";
}

// Instantiates the parameterised suite, without which the TEST_P bodies above would not run.
TEST_ON_BOTH_ENGINES(CalendarTest);

}  // namespace
