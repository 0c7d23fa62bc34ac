// Percent-encoding of names and passwords over UTF-8: Arabic text, the
// characters that must be escaped, malformed escapes and bytes that are not
// UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "core/session/UrlEncoding.h"

namespace {

// The UTF-8 bytes of the replacement character. Expected values join one copy for each piece the
// decoder rejects, so the number of copies is part of what is checked.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(CoreURLEncode, EscapesEveryByteButTheUnreservedOnes) {
  struct Case {
    const char* label;
    // A std::string with an explicit length keeps the three bytes of the NUL case; a plain pointer
    // would end at the "a".
    std::string text;
    const char* expected;
  } cases[] = {
      {"empty", "", ""},
      {"unreserved only", "AZaz09-._~", "AZaz09-._~"},
      {"Arabic name", "محمد", "%D9%85%D8%AD%D9%85%D8%AF"},
      {"Arabic with a blank and a bar", "عبد الله|مدير",
       "%D8%B9%D8%A8%D8%AF%20%D8%A7%D9%84%D9%84%D9%87%7C%D9%85%D8%AF%D9%8A%D8%B1"},
      {"reserved characters", "Ali O'Neil+x@d.com ~a_b-c.d", "Ali%20O%27Neil%2Bx%40d.com%20~a_b-c.d"},
      {"percent sign", "100%", "100%25"},
      {"control characters", "a\r\n\t", "a%0D%0A%09"},
      {"NUL byte", std::string("a\0b", 3), "a%00b"},
      {"four-byte character", "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLEncode(c.text), c.expected) << c.label;
}

TEST(CoreURLDecode, DecodesEscapesAndLeavesMalformedOnesAsTheyStand) {
  struct Case {
    const char* label;
    const char* text;
    std::string expected;
  } cases[] = {
      {"Arabic, upper-case digits", "%D9%85%D8%AD%D9%85%D8%AF", "محمد"},
      {"Arabic, lower-case digits", "%d9%85%d8%ad%d9%85%d8%af", "محمد"},
      {"Arabic not escaped", "محمد", "محمد"},
      {"escaped blank", "a%20b", "a b"},
      {"plus stays plus", "a+b", "a+b"},
      {"escaped plus", "%2B", "+"},
      {"lone percent", "%", "%"},
      {"percent at the end", "100%", "100%"},
      {"one digit at the end", "%4", "%4"},
      {"non-hexadecimal digit", "%G1", "%G1"},
      {"second digit not hexadecimal", "%4G", "%4G"},
      {"percent before an escape", "%%41", "%A"},
      {"short escape before an escape", "%4%41", "%4A"},
      {"plain text", "admin", "admin"},
  };
  // Decoding is a single pass. In "%%41" the first percent has no two hexadecimal digits after it
  // and stands, then "%41" becomes "A". "%4%41" gives "%4A", which is not decoded again into "J".
  for (const Case& c : cases) EXPECT_EQ(URLDecode(c.text), c.expected) << c.label;
}

// A valid beginning that is cut short yields one replacement: E2 82 gives one. Bytes that cannot
// form a character yield one each: C0 AF gives two, ED A0 80 three and F4 90 80 80 four.
TEST(CoreURLDecode, ReplacesBytesThatAreNotUtf8) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"byte FF", "%FF", kReplacement},
      {"lead byte cut short", "%D9", kReplacement},
      {"lead byte before ASCII", "%D9x", kReplacement + "x"},
      {"three-byte lead with one follower", "a%E2%82", "a" + kReplacement},
      {"overlong slash", "%C0%AF", kReplacement + kReplacement},
      {"surrogate half", "%ED%A0%80", kReplacement + kReplacement + kReplacement},
      {"above U+10FFFF", "%F4%90%80%80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"lone continuation byte", "%85", kReplacement},
      {"raw invalid byte", "a\xFF" "b", "a" + kReplacement + "b"},
      {"valid four-byte escape", "%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"valid last code point", "%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLDecode(c.text), c.expected) << c.label;
}

TEST(CoreURLEncoding, DecodeUndoesEncode) {
  std::string everyAscii;
  // Starts at 0, so the text holds a NUL and the percent sign as well.
  for (int c = 0; c < 128; ++c) everyAscii += static_cast<char>(c);
  // All of these are valid UTF-8, because an invalid byte would come back as a replacement and not
  // as itself. The literal "%41" survives because its percent is escaped first: "%2541" decodes
  // once to "%41".
  const std::string cases[] = {
      "",
      everyAscii,
      "محمد عبد الله",
      "كلمة السر: ١٢٣ %41 + ~",
      "Ünïcödé ✓ \xF0\x9F\x98\x80",
      "user@domain|TRUE|FALSE",
  };
  for (const std::string& text : cases) EXPECT_EQ(URLDecode(URLEncode(text)), text) << text;
}

}  // namespace
