// Amounts in words: the printed forms word for word (blanks and spellings
// included), the refused amounts, and a reader that turns the printed words
// back into the amount, run over random amounts of every size.
#include "reports/AmountInWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/session/Settings.h"
#include "platform/report/Bidi.h"

namespace {

using db::Money;

// Amounts are given as text, so a value such as 999999999999.9999 reaches Money with its four
// decimals and never passes through a double.
Money m(const char* text) { return Money::parseOrThrow(text); }

const CurrencyNouns kRiyal;  // the default nouns of the settings

// Direction marks are stripped so that the tables can hold plain text. A refused amount is
// reported as a failure and comes back as "<refused>" instead of throwing, so the remaining cases
// of a table still run.
std::string printed(const char* amount, bool arabic, const CurrencyNouns& nouns = kRiyal) {
  auto text = PrintedAmountText(m(amount), arabic, nouns);
  EXPECT_TRUE(text.has_value()) << amount;
  return report::withoutBidiControls(text.value_or("<refused>"));
}

// The last two digits choose the noun form: 101 ends in 01 and gets the noun with "واحد", 102 the
// dual, 3 to 10 the plural, 250 the form "ريالاً" through its 50, and 100 the plain singular. When
// the last group is empty the thousands still count: 11000 ends in "ريالاً" but 3000 in "ريال".
// The words for 11 to 19 end in a blank of their own, hence the two blanks before the next word.
TEST(AmountInWordsAr, IntegerWordsWithTheDefaultNouns) {
  struct Case {
    const char* amount;
    const char* words;
  } cases[] = {
      {"1", "ريال واحد"},
      {"2", "ريالان"},
      {"3", "ثلاثة ريالات"},
      {"10", "عشرة ريالات"},
      {"11", "أحد عشر  ريالاً"},
      {"12", "إثنا عشر  ريالاً"},
      {"15", "خمسة عشر  ريالاً"},
      {"20", "عشرون ريالاً"},
      {"21", "واحد وعشرون ريالاً"},
      {"22", "إثنان وعشرون ريالاً"},
      {"99", "تسعة وتسعون ريالاً"},
      {"100", "مائة ريال"},
      {"101", "مائة وريال واحد"},
      {"102", "مائة وريالان"},
      {"200", "مائتان ريال"},
      {"250", "مائتان وخمسون ريالاً"},
      {"1000", "ألف ريال"},
      {"2000", "ألفان ريال"},
      {"3000", "ثلاثة آلاف ريال"},
      {"11000", "أحد عشر  ألف ريالاً"},
      {"15000", "خمسة عشر  ألف ريالاً"},
      {"21005", "واحد وعشرون ألفاً وخمسة ريالات"},
      {"100000", "مائة ألف ريال"},
      {"2500000", "مليونان وخمسمائة ألف ريال"},
      {"1000000000", "مليار ريال"},
      {"1234.5", "ألف ومائتان وأربعة وثلاثون ريالاً"},
  };
  // The last case, 1234.5, gives the words of 1234: this function covers the integer part alone,
  // and PrintedAmountText adds the fraction.
  for (const auto& c : cases) EXPECT_EQ(AmountInWordsAr(m(c.amount), kRiyal), c.words) << c.amount;
}

// Trailing and double blanks are part of the expected text. "Two Billions" is followed by three
// blanks, one for each empty group below it, and zero gives no words at all. "Fourty" is also in
// the word list of readEnglish, so a change of spelling has to be made in both places.
TEST(AmountInWordsEn, IntegerWordsKeepTheirSpellingsAndBlanks) {
  struct Case {
    const char* amount;
    const char* words;
  } cases[] = {
      {"1", "One "},
      {"20", "Twenty  "},
      {"40", "Fourty  "},
      {"100", "One Hundred  "},
      {"2000", "Two Thousands "},
      {"100000", "One Hundred  Thousands "},
      {"1234", "One Thousand And Two Hundreds And Thirty Four "},
      // "And" joins adjacent groups only; empty groups still leave their blank.
      {"1000001", "One Million  One "},
      {"2000000000", "Two Billions   "},
      {"0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountInWordsEn(m(c.amount)), c.words) << c.amount;
}

TEST(PrintedAmountText, PrefixFractionAndSuffix) {
  struct Case {
    const char* label;
    const char* amount;
    bool arabic;
    const char* text;
  } cases[] = {
      {"Arabic with tenths", "1234.50", true, "فقط ألف ومائتان وأربعة وثلاثون ريالاً و 5 / 10 لاغير."},
      {"English with tenths", "1234.50", false, " Only One Thousand And Two Hundreds And Thirty Four  and 5 / 10 Only "},
      {"receipt of 250", "250", true, "فقط مائتان وخمسون ريالاً لاغير."},
      {"hundredths, Arabic", "1250.75", true, "فقط ألف ومائتان وخمسون ريالاً و 75 / 100 لاغير."},
      {"hundredths, English", "1250.75", false, " Only One Thousand And Two Hundreds And Fifty   and 75 / 100 Only "},
      {"thousandths", "0.125", false, " Only  and 125 / 1000 Only "},
      {"one ten-thousandth", "7.0001", false, " Only Seven  and 0001 / 10000 Only "},
      {"zero, Arabic", "0", true, "فقط  ريال لاغير."},
      {"zero, English", "0", false, " Only  Only "},
      {"half, Arabic", "0.50", true, "فقط  ريال و 5 / 10 لاغير."},
      // The integer part is truncated: 1.999 is one and 999 thousandths, not two.
      {"truncated, Arabic", "1.999", true, "فقط ريال واحد و 999 / 1000 لاغير."},
      {"truncated, English", "1.999", false, " Only One  and 999 / 1000 Only "},
      {"the largest amount", "999999999999.9999", false,
       " Only Nine Hundreds And Ninety Nine Billions And Nine Hundreds And Ninety Nine Millions And Nine Hundreds "
       "And Ninety Nine Thousands And Nine Hundreds And Ninety Nine  and 9999 / 10000 Only "},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.amount, c.arabic), c.text) << c.label;
}

// Inside the Arabic words the fraction is a left-to-right value: it travels as
// one isolated unit, so "5 / 10" never prints as "10 / 5".
TEST(PrintedAmountText, ArabicFractionIsIsolated) {
  const std::string text = PrintedAmountText(m("1234.5"), true, kRiyal).value();
  // LRI opens a left-to-right isolate and PDI closes it, so both must enclose the whole fraction,
  // slash included. This search needs the raw text; the helper above would have removed the marks.
  EXPECT_NE(text.find(std::string(report::kLri) + "5 / 10" + std::string(report::kPdi)), std::string::npos) << text;
  const std::string english = PrintedAmountText(m("1234.5"), false, kRiyal).value();
  // Stripping leaves a text unchanged only if it has no marks, so this equality proves that there
  // are none.
  EXPECT_EQ(english, report::withoutBidiControls(english)) << "English text needs no marks";
}

TEST(AmountInWordsAr, NounsComeFromTheSettings) {
  TSetupDataRec setup;
  // The order is one, two, the plural for 3 to 10, and the form after larger counts. Here the
  // first and the last are the same word, so 30 and 300 end alike, while the riyal tells "ريالاً"
  // from "ريال".
  setup.Curr = {"ليرة", "ليرتان", "ليرات", "ليرة"};
  const CurrencyNouns lira = CurrencyNounsOf(setup);
  struct Case {
    const char* amount;
    const char* words;
  } cases[] = {
      // A feminine singular makes one unit read with the feminine ending.
      {"1", "ليرة واحدة"},
      {"2", "ليرتان"},
      {"7", "سبعة ليرات"},
      {"30", "ثلاثون ليرة"},
      {"300", "ثلاثمائة ليرة"},
      {"1000", "ألف ليرة"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountInWordsAr(m(c.amount), lira), c.words) << c.amount;
}

// At scale 0 the Arabic text already includes the currency noun, while the English has no noun.
// For 015 at scale 1 the Arabic stops after the number and its blank; the word for thousand that
// 15000 shows in the first table is therefore added outside NumberWordsAr. The English text has
// its scale word in the same case.
TEST(NumberWords, GroupsAndCounts) {
  struct Case {
    const char* group;
    // The power of a thousand the group stands for, from 0 for the units to 3 for billions; 4 is
    // refused below.
    int scale;
    const char* arabic;
    // The last two digits as a number, the part that decides the noun form: 234 gives 34, and 500
    // gives 0 although the group is not empty.
    int count;
    const char* english;
  } cases[] = {
      {"000", 0, "", 0, ""},
      {"234", 0, "مائتان وأربعة وثلاثون ريالاً", 34, "Two Hundreds And Thirty Four "},
      {"500", 1, "خمسمائة ألف", 0, "Five Hundreds  Thousands"},
      {"015", 1, "خمسة عشر ", 15, "Fifteen Thousands"},
      {"001", 2, "مليون", 1, "One Million"},
      {"002", 3, "ملياران", 2, "Two Billions"},
  };
  for (const auto& c : cases) {
    const ArabicGroupWords ar = NumberWordsAr(c.group, c.scale, kRiyal);
    EXPECT_EQ(ar.text, c.arabic) << c.group << " at " << c.scale;
    EXPECT_EQ(ar.count, c.count) << c.group << " at " << c.scale;
    EXPECT_EQ(NumberWordsEn(c.group, c.scale), c.english) << c.group << " at " << c.scale;
  }
  // A group must be exactly three characters, all of them digits, so short groups have to be
  // padded with zeros by the caller: 15 is passed as "015".
  EXPECT_THROW(NumberWordsAr("12", 0, kRiyal), std::invalid_argument);
  EXPECT_THROW(NumberWordsEn("1x2", 0), std::invalid_argument);
  EXPECT_THROW(NumberWordsEn("123", 4), std::invalid_argument);
}

// The blank depends on whether the text holds anything but blanks, not on how it ends. "One "
// therefore gets a second blank before "Two", a text of two blanks gets none, and an empty word
// still adds one.
TEST(AppendWord, BlankOnlyAfterText) {
  struct Case {
    const char* text;
    const char* word;
    const char* result;
  } cases[] = {{"", "One", "One"}, {"  ", "One", "  One"}, {"One", "", "One "}, {"One ", "Two", "One  Two"}};
  for (const auto& c : cases) {
    std::string text = c.text;
    AppendWord(c.word, text);
    EXPECT_EQ(text, c.result) << "'" << c.text << "' + '" << c.word << "'";
  }
}

// The accepted range runs from 0 to 999999999999.9999. The value -0.0001 has a zero integer part
// and is still refused, so the sign must be tested on the whole amount before truncation.
// 1000000000000 would need a fifth group of three digits, and there is no scale word for it.
TEST(AmountInWords, RefusesAmountsWithoutWords) {
  for (Money amount : {m("-0.0001"), m("-250"), m("1000000000000"), Money::max(), Money::min()}) {
    EXPECT_FALSE(IsAmountInWordsRange(amount)) << amount.toString();
    // A refusal shows in two ways: PrintedAmountText returns an empty optional, while the word
    // functions throw. A caller of the latter has to check the range first or catch the exception.
    EXPECT_FALSE(PrintedAmountText(amount, true, kRiyal).has_value()) << amount.toString();
    EXPECT_FALSE(PrintedAmountText(amount, false, kRiyal).has_value()) << amount.toString();
    EXPECT_THROW(AmountInWordsAr(amount, kRiyal), std::out_of_range) << amount.toString();
    EXPECT_THROW(AmountInWordsEn(amount), std::out_of_range) << amount.toString();
  }
  EXPECT_TRUE(IsAmountInWordsRange(m("999999999999.9999")));
  EXPECT_TRUE(IsAmountInWordsRange(m("0")));
  EXPECT_NE(AmountInWordsRefusal(m("-250"), false).find("-250.0000"), std::string::npos);
  // The Arabic message is stripped before the search, so direction marks in or around the amount
  // cannot hide it. Both messages quote the amount with all four decimals.
  EXPECT_NE(report::withoutBidiControls(AmountInWordsRefusal(m("-250"), true)).find("-250.0000"), std::string::npos);
}

// ---- reading the words back -----------------------------------------------------------

std::vector<std::string> tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  // Extraction skips runs of blanks, so the double blanks that the tables insist on make no
  // difference to the readers. Direction marks are not blanks and would stick to a word, so Arabic
  // text must be stripped before it gets here.
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// Ten-thousandths of "n / 10..0"; the tokens at i are the numerator, "/" and
// the denominator.
std::int64_t readFraction(const std::vector<std::string>& t, std::size_t i) {
  // This check does not stop the function; if the fraction is cut short, the at() calls below
  // throw instead of reading past the end.
  EXPECT_LT(i + 2, t.size());
  EXPECT_EQ(t.at(i + 1), "/");
  // The numerator is read as decimal, so the leading zeros of "0001" drop out and the denominator
  // alone gives its weight.
  const std::int64_t num = std::stoll(t.at(i)), den = std::stoll(t.at(i + 2));
  EXPECT_EQ(10000 % den, 0) << den;
  // For 75 / 100 this is 75 * (10000 / 100) = 7500, and for 0001 / 10000 it is 1.
  return num * (10000 / den);
}

// Reads the Arabic printed text ("فقط ... لاغير.") with the default nouns
// into ten-thousandths. Independent of the writer: it knows what each word
// is worth and how Arabic counts combine, not how the writer builds them.
std::int64_t readArabic(const std::string& printedText) {
  // One and two have a second form used before "عشر", so eleven is read as 1 + 10. Each hundred is
  // a single word with its full value, so unlike in English nothing is multiplied by 100.
  static const std::map<std::string, int> units = {
      {"واحد", 1}, {"أحد", 1}, {"إثنان", 2}, {"إثنا", 2}, {"ثلاثة", 3}, {"أربعة", 4}, {"خمسة", 5},
      {"ستة", 6},  {"سبعة", 7}, {"ثمانية", 8}, {"تسعة", 9}, {"عشرة", 10}, {"عشر", 10},
      {"عشرون", 20}, {"ثلاثون", 30}, {"أربعون", 40}, {"خمسون", 50}, {"ستون", 60}, {"سبعون", 70},
      {"ثمانون", 80}, {"تسعون", 90}, {"مائة", 100}, {"مائتان", 200}, {"ثلاثمائة", 300},
      {"أربعمائة", 400}, {"خمسمائة", 500}, {"ستمائة", 600}, {"سبعمائة", 700}, {"ثمانمائة", 800},
      {"تسعمائة", 900}};
  // The form tells how much of the count lies in the word itself: a singular may stand for one, a
  // dual contains its two, and a counted form relies on the number read before it.
  struct Scale {
    std::int64_t value;
    enum { Singular, Dual, Counted } form;
  };
  static const std::map<std::string, Scale> scales = {
      {"ألف", {1000, Scale::Singular}},          {"ألفان", {1000, Scale::Dual}},
      {"آلاف", {1000, Scale::Counted}},          {"ألفاً", {1000, Scale::Counted}},
      {"مليون", {1000000, Scale::Singular}},     {"مليونان", {1000000, Scale::Dual}},
      {"ملايين", {1000000, Scale::Counted}},     {"مليوناً", {1000000, Scale::Counted}},
      {"مليار", {1000000000, Scale::Singular}},  {"ملياران", {1000000000, Scale::Dual}},
      {"مليارات", {1000000000, Scale::Counted}}, {"ملياراً", {1000000000, Scale::Counted}},
      {"ريال", {1, Scale::Singular}},            {"ريالان", {1, Scale::Dual}},
      {"ريالات", {1, Scale::Counted}},           {"ريالاً", {1, Scale::Counted}}};

  const std::vector<std::string> t = tokens(printedText);
  EXPECT_FALSE(t.empty());
  EXPECT_EQ(t.front(), "فقط");
  EXPECT_EQ(t.back(), "لاغير.");
  std::int64_t total = 0, current = 0, fraction = 0;
  // The first and last tokens are the prefix and suffix checked above, so the loop leaves them
  // out.
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    std::string w = t[i];
    if (w == "و") {  // the joiner before the fraction
      fraction = readFraction(t, i + 1);
      // Together with the step of the loop this moves past four tokens: the joiner, the numerator,
      // the slash and the denominator.
      i += 3;
      continue;
    }
    bool joined = false;
    // The joiner "و" is written onto the following word. The whole word is looked up first because
    // "واحد" itself begins with that letter and would lose it; "وواحد" is not in the maps and is
    // cut down to "واحد".
    if (!units.count(w) && !scales.count(w) && w.rfind("و", 0) == 0) {
      // The letter takes two bytes in UTF-8, so its length comes from the literal and not from a
      // count of characters.
      w = w.substr(std::string("و").size());
      joined = true;
    }
    if (auto u = units.find(w); u != units.end()) {
      current += u->second;
    } else if (auto s = scales.find(w); s != scales.end()) {
      if (s->second.value == 1) {
        // The currency noun: "ريال" alone or before "واحد", "ريالان" two; a noun
        // after a count adds nothing.
        if (s->second.form == Scale::Dual) current += 2;
        // The noun must not reach the scale code below: in "ألف ريال" the count is back at 0, and
        // a singular would add one and give 1001. Skipping it also makes the printed zero, which
        // is a noun alone, read as 0.
        continue;
      }
      if (s->second.form == Scale::Dual) current += 2;
      // "ألف" alone, or joined by "و" after hundreds ("مائة وألف"), is one
      // thousand; after a count ("مائة ألف") it multiplies.
      if (s->second.form == Scale::Singular && (joined || current == 0)) current += 1;
      // A scale word closes its group, so the count starts again from 0. For "مليونان وخمسمائة
      // ألف" the total is 2 * 1000000 and then 500 * 1000 more, 2500000.
      total += current * s->second.value;
      current = 0;
    } else {
      ADD_FAILURE() << "unknown word \"" << t[i] << "\" in " << printedText;
    }
  }
  // The units group has no scale word to close it, so its count is still in current and is added
  // here. For 1234.5 this is (1000 + 234) * 10000 + 5000 = 12345000.
  return (total + current) * 10000 + fraction;
}

// Reads the English printed text (" Only ... Only ") into ten-thousandths.
std::int64_t readEnglish(const std::string& printedText) {
  static const std::map<std::string, int> small = {
      {"One", 1},       {"Two", 2},        {"Three", 3},     {"Four", 4},       {"Five", 5},       {"Six", 6},
      {"Seven", 7},     {"Eight", 8},      {"Nine", 9},      {"Ten", 10},       {"Eleven", 11},    {"Twelve", 12},
      {"Thirteen", 13}, {"Fourteen", 14},  {"Fifteen", 15},  {"Sixteen", 16},   {"Seventeen", 17}, {"Eighteen", 18},
      {"Nineteen", 19}, {"Twenty", 20},    {"Thirty", 30},   {"Fourty", 40},    {"Fifty", 50},     {"Sixty", 60},
      {"Seventy", 70},  {"Eighty", 80},    {"Ninety", 90}};
  // Singular and plural have the same value because the English words spell out the count even for
  // one, as in "One Thousand".
  static const std::map<std::string, std::int64_t> scales = {
      {"Thousand", 1000},       {"Thousands", 1000},       {"Million", 1000000},
      {"Millions", 1000000},    {"Billion", 1000000000},   {"Billions", 1000000000}};
  const std::vector<std::string> t = tokens(printedText);
  EXPECT_GE(t.size(), 2u);
  EXPECT_EQ(t.front(), "Only");
  EXPECT_EQ(t.back(), "Only");
  std::int64_t total = 0, current = 0, fraction = 0;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    const std::string& w = t[i];
    // Case matters here: "And" joins number words and adds nothing, while "and" announces the
    // fraction.
    if (w == "And") continue;
    if (w == "and") {
      fraction = readFraction(t, i + 1);
      i += 3;
    } else if (auto s = small.find(w); s != small.end()) {
      current += s->second;
    } else if (w == "Hundred" || w == "Hundreds") {
      // Multiplying the whole count works because the hundreds come first in their group: "Two
      // Hundreds And Thirty Four" is 2 * 100, then 30 and 4 are added.
      current *= 100;
    } else if (auto sc = scales.find(w); sc != scales.end()) {
      total += current * sc->second;
      current = 0;
    } else {
      ADD_FAILURE() << "unknown word \"" << w << "\" in " << printedText;
    }
  }
  return (total + current) * 10000 + fraction;
}

// The readers themselves on the printed forms above.
TEST(AmountWordsReader, ReadsThePrintedForms) {
  // The expected values are in ten-thousandths and worked out by hand, so an error in a reader
  // shows here and is not mistaken for one in the writer.
  EXPECT_EQ(readArabic("فقط ألف ومائتان وأربعة وثلاثون ريالاً و 5 / 10 لاغير."), 12345000);
  EXPECT_EQ(readArabic("فقط مائة وريال واحد لاغير."), 1010000);
  EXPECT_EQ(readArabic("فقط مليونان وخمسمائة ألف ريال لاغير."), 25000000000);
  EXPECT_EQ(readEnglish(" Only One Hundred  Thousands  and 25 / 100 Only "), 1000002500);
}

// Random amounts of every size, from a fixed seed: the words read back to the
// amount itself, fraction included.
TEST(AmountWordsReader, RandomAmountsReadBackInBothLanguages) {
  std::mt19937_64 rng(20240305);
  // The number of digits is drawn first, so short amounts come up as often as long ones. A single
  // draw over the whole range would give almost nothing but amounts of many digits.
  std::uniform_int_distribution<int> digits(1, 16);
  for (int i = 0; i < 3000; ++i) {
    // Up to 16 digits of ten-thousandths: 0 to 999,999,999,999.9999.
    std::int64_t limit = 1;
    for (int d = digits(rng); d > 0; --d) limit *= 10;
    // Both bounds are inclusive, hence limit - 1. One digit gives 0 to 9 ten-thousandths, and
    // sixteen digits end exactly at the largest accepted amount, so value() always has a text to
    // return.
    const std::int64_t raw = std::uniform_int_distribution<std::int64_t>(0, limit - 1)(rng);
    const Money amount = Money::fromRaw(raw);
    const std::string ar = report::withoutBidiControls(PrintedAmountText(amount, true, kRiyal).value());
    const std::string en = PrintedAmountText(amount, false, kRiyal).value();
    // ASSERT ends the test at the first amount that fails, so one error in the wording does not
    // print thousands of messages.
    ASSERT_EQ(readArabic(ar), raw) << amount.toString() << ": " << ar;
    ASSERT_EQ(readEnglish(en), raw) << amount.toString() << ": " << en;
  }
}

}  // namespace
