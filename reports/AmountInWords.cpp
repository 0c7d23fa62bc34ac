// Amounts in words; see AmountInWords.h.
//
// The digit text of an amount is its integer part written in twelve digits
// ("000000001234"): billions, millions, thousands and units, three digits a
// group. Each group is read alone (NumberWordsAr / NumberWordsEn) and the
// groups are then joined from the units upwards (Arabic) or from the billions
// downwards (English).
#include "reports/AmountInWords.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "core/session/Settings.h"
#include "platform/report/Bidi.h"

namespace {

// Compared with the integer part only, so 999,999,999,999.9999 still has words. It is also the
// first number that needs thirteen digits, one more than the four groups hold.
constexpr std::int64_t kWordsLimitUnits = 1'000'000'000'000;  // the first amount without words

// ---- Arabic words ---------------------------------------------------------------

constexpr std::string_view kArOne = "واحد";
constexpr std::string_view kArTwo = "إثنان";  // 2 in 22 to 92
// Indexes 0 to 2 are empty because one and two are never taken from here: alone they use the
// noun's singular or dual, and in compounds kArOne, kArTwo, kArEleven or kArTwelve.
constexpr std::array<std::string_view, 10> kArUnits = {"", "", "", "ثلاثة", "أربعة", "خمسة",
                                                       "ستة", "سبعة", "ثمانية", "تسعة"};
constexpr std::string_view kArTen = "عشرة";
constexpr std::string_view kArEleven = "أحد";  // before "عشر"
constexpr std::string_view kArTwelve = "إثنا";
constexpr std::string_view kArTeen = "عشر";
constexpr std::array<std::string_view, 10> kArTens = {"", "", "عشرون", "ثلاثون", "أربعون",
                                                      "خمسون", "ستون", "سبعون", "ثمانون", "تسعون"};
constexpr std::array<std::string_view, 10> kArHundreds = {"",       "مائة",     "مائتان",   "ثلاثمائة", "أربعمائة",
                                                          "خمسمائة", "ستمائة", "سبعمائة", "ثمانمائة", "تسعمائة"};
constexpr std::string_view kArAnd = "و";
constexpr std::string_view kArFeminine = "ة";

// The forms an Arabic noun takes by the count before it: singular for one and after exact
// hundreds, dual for two, plural for three to ten, accusative from eleven up. The count is the
// last two digits of the group, so 103 takes the plural like 3.
struct ScaleNouns {
  std::string_view singular, dual, plural, accusative;
};

// Scales 1 to 3; scale 0 takes the currency nouns.
constexpr std::array<ScaleNouns, 4> kArScales = {{
    {"", "", "", ""},
    {"ألف", "ألفان", "آلاف", "ألفاً"},
    {"مليون", "مليونان", "ملايين", "مليوناً"},
    {"مليار", "ملياران", "مليارات", "ملياراً"},
}};

// The result for scale 0 holds views of `currency`, which must outlive it.
ScaleNouns nounsAt(int scale, const CurrencyNouns& currency) {
  if (scale == 0) return {currency.singular, currency.dual, currency.plural, currency.accusative};
  return kArScales[static_cast<std::size_t>(scale)];
}

// ---- English words --------------------------------------------------------------

constexpr std::array<std::string_view, 20> kEnOnes = {
    "",        "One",     "Two",       "Three",    "Four",     "Five",    "Six",
    "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",   "Twelve",  "Thirteen",
    "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<std::string_view, 10> kEnTens = {"",      "",      "Twenty",  "Thirty", "Fourty",
                                                      "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
// Indexed by scale, 0 being the units group, which has no scale word.
constexpr std::array<std::string_view, 4> kEnScales = {"", "Thousand", "Million", "Billion"};

// ---- the digit text ---------------------------------------------------------------

struct Digits {
  std::array<std::string, 4> groups;  // [0] billions .. [3] units
};

void requireRange(db::Money amount) {
  if (!IsAmountInWordsRange(amount))
    throw std::out_of_range("the amount " + amount.toString() + " has no words (0 to 999,999,999,999.9999)");
}

// The division drops the fraction and the zero padding fixes the group borders: 1234.5 gives
// "000000001234", split into "000", "000", "001" and "234". The range check comes first because a
// negative or longer number would shift those borders.
Digits digitsOf(db::Money amount) {
  requireRange(amount);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(amount.raw() / db::Money::kScale));
  Digits d;
  for (std::size_t g = 0; g < 4; ++g) d.groups[g] = std::string(buf + 3 * g, 3);
  return d;
}

// Guards the table lookups: the digits and the scale are used as array indexes without further
// checks.
void requireGroup(std::string_view group, int scale) {
  if (group.size() != 3 || scale < 0 || scale > 3)
    throw std::invalid_argument("a group is three digits at scale 0 to 3");
  for (char c : group)
    if (c < '0' || c > '9') throw std::invalid_argument("a group is three digits at scale 0 to 3");
}

}  // namespace

CurrencyNouns CurrencyNounsOf(const TSetupDataRec& setup) {
  return CurrencyNouns{setup.Curr[0], setup.Curr[1], setup.Curr[2], setup.Curr[3]};
}

bool IsAmountInWordsRange(db::Money amount) {
  return !amount.isNegative() && amount.raw() / db::Money::kScale < kWordsLimitUnits;
}

// The separating space is left out while the text is empty or blank, so the first word brings no
// leading space.
void AppendWord(std::string_view word, std::string& text) {
  if (text.find_first_not_of(' ') != std::string::npos) text += ' ';
  text += word;
}

// Returns the words together with the last two digits as `count`. Up to ten, and for exact
// hundreds, the text already contains its noun; from eleven up at scales 1 to 3 it does not, and
// AmountInWordsAr looks at `count` to add it. "000" gives empty text and count 0.
ArabicGroupWords NumberWordsAr(std::string_view group, int scale, const CurrencyNouns& nouns) {
  requireGroup(group, scale);
  const int h = group[0] - '0', t = group[1] - '0', u = group[2] - '0';
  const int count = t * 10 + u;
  if (h == 0 && count == 0) return {};
  const ScaleNouns noun = nounsAt(scale, nouns);
  // Counts of eleven and above take the accusative currency noun at scale 0;
  // at the higher scales AmountInWordsAr adds the scale's noun itself.
  const std::string unitsNoun = scale == 0 ? " " + std::string(nouns.accusative) : std::string();

  std::string x;
  if (t == 0) {
    // One and two alone are expressed by the noun itself: 2 at scale 1 is just the dual "ألفان".
    // Only the currency's singular is followed by the word for one.
    if (u == 1) {
      if (scale == 0) {
        x = std::string(nouns.singular) + " " + std::string(kArOne);
        // The word for one agrees with the currency: a noun containing "ة" is taken as feminine
        // and turns "واحد" into "واحدة".
        if (nouns.singular.find(kArFeminine) != std::string::npos) x += kArFeminine;
      } else {
        x = noun.singular;
      }
    } else if (u == 2) {
      x = noun.dual;
    } else if (u >= 3) {
      x = std::string(kArUnits[u]) + " " + std::string(noun.plural);
    }
  }
  // Ten still takes the plural noun, while twenty to ninety take the accusative like the other
  // counts above ten. For "00" neither branch applies and x stays empty for the hundreds below.
  if (u == 0) {
    if (t == 1)
      x = std::string(kArTen) + " " + std::string(noun.plural);
    else if (t >= 2)
      x = std::string(kArTens[t]) + unitsNoun;
  }
  if (count >= 11 && count <= 19) {
    const std::string_view first = count == 11 ? kArEleven : count == 12 ? kArTwelve : kArUnits[u];
    x = std::string(first) + " " + std::string(kArTeen) + " " + unitsNoun;
  }
  // Arabic puts the unit before the ten: 25 is "خمسة وعشرون". The "و" is written onto the next
  // word, so no space follows it here or in the joins below.
  if (count >= 21 && u != 0) {
    const std::string_view unit = u == 1 ? kArOne : u == 2 ? kArTwo : kArUnits[u];
    x = std::string(unit) + " " + std::string(kArAnd) + std::string(kArTens[t]) + unitsNoun;
  }

  // Exact hundreds take the singular noun: "300" at scale 1 is "ثلاثمائة ألف". Otherwise x already
  // ends as its own count requires and is only joined on.
  if (h == 0) return {x, count};
  if (!x.empty()) return {std::string(kArHundreds[h]) + " " + std::string(kArAnd) + x, count};
  return {std::string(kArHundreds[h]) + " " + std::string(noun.singular), count};
}

std::string AmountInWordsAr(db::Money amount, const CurrencyNouns& nouns) {
  const Digits d = digitsOf(amount);
  std::array<ArabicGroupWords, 4> s;  // by scale
  // groups[] starts with the billions while s[] starts with the units, hence the reversed index.
  for (int scale = 0; scale < 4; ++scale) s[scale] = NumberWordsAr(d.groups[3 - scale], scale, nouns);

  std::string r = s[0].text;
  for (int k = 1; k <= 3; ++k) {
    const ScaleNouns noun = kArScales[static_cast<std::size_t>(k)];
    // r holds the words of all lower scales, ending in the currency. When it is not empty, this
    // scale goes in front: 15,003 gets fifteen, then "ألفاً" as the count is above ten, then "و"
    // and the three. A scale with no words leaves r as it is.
    if (!r.empty()) {
      if (s[k].count > 10)
        r = s[k].text + " " + std::string(noun.accusative) + " " + std::string(kArAnd) + r;
      else if (!s[k].text.empty())
        r = s[k].text + " " + std::string(kArAnd) + r;
    } else if (s[k].count > 10) {
      // The first scale with words when all below are zero, so the currency noun must be added
      // here. In 15,000 the scale noun stands in the singular before the currency; in 5,000 the
      // text already contains "آلاف" and only the currency's singular follows.
      r = s[k].text + " " + std::string(noun.singular) + " " + nouns.accusative;
    } else {
      r = s[k].text + " " + nouns.singular;
    }
    // Nothing below a scale that is itself empty: the noun alone is dropped
    // again. There is no such reset after the billions, so an amount below
    // one reads as the bare noun.
    bool allEmpty = k < 3;
    for (int j = 0; j <= k && allEmpty; ++j) allEmpty = s[j].text.empty();
    if (allEmpty) r.clear();
  }
  return r;
}

// Example: "234" at scale 1 gives "Two Hundreds And Thirty Four Thousands". Hundreds take an "s"
// from two up, and the scale word takes one when the whole group is above 1.
std::string NumberWordsEn(std::string_view group, int scale) {
  requireGroup(group, scale);
  const int h = group[0] - '0', t = group[1] - '0', u = group[2] - '0';
  if (h == 0 && t == 0 && u == 0) return {};
  std::string r;
  if (h > 0) {
    r = std::string(kEnOnes[h]) + " Hundred";
    if (h > 1) r += "s";
    if (t != 0 || u != 0) r += " And";
  }
  if (t == 0) {
    AppendWord(kEnOnes[u], r);
  } else if (t == 1) {
    // kEnOnes runs on to nineteen, so 10 + u finds the teens directly: "15" reads index 15,
    // "Fifteen".
    AppendWord(kEnOnes[10 + u], r);
  } else {
    AppendWord(kEnTens[t], r);
    AppendWord(kEnOnes[u], r);
  }
  AppendWord(kEnScales[static_cast<std::size_t>(scale)], r);
  if (scale > 0 && h * 100 + t * 10 + u > 1) r += "s";
  return r;
}

std::string AmountInWordsEn(db::Money amount) {
  const Digits d = digitsOf(amount);
  const std::string &b = d.groups[0], &m = d.groups[1], &t = d.groups[2], &u = d.groups[3];
  std::string r = NumberWordsEn(b, 3);
  // "And" is set only between neighbouring groups that are both non-zero: 1,001 reads "One
  // Thousand And One", while 1,000,001 has no "And". No currency is named, unlike in the Arabic
  // text.
  if (b != "000" && m != "000") r += " And";
  AppendWord(NumberWordsEn(m, 2), r);
  if (m != "000" && t != "000") r += " And";
  AppendWord(NumberWordsEn(t, 1), r);
  if (t != "000" && u != "000") r += " And";
  AppendWord(NumberWordsEn(u, 0), r);
  return r;
}

std::optional<std::string> PrintedAmountText(db::Money amount, bool isArabic, const CurrencyNouns& nouns) {
  // Tested here so that an amount out of range gives nullopt instead of the exception digitsOf
  // would throw.
  if (!IsAmountInWordsRange(amount)) return std::nullopt;
  std::string text = isArabic ? "فقط " + AmountInWordsAr(amount, nouns) : " Only " + AmountInWordsEn(amount);
  const std::int64_t f = amount.raw() % db::Money::kScale;
  if (f != 0) {
    // The shortest decimal of f / 10000 without its "0.": the four digits
    // less their trailing zeros.
    char buf[24];
    // The padding keeps leading zeros: 0.0625 has f = 625 and prints "0625 / 10000", while 12.5
    // has f = 5000 and prints "5 / 10". As f is not 0, a digit always remains after the zeros are
    // cut.
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(f));
    std::string digits = buf;
    digits.erase(digits.find_last_not_of('0') + 1);
    const std::string fraction = digits + " / 1" + std::string(digits.size(), '0');
    // Within Arabic text the two numbers around the slash could otherwise be displayed in swapped
    // order.
    text += isArabic ? " و " + report::isolateLeftToRight(fraction) : " and " + fraction;
  }
  text += isArabic ? " لاغير." : " Only ";
  return text;
}

// Uses only the amount's figure and never its words, so it works for the very amounts that
// PrintedAmountText turns down.
std::string AmountInWordsRefusal(db::Money amount, bool isArabic) {
  const std::string figure = amount.toString();
  if (!isArabic)
    return "The amount (" + figure + ") cannot be written in words: amounts from 0 to 999,999,999,999.9999 can.";
  return "لا يمكن كتابة المبلغ (" + report::isolateLeftToRight(figure) + ") بالحروف: المبالغ المقبولة من " +
         report::isolateLeftToRight("0") + " إلى " + report::isolateLeftToRight("999,999,999,999.9999") + ".";
}
