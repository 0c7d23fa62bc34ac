// Amounts in words, Arabic and English: the text that receipts and journal
// vouchers print under the figures ("فقط ... لاغير." / " Only ... Only ").
//
// The words are printed documents: every word form, blank and noun choice of
// the tables in AmountInWords.cpp is reproduced exactly, English spellings
// ("Fourty", "Two Hundreds") and double blanks included. Do not tidy them.
//
// Invariants:
//  1. Only amounts from 0 to 999,999,999,999.9999 have words
//     (IsAmountInWordsRange); the routines refuse anything else rather than
//     print a wrong figure.
//  2. The integer part is the amount truncated, never rounded: 1.999 reads
//     "one" and 999 / 1000, so words and fraction always add up to the amount.
//  3. The fraction is exact: the amount's ten-thousandths written as the
//     shortest decimal fraction (5 / 10, 25 / 100, 1 / 10000).
//  4. Every routine is pure and may run on any thread; the currency nouns are
//     passed in (each session prints with the nouns of its own settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Money.h"

struct TSetupDataRec;

// The four currency nouns of the settings (keys "Curr[0]".."Curr[3]").
struct CurrencyNouns {
  std::string singular = "ريال";     // Curr[0]: one, and after hundreds
  std::string dual = "ريالان";        // Curr[1]: two
  std::string plural = "ريالات";      // Curr[2]: three to ten
  std::string accusative = "ريالاً";  // Curr[3]: eleven and above
};

// The nouns of a settings record.
CurrencyNouns CurrencyNounsOf(const TSetupDataRec& setup);

// True for 0 <= amount < 1,000,000,000,000.
bool IsAmountInWordsRange(db::Money amount);

// Appends a blank when `text`, trimmed, is not empty, then `word` (even an
// empty one, so that English results keep their trailing blanks).
void AppendWord(std::string_view word, std::string& text);

// The words of one group of three digit characters at `scale` (0 units,
// 1 thousands, 2 millions, 3 billions), and the group's count: tens digit *
// 10 + units digit. Throws std::invalid_argument unless `group` is three
// ASCII digits and the scale is 0 to 3.
struct ArabicGroupWords {
  std::string text;
  int count = 0;
};
ArabicGroupWords NumberWordsAr(std::string_view group, int scale, const CurrencyNouns& nouns);
std::string NumberWordsEn(std::string_view group, int scale);

// The words of the integer part: Arabic with the currency noun, English
// without one. Throw std::out_of_range outside IsAmountInWordsRange.
std::string AmountInWordsAr(db::Money amount, const CurrencyNouns& nouns);
std::string AmountInWordsEn(db::Money amount);

// The printed amount text: "فقط " + Arabic words, or " Only " + English
// words; then, when the amount has a fraction, the joiner (" و " / " and ")
// and the fraction; then " لاغير." or " Only ". In the Arabic text the
// fraction is a left-to-right value inside right-to-left words, so it is
// isolated (LRI ... PDI) and reads "5 / 10" wherever the text is placed.
// std::nullopt outside IsAmountInWordsRange.
std::optional<std::string> PrintedAmountText(db::Money amount, bool isArabic, const CurrencyNouns& nouns);

// The message that refuses an amount without words, in the language asked.
std::string AmountInWordsRefusal(db::Money amount, bool isArabic);
