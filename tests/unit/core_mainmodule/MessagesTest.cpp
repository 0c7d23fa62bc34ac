// Session-language texts off a session, the localized error texts, the SQL
// fragment check, the core log's escaping, and the shared conversions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/session/Messages.h"
#include "components/IntDate.h"
#include "platform/web/Abandon.h"
#include "tests/support/TempDir.h"

namespace {


// The test runs without a web session. The language then falls back to English, and a plain
// message returns quietly, but the aborting routines still throw web::Abandon, so the code after
// such a call does not run even when nobody can see the box.
TEST(CoreMessages, OffASessionTextsAreEnglishAndNothingIsShown) {
  EXPECT_EQ(LangText("نعم", "Yes"), "Yes");
  EXPECT_EQ(LangText2("لا", "No"), "No");
  EXPECT_NO_THROW(ShowMsg(nullptr, "nobody sees this"));
  EXPECT_THROW(ShowMsgAndAbort("abandons anyway"), web::Abandon);
  EXPECT_THROW(ShowInfoAndAbort("abandons anyway"), web::Abandon);
  EXPECT_THROW(ShowLocalizedErrorAndAbort("Select directory"), web::Abandon);
  EXPECT_NO_THROW(AppendLog("no session, no data folder"));
}

// The whole English text is the key to its Arabic twin, letter for letter. A changed letter or
// capital at a call finds no twin, and the text comes back as it was given.
TEST(CoreMessages, LocalizedErrorTexts) {
  struct Case {
    const char* label;
    const char* text;
    bool arabic;
    const char* shown;
  };
  const Case cases[] = {
      {"English session keeps the text", "Select directory", false, "Select directory"},
      {"Arabic twin", "Select directory", true, "اختيار مجلد"},
      {"twin with its typo", "You have no premission to do this task", true, "ليس لديك الصلاحية لتنفيذ هذا الامر"},
      {"port text", "Port already used by another program", true, "رقم البورت مشغول بواسطة برنامج اخر"},
      {"permission text", "You do not have permission to do this task", true, "ليس لديك الصلاحية لعمل هذه الوظيفة"},
      {"related data text", "Data Already used.It will not be deleted", true, "البيان مستخدم بالفعل . لن يتم حذف البيان"},
      {"only the exact text has a twin", "select directory", true, "select directory"},
      {"an Arabic text stays", "نص عربي", true, "نص عربي"},
      {"an unknown English text stays", "Disk full", true, "Disk full"},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalizedErrorText(c.text, c.arabic), c.shown) << c.label;
}

TEST(CoreMessages, BoxesOfTheMessageRoutines) {
  const web::MessageBox en = ErrorMessageBox("Disk full", false);
  EXPECT_EQ(en.kind, web::BoxKind::Error);
  EXPECT_EQ(en.text, "Disk full");
  EXPECT_FALSE(en.rightToLeft);
  // This stops the test if the count is wrong, because reading the first button of an empty list
  // would be undefined.
  ASSERT_EQ(en.buttons.size(), 1u);
  EXPECT_EQ(en.buttons[0].result, web::BoxResult::Ok);

  const web::MessageBox ar = InfoMessageBox("تم الحفظ", true);
  EXPECT_EQ(ar.kind, web::BoxKind::Information);
  EXPECT_EQ(ar.caption, "معلومة");
  EXPECT_EQ(InfoMessageBox("Saved", false).caption, "Information");
  EXPECT_TRUE(ar.rightToLeft);
  ASSERT_EQ(ar.buttons.size(), 1u);
  EXPECT_EQ(ar.buttons[0].caption, "موافق");
}

// Fragments are found anywhere in the text, in capitals or small letters, without regard to where
// words begin. So Legend is refused for end and timetable for table, and ordinary names can be
// refused too. A single apostrophe passes, two in a row do not.
TEST(CoreIsSafeText, RefusesAnySqlFragmentEvenInsideWords) {
  struct Case {
    const char* label;
    const char* text;
    bool safe;
  };
  const Case cases[] = {
      {"plain name", "admin", true},
      {"one apostrophe", "O'Brien", true},
      {"Arabic name", "محمد", true},
      {"empty", "", true},
      {"two apostrophes", "O''Brien", false},
      {"end inside a word", "Legend", false},
      {"keyword in capitals", "SELECT", false},
      {"cast inside a word", "broadcast", false},
      {"table inside a word", "timetable", false},
      {"comment marker", "x -- y", false},
      {"semicolon", "a;b", false},
      {"at sign", "me@example", false},
      {"block comment", "/*", false},
      {"mixed case keyword", "DrOp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeText(c.text), c.safe) << c.label << ": " << c.text;
}

TEST(CoreCoreLog, OneLinePerCallWithLineBreaksEscaped) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "Tallorix.LOG";
  // The line break inside the text is written as the visible characters \r\n, so what follows it
  // cannot pass for an entry of its own.
  AppendCoreLog(file, "Login: Emp ID: mallory\r\nForged: admin");
  AppendCoreLog(file, "GetNextID:خطأ:SELECT 1");
  // The first call creates the file and the second adds to it. Each entry ends with one real line
  // feed, and the Arabic text stays unescaped.
  EXPECT_EQ(testsupport::ReadFile(file), "Login: Emp ID: mallory\\r\\nForged: admin\nGetNextID:خطأ:SELECT 1\n");
}

// Logging must not break the work it reports on, so a file that cannot be opened loses the entry
// without an exception. The folder is not created to make room for it.
TEST(CoreCoreLog, MissingFolderIsSwallowed) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "no-such-folder" / "Tallorix.LOG";
  EXPECT_NO_THROW(AppendCoreLog(file, "lost"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CoreHelpers, DateTexts) {
  // The parts form a real date, so the optional result may be read directly. The one-digit month
  // and day show which of the texts below pad with zeros.
  const db::DateTime d = *db::DateTime::fromParts(2024, 3, 5, 14, 7, 9);
  EXPECT_EQ(DateToSQLText(false, d), "2024-3-5");
  EXPECT_EQ(DateToSQLText(true, d), "#2024-3-5#");
  // The flag that adds # signs in DateToSQLText adds none here.
  EXPECT_EQ(DateToYMDText(true, d), "2024-3-5");
  EXPECT_EQ(DateToYYYYMMDD(d), "20240305");
  // Hour, minute and second form one number: 14 * 10000 + 7 * 100 + 9 = 140709.
  EXPECT_EQ(TimeToNum(d), 140709);
  EXPECT_EQ(DayOfDate(d), 5);
}

// The parts are read as day, month, year and joined as year * 10000 + month * 100 + day. A part
// that is missing or no number counts 0, so 5/3 gives 305.
TEST(CoreHelpers, TextToDateNum) {
  struct Case {
    const char* label;
    const char* text;
    std::int32_t number;
  };
  // The last rows lie around the 32-bit limit of 2147483647. Year 214748 with 31/12 gives
  // 2147481231 and fits, while year 214749 does not. 1/76/431520 adds up to 4315207601, which cut
  // to 32 bits would be 20240305, a believable date, so the result must be 0.
  const Case cases[] = {
      {"slashes", "5/3/2024", 20240305},
      {"Hijri with dashes", "05-03-1445", 14450305},
      {"blanks", "5 3 2024", 20240305},
      {"backslashes and colons", "5\\3:2024", 20240305},
      {"a part that is no number counts 0", "x/3/2024", 20240300},
      {"missing year", "5/3", 305},
      // Parts as large as 32 bits once overflowed the sum.
      {"a month too large for a date number", "1/99999999/2024", 0},
      {"a year too large for a date number", "1/1/214749", 0},
      {"a sum that would wrap round to 5 March 2024", "1/76/431520", 0},
      {"the largest year that fits", "31/12/214748", 2147481231},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToDateNum(c.text), c.number) << c.label;
    // Both functions must agree on every row.
    EXPECT_EQ(TextToDateNum2(c.text), c.number) << c.label;
  }
  // Parts too large for a date number give a number no caller takes for a date.
  for (const char* text : {"1-1-2147483647", "2147483647-99-2024", "-2147483648/-1/-2147483648"})
    EXPECT_FALSE(IsValidDateNum(TextToDateNum(text))) << text;
}

TEST(CoreHelpers, DateNumbers) {
  int y = 0, m = 0, d = 0;
  SplitDateNum(20240305, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240305);
  // The sum above would also come out right with month 0 and day 305, so the month is checked by
  // itself.
  EXPECT_EQ(m, 3);
  EXPECT_EQ(DateNumToDMYText(20240305), "05-03-2024");
  EXPECT_EQ(DateNumTextToDate("20240305"), db::DateTime::fromParts(2024, 3, 5));
  // Eight digits are not enough: 30 February is no day and gives no date. The next text has only
  // seven digits.
  EXPECT_EQ(DateNumTextToDate("20240230"), std::nullopt);
  EXPECT_EQ(DateNumTextToDate("2024035"), std::nullopt);
}

TEST(CoreHelpers, NumbersTokensAndNames) {
  EXPECT_EQ(IntToStrZ(4, 7), "0007");
  // The width is a minimum, so a longer number is not cut.
  EXPECT_EQ(IntToStrZ(2, 123), "123");
  // 20 modulo 16 is 4, hence four digits.
  EXPECT_EQ(IntToStrZ(20, 7), "0007") << "the width is taken modulo 16";
  // A separator at the start is skipped and does not give an empty token.
  EXPECT_EQ(NextToken(",ab,cd", ","), "ab");
  EXPECT_EQ(NextToken("ab cd", " "), "ab");

  const std::string a = NewGuidName(".pdf");
  const std::string b = NewGuidName(".pdf");
  EXPECT_NE(a, b);
  // 32 hexadecimal digits and the four characters of .pdf make 36. The test stops here on another
  // length, since taking the part from position 32 of a shorter text would throw.
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a.substr(32), ".pdf");
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), 32u);
}

TEST(CoreHelpers, VariantConversions) {
  struct Case {
    const char* label;
    db::Value value;
    std::int64_t asInt;
    const char* trimText;
    const char* textDef;
    const char* currText;
  };
  // VarToInt does not round: 12.34 as money and 12.5 as text both give 0, while whole money of 5
  // gives 5. VarToTrimText turns blank text into 0, whereas VarToTextDef keeps the blanks and
  // replaces only null. The flag is 1 as an integer but 0 as currency.
  const Case cases[] = {
      {"null", db::Value(), 0, "0", "0", "0"},
      {"padded number text", db::Value(" 42 "), 42, "42", " 42 ", "42"},
      {"not a number", db::Value("abc"), 0, "abc", "abc", "0"},
      {"blank text", db::Value("   "), 0, "0", "   ", "0"},
      {"flag", db::Value(true), 1, "TRUE", "TRUE", "0"},
      {"money", db::Value(db::Money::fromRaw(123400)), 0, "12.34", "12.34", "12.34"},
      {"whole money", db::Value(db::Money::fromUnits(5)), 5, "5", "5", "5"},
      {"decimal text", db::Value("12.5"), 0, "12.5", "12.5", "12.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VarToInt(c.value), c.asInt) << c.label;
    EXPECT_EQ(VarToTrimText(c.value), c.trimText) << c.label;
    EXPECT_EQ(VarToTextDef(c.value), c.textDef) << c.label;
    EXPECT_EQ(VarToCurrText(c.value), c.currText) << c.label;
  }
  // Raw money counts ten-thousandths, so 12.5 is 125000.
  EXPECT_EQ(VarToCurr(db::Value("12.5")), db::Money::fromRaw(125000));
}

}  // namespace
