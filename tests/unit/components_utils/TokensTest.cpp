// Token splitting: counting, GetToken (empty tokens between delimiters) and
// ExtractToken (skipping delimiters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/Utils.h"

namespace {

using Tokens = std::vector<std::string>;

// Calls take until the text is used up and collects what it returns. take must shorten the text
// through its reference on each call, or the loop never ends. The text is a copy, so the caller's
// string stays whole, and an empty text gives no tokens.
template <class Take>
Tokens drain(std::string text, std::string_view delimiters, Take take) {
  Tokens out;
  while (!text.empty()) out.push_back(take(text, delimiters));
  return out;
}

// One leading delimiter is dropped per call. "A;;B" gives "A" and leaves ";;B"; the next call
// drops one ";" and stops at the other, giving "" and leaving ";B". After "A;B;" a ";" is left,
// hence the last empty token.
TEST(UtilsTokens, GetTokenGivesEmptyTokensBetweenAdjacentDelimiters) {
  struct Case {
    const char* label;
    const char* text;
    std::string_view delimiters;
    Tokens expected;
  } cases[] = {
      {"empty token in the middle", "A;;B", ";", {"A", "", "B"}},
      {"single token", "x", ";", {"x"}},
      {"leading delimiter is dropped", ";x", ";", {"x"}},
      {"two leading delimiters give an empty token", ";;x", ";", {"", "x"}},
      {"trailing delimiter gives a last empty token", "A;B;", ";", {"A", "B", ""}},
      {"several delimiters", "a,b c", ", ", {"a", "b", "c"}},
      {"date separators", "2024-01/15", DateFieldSeparators, {"2024", "01", "15"}},
      {"UTF-8 tokens stay whole", "عبد;الله", ";", {"عبد", "الله"}},
      {"empty text", "", ";", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(drain(c.text, c.delimiters, GetToken), c.expected) << c.label;
}

// Keeping the delimiter lets a later call tell "A;" from "A": the first still has text left, the
// second has none.
TEST(UtilsTokens, GetTokenLeavesTheEndingDelimiterInTheText) {
  std::string text = "A;B";
  EXPECT_EQ(GetToken(text, ";"), "A");
  EXPECT_EQ(text, ";B");
  std::string single = "x";
  EXPECT_EQ(GetToken(single, ";"), "x");
  EXPECT_EQ(single, "");
}

// After "B" in ";;A;;B;" a single ";" remains, so draining makes one more call, which skips it and
// finds nothing. Text made of delimiters only ends the same way.
TEST(UtilsTokens, ExtractTokenSkipsEveryLeadingDelimiter) {
  struct Case {
    const char* label;
    const char* text;
    Tokens expected;
  } cases[] = {
      {"adjacent delimiters", "A;;B", {"A", "B"}},
      {"leading run", ";;;x", {"x"}},
      {"trailing delimiter leaves one empty token", ";;A;;B;", {"A", "B", ""}},
      {"only delimiters", ";;;", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(drain(c.text, ";", ExtractToken), c.expected) << c.label;

  std::string text = ";;A;B";
  EXPECT_EQ(ExtractToken(text, ";"), "A");
  EXPECT_EQ(text, ";B");
}

// The count agrees with skipping runs of delimiters, not with GetToken: "A;;B" counts 2 here,
// while GetToken yields three tokens.
TEST(UtilsTokens, TokenCountCountsRunsOfNonDelimiters) {
  struct Case {
    const char* text;
    std::string_view delimiters;
    int expected;
  } cases[] = {
      {"", ";", 0},     {"A", ";", 1},       {"A;;B", ";", 2},   {";A;", ";", 1},
      {";;;", ";", 0},  {"A;B C", "; ", 3},  {"A B", ";", 1},    {"1-2.3/4:5\\6", DateFieldSeparators, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenCount(c.text, c.delimiters), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(CountTokens(c.text, c.delimiters), c.expected) << '"' << c.text << '"';
  }
}

// Every call consumes from the same text, so the order of these lines matters. Text that does not
// convert gives 0 or false and is still consumed.
TEST(UtilsTokens, GetTokenIntAndBoolConvertTheNextToken) {
  std::string text = "12;abc;TRUE;yes;;-3";
  EXPECT_EQ(GetTokenInt(text, ";"), 12);
  EXPECT_EQ(GetTokenInt(text, ";"), 0);
  EXPECT_TRUE(GetTokenBool(text, ";"));
  EXPECT_FALSE(GetTokenBool(text, ";"));
  EXPECT_EQ(GetTokenInt(text, ";"), 0);  // the empty token
  EXPECT_EQ(GetTokenInt(text, ";"), -3);
  EXPECT_EQ(text, "");
}

}  // namespace
