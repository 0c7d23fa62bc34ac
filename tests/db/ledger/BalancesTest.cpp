// Per-period balances on both engines: one account's recomputation after a
// line, the set-based rebuild, the rebuild mark, main accounts rolled up by
// Parent_id, the result totals and the trial-balance figures.
#include "tests/db/ledger/LedgerFixture.h"

#include "core/session/MainModule.h"
#include "ledger/SessionLedger.h"

namespace {

using namespace ledgertest;

// Checks stored balances per account and period, where a start plus a movement gives a netted end
// and that end becomes the next period's start. Tests plant rows and journal lines, run a ledger
// routine and read the results back. They cover recomputing one account, rebuilding marked years,
// rolling leaf accounts up into main accounts, reading trial-balance figures and writing the
// year's result into Finals. Stale or contradictory values are often planted first, so that a
// routine which skips its work is noticed.
class LedgerBalancesTest : public LedgerTest {};

// All five are leaf accounts. In the roll-ups below, land and cash count under main account 1
// (through 101 and 102), capital under 2, purchases under 3 and sales under 4.
constexpr std::int64_t kLand = 10101, kCash = 10201, kCapital = 20101, kPurchases = 301, kSales = 401;

TEST_P(LedgerBalancesTest, OneAccountsRecomputationNetsStartAndMovement) {
  // The end holds the difference on one side only. A start of 100 debit and 30 credit with a
  // movement of 5 debit gives 105 - 30 = 75 debit. Lines of 40 debit and 65 credit give 25 credit.
  struct Case {
    const char* label;
    DebitCredit start;
    DebitCredit lines;  // written as two lines when both sides are set
    DebitCredit end;
  } cases[] = {
      {"no lines in the period: movement 0, the end the netted start", {u(100), u(0)}, {}, {u(100), u(0)}},
      {"start debit 100, movement credit 30", {u(100), u(0)}, {u(0), u(30)}, {u(70), u(0)}},
      {"start credit 50, movement debit 50", {u(0), u(50)}, {u(50), u(0)}, {u(0), u(0)}},
      {"a start on both sides is kept and netted into the end", {u(100), u(30)}, {u(5), u(0)}, {u(75), u(0)}},
      {"lines on both sides", {}, {u(40), u(65)}, {u(0), u(25)}},
  };
  int journal = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Lines of the previous case would otherwise be added to this one's movement.
    run("DELETE FROM Journals_2");
    // A stale movement that the recomputation must replace.
    setRow(kLand, 2, {c.start, {u(999), u(0)}, {}});
    // A side of zero writes no line, so the first case really runs with an empty journal.
    if (!c.lines.debit.isZero()) insertLine(2, ++journal, kLand, c.lines.debit, Money());
    if (!c.lines.credit.isZero()) insertLine(2, ++journal, kLand, Money(), c.lines.credit);
    UpdateAccountBalances(db(), {1, 1, 2}, kLand);
    // The start of the recomputed period is kept as stored, even with amounts on both sides.
    // Netting applies to the end.
    EXPECT_EQ(row(kLand, 2), (PeriodRow{c.start, c.lines, c.end}));
    EXPECT_EQ(row(kLand, 12), (PeriodRow{c.end, {}, c.end})) << "the later periods carry the end";
  }
}

// Recomputes from period 3 and follows the chain. Period 3 takes its movement from the lines,
// while later periods keep their stored movement and get a new start and end.
TEST_P(LedgerBalancesTest, FromPeriodThreeTheLaterMovementsStayAndOnlyTheChainFollows) {
  setRow(kCash, 2, {{u(7), u(0)}, {u(1), u(0)}, {u(8), u(0)}});
  setRow(kCash, 3, {{u(8), u(0)}, {}, {u(8), u(0)}});
  setRow(kCash, 4, {{}, {u(10), u(0)}, {}});  // stored movement, no lines behind it
  setRow(kCash, 7, {{}, {u(0), u(40)}, {}});
  insertLine(3, 1, kCash, u(5), Money());
  insertLine(5, 2, kCash, u(500), Money());  // a line of a later period is not read

  UpdateAccountBalances(db(), {1, 1, 3}, kCash);

  EXPECT_EQ(row(kCash, 2), (PeriodRow{{u(7), u(0)}, {u(1), u(0)}, {u(8), u(0)}})) << "earlier periods untouched";
  // The start of 8 and the single line of 5 give 13, which is the start of period 4.
  EXPECT_EQ(row(kCash, 3), (PeriodRow{{u(8), u(0)}, {u(5), u(0)}, {u(13), u(0)}}));
  // 13 carried in plus the stored movement of 10 gives 23, although no journal line supports that
  // 10.
  EXPECT_EQ(row(kCash, 4), (PeriodRow{{u(13), u(0)}, {u(10), u(0)}, {u(23), u(0)}}));
  EXPECT_EQ(row(kCash, 5), (PeriodRow{{u(23), u(0)}, {}, {u(23), u(0)}})) << "period 5 keeps its stored movement";
  // 23 debit less 40 credit is -17, so the balance changes sides and is stored as 17 credit.
  EXPECT_EQ(row(kCash, 7), (PeriodRow{{u(23), u(0)}, {u(0), u(40)}, {u(0), u(17)}}));
  EXPECT_EQ(row(kCash, 12), (PeriodRow{{u(0), u(17)}, {}, {u(0), u(17)}}));
}

// The recomputation updates existing period rows and does not create them. The whole books are
// compared to show that neither this account nor anything else was written.
TEST_P(LedgerBalancesTest, AnAccountWithoutRowsChangesNothing) {
  run("DELETE FROM Acc_Periods WHERE Acc_id = 10101");
  insertLine(1, 1, kLand, u(5), Money());
  const std::string before = testsupport::DumpBooks(db());
  UpdateAccountBalances(db(), {1, 1, 1}, kLand);
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
}

TEST_P(LedgerBalancesTest, RebuildRecomputesEveryLeafFromTheLinesAndClearsTheMark) {
  // Lines written without recomputation, as the posting worker writes them.
  insertLine(1, 1, kCash, u(100), Money());
  insertLine(1, 1, kCapital, Money(), u(100));
  insertLine(4, 2, kPurchases, u(30), Money());
  insertLine(4, 2, kCash, Money(), u(30));
  insertLine(4, 3, kCash, u(2), Money());
  // An opening kept in the first period, a stale movement and a broken chain.
  setRow(kLand, 1, {{u(250), u(0)}, {u(3), u(0)}, {}});
  setRow(kLand, 6, {{u(1), u(0)}, {}, {u(1), u(0)}});
  // Main accounts' rows do not follow the lines: the rebuild leaves them be.
  setRow(1, 3, {{u(9), u(0)}, {}, {u(9), u(0)}});
  // Setting the mark first makes its later absence a result of the rebuild.
  SetFinalsRebuild(db(), {1, 1}, true);

  EXPECT_GT(DoRebuild(db(), {1, 1}), 0u);

  // An empty text means the fixture found no fault in the chain of periods.
  EXPECT_EQ(chainFaults(), "");
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 1}));
  EXPECT_EQ(row(kLand, 1), (PeriodRow{{u(250), u(0)}, {}, {u(250), u(0)}})) << "the first period keeps its start";
  EXPECT_EQ(row(kLand, 12), (PeriodRow{{u(250), u(0)}, {}, {u(250), u(0)}}));
  // The 100 from period 1 is the start, and 100 + 2 - 30 leaves 72 debit.
  EXPECT_EQ(row(kCash, 4), (PeriodRow{{u(100), u(0)}, {u(2), u(30)}, {u(72), u(0)}}));
  EXPECT_EQ(row(kCapital, 12).end, (DebitCredit{u(0), u(100)}));
  EXPECT_EQ(row(1, 3), (PeriodRow{{u(9), u(0)}, {}, {u(9), u(0)}}));

  const std::string settled = testsupport::DumpBooks(db());
  // The return value counts what was written, so 0 shows that unchanged rows are left alone. The
  // dump confirms it.
  EXPECT_EQ(DoRebuild(db(), {1, 1}), 0u) << "a second rebuild has nothing to write";
  EXPECT_EQ(testsupport::DumpBooks(db()), settled);
}

// Copies the accounts and dates of year 1 into years 2 and 3, marks just those two and rebuilds
// what the mark query returns.
TEST_P(LedgerBalancesTest, RebuildOfASetOfYearsTouchesThoseYearsOnly) {
  run("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) "
      "SELECT 1, 2, Date_start, Date_end FROM Fiscal_Years WHERE Firm_id = 1 AND Year_id = 1");
  run("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
      "SELECT 1, 2, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type FROM Accounts WHERE Firm_id = 1 AND Year_id = 1");
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 12u);
  run("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) "
      "SELECT 1, 3, Date_start, Date_end FROM Fiscal_Years WHERE Firm_id = 1 AND Year_id = 1");
  run("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
      "SELECT 1, 3, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type FROM Accounts WHERE Firm_id = 1 AND Year_id = 1");
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 3}), 12u);
  // The amounts 10, 20 and 30 tell the years apart, so a line counted in the wrong year would show
  // in the totals.
  for (int year : {1, 2, 3}) insertLine(2, 1, kCash, u(year * 10), Money(), year);
  SetFinalsRebuild(db(), {1, 1}, false);
  SetFinalsRebuild(db(), {1, 2}, true);
  SetFinalsRebuild(db(), {1, 3}, true);

  const std::vector<FirmYear> marked = MarkedFirmYears(db());
  ASSERT_EQ(marked, (std::vector<FirmYear>{{1, 2}, {1, 3}}));
  RebuildBalances(db(), marked);

  // Year 1 also has a line, of 10, in this period. A movement still at zero proves that the
  // rebuild did not reach it.
  EXPECT_EQ(row(kCash, 2, 1).movement, DebitCredit{}) << "the unmarked year is left as it was";
  EXPECT_EQ(row(kCash, 12, 2).end, (DebitCredit{u(20), u(0)}));
  EXPECT_EQ(row(kCash, 12, 3).end, (DebitCredit{u(30), u(0)}));
  EXPECT_TRUE(MarkedFirmYears(db()).empty());
}

TEST_P(LedgerBalancesTest, TheRebuildMarkWithAndWithoutItsRow) {
  SetFinalsRebuild(db(), {1, 1}, true);
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  SetFinalsRebuild(db(), {1, 1}, false);
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 1}));
  SetFinalsRebuild(db(), {1, 9}, true);  // no Finals row: no effect
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 9}));
  // Setting the mark must not create the row it would be stored in.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Year_id = 9"), 0);
}

TEST_P(LedgerBalancesTest, MainAccountsRollUpTheirLeavesByParent) {
  // With 999 planted in every main account, an expected 0 shows that the roll-up wrote it and did
  // not just find it there.
  run("UPDATE Accounts SET Debits = 999, Credits = 999 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_main = 1");
  auto opening = [&](std::int64_t acc, Money d, Money c) {
    db().exec("UPDATE Accounts SET Debits = :D, Credits = :C WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A",
              {{"D", d}, {"C", c}, {"A", acc}});
  };
  opening(kLand, u(100), Money());
  opening(kCash, u(50), Money());
  opening(10302, Money(), u(5));
  opening(kCapital, Money(), u(145));

  RollUpMainAccounts(db(), {1, 1});

  // Debits and credits are added separately and not netted. Account 1 gets 100 + 50 = 150 debit
  // from land and cash and 5 credit from 10302, not 145 debit.
  struct Case {
    const char* label;
    std::int64_t account;
    DebitCredit opening;
  } cases[] = {
      {"fixed assets", 101, {u(100), u(0)}},
      {"current assets", 102, {u(50), u(0)}},
      {"other debit balances: the credits summed apart", 103, {u(0), u(5)}},
      {"assets over three levels", 1, {u(150), u(5)}},
      {"liabilities", 2, {u(0), u(145)}},
      {"a main account whose leaves are all 0", 202, {u(0), u(0)}},
      {"a main account without leaf descendants gets 0 and 0", 5, {u(0), u(0)}},
      {"a leaf is not changed", kLand, {u(100), u(0)}},
  };
  for (const Case& c : cases) {
    const db::RecordSet rs = db().query(
        "SELECT Debits, Credits FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A", {{"A", c.account}});
    EXPECT_EQ((DebitCredit{rs.value(0, 0).asMoney(), rs.value(0, 1).asMoney()}), c.opening) << c.label;
  }
}

// Under the numbering rule "19" is followed by "110", so the code of a child
// of 1 can begin with the code of its sibling 11: a prefix test would count
// leaf 110 under main account 11 as well.
TEST_P(LedgerBalancesTest, ACodeThatBeginsWithAnotherMainsCodeCountsOnlyUnderItsParent) {
  struct Account {
    std::int64_t id, parent;
    const char* code;
    bool main;
    Money opening;
  } chart[] = {{1, 0, "1", true, u(0)}, {11, 1, "11", true, u(0)}, {111, 11, "111", false, u(10)},
               {110, 1, "110", false, u(7)}};
  // The accounts go into year 5, apart from the chart used by the other tests, and the code also
  // serves as the name.
  for (const Account& a : chart)
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Debits, Credits) "
              "VALUES (1, 5, :Id, :Code, :Parent, :Code, :Main, :Opening, 0)",
              {{"Id", a.id}, {"Code", a.code}, {"Parent", a.parent}, {"Main", a.main ? 1 : 0}, {"Opening", a.opening}});
  RollUpMainAccounts(db(), {1, 5});
  auto opening = [&](std::int64_t acc) {
    return db()
        .query("SELECT Debits FROM Accounts WHERE Firm_id = 1 AND Year_id = 5 AND Acc_id = :A", {{"A", acc}})
        .scalar()
        .asMoney();
  };
  // Matching by the prefix 11 would give 10 + 7 = 17 here.
  EXPECT_EQ(opening(11), u(10)) << "main 11 holds its own leaf only, not 110";
  // 10 comes up from leaf 111 through main account 11, and 7 directly from leaf 110.
  EXPECT_EQ(opening(1), u(17));
}

TEST_P(LedgerBalancesTest, TrialBalanceFiguresRollLeavesUpByParent) {
  saveLine(3, 1, kLand, u(400), Money());
  saveLine(3, 1, kCapital, Money(), u(400));
  saveLine(3, 2, kCash, u(60), Money());
  saveLine(3, 2, kSales, Money(), u(60));
  // Lines of period 2 are earlier than the period asked for, so they must appear in the start
  // figures and not in the movement.
  saveLine(2, 3, kCash, u(5), Money());
  saveLine(2, 3, kPurchases, Money(), u(5));

  const std::vector<AccountPeriodBalance> figures = ReadPeriodBalances(db(), {1, 1, 3});
  ASSERT_EQ(figures.size(), 32u) << "every account of the year";
  // Codes are compared as text, so for example 101 sorts before 2.
  EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end(),
                             [](const auto& a, const auto& b) { return a.code < b.code; }));
  // Looks up one account's figures. A missing account is reported as a failure and yields empty
  // figures, so the remaining checks still run.
  auto of = [&](std::int64_t acc) {
    for (const auto& f : figures)
      if (f.account == acc) return f;
    ADD_FAILURE() << "no figures for " << acc;
    return AccountPeriodBalance{};
  };
  EXPECT_EQ(of(kCash).start, (DebitCredit{u(5), u(0)}));
  EXPECT_EQ(of(kCash).end, (DebitCredit{u(65), u(0)}));
  EXPECT_EQ(of(102).movement, (DebitCredit{u(60), u(0)}));
  EXPECT_EQ(of(1).start, (DebitCredit{u(5), u(0)}));
  // 400 on land and 60 on cash, both in period 3, make 460. The 5 from period 2 is left out.
  EXPECT_EQ(of(1).movement, (DebitCredit{u(460), u(0)}));
  // Start 5 plus movement 460 gives 465 debit.
  EXPECT_EQ(of(1).end, (DebitCredit{u(465), u(0)}));
  // Purchases had a line in period 2 alone, and its credit of 5 is still part of the end in period
  // 3.
  EXPECT_EQ(of(3).end, (DebitCredit{u(0), u(5)}));
  EXPECT_EQ(of(4).end, (DebitCredit{u(0), u(60)}));
  EXPECT_EQ(of(1).level, 1);
  EXPECT_TRUE(of(1).isMain);
}

TEST_P(LedgerBalancesTest, ResultTotalsOfThePeriodGoIntoFinals) {
  // The result is income less expenses, written to one side: 800 - 500 gives a profit of 300 in
  // Credits_1, and 500 - 800 a loss of 300 in Debits_1. The other side is 0.
  struct Case {
    const char* label;
    Money expenses, income;
    Money loss, profit;
  } cases[] = {
      {"expenses 500, income 800: profit 300", u(500), u(800), u(0), u(300)},
      {"expenses 800, income 500: loss 300", u(800), u(500), u(300), u(0)},
      {"equal: 0 and 0", u(500), u(500), u(0), u(0)},
  };
  // Neither a rights account (type 5) nor a main account takes part.
  run("UPDATE Accounts SET Acc_type = 5 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 20103");
  // These conspicuous amounts would distort the result at once if either account were counted.
  setRow(20103, 12, {{}, {}, {u(0), u(7777)}});
  setRow(3, 12, {{}, {}, {u(4444), u(0)}});
  for (const Case& c : cases) {
    setRow(kPurchases, 12, {{}, {}, {c.expenses, u(0)}});
    setRow(kSales, 12, {{}, {}, {u(0), c.income}});
    // The second pair of totals is set to 1 before each case, because the update must reset it to
    // 0 and not merely leave it alone.
    db().exec("UPDATE Finals SET Debits_2 = :Stale, Credits_2 = :Stale WHERE Firm_id = 1 AND Year_id = 1",
              {{"Stale", u(1)}});
    UpdateFinals(db(), {1, 1, 12});
    const db::RecordSet rs =
        db().query("SELECT Debits_1, Credits_1, Debits_2, Credits_2 FROM Finals WHERE Firm_id = 1 AND Year_id = 1");
    EXPECT_EQ(rs.value(0, 0).asMoney(), c.loss) << c.label;
    EXPECT_EQ(rs.value(0, 1).asMoney(), c.profit) << c.label;
    EXPECT_EQ(rs.value(0, 2).asMoney(), u(0)) << c.label;
    EXPECT_EQ(rs.value(0, 3).asMoney(), u(0)) << c.label;
  }
}

TEST_P(LedgerBalancesTest, SessionRoutinesReportAFailureAndWriteNothing) {
  TUniMainModule module;
  // The session's statements have to pass through the fault plan, otherwise the failures arranged
  // below would not reach the rebuild.
  module.Conn.SetConnectParams(books().params());  // carries the fault plan
  module.Conn.Open();
  setRow(kPurchases, 12, {{}, {}, {u(800), u(0)}});
  ASSERT_TRUE(UpdateFinals(module, {1, 1, 12})) << module.LastError;
  // Purchases end at 800 debit with no income against them, so the whole 800 is a loss.
  EXPECT_EQ(db().query("SELECT Debits_1 FROM Finals WHERE Firm_id = 1 AND Year_id = 1").scalar().asMoney(), u(800));

  // A rebuild that fails at any statement reports it and leaves the books
  // as they were.
  insertLine(1, 1, kCash, u(3), Money());
  SetFinalsRebuild(db(), {1, 1}, true);
  // The dump is taken after the mark is set, so a failed rebuild must also leave the mark in
  // place.
  const std::string before = testsupport::DumpBooks(db());
  bool rebuilt = false;
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // Clearing the text before each run ensures that a message found afterwards belongs to
        // that run.
        module.LastError.clear();
        rebuilt = DoRebuild(module, {1, 1});
      },
      [&](int n) {
        EXPECT_FALSE(rebuilt) << "statement " << n;
        EXPECT_EQ(module.LastError, "injected failure") << "statement " << n;
        EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n;
      });
  // A minimum number of runs shows that failures were really tried at several statements.
  EXPECT_GE(runs, 5);
  // The last run meets no failure, so rebuilt ends as true and the checks below read its result.
  EXPECT_TRUE(rebuilt);
  EXPECT_EQ(row(kCash, 12).end, (DebitCredit{u(3), u(0)})) << "the run without a failure rebuilt";
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 1}));
}

TEST_ON_BOTH_ENGINES(LedgerBalancesTest);

}  // namespace
