// Directional isolates for values placed inside text of the other reading
// direction.
//
// After Arabic letters the bidi algorithm reads the digits of "12-31-2024" as
// Arabic numbers that a hyphen does not join, and prints "2024-31-12"; a
// trailing full stop of an English name in a right-to-left line jumps to the
// line's far end. Wrapping the value in an isolate makes it one unit that
// keeps its own order: LRI ... PDI for values that are always left to right
// (dates, numbers, fractions), FSI ... PDI for texts whose direction is their
// first strong letter's (names, notes, captions). The marks are invisible and
// take no room, in Pango and in browsers alike.
#pragma once

#include <string>
#include <string_view>

namespace report {

inline constexpr std::string_view kLri = "\u2066";  // LEFT-TO-RIGHT ISOLATE
inline constexpr std::string_view kFsi = "\u2068";  // FIRST STRONG ISOLATE
inline constexpr std::string_view kPdi = "\u2069";  // POP DIRECTIONAL ISOLATE

// mark + value + PDI; an empty value stays empty.
inline std::string isolated(std::string_view mark, std::string_view value) {
  if (value.empty()) return {};
  std::string out;
  out.reserve(mark.size() + value.size() + kPdi.size());
  out.append(mark).append(value).append(kPdi);
  return out;
}

// LRI + value + PDI: a date, a number, a fraction.
inline std::string isolateLeftToRight(std::string_view value) { return isolated(kLri, value); }
// FSI + text + PDI: a text of either direction.
inline std::string isolateFirstStrong(std::string_view text) { return isolated(kFsi, text); }

// The text without the explicit directional formatting characters (the
// embeddings and overrides U+202A..U+202E and the isolates U+2066..U+2069):
// its letters, for comparing texts whatever marks they travel with.
inline std::string withoutBidiControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && text[i] == '\xE2') {
      const char b = text[i + 1], c = text[i + 2];
      if ((b == '\x80' && c >= '\xAA' && c <= '\xAE') || (b == '\x81' && c >= '\xA6' && c <= '\xA9')) {
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace report
