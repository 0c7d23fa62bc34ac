// Periods and accounts on both engines: the periods and the Finals row a new
// year gets, the rows of an account and of a new period (gaps in the period
// numbers included), the child count, the name path, the date test, and the
// journal-wide routines.
#include "tests/db/ledger/LedgerFixture.h"

#include "core/session/MainModule.h"
#include "ledger/Accounts.h"
#include "ledger/Journals.h"
#include "ledger/SessionLedger.h"
#include "platform/web/Abandon.h"

namespace {

using namespace ledgertest;

// Its helpers insert bare rows, without calling the ledger routines, so a test decides exactly
// which periods, accounts and balance rows are missing before the routine under test runs.
// Everything lives in firm 1, and tests that need a year of their own choose a number other than
// 1, the year SetUp fills.
class LedgerPeriodsTest : public LedgerTest {
protected:
  void addYear(int year, db::DateTime start, db::DateTime end) {
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, :Y, :S, :E)",
              {{"Y", year}, {"S", start}, {"E", end}});
  }
  // Whatever its number, the period is dated December 2024, so tests that use this can rely on
  // period ids and their order but not on dates.
  void addPeriod(int year, int period) {
    db().exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end) VALUES (1, :Y, :P, :S, :E)",
              {{"Y", year}, {"P", period}, {"S", *db::DateTime::fromParts(2024, 12, 1)},
               {"E", *db::DateTime::fromParts(2024, 12, 31)}});
  }
  // Only the Accounts row is written: the account has no Acc_Periods rows until a ledger routine
  // creates them. With main left false it counts as a leaf, which is what makes chainFaults look
  // at it.
  void addAccount(int year, std::int64_t acc, std::int64_t parent, bool main = false, const char* name = "") {
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main) "
              "VALUES (1, :Y, :A, :Code, :Parent, :Name, :Main)",
              {{"Y", year}, {"A", acc}, {"Code", std::to_string(acc)}, {"Parent", parent}, {"Name", name},
               {"Main", main ? 1 : 0}});
  }
  // Sorted by period id, so the result can be compared with a literal list and a gap in the
  // numbers shows; it is empty when the account has no rows.
  std::vector<std::int64_t> periodsOf(std::int64_t acc, int year) {
    std::vector<std::int64_t> ids;
    const db::RecordSet rs = db().query(
        "SELECT Period_id FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A ORDER BY Period_id",
        {{"Y", year}, {"A", acc}});
    for (const db::Row& r : rs.rows()) ids.push_back(r[0].asInt());
    return ids;
  }
};

// The result of fromParts is dereferenced unchecked, so pass only real calendar dates.
db::DateTime day(int y, int m, int d) { return *db::DateTime::fromParts(y, m, d); }

TEST_P(LedgerPeriodsTest, ANewYearGetsItsMonthsItsFinalsRowAndItsChartsRows) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1"), 12);
  const db::RecordSet last = db().query(
      "SELECT Date_start, Date_end, Closed FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 12");
  EXPECT_EQ(last.value(0, 0).asDateTime(), day(2024, 12, 1));
  EXPECT_EQ(last.value(0, 1).asDateTime(), day(2024, 12, 31));
  EXPECT_EQ(last.value(0, 2).asInt(), 0);
  // The seed chart's 32 accounts times 12 periods, 384 rows, all made by the call in SetUp.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1"), 32 * 12);

  // This year crosses a calendar year, which shows that periods are numbered from the year's own
  // start: period 1 is July 2024, not January.
  addYear(2, day(2024, 7, 1), day(2025, 6, 30));
  EXPECT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 12u);
  // count returns the query's single value, here the Rebuild mark itself and not a number of rows.
  // A missing Finals row would also matter here, so the row is counted separately below.
  EXPECT_EQ(count("SELECT Rebuild FROM Finals WHERE Firm_id = 1 AND Year_id = 2"), 0) << "the mark starts clear";
  EXPECT_EQ(db().query("SELECT Date_start FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 2 AND Period_id = 1")
                .scalar()
                .asDateTime(),
            day(2024, 7, 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 2"), 0) << "no chart yet";

  // Saving again changes nothing, even with other dates; a year whose
  // periods were all deleted gets a fresh set.
  run("UPDATE Fiscal_Years SET Date_start = Date_end WHERE Firm_id = 1 AND Year_id = 2");
  EXPECT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Firm_id = 1 AND Year_id = 2"), 1);
  run("DELETE FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 2");
  // The Finals row from the first call is still there, so this also covers making periods anew for
  // a year that already has one.
  EXPECT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 1u) << "the year now starts and ends in June 2025";
}

TEST_P(LedgerPeriodsTest, AnAccountGetsARowForEachActualPeriodIdAndItsLinesCount) {
  addYear(3, day(2024, 1, 1), day(2024, 12, 31));
  // Period 3 is left out on purpose: rows must follow the ids that exist, not a run from 1 to the
  // count.
  for (int p : {1, 2, 4}) addPeriod(3, p);
  addAccount(3, 500, 0);
  insertLine(4, 1, 500, u(12), Money(), 3);

  EXPECT_EQ(CreateAccountPeriods(db(), {1, 3}, 500), 3u);
  EXPECT_EQ(periodsOf(500, 3), (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(row(500, 4, 3), (PeriodRow{{}, {u(12), u(0)}, {u(12), u(0)}}));
  EXPECT_EQ(CreateAccountPeriods(db(), {1, 3}, 500), 0u) << "nothing is missing any more";

  // A period added to a year that already has a chart gives every account its
  // row, chained between its neighbours; its lines count at once.
  insertLine(3, 2, 500, Money(), u(5), 3);
  addAccount(3, 600, 0);
  ASSERT_EQ(CreateAccountPeriods(db(), {1, 3}, 600), 3u);
  addPeriod(3, 3);
  // One row each for accounts 500 and 600, the only accounts of year 3.
  EXPECT_EQ(CreatePeriodAccountRows(db(), {1, 3, 3}), 2u);
  EXPECT_EQ(periodsOf(600, 3), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(row(500, 3, 3), (PeriodRow{{}, {u(0), u(5)}, {u(0), u(5)}}));
  // The new period 3 ends at credit 5, which becomes the start here. Adding the debit of 12 and
  // netting leaves 12 - 5 = 7 on the debit side alone, so the later row had to be recomputed too.
  EXPECT_EQ(row(500, 4, 3), (PeriodRow{{u(0), u(5)}, {u(12), u(0)}, {u(7), u(0)}}));
  EXPECT_EQ(chainFaults(3), "");

  // An account that had rows before a period was added gets the missing one.
  addPeriod(3, 5);
  insertLine(5, 3, 600, u(9), Money(), 3);
  EXPECT_EQ(CreateAccountPeriods(db(), {1, 3}, 600), 1u);
  EXPECT_EQ(row(600, 5, 3).end, (DebitCredit{u(9), u(0)}));
}

TEST_P(LedgerPeriodsTest, AChartBroughtIntoAYearGetsAllItsRows) {
  addYear(4, day(2024, 1, 1), day(2024, 3, 31));
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 4}), 3u);
  // Integer division gives each parent: 10101 hangs under 101, 101 under 1, and 1 gets parent 0, a
  // root. Three accounts over three months make the nine rows expected next.
  for (std::int64_t acc : {1, 101, 10101}) addAccount(4, acc, acc / 100);
  EXPECT_EQ(CreateAllAccountPeriods(db(), {1, 4}), 9u);
  EXPECT_EQ(CreateAllAccountPeriods(db(), {1, 4}), 0u) << "a second run finds no pair missing";
  EXPECT_EQ(chainFaults(4), "");
}

TEST_P(LedgerPeriodsTest, ChildCountMakesAMainAccountAndGivesItsRows) {
  addAccount(1, 10106, 101);
  UpdateAccountChildCount(db(), {1, 1}, 101);
  UpdateAccountChildCount(db(), {1, 1}, 10106);
  UpdateAccountChildCount(db(), {1, 1}, 5);
  // Ordered by account id, so row 0 is account 5, row 1 is 101 and row 2 is 10106.
  const db::RecordSet rs = db().query(
      "SELECT Acc_id, Acc_count, Acc_main FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id IN (5, 101, 10106) "
      "ORDER BY Acc_id");
  EXPECT_EQ(rs.value(0, 1).asInt(), 0);
  EXPECT_EQ(rs.value(0, 2).asInt(), 0) << "no children: not a main account";
  EXPECT_EQ(rs.value(1, 1).asInt(), 6);
  EXPECT_EQ(rs.value(1, 2).asInt(), 1);
  EXPECT_EQ(rs.value(2, 2).asInt(), 0);
  // addAccount wrote no period rows and nothing here calls CreateAccountPeriods, so these twelve
  // come from the child count updates.
  EXPECT_EQ(periodsOf(10106, 1).size(), 12u);
}

TEST_P(LedgerPeriodsTest, JournalUseAndNamePaths) {
  EXPECT_FALSE(IsAccountUsedInJournals(db(), {1, 1}, 10101));
  insertLine(2, 1, 10101, u(1), Money());
  EXPECT_TRUE(IsAccountUsedInJournals(db(), {1, 1}, 10101));
  EXPECT_FALSE(IsAccountUsedInJournals(db(), {1, 2}, 10101)) << "another year";

  struct Case {
    const char* label;
    std::int64_t account;
    std::string path;
  } cases[] = {
      {"a leaf three levels down", 10101, "الأصول >> الأصول الثابتة >> أراضي"},
      {"a root: its own name", 1, "الأصول"},
      {"an unknown account", 77, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetAccountPathName(db(), {1, 1}, c.account), c.path) << c.label;

  // A chain of parents that loops still ends.
  addAccount(6, 8, 9, true, "A");
  addAccount(6, 9, 8, true, "B");
  // From 8 the walk goes to its parent 9, whose parent is 8 again; it stops there with each name
  // used once, the parent's first.
  EXPECT_EQ(GetAccountPathName(db(), {1, 6}, 8), "B >> A");
}

TEST_P(LedgerPeriodsTest, DatesOfAPeriodByCalendarDay) {
  // Dates are passed as year, month and day digits in one integer. Period 3 is March, and 2024 is
  // a leap year, so the day before it is 29 February.
  struct Case {
    const char* label;
    std::int32_t date;
    bool inPeriod;
  } cases[] = {
      {"the first day", 20240301, true},
      {"the last day", 20240331, true},
      {"the day before", 20240229, false},
      {"the day after", 20240401, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDateInPeriod(db(), {1, 1, 3}, c.date), c.inPeriod) << c.label;
  EXPECT_FALSE(IsDateInPeriod(db(), {1, 1, 13}, 20240301)) << "no such period";
  EXPECT_EQ(GetFirstPeriodId(db(), {1, 1}), 1);
  EXPECT_EQ(GetLastPeriodId(db(), {1, 1}), 12);
  EXPECT_EQ(GetLastPeriodId(db(), {1, 9}), 0) << "a year without periods";

  TUniMainModule module;
  module.Conn.SetConnectParams(books().params());
  module.Conn.Open();
  // The last second of the last day still belongs to the period: the time of day must not push it
  // out.
  EXPECT_TRUE(CheckDateInPeriod(module, {1, 1, 3}, *db::DateTime::fromParts(2024, 3, 31, 23, 59, 59)));
  // Outside the period this variant throws instead of returning false.
  EXPECT_THROW(CheckDateInPeriod(module, {1, 1, 3}, day(2024, 4, 1)), web::Abandon);
}

TEST_P(LedgerPeriodsTest, DeletingAJournalRecomputesWhatItsLinesTouched) {
  // Saved through the editor's writers, not insertLine, so the balances already include these
  // lines and the deletion has something to take back.
  saveLine(2, 1, 10101, u(100), Money());
  saveLine(2, 1, 20101, Money(), u(100));
  saveLine(2, 2, 10101, u(7), Money());
  run("INSERT INTO Journals_3 (Firm_id, Year_id, Period_id, Journal_id, Record_id) VALUES (1, 1, 2, 1, 1)");
  header(3, 9, u(0), u(0));  // a header without lines

  // The result counts journals, not lines: journal 1 has two lines and still gives 1.
  EXPECT_EQ(DeleteJournals(db(), {1, 1, 2}, 1), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Journal_id = 1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_3"), 0);
  // Before the deletion the account stood at 107 from period 2 onward; the drop to 7 must carry
  // through to period 12.
  EXPECT_EQ(row(10101, 12).end, (DebitCredit{u(7), u(0)})) << "journal 2 stays";
  EXPECT_EQ(row(20101, 2), (PeriodRow{}));
  EXPECT_EQ(chainFaults(), "");

  EXPECT_EQ(DeleteJournals(db(), {1, 1, 3}, 9), 1) << "a header without lines goes too";
  // Only journal 2 of period 2 is left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
  EXPECT_EQ(DeleteJournals(db(), {1, 1, 3}, 9), 0) << "nothing left to delete";
}

TEST_P(LedgerPeriodsTest, BalancedAndFinalizedOverAPeriodOrTheYear) {
  EXPECT_TRUE(AreJournalsBalanced(db(), {1, 1, 0})) << "no journals: two zero sums";
  header(1, 1, u(100), u(100), true);
  // Off by one raw unit on its own. The next header's single raw credit makes up the difference,
  // 499999 + 1 = 500000, which equals u(50), so period 2 balances only as a sum.
  header(2, 1, u(50), Money::fromRaw(499999), false);
  header(2, 2, u(0), Money::fromRaw(1), true);
  struct Case {
    const char* label;
    int period;
    bool balanced, finalized;
  } cases[] = {
      {"a balanced, finalized period", 1, true, true},
      {"a period balanced only over all its journals", 2, true, false},
      {"a period without journals", 3, true, true},
      {"the whole year", 0, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreJournalsBalanced(db(), {1, 1, c.period}), c.balanced) << c.label;
    EXPECT_EQ(AreJournalsFinalized(db(), {1, 1, c.period}), c.finalized) << c.label;
  }
  // Posted but one unit short on the credit side, so the year's sums become 151 against 150.
  header(5, 1, u(1), u(0), true);
  EXPECT_FALSE(AreJournalsBalanced(db(), {1, 1, 5}));
  EXPECT_FALSE(AreJournalsBalanced(db(), {1, 1, 0})) << "period 0 sums the whole year";
}

TEST_ON_BOTH_ENGINES(LedgerPeriodsTest);

}  // namespace
