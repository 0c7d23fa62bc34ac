// The journal writers on both engines: numbering, totals and counter
// accounts, re-pricing, the guarded delete, and a process killed at random
// moments while it saves journal lines leaving whole journals only.
#include "ledger/JournalWrite.h"
#include "tests/db/ledger/LedgerFixture.h"
#include "tests/support/KillRound.h"

#include <functional>
#include <map>
#include <optional>
#include <chrono>
#include <random>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using namespace ledgertest;

// Checks the journal writers by running them on real tables and reading back rows, totals and
// account balances. The fixture helpers insert headers and lines directly, so a test can set up a
// state the writers did not produce and then call one writer on it. A derived fixture drives the
// editor's writers, which report a JournalOutcome where the lower-level delete throws. Failure
// tests dump the books before a write, make its statements fail one after another and compare
// dumps. The last test kills a saving process and checks what was committed.
class JournalWriteTest : public LedgerTest {
protected:
  // Keys are for firm 1 and year 1, which the helpers' inserts also use. The editor tests pass
  // journal 0 to ask for a new journal.
  JournalRecType j(int period, int journal) { return {1, 1, period, journal}; }
  // The period doubles as the month of the date, so it must be 1 to 12 for fromParts to give a
  // value to dereference. The insert sets no totals; a test that needs them must run a writer.
  void headerAt(int period, int journal, Money factor) {
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor) "
        "VALUES (1, 1, :P, :J, :D, 1, :F)",
        {{"P", period}, {"J", journal}, {"D", *db::DateTime::fromParts(2024, period, 2)}, {"F", factor}});
  }
  // Writes the line alone: the header's totals and the counter account Acc_2 are not set here.
  // Local amounts are rounded line by line with LocalAmount, which is what makes their sum differ
  // from the rate times the total in the totals test.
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
  // The refused texts cover too few and too many fields, a letter, a sign, a number past 32 bits
  // and an empty field in the middle.
  for (const char* bad : {"", "1;2;3", "1;2;3;4;5", "1;2;x;4", "1;2;3;-4", "1;2;3;99999999999", "1;;3;4"})
    EXPECT_FALSE(ParseJournalKeyText(bad).has_value()) << bad;
}

TEST(LocalAmountTest, RoundsHalvesToEven) {
  struct Case {
    const char* foreign;
    const char* factor;
    const char* local;
  };
  // Amounts keep four decimals. 0.0001 x 0.5 is 0.00005, a tie that goes down to the even 0.0000,
  // while 0.0003 x 0.5 is 0.00015, a tie that goes up to the even 0.0002. 1.2345 x 1.0001 is
  // 1.23462345, no tie, and rounds normally. The negative tie gives zero without a minus sign.
  for (const Case& c : {Case{"100", "3.75", "375.0000"}, Case{"0.0001", "0.5", "0.0000"}, Case{"0.0003", "0.5", "0.0002"},
                        Case{"1.2345", "1.0001", "1.2346"}, Case{"-0.0001", "0.5", "0.0000"}})
    EXPECT_EQ(LocalAmount(Money::parseOrThrow(c.foreign), Money::parseOrThrow(c.factor)).toString(), c.local)
        << c.foreign << " x " << c.factor;
}

TEST_P(JournalWriteTest, NumbersTheYearOrThePeriod) {
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 3, false), 1);
  headerAt(2, 5, u(1));
  headerAt(3, 2, u(1));
  // The next number is the highest one plus 1, and gaps are not filled. Over the year the highest
  // is 5 in period 2, giving 6; within period 3 it is 2, giving 3; period 4 has no journals and
  // starts at 1.
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 3, false), 6);
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 3, true), 3);
  EXPECT_EQ(NextJournalNumber(db(), 1, 1, 4, true), 1);
}

TEST_P(JournalWriteTest, TotalsCountTheSidesAndPointEachLineAtTheOtherSidesFirstAccount) {
  headerAt(2, 1, Money::parseOrThrow("0.5"));
  const Money half = Money::parseOrThrow("0.5");
  // Each side's lines go in with the higher account first and with equal amounts, so the expected
  // first accounts 10201 and 20101 can come only from the ordering by account, not from insertion
  // order. Each line's local amount is 0.00005 rounded to 0.0000.
  foreignLine(2, 1, 10202, Money::parseOrThrow("0.0001"), Money(), half);
  foreignLine(2, 1, 10201, Money::parseOrThrow("0.0001"), Money(), half);
  foreignLine(2, 1, 20102, Money(), Money::parseOrThrow("0.0001"), half);
  foreignLine(2, 1, 20101, Money(), Money::parseOrThrow("0.0001"), half);
  db::Transaction tx(db());
  const JournalTotals t = WriteJournalTotals(db(), j(2, 1));
  tx.commit();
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
  // Only the header changes here, so the lines still carry currency 1 and rate 1 until
  // RepriceJournalRows brings them in step.
  db().exec("UPDATE Journals_1 SET Factor = :F, Curr_id = 2", {{"F", Money::parseOrThrow("1.5")}});
  const std::string before = testsupport::DumpBooks(db());
  // The first function is run again and again with a later statement failing each time, until a
  // run gets through. The second function checks the books after each failed run, and the
  // assertions further down see the result of the run that succeeded.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // The transaction lives inside the try block, so an exception destroys it uncommitted
        // before the handler ends. The books are therefore compared after the rollback. The
        // exception itself is swallowed because the dump is what tells whether the failure left a
        // trace.
        try {
          db::Transaction tx(db());
          // The firm's year is locked inside the same transaction and before the first journal row
          // is touched.
          LockFirmYear(db(), {1, 1});
          RepriceJournalRows(db(), j(2, 1));
          tx.commit();
        } catch (const std::exception&) {
        }
      },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n; });
  // A lower bound on the runs shows that the fault injection really reached the statements of the
  // re-pricing; with too few runs the rollback check would prove little.
  EXPECT_GT(runs, 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Curr_id = 2"), 2);
  // 10 at the new rate of 1.5 is 15. The debit is checked as the movement of period 2 and the
  // credit as the closing balance of period 12, which shows that the change is carried through the
  // later periods too.
  EXPECT_EQ(row(10201, 2).movement, (DebitCredit{Money::parseOrThrow("15"), Money()}));
  EXPECT_EQ(row(20101, 12).end, (DebitCredit{Money(), Money::parseOrThrow("15")}));
  EXPECT_EQ(db().query("SELECT Credits FROM Journals_1").scalar().asMoney(), Money::parseOrThrow("15"));
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  EXPECT_EQ(chainFaults(), "");
}

TEST_P(JournalWriteTest, DeleteIsRefusedInAClosedPeriodOrYearAndForAFinalizedJournal) {
  headerAt(2, 1, u(1));
  foreignLine(2, 1, 10201, u(10), Money(), u(1));
  struct Case {
    const char* label;
    const char* setup;
    const char* undo;
    // A closed period and a closed year both set closedPeriod in the exception; a finalized
    // journal leaves it false, so a caller can tell the two reasons apart.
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
    // The undo runs before the next case, so each refusal has a single cause. It also leaves the
    // journal open for the delete after the loop, which must succeed.
    db().exec(c.undo);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 1);
  }
  EXPECT_EQ(DeleteJournalEntry(db(), j(2, 1)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 0);
}

TEST_P(JournalWriteTest, FinalizingSwitchesOnlyBalancedSelectionsOutsideClosedPeriods) {
  using Scope = JournalSelection::Scope;
  // The arguments are period, journal, debit total, credit total and, for journal 2, the finalized
  // flag. Journal 2 starts finalized so that the first case can show a selection holding one
  // finalized and one open journal.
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
  // The cases run in order on the same journals, so each expected text includes what the earlier
  // cases changed; moving or removing one changes those after it. Balance is judged over the whole
  // selection: journal 3 alone has 4 against 6 and is refused, but with journal 4 it is 4 + 2 = 6
  // against 6 + 0 = 6 and both are switched.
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
    // The outcome alone is not enough: a refused selection must also leave the flag of each
    // journal as it was, so the flags are read back after every call.
    EXPECT_EQ(ChangeJournalsState(db(), {1, 1}, c.selection, c.finalize), c.outcome);
    EXPECT_EQ(posted(), c.after);
  }
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Period_id = 2");
  // The selection of all journals includes journal 1, which is finalized and lies in the closed
  // period 2, and that refuses the whole change. Numbers 3 to 5 lie in periods 3 and 4, so the
  // same change passes for them.
  EXPECT_EQ(ChangeJournalsState(db(), {1, 1}, {Scope::All}, false), JournalStateChange::ClosedPeriod);
  EXPECT_EQ(posted(), "1:1 2:0 3:1 4:1 5:1 ") << "nothing changes when one selected journal is in a closed period";
  EXPECT_EQ(ChangeJournalsState(db(), {1, 1}, {Scope::Numbers, 3, 5}, false), JournalStateChange::Changed);
  EXPECT_EQ(posted(), "1:1 2:0 3:0 4:0 5:0 ");
}

// ---- the editor's writers --------------------------------------------------------------

class JournalEditorWriteTest : public JournalWriteTest {
protected:
  // Declared before sink on purpose: members are initialised in declaration order and sink is
  // built from this string. Assertions print it to show why a write failed.
  std::string lastError;
  HelperSink sink{lastError, {}};

  // Number 0 asks the writer to give the next free number; any other value is the number wanted.
  // The defaults are currency 1 and rate 1, so local and foreign amounts are equal unless a test
  // sets another rate.
  static JournalHeader headerOn(int month, int day, std::int64_t number = 0) {
    JournalHeader h;
    h.number = number;
    h.date = *db::DateTime::fromParts(2024, month, day);
    h.currency = 1;
    h.factor = Money::fromUnits(1);
    return h;
  }
  // Sets only the foreign amounts. The local ones are left to the writer, which derives them from
  // the header's rate.
  static JournalLine lineOf(std::int64_t acc, Money debit, Money credit, std::int32_t cost = 0) {
    JournalLine l;
    l.account = acc;
    l.fDebits = debit;
    l.fCredits = credit;
    l.cost = cost;
    return l;
  }
  // The rules are, in order, the user stamped on the header, whether numbers run per period
  // instead of per year, and the number offered when the editor opened, with 0 for none.
  JournalOutcome saveHeader(const JournalRecType& stored, const JournalHeader& h, JournalHeaderRules rules = {1, false, 0}) {
    return SaveJournalHeader(db(), stored, h, rules, sink);
  }
  // A journal of period 2 with a debit and a credit line of `amount`.
  JournalRecType balancedJournal(Money amount) {
    // The header is saved first because the lines need the key that comes back with the number it
    // was given. The two lines go to different sides with the same amount, so the finished journal
    // balances.
    const JournalOutcome head = saveHeader(j(2, 0), headerOn(2, 10));
    EXPECT_TRUE(head.done()) << lastError;
    EXPECT_TRUE(SaveJournalLine(db(), head.journal, std::nullopt, lineOf(10201, amount, Money()), sink).done());
    EXPECT_TRUE(SaveJournalLine(db(), head.journal, std::nullopt, lineOf(20101, Money(), amount), sink).done());
    return head.journal;
  }
  // Runs `write` failing each of its statements in turn: after every failure
  // the books are as before and the outcome is Failed; the last run is Done.
  void failEachStatement(const std::function<JournalOutcome()>& write) {
    const std::string before = testsupport::DumpBooks(db());
    JournalOutcome last;
    // last is overwritten by every run. Inside the check it is the outcome of the run that just
    // failed, and after the loop it is that of the run in which no statement failed.
    const int runs = testsupport::FailEachStatement(
        books().faults(), [&] { last = write(); },
        [&](int n) {
          EXPECT_EQ(last.status, JournalOutcome::Status::Failed) << "statement " << n;
          EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n;
        });
    EXPECT_GT(runs, 3);
    EXPECT_TRUE(last.done()) << lastError;
  }
};

TEST_P(JournalEditorWriteTest, AHeaderSaveIsRefusedWithTheFirstCheckItFails) {
  // Takes number 1 in period 2, which the case of a taken number relies on.
  const JournalRecType stored = balancedJournal(u(10));
  ASSERT_EQ(stored.Journal_id, 1);
  struct Case {
    const char* label;
    std::int64_t number;
    int month, day;
    std::int32_t currency;
    const char* factor;
    JournalRefusal refusal;
  };
  // Each case breaks one rule and keeps the other values valid, so the refusal can be pinned to
  // that rule. 2147483648 is one above the largest 32-bit number, and 3000000000 would become
  // -1294967296 if it were narrowed before the check.
  const Case cases[] = {
      {"a number below 0", -1, 2, 10, 1, "1", JournalRefusal::BadNumber},
      {"a number past 32 bits", 2147483648LL, 2, 10, 1, "1", JournalRefusal::BadNumber},
      {"a number that would wrap to another journal", 3000000000LL, 2, 10, 1, "1", JournalRefusal::BadNumber},
      {"a number taken in the period", 1, 2, 10, 1, "1", JournalRefusal::NumberTaken},
      {"a date before the period", 0, 1, 31, 1, "1", JournalRefusal::DateOutOfPeriod},
      {"a date after the period", 0, 3, 1, 1, "1", JournalRefusal::DateOutOfPeriod},
      {"no currency", 0, 2, 10, 0, "1", JournalRefusal::BadCurrency},
      {"a rate of 0", 0, 2, 10, 1, "0", JournalRefusal::BadFactor},
      {"a negative rate", 0, 2, 10, 1, "-1", JournalRefusal::BadFactor},
  };
  const std::string before = testsupport::DumpBooks(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JournalHeader h = headerOn(c.month, c.day, c.number);
    h.currency = c.currency;
    h.factor = Money::parseOrThrow(c.factor);
    // Journal 0 in the key makes each case an attempt to create a header, so a check that let one
    // through would add a row and change the dump compared after the loop.
    const JournalOutcome out = saveHeader(j(2, 0), h);
    EXPECT_EQ(out.status, JournalOutcome::Status::Refused);
    EXPECT_EQ(out.refusal, c.refusal);
  }
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
  // The last number a journal can have is taken; then none is left to give.
  JournalOutcome last = saveHeader(j(2, 0), headerOn(2, 11, 2147483647LL));
  ASSERT_TRUE(last.done()) << lastError;
  EXPECT_EQ(last.journal.Journal_id, 2147483647);
  // With 2147483647 taken, the next number would be 2147483648, which does not fit. The writer
  // refuses instead of wrapping or looking for a gap, although 2 and many others are free.
  EXPECT_EQ(saveHeader(j(2, 0), headerOn(2, 11)).refusal, JournalRefusal::BadNumber);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 2);
}

TEST_P(JournalEditorWriteTest, NumbersAreGivenUnderTheLockAndAnOfferedNumberIsTakenAfresh) {
  const JournalRecType first = balancedJournal(u(1));
  EXPECT_EQ(first.Journal_id, 1);
  // Offered 2 when the editor opened; another session took 2 meanwhile.
  headerAt(2, 2, u(1));
  // The wanted number equals the offered one, so it counts as a suggestion and not as the user's
  // choice. Since 2 is taken by now, the writer gives 3. A taken number that was not offered is
  // refused as NumberTaken instead, as the header checks above show.
  const JournalOutcome out = saveHeader(j(2, 0), headerOn(2, 12, 2), {1, false, 2});
  ASSERT_TRUE(out.done()) << lastError;
  EXPECT_EQ(out.journal.Journal_id, 3);
  // Per period: period 5 starts at 1 whatever the year holds.
  const JournalOutcome own = saveHeader(j(5, 0), headerOn(5, 1), {1, true, 0});
  ASSERT_TRUE(own.done());
  // The year already holds numbers 1 to 3, so getting 1 here shows that only period 5 was looked
  // at.
  EXPECT_EQ(own.journal.Journal_id, 1);
  // The query returns the User_id itself, not a number of rows; the expected 1 is the user passed
  // in the rules.
  EXPECT_EQ(count("SELECT User_id FROM Journals_1 WHERE Period_id = 5"), 1) << "the saving user is stamped";
}

TEST_P(JournalEditorWriteTest, AHeaderFinalizedMeanwhileIsNotChanged) {
  const JournalRecType stored = balancedJournal(u(10));
  db().exec("UPDATE Journals_1 SET Posted = 1");  // another session finalized it
  const std::string before = testsupport::DumpBooks(db());
  struct Case {
    const char* label;
    JournalHeader header;
  };
  // Each attempt starts from the stored date, number, currency and rate and changes a single
  // field. Even the notes, which touch no amount, must be refused once the journal is finalized.
  JournalHeader notes = headerOn(2, 10, stored.Journal_id);
  notes.notes = std::string("changed");
  JournalHeader rate = headerOn(2, 10, stored.Journal_id);
  rate.factor = Money::parseOrThrow("2");
  const Case cases[] = {{"notes", notes}, {"rate", rate}, {"date", headerOn(2, 20, stored.Journal_id)},
                        {"number", headerOn(2, 10, 40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(saveHeader(stored, c.header).refusal, JournalRefusal::HeaderFinalized);
  }
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
}

TEST_P(JournalEditorWriteTest, ALineIsRefusedWithTheFirstCheckItFails) {
  // Makes 10202 an account that requires a cost centre, which the case of a missing cost centre
  // needs. 20101 stays without one and so refuses a line that names cost centre 3.
  db().exec("UPDATE Accounts SET Acc_cost = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10202");
  const JournalOutcome head = saveHeader(j(2, 0), headerOn(2, 10));
  ASSERT_TRUE(head.done());
  const JournalRecType journal = head.journal;
  ASSERT_TRUE(SaveJournalLine(db(), journal, std::nullopt, lineOf(10201, u(10), Money()), sink).done());
  struct Case {
    const char* label;
    // The key of the line as it was before the edit, or empty for a new line. It is what lets the
    // duplicate check tell a line from its own stored row.
    std::optional<JournalLineKey> before;
    JournalLine line;
    JournalRefusal refusal;
  };
  const Case cases[] = {
      {"an account already in the journal", std::nullopt, lineOf(10201, u(5), Money()), JournalRefusal::AccountTwice},
      {"a line changed to an account already there", JournalLineKey{10201, 0}, lineOf(10201, u(5), Money()),
       JournalRefusal::None},
      {"account 0", std::nullopt, lineOf(0, u(5), Money()), JournalRefusal::BadAccount},
      {"an unknown account", std::nullopt, lineOf(99999, u(5), Money()), JournalRefusal::BadAccount},
      {"a negative amount", std::nullopt, lineOf(20101, Money::parseOrThrow("-5"), Money()), JournalRefusal::BadAmount},
      {"neither amount", std::nullopt, lineOf(20101, Money(), Money()), JournalRefusal::BadAmount},
      {"both amounts", std::nullopt, lineOf(20101, u(5), u(5)), JournalRefusal::BothSides},
      {"a cost centre missing", std::nullopt, lineOf(10202, u(5), Money()), JournalRefusal::CostNeeded},
      {"a cost centre not taken", std::nullopt, lineOf(20101, u(5), Money(), 3), JournalRefusal::CostNotAllowed},
      {"a main account", std::nullopt, lineOf(102, u(5), Money()), JournalRefusal::MainAccount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The dump is taken anew for each case because the accepted one really changes the books: it
    // lowers the line of account 10201 from 10 to 5.
    const std::string before = testsupport::DumpBooks(db());
    const JournalOutcome out = SaveJournalLine(db(), journal, c.before, c.line, sink);
    if (c.refusal == JournalRefusal::None) {
      EXPECT_TRUE(out.done()) << "its own account is no duplicate";
      continue;
    }
    EXPECT_EQ(out.status, JournalOutcome::Status::Refused);
    EXPECT_EQ(out.refusal, c.refusal);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
  // The guards of the journal come first, read under the lock.
  const std::string before = testsupport::DumpBooks(db());
  // The lines tried from here on would be valid, so only the state of the journal can refuse them.
  // Each state is undone before the next is set, and the final dump shows that neither the refused
  // saves nor the refused deletes left anything behind.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Period_id = 2");
  EXPECT_EQ(SaveJournalLine(db(), journal, std::nullopt, lineOf(20101, Money(), u(5)), sink).refusal,
            JournalRefusal::ClosedPeriod);
  EXPECT_EQ(DeleteJournalLine(db(), journal, {10201, 0}, sink).refusal, JournalRefusal::ClosedPeriod);
  db().exec("UPDATE Fiscal_Periods SET Closed = 0");
  db().exec("UPDATE Journals_1 SET Posted = 1");
  EXPECT_EQ(SaveJournalLine(db(), journal, std::nullopt, lineOf(20101, Money(), u(5)), sink).refusal,
            JournalRefusal::Finalized);
  EXPECT_EQ(DeleteJournalLine(db(), journal, {10201, 0}, sink).refusal, JournalRefusal::Finalized);
  db().exec("UPDATE Journals_1 SET Posted = 0");
  // Journal 77 does not exist, and that is reported with the same refusal as a finalized journal.
  // The Posted flag was cleared just before, so the refusal comes from the absent journal alone.
  EXPECT_EQ(SaveJournalLine(db(), j(2, 77), std::nullopt, lineOf(20101, Money(), u(5)), sink).refusal,
            JournalRefusal::Finalized)
      << "a journal deleted meanwhile takes no lines";
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
}

TEST_P(JournalEditorWriteTest, ALineSaveWritesTheRowTotalsBothBalancesAndTheMark) {
  JournalHeader h = headerOn(2, 10);
  h.factor = Money::parseOrThrow("3.75");
  const JournalOutcome head = saveHeader(j(2, 0), h);
  ASSERT_TRUE(head.done());
  const JournalRecType journal = head.journal;
  // The header save may have set the mark, so it is cleared here. Finding it set after the two
  // line saves then proves that a line save sets it.
  SetFinalsRebuild(db(), {1, 1}, false);
  JournalLine debit = lineOf(10201, u(100), Money());
  debit.remarks = std::string("first");
  ASSERT_TRUE(SaveJournalLine(db(), journal, std::nullopt, debit, sink).done());
  ASSERT_TRUE(SaveJournalLine(db(), journal, std::nullopt, lineOf(20101, Money(), u(100)), sink).done());
  // 100 at a rate of 3.75 is 375, expected in the line, in the header's total and in the account
  // balances.
  EXPECT_EQ(db().query("SELECT Debits FROM Journals_2 WHERE Acc_id = 10201").scalar().asMoney().toString(), "375.0000");
  EXPECT_EQ(db().query("SELECT Remarks FROM Journals_2 WHERE Acc_id = 10201").scalar().toText(), "first");
  // The debit line was saved when the journal had no credit line yet, so its counter account can
  // only have been filled in by the later save of 20101. A line save must update the other lines
  // of the journal as well as its own.
  EXPECT_EQ(db().query("SELECT Acc_2 FROM Journals_2 WHERE Acc_id = 10201").scalar().asInt(), 20101);
  EXPECT_EQ(db().query("SELECT Credits FROM Journals_1").scalar().asMoney().toString(), "375.0000");
  EXPECT_EQ(row(20101, 12).end, (DebitCredit{Money(), u(375)}));
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  // The debit line moves to another account: both accounts follow.
  ASSERT_TRUE(SaveJournalLine(db(), journal, JournalLineKey{10201, 0}, lineOf(10202, u(100), Money()), sink).done());
  // Moving a line takes its amount out of the old account and puts it into the new one, and the
  // credit line's counter account follows. Missing any of the three would leave the books
  // inconsistent while the journal still balanced.
  EXPECT_EQ(row(10201, 2).movement, (DebitCredit{}));
  EXPECT_EQ(row(10202, 2).movement, (DebitCredit{u(375), Money()}));
  EXPECT_EQ(db().query("SELECT Acc_2 FROM Journals_2 WHERE Acc_id = 20101").scalar().asInt(), 10202);
  // The key names the line as it was before the move. The save finds no such row and ends as
  // Failed, not Refused, so an edit of a vanished line is not turned into a new line.
  EXPECT_EQ(SaveJournalLine(db(), journal, JournalLineKey{10201, 0}, lineOf(10203, u(100), Money()), sink).status,
            JournalOutcome::Status::Failed)
      << "a line that is gone is not written again";
  // Without its only credit line the journal counts 0 credits, and the closing balance of 20101 in
  // period 12 goes back to zero.
  ASSERT_TRUE(DeleteJournalLine(db(), journal, {20101, 0}, sink).done());
  EXPECT_EQ(row(20101, 12).end, (DebitCredit{}));
  EXPECT_EQ(db().query("SELECT CCount FROM Journals_1").scalar().asInt(), 0);
  EXPECT_EQ(chainFaults(), "");
}

// A line's save or delete takes its period's movement from the lines as they
// stand after it, not from the stored movement plus the line's change: a
// movement left stale (the year marked for a rebuild) is set right, and the
// later rows follow it.
TEST_P(JournalEditorWriteTest, ALineWriteTakesItsPeriodsMovementFromTheLinesWhateverWasStored) {
  struct Case {
    const char* label;
    // Only these accounts are made stale, because a write corrects the movement of the accounts it
    // touches; a moved line touches both its old and its new account.
    std::vector<std::int64_t> stale;  // the accounts the write touches
    std::function<JournalOutcome(const JournalRecType&)> write;
  };
  const Case cases[] = {
      {"a new line", {10202},
       [&](const JournalRecType& j) { return SaveJournalLine(db(), j, std::nullopt, lineOf(10202, u(3), Money()), sink); }},
      {"a line changed in place", {10201},
       [&](const JournalRecType& j) {
         return SaveJournalLine(db(), j, JournalLineKey{10201, 0}, lineOf(10201, u(12), Money()), sink);
       }},
      {"a line moved to another account", {10201, 10202},
       [&](const JournalRecType& j) {
         return SaveJournalLine(db(), j, JournalLineKey{10201, 0}, lineOf(10202, u(10), Money()), sink);
       }},
      {"a line deleted", {10201}, [&](const JournalRecType& j) { return DeleteJournalLine(db(), j, {10201, 0}, sink); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case works on a journal of its own, but all of them stay in period 2. The movement
    // expected later is therefore the sum over the lines of several journals, not just of the one
    // written here.
    const JournalRecType journal = balancedJournal(u(10));
    ASSERT_EQ(chainFaults(), "");
    // For the new line in the first case, 10202 has no earlier lines. Adding 3 to the stale 999
    // would give 1002, while summing the lines gives the correct 3.
    for (std::int64_t acc : c.stale)
      db().exec("UPDATE Acc_Periods SET Debits = :M WHERE Period_id = 2 AND Acc_id = :A", {{"M", u(999)}, {"A", acc}});
    ASSERT_TRUE(c.write(journal).done()) << lastError;
    EXPECT_EQ(chainFaults(), "");
  }
}

TEST_P(JournalEditorWriteTest, EveryWriterFailingAtEachStatementLeavesTheBooksAsTheyWere) {
  // The blocks build on each other. The last run of every block succeeds, so the line added on
  // 10202 is the one moved to 10203 and then deleted, and the header of period 3 made first is the
  // one dropped at the end.
  const JournalRecType journal = balancedJournal(u(10));
  {
    SCOPED_TRACE("a new header");
    failEachStatement([&] { return saveHeader(j(3, 0), headerOn(3, 1)); });
  }
  {
    SCOPED_TRACE("a new line");
    failEachStatement([&] { return SaveJournalLine(db(), journal, std::nullopt, lineOf(10202, u(4), Money()), sink); });
  }
  {
    SCOPED_TRACE("a changed line");
    failEachStatement(
        [&] { return SaveJournalLine(db(), journal, JournalLineKey{10202, 0}, lineOf(10203, u(6), Money()), sink); });
  }
  {
    SCOPED_TRACE("a line deleted");
    failEachStatement([&] { return DeleteJournalLine(db(), journal, {10203, 0}, sink); });
  }
  {
    SCOPED_TRACE("a renumbered and re-priced header");
    // The journal is back to its two original lines at this point. One save changes its date,
    // number and rate together, so both lines must take number 9 and their 10 must become 15 at
    // the rate of 1.5.
    JournalHeader h = headerOn(2, 15, 9);
    h.factor = Money::parseOrThrow("1.5");
    failEachStatement([&] { return saveHeader(journal, h); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Journal_id = 9"), 2);
    EXPECT_EQ(row(20101, 2).movement, (DebitCredit{Money(), Money::parseOrThrow("15")}));
  }
  {
    SCOPED_TRACE("an empty journal dropped");
    // The query yields the number of the one journal in period 3, not a count of rows; it is the
    // header saved in the first block.
    const auto empty = static_cast<std::int32_t>(count("SELECT Journal_id FROM Journals_1 WHERE Period_id = 3"));
    failEachStatement([&] { return DropEmptyJournal(db(), {1, 1, 3, empty}, sink); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Period_id = 3"), 0);
  }
  EXPECT_EQ(chainFaults(), "");
}

TEST_P(JournalEditorWriteTest, AnEmptyJournalIsDroppedOnlyWhenItIsStillEmptyOpenAndUnfinalized) {
  struct Case {
    const char* label;
    const char* change;  // what another session did meanwhile
    JournalRefusal refusal;
  };
  const Case cases[] = {
      {"a line added meanwhile",
       "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, FDebits, Debits) "
       "VALUES (1, 1, 4, 1, 10201, 0, 0, 0)",
       JournalRefusal::HasLines},
      {"finalized", "UPDATE Journals_1 SET Posted = 1", JournalRefusal::HeaderFinalized},
      {"its period closed", "UPDATE Fiscal_Periods SET Closed = 1 WHERE Period_id = 4", JournalRefusal::ClosedPeriod},
      {"its year closed", "UPDATE Fiscal_Years SET Closed = 1", JournalRefusal::ClosedPeriod},
      {"nothing", "", JournalRefusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both journal tables are emptied after each case, so the new journal gets number 1 every
    // time. The insert in the first case relies on that, as it names period 4 and journal 1
    // directly.
    const JournalOutcome head = saveHeader(j(4, 0), headerOn(4, 2));
    ASSERT_TRUE(head.done()) << lastError;
    if (*c.change) db().exec(c.change);
    const JournalOutcome out = DropEmptyJournal(db(), head.journal, sink);
    EXPECT_EQ(out.refusal, c.refusal);
    // The header disappears only in the case without a refusal. A line added meanwhile must also
    // survive, which the count of lines checks.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), c.refusal == JournalRefusal::None ? 0 : 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), c.refusal == JournalRefusal::HasLines ? 1 : 0);
    // Everything a case may have changed is reset, so that no flag or row from one case can cause
    // the refusal in the next.
    db().exec("DELETE FROM Journals_2");
    db().exec("DELETE FROM Journals_1");
    db().exec("UPDATE Fiscal_Periods SET Closed = 0");
    db().exec("UPDATE Fiscal_Years SET Closed = 0");
  }
}

TEST_P(JournalEditorWriteTest, TotalsKeptLineByLineEqualTheTotalsOfTheLinesAfterManyEdits) {
  // A rate that rounds: the header's local totals are the rate times the
  // totals, not the sum of the lines' rounded amounts.
  JournalHeader h = headerOn(2, 10);
  h.factor = Money::parseOrThrow("1.3333");
  const JournalOutcome head = saveHeader(j(2, 0), h);
  ASSERT_TRUE(head.done()) << lastError;
  const JournalRecType journal = head.journal;
  std::vector<std::int64_t> leaves;
  // The filter leaves out main accounts and accounts that need a cost centre, so no randomly
  // chosen account can be refused for either reason.
  const db::RecordSet chart = db().query(
      "SELECT Acc_id FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_main = 0 AND Acc_cost = 0 ORDER BY Acc_id");
  for (const db::Row& r : chart.rows()) leaves.push_back(r[0].asInt());
  ASSERT_GE(leaves.size(), 6u);

  // The lines, the header's totals and every line's counter account as the
  // editor's walk over all lines gives them (credit lines after debit lines
  // by amount, then account).
  struct Line {
    std::int64_t acc, acc2;
    Money fd, fc, c;
  };
  // Works out from the stored lines what the header should hold, independently of the writer's
  // running totals. It returns one text in the same layout as stored, so a single comparison
  // covers amounts and counts.
  auto expected = [&] {
    const db::RecordSet rs = db().query(
        "SELECT Acc_id, Acc_2, FDebits, FCredits, Credits FROM Journals_2 WHERE Journal_id = :J AND Period_id = 2",
        {{"J", journal.Journal_id}});
    std::vector<Line> lines;
    for (const db::Row& r : rs.rows()) lines.push_back({r[0].asInt(), r[1].asInt(), r[2].asMoney(), r[3].asMoney(), r[4].asMoney()});
    // Debit lines have a local credit of 0 and so come first, in account order. Credit lines
    // follow by amount, so the first credit account is that of the smallest credit, with the lower
    // account winning a tie.
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.c != b.c ? a.c < b.c : a.acc < b.acc; });
    std::int64_t firstDebit = 0, firstCredit = 0;
    for (const Line& l : lines) {
      if (firstDebit == 0 && l.fd > Money()) firstDebit = l.acc;
      if (firstCredit == 0 && l.fc > Money()) firstCredit = l.acc;
    }
    Money fd, fc;
    int dc = 0, cc = 0;
    std::string out;
    for (const Line& l : lines) {
      if (l.fd > Money()) {
        fd += l.fd;
        ++dc;
      } else {
        fc += l.fc;
        ++cc;
      }
      const std::int64_t counter = l.fd > Money() ? firstCredit : firstDebit;
      // A wrong counter account is written in front of the totals. The text can then no longer
      // equal the header's, and the failure message names the line.
      if (l.acc2 != counter) out += "line " + std::to_string(l.acc) + " counter " + std::to_string(l.acc2) + "\n";
    }
    const Money rate = Money::parseOrThrow("1.3333");
    return out + fd.toString() + " " + fc.toString() + " " + LocalAmount(fd, rate).toString() + " " +
           LocalAmount(fc, rate).toString() + " " + std::to_string(dc) + " " + std::to_string(cc);
  };
  auto stored = [&] {
    const db::RecordSet rs = db().query("SELECT FDebits, FCredits, Debits, Credits, DCount, CCount FROM Journals_1 "
                                        "WHERE Journal_id = :J AND Period_id = 2",
                                        {{"J", journal.Journal_id}});
    std::string out;
    for (std::size_t c = 0; c < 6; ++c) out += (c ? " " : "") + rs.value(0, c).toText();
    return out;
  };

  // The seed is fixed and this generator's sequence is set by the C++ standard, so a failing step
  // number can be reproduced by running the test again.
  std::mt19937 random(34);
  // Only the keys are used; the values stay default lines. It mirrors which accounts the journal
  // holds, so the loop can pick valid edits without querying.
  std::map<std::int64_t, Line> held;  // the journal's lines by account
  int edits = 0, deletes = 0, inserts = 0;
  for (int step = 0; step < 120; ++step) {
    const std::int64_t acc = leaves[random() % leaves.size()];
    // The 1 keeps the amount above zero, since a line with neither amount is refused.
    const Money amount = Money::fromRaw(static_cast<std::int64_t>(1 + random() % 2000000));
    const bool debit = random() % 2 == 0;
    const JournalLine line = lineOf(acc, debit ? amount : Money(), debit ? Money() : amount);
    // An empty journal forces an insert. Otherwise 0 and 1 insert when the account is free, 3
    // deletes, and 2 edits; 0 and 1 also become edits when the drawn account already has a line.
    const int choice = held.empty() ? 0 : static_cast<int>(random() % 4);
    JournalOutcome out;
    if (choice <= 1 && !held.count(acc)) {  // a new line
      out = SaveJournalLine(db(), journal, std::nullopt, line, sink);
      held[acc] = {};
      ++inserts;
    } else {
      auto it = held.begin();
      std::advance(it, static_cast<long>(random() % held.size()));
      const std::int64_t was = it->first;
      if (choice == 3) {
        out = DeleteJournalLine(db(), journal, {was, 0}, sink);
        held.erase(it);
        ++deletes;
      } else {  // the line takes another amount, side or account
        // Moving a line onto another line's account would be refused as a duplicate, so the step
        // is skipped. Keeping the same account is allowed and changes only the amount or side.
        if (acc != was && held.count(acc)) continue;
        out = SaveJournalLine(db(), journal, JournalLineKey{was, 0}, line, sink);
        held.erase(it);
        held[acc] = {};
        ++edits;
      }
    }
    ASSERT_TRUE(out.done()) << "step " << step << ": " << lastError;
    if (held.empty()) continue;  // the header of a journal without lines keeps what it carried
    ASSERT_EQ(stored(), expected()) << "step " << step;
  }
  // These bounds make sure that the random walk did a fair number of each operation, since skipped
  // steps and a small chart could otherwise thin them out.
  EXPECT_GE(inserts, 20);
  EXPECT_GE(edits, 20);
  EXPECT_GE(deletes, 10);
  // Emptied, the header keeps its last totals; the next line starts afresh.
  for (const auto& [acc, line] : held) ASSERT_TRUE(DeleteJournalLine(db(), journal, {acc, 0}, sink).done()) << lastError;
  ASSERT_TRUE(SaveJournalLine(db(), journal, std::nullopt, lineOf(leaves[0], Money(), u(3)), sink).done());
  EXPECT_EQ(stored(), expected());
  // 3 at a rate of 1.3333 is 3.9999. The counts of 0 debits and 1 credit show that nothing of the
  // totals kept by the empty header was added to the new line.
  EXPECT_EQ(stored(), "0.0000 3.0000 0.0000 3.9999 0 1");
  EXPECT_EQ(chainFaults(), "");
}

// GoogleTest instantiates parameterised tests by the name of their fixture, so this derived
// fixture needs its own line; the one for JournalWriteTest does not cover it.
TEST_ON_BOTH_ENGINES(JournalEditorWriteTest);

// Every journal's header carries its lines' totals and counts.
std::string headerFaults(db::Connection& conn) {
  // The lines are summed by subqueries matched on firm, year, period and journal, since the same
  // journal number can occur in different periods. The two sums are computed columns, so their
  // type is given as Money explicitly to be read as amounts.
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
    const Money ld = r[6].moneyOrZero(), lc = r[7].moneyOrZero();
    // The header must agree with its lines in both foreign totals, and its debit and credit counts
    // together must equal the number of lines.
    if (!(r[2].asMoney() == ld) || !(r[3].asMoney() == lc) || r[4].asInt() + r[5].asInt() != n)
      faults += "journal " + r[0].toText() + "/" + r[1].toText() + " totals differ from its lines\n";
    // This check fits journals written as balanced pairs, as the saving process below does. An odd
    // number of lines or unequal sides means that a journal was committed in part.
    if (n % 2 != 0 || !(ld == lc)) faults += "journal " + r[0].toText() + "/" + r[1].toText() + " is half-written\n";
  }
  return faults;
}

TEST_P(JournalWriteTest, AProcessKilledWhileSavingLeavesOnlyWholeJournals) {
  // The seed fixes the delays drawn for the kills, but where a kill lands in the saver's work
  // still depends on timing.
  std::mt19937 random(20240601);
  int journal = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Numbering goes on after the highest committed journal, so a new round does not collide with
    // the rows that earlier rounds left.
    const int firstJournal = journal + 1;
    // The saving process: journals of two balanced lines, each journal
    // (header and both lines) one transaction, as fast as it can.
    const testsupport::KillRound k = testsupport::RunAndKill(
        [&](int ready) {
          // The saver opens a connection of its own instead of using the one the test holds, so
          // killing it cannot disturb the test's connection.
          auto conn = books().open();
          for (int n = firstJournal;; ++n) {
            const int period = n % 12 + 1;
            db::Transaction tx(*conn);
            // Both lines take the same amount, which differs from journal to journal. Their
            // periods follow n, so the kills hit writes in all twelve periods.
            if (!trySaveLine(*conn, period, n, 10201, Money::fromRaw(10000 + n), Money()).done() ||
                !trySaveLine(*conn, period, n, 20101, Money(), Money::fromRaw(10000 + n)).done())
              _exit(3);
            tx.commit();
            // Signals once, after the first commit and not before, so that a killed round has at
            // least one whole journal to check.
            if (n == firstJournal) {
              // Saving is under way: the parent may kill from now on.
              const char one = 1;
              // Leaves with _exit so that the child process does not run the exit handlers and
              // buffered output it shares with the test program. The separate codes 2 and 3 tell a
              // failed signal from a failed save.
              if (write(ready, &one, 1) != 1) _exit(2);
            }
          }
        },
        std::chrono::milliseconds(60000), std::chrono::milliseconds(random() % 150));
    ASSERT_TRUE(k.started) << "the saver committed its first journal";
    // The saver's loop has no normal end, so any other way of stopping means that a save, a commit
    // or the signal went wrong.
    ASSERT_TRUE(k.killed()) << "the saver ran until it was killed";
    // A new connection reads what the database holds after the kill. The headers are compared with
    // their lines, and the account balances are checked on their own by chainFaults.
    auto conn = books().open();
    EXPECT_EQ(headerFaults(*conn), "");
    EXPECT_EQ(chainFaults(), "");
    // Takes the highest number that was committed, so the number of a journal lost in the kill is
    // used again in the next round. COALESCE covers a table without journals.
    journal = static_cast<int>(conn->query("SELECT COALESCE(MAX(Journal_id), 0) FROM Journals_1").scalar().asInt());
  }
  EXPECT_GT(journal, 20) << "the saver got journals written between the kills";
}

TEST_ON_BOTH_ENGINES(JournalWriteTest);

}  // namespace
