// The letter-pair and Base64 encodings over byte texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "components/Utils.h"

namespace {

// The byte at index i has the value i, zero byte included, which the length checks and the Base64
// prefix below rely on.
std::string allBytes() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

// A is nibble 0 and P is nibble 15. The letter a is 0x61, so its low nibble 1 gives B and its high
// nibble 6 gives G.
TEST(UtilsEncoding, EncodeLetterPairsPutsTheLowNibbleFirst) {
  struct Case {
    const char* label;
    // This is a std::string because a C string would end at the zero byte and turn that case into
    // the empty one.
    std::string text;
    const char* expected;
  } cases[] = {
      {"abc", "abc", "BGCGDG"},
      {"empty", "", ""},
      {"byte 0", std::string(1, '\0'), "AA"},
      {"byte 255", "\xFF", "PP"},
      {"byte 0x41", "A", "BE"},
      {"byte 0x1F", "\x1F", "PB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeLetterPairs(c.text), c.expected) << c.label;
    EXPECT_EQ(DecodeLetterPairs(c.expected), c.text) << c.label;
  }
}

TEST(UtilsEncoding, LetterPairsRoundTripEveryByte) {
  std::string text = allBytes();
  std::string encoded = EncodeLetterPairs(text);
  EXPECT_EQ(encoded.size(), 512u);
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
  EXPECT_EQ(DecodeLetterPairs(encoded), text);
  std::string utf8 = "كلمة السر";
  EXPECT_EQ(DecodeLetterPairs(EncodeLetterPairs(utf8)), utf8);
}

TEST(UtilsEncoding, DecodeLetterPairsDropsALastSingleLetter) {
  EXPECT_EQ(DecodeLetterPair('B', 'G'), 'a');
  // Five letters make two bytes, and the fifth is half a byte with no partner, so it is ignored
  // without an error.
  EXPECT_EQ(DecodeLetterPairs("BGCGD"), "ab");
  EXPECT_EQ(DecodeLetterPairs("B"), "");
}

TEST(UtilsEncoding, Base64MatchesThePublishedVectors) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.text), c.encoded) << '"' << c.text << '"';
    EXPECT_EQ(DecodeBase64(c.encoded), c.text) << '"' << c.encoded << '"';
  }
}

TEST(UtilsEncoding, Base64RoundTripsEveryByte) {
  std::string text = allBytes();
  EXPECT_EQ(EncodeBase64(text).substr(0, 8), "AAECAwQF");
  for (size_t len = 0; len <= 5; ++len) {
    // The tail is taken so that the bytes have their high bit set, and lengths 0 to 5 cover each
    // padding case. At length 0 the start equals the size, which substr allows and answers with an
    // empty string.
    std::string part = text.substr(256 - len);
    EXPECT_EQ(DecodeBase64(EncodeBase64(part)), part) << "length " << len;
  }
  EXPECT_EQ(DecodeBase64(EncodeBase64(text)), text);
}

TEST(UtilsEncoding, DecodeBase64RefusesALengthThatIsNoMultipleOfFour) {
  for (const char* bad : {"YWJ", "Y", "YWJjZ", "YWJjZm9"}) {
    // The exception is caught by hand because its message is checked as well as its type.
    try {
      DecodeBase64(bad);
      ADD_FAILURE() << "no error for \"" << bad << '"';
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << bad;
    }
  }
}

// A character outside the alphabet raises no error but counts as 63, the value of the slash. Four
// of them make 24 one bits, which are three bytes of 0xFF.
TEST(UtilsEncoding, DecodeBase64TakesAForeignCharacterAs63) {
  EXPECT_EQ(DecodeBase64("YW*j"), DecodeBase64("YW/j"));
  EXPECT_EQ(DecodeBase64("////"), "\xFF\xFF\xFF");
  EXPECT_EQ(DecodeBase64("!!!!"), "\xFF\xFF\xFF");
}

}  // namespace
