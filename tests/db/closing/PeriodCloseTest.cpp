// Period close on both engines: which periods close, the refusals, and a
// failure at any statement leaving the period open.
#include "tests/db/closing/ClosingFixture.h"

namespace {

using namespace closingtest;

class PeriodCloseTest : public ClosingTest {
protected:
  // A period that does not exist counts zero rows and so reads as not closed.
  bool periodClosed(int period) {
    return count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P "
                 "AND Closed = 1",
                 {{"P", period}}) == 1;
  }
};

// Asks the check and the close the same question for each case: both must give the same outcome,
// and a refusal must leave the books untouched.
TEST_P(PeriodCloseTest, ClosesOnlyABalancedAndFinalizedOpenPeriod) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    int period;
    PeriodCloseOutcome outcome;
  };
  // The cases share one database and nothing is undone between them, so each has a period of its
  // own. A new case needs an unused period, and if it closes one, the final count changes.
  const Case cases[] = {
      {"a period without journals", [] {}, 3, PeriodCloseOutcome::Closed},
      {"balanced and finalized journals",
       [&] {
         // Journals 2 and 3 are one-sided, but the period totals are 50 + 10 = 60 on both sides:
         // balance is judged over the period, not journal by journal.
         header(4, 1, u(50), u(50), true);
         header(4, 2, u(10), Money(), true);
         header(4, 3, Money(), u(10), true);
       },
       4, PeriodCloseOutcome::Closed},
      {"finalized but not balancing in total", [&] { header(5, 1, u(50), u(49), true); }, 5,
       PeriodCloseOutcome::NotBalanced},
      {"balanced but one journal under revision",
       [&] {
         // Totals agree at 12 on each side, so the second journal, not finalized, is the only
         // reason to refuse.
         header(6, 1, u(5), u(5), true);
         header(6, 2, u(7), u(7), false);
       },
       6, PeriodCloseOutcome::NotFinalized},
      {"another period's journals do not count", [&] { header(8, 1, u(1), Money(), false); }, 7,
       PeriodCloseOutcome::Closed},
      {"a period already closed",
       [&] { run("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 9"); }, 9,
       PeriodCloseOutcome::NoSuchPeriod},
      {"a period the year does not have", [] {}, 13, PeriodCloseOutcome::NoSuchPeriod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    EXPECT_EQ(CheckPeriodClose(db(), {1, 1, c.period}), c.outcome);
    // Taken after the arranging, so that the comparison below shows only what ClosePeriod itself
    // wrote.
    const std::string before = testsupport::DumpBooks(db());
    EXPECT_EQ(ClosePeriod(db(), {1, 1, c.period}), c.outcome);
    if (c.outcome == PeriodCloseOutcome::Closed)
      EXPECT_TRUE(periodClosed(c.period));
    else
      EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
  // Counts over the whole table, so a close that also touched a neighbouring period is caught.
  // Period 9 was closed by its own arranging, the other three by ClosePeriod.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Closed = 1"), 4) << "3, 4, 7 and 9 only";
}

TEST_P(PeriodCloseTest, AFailureAtAnyStatementLeavesThePeriodOpen) {
  header(2, 1, u(20), u(20), true);
  auto conn = books().open();
  const std::string before = testsupport::DumpBooks(db());
  // The close runs on its own connection while the books are read through db(), which sees only
  // committed work; a close half done and committed would show as a difference.
  const int failures = testsupport::FailEachStatement(
      books().faults(), [&] { ClosePeriod(*conn, {1, 1, 2}); },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "failed at statement " << n; });
  // A lower bound, so the test cannot pass because no failure was ever injected. That the period
  // ends up closed shows that the last run got through.
  EXPECT_GE(failures, 3);
  EXPECT_TRUE(periodClosed(2));
}

TEST_ON_BOTH_ENGINES(PeriodCloseTest);

// ---- Year delete ----------------------------------------------------------------------

class YearDeleteTest : public ClosingTest {
protected:
  // Rows of every table the erase reaches, for one year of firm 1, table by table.
  std::vector<std::int64_t> rowsByTable(int year) {
    // The counts keep the order of the table list, so two results can be compared table by table.
    std::vector<std::int64_t> n;
    for (const char* table : {"Accounts", "Acc_Periods", "Journals_1", "Journals_2", "Journals_3", "Finals",
                              "Fiscal_Periods", "Fiscal_Years", "Table_02", "Table_03"})
      n.push_back(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE Firm_id = 1 AND Year_id = :Y",
                        {{"Y", year}}));
    return n;
  }
  std::int64_t rowsOfYear(int year) {
    std::int64_t n = 0;
    for (std::int64_t t : rowsByTable(year)) n += t;
    return n;
  }
  // Adds rows to the tables that the fixture leaves empty for the year. The journal debits cash
  // and credits capital by 5 in period 3, which also gives the year balances to carry.
  void fillYear(int year) {
    header(3, 1, u(5), u(5), false, year);
    saveLine(3, 1, kCash, u(5), Money(), year);
    saveLine(3, 1, kCapital, Money(), u(5), year);
    db().exec("INSERT INTO Journals_3 (Firm_id, Year_id, Period_id, Journal_id, Record_id, Doc_id) "
              "VALUES (1, :Y, 3, 1, 1, 1)",
              {{"Y", year}});
    db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a) VALUES (1, :Y, 1, 'Head office')",
              {{"Y", year}});
    db().exec("INSERT INTO Table_03 (Firm_id, Year_id, Acc_type, Item_id, Name_a) VALUES (1, :Y, 1, 1, 'Assets')",
              {{"Y", year}});
  }
};

TEST_P(YearDeleteTest, ErasesEveryRowOfTheYearAndNothingElse) {
  fillYear(1);
  fillYear(2);
  // The year to be erased is a closed one, so being closed must not stop the delete.
  run("UPDATE Fiscal_Years SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
  const std::vector<std::int64_t> otherYear = rowsByTable(2);
  const std::int64_t rows = rowsOfYear(1);
  // A table with no rows would look erased even if the delete forgot it, so each must hold
  // something beforehand.
  for (std::int64_t n : rowsByTable(1)) ASSERT_GT(n, 0) << "every table holds a row of the year";

  // The result is the number of rows erased over all ten tables, not just the one year row.
  EXPECT_EQ(DeleteFiscalYear(db(), {1, 1}), rows);

  EXPECT_EQ(rowsOfYear(1), 0);
  EXPECT_EQ(rowsByTable(2), otherYear);
  // The 5 debited in period 3 of year 2 is still carried to the end of period 12.
  EXPECT_EQ(row(kCash, 12, 2).end, (DebitCredit{u(5), Money()})) << "the other year's balances stay";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01"), 1) << "currencies are not the year's";
}

TEST_P(YearDeleteTest, AFailureAtAnyStatementLeavesTheWholeYear) {
  fillYear(1);
  auto conn = books().open();
  // The dump covers the books beyond year 1 too, so a failed delete may not have changed any other
  // year either.
  const std::string before = testsupport::DumpBooks(db());
  const int failures = testsupport::FailEachStatement(
      books().faults(), [&] { DeleteFiscalYear(*conn, {1, 1}); },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "failed at statement " << n; });
  // Ten tables lose rows, and a failure at each of at least ten statements must bring all of them
  // back.
  EXPECT_GE(failures, 10);
  EXPECT_EQ(rowsOfYear(1), 0);
}

TEST_ON_BOTH_ENGINES(YearDeleteTest);

}  // namespace
