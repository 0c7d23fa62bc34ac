// Random tokens for session ids, CSRF tokens and unguessable names.
#include "platform/secrets/Random.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the length and alphabet of random tokens and hex strings, and that two successive values
// differ. An empty string passes onlyChars, so the tests pair it with a length check.
bool onlyChars(const std::string& s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string::npos;
}

constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHex = "0123456789abcdef";

TEST(Random, TokenLengthAndAlphabet) {
  struct Case {
    std::size_t bytes;
    std::size_t length;
  };
  // Base64 without padding: ceil(4n/3) characters.
  const Case cases[] = {{1, 2}, {2, 3}, {3, 4}, {16, 22}, {32, 43}};
  // For 16 bytes, 64/3 rounds up to 22 characters; padded Base64 would give 24.
  for (const auto& c : cases) {
    const std::string t = secrets::randomToken(c.bytes);
    EXPECT_EQ(t.size(), c.length) << c.bytes << " bytes";
    EXPECT_TRUE(onlyChars(t, kUrlSafe)) << c.bytes << " bytes: " << t;
  }
  EXPECT_EQ(secrets::randomToken().size(), 22u) << "default is 16 bytes";
  EXPECT_EQ(secrets::randomToken(0), "");
}

TEST(Random, HexLengthAndAlphabet) {
  for (std::size_t bytes : {1u, 8u, 16u, 32u}) {
    const std::string h = secrets::randomHex(bytes);
    EXPECT_EQ(h.size(), bytes * 2) << bytes << " bytes";
    EXPECT_TRUE(onlyChars(h, kHex)) << h;
  }
  EXPECT_EQ(secrets::randomHex(0), "");
}

TEST(Random, SuccessiveValuesDiffer) {
  // Both sides carry 16 random bytes, so an equal pair by chance is too unlikely to disturb the
  // test.
  EXPECT_NE(secrets::randomToken(), secrets::randomToken());
  EXPECT_NE(secrets::randomHex(16), secrets::randomHex(16));
}

}  // namespace
