// The data adjustment on both engines against the plain algorithm written
// out here: zero every row, add every line into its row, then walk the rows
// in order with each account's year opening. Also: a cancel between years,
// a failure at any statement, and line saves of another session running
// alongside without either losing its work.
#include "tests/db/closing/ClosingFixture.h"

#include "ledger/DataAdjustment.h"

#include <atomic>
#include <map>
#include <thread>
#include <tuple>

namespace {

using namespace closingtest;

using RowKey = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;  // firm, year, account, period

class DataAdjustmentTest : public ClosingTest {
protected:
  std::map<RowKey, PeriodRow> readRows() {
    const db::RecordSet rs = db().query(
        "SELECT Firm_id, Year_id, Acc_id, Period_id, Debits_1, Credits_1, Debits, Credits, Debits_2, Credits_2 "
        "FROM Acc_Periods");
    std::map<RowKey, PeriodRow> rows;
    for (const db::Row& r : rs.rows())
      rows[{r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt()}] = {
          {r[4].asMoney(), r[5].asMoney()}, {r[6].asMoney(), r[7].asMoney()}, {r[8].asMoney(), r[9].asMoney()}};
    return rows;
  }

  // The adjustment as plainly as it can be said.
  std::map<RowKey, PeriodRow> oracle() {
    std::map<RowKey, PeriodRow> rows = readRows();
    for (auto& [key, row] : rows) row = {};
    const db::RecordSet lines = db().query("SELECT Firm_id, Year_id, Acc_id, Period_id, Debits, Credits FROM Journals_2");
    for (const db::Row& l : lines.rows()) {
      auto it = rows.find({l[0].asInt(), l[1].asInt(), l[2].asInt(), l[3].asInt()});
      if (it == rows.end()) continue;
      it->second.movement.debit = it->second.movement.debit + l[4].asMoney();
      it->second.movement.credit = it->second.movement.credit + l[5].asMoney();
    }
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, DebitCredit> openings;
    const db::RecordSet accounts = db().query("SELECT Firm_id, Year_id, Acc_id, Debits, Credits FROM Accounts");
    for (const db::Row& a : accounts.rows())
      openings[{a[0].asInt(), a[1].asInt(), a[2].asInt()}] = {a[3].asMoney(), a[4].asMoney()};
    DebitCredit running;
    std::tuple<std::int64_t, std::int64_t, std::int64_t> current{-1, -1, -1};
    for (auto& [key, row] : rows) {  // ordered by firm, year, account, period
      const auto account = std::make_tuple(std::get<0>(key), std::get<1>(key), std::get<2>(key));
      if (account != current) {
        current = account;
        auto it = openings.find(account);
        running = it == openings.end() ? DebitCredit{} : it->second;
      }
      row.start = NetBalance(running.debit, running.credit);
      running = NetBalance(row.start.debit + row.movement.debit, row.start.credit + row.movement.credit);
      row.end = running;
    }
    return rows;
  }

  // Two firm-years with openings, lines written with and without
  // recomputation, broken chains, a line without a row and a row without an
  // account.
  void messUpTheBooks() {
    setOpening(kCash, {u(500), Money()});
    setOpening(kCapital, {u(20), u(520)}, 2);  // an opening on both sides is netted
    run("UPDATE Accounts SET Debits = 77 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 1");  // a main account's
    insertLine(1, 1, kCash, Money(), u(200));
    saveLine(2, 2, kBank, u(30), Money());
    insertLine(7, 3, kSales, Money(), u(45));
    insertLine(7, 3, kBank, u(45), Money(), 2);
    setRow(kLand, 4, {{u(9), u(0)}, {u(3), u(0)}, {u(1), u(1)}});
    setRow(kRetained, 12, {{}, {u(0), u(8)}, {}}, 2);
    run("DELETE FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10203 AND Period_id = 5");
    insertLine(5, 4, 10203, u(11), Money());  // its row is gone: adds nothing
    run("INSERT INTO Acc_Periods (Firm_id, Year_id, Acc_id, Period_id, Debits_1) VALUES (1, 2, 999, 1, 4)");
  }
};

TEST_P(DataAdjustmentTest, MatchesThePlainAlgorithm) {
  messUpTheBooks();
  SetFinalsRebuild(db(), {1, 1}, true);
  const std::map<RowKey, PeriodRow> expected = oracle();
  std::vector<int> steps;
  std::int64_t lastDone = -1, total = -1;
  DataAdjustmentProgress progress;
  progress.step = [&](int step, std::int64_t n) {
    steps.push_back(step);
    if (step == 12) total = n;
  };
  progress.rows = [&](std::int64_t done, std::int64_t) { lastDone = done; };

  EXPECT_GT(AdjustAllBalances(db(), progress), 0);

  EXPECT_EQ(readRows(), expected);
  EXPECT_EQ(steps, (std::vector<int>{10, 11, 13, 12}));
  EXPECT_EQ(total, count("SELECT COUNT(*) FROM Acc_Periods"));
  EXPECT_EQ(lastDone, total);
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1})) << "the marks are left as they were";
  // The example worked through by hand: opening debit 500, a credit of 200 in period 1.
  EXPECT_EQ(row(kCash, 1), (PeriodRow{{u(500), Money()}, {Money(), u(200)}, {u(300), Money()}}));
  EXPECT_EQ(row(kCash, 12), (PeriodRow{{u(300), Money()}, {}, {u(300), Money()}}));
  EXPECT_EQ(row(kCapital, 3, 2).end, (DebitCredit{Money(), u(500)}));

  const std::string settled = testsupport::DumpBooks(db());
  EXPECT_EQ(AdjustAllBalances(db(), {}), 0) << "a second run has nothing to write";
  EXPECT_EQ(testsupport::DumpBooks(db()), settled);
}

TEST_P(DataAdjustmentTest, ACancelStopsBetweenYearsAndLeavesNoYearHalfWritten) {
  messUpTheBooks();
  const std::map<RowKey, PeriodRow> before = readRows(), expected = oracle();
  int asked = 0;
  DataAdjustmentProgress progress;
  progress.cancelled = [&] { return ++asked > 1; };  // stop after the first firm-year
  AdjustAllBalances(db(), progress);
  for (const auto& [key, row] : readRows()) {
    const bool firstYear = std::get<1>(key) == 1;
    EXPECT_EQ(row, firstYear ? expected.at(key) : before.at(key))
        << "year " << std::get<1>(key) << " account " << std::get<2>(key) << " period " << std::get<3>(key);
  }
}

TEST_P(DataAdjustmentTest, AFailureAtAnyStatementLeavesEachYearWholeOrUntouched) {
  messUpTheBooks();
  const std::map<RowKey, PeriodRow> before = readRows(), expected = oracle();
  auto conn = books().open();
  const int failures = testsupport::FailEachStatement(
      books().faults(), [&] { AdjustAllBalances(*conn, {}); },
      [&](int n) {
        for (int year : {1, 2}) {
          bool allOld = true, allNew = true;
          for (const auto& [key, row] : readRows()) {
            if (std::get<1>(key) != year) continue;
            allOld = allOld && row == before.at(key);
            allNew = allNew && row == expected.at(key);
          }
          EXPECT_TRUE(allOld || allNew) << "year " << year << " half-written after a failure at statement " << n;
        }
      });
  EXPECT_GT(failures, 4);
  EXPECT_EQ(readRows(), expected);
}

// Another session saves lines (each with its account's recomputation, as the
// journal editor does) while the adjustment runs again and again: at the end
// every row holds what the lines and openings say, so neither lost the
// other's work.
TEST_P(DataAdjustmentTest, LineSavesOfAnotherSessionDuringARunAreKept) {
  messUpTheBooks();
  AdjustAllBalances(db(), {});
  auto other = books().open();
  std::atomic<bool> saving{true};
  std::thread saver([&] {
    for (int journal = 100; journal < 160; ++journal)
      saveLine(*other, 1 + journal % 12, journal, journal % 2 ? kCash : kBank, u(journal), Money());
    saving = false;
  });
  auto adjusting = books().open();
  int runs = 0;
  while (saving || runs == 0) {
    AdjustAllBalances(*adjusting, {});
    ++runs;
  }
  saver.join();
  // The periods after each saved line were re-chained by the saves themselves
  // only from their own period on; the oracle's chain is the whole truth.
  EXPECT_EQ(chainFaults(1), "");
  const std::map<RowKey, PeriodRow> expected = oracle();
  for (std::int64_t acc : {kCash, kBank})
    for (int period = 1; period <= 12; ++period)
      EXPECT_EQ(row(acc, period), expected.at({1, 1, acc, period})) << "account " << acc << " period " << period;
}

TEST_ON_BOTH_ENGINES(DataAdjustmentTest);

}  // namespace
