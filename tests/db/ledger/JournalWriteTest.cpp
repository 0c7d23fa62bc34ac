// The journal writers on both engines: numbering, totals and counter
// accounts, re-pricing, the guarded delete, and a process killed at random
// moments while it saves journal lines leaving whole journals only.
#include "ledger/JournalWrite.h"
#include "tests/db/ledger/LedgerFixture.h"

#include <csignal>
#include <poll.h>
#include <chrono>
#include <random>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ledgertest;

class JournalWriteTest : public LedgerTest {
protected:
  JournalRecType j(int period, int journal) { return {1, 1, period, journal}; }
  void headerAt(int period, int journal, Money factor) {
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor) "
        "VALUES (1, 1, :P, :J, :D, 1, :F)",
        {{"P", period}, {"J", journal}, {"D", *db::DateTime::fromParts(2024, period, 2)}, {"F", factor}});
  }
  void foreignLine(int period, int journal, std::int64_t acc, Money fd, Money fc, Money factor) {
    db().exec(
        "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, "
        "FCredits, Debits, Credits, Cost_id) VALUES (1, 1, :P, :J, :Date, :A, 1, :FD, :FC, :D, :C, 0)",
        {{"P", period}, {"J", journal}, {"Date", *db::DateTime::fromParts(2024, period, 2)}, {"A", acc}, {"FD", fd},
         {"FC", fc}, {"D", LocalAmount(fd, factor)}, {"C", LocalAmount(fc, factor)}});
  }
};

TEST(JournalKeyTextTest, RoundTripsAndRefusesAnythingButFourNumbers) {
  EXPECT_EQ(ParseJournalKeyText(JournalKeyText({1, 2, 3, 40000})), (JournalRecType{1, 2, 3, 40000}));
  for (const char* bad : {"", "1;2;3", "1;2;3;4;5", "1;2;x;4", "1;2;3;-4", "1;2;3;99999999999", "1;;3;4"})
    EXPECT_FALSE(ParseJournalKeyText(bad).has_value()) << bad;
}

TEST(LocalAmountTest, RoundsHalvesToEven) {
  struct Case {
    const char* foreign;
    const char* factor;
    const char* local;
  };
  for (const Case& c : {Case{"100", "3.75", "375.0000"}, Case{"0.0001", "0.5", "0.0000"}, Case{"0.0003", "0.5", "0.0002"},
                        Case{"1.2345", "1.0001", "1.2346"}, Case{"-0.0001", "0.5", "0.0000"}})
    EXPECT_EQ(LocalAmount(Money::parseOrThrow(c.foreign), Money::parseOrThrow(c.factor)).toString(), c.local)
        << c.foreign << " x " << c.factor;
}

TEST_P(JournalWriteTest, NumbersTheYearOrThePeriod) {
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 3, false), 1);
  headerAt(2, 5, u(1));
  headerAt(3, 2, u(1));
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 3, false), 6);
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 3, true), 3);
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 4, true), 1);
}

TEST_P(JournalWriteTest, TotalsCountTheSidesAndPointEachLineAtTheOtherSidesFirstAccount) {
  headerAt(2, 1, Money::parseOrThrow("0.5"));
  const Money half = Money::parseOrThrow("0.5");
  foreignLine(2, 1, 10202, Money::parseOrThrow("0.0001"), Money(), half);
  foreignLine(2, 1, 10201, Money::parseOrThrow("0.0001"), Money(), half);
  foreignLine(2, 1, 20102, Money(), Money::parseOrThrow("0.0001"), half);
  foreignLine(2, 1, 20101, Money(), Money::parseOrThrow("0.0001"), half);
  const JournalTotals t = RecomputeJournalTotals(db(), j(2, 1));
  EXPECT_EQ(t.dCount, 2);
  EXPECT_EQ(t.cCount, 2);
  EXPECT_EQ(t.fDebits.toString(), "0.0002");
  EXPECT_EQ(t.debits.toString(), "0.0001") << "the rate times the total, not the sum of the rounded lines (0)";
  const db::RecordSet rs = db().query("SELECT Acc_id, Acc_2 FROM Journals_2 ORDER BY Acc_id");
  std::string acc2;
  for (const db::Row& r : rs.rows()) acc2 += r[0].toText() + ">" + r[1].toText() + " ";
  EXPECT_EQ(acc2, "10201>20101 10202>20101 20101>10201 20102>10201 ")
      << "credit lines order by amount, then account; equal amounts leave 20101 first";
  EXPECT_EQ(db().query("SELECT DCount FROM Journals_1").scalar().asInt(), 2);
  EXPECT_EQ(db().query("SELECT Debits FROM Journals_1").scalar().asMoney().toString(), "0.0001");
}

TEST_P(JournalWriteTest, RepricingFollowsTheHeaderAndRecomputesEveryAccountItTouches) {
  headerAt(2, 1, u(1));
  foreignLine(2, 1, 10201, u(10), Money(), u(1));
  foreignLine(2, 1, 20101, Money(), u(10), u(1));
  db().exec("UPDATE Journals_1 SET Factor = :F, Curr_id = 2", {{"F", Money::parseOrThrow("1.5")}});
  const std::string before = testsupport::DumpBooks(db());
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        try {
          RepriceJournalLines(db(), j(2, 1));
        } catch (const std::exception&) {
        }
      },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n; });
  EXPECT_GT(runs, 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Curr_id = 2"), 2);
  EXPECT_EQ(row(10201, 2).movement, (DebitCredit{Money::parseOrThrow("15"), Money()}));
  EXPECT_EQ(row(20101, 12).end, (DebitCredit{Money(), Money::parseOrThrow("15")}));
  EXPECT_EQ(db().query("SELECT Credits FROM Journals_1").scalar().asMoney(), Money::parseOrThrow("15"));
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), 1, 1));
  EXPECT_EQ(chainFaults(), "");
}

TEST_P(JournalWriteTest, DeleteIsRefusedInAClosedPeriodOrYearAndForAFinalizedJournal) {
  headerAt(2, 1, u(1));
  foreignLine(2, 1, 10201, u(10), Money(), u(1));
  struct Case {
    const char* label;
    const char* setup;
    const char* undo;
    bool closed;
  };
  const Case cases[] = {
      {"closed period", "UPDATE Fiscal_Periods SET Closed = 1 WHERE Period_id = 2", "UPDATE Fiscal_Periods SET Closed = 0", true},
      {"closed year", "UPDATE Fiscal_Years SET Closed = 1", "UPDATE Fiscal_Years SET Closed = 0", true},
      {"finalized", "UPDATE Journals_1 SET Posted = 1", "UPDATE Journals_1 SET Posted = 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    db().exec(c.setup);
    try {
      DeleteJournalEntry(db(), j(2, 1));
      ADD_FAILURE() << "not refused";
    } catch (const JournalRefused& refused) {
      EXPECT_EQ(refused.closedPeriod, c.closed);
    }
    db().exec(c.undo);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 1);
  }
  EXPECT_EQ(DeleteJournalEntry(db(), j(2, 1)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 0);
}

TEST_P(JournalWriteTest, FinalizingSwitchesOnlyBalancedSelectionsOutsideClosedPeriods) {
  using Scope = JournalSelection::Scope;
  header(2, 1, u(5), u(5));
  header(2, 2, u(7), u(7), true);
  header(3, 3, u(4), u(6));  // unbalanced alone
  header(3, 4, u(2), u(0));  // compensates journal 3
  header(4, 5, u(1), u(1));
  auto posted = [&] {
    std::string out;
    const db::RecordSet rs = db().query("SELECT Journal_id, Posted FROM Journals_1 ORDER BY Journal_id");
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + ":" + r[1].toText() + " ";
    return out;
  };
  struct Case {
    const char* label;
    JournalSelection selection;
    bool finalize;
    JournalStateChange outcome;
    const char* after;
  };
  const Case cases[] = {
      {"a balanced period is finalized, the finalized one left", {Scope::Period, 0, 0, 0, 0, 2}, true,
       JournalStateChange::Changed, "1:1 2:1 3:0 4:0 5:0 "},
      {"one unbalanced journal refuses the whole range", {Scope::Numbers, 3, 3}, true, JournalStateChange::Unbalanced,
       "1:1 2:1 3:0 4:0 5:0 "},
      {"differences that cancel out pass together", {Scope::Numbers, 3, 4}, true, JournalStateChange::Changed,
       "1:1 2:1 3:1 4:1 5:0 "},
      {"back to revision selects only finalized journals", {Scope::One, 2}, false, JournalStateChange::Changed,
       "1:1 2:0 3:1 4:1 5:0 "},
      {"a range without journals passes and changes nothing", {Scope::Numbers, 50, 60}, true,
       JournalStateChange::Changed, "1:1 2:0 3:1 4:1 5:0 "},
      {"dates by calendar day, both ends included", {Scope::Dates, 0, 0, 20240401, 20240401}, true,
       JournalStateChange::Changed, "1:1 2:0 3:1 4:1 5:1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ChangeJournalsState(db(), 1, 1, c.selection, c.finalize), c.outcome);
    EXPECT_EQ(posted(), c.after);
  }
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Period_id = 2");
  EXPECT_EQ(ChangeJournalsState(db(), 1, 1, {Scope::All}, false), JournalStateChange::ClosedPeriod);
  EXPECT_EQ(posted(), "1:1 2:0 3:1 4:1 5:1 ") << "nothing changes when one selected journal is in a closed period";
  EXPECT_EQ(ChangeJournalsState(db(), 1, 1, {Scope::Numbers, 3, 5}, false), JournalStateChange::Changed);
  EXPECT_EQ(posted(), "1:1 2:0 3:0 4:0 5:0 ");
}

// A line saved as the editor saves one: the line, then the totals, balances
// and mark, all in one transaction.
void saveEditorLine(db::Connection& conn, const JournalRecType& journal, std::int64_t acc, Money debit, Money credit) {
  db::Transaction tx(conn);
  conn.exec(
      "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, "
      "FCredits, Debits, Credits, Cost_id) VALUES (:F, :Y, :P, :J, :Date, :A, 1, :D, :C, :D, :C, 0)",
      {{"F", journal.Firm_id}, {"Y", journal.Year_id}, {"P", journal.Period_id}, {"J", journal.Journal_id},
       {"Date", *db::DateTime::fromParts(2024, journal.Period_id, 3)}, {"A", acc}, {"D", debit}, {"C", credit}});
  AfterJournalLineChange(conn, journal, acc, 0);
  tx.commit();
}

// Every journal's header carries its lines' totals and counts.
std::string headerFaults(db::Connection& conn) {
  const db::RecordSet rs = conn.query(
      "SELECT h.Period_id, h.Journal_id, h.FDebits, h.FCredits, h.DCount, h.CCount, "
      "(SELECT SUM(FDebits) FROM Journals_2 l WHERE l.Firm_id = h.Firm_id AND l.Year_id = h.Year_id "
      " AND l.Period_id = h.Period_id AND l.Journal_id = h.Journal_id) AS LD, "
      "(SELECT SUM(FCredits) FROM Journals_2 l WHERE l.Firm_id = h.Firm_id AND l.Year_id = h.Year_id "
      " AND l.Period_id = h.Period_id AND l.Journal_id = h.Journal_id) AS LC, "
      "(SELECT COUNT(*) FROM Journals_2 l WHERE l.Firm_id = h.Firm_id AND l.Year_id = h.Year_id "
      " AND l.Period_id = h.Period_id AND l.Journal_id = h.Journal_id) AS N FROM Journals_1 h",
      {}, {{"LD", db::FieldType::Money}, {"LC", db::FieldType::Money}});
  std::string faults;
  for (const db::Row& r : rs.rows()) {
    const std::int64_t n = r[8].asInt();
    if (n == 0) continue;  // a header whose first line never committed
    const Money ld = r[6].isNull() ? Money() : r[6].asMoney(), lc = r[7].isNull() ? Money() : r[7].asMoney();
    if (!(r[2].asMoney() == ld) || !(r[3].asMoney() == lc) || r[4].asInt() + r[5].asInt() != n)
      faults += "journal " + r[0].toText() + "/" + r[1].toText() + " totals differ from its lines\n";
    if (n % 2 != 0 || !(ld == lc)) faults += "journal " + r[0].toText() + "/" + r[1].toText() + " is half-written\n";
  }
  return faults;
}

TEST_P(JournalWriteTest, AProcessKilledWhileSavingLeavesOnlyWholeJournals) {
  std::mt19937 random(20240601);
  int journal = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int firstJournal = journal + 1;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      // The saving process: journals of two balanced lines, each journal
      // (header and both lines) one transaction, as fast as it can.
      try {
        auto conn = books().open();
        for (int n = firstJournal;; ++n) {
          const int period = n % 12 + 1;
          db::Transaction tx(*conn);
          LockFirmYear(*conn, 1, 1);
          conn->exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Curr_id, Factor) "
                     "VALUES (1, 1, :P, :J, 1, :F)",
                     {{"P", period}, {"J", n}, {"F", Money::fromUnits(1)}});
          saveEditorLine(*conn, {1, 1, period, n}, 10201, Money::fromRaw(10000 + n), Money());
          saveEditorLine(*conn, {1, 1, period, n}, 20101, Money(), Money::fromRaw(10000 + n));
          tx.commit();
          if (n == firstJournal) {
            // Saving is under way: the parent may kill from now on.
            const char one = 1;
            if (write(ready[1], &one, 1) != 1) _exit(2);
          }
        }
      } catch (...) {
      }
      _exit(1);
    }
    close(ready[1]);
    pollfd started{ready[0], POLLIN, 0};
    const bool saving = poll(&started, 1, 60000) == 1;
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(saving) << "the saver committed its first journal";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ran until it was killed";
    auto conn = books().open();
    EXPECT_EQ(headerFaults(*conn), "");
    EXPECT_EQ(chainFaults(), "");
    journal = static_cast<int>(conn->query("SELECT COALESCE(MAX(Journal_id), 0) FROM Journals_1").scalar().asInt());
  }
  EXPECT_GT(journal, 20) << "the saver got journals written between the kills";
}

TEST_ON_BOTH_ENGINES(JournalWriteTest);

}  // namespace
