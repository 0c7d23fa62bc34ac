// The value prompt and the date-range dialog: what OK accepts and refuses,
// the number it hands back, the date formats by direction, and closing at
// once without a logged-in user.
#include <gtest/gtest.h>

#include "components/IntDate.h"
#include "shell/AskForRangeF.h"
#include "shell/UniFormAskFor.h"
#include "shell/UniFormCalendar.h"
#include "tests/ui/pickers/PickerFixture.h"

namespace {

// Opens the prompts and the date range from a session event, fills them as a user would and
// presses a button. A refusal shows as a message box with the prompt still open, an acceptance as
// a recorded answer. Dates are checked twice: as formatted text in the edits and as IntDate
// numbers in the answer.
constexpr const char* kAsk = "TUniFormAskFor";
constexpr const char* kRange = "TAskForRangeF";

class PromptsTest : public pickertest::PickerTest {
protected:
  // Text and number are both recorded for either kind of prompt; a case reads the one that it
  // asked for.
  AskForDone askRecorder() {
    return [this](TUniFormAskFor& ask, int result) {
      record(result, {{"text", ask.Text()}, {"number", std::to_string(ask.IntegerValue)}});
    };
  }
  DateRangeDone rangeRecorder() {
    return [this](TAskForRangeF& range, int result) {
      record(result, {{"from", std::to_string(range.DateFrom)}, {"to", std::to_string(range.DateTo)}});
    };
  }
  // The three numbers are the starting value and the lower and upper bound.
  web::Reply askMonth(web::HeadlessBrowser& b) {
    return open(b, [this] { AskForInteger(askRecorder(), "Month", "Which month?", 1, 1, 12); });
  }
};

TEST_P(PromptsTest, AnIntegerOutsideItsBoundsIsRefusedAndOkReturnsTheNumber) {
  // For a refused entry number is nullptr as well, since there is no accepted value to compare.
  // "abc" counts as 0 and so gets the range message, while blanks are caught earlier with a
  // message of their own.
  struct Case {
    const char* label;
    const char* typed;
    const char* message;  // nullptr: accepted
    const char* number;
  } cases[] = {
      {"above the bounds", "13", "Incorrect number. Please enter number between 1 and 12.", nullptr},
      {"no number reads as 0, below the bounds", "abc", "Incorrect number. Please enter number between 1 and 12.",
       nullptr},
      {"blank", "   ", "Please enter specified data or press [Cancel] button.", nullptr},
      {"a number far past 32 bits", "99999999999", "Incorrect number. Please enter number between 1 and 12.",
       nullptr},
      {"blanks around a number", " 7 ", nullptr, "7"},
      {"the upper bound", "12", nullptr, "12"},
  };
  auto b = login();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new prompt for every case, so each starts from "1" again whatever the case before typed.
    ASSERT_TRUE(askMonth(*b).ok());
    EXPECT_EQ(shown(*b, kAsk, "F1"), "1") << "the edit starts with the value";
    EXPECT_EQ(shown(*b, kAsk, "Prompt_1"), "Which month?");
    // Typing replaces the whole text: " 7 " over the initial "1" is accepted as 7, not as 17 or
    // 71.
    b->type("F1", c.typed);
    ASSERT_TRUE(b->click("btnOk").ok());
    if (c.message) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, c.message);
      dismissBoxes(*b);
      EXPECT_NE(b->form(kAsk), nullptr) << "the prompt stays open";
      // Closes the refused prompt, so that the next case doesn't open a second one over it.
      ASSERT_TRUE(b->click("btnCancel").ok());
      EXPECT_EQ(result(), web::mrCancel);
    } else {
      EXPECT_EQ(b->box(), nullptr);
      EXPECT_EQ(b->form(kAsk), nullptr);
      EXPECT_EQ(result(), web::mrOk);
      EXPECT_EQ(seen("number"), c.number);
    }
  }
}

TEST_P(PromptsTest, ArabicSessionsGetTheArabicMessages) {
  arabic = true;
  auto b = login();
  ASSERT_TRUE(askMonth(*b).ok());
  // One below the lower bound. The bounds 1 and 12 must appear inside the Arabic sentence too.
  b->type("F1", "0");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "القيمة المدخلة غير صحيحة. من فضلك أدخل رقم بين 1 و 12.");
}

TEST_P(PromptsTest, ATextOfBlanksIsRefusedUnlessEmptyIsAllowed) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { AskForText(askRecorder(), "Find", "Name", false, ""); }).ok());
  b->type("F1", "   ");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Please enter specified data or press [Cancel] button.");
  dismissBoxes(*b);
  // The same prompt goes on after the refusal. Blanks matter only for deciding whether the text is
  // empty; they are not cut from the answer.
  b->type("F1", "  rent ");
  ASSERT_TRUE(b->key("Enter").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("text"), "  rent ") << "the text comes back as typed";

  // With true as the fourth argument blanks are accepted, and they come back as three blanks
  // rather than as "".
  ASSERT_TRUE(open(*b, [this] { AskForText(askRecorder(), "Find", "Name", true, "x"); }).ok());
  EXPECT_EQ(shown(*b, kAsk, "F1"), "x");
  b->type("F1", "   ");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("text"), "   ");
}

TEST_P(PromptsTest, WithoutALoggedInUserThePromptsCloseAtOnceWithCancel) {
  userId = 0;
  auto b = login();
  struct Case {
    const char* label;
    std::function<void()> opener;
  } cases[] = {
      {"AskForText", [this] { AskForText(askRecorder(), "c", "p", false, ""); }},
      {"AskForInteger", [this] { AskForInteger(askRecorder(), "c", "p", 1, 1, 2); }},
      {"AskForDateRange", [this] { AskForDateRange(rangeRecorder()); }},
  };
  // The counter is compared for each opener because result() keeps mrCancel from the one before
  // and could not show a continuation that never ran.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = calls();
    ASSERT_TRUE(open(*b, c.opener).ok());
    EXPECT_EQ(calls(), before + 1) << "the continuation ran";
    EXPECT_EQ(result(), web::mrCancel);
    EXPECT_EQ(b->form(kAsk), nullptr);
    EXPECT_EQ(b->form(kRange), nullptr);
  }
}

TEST_P(PromptsTest, ADateRangeAnsweredAtOnceIsTodayTwice) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { AskForDateRange(rangeRecorder()); }).ok());
  const IntDate today = IntDate::today();
  char expected[16];
  // Left-to-right sessions show day, month, year, so 5 March 2024 would read 05/03/2024. That is
  // ten characters and fits the buffer with its end mark.
  std::snprintf(expected, sizeof expected, "%02d/%02d/%04d", today.day(), today.month(), today.year());
  EXPECT_EQ(shown(*b, kRange, "xDateFrom"), expected);
  EXPECT_EQ(shown(*b, kRange, "xDateTo"), expected);
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("from"), std::to_string(today.number()));
  EXPECT_EQ(seen("to"), std::to_string(today.number()));
}

TEST_P(PromptsTest, AHijriFromDateComesBackAsHijriAndShowsItsYearRightToLeft) {
  arabic = true;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { AskForDateRange(rangeRecorder()); }).ok());
  ASSERT_TRUE(b->click("btnDateFrom").ok());
  ASSERT_NE(b->form("TTUniFormCalendar"), nullptr);
  // Switches the calendar to Hijri; its OK then hands back the same day, today, in that calendar.
  ASSERT_TRUE(b->change("G", "1").ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_EQ(b->form("TTUniFormCalendar"), nullptr);
  const IntDate hijri = IntDate::today().toHijri();
  char expected[16];
  // Right to left the year comes first, the reverse of the order in the case above.
  std::snprintf(expected, sizeof expected, "%04d/%02d/%02d", hijri.year(), hijri.month(), hijri.day());
  EXPECT_EQ(shown(*b, kRange, "xDateFrom"), expected);

  // Cancel in the calendar keeps the to date; the range is not checked.
  ASSERT_TRUE(b->click("BtnDateTo").ok());
  // The calendar is on top, so this button is its own; the OK after it belongs to the range
  // dialog.
  ASSERT_TRUE(b->click("btnCancel").ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("from"), std::to_string(hijri.number()));
  // The two ends are now in different calendars, a Hijri from date and a Gregorian to date, and
  // each number is returned as it stands.
  EXPECT_EQ(seen("to"), std::to_string(IntDate::today().number()));
}

TEST_ON_BOTH_ENGINES(PromptsTest);

}  // namespace
