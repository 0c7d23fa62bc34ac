// The letter-pair encoding of older stored passwords and credentials.
#include "platform/secrets/LetterPairs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using secrets::decodeLetterPairs;
using secrets::encodeLetterPairs;
using secrets::isLetterPairs;

// Checks the encoding in both directions and the test that recognises it. A byte becomes two
// letters from A to P, A standing for 0 and P for 15, with the low half of the byte first: 'a' is
// 0x61, so 1 gives B and 6 gives G. Decoding tolerates an odd length, while recognition refuses
// it.
TEST(LetterPairs, EncodesLowNibbleFirst) {
  struct Case {
    const char* label;
    std::string text;
    std::string pairs;
  };
  const Case cases[] = {
      {"the documented example", "abc", "BGCGDG"},
      {"empty text", "", ""},
      {"byte 0", std::string(1, '\0'), "AA"},
      {"byte 255", std::string(1, '\xFF'), "PP"},
      {"byte 16: high nibble second", std::string(1, '\x10'), "AB"},
      {"byte 1: low nibble first", std::string(1, '\x01'), "BA"},
      {"Arabic letter alef, two UTF-8 bytes D8 A7", "\xD8\xA7", "INHK"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeLetterPairs(c.text), c.pairs) << c.label;
    EXPECT_EQ(decodeLetterPairs(c.pairs), c.text) << c.label;
  }
}

TEST(LetterPairs, EveryByteRoundTrips) {
  std::string all;
  // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
  // not end.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string pairs = encodeLetterPairs(all);
  ASSERT_EQ(pairs.size(), 512u);
  EXPECT_TRUE(isLetterPairs(pairs));
  EXPECT_EQ(decodeLetterPairs(pairs), all);
  // Each byte on its own too, so a fault confined to one value cannot hide in the sum.
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(decodeLetterPairs(encodeLetterPairs(one)), one) << "byte " << c;
  }
}

TEST(LetterPairs, DecodeDropsASingleLastLetter) {
  // The D has no partner and is dropped, leaving BG and CG, which are 'a' and 'b'.
  EXPECT_EQ(decodeLetterPairs("BGCGD"), "ab");
  EXPECT_EQ(decodeLetterPairs("B"), "");
}

TEST(LetterPairs, Recognition) {
  struct Case {
    const char* label;
    std::string text;
    bool expected;
  };
  // Q and @ are the direct neighbours of the range A to P, so they catch a bound that is off by
  // one. Empty text is refused although it is what encoding an empty string gives.
  const Case cases[] = {
      {"encoded text", "BGCGDG", true},
      {"every letter A..P", "ABCDEFGHIJKLMNOP", true},
      {"empty text", "", false},
      {"odd length", "BGC", false},
      {"letter after P", "BGCQ", false},
      {"lower case", "bgcg", false},
      {"letter before A", "@A", false},
      {"digit", "B1", false},
      {"space", "BG G", false},
      {"sealed value", "enc1:AAAA", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLetterPairs(c.text), c.expected) << c.label;
}

}  // namespace
