// The component library's plain routines: the language of the library's own
// fixed texts, value and text conversions, tokens, blank tests, padded
// numbers, the program INI file and log, the Arabic search form of a name,
// the letter-pair and Base64 encodings and hexadecimal numbers.
//
// Invariants:
//  1. The only process-wide values are the program paths, written by
//     InitLibraryPaths from main() before any other thread runs and read under
//     a shared lock afterwards; every routine may be called from any thread.
//  2. Text is UTF-8 in std::string. Where a routine works on characters of
//     codes 0..255 (tokens, letter pairs, Base64, HexToInt) each byte is one
//     character; the Arabic routines decode UTF-8 code points.
//  3. Writes to the INI and log files go through IniFile and AppendLogLine,
//     which serialise them per file.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "components/LogFile.h"
#include "platform/db/Value.h"

// ---- Process-wide program paths ------------------------------------------

// Sets the program folder (made absolute, without a trailing separator), the
// INI file programFolder/"Tallorix.ini", the log file programFolder/"Tallorix.LOG"
// and the program name "Tallorix". Until it is called the folder is empty, so
// the files are taken in the current folder.
void InitLibraryPaths(const std::filesystem::path& programFolder);
std::filesystem::path ProgramFolder();
std::filesystem::path IniFileName();
std::filesystem::path LogFileName();
std::string ProgramName();

// ---- Language of the library's fixed texts ---------------------------------

enum class BiDiMode { LeftToRight, RightToLeft };

// Fixed at left-to-right: the library's own texts come out in English in
// every session; a form's texts follow the session through its catalogue.
inline constexpr BiDiMode LibraryBiDiMode = BiDiMode::LeftToRight;

// `arabic` when LibraryBiDiMode is right-to-left, else `english`.
std::string BiDiText(std::string_view arabic, std::string_view english);

// ---- Values and text -------------------------------------------------------

// Shortest decimal text of a floating-point number with up to 15 significant
// digits, "." as decimal separator and an exponent as "1E20" / "1E-5".
std::string FloatToText(double value);

// The text of a value: a Boolean gives "TRUE" or "FALSE", a number its decimal
// text, a character or text itself.
template <class T>
  requires std::is_arithmetic_v<T>
std::string VarToText(T value) {
  if constexpr (std::is_same_v<T, bool>)
    return value ? "TRUE" : "FALSE";
  else if constexpr (std::is_same_v<T, char>)
    return std::string(1, value);
  else if constexpr (std::is_integral_v<T>)
    return std::to_string(value);
  else
    return FloatToText(static_cast<double>(value));
}
inline std::string VarToText(std::string_view value) { return std::string(value); }

// True when the text equals "TRUE" in any letter case.
bool TextToBool(std::string_view text);
// "True" or "False".
std::string BoolToText(bool value);

// The chosen value.
template <class A, class B>
std::common_type_t<A, B> IIf(bool condition, A whenTrue, B whenFalse) {
  if (condition) return whenTrue;
  return whenFalse;
}

// True when nothing is left after removing spaces and control characters
// (bytes up to 0x20) from both ends.
bool IsBlank(std::string_view text);
// The text without spaces and control characters (bytes up to 0x20) at its ends.
std::string TrimBlanks(std::string_view text);

// IsBlank of a field's text (a null field is blank).
inline bool IsFieldBlank(const db::Value& field) { return IsBlank(field.toText()); }

// A 32-bit decimal integer: optional leading blanks, optional sign, digits and
// nothing after them; std::nullopt for anything else or out of range.
std::optional<int32_t> TryStrToInt(std::string_view text);
// TryStrToInt, 0 when the text is not a 32-bit integer.
int32_t StrToInt0(std::string_view text);
// A decimal number ("." separator, optional exponent, surrounding blanks
// allowed); 0 when the text is not a number.
double StrToFloat0(std::string_view text);
// Decimal text of value with "0" put in front up to (width mod 16)
// characters when width > 0; a longer text stays as it is. The zeros go in
// front of the whole text, a minus sign included.
std::string IntToStrPadZ(int width, int32_t value);
std::string IntToText(int64_t value);

enum class ReplaceFlags : unsigned { None = 0, ReplaceAll = 1, IgnoreCase = 2 };
constexpr ReplaceFlags operator|(ReplaceFlags a, ReplaceFlags b) {
  return static_cast<ReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(ReplaceFlags set, ReplaceFlags flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}
// Replaces the first occurrence of oldPattern (every one with ReplaceAll);
// IgnoreCase compares ASCII letters without regard to case. Replaced text is
// not searched again. An empty pattern changes nothing.
std::string StrReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                       ReplaceFlags flags);

// The text upper-cased and cut to 8 characters, read from the right up to the
// first character that is not a hexadecimal digit; 8 digits from "80000000"
// up give negative values.
int32_t HexToInt(std::string_view text);

// ---- Tokens ----------------------------------------------------------------
// A delimiter set is a set of bytes, given as the text of those bytes.

// The date and field separators.
inline constexpr std::string_view DateFieldSeparators = "-./:\\";

// Number of runs of non-delimiter characters.
int TokenCount(std::string_view text, std::string_view delimiters);
int CountTokens(std::string_view text, std::string_view delimiters);
// Removes one leading delimiter, then takes the characters up to the next
// delimiter (which stays in the text) off the front of `text`. Two delimiters
// in a row give an empty token.
std::string GetToken(std::string& text, std::string_view delimiters);
int32_t GetTokenInt(std::string& text, std::string_view delimiters);
bool GetTokenBool(std::string& text, std::string_view delimiters);
// As GetToken, but removes every leading delimiter first.
std::string ExtractToken(std::string& text, std::string_view delimiters);

// ---- Arabic ----------------------------------------------------------------

// True when the text holds a letter U+0621..U+063A or U+0640..U+064A.
bool HasArabicLetters(std::string_view text);
// The form in which names are compared when searching: trimmed; only spaces,
// A-Z, a-z, the Arabic letters and U+00D7 kept; runs of spaces made one;
// then "أ" "آ" "إ" -> "ا", "عبد ال" -> "عبدال", "ة" -> "ه", tatweel removed.
std::string NormalizeArabic(std::string_view text);

// ---- Program INI file ------------------------------------------------------

// The value of `key` in `section` of "Tallorix.ini", or the default's text
// when the file, section or key is missing.
std::string ReadIni(std::string_view section, std::string_view key, std::string_view defaultValue);
template <class T>
  requires std::is_arithmetic_v<T>
std::string ReadIni(std::string_view section, std::string_view key, T defaultValue) {
  return ReadIni(section, key, std::string_view(VarToText(defaultValue)));
}

// Writes the value's text (a Boolean as "TRUE"/"FALSE") into "Tallorix.ini".
// Errors as IniFile::writeString.
void WriteIni(std::string_view section, std::string_view key, std::string_view value);
template <class T>
  requires std::is_arithmetic_v<T>
void WriteIni(std::string_view section, std::string_view key, T value) {
  WriteIni(section, key, std::string_view(VarToText(value)));
}

// The server has no desktop forms: always false.
bool IsFormOpen(std::string_view componentName);

// ---- Encodings -------------------------------------------------------------

// Each byte c becomes 'A' + c % 16 then 'A' + c / 16; "abc" -> "BGCGDG".
std::string EncodeLetterPairs(std::string_view text);
// The byte (p - 'A') + (q - 'A') * 16, taken modulo 256.
char DecodeLetterPair(char p, char q);
// Decodes two letters at a time; a single last letter is dropped.
std::string DecodeLetterPairs(std::string_view text);

// Standard Base64 with "=" padding over the bytes of the text.
std::string EncodeBase64(std::string_view text);
// Throws std::runtime_error("Base64: Incorrect string format") when the
// length is not a multiple of 4. A character outside the alphabet counts as
// 63; "=" in the last two places is padding.
std::string DecodeBase64(std::string_view text);
