// The balances stay consistent on both engines: after any sequence of line
// writes, edits and deletes, opening-balance changes and period additions;
// when any statement of a writer fails; and when two sessions write one
// account or one year at the same time.
#include "tests/db/ledger/LedgerFixture.h"

#include "ledger/Journals.h"

#include <chrono>
#include <exception>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ledgertest;

class LedgerConsistencyTest : public LedgerTest {
protected:
  // The order is fixed because accounts are picked by their index: the same drawn number must mean
  // the same account in every run, or a failing sequence could not be replayed.
  std::vector<std::int64_t> leaves() {
    std::vector<std::int64_t> ids;
    const db::RecordSet rs =
        db().query("SELECT Acc_id FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_main = 0 ORDER BY Acc_id");
    for (const db::Row& r : rs.rows()) ids.push_back(r[0].asInt());
    return ids;
  }
  // Only the period balances are compared. The mark and the other tables may differ after a
  // rebuild without the balances being wrong.
  std::string dumpBalances() { return testsupport::DumpTables(db(), {"Acc_Periods"}); }
};

// A small deterministic generator, so a failing sequence can be replayed.
class Sequence {
public:
  // The state must not be zero, since shifts and exclusive-ors of zero give zero for ever. The
  // added 1 also keeps seed 0 away from it.
  explicit Sequence(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // The result lies between 0 and n - 1. n must not be 0, so callers check for an empty list
  // before they pick from it.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // The raw value lies between 1 and 100,000,000. It is never zero, so each drawn amount moves a
  // balance.
  Money amount() { return Money::fromRaw(static_cast<std::int64_t>(next() % 100'000'000) + 1); }

private:
  std::uint64_t state_;
};

TEST_P(LedgerConsistencyTest, AfterAnySequenceTheChainHoldsAndEqualsTheRebuild) {
  const std::vector<std::int64_t> accounts = leaves();
  // The number runs on through all seeds because the books are not emptied between them. Each
  // written line thus has a journal of its own, and period and journal identify it.
  int journal = 0;
  for (std::uint64_t seed : {1, 2, 3}) {
    Sequence rnd(seed);
    for (int step = 0; step < 60; ++step) {
      // The last period is read at each step, since a step may have added one. New periods then
      // receive lines like the others.
      const int lastPeriod = GetLastPeriodId(db(), {1, 1});
      const int period = static_cast<int>(rnd.below(static_cast<std::size_t>(lastPeriod))) + 1;
      const std::int64_t acc = accounts[rnd.below(accounts.size())];
      const db::RecordSet lines = db().query(
          "SELECT Period_id, Journal_id, Acc_id FROM Journals_2 ORDER BY Period_id, Journal_id, Acc_id");
      // Of twenty values ten write a line, three move one, three delete one, three change an
      // opening and one adds a period. While there are no lines every draw up to 15 or beyond
      // falls to writing, as moving and deleting need one to pick.
      const std::size_t kind = rnd.below(20);
      std::string what;
      if (kind < 10 || lines.empty()) {
        what = "write a line";
        const bool debit = rnd.below(2) == 0;
        // One of the two arguments draws an amount and the other is zero. With a single draw, the
        // order in which the compiler evaluates the arguments cannot alter the sequence.
        saveLine(period, ++journal, acc, debit ? rnd.amount() : Money(), debit ? Money() : rnd.amount());
      } else if (kind < 13) {
        what = "move a line to another account and amount";
        const std::size_t i = rnd.below(lines.size());
        const int p = static_cast<int>(lines.value(i, 0).asInt());
        // The old account is noted before the update, because afterwards the line no longer tells
        // whose balance it has left.
        const std::int64_t previous = lines.value(i, 2).asInt();
        db::Transaction tx(db());
        db().exec("UPDATE Journals_2 SET Acc_id = :New, Debits = :D WHERE Firm_id = 1 AND Year_id = 1 "
                  "AND Period_id = :P AND Journal_id = :J AND Acc_id = :Old",
                  {{"New", acc}, {"D", rnd.amount()}, {"P", p}, {"J", lines.value(i, 1)}, {"Old", previous}});
        // Both accounts are recomputed from the period of the line: the new one gains the amount
        // and the old one loses it. Leaving out either would keep a balance that its lines do not
        // support.
        UpdateAccountBalances(db(), {1, 1, p}, acc);
        UpdateAccountBalances(db(), {1, 1, p}, previous);
        SetFinalsRebuild(db(), {1, 1}, true);
        tx.commit();
      } else if (kind < 16) {
        what = "delete a line";
        const std::size_t i = rnd.below(lines.size());
        const int p = static_cast<int>(lines.value(i, 0).asInt());
        db::Transaction tx(db());
        db().exec("DELETE FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P AND Journal_id = :J "
                  "AND Acc_id = :A",
                  {{"P", p}, {"J", lines.value(i, 1)}, {"A", lines.value(i, 2)}});
        // The recomputation runs after the delete and in the same transaction, so it sums the
        // lines that are left and no other session sees the line gone with its balance still
        // there.
        UpdateAccountBalances(db(), {1, 1, p}, lines.value(i, 2).asInt());
        SetFinalsRebuild(db(), {1, 1}, true);
        tx.commit();
      } else if (kind < 19) {
        what = "change an opening balance";
        const Money opening = rnd.amount();
        const bool debit = rnd.below(2) == 0;
        const int first = GetFirstPeriodId(db(), {1, 1});
        db::Transaction tx(db());
        // The year is locked before the opening is written, so no other writer that takes this
        // lock can compute from the old opening in the meantime.
        LockFirmYear(db(), {1, 1});
        db().exec("UPDATE Acc_Periods SET Debits_1 = :D, Credits_1 = :C WHERE Firm_id = 1 AND Year_id = 1 "
                  "AND Acc_id = :A AND Period_id = :P",
                  {{"D", debit ? opening : Money()}, {"C", debit ? Money() : opening}, {"A", acc}, {"P", first}});
        // The opening stands in the first period's row, so the recomputation starts there and
        // carries the new amount through all later periods.
        UpdateAccountBalances(db(), {1, 1, first}, acc);
        SetFinalsRebuild(db(), {1, 1}, true);
        tx.commit();
      } else {
        what = "add a period";
        db::Transaction tx(db());
        db().exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end) "
                  "VALUES (1, 1, :P, :S, :E)",
                  {{"P", lastPeriod + 1}, {"S", *db::DateTime::fromParts(2024, 12, 1)},
                   {"E", *db::DateTime::fromParts(2024, 12, 31)}});
        // The new period needs a row for each account before the next step, as later lines and
        // balance chains run into it.
        CreatePeriodAccountRows(db(), {1, 1, lastPeriod + 1});
        tx.commit();
      }
      // The check follows every single step and names seed and step, so a break is reported where
      // it arose and not many writes later.
      ASSERT_EQ(chainFaults(), "") << "seed " << seed << ", step " << step << ": " << what;
    }
    const std::string incremental = dumpBalances();
    DoRebuild(db(), {1, 1});
    // The balances kept step by step must equal those computed from nothing. If they do, the
    // rebuild has changed none of them, and the next seed goes on from the same books.
    ASSERT_EQ(dumpBalances(), incremental) << "seed " << seed << ": the rebuild differs";
  }
}

TEST_P(LedgerConsistencyTest, ALineSaveThatFailsAtAnyStatementLeavesTheBooksUnchanged) {
  saveLine(3, 1, 10201, u(40), Money());  // rows that the recomputation must change back
  saveLine(5, 2, 10201, Money(), u(15));
  const std::string before = testsupport::DumpBooks(db());
  // Each run takes a new journal number, so the run that succeeds does not depend on what the
  // failed ones tried to write.
  int journal = 10;
  const int runs = testsupport::FailEachStatement(
      books().faults(), [&] { trySaveLine(db(), 3, ++journal, 10201, u(7), Money()); },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n; });
  EXPECT_GE(runs, 6) << "begin, line, rows, sums, write, mark, commit";
  // The end is 40 - 15 + 7 = 32 on the debit side. Any amount kept from a failed run would add
  // another 7.
  EXPECT_EQ(row(10201, 12).end, (DebitCredit{u(32), u(0)})) << "the last run saved the line";
}

TEST_P(LedgerConsistencyTest, AJournalDeleteThatFailsAtAnyStatementLeavesTheBooksUnchanged) {
  saveLine(4, 1, 10201, u(40), Money());
  // The second line puts another account into the journal, so the delete has two balance chains to
  // recompute and can also fail between them.
  saveLine(4, 1, 20101, Money(), u(40));
  const std::string before = testsupport::DumpBooks(db());
  const int runs = testsupport::FailEachStatement(
      books().faults(), [&] { DeleteJournals(db(), {1, 1, 4}, 1); },
      [&](int n) { EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n; });
  EXPECT_GE(runs, 8);
  // The run without a failure has removed the header. The check of the chains after it shows that
  // the balances followed the lines.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0);
  EXPECT_EQ(chainFaults(), "");
}

// One session holds its line save open while a second writes the same
// account (or rebuilds the year): the second waits for the first and then
// works from its line, so neither result is lost.
TEST_P(LedgerConsistencyTest, TwoWritersOfOneYearSerialise) {
  struct Case {
    const char* label;
    bool secondRebuilds;
  } cases[] = {{"a second line save", false}, {"a rebuild", true}};
  // Journal number and total run on through both cases because the books are not reset: the
  // movement is 101 after the first case and 201 after the second.
  int journal = 0;
  Money total;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto first = books().open();
    auto second = books().open();
    db::Transaction tx(*first);
    insertLine(*first, 6, ++journal, 10201, u(100), Money());
    // The recomputation takes the lock and the transaction stays open, so from here on the second
    // writer has to wait.
    UpdateAccountBalances(*first, {1, 1, 6}, 10201);
    total += u(100);

    std::exception_ptr failure;
    // The number is fixed before the thread starts, so the thread does not read the counter that
    // the main thread owns.
    const int secondJournal = ++journal;
    std::thread other([&] {
      try {
        if (c.secondRebuilds) {
          DoRebuild(*second, {1, 1});
        } else {
          saveLine(*second, 6, secondJournal, 10201, u(1), Money());
        }
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (!c.secondRebuilds) total += u(1);
    // Long enough for the second writer to reach the point where it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Only the commit lets the second writer go on, so it has to stand before the join. A rebuild
    // that had read the lines earlier would miss the 100 just committed.
    tx.commit();
    other.join();
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(row(10201, 6).movement, (DebitCredit{total, u(0)}));
    EXPECT_EQ(chainFaults(), "");
  }
}

// Many sessions save, move and delete lines of the same few accounts at
// once, mostly in journals of their own, now and then in another's (line
// writers share the year's lock and lock the rows they change), while
// another saves headers (the exclusive lock): no save is lost or counted
// twice, none deadlocks, and the balances and every journal's totals are
// exactly what the lines give. Nothing recomputes balances meanwhile, so a
// lost update stays visible.
TEST_P(LedgerConsistencyTest, ConcurrentLineSavesOnSharedAccountsEqualARebuild) {
  // Eight writers on four accounts meet often, which is what makes a lost update likely to appear.
  const std::int64_t accounts[] = {10201, 10202, 20101, 20102};
  std::vector<JournalRecType> journals;
  constexpr int kLineWriters = 8, kSteps = 50;
  for (int n = 0; n < kLineWriters; ++n) {
    // The journals lie alternately in periods 2 and 3. Balances of period 3 build on those of
    // period 2, so writers of different periods also touch the same rows.
    const int period = 2 + n % 2;
    std::string lastError;
    HelperSink sink{lastError, {}};
    JournalHeader head;
    head.date = db().query("SELECT Date_start FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P",
                           {{"P", period}})
                    .scalar();
    head.currency = 1;
    head.factor = u(1);
    // Journal number 0 asks for a new journal. The number it was given comes back in the outcome
    // and is collected for the threads.
    const JournalOutcome out = SaveJournalHeader(db(), {1, 1, period, 0}, head, {1, false, 0}, sink);
    ASSERT_TRUE(out.done()) << lastError;
    journals.push_back(out.journal);
  }
  // The mutex guards the two results below. It is taken after the database call has returned, so
  // it does not put the writers in line and hide the conflicts.
  std::mutex mutex;
  std::vector<std::string> failures;
  int saved = 0;
  auto lineWriter = [&](int seed) {
    auto conn = books().open();
    Sequence seq(static_cast<std::uint64_t>(seed));
    std::string lastError;
    HelperSink sink{lastError, {}};
    for (int step = 0; step < kSteps; ++step) {
      // Three draws out of four take the writer's own journal, seed 1 having index 0. The fourth
      // picks among all eight, which may again be its own.
      const JournalRecType& journal = journals[seq.below(4) ? static_cast<std::size_t>(seed - 1) : seq.below(journals.size())];
      const std::int64_t account = accounts[seq.below(std::size(accounts))];
      JournalLine line;
      line.account = account;
      (seq.below(2) ? line.fDebits : line.fCredits) = Money::fromRaw(static_cast<std::int64_t>(seq.below(1'000'000)) + 1);
      // The lines are read before the save and outside its transaction. Another session may change
      // them in between, and this is how the conflicts accepted below arise.
      const db::RecordSet stored = conn->query(
          "SELECT Acc_id FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P AND Journal_id = :J",
          {{"P", journal.Period_id}, {"J", journal.Journal_id}});
      // 0 adds a line, 1 replaces a stored one and 2 deletes one. A journal without lines always
      // gets a new line.
      const std::size_t what = seq.below(3);
      JournalOutcome out;
      if (stored.empty() || what == 0) {
        out = SaveJournalLine(*conn, journal, std::nullopt, line, sink);
      } else {
        const JournalLineKey old{stored.value(seq.below(stored.size()), 0).asInt(), 0};
        out = what == 1 ? SaveJournalLine(*conn, journal, old, line, sink) : DeleteJournalLine(*conn, journal, old, sink);
      }
      // Two results of a lost race are accepted: a failure that names another user and a refusal
      // because the account is already in the journal. Any other failure or refusal, a deadlock
      // for instance, is recorded.
      std::lock_guard lock(mutex);
      if (out.done()) ++saved;
      // Another session got there first: a line of that account is there
      // already (114), or the line was changed or deleted meanwhile.
      else if (out.status == JournalOutcome::Status::Failed && lastError.find("another user") == std::string::npos)
        failures.push_back(lastError);
      else if (out.status == JournalOutcome::Status::Refused && out.refusal != JournalRefusal::AccountTwice)
        failures.push_back("refusal " + std::to_string(static_cast<int>(out.refusal)));
    }
  };
  auto headerWriter = [&] {
    auto conn = books().open();
    std::string lastError;
    HelperSink sink{lastError, {}};
    // Twenty rounds over eight journals save each header two or three times while its lines are
    // changing. A header save that wrote back old totals would show in the comparison of totals
    // below.
    for (int round = 0; round < 20; ++round) {
      const JournalRecType& journal = journals[static_cast<std::size_t>(round) % journals.size()];
      JournalHeader head;
      head.number = journal.Journal_id;
      // The date is taken from the stored header, so the save keeps the journal in its period and
      // changes the notes.
      head.date = conn->query("SELECT Journal_date FROM Journals_1 WHERE Period_id = :P AND Journal_id = :J",
                              {{"P", journal.Period_id}, {"J", journal.Journal_id}})
                      .scalar();
      head.currency = 1;
      head.factor = u(1);
      head.notes = "round " + std::to_string(round);
      const JournalOutcome out = SaveJournalHeader(*conn, journal, head, {1, false, 0}, sink);
      std::lock_guard lock(mutex);
      // Header saves have no accepted conflict: each waits for its lock and must then succeed.
      if (!out.done()) failures.push_back("header: " + lastError);
    }
  };
  std::vector<std::thread> writers;
  // The seed also chooses the writer's own journal, so seeds run from 1 to the number of journals.
  for (int t = 0; t < kLineWriters; ++t) writers.emplace_back(lineWriter, t + 1);
  writers.emplace_back(headerWriter);
  for (std::thread& t : writers) t.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  // At least 201 of the 400 writes must succeed. Without this bound the test would also pass if
  // nearly all of them lost their race.
  EXPECT_GT(saved, kLineWriters * kSteps / 2) << "most writes go through";
  EXPECT_EQ(chainFaults(), "");
  for (const JournalRecType& journal : journals) {
    const auto stored = [&] { return testsupport::DumpTables(db(), {"Journals_1"}); };
    const std::string before = stored();
    db::Transaction tx(db());
    LockFirmYear(db(), {1, 1});
    // The totals are computed anew from the lines under the year's lock. If this changes the
    // stored header row, a concurrent save has added or dropped a difference.
    WriteJournalTotals(db(), journal);
    tx.commit();
    EXPECT_EQ(stored(), before) << "journal " << journal.Period_id << "/" << journal.Journal_id
                                << ": the totals kept by difference are the totals of its lines";
  }
  // The dump must be taken before the rebuild, which would otherwise repair the very difference
  // that is looked for.
  const std::string incremental = dumpBalances();
  DoRebuild(db(), {1, 1});
  EXPECT_TRUE(dumpBalances() == incremental) << "the rebuild differs";
}

TEST_ON_BOTH_ENGINES(LedgerConsistencyTest);

}  // namespace
