// Value and text conversions, padded numbers, replacement and hexadecimal
// numbers of the component library.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "components/Utils.h"

namespace {

// The overload chosen matters as much as the format. A literal converts to bool more readily than
// to std::string in C++, so without an overload of its own "abc" would come out as "TRUE".
TEST(UtilsText, VarToTextGivesUpperCaseBooleansAndPlainNumbers) {
  struct Case {
    const char* label;
    std::string actual;
    const char* expected;
  } cases[] = {
      {"true", VarToText(true), "TRUE"},
      {"false", VarToText(false), "FALSE"},
      {"int", VarToText(42), "42"},
      {"negative 64-bit", VarToText(int64_t{-9000000000}), "-9000000000"},
      {"double with fraction", VarToText(1.5), "1.5"},
      {"double one tenth", VarToText(0.1), "0.1"},
      {"whole double", VarToText(100.0), "100"},
      {"large double", VarToText(1e20), "1E20"},
      {"small double", VarToText(0.00001), "1E-5"},
      {"text literal", VarToText("abc"), "abc"},
      {"std::string", VarToText(std::string("عربي")), "عربي"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

// The whole text has to match: nothing is trimmed, so " true" is false, and a longer word such as
// "truee" does not match by its beginning.
TEST(UtilsText, TextToBoolIsTrueOnlyForTrueInAnyCase) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"true", true}, {"TRUE", true}, {"True", true}, {"yes", false},
      {"", false},    {"1", false},   {" true", false}, {"truee", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToBool(c.text), c.expected) << '"' << c.text << '"';
}

// The two writers differ in case, "True" here and "TRUE" from VarToText. Both read back only
// because TextToBool ignores case.
TEST(UtilsText, BoolToTextAndBackAgreeAndVarToTextFeedsTextToBool) {
  EXPECT_EQ(BoolToText(true), "True");
  EXPECT_EQ(BoolToText(false), "False");
  EXPECT_TRUE(TextToBool(BoolToText(true)));
  EXPECT_FALSE(TextToBool(BoolToText(false)));
  EXPECT_TRUE(TextToBool(VarToText(true)));
}

TEST(UtilsText, IIfChoosesByCondition) {
  EXPECT_EQ(IIf(true, 1, 2), 1);
  EXPECT_EQ(IIf(false, 1, 2), 2);
  EXPECT_EQ(IIf(false, std::string("a"), "b"), "b");
}

// Both arguments are text, so swapping them would still compile; this fixes the English one as the
// second.
TEST(UtilsText, BiDiTextGivesEnglishBecauseTheLibraryIsLeftToRight) {
  EXPECT_EQ(BiDiText("نعم", "Yes"), "Yes");
}

// The Arabic letter's bytes are above 0x7F and negative where char is signed. A plain signed
// comparison with the space character would wrongly count them as blank.
TEST(UtilsText, IsBlankIgnoresSpacesAndControlCharacters) {
  struct Case {
    const char* label;
    const char* text;
    bool expected;
  } cases[] = {
      {"empty", "", true},
      {"spaces", "   ", true},
      {"controls", "\t\r\n \x01", true},
      {"letter inside blanks", " a ", false},
      {"Arabic letter", "\xD8\xA7", false},
      {"zero", "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBlank(c.text), c.expected) << c.label;
}

// Null counts as blank, but a number is judged by its text: integer zero gives "0", which is not
// blank.
TEST(UtilsText, IsFieldBlankTestsTheFieldsText) {
  struct Case {
    const char* label;
    db::Value field;
    bool expected;
  } cases[] = {
      {"null", db::Value(), true},
      {"blank text", db::Value("  \t"), true},
      {"text", db::Value(" x "), false},
      {"integer zero", db::Value(0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFieldBlank(c.field), c.expected) << c.label;
}

// Blanks are accepted before the number but not after it: " 7" gives 7 and "7 " gives 0. A value
// just past either end of the range gives 0 and is neither wrapped nor clamped, so a caller cannot
// tell bad text from a real zero.
TEST(UtilsText, StrToInt0ReadsOnly32BitIntegers) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {"-12", -12},
      {"+5", 5},
      {" 7", 7},
      {"0", 0},
      {"12a", 0},
      {"", 0},
      {"-", 0},
      {"7 ", 0},
      {"1.5", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt0(c.text), c.expected) << '"' << c.text << '"';
}

// Unlike StrToInt0, this accepts blanks on both sides. The whole text must be a decimal number, so
// the beginning of "1.2.3" or "1e" does not count, and neither do "inf", "nan" and "0x10", which
// the C library's strtod would accept.
TEST(UtilsText, StrToFloat0ReadsDecimalNumbersElseZero) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"", 0},       {"1.5", 1.5},   {"-2.25", -2.25}, {" 3 ", 3},   {"+4", 4},   {"1e3", 1000},
      {".5", 0.5},   {"abc", 0},     {"1.2.3", 0},     {"inf", 0},   {"nan", 0},  {"1,5", 0},
      {"1e", 0},     {"+-1", 0},     {"0x10", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloat0(c.text), c.expected) << '"' << c.text << '"';
}

// The width is the remainder after division by 16: 20 leaves 4 and gives "0007", 16 leaves 0 and
// gives "7". A negative width pads nothing, and a value longer than the width is never cut. The
// widest padding is therefore 15.
TEST(UtilsText, IntToStrPadZPadsToWidthModulo16) {
  struct Case {
    int width;
    int32_t value;
    const char* expected;
  } cases[] = {
      {4, 7, "0007"},      {2, 12345, "12345"}, {20, 7, "0007"},   {16, 7, "7"},
      {0, 7, "7"},         {-4, 7, "7"},        {6, 12345, "012345"}, {5, 12345, "12345"},
      {15, 1, "000000000000001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IntToStrPadZ(c.width, c.value), c.expected) << "width " << c.width << " value " << c.value;
}

TEST(UtilsText, IntToTextGivesDecimalText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-15), "-15");
  EXPECT_EQ(IntToText(INT64_MAX), "9223372036854775807");
}

// After a match the search goes on behind the replaced text. That is why "aaa" with "a" to "aa"
// ends at six letters instead of growing forever, and "aaaa" with "aa" to "b" matches at 0 and 2
// only, giving "bb". An empty pattern would match everywhere, so it leaves the text as it is.
TEST(UtilsText, StrReplaceHonoursReplaceAllAndIgnoreCase) {
  using F = ReplaceFlags;
  struct Case {
    const char* label;
    const char* text;
    const char* oldPattern;
    const char* newPattern;
    ReplaceFlags flags;
    const char* expected;
  } cases[] = {
      {"first only", "a-b-c", "-", "+", F::None, "a+b-c"},
      {"all", "a-b-c", "-", "+", F::ReplaceAll, "a+b+c"},
      {"case-sensitive skips the other case", "Hello hello", "hello", "x", F::ReplaceAll, "Hello x"},
      {"case-sensitive, no match in another case", "Hello", "HELLO", "x", F::ReplaceAll, "Hello"},
      {"ignore case, first only", "Hello hello", "HELLO", "x", F::IgnoreCase, "x hello"},
      {"ignore case, all", "Hello hello", "HELLO", "x", F::IgnoreCase | F::ReplaceAll, "x x"},
      {"no match", "abc", "z", "y", F::ReplaceAll, "abc"},
      {"empty pattern", "abc", "", "y", F::ReplaceAll, "abc"},
      {"replacement not searched again", "aaa", "a", "aa", F::ReplaceAll, "aaaaaa"},
      {"remove all", "abab", "ab", "", F::ReplaceAll, ""},
      {"overlapping candidates", "aaaa", "aa", "b", F::ReplaceAll, "bb"},
      {"pattern at end", "xyz", "yz", "!", F::None, "x!"},
      {"UTF-8 pattern", "عبد ال عبد ال", "عبد ال", "عبدال", F::ReplaceAll, "عبدال عبدال"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrReplace(c.text, c.oldPattern, c.newPattern, c.flags), c.expected) << c.label;
}

// Reading from the right stops at the first character that is no hexadecimal digit: "ZZ1F" gives
// 1F, or 31, while "1G" stops at once and gives 0. Of nine digits the first eight count. Eight
// digits fill all 32 bits, so "FFFFFFFF" is -1 and "80000000" is the smallest integer.
TEST(UtilsText, HexToIntReadsUpToEightDigitsFromTheRight) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"1A", 26},
      {"ZZ1F", 31},
      {"", 0},
      {"ff", 255},
      {"0", 0},
      {"G", 0},
      {"1G", 0},
      {"7FFFFFFF", INT32_MAX},
      {"80000000", INT32_MIN},
      {"FFFFFFFF", -1},
      {"123456789", 0x12345678},
      {"00000010", 16},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(UtilsText, IsFormOpenIsFalseOnTheServer) {
  EXPECT_FALSE(IsFormOpen("TMainForm"));
}

}  // namespace
