// The ledger's rules that need no database: the netting of a balance pair,
// the year's result, the monthly periods of a fiscal year, the journal
// criteria, and the chart as a tree by Parent_id.
#include <gtest/gtest.h>

#include "ledger/AccountTree.h"
#include "ledger/Balances.h"
#include "ledger/Journals.h"
#include "ledger/Periods.h"

#include <ostream>
#include <string>
#include <vector>

// How gtest shows a period that differs.
inline std::ostream& operator<<(std::ostream& out, const FiscalPeriodDates& p) {
  return out << p.period << ": " << p.start.toIso() << " - " << p.end.toIso();
}

namespace {

using db::Money;

// Whole currency units: u(1) equals a raw value of 10000, since Money counts ten-thousandths.
Money u(std::int64_t units) { return Money::fromUnits(units); }

// The smaller side is taken off the larger one and the rest stays on the larger side, so at least
// one side ends at 0. Debit 20 and credit 75 give 0 and 55. The raw rows show that a difference of
// a single ten-thousandth survives.
TEST(LedgerNetting, NetsEachPairToOneSide) {
  struct Case {
    const char* label;
    Money debit, credit;
    Money netDebit, netCredit;
  } cases[] = {
      {"start debit 100, movement credit 30", u(100), u(30), u(70), u(0)},
      {"start credit 50, movement debit 50: equal amounts give 0 and 0", u(50), u(50), u(0), u(0)},
      {"credit above debit", u(20), u(75), u(0), u(55)},
      {"only a debit", u(12), u(0), u(12), u(0)},
      {"nothing", u(0), u(0), u(0), u(0)},
      {"exact in the fourth decimal", Money::fromRaw(10001), Money::fromRaw(10000), Money::fromRaw(1), u(0)},
      {"one ten-thousandth more credit", Money::fromRaw(5), Money::fromRaw(6), u(0), Money::fromRaw(1)},
  };
  for (const Case& c : cases) {
    const DebitCredit net = NetBalance(c.debit, c.credit);
    EXPECT_EQ(net.debit, c.netDebit) << c.label;
    EXPECT_EQ(net.credit, c.netCredit) << c.label;
  }
}

TEST(LedgerNetting, AnOutOfRangeSumFailsInsteadOfWrapping) {
  // Taking off a negative credit adds to the debit: the maximum plus one raw unit no longer fits
  // in 64 bits and must throw, not turn negative.
  EXPECT_THROW(NetBalance(Money::max(), -Money::fromRaw(1)), db::MoneyOverflow);
}

// Both pairs are netted before they are compared. Expenses 500 less 100 are 400, which against
// income 500 leaves a profit of 100; income 120 less 50 is 70, which against expenses 100 leaves a
// loss of 30.
TEST(LedgerResult, ProfitOrLossFromExpensesAndIncome) {
  struct Case {
    const char* label;
    DebitCredit expenses, income;
    Money loss, profit;
  } cases[] = {
      {"expenses 500, income 800: profit 300", {u(500), u(0)}, {u(0), u(800)}, u(0), u(300)},
      {"expenses 800, income 500: loss 300", {u(800), u(0)}, {u(0), u(500)}, u(300), u(0)},
      {"equal: 0 and 0", {u(500), u(0)}, {u(0), u(500)}, u(0), u(0)},
      {"credit-side expenses lower the expenses", {u(500), u(100)}, {u(0), u(500)}, u(0), u(100)},
      {"debit-side income lowers the income", {u(100), u(0)}, {u(50), u(120)}, u(30), u(0)},
      {"nothing", {}, {}, u(0), u(0)},
  };
  for (const Case& c : cases) {
    const DebitCredit r = NetResult(c.expenses, c.income);
    // The result comes back as a balance pair: a loss stands on the debit side and a profit on the
    // credit side.
    EXPECT_EQ(r.debit, c.loss) << c.label;
    EXPECT_EQ(r.credit, c.profit) << c.label;
  }
}

// The result of fromParts is dereferenced without a test, so pass real calendar dates only.
db::DateTime day(int y, int m, int d) { return *db::DateTime::fromParts(y, m, d); }

// Periods are whole calendar months. The first one starts on the 1st even if the year starts
// later, and a month counts only when the year's end reaches its last day: 15 Jan to 15 Dec gives
// 11, as December runs to the 31st. When no month qualifies, the starting month is still returned.
TEST(LedgerPeriods, MonthlyPeriodsOfAFiscalYear) {
  struct Case {
    const char* label;
    db::DateTime start, end;
    std::size_t count;
    FiscalPeriodDates first, last;
  } cases[] = {
      {"1 Jan - 31 Dec: 12", day(2024, 1, 1), day(2024, 12, 31), 12, {1, day(2024, 1, 1), day(2024, 1, 31)},
       {12, day(2024, 12, 1), day(2024, 12, 31)}},
      {"15 Jan - 15 Dec: 11, January to November", day(2024, 1, 15), day(2024, 12, 15), 11,
       {1, day(2024, 1, 1), day(2024, 1, 31)}, {11, day(2024, 11, 1), day(2024, 11, 30)}},
      {"1 Jul - 30 Jun: 12 numbered from July", day(2024, 7, 1), day(2025, 6, 30), 12,
       {1, day(2024, 7, 1), day(2024, 7, 31)}, {12, day(2025, 6, 1), day(2025, 6, 30)}},
      {"a time on the last day still reaches it", day(2024, 1, 1), *db::DateTime::fromParts(2024, 3, 31, 0, 0, 1), 3,
       {1, day(2024, 1, 1), day(2024, 1, 31)}, {3, day(2024, 3, 1), day(2024, 3, 31)}},
      {"one day short of February's end in a leap year", day(2024, 1, 1), day(2024, 2, 28), 1,
       {1, day(2024, 1, 1), day(2024, 1, 31)}, {1, day(2024, 1, 1), day(2024, 1, 31)}},
      {"February of a leap year ends on the 29th", day(2024, 2, 1), day(2024, 2, 29), 1,
       {1, day(2024, 2, 1), day(2024, 2, 29)}, {1, day(2024, 2, 1), day(2024, 2, 29)}},
      {"at least one period, even for a year inside one month", day(2024, 5, 10), day(2024, 5, 20), 1,
       {1, day(2024, 5, 1), day(2024, 5, 31)}, {1, day(2024, 5, 1), day(2024, 5, 31)}},
  };
  for (const Case& c : cases) {
    const std::vector<FiscalPeriodDates> periods = MonthlyPeriods(c.start, c.end);
    // Stops the test on a wrong count, because front and back must not be called on an empty
    // vector.
    ASSERT_EQ(periods.size(), c.count) << c.label;
    EXPECT_EQ(periods.front(), c.first) << c.label;
    EXPECT_EQ(periods.back(), c.last) << c.label;
    // The table fixes the first and last period; this loop covers those between by comparing each
    // with the one before it, hence the start at 1.
    for (std::size_t i = 1; i < periods.size(); ++i) {
      EXPECT_EQ(periods[i].period, periods[i - 1].period + 1) << c.label;
      // A period's end is midnight at the beginning of its last day, so the next start lies
      // exactly one day, 86400000 ms, after it: 31 Jan to 1 Feb.
      EXPECT_EQ(periods[i].start.millis() - periods[i - 1].end.millis(), 24 * 3600 * 1000) << c.label << " gap";
    }
  }
}

TEST(LedgerCriteria, JournalCriteriaFollowsThePeriodCriteria) {
  EXPECT_EQ(JournalCriteria({1, 2, 3}, 45), "(Firm_id=1) And (Year_id=2) And (Period_id=3) And (Journal_id=45)");
  // Zero and negative numbers are written out like any other; no condition is left out for them.
  EXPECT_EQ(JournalCriteria({0, 0, 0}, -1), "(Firm_id=0) And (Year_id=0) And (Period_id=0) And (Journal_id=-1)");
}

// Gathers positions in the tree, not account numbers, in the order of the walk: nearest parent
// first, root last.
std::vector<std::size_t> ancestors(const AccountTree& tree, std::size_t i) {
  std::vector<std::size_t> out;
  tree.forEachAncestor(i, [&](std::size_t a) { out.push_back(a); });
  return out;
}

TEST(LedgerAccountTree, AncestorsFollowParentIdNotTheCode) {
  // 1 > 19 > 1901, and 110 directly under 1: "110" begins with "1" and
  // "11" but belongs to 1 alone.
  const AccountTree tree({1, 19, 1901, 110, 2}, {0, 1, 19, 1, 0});
  // Position 2 is account 1901; its parent 19 is at position 1, and 19's parent 1 is at position
  // 0.
  EXPECT_EQ(ancestors(tree, 2), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(ancestors(tree, 3), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(ancestors(tree, 4).empty());
}

// Parent ids come from data and may be missing, point to the account itself or form a loop. The
// walk has to stop in each case without returning to its start.
TEST(LedgerAccountTree, EveryWalkEndsOnBrokenCharts) {
  struct Case {
    const char* label;
    std::vector<std::int64_t> accounts, parents;
  } cases[] = {
      {"a parent missing from the chart", {5, 6}, {0, 99}},
      {"an account its own parent", {7}, {7}},
      {"a loop of three under a root", {1, 2, 3, 4}, {0, 3, 4, 2}},
      {"a loop with a tail hanging from it", {1, 2, 3}, {2, 1, 1}},
  };
  for (const Case& c : cases) {
    const AccountTree tree(c.accounts, c.parents);
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const std::vector<std::size_t> up = ancestors(tree, i);
      // A walk that repeats nothing and leaves out its own account can meet at most size - 1
      // others. For the single account 7 that is its own parent, this means no ancestors.
      EXPECT_LT(up.size(), tree.size()) << c.label << ", account " << c.accounts[i];
      for (std::size_t a : up) EXPECT_NE(a, i) << c.label << ": an account above itself";
    }
  }
}

}  // namespace
