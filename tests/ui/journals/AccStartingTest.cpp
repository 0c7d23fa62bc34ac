// The opening balances screen on both engines: a saved balance reaches the
// first period's start, every later period and the main accounts in one
// transaction; the row checks; the totals' colours; a closed first period.
#include <gtest/gtest.h>

#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

// Types opening balances into the grid through the browser and compares what the screen shows with
// what the tables hold. The helpers return debits and credits as one "debits/credits" string with
// four decimals, so a single comparison covers both sides. Grid calls take a row index, not an
// account, so tests go through `rowOf` first. Saves are made with the screen's own button, and the
// database is read directly afterwards.
class AccStartingTest : public JournalScreenTest {
protected:
  // The grid row of an account: the screen lists the balance-sheet leaves by code.
  long long rowOf(std::int64_t acc) {
    // The index in this result is the grid row only as long as this filter and order match the
    // screen's own list.
    const db::RecordSet rs = db().query(
        "SELECT Acc_id FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_type BETWEEN 1 AND 2 AND Acc_main = 0 "
        "ORDER BY Acc_code");
    for (std::size_t r = 0; r < rs.size(); ++r)
      if (rs.value(r, 0).asInt() == acc) return static_cast<long long>(r);
    // Records the failure without stopping the test, which then goes on with row 0.
    ADD_FAILURE() << "account " << acc << " is not listed";
    return 0;
  }
  // Reads the account's totals for the year, which for a main account include its sub-accounts:
  // 500 on 10201 shows in 102 and in 1.
  std::string accountTotals(std::int64_t acc) {
    const db::RecordSet rs = db().query("SELECT Debits, Credits FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A",
                                        {{"A", acc}});
    return rs.value(0, 0).asMoney().toString() + "/" + rs.value(0, 1).asMoney().toString();
  }
  // Reads the balance that period `p` starts with, not what moved in it.
  std::string start(std::int64_t acc, int p) {
    const db::RecordSet rs = db().query(
        "SELECT Debits_1, Credits_1 FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A AND Period_id = :P",
        {{"A", acc}, {"P", p}});
    return rs.value(0, 0).asMoney().toString() + "/" + rs.value(0, 1).asMoney().toString();
  }
};

// Zero-based column positions in G1.
constexpr int kDebits = 2, kCredits = 3;

TEST_P(AccStartingTest, AnOpeningBalanceStartsTheYearAndRollsUpInOneTransaction) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccStarting").ok());
  const long long cash = rowOf(10201);
  const std::string before = testsupport::DumpBooks(db());
  // The save is tried with a failure at one statement after another; after each run the books must
  // equal `before` or hold the whole result.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        b->gridCell("G1", cash, kDebits, "500");
        b->click("btn_Save_db");
      },
      [&](int n) {
        expectNothingOrAll(before, n, [&] {
          EXPECT_EQ(start(10201, 1), "500.0000/0.0000");
          EXPECT_EQ(movement(10201, 12), "0.0000/0.0000 end 500.0000/0.0000");
          EXPECT_EQ(accountTotals(1), "500.0000/0.0000");
        });
        // A message left by a failed save has to go before the next run types again.
        dismissBoxes(*b);
      });
  // Shows that the save takes several statements, so the failures really fell in the middle of it.
  EXPECT_GT(runs, 3);
  EXPECT_EQ(start(10201, 1), "500.0000/0.0000");
  EXPECT_EQ(movement(10201, 12), "0.0000/0.0000 end 500.0000/0.0000") << "carried through every period";
  EXPECT_EQ(accountTotals(102), "500.0000/0.0000");
  EXPECT_EQ(accountTotals(1), "500.0000/0.0000");
  EXPECT_TRUE(rebuildMarked());

  // A second balance on the other side makes the totals differ, 500 debits against 800 credits, so
  // each total gets its own colour class.
  b->gridCell("G1", rowOf(20101), kCredits, "800");
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(b->find("TAccStarting", "TD")->text("caption"), "500");
  EXPECT_EQ(b->find("TAccStarting", "TC")->text("caption"), "800");
  EXPECT_EQ(b->find("TAccStarting", "TC")->text("cls"), "amount-greater");
  EXPECT_EQ(b->find("TAccStarting", "TD")->text("cls"), "amount-lesser");
}

TEST_P(AccStartingTest, ARowWithBothSidesOrANegativeAmountIsRefused) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccStarting").ok());
  const long long cash = rowOf(10201);
  struct Case {
    const char* label;
    const char* debit;
    const char* credit;
    const char* message;
  };
  for (const Case& c : {Case{"both sides", "5", "5", "You must enter the debits or credits amount only and not both."},
                        Case{"negative", "-5", "0", "The debits and/or credits amount is incorrect."}}) {
    SCOPED_TRACE(c.label);
    b->gridCell("G1", cash, kDebits, c.debit);
    b->gridCell("G1", cash, kCredits, c.credit);
    b->click("btn_Save_db");
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    dismissBoxes(*b);
    // Drops the refused row, so the next case starts from the stored amounts.
    b->click("btn_Cancel_db");
  }
  // Neither refused save has written anything.
  EXPECT_EQ(start(10201, 1), "0.0000/0.0000");
}

TEST_P(AccStartingTest, AClosedFirstPeriodShowsNoRows) {
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Period_id = 1");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccStarting").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "You can't enter starting balances because the first financial period has been closed.");
  EXPECT_EQ(b->find("TAccStarting", "G1")->integer("rowCount"), 0);
}

TEST_ON_BOTH_ENGINES(AccStartingTest);

}  // namespace
