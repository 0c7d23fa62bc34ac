// Posting a voucher into the ledger on both engines: the two-line journal and
// its balances, the refusals that leave the books as they were, numbering
// per period or per year, the batch mode that only marks the year, a
// failure at any statement, and two sessions posting one voucher.
#include "tests/db/ledger/LedgerFixture.h"

#include "ledger/Vouchers.h"

#include <chrono>
#include <exception>
#include <thread>

namespace {

using namespace ledgertest;

// Stores vouchers directly with SQL, posts them through PostVoucher and reads the tables back, so
// a check rests on what was written as well as on the returned bool. The refusal, repeat and
// failure tests dump the books beforehand and compare later dumps with that text, which shows a
// stray change in any dumped table. Most tests use the fixture's own connection through post();
// the failure test and the two-session tests open further connections, because faults and open
// transactions belong to a particular session. The error text travels from the sink into
// lastError.
class VoucherPostTest : public LedgerTest {
protected:
  // A stored voucher of 2024-03-15 (period 3) from `from` to `to`.
  void voucher(VoucherType type, int number, std::int64_t from, std::int64_t to, Money amount, int date = 20240315,
               bool deleted = false, bool posted = false) {
    // The type decides which column holds the amount: a payment of 40 stores Debits 40 and Credits
    // 0, a receipt of 40 the reverse. The accounts do not swap with it: as the first test shows,
    // Acc_id is the account debited and Acc2_id the one credited for both types.
    db().exec(
        "INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Credits, Acc_id, Acc2_id, Cost_id, Pay_mode, "
        "Remarks, User_id, Deleted, Posted) VALUES (:T, :I, :Date, :D, :C, :A1, :A2, 0, 0, 'rent', 1, :Del, :Pos)",
        {{"T", static_cast<int>(type)}, {"I", number}, {"Date", date},
         {"D", type == VoucherType::Payment ? amount : Money()}, {"C", type == VoucherType::Receipt ? amount : Money()},
         {"A1", from}, {"A2", to}, {"Del", deleted ? 1 : 0}, {"Pos", posted ? 1 : 0}});
  }

  // Posts on the fixture's connection, by default for firm 1 and year 1 as user 7. The error text
  // is cleared first, so a message left by an earlier call cannot satisfy a later check that a
  // refusal explained itself.
  bool post(VoucherType type, int number, CheckOutResult* result = nullptr, CheckOutRules rules = {1, 1, 7}) {
    lastError.clear();
    return PostVoucher(db(), rules, type, number, sink, result);
  }

  // Type and number together name a voucher, so both are in the condition. A missing voucher and
  // an unposted one both give false.
  bool voucherPosted(VoucherType type, int number) {
    return count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = :T AND Trans_id = :I AND Posted = 1",
                 {{"T", static_cast<int>(type)}, {"I", number}}) == 1;
  }

  // The journal's lines: "account debit/credit cost;" in account order.
  std::string journalLines(int period, int journal) {
    // The order by account is what makes the text comparable: without it an engine may return the
    // two lines either way round.
    const db::RecordSet rs = db().query(
        "SELECT Acc_id, Debits, Credits, FDebits, FCredits, Cost_id, Acc_2 FROM Journals_2 WHERE Firm_id = 1 AND "
        "Year_id = 1 AND Period_id = :P AND Journal_id = :J ORDER BY Acc_id",
        {{"P", period}, {"J", journal}});
    // A journal without lines gives an empty string, so comparing with the expected text also
    // catches a missing journal.
    std::string out;
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + " " + r[1].asMoney().toString() + "/" + r[2].asMoney().toString() + " foreign " +
             r[3].asMoney().toString() + "/" + r[4].asMoney().toString() + " cost " + r[5].toText() + ";";
    return out;
  }

  // Must stay declared before the sink, which is built on it: members are initialized in the order
  // of their declaration.
  std::string lastError;
  HelperSink sink{lastError, {}};
};

// Follows one receipt through the result, the journal head, its lines, the voucher's mark and the
// period balances, then posts a payment on top to see both add up.
TEST_P(VoucherPostTest, AReceiptPostsOneBalancedJournalWithItsBalancesAndTheMark) {
  voucher(VoucherType::Receipt, 1, 10201, 20101, u(250));
  CheckOutResult result;
  ASSERT_TRUE(post(VoucherType::Receipt, 1, &result)) << lastError;
  EXPECT_EQ(result.outcome, CheckOutOutcome::Written);
  // The parts are firm, year, period and journal number: a March date falls in period 3, and the
  // first journal there takes number 1.
  EXPECT_EQ(result.journal, (JournalRecType{1, 1, 3, 1}));
  const db::RecordSet head = db().query(
      "SELECT Curr_id, Factor, FDebits, FCredits, Debits, Credits, DCount, CCount, Posted, User_id, Notes, Journal_date "
      "FROM Journals_1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 3 AND Journal_id = 1");
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head.value(0, 0).asInt(), 1);
  EXPECT_EQ(head.value(0, 1).asMoney(), u(1));
  // Columns 2 to 5 are the foreign and the local debits and credits. With a factor of 1 the four
  // must be the same 250.
  for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(head.value(0, c).asMoney(), u(250)) << c;
  EXPECT_EQ(head.value(0, 6).asInt(), 1);
  EXPECT_EQ(head.value(0, 7).asInt(), 1);
  EXPECT_EQ(head.value(0, 8).asInt(), 0) << "the journal is not finalized";
  EXPECT_EQ(head.value(0, 9).asInt(), 7) << "the posting user";
  EXPECT_EQ(head.value(0, 10).toText(), "rent");
  EXPECT_EQ(head.value(0, 11).asDateTime().dateNumber(), 20240315);
  EXPECT_EQ(journalLines(3, 1),
            "10201 250.0000/0.0000 foreign 250.0000/0.0000 cost 0;20101 0.0000/250.0000 foreign 0.0000/250.0000 cost 0;");
  EXPECT_TRUE(voucherPosted(VoucherType::Receipt, 1));
  EXPECT_EQ(row(10201, 3).movement, (DebitCredit{u(250), u(0)}));
  EXPECT_EQ(row(20101, 3).movement, (DebitCredit{u(0), u(250)}));
  // Nothing moves after period 3, so the credit of 250 must still stand as the end of period 12.
  EXPECT_EQ(row(20101, 12).end, (DebitCredit{u(0), u(250)})) << "later periods carry the end on";
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  EXPECT_EQ(chainFaults(), "");

  // A payment takes its amount from Debits and numbers its journal after the receipt's.
  voucher(VoucherType::Payment, 1, 20101, 10201, u(40));
  // This payment has number 1, as the posted receipt does. It can still be posted because the two
  // types are numbered apart.
  ASSERT_TRUE(post(VoucherType::Payment, 1, &result)) << lastError;
  EXPECT_EQ(result.journal, (JournalRecType{1, 1, 3, 2}));
  // The payment credits 10201, so its 40 stands beside the receipt's debit of 250 and is not
  // netted to 210.
  EXPECT_EQ(row(10201, 3).movement, (DebitCredit{u(250), u(40)}));
  EXPECT_TRUE(voucherPosted(VoucherType::Payment, 1));
}

// Each case breaks one condition and expects the outcome that names it. The vouchers are stored
// before the dump, so the dump already contains them.
TEST_P(VoucherPostTest, ARefusedVoucherLeavesTheBooksAndTheVoucherAsTheyWere) {
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 4");
  voucher(VoucherType::Receipt, 1, 10201, 10201, u(10));
  voucher(VoucherType::Receipt, 2, 102, 20101, u(10));
  voucher(VoucherType::Receipt, 3, 10201, 99999, u(10));
  voucher(VoucherType::Receipt, 4, 10201, 20101, u(10), 20250105);
  voucher(VoucherType::Receipt, 5, 10201, 20101, u(10), 20240410);
  voucher(VoucherType::Receipt, 6, 10201, 20101, u(10), 20240315, true);
  voucher(VoucherType::Receipt, 7, 10201, 20101, u(0));
  voucher(VoucherType::Payment, 8, 10201, 20101, u(10));  // a payment, not a receipt
  struct Case {
    const char* label;
    int number;
    CheckOutOutcome outcome;
  } cases[] = {
      {"from and to the same account", 1, CheckOutOutcome::SameAccount},
      {"a main account", 2, CheckOutOutcome::NotLeafAccount},
      {"an account the year does not have", 3, CheckOutOutcome::NotLeafAccount},
      {"a date outside every period of the year", 4, CheckOutOutcome::NoPeriod},
      {"a date in a closed period", 5, CheckOutOutcome::ClosedPeriod},
      {"a deleted voucher", 6, CheckOutOutcome::NotPostable},
      {"no amount", 7, CheckOutOutcome::BadAmount},
      {"a number only the other type has", 8, CheckOutOutcome::NotPostable},
      {"no such voucher", 99, CheckOutOutcome::NotPostable},
  };
  // Taken once for the whole table: damage done by one case would also show in the cases after it.
  const std::string before = testsupport::DumpBooks(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CheckOutResult result;
    // The type is a receipt in every case, which is why number 8, stored as a payment, counts as
    // not postable.
    EXPECT_FALSE(post(VoucherType::Receipt, c.number, &result));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_FALSE(lastError.empty());
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }

  // A closed year refuses as its closed period would.
  db().exec("UPDATE Fiscal_Periods SET Closed = 0 WHERE Firm_id = 1 AND Year_id = 1");
  // Period 4 has just been opened again, so the year's own flag is the one thing left that can
  // refuse voucher 5 of April 10.
  db().exec("UPDATE Fiscal_Years SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
  CheckOutResult result;
  EXPECT_FALSE(post(VoucherType::Receipt, 5, &result));
  EXPECT_EQ(result.outcome, CheckOutOutcome::ClosedPeriod);
  EXPECT_FALSE(voucherPosted(VoucherType::Receipt, 5));
}

TEST_P(VoucherPostTest, PostingTwiceWritesOneJournal) {
  voucher(VoucherType::Payment, 3, 20101, 10201, u(15));
  ASSERT_TRUE(post(VoucherType::Payment, 3)) << lastError;
  // Dumped after the first post, so the second must add no journal, move no balance and leave the
  // mark alone.
  const std::string once = testsupport::DumpBooks(db());
  CheckOutResult result;
  EXPECT_FALSE(post(VoucherType::Payment, 3, &result));
  EXPECT_EQ(result.outcome, CheckOutOutcome::NotPostable);
  EXPECT_EQ(testsupport::DumpBooks(db()), once);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
}

// Journals 4 in period 3 and 9 in period 5 make the two numberings differ for a voucher of period
// 3: 4 + 1 = 5 per period, 9 + 1 = 10 per year. The first case adds journal 5, which leaves the
// year's highest at 9.
TEST_P(VoucherPostTest, TheJournalNumberFollowsItsPeriodOrTheYearByTheRules) {
  header(3, 4, u(1), u(1));
  header(5, 9, u(1), u(1));
  struct Case {
    const char* label;
    JournalNumbering numbering;
    int expected;
  } cases[] = {{"per period: after the period's highest", JournalNumbering::PerPeriod, 5},
               {"per year: after the year's highest", JournalNumbering::PerYear, 10}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a fresh voucher, since one that is already posted would be refused.
    voucher(VoucherType::Receipt, ++number, 10201, 20101, u(5));
    CheckOutResult result;
    ASSERT_TRUE(post(VoucherType::Receipt, number, &result, {1, 1, 1, c.numbering})) << lastError;
    EXPECT_EQ(result.journal.Journal_id, c.expected);
    // Numbering by year changes the number but not the period, which still comes from the
    // voucher's date.
    EXPECT_EQ(result.journal.Period_id, 3);
  }
}

TEST_P(VoucherPostTest, TheBatchModeOnlyMarksTheYearForItsRebuild) {
  voucher(VoucherType::Receipt, 1, 10201, 20101, u(30));
  // Read before the post, so the later comparison shows that marking alone left this balance row
  // as it was.
  const PeriodRow untouched = row(10201, 3);
  ASSERT_TRUE(post(VoucherType::Receipt, 1, nullptr, {1, 1, 1, JournalNumbering::PerPeriod, BalanceUpkeep::MarkOnly}))
      << lastError;
  EXPECT_EQ(journalLines(3, 1),
            "10201 30.0000/0.0000 foreign 30.0000/0.0000 cost 0;20101 0.0000/30.0000 foreign 0.0000/30.0000 cost 0;");
  EXPECT_EQ(row(10201, 3), untouched);
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  // The rebuild takes the balances from the journals already written, so the movement of 30
  // appears now and not at the post.
  DoRebuild(db(), {1, 1});
  EXPECT_EQ(row(10201, 3).movement, (DebitCredit{u(30), u(0)})) << "the rebuild brings the balances";
  EXPECT_EQ(chainFaults(), "");
}

TEST_P(VoucherPostTest, APostFailingAtAnyStatementLeavesTheBooksAndTheVoucherAsTheyWere) {
  voucher(VoucherType::Receipt, 1, 10201, 20101, u(80));
  // The post runs on a connection of its own, while the dumps and checks go through the fixture's.
  auto conn = books().open();
  const std::string before = testsupport::DumpBooks(db());
  bool posted = false;
  // The first callback is one whole attempt, the second checks the books after an attempt that was
  // made to fail. Failed attempts must leave the voucher unposted, or the final one could not
  // succeed.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        lastError.clear();
        posted = PostVoucher(*conn, {1, 1, 1}, VoucherType::Receipt, 1, sink);
      },
      [&](int n) {
        SCOPED_TRACE("statement " + std::to_string(n));
        EXPECT_FALSE(posted);
        EXPECT_FALSE(lastError.empty());
        EXPECT_EQ(testsupport::DumpBooks(db()), before);
      });
  // Guards the test itself: with few runs, the faults would have missed much of the post.
  EXPECT_GT(runs, 8);
  EXPECT_TRUE(posted) << "the run that reached its end posted";
  EXPECT_TRUE(voucherPosted(VoucherType::Receipt, 1));
  EXPECT_EQ(row(20101, 3).movement, (DebitCredit{u(0), u(80)}));
  // Exactly the two lines of the successful run; a line surviving from a failed one would raise
  // the count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 2);
}

// While one session's post is still open, a second session posts the same
// voucher: it waits, then finds the voucher posted and writes nothing.
TEST_P(VoucherPostTest, TwoSessionsPostingOneVoucherMakeOneJournal) {
  voucher(VoucherType::Receipt, 1, 10201, 20101, u(60));
  auto first = books().open();
  auto second = books().open();
  std::string firstError, secondError;
  HelperSink firstSink{firstError, {}}, secondSink{secondError, {}};
  // An outer transaction keeps the first post uncommitted after PostVoucher has returned, which is
  // what the second session has to run into.
  db::Transaction tx(*first);
  ASSERT_TRUE(PostVoucher(*first, {1, 1, 1}, VoucherType::Receipt, 1, firstSink)) << firstError;

  // Starts as true so that a second post that never assigns it cannot pass for a refusal.
  bool secondPosted = true;
  CheckOutResult secondResult;
  // An exception leaving a thread's function ends the whole process, so it is carried over and
  // rethrown after the join.
  std::exception_ptr failure;
  std::thread other([&] {
    try {
      secondPosted = PostVoucher(*second, {1, 1, 2}, VoucherType::Receipt, 1, secondSink, &secondResult);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Long enough for the second session to reach its claim and wait there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The commit has to come before the join: the second session waits for it, and joining first
  // would hang.
  tx.commit();
  other.join();
  if (failure) std::rethrow_exception(failure);
  EXPECT_FALSE(secondPosted);
  EXPECT_EQ(secondResult.outcome, CheckOutOutcome::NotPostable) << secondError;
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 2);
  EXPECT_EQ(row(10201, 3).movement, (DebitCredit{u(60), u(0)}));
  EXPECT_EQ(chainFaults(), "");
}

// Two sessions save a new voucher of one type at once: the second numbers
// after the first commits, so neither meets the unique key (the screens
// number inside the save, under LockVoucherNumbers).
TEST_P(VoucherPostTest, TwoSessionsNumberingOneTypeAtOnceTakeTwoNumbers) {
  auto first = books().open();
  auto second = books().open();
  // The lock comes before the number is read. Without it both sessions could read the same highest
  // number and both insert 1.
  auto save = [](db::Connection& conn, VoucherType type) {
    LockVoucherNumbers(conn, type);
    const std::int32_t number = NextVoucherNumber(conn, type);
    conn.exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Credits, Acc_id, Acc2_id, Cost_id, "
              "Pay_mode, User_id, Deleted, Posted) VALUES (:T, :I, 20240315, 0, :M, 10201, 20101, 0, 0, 1, 0, 0)",
              {{"T", static_cast<int>(type)}, {"I", number}, {"M", u(5)}});
    return number;
  };
  // Stays open past the first save, so the second session starts numbering while voucher 1 is
  // still uncommitted.
  db::Transaction tx(*first);
  EXPECT_EQ(save(*first, VoucherType::Receipt), 1);
  std::int32_t secondNumber = 0;
  std::exception_ptr failure;
  std::thread other([&] {
    try {
      // Lock, number and insert share one transaction, so the number is stored before another
      // session can take the next.
      db::Transaction tx2(*second);
      secondNumber = save(*second, VoucherType::Receipt);
      tx2.commit();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Long enough for the second session to reach its numbering.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tx.commit();
  other.join();
  if (failure) std::rethrow_exception(failure);
  EXPECT_EQ(secondNumber, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0"), 2);
}

// Parameterized tests do not run until they are instantiated; this runs the suite once per engine.
TEST_ON_BOTH_ENGINES(VoucherPostTest);

}  // namespace
