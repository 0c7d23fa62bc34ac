// Typed account numbers and the parent's prefix: what the chart and the
// account number change accept before anything reaches the database.
#include <gtest/gtest.h>

#include "ledger/Chart.h"

namespace {

// Checks how typed text becomes an account number and whether a child's number fits under its
// parent's. Both tests run a table of cases through one function each and compare the answer.
// Accepted numbers run from 1 to the 64-bit maximum, with outer blanks and leading zeros dropped;
// signs, points, exponents and any other text give no number.
TEST(AccountNumber, OnlyDigitsWithinTheAccountRangeAreANumber) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"10201", 10201},
      {"  10201 ", 10201},
      {"1", 1},
      {"9223372036854775807", 9223372036854775807LL},
      {"00123", 123},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1 or 1=1", std::nullopt},
      {"1'; DELETE FROM Accounts; --", std::nullopt},
      {"12.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x1F", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAccountNumber(c.text), c.number) << "\"" << c.text << "\"";
}

// The comparison is on decimal digits: 10201 begins with 102, while 2102 holds 102 only at its
// end. 102 under 102 fails because it is not longer. Parent 0 stands for no parent, so 11 passes
// although its digits do not begin with 0.
TEST(AccountNumber, AChildNumberBeginsWithItsParentsAndIsLonger) {
  struct Case {
    std::int64_t account, parent;
    bool ok;
  } cases[] = {
      {10201, 102, true}, {110, 1, true},    {1110, 11, true},   {11, 0, true},   {20201, 102, false},
      {102, 102, false},  {1020, 10201, false}, {10, 1, true},   {2102, 102, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberBeginsWithParent(c.account, c.parent), c.ok) << c.account << " under " << c.parent;
}

}  // namespace
