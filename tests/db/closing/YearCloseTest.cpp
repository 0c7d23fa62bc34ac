// Year close on both engines: the carry-forward and the closing of the result
// accounts against an oracle over a generated book, the refusals (each
// leaving the books as they were), cost centres copied only where missing,
// and a failure at any statement leaving year 1 open and year 2 untouched.
#include "tests/db/closing/ClosingFixture.h"

#include "ledger/BalanceChain.h"

#include <map>
#include <random>

namespace {

using namespace closingtest;

// Closes year 1 of firm 1 into year 2 and checks what the new year opens with, which conditions
// refuse the close, and what a failure leaves behind. A test names the closing accounts, writes
// its lines, closes the periods and then runs the close; a missing closing account or an open
// period would be refused. Lines go in through saveLine, or through insertLine where the stored
// balances are meant to be stale. Results are read back as openings, balance rows and full dumps,
// and one test compares them with totals it adds up itself.
class YearCloseTest : public ClosingTest {
protected:
  // The close stamps this date on the cost centres it copies, where it reads back as 20250103.
  const db::DateTime today = *db::DateTime::fromParts(2025, 1, 3);

  // Expenses and purchase returns close into retained earnings, the other
  // two result leaves into the reserves.
  void useClosingAccounts() {
    // Each of the four result leaves gets an account here, since a single one without it makes the
    // close refuse.
    setClosingAccount(kPurchases, kRetained);
    setClosingAccount(kPurchaseReturns, kRetained);
    setClosingAccount(kSales, kReserves);
    setClosingAccount(kSalesReturns, kReserves);
  }
  // Firm 1, from year 1 into year 2, done by user 7; the user number turns up again on copied cost
  // centres.
  YearCloseCheck close() { return CloseFiscalYear(db(), 1, 1, 2, 7, today); }
};

TEST_P(YearCloseTest, CarriesTheBalanceSheetAndClosesTheResultIntoItsAccount) {
  useClosingAccounts();
  // An asset that ends the year with a debit of 1,000.
  saveLine(3, 1, kLand, u(1000), Money());
  // Expenses 300 and income 500 into an account that carried a credit of 100.
  setClosingAccount(kSales, kRetained);
  // This opening stands in year 1, so the close has to add the year's result to it and not replace
  // it.
  setOpening(kRetained, {Money(), u(100)});
  saveLine(4, 2, kPurchases, u(300), Money());
  saveLine(5, 3, kSales, Money(), u(500));
  closeAllPeriods();

  const YearCloseCheck done = close();
  ASSERT_TRUE(done.ok()) << static_cast<int>(done.refusal);

  EXPECT_EQ(opening(kLand), (DebitCredit{u(1000), Money()}));
  EXPECT_EQ(row(kLand, 1, 2).start, (DebitCredit{u(1000), Money()})) << "the first period starts at the opening";
  EXPECT_EQ(row(kLand, 12, 2).end, (DebitCredit{u(1000), Money()}));
  // Debits less credits: the opening gives -100, the expenses +300 and the income -500. The sum is
  // -300, which is carried as a credit of 300.
  EXPECT_EQ(opening(kRetained), (DebitCredit{Money(), u(300)}));
  EXPECT_EQ(opening(kPurchases), DebitCredit{}) << "result accounts start the new year empty";
  // Account 1 has no line of its own; its 1,000 comes from the land account below it.
  EXPECT_EQ(opening(1), (DebitCredit{u(1000), Money()})) << "main accounts rolled up";
  EXPECT_TRUE(yearClosed(1));
  EXPECT_FALSE(yearClosed(2));
  // An empty text means that no fault was found in the chain of balances.
  EXPECT_EQ(chainFaults(2), "");
}

TEST_P(YearCloseTest, RefusalsNameTheirReasonAndWriteNothing) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    int y1, y2;
    YearCloseRefusal refusal;
    std::int64_t account;
  };
  // Each arrangement spoils one condition of a book that could otherwise be closed, so the refusal
  // can be traced to it. The account is 0 where the reason does not concern a single account.
  const Case cases[] = {
      {"a year the firm does not have", [] {}, 1, 9, YearCloseRefusal::NoSuchYear, 0},
      {"the same year twice", [] {}, 1, 1, YearCloseRefusal::SameYear, 0},
      {"a year already closed",
       [&] { run("UPDATE Fiscal_Years SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1"); }, 1, 2,
       YearCloseRefusal::AlreadyClosed, 0},
      {"a new year before the closed one", [] {}, 2, 1, YearCloseRefusal::NewYearNotAfter, 0},
      {"a new year that overlaps",
       [&] {
         // With year 1 ending on 1 January 2025, year 2 no longer starts after it.
         db().exec("UPDATE Fiscal_Years SET Date_end = :E WHERE Firm_id = 1 AND Year_id = 1",
                   {{"E", *db::DateTime::fromParts(2025, 1, 1)}});
       },
       1, 2,
       YearCloseRefusal::NewYearNotAfter, 0},
      // Closing into them would rewrite a closed year's openings.
      {"a new year closed already",
       [&] { run("UPDATE Fiscal_Years SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 2"); }, 1, 2,
       YearCloseRefusal::NewYearClosed, 0},
      {"the new year's first period closed",
       [&] { run("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 2 AND Period_id = 1"); }, 1, 2,
       YearCloseRefusal::NewYearClosed, 0},
      {"a period still open",
       [&] { run("UPDATE Fiscal_Periods SET Closed = 0 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 7"); }, 1,
       2, YearCloseRefusal::OpenPeriods, 0},
      {"a result leaf without a closing account", [&] { setClosingAccount(kSalesReturns, 0); }, 1, 2,
       YearCloseRefusal::BadClosingAccount, kSalesReturns},
      {"closing into an income account", [&] { setClosingAccount(kSales, kPurchaseReturns); }, 1, 2,
       YearCloseRefusal::BadClosingAccount, kSales},
      {"closing into a main account", [&] { setClosingAccount(kPurchases, 201); }, 1, 2,
       YearCloseRefusal::BadClosingAccount, kPurchases},
      {"closing into an account that only year 1 has",
       [&] { run("DELETE FROM Accounts WHERE Firm_id = 1 AND Year_id = 2 AND Acc_id = 20103"); }, 1, 2,
       YearCloseRefusal::BadClosingAccount, kSalesReturns},
      {"a balance-sheet account missing in the new year",
       [&] { run("DELETE FROM Accounts WHERE Firm_id = 1 AND Year_id = 2 AND Acc_id = 10202"); }, 1, 2,
       YearCloseRefusal::MissingInNewYear, kBank},
  };
  // The book is made fit to close once, before the loop, so a case without an arrangement fails
  // through its year numbers alone.
  useClosingAccounts();
  saveLine(2, 1, kCash, u(40), Money());
  closeAllPeriods();
  const std::string pristine = testsupport::DumpBooks(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    db::Transaction scratch(db());  // each case's arrangement is undone afterwards
    c.arrange();
    // Taken after the arrangement, which changes the books itself; what is compared is the effect
    // of the close alone.
    const std::string before = testsupport::DumpBooks(db());
    const YearCloseCheck check = CloseFiscalYear(db(), 1, c.y1, c.y2, 7, today);
    EXPECT_EQ(check.refusal, c.refusal);
    // The first bad account in code order is named. Sales and sales returns both close into the
    // reserves, yet the case that deletes 20103 reports sales returns, because their code comes
    // earlier.
    EXPECT_EQ(check.account, c.account);
    EXPECT_EQ(CheckYearClose(db(), 1, c.y1, c.y2).refusal, c.refusal) << "the check alone says the same";
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
    scratch.rollback();
  }
  // Shows that each rollback removed its arrangement, so no case was judged on the leftovers of
  // another.
  EXPECT_EQ(testsupport::DumpBooks(db()), pristine);
}

TEST_P(YearCloseTest, TheBarsShowHowFarTheAccountChecksGot) {
  useClosingAccounts();
  closeAllPeriods();
  std::map<int, std::pair<std::int64_t, std::int64_t>> bars;
  // Keeps the last report of each bar, so after a run the map holds how far each check got and out
  // of how many.
  auto follow = [&](int bar, std::int64_t at, std::int64_t of) { bars[bar] = {at, of}; };

  ASSERT_TRUE(CheckYearClose(db(), 1, 1, 2, follow).ok());
  // The first bar counts the result leaves, types above 2 without main accounts. The second counts
  // types 1 and 2 with their main accounts, hence the different conditions.
  const std::int64_t results = count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 "
                                     "AND Acc_main = 0 AND Acc_type > 2");
  const std::int64_t sheet = count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_type < 3");
  EXPECT_EQ(bars[1], std::make_pair(results, results));
  EXPECT_EQ(bars[2], std::make_pair(sheet, sheet));

  // Codes sort as text: 301, 302, 401, 402; the third is refused.
  bars.clear();
  setClosingAccount(kSales, 0);
  EXPECT_EQ(CheckYearClose(db(), 1, 1, 2, follow).account, kSales);
  // The bar counts the refused account too: sales come third by code, so it stops at 3 of 4.
  EXPECT_EQ(bars[1], std::make_pair(std::int64_t{3}, results));
  // The map was cleared before this run; otherwise the entry from the successful check would still
  // be here.
  EXPECT_EQ(bars.count(2), 0u) << "the second check does not run after the first refused";
}

TEST_P(YearCloseTest, ASecondCloseIsRefusedAndTheResultIsAddedOnce) {
  useClosingAccounts();
  saveLine(4, 1, kPurchases, u(70), Money());
  closeAllPeriods();
  ASSERT_TRUE(close().ok());
  const std::string closed = testsupport::DumpBooks(db());
  EXPECT_EQ(close().refusal, YearCloseRefusal::AlreadyClosed);
  EXPECT_EQ(testsupport::DumpBooks(db()), closed);
  // A purchase of 70 closed twice would show 140 here.
  EXPECT_EQ(opening(kRetained), (DebitCredit{u(70), Money()}));
}

TEST_P(YearCloseTest, StaleBalancesWithoutTheMarkAreRebuiltBeforeTheyAreCarried) {
  useClosingAccounts();
  closeAllPeriods();
  // Written as vouchers and the posting worker write: no recomputation, no mark.
  insertLine(6, 1, kBank, u(250), Money());
  insertLine(6, 1, kCreditors, Money(), u(250));
  // With the mark cleared, nothing tells the close that the stored balances lack the two lines. If
  // it relied on the mark, it would carry the bank and the creditors without their 250.
  SetFinalsRebuild(db(), {1, 1}, false);

  ASSERT_TRUE(close().ok());
  EXPECT_EQ(opening(kBank), (DebitCredit{u(250), Money()}));
  EXPECT_EQ(opening(kCreditors), (DebitCredit{Money(), u(250)}));
  // The old year itself is repaired as well, not just the figures carried out of it.
  EXPECT_EQ(chainFaults(1), "");
}

TEST_P(YearCloseTest, CostCentresAreCopiedOnlyWhereTheNewYearLacksThem) {
  useClosingAccounts();
  closeAllPeriods();
  // Year 1 has centres 1, 2 and 3 and year 2 has its own number 2, so 1 and 3 are copied and three
  // rows result.
  run("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible, User_id) VALUES "
      "(1, 1, 1, 'Head office', 1, 1), (1, 1, 2, 'Branch', 0, 1), (1, 1, 3, 'Store', 1, 1), "
      "(1, 2, 2, 'Branch renamed', 1, 3)");
  ASSERT_TRUE(close().ok());
  const db::RecordSet rs =
      db().query("SELECT Cost_id, Name_a, Visible, User_id, User_date FROM Table_02 WHERE Firm_id = 1 AND Year_id = 2 "
                 "ORDER BY Cost_id");
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs.value(0, 1).asText(), "Head office");
  EXPECT_EQ(rs.value(0, 3).asInt(), 7) << "the closing user";
  EXPECT_EQ(rs.value(0, 4).asDateTime().dateNumber(), 20250103);
  EXPECT_EQ(rs.value(1, 1).asText(), "Branch renamed") << "the new year's own centre is kept";
  // User 3 shows that the existing row was not stamped again by the closing user.
  EXPECT_EQ(rs.value(1, 3).asInt(), 3);
  EXPECT_EQ(rs.value(2, 2).asInt(), 1);
}

// A generated book: openings, balanced and unbalanced journals in every
// period, some written without recomputation, lines already in year 2, and a
// rights leaf. The oracle works from the lines and openings alone.
TEST_P(YearCloseTest, OracleOverAGeneratedBook) {
  // The leaf goes into both years with the same number, so that the old and the new chart agree.
  for (int year : {1, 2}) {
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
              "VALUES (1, :Y, 501, '501', 5, 'Rights', 0, 5)",
              {{"Y", year}});
    ledger_chain::AddMissingRows(db(), {1, year}, kRights, std::nullopt);
  }
  useClosingAccounts();
  setClosingAccount(kRights, kCapital);

  // Read from the database and not listed by hand, so the leaf added above takes part like the
  // others.
  const db::RecordSet chart = db().query(
      "SELECT Acc_id, Acc_type FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_main = 0 ORDER BY Acc_id");
  std::vector<std::int64_t> leaves;
  std::map<std::int64_t, int> typeOf;
  for (const db::Row& r : chart.rows()) {
    leaves.push_back(r[0].asInt());
    typeOf[r[0].asInt()] = static_cast<int>(r[1].asInt());
  }
  // A fixed seed gives the same book on each run with the same standard library, so a failure can
  // be repeated.
  std::mt19937 rng(20240101);
  auto amount = [&] { return Money::fromRaw(std::uniform_int_distribution<std::int64_t>(1, 50'000'000)(rng)); };
  auto pick = [&] { return leaves[std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(rng)]; };

  std::map<std::int64_t, DebitCredit> totals;  // opening + lines of year 1
  for (std::int64_t acc : leaves) {
    // Result accounts get no opening; their totals come from the lines of the year alone.
    if (typeOf[acc] > 2) continue;
    const bool debit = rng() % 2 == 0;
    const DebitCredit open{debit ? amount() : Money(), debit ? Money() : amount()};
    setOpening(acc, open);
    totals[acc] = open;
  }
  for (int journal = 1; journal <= 120; ++journal) {
    // Journal 11 falls in period 12 and journal 12 in period 1; 120 journals put ten in each
    // period.
    const int period = 1 + journal % 12;
    const std::int64_t a = pick();
    std::int64_t b = pick();
    while (b == a) b = pick();
    const Money m = amount();
    // Every seventh journal draws a second amount, so the year as a whole need not sum to zero and
    // the close must carry that difference along.
    const Money n = journal % 7 == 0 ? amount() : m;  // some journals do not balance
    if (journal % 3 == 0) {
      insertLine(period, journal, a, m, Money());
      insertLine(period, journal, b, Money(), n);
    } else {
      saveLine(period, journal, a, m, Money());
      saveLine(period, journal, b, Money(), n);
    }
    totals[a] = totals[a] + DebitCredit{m, Money()};
    totals[b] = totals[b] + DebitCredit{Money(), n};
  }
  // These lines lie in periods 2 to 11 of the new year. They are left out of totals because they
  // must not affect an opening, yet the balances after them have to build on the carried one.
  for (int journal = 1; journal <= 10; ++journal) saveLine(1 + journal, journal, pick(), amount(), Money(), 2);
  SetFinalsRebuild(db(), {1, 1}, false);
  closeAllPeriods();

  ASSERT_TRUE(close().ok());

  auto net = [](const DebitCredit& p) { return p.debit - p.credit; };
  // Puts a net amount on one side: 200 becomes a debit of 200, -300 a credit of 300, and zero
  // leaves both sides empty.
  auto side = [](Money difference) {
    return difference >= Money() ? DebitCredit{difference, Money()} : DebitCredit{Money(), Money() - difference};
  };
  std::map<std::int64_t, Money> closedInto;
  for (std::int64_t acc : leaves)
    if (typeOf[acc] > 2) {
      // Repeats the choice of closing accounts made above and has to change together with it.
      const std::int64_t into = acc == kRights ? kCapital
                                : acc == kPurchases || acc == kPurchaseReturns ? kRetained
                                                                                : kReserves;
      closedInto[into] = closedInto[into] + net(totals[acc]);
    }
  Money sumOld, sumNew;
  for (std::int64_t acc : leaves) {
    SCOPED_TRACE("account " + std::to_string(acc));
    sumOld = sumOld + net(totals[acc]);
    const DebitCredit got = opening(acc);
    sumNew = sumNew + net(got);
    // A sheet account with a net of 200 that takes in a result of -500 must open at -300, a credit
    // of 300. Where nothing closes into an account, the map supplies zero.
    if (typeOf[acc] > 2)
      EXPECT_EQ(got, DebitCredit{});
    else
      EXPECT_EQ(got, side(net(totals[acc]) + closedInto[acc]));
    EXPECT_EQ(row(acc, 1, 2).start, got);
  }
  // The close only moves results between accounts, so the total of all leaves stays the same even
  // though some journals do not balance.
  EXPECT_EQ(sumNew, sumOld) << "the new year opens with everything the old one ended with";
  EXPECT_EQ(chainFaults(1), "");
  EXPECT_EQ(chainFaults(2), "");
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 2}));
}

TEST_P(YearCloseTest, AFailureAtAnyStatementLeavesBothYearsAsTheyWere) {
  useClosingAccounts();
  saveLine(2, 1, kCash, u(90), Money());
  saveLine(2, 1, kSales, Money(), u(90));
  closeAllPeriods();
  // Added without recomputation, this line leaves balances for the close to rebuild, so that
  // failures can strike that work too.
  insertLine(5, 2, kPurchases, u(12), Money());
  run("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 1, 'Head office', 1)");
  // The close gets a connection of its own, so a dump through db() shows what was committed and
  // not work still open on the other one.
  auto conn = books().open();
  const std::string before = testsupport::DumpBooks(db());
  const int failures = testsupport::FailEachStatement(
      books().faults(), [&] { CloseFiscalYear(*conn, 1, 1, 2, 7, today); },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "failed at statement " << n; });
  // Guards the comparison above, which would prove nothing if hardly a statement had failed.
  EXPECT_GT(failures, 10);
  EXPECT_TRUE(yearClosed(1)) << "the run without a failure closed the year";
  // Only the sales of 90 reach the reserves; the purchase of 12 closes into retained earnings.
  EXPECT_EQ(opening(kReserves), (DebitCredit{Money(), u(90)}));
}

TEST_ON_BOTH_ENGINES(YearCloseTest);

}  // namespace
