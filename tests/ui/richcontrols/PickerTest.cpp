// Date and time pickers: display formats in the settings' letters (where "mm"
// after an hour is minutes), reading typed text back, and the picker keeping
// its own value when the browser sends something that is no date.
#include <atomic>
#include <optional>

#include "platform/web/Pickers.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace richtest {
namespace {

using namespace std::chrono;
using web::TimeOfDay;

// Tests date and time text at two levels: the plain functions that write and read it under a
// format, and the picker controls that use such formats in a form. The function tests are tables
// of labelled cases, so a failure names its case. The picker tests send text as a browser would
// and compare the server's value with what the page shows afterwards. This date is the shared
// sample: day 5 and month 3 differ, so swapped parts would show.
constexpr year_month_day kDate{year{2024}, month{3}, day{5}};  // a Tuesday

// "mm" depends on what precedes it: in "hh mm" it follows the hour and prints minutes, 07; in "hh
// dd mm" the day comes between and it prints the month, 03. An AM marker anywhere turns the hour
// to 12-hour form, so 14 becomes 02 with PM and 0 becomes 12 with AM.
TEST(DateFormat, WritesEachFormatAsTheSettingsMeanIt) {
  struct Case {
    const char* label;
    const char* format;
    // Left as {} it is midnight, which suits the formats without a time part.
    TimeOfDay time;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"settings' date format", "dd/mm/yyyy", {}, "en", "05/03/2024"},
      {"single letters drop the zero", "d/m/yy", {}, "en", "5/3/24"},
      {"separator replaced by the settings", "dd-mm-yyyy", {}, "en", "05-03-2024"},
      {"ISO order", "yyyy-mm-dd", {}, "en", "2024-03-05"},
      {"nn is minutes", "hh:nn", {14, 7, 0, 0}, "en", "14:07"},
      {"mm right after hh is minutes", "hh:mm", {14, 7, 0, 0}, "en", "14:07"},
      {"mm after hh with a blank between is minutes", "hh mm", {14, 7, 0, 0}, "en", "14 07"},
      {"mm after a day letter is the month again", "hh dd mm", {14, 7, 0, 0}, "en", "14 05 03"},
      {"mm with no hour before it is the month", "mm:ss", {14, 7, 9, 0}, "en", "03:09"},
      {"date and time", "dd/mm/yyyy hh:nn:ss", {14, 7, 9, 0}, "en", "05/03/2024 14:07:09"},
      {"lone AM word: 12-hour with marker", "HH:mm AM", {14, 7, 0, 0}, "en", "02:07 PM"},
      {"midnight is 12 AM", "HH:mm AM", {0, 5, 0, 0}, "en", "12:05 AM"},
      {"Arabic AM/PM markers", "HH:mm AM", {14, 7, 0, 0}, "ar", "02:07 م"},
      {"Arabic morning marker", "HH:mm AM", {9, 7, 0, 0}, "ar", "09:07 ص"},
      {"am/pm keeps the format's case", "h:mm am/pm", {9, 30, 0, 0}, "en", "9:30 am"},
      {"A/P upper case", "h:nn A/P", {21, 30, 0, 0}, "en", "9:30 P"},
      {"short month name", "dd mmm yyyy", {}, "en", "05 Mar 2024"},
      {"Arabic month name", "dd mmmm yyyy", {}, "ar", "05 مارس 2024"},
      {"weekday and long month", "dddd dd mmmm", {}, "en", "Tuesday 05 March"},
      {"quoted letters are literal", "'Day' d", {}, "en", "Day 5"},
      {"milliseconds", "hh.nn.zzz", {14, 7, 0, 45}, "en", "14.07.045"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(web::formatDateTime(c.format, kDate, c.time, c.lang), c.expected) << c.label;
}

// Reading is lenient about separators, leading zeros, digit scripts and the case of month names,
// but strict about values: a date that does not exist, a missing part or leftover text refuses the
// whole input.
TEST(DateFormat, ReadsTypedTextUnderTheFormat) {
  struct Case {
    const char* label;
    const char* format;
    const char* text;
    std::optional<year_month_day> date;  // nullopt: refused
    TimeOfDay time;
  };
  // Supplies what the format does not mention: "09:45" under "hh:mm" gives this date with 9:45. It
  // differs from the sample date, so the two cannot be confused.
  const year_month_day base{year{2000}, month{1}, day{1}};
  // An empty optional under a readable name, for the rows whose text must be refused.
  const std::optional<year_month_day> refused;
  // Two-digit years fall on both sides of the century: 24 is read as 2024 and 87 as 1987. With a
  // marker in the format, the hour must fit a 12-hour clock, so "13:00 PM" is refused, and so is a
  // text without its marker.
  const Case cases[] = {
      {"as shown", "dd/mm/yyyy", "05/03/2024", kDate, {}},
      {"other separators and no zeros", "dd/mm/yyyy", "5-3-2024", kDate, {}},
      {"Arabic-Indic digits", "dd/mm/yyyy", "٠٥/٠٣/٢٠٢٤", kDate, {}},
      {"Eastern Arabic-Indic digits", "dd/mm/yyyy", "۰۵/۰۳/۲۰۲۴", kDate, {}},
      {"two-digit year, this century", "dd/mm/yy", "05/03/24", kDate, {}},
      {"two-digit year, last century", "dd/mm/yy", "05/03/87", year_month_day{year{1987}, month{3}, day{5}}, {}},
      {"no 31st of February", "dd/mm/yyyy", "31/02/2024", refused, {}},
      {"no 13th month", "dd/mm/yyyy", "05/13/2024", refused, {}},
      {"year missing", "dd/mm/yyyy", "05/03", refused, {}},
      {"trailing letters", "dd/mm/yyyy", "05/03/2024x", refused, {}},
      {"letters for digits", "dd/mm/yyyy", "ab/03/2024", refused, {}},
      {"month name", "dd mmm yyyy", "05 mar 2024", kDate, {}},
      {"minutes after hours", "hh:mm", "09:45", base, {9, 45, 0, 0}},
      {"nn minutes", "hh:nn", "14:07", base, {14, 7, 0, 0}},
      {"no 24th hour", "hh:nn", "24:00", refused, {}},
      {"PM hour", "HH:mm AM", "02:07 PM", base, {14, 7, 0, 0}},
      {"12 AM is midnight", "HH:mm AM", "12:05 AM", base, {0, 5, 0, 0}},
      {"Arabic evening marker", "HH:mm AM", "02:07 م", base, {14, 7, 0, 0}},
      {"marker missing", "HH:mm AM", "02:07", refused, {}},
      {"13 o'clock PM", "HH:mm AM", "13:00 PM", refused, {}},
  };
  for (const Case& c : cases) {
    // The language is English throughout, so the row with the Arabic evening marker shows that it
    // is understood there too.
    const auto got = web::parseDateTime(c.format, c.text, base, TimeOfDay{}, "en");
    // Both sides must agree on having a value before either is dereferenced; refused rows then
    // leave the loop early.
    ASSERT_EQ(got.has_value(), c.date.has_value()) << c.label;
    if (!got) continue;
    EXPECT_EQ(got->date, *c.date) << c.label;
    EXPECT_EQ(got->time, c.time) << c.label;
  }
}

// One date picker and one time picker on a form, both with known starting values, so that a
// refused input can be seen to leave them alone.
class PickerTest : public webtest::WebTest {
protected:
  // Both pointers are set when the form is built, so they are null until a browser has opened it.
  web::DateTimePicker* date = nullptr;
  web::DateTimePicker* time = nullptr;
  std::atomic<int> dateChanges{0};

  void SetUp() override {
    buildMain = [this](web::Form& f) {
      date = f.add<web::DatePicker>("dtpFrom");
      date->setFormat("dd/mm/yyyy");
      date->setDate(kDate);
      // Connected after the starting date is set, so the count begins with what the browser sends.
      date->changed().connect([this] { ++dateChanges; });
      time = f.add<web::TimePicker>("dtpTime");
      time->setFormat("hh:mm");
      time->setTime({8, 0, 0, 0});
    };
    makeApp();
  }
};

TEST_F(PickerTest, TypedDateIsReadUnderTheFormatAndShownBackCanonically) {
  auto b = browser();
  EXPECT_EQ(b->find("dtpFrom")->text("value"), "05/03/2024");
  EXPECT_EQ(b->find("dtpFrom")->text("iso"), "2024-03-05");

  // Sent without leading zeros and shown back as "06/03/2024": the page gets the stored date
  // written anew, not the text that was typed.
  ASSERT_TRUE(b->change("dtpFrom", "6/3/2024").ok());
  // The extra parentheses are needed: the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ(date->date(), (year_month_day{year{2024}, month{3}, day{6}}));
  EXPECT_EQ(dateChanges.load(), 1);
  EXPECT_EQ(b->find("dtpFrom")->text("value"), "06/03/2024");

  // The "iso:" prefix means year-month-day whatever the picker's own format is; here the format
  // would expect the day first.
  ASSERT_TRUE(b->change("dtpFrom", "iso:2024-12-31").ok());
  EXPECT_EQ(date->date(), (year_month_day{year{2024}, month{12}, day{31}}));
  EXPECT_EQ(dateChanges.load(), 2);
}

TEST_F(PickerTest, TextThatIsNoDateKeepsTheServersValue) {
  auto b = browser();
  const struct {
    const char* label;
    const char* sent;
  } refused[] = {{"impossible day", "31/02/2024"}, {"not a date", "soon"}, {"bad ISO", "iso:2024-02-30"}};
  for (const auto& r : refused) {
    // The request is answered as ok although the text is refused; the refusal shows in the kept
    // date and the restored text.
    ASSERT_TRUE(b->change("dtpFrom", r.sent).ok()) << r.label;
    EXPECT_EQ(date->date(), kDate) << r.label;
    EXPECT_EQ(b->find("dtpFrom")->text("value"), "05/03/2024") << r.label << ": the page shows the server's text again";
  }
  // None of the three refused texts reached the changed() handler.
  EXPECT_EQ(dateChanges.load(), 0);
}

TEST_F(PickerTest, TimePickerReadsMinutesWhereTheFormatSaysMm) {
  auto b = browser();
  EXPECT_EQ(b->find("dtpTime")->text("value"), "08:00");
  EXPECT_EQ(b->find("dtpTime")->text("kind"), "time");
  // Under "hh:mm" this is 9 hours and 5 minutes. Were "mm" taken as the month, the 5 would be lost
  // to the time and the check below would fail.
  ASSERT_TRUE(b->change("dtpTime", "9:05").ok());
  EXPECT_EQ(time->time(), (TimeOfDay{9, 5, 0, 0}));
  EXPECT_EQ(b->find("dtpTime")->text("value"), "09:05");
}

}  // namespace
}  // namespace richtest
