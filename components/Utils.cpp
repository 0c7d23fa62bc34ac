// The component library's plain routines; see Utils.h.
#include "components/Utils.h"

#include <charconv>
#include <cstdio>
#include <shared_mutex>
#include <stdexcept>

#include "components/IniFile.h"
#include "platform/secrets/LetterPairs.h"

namespace fs = std::filesystem;

// ---- Process-wide program paths ------------------------------------------

namespace {

// Until InitLibraryPaths runs, the folder is empty and the two file names are relative, so they
// resolve against the process's current directory.
struct LibraryPaths {
  fs::path folder;
  fs::path ini = "Tallorix.ini";
  fs::path log = "Tallorix.LOG";
  std::string name = "Tallorix";
};

// Guards every field of `paths`. The getters take a shared lock and return copies, so a caller
// never holds a reference into data that InitLibraryPaths may be rewriting.
std::shared_mutex pathsMutex;
LibraryPaths paths;

}  // namespace

void InitLibraryPaths(const fs::path& programFolder) {
  fs::path folder = fs::absolute(programFolder).lexically_normal();
  // A trailing separator leaves an empty last component, which parent_path drops: "/opt/app/"
  // becomes "/opt/app". A bare root such as "/" has no relative part and stays as it is.
  if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
  // The path work is finished before the lock is taken, so readers wait only for the four
  // assignments and never meet a half-updated set within one call.
  std::unique_lock lock(pathsMutex);
  paths.folder = folder;
  paths.ini = folder / "Tallorix.ini";
  paths.log = folder / "Tallorix.LOG";
  paths.name = "Tallorix";
}

fs::path ProgramFolder() {
  std::shared_lock lock(pathsMutex);
  return paths.folder;
}

fs::path IniFileName() {
  std::shared_lock lock(pathsMutex);
  return paths.ini;
}

fs::path LogFileName() {
  std::shared_lock lock(pathsMutex);
  return paths.log;
}

std::string ProgramName() {
  std::shared_lock lock(pathsMutex);
  return paths.name;
}

// ---- Language of the library's fixed texts ---------------------------------

std::string BiDiText(std::string_view arabic, std::string_view english) {
  // The choice follows the library-wide LibraryBiDiMode, not the language of a session.
  return std::string(LibraryBiDiMode == BiDiMode::RightToLeft ? arabic : english);
}

// ---- Values and text -------------------------------------------------------

namespace {

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 Arabic, would be
// negative there and would be trimmed as blanks.
bool isBlankByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The result is a view into the caller's text and must not outlive it. Text made only of blanks
// and control characters gives an empty view.
std::string_view trimControls(std::string_view s) {
  while (!s.empty() && isBlankByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlankByte(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string FloatToText(double value) {
  char buf[40];
  // Fifteen significant digits hide binary rounding noise (0.1 + 0.2 gives "0.3"), and %G drops
  // trailing zeros. The exponent form appears from 1E15 upwards and below 0.0001.
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  // "1E+20" -> "1E20", "1E-05" -> "1E-5".
  size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    size_t nz = exponent.find_first_not_of('0');
    exponent = nz == std::string::npos ? "0" : exponent.substr(nz);
    s = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return s;
}

bool TextToBool(std::string_view text) {
  constexpr std::string_view kTrue = "TRUE";
  // The length must match exactly, so " true", "1" and "yes" are all false; only the letter case
  // is free.
  if (text.size() != kTrue.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upperAscii(text[i]) != kTrue[i]) return false;
  return true;
}

std::string BoolToText(bool value) { return value ? "True" : "False"; }

bool IsBlank(std::string_view text) { return trimControls(text).empty(); }

std::string TrimBlanks(std::string_view text) { return std::string(trimControls(text)); }

// Blanks are skipped in front only: " 42" gives 42, but "42 " gives nullopt because the trailing
// blank is not a digit. A sign with no digits after it fails too.
std::optional<int32_t> TryStrToInt(std::string_view text) {
  while (!text.empty() && isBlankByte(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing however long the text is.
    // The limit is one above INT32_MAX because the sign is not applied yet and "-2147483648" must
    // get through; the range check below then refuses 2147483648 without a minus.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Unreadable text and a real "0" both give 0; a caller that must tell them apart needs
// TryStrToInt.
int32_t StrToInt0(std::string_view text) { return TryStrToInt(text).value_or(0); }

double StrToFloat0(std::string_view text) {
  // Unlike TryStrToInt, this accepts blanks at both ends.
  text = trimControls(text);
  // from_chars would also take "inf", "nan" and hexadecimal forms.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return 0;
  // from_chars does not accept a leading plus, so it is removed here. The test for a following
  // minus stops "+-5" from being read as -5.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return 0;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1-2" gives 0 rather than 1. A number outside the range of
  // double, such as "1E999", also gives 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string IntToStrPadZ(int width, int32_t value) {
  std::string s = std::to_string(value);
  if (width > 0) {
    // Only the remainder of the width divided by 16 counts: width 5 turns 42 into "00042", 18 pads
    // to two characters and 16 adds nothing. A number longer than the target is never cut.
    size_t target = static_cast<size_t>(width % 16);
    if (s.size() < target) s.insert(0, target - s.size(), '0');
  }
  return s;
}

std::string IntToText(int64_t value) { return std::to_string(value); }

std::string StrReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                       ReplaceFlags flags) {
  // An empty pattern would match everywhere without moving `pos` forward, so with ReplaceAll the
  // loop below would never end.
  if (oldPattern.empty()) return std::string(text);
  const bool all = HasFlag(flags, ReplaceFlags::ReplaceAll);
  const bool ignoreCase = HasFlag(flags, ReplaceFlags::IgnoreCase);
  auto matchesAt = [&](size_t pos) {
    for (size_t i = 0; i < oldPattern.size(); ++i) {
      char a = text[pos + i], b = oldPattern[i];
      if (ignoreCase ? upperAscii(a) != upperAscii(b) : a != b) return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  bool replaced = false;
  while (pos < text.size()) {
    // The size test must come before matchesAt, which indexes `text` without a bounds check.
    // Matching is a single pass from the left and inserted text is not searched again: replacing
    // "aa" with "b" in "aaa" gives "ba".
    if ((all || !replaced) && text.size() - pos >= oldPattern.size() && matchesAt(pos)) {
      out += newPattern;
      pos += oldPattern.size();
      replaced = true;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

int32_t HexToInt(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // Eight digits fill 32 bits and keep the shift at 28 or less; a ninth would shift by 32, which
  // is undefined. Longer text keeps its first eight characters.
  text = text.substr(0, 8);
  uint32_t value = 0;
  unsigned shift = 0;
  // Reading from the right lets a prefix end the number: "$1F" and "0x1F" both give 31. "FFFFFFFF"
  // gives -1 through the final cast, and text whose last character is no hex digit gives 0.
  for (size_t i = text.size(); i-- > 0;) {
    size_t digit = kDigits.find(upperAscii(text[i]));
    if (digit == std::string_view::npos) break;
    value |= static_cast<uint32_t>(digit) << shift;
    shift += 4;
  }
  return static_cast<int32_t>(value);
}

// ---- Tokens ----------------------------------------------------------------

namespace {

// Each byte of `delimiters` is a separator by itself, so the set should hold ASCII characters
// only; a multi-byte character would match on its single bytes and split other letters.
bool isDelimiter(char c, std::string_view delimiters) { return delimiters.find(c) != std::string_view::npos; }

// Moves the characters up to the next delimiter off the front of `text`.
std::string takeUpToDelimiter(std::string& text, std::string_view delimiters) {
  size_t end = 0;
  while (end < text.size() && !isDelimiter(text[end], delimiters)) ++end;
  std::string token = text.substr(0, end);
  text.erase(0, end);
  return token;
}

}  // namespace

// Counts runs of non-delimiter characters, so "a,,b" has two tokens. This agrees with the number
// of non-empty tokens ExtractToken yields, not with GetToken, which also returns the empty one
// between the commas.
int TokenCount(std::string_view text, std::string_view delimiters) {
  int count = 0;
  bool inToken = false;
  for (char c : text) {
    bool delimiter = isDelimiter(c, delimiters);
    if (!delimiter && !inToken) ++count;
    inToken = !delimiter;
  }
  return count;
}

int CountTokens(std::string_view text, std::string_view delimiters) { return TokenCount(text, delimiters); }

std::string GetToken(std::string& text, std::string_view delimiters) {
  // The delimiter that ended the previous token is still at the front of `text`, and just that one
  // is removed here. Successive calls on "a,,b" therefore return "a", "" and "b"; an empty result
  // does not mean the text is used up.
  if (!text.empty() && isDelimiter(text.front(), delimiters)) text.erase(0, 1);
  return takeUpToDelimiter(text, delimiters);
}

// The token is taken off `text` even when it is not a number and the result is 0.
int32_t GetTokenInt(std::string& text, std::string_view delimiters) { return StrToInt0(GetToken(text, delimiters)); }

bool GetTokenBool(std::string& text, std::string_view delimiters) { return TextToBool(GetToken(text, delimiters)); }

std::string ExtractToken(std::string& text, std::string_view delimiters) {
  // Skipping the whole run of delimiters means empty tokens are never returned: "a,,b" yields "a"
  // and then "b". An empty result here does mean that nothing is left.
  size_t start = 0;
  while (start < text.size() && isDelimiter(text[start], delimiters)) ++start;
  text.erase(0, start);
  return takeUpToDelimiter(text, delimiters);
}

// ---- Arabic ----------------------------------------------------------------

namespace {

// The code point at text[pos] and its length in bytes; a malformed sequence
// gives U+FFFD and length 1, so it is skipped one byte at a time.
std::pair<char32_t, size_t> decodeUtf8(std::string_view text, size_t pos) {
  constexpr char32_t kBad = 0xFFFD;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  size_t len;
  char32_t cp;
  // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so neither
  // range is accepted as a lead byte. For the bytes D8 A3 the lead gives 0x18, and the loop below
  // makes it 0x623.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return {kBad, 1};
  }
  if (pos + len > text.size()) return {kBad, 1};
  for (size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {kBad, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are malformed.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return {kBad, 1};
  return {cp, len};
}

// Tatweel (U+0640) counts as a letter here, while the vowel marks from U+064B and the Arabic-Indic
// digits do not. NormalizeArabic relies on this to drop marks and digits.
bool isArabicLetter(char32_t cp) { return (cp >= 0x0621 && cp <= 0x063A) || (cp >= 0x0640 && cp <= 0x064A); }

}  // namespace

bool HasArabicLetters(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, len] = decodeUtf8(text, pos);
    if (isArabicLetter(cp)) return true;
    pos += len;
  }
  return false;
}

std::string NormalizeArabic(std::string_view text) {
  text = trimControls(text);
  std::string kept;
  kept.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, len] = decodeUtf8(text, pos);
    bool keep = cp == U' ' || (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') || isArabicLetter(cp) ||
                cp == 0x00D7;
    // The test looks at the last character kept, not the last one read, so spaces around a dropped
    // character merge as well: "a - b" becomes "a b".
    if (keep && !(cp == U' ' && !kept.empty() && kept.back() == ' ')) kept.append(text.substr(pos, len));
    pos += len;
  }
  constexpr auto all = ReplaceFlags::ReplaceAll;
  std::string s = std::move(kept);
  // The alef forms are folded first so that the "عبد ال" step, which is written with a bare alef,
  // also finds names typed with a hamza. That step also needs the single spaces left by the filter
  // above.
  s = StrReplace(s, "أ", "ا", all);
  s = StrReplace(s, "آ", "ا", all);
  s = StrReplace(s, "إ", "ا", all);
  s = StrReplace(s, "عبد ال", "عبدال", all);
  s = StrReplace(s, "ة", "ه", all);
  s = StrReplace(s, "ـ", "", all);
  return s;
}

// ---- Program INI file ------------------------------------------------------

std::string ReadIni(std::string_view section, std::string_view key, std::string_view defaultValue) {
  // The path is fetched on every call, so a later InitLibraryPaths takes effect at once.
  return IniFile(IniFileName()).readString(section, key, defaultValue);
}

void WriteIni(std::string_view section, std::string_view key, std::string_view value) {
  IniFile(IniFileName()).writeString(section, key, value);
}

bool IsFormOpen(std::string_view) { return false; }

// ---- Encodings -------------------------------------------------------------

std::string EncodeLetterPairs(std::string_view text) { return secrets::encodeLetterPairs(text); }

char DecodeLetterPair(char p, char q) { return secrets::decodeLetterPair(p, q); }

std::string DecodeLetterPairs(std::string_view text) { return secrets::decodeLetterPairs(text); }

namespace {
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string EncodeBase64(std::string_view text) {
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  for (size_t i = 0; i < text.size(); i += 3) {
    size_t n = std::min<size_t>(3, text.size() - i);
    uint32_t group = 0;
    // Missing bytes of the last group count as zero, and n bytes give n + 1 letters before the "="
    // fill: "a" becomes 0x610000 and then "YQ==". The unsigned cast stops bytes above 0x7F from
    // sign-extending over the rest of the group.
    for (size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k)
      out += k <= n ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string DecodeBase64(std::string_view text) {
  // Length is the only thing that makes this throw; empty text passes and decodes to empty text.
  if (text.size() % 4 != 0) throw std::runtime_error("Base64: Incorrect string format");
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && padding == 1 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t v = kBase64Alphabet.find(text[i + k]);
      // Padding counts as 63 too; its bits only reach the bytes dropped below.
      if (v == std::string_view::npos) v = 63;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    // Only the last group is shortened, by one byte for each "=" counted above: "YQ==" has padding
    // 2 and gives the single byte "a".
    size_t bytes = i + 4 == text.size() ? 3 - padding : 3;
    for (size_t k = 0; k < bytes; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
  }
  return out;
}
