// Many two-line journals in one transaction of the caller (CheckOutJournals
// with a CheckOutBatch), on both engines: the books equal those of one
// CheckOutJournal per journal, a document's journals are written all or
// none, a failed statement spoils the batch, and another session's journal
// waits for the batch and numbers after it.
#include "tests/db/ledger/LedgerFixture.h"

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace {

using namespace ledgertest;

class CheckOutBatchTest : public LedgerTest {
protected:
  // Dates are whole numbers in the form year, month, day: 20240310 is 10 March 2024 and falls into
  // period 3. The first account is debited and the second credited with the same amount, which
  // makes the two lines of a journal.
  static CheckOutEntry entry(std::int32_t date, std::int64_t debit, std::int64_t credit, Money amount,
                             std::int32_t cost = 0) {
    return {date, cost, "posted " + std::to_string(date), debit, credit, amount};
  }

  // Journals 4 of period 3 and 9 of period 5 are there before.
  void presetJournals() {
    // The two headers set the starting points for numbering. The next journal is number 5 in
    // period 3 and 10 in period 5, and since 9 is the greatest number of the year, numbering
    // through the year goes on at 10.
    header(3, 4, u(1), u(1));
    header(5, 9, u(1), u(1));
  }

  void dropWrittenJournals() {
    // All lines can go because the two preset journals are headers without lines. The headers
    // themselves must stay, or the next round would number from 1.
    db().exec("DELETE FROM Journals_2");
    db().exec("DELETE FROM Journals_1 WHERE NOT ((Period_id = 3 AND Journal_id = 4) OR (Period_id = 5 AND Journal_id = 9))");
  }

  std::string lastError;
  // The sink puts its message into lastError, and the assertions print it. It is built from that
  // string, so lastError is declared before it.
  HelperSink sink{lastError, {}};
};

// The documents of a run: single journals and one of two (an adjustment).
const std::vector<std::vector<CheckOutEntry>>& documents() {
  // The list is built at the first call and then kept, so the reference stays valid and both ways
  // of writing get identical input. Its four documents hold five journals, and the third document
  // has two of them.
  static const std::vector<std::vector<CheckOutEntry>> docs = [] {
    auto e = [](std::int32_t date, std::int64_t d, std::int64_t c, std::int64_t units) {
      return CheckOutEntry{date, 0, "posted", d, c, Money::fromUnits(units)};
    };
    return std::vector<std::vector<CheckOutEntry>>{{e(20240310, 10201, 20101, 40)},
                                                  {e(20240520, 20101, 10201, 15)},
                                                  {e(20240311, 10201, 20101, 7), e(20240311, 20101, 10201, 3)},
                                                  {e(20240101, 10202, 20101, 12)}};
  }();
  return docs;
}

TEST_P(CheckOutBatchTest, ABatchWritesTheBooksOneWriteAtATimeWrites) {
  presetJournals();
  DoRebuild(db(), {1, 1});  // each case starts from rebuilt books, as it leaves them
  const std::string before = testsupport::DumpBooks(db());
  struct Case {
    const char* label;
    JournalNumbering numbering;
    BalanceUpkeep upkeep;
    // Per period the journals take 5 in period 3, 10 in period 5, then 6 and 7 in period 3, and 1
    // in the still empty period 1. Through the year they take 10 to 14 in the order of writing,
    // whatever their period.
    std::vector<JournalRecType> expected;  // in the documents' order
  } cases[] = {
      {"per period, balances recomputed", JournalNumbering::PerPeriod, BalanceUpkeep::Recompute,
       {{1, 1, 3, 5}, {1, 1, 5, 10}, {1, 1, 3, 6}, {1, 1, 3, 7}, {1, 1, 1, 1}}},
      {"per period, the mark only", JournalNumbering::PerPeriod, BalanceUpkeep::MarkOnly,
       {{1, 1, 3, 5}, {1, 1, 5, 10}, {1, 1, 3, 6}, {1, 1, 3, 7}, {1, 1, 1, 1}}},
      {"through the year, balances recomputed", JournalNumbering::PerYear, BalanceUpkeep::Recompute,
       {{1, 1, 3, 10}, {1, 1, 5, 11}, {1, 1, 3, 12}, {1, 1, 3, 13}, {1, 1, 1, 14}}},
      {"through the year, the mark only", JournalNumbering::PerYear, BalanceUpkeep::MarkOnly,
       {{1, 1, 3, 10}, {1, 1, 5, 11}, {1, 1, 3, 12}, {1, 1, 3, 13}, {1, 1, 1, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CheckOutRules rules{1, 1, 7, c.numbering, c.upkeep};
    std::vector<JournalRecType> oneByOne;
    for (const auto& doc : documents())
      for (const CheckOutEntry& e : doc) {
        CheckOutResult r;
        ASSERT_TRUE(CheckOutJournal(db(), rules, e, sink, &r)) << lastError;
        oneByOne.push_back(r.journal);
      }
    EXPECT_EQ(oneByOne, c.expected);
    // This dump is the yardstick for the batch. It includes the balances and the mark as this
    // upkeep leaves them, so a batch that treats either differently is noticed.
    const std::string expected = testsupport::DumpBooks(db());
    dropWrittenJournals();
    // Deleting the rows does not take their amounts out of the balances, so a rebuild follows. The
    // assertion after it makes sure that the batch starts from the same books as the single writes
    // did.
    DoRebuild(db(), {1, 1});
    ASSERT_EQ(testsupport::DumpBooks(db()), before);

    std::vector<JournalRecType> batched, written;
    {
      // The caller owns the transaction and the batch lives inside it. Several documents are
      // written before the one commit, and the dump is compared after it.
      db::Transaction tx(db());
      CheckOutBatch batch;
      for (const auto& doc : documents()) {
        ASSERT_TRUE(CheckOutJournals(db(), rules, doc, sink, batch, written)) << lastError;
        // The vector holds the journals of the latest call and not of the whole batch, so they are
        // collected after each document.
        ASSERT_EQ(written.size(), doc.size());
        batched.insert(batched.end(), written.begin(), written.end());
      }
      tx.commit();
    }
    EXPECT_EQ(batched, c.expected);
    EXPECT_EQ(testsupport::DumpBooks(db()), expected);
    dropWrittenJournals();
    DoRebuild(db(), {1, 1});
  }
}

TEST_P(CheckOutBatchTest, ADocumentsJournalsAreWrittenAllOrNone) {
  // Period 4 is closed so that 10 April has a period that refuses it, while 5 January 2025 has no
  // period at all. The two cases must give different outcomes.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 4");
  const CheckOutEntry good = entry(20240310, 10201, 20101, u(10));
  struct Case {
    const char* label;
    CheckOutEntry second;
    CheckOutOutcome outcome;
  } cases[] = {
      {"no amount", entry(20240310, 20101, 10201, u(0)), CheckOutOutcome::BadAmount},
      {"a negative amount", entry(20240310, 20101, 10201, u(-5)), CheckOutOutcome::BadAmount},
      {"one account on both sides", entry(20240310, 10201, 10201, u(5)), CheckOutOutcome::SameAccount},
      {"a main account", entry(20240310, 102, 10201, u(5)), CheckOutOutcome::NotLeafAccount},
      {"an account the year does not have", entry(20240310, 10201, 99999, u(5)), CheckOutOutcome::NotLeafAccount},
      {"a date in no period", entry(20250105, 20101, 10201, u(5)), CheckOutOutcome::NoPeriod},
      {"a date in a closed period", entry(20240410, 20101, 10201, u(5)), CheckOutOutcome::ClosedPeriod},
  };
  const std::string before = testsupport::DumpBooks(db());
  const CheckOutRules rules{1, 1, 7};
  // One transaction and one batch span all the refusals. A refusal is found before anything is
  // written, so unlike a failed statement it leaves both usable.
  db::Transaction tx(db());
  CheckOutBatch batch;
  std::vector<JournalRecType> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The valid entry comes first. A writer that checked and wrote entry by entry would already
    // have stored it when it met the bad second one.
    const CheckOutEntry doc[] = {good, c.second};
    // The outcome starts as Written, so a refusal that forgets to set it fails the comparison
    // below.
    CheckOutOutcome outcome = CheckOutOutcome::Written;
    lastError.clear();
    EXPECT_FALSE(CheckOutJournals(db(), rules, doc, sink, batch, written, &outcome));
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(lastError.empty());
    // The dump runs inside the open transaction and would also see uncommitted rows, so equality
    // means that nothing was written, not merely that nothing was committed.
    EXPECT_EQ(testsupport::DumpBooks(db()), before) << "the first journal was not written either";
  }
  // A closed year refuses as its closed period would.
  db().exec("UPDATE Fiscal_Years SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
  {
    // This batch begins after the year was closed, and the one from the refusals is kept for the
    // write that follows.
    CheckOutBatch fresh;
    CheckOutOutcome outcome = CheckOutOutcome::Written;
    EXPECT_FALSE(CheckOutJournals(db(), rules, std::span(&good, 1), sink, fresh, written, &outcome));
    EXPECT_EQ(outcome, CheckOutOutcome::ClosedPeriod);
  }
  db().exec("UPDATE Fiscal_Years SET Closed = 0 WHERE Firm_id = 1 AND Year_id = 1");
  // The refusals took no number, and the transaction goes on.
  ASSERT_TRUE(CheckOutJournals(db(), rules, std::span(&good, 1), sink, batch, written)) << lastError;
  // The journal gets number 1 of period 3 although the same valid entry was offered in each
  // refused document before.
  EXPECT_EQ(written, (std::vector<JournalRecType>{{1, 1, 3, 1}}));
  tx.commit();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 2);
}

TEST_P(CheckOutBatchTest, AFailureAtAnyStatementSpoilsTheBatchAndLeavesTheBooksAsTheyWere) {
  // The writes go through their own connection, while the dumps use db(). The comparison therefore
  // shows what another session finds after the failure.
  auto conn = books().open();
  const std::string before = testsupport::DumpBooks(db());
  const CheckOutRules rules{1, 1, 1, JournalNumbering::PerPeriod, BalanceUpkeep::MarkOnly};
  bool done = false, laterRefused = false;
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // The lambda runs once for each statement to fail and once more to the end, so both flags
        // must start afresh or a result of an earlier run would count.
        done = false;
        laterRefused = false;
        try {
          db::Transaction tx(*conn);
          CheckOutBatch batch;
          std::vector<JournalRecType> written;
          for (const auto& doc : documents()) {
            if (!CheckOutJournals(*conn, rules, doc, sink, batch, written)) {
              // Once a statement failed, the batch writes nothing more.
              CheckOutOutcome outcome = CheckOutOutcome::Written;
              // The first document is valid in itself, so a refusal with the outcome Failed can
              // come only from the spoilt batch.
              laterRefused = !CheckOutJournals(*conn, rules, documents()[0], sink, batch, written, &outcome) &&
                             outcome == CheckOutOutcome::Failed;
              // Leaving without a commit lets the transaction roll back as it goes out of scope.
              // This takes away the documents that were written before the failure.
              return;
            }
          }
          tx.commit();
          done = true;
        } catch (const db::Error&) {
          // BEGIN or COMMIT failed: the transaction is gone.
          laterRefused = true;
        }
      },
      [&](int n) {
        SCOPED_TRACE("statement " + std::to_string(n));
        EXPECT_FALSE(done);
        EXPECT_TRUE(laterRefused);
        EXPECT_EQ(testsupport::DumpBooks(db()), before);
      });
  EXPECT_GT(runs, 8);
  EXPECT_TRUE(done) << "the run that reached its end wrote the journals";
  // Five journals with two lines each come from the one run that committed. Any remnant of a
  // failed run would raise these counts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 10);
}

// While a batch's transaction is open, another session writes a journal of
// the same period: it waits for the batch and numbers after its journals.
TEST_P(CheckOutBatchTest, AnotherSessionsJournalWaitsForTheBatchAndNumbersAfterIt) {
  auto first = books().open();
  auto second = books().open();
  std::string secondError;
  // The second session reports into its own string, because both threads may write a message at
  // the same time.
  HelperSink secondSink{secondError, {}};
  const CheckOutRules rules{1, 1, 1};
  db::Transaction tx(*first);
  CheckOutBatch batch;
  std::vector<JournalRecType> written;
  for (int i = 0; i < 2; ++i) {
    const CheckOutEntry e = entry(20240310, 10201, 20101, u(10));
    ASSERT_TRUE(CheckOutJournals(*first, rules, std::span(&e, 1), sink, batch, written)) << lastError;
  }
  CheckOutResult secondResult;
  bool secondWritten = false;
  // An exception that leaves a thread's function ends the whole process, so it is kept here and
  // thrown again in the main thread after the join.
  std::exception_ptr failure;
  std::thread other([&] {
    try {
      secondWritten = CheckOutJournal(*second, rules, entry(20240312, 20101, 10201, u(4)), secondSink, &secondResult);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Long enough for the other session to reach the lock and wait there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The batch writes once more while the other session waits. It must get number 3, which also
  // shows that the waiting session has not reserved a number.
  const CheckOutEntry third = entry(20240311, 10201, 20101, u(10));
  ASSERT_TRUE(CheckOutJournals(*first, rules, std::span(&third, 1), sink, batch, written)) << lastError;
  EXPECT_EQ(written, (std::vector<JournalRecType>{{1, 1, 3, 3}}));
  // The commit must come before the join: the other session waits for this transaction, and the
  // main thread would otherwise wait for that session in turn.
  tx.commit();
  other.join();
  if (failure) std::rethrow_exception(failure);
  ASSERT_TRUE(secondWritten) << secondError;
  EXPECT_EQ(secondResult.journal, (JournalRecType{1, 1, 3, 4}));
  // Three journals of the batch debit 10 each, which gives 30, and the other session's journal
  // credits 4. A lost update on either side would show here.
  EXPECT_EQ(row(10201, 3).movement, (DebitCredit{u(30), u(4)}));
  EXPECT_EQ(chainFaults(), "");
}

}  // namespace

TEST_ON_BOTH_ENGINES(CheckOutBatchTest);
