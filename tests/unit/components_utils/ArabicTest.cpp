// Arabic letter detection and the search form of names.
#include <gtest/gtest.h>

#include "components/Utils.h"

namespace {

// The order of the steps matters: the alef forms are replaced before "عبد ال" is joined, or "عبد
// الإله" would keep its blank. Dropped characters leave no blank behind, so a tab fuses the words
// on both sides of it.
TEST(UtilsArabic, NormalizeArabicGivesTheSearchFormOfAName) {
  struct Case {
    const char* label;
    // The malformed case splits its literal in two because a hex escape takes in every hex digit
    // after it, the letter B included.
    const char* text;
    const char* expected;
  } cases[] = {
      {"spaces collapsed, then 'abd al' joined", "  عبد  الله", "عبدالله"},
      {"hamza on alef and teh marbuta", "مؤسسة الأمل", "مؤسسه الامل"},
      {"alef with hamza below", "إبراهيم", "ابراهيم"},
      {"alef with madda", "آمنة", "امنه"},
      {"alef forms replaced before joining 'abd al'", "عبد الإله", "عبدالاله"},
      {"tatweel removed", "محـــمد", "محمد"},
      {"diacritics dropped", "مُحَمَّد", "محمد"},
      {"digits and punctuation dropped", "Ali-123 (Co.)", "Ali Co"},
      {"multiplication sign kept", "Box 3×4", "Box ×"},
      {"tab is not a space", "علي\tحسن", "عليحسن"},
      {"malformed UTF-8 bytes dropped", "A\xFF" "B", "AB"},
      {"blank", " \t ", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeArabic(c.text), c.expected) << c.label;
}

// Letters count from U+0621 to U+063A and from U+0640 to U+064A. The cases take both ends of these
// ranges and code points just outside them. One such letter in a mixed text is enough, while peh
// and the Arabic-Indic digits lie outside the ranges.
TEST(UtilsArabic, HasArabicLettersUsesTheTwoLetterRanges) {
  struct Case {
    const char* label;
    const char* text;
    bool expected;
  } cases[] = {
      {"empty", "", false},
      {"Latin", "abc", false},
      {"alef", "ا", true},
      {"mixed", "Ali علي", true},
      {"hamza U+0621, first of the range", "ء", true},
      {"ghain U+063A, last of the first range", "غ", true},
      {"U+063B, between the ranges", "\xD8\xBB", false},
      {"U+063F, between the ranges", "\xD8\xBF", false},
      {"tatweel U+0640", "ـ", true},
      {"yeh U+064A, last of the second range", "ي", true},
      {"fathatan U+064B, a diacritic", "\xD9\x8B", false},
      {"Arabic-Indic digit three", "٣", false},
      {"Persian peh U+067E", "پ", false},
      {"Latin e acute", "é", false},
      {"truncated sequence", "\xD8", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasArabicLetters(c.text), c.expected) << c.label;
}

}  // namespace
