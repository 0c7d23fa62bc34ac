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

// LRI + value + PDI; an empty value stays empty.
inline std::string isolateLeftToRight(std::string_view value) {
  if (value.empty()) return {};
  std::string out;
  out.reserve(value.size() + kLri.size() + kPdi.size());
  out.append(kLri).append(value).append(kPdi);
  return out;
}

// FSI + text + PDI; an empty text stays empty.
inline std::string isolateFirstStrong(std::string_view text) {
  if (text.empty()) return {};
  std::string out;
  out.reserve(text.size() + kFsi.size() + kPdi.size());
  out.append(kFsi).append(text).append(kPdi);
  return out;
}

// The text without the isolate marks (U+2066 to U+2069): for comparing the
// letters of a text, and for places that cannot carry control characters.
inline std::string withoutIsolates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x81' && text[i + 2] >= '\xA6' &&
        text[i + 2] <= '\xA9') {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace report
