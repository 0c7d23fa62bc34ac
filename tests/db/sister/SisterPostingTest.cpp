// The posting worker on both engines: each kind of document becomes its
// journal once and is marked, refused documents stay unposted with their
// reason, hotels sharing a database stay apart, a failure at any statement
// of a batch and a run broken off before its marks leave books that a rerun
// completes to the books of one run, two runs without the guard still book
// once, and runs of one system exclude each other as jobs.
#include "tests/db/sister/SisterFixture.h"

#include "components/IntDate.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <thread>

namespace {

using namespace sistertest;

// A bill that counts for posting unless a test says otherwise: checked out and not deleted. The
// date is a whole number in the form yyyymmdd, so 20240310 is 10 March 2024.
void bill(db::Connection& c, int hotel, int id, int cust, int date, Money total, int checkedOut = 1,
          int deleted = 0) {
  // Posted is left out of the column list, so a new bill starts with the table's default. The
  // tests rely on a run finding it as unposted.
  c.exec("INSERT INTO Bills_a (Hotel_Id, Bill_id, Cust_id, Bill_date, Total_Cost, Checked_out, Deleted) "
         "VALUES (:H, :I, :C, :D, :T, :O, :X)",
         {{"H", hotel}, {"I", id}, {"C", cust}, {"D", date}, {"T", total}, {"O", checkedOut}, {"X", deleted}});
}

// In these tests type 0 is a receipt, 1 a payment and 2 an adjustment. Receipts carry their amount
// in credits and payments in debits, while an adjustment may use both, each as a part of its own.
void hotelVoucher(db::Connection& c, int hotel, int type, int id, int cust, int date, int bank, int method,
                  Money debits, Money credits) {
  c.exec("INSERT INTO Vouchers (Hotel_Id, Voucher_type, Voucher_id, Cust_id, Voucher_date, Bank_id, Pay_Method, "
         "Debits, Credits) VALUES (:H, :T, :I, :C, :D, :B, :M, :Dr, :Cr)",
         {{"H", hotel}, {"T", type}, {"I", id}, {"C", cust}, {"D", date}, {"B", bank}, {"M", method},
          {"Dr", debits}, {"Cr", credits}});
}

// Writes one line, not one document: lines with the same type and id make up one invoice. Type 7
// is a sale and names a customer, type 5 is a purchase and names a vendor; the other party is
// passed as 0.
void transLine(db::Connection& c, int type, int id, int line, int date, int cust, int vendor, Money net) {
  c.exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
         "VALUES (:T, :I, :L, :D, :C, :V, :N)",
         {{"T", type}, {"I", id}, {"L", line}, {"D", date}, {"C", cust}, {"V", vendor}, {"N", net}});
}

// The stock and pharmacy form of a voucher, keyed by Trans_type and Trans_id where the hotel has
// Voucher_type and Voucher_id. Types 0, 1 and 2 are used with a customer, 5 and 6 with a vendor.
void stockVoucher(db::Connection& c, int type, int id, int date, int cust, int vendor, int bank, int mode,
                  Money debits, Money credits) {
  c.exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Cust_id, Vendor_id, bank_id, Pay_mode, Debits, "
         "Credits) VALUES (:T, :I, :D, :C, :V, :B, :M, :Dr, :Cr)",
         {{"T", type}, {"I", id}, {"D", date}, {"C", cust}, {"V", vendor}, {"B", bank}, {"M", mode},
          {"Dr", debits}, {"Cr", credits}});
}

// Adds two short views of the books to the shared fixture, so that a test can state its expected
// bookings as one line of text and a journal count.
class SisterPostingTest : public SisterTest {
protected:
  // Debits/credits of every account over the journal lines: "acc D/C;".
  std::string accountTotals() {
    // The two sums are computed columns, so the query is told to read them as Money. The order is
    // by account number as a number, which is why 401 comes before 10201 in the expected texts.
    const db::RecordSet rs = db().query(
        "SELECT Acc_id, SUM(Debits) AS D, SUM(Credits) AS C FROM Journals_2 GROUP BY Acc_id ORDER BY Acc_id", {},
        {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
    std::string out;
    for (auto r : rs) out += r[0].toText() + " " + r[1].asMoney().toString() + "/" + r[2].asMoney().toString() + ";";
    return out;
  }
  std::int64_t journals() { return count("SELECT COUNT(*) FROM Journals_1"); }
};

TEST_P(SisterPostingTest, HotelDocumentsBecomeJournalsOnceAndAreMarked) {
  auto hotel = sister("hotel");
  auto h = hotel->open();
  // Of the three bills only this one is due: bill 2 is not checked out and bill 3 is deleted. With
  // the five vouchers below that makes the 6 documents found.
  bill(*h, 1, 1, 1, 20240310, u(100));
  bill(*h, 1, 2, 2, 20240311, u(50), /*checkedOut*/ 0);
  bill(*h, 1, 3, 2, 20240312, u(70), 1, /*deleted*/ 1);
  hotelVoucher(*h, 1, 0, 1, 1, 20240301, 0, 0, u(0), u(30));   // cash receipt: default customer
  hotelVoucher(*h, 1, 0, 2, 1, 20240302, 1, 1, u(0), u(20));   // bank receipt: own bank and customer
  hotelVoucher(*h, 1, 1, 1, 2, 20240303, 0, 0, u(15), u(0));   // cash payment
  hotelVoucher(*h, 1, 1, 2, 2, 20240304, 2, 2, u(5), u(0));    // bank payment, bank without account
  hotelVoucher(*h, 1, 2, 1, 1, 20240305, 0, 0, u(0), u(100));  // adjustment: its Debits part is 0
  const TTreadRec rec = record(SisterSystem::Hotel, {entryOf(*hotel, 1, 1)});

  const SisterPostingReport r = post(rec);
  EXPECT_EQ(r.found, 6);
  EXPECT_EQ(r.booked, 6);
  EXPECT_EQ(r.marked, 6);
  EXPECT_TRUE(r.allPosted());
  // Customer 1 has account 10203 and bank 1 has 10302; the rest falls back to the defaults. Cash
  // 10201 is debited 30 by the receipt and 100 by the adjustment, and credited 15 by the payment.
  // Account 10204 is credited 30 + 100 and debited 15 + 5, the last two for customer 2, who has no
  // account.
  EXPECT_EQ(accountTotals(),
            "401 0.0000/100.0000;10201 130.0000/15.0000;10202 0.0000/5.0000;10203 100.0000/20.0000;"
            "10204 20.0000/130.0000;10302 20.0000/0.0000;");
  // One journal for each document. The adjustment has two parts, but its part of 0 leaves a record
  // with Journal_id 0 and no journal.
  EXPECT_EQ(journals(), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE User_id = 7 AND Posted = 0"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Notes = 'Post sales invoice no. (1) from QuorvaneHotel.'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Sister_Postings WHERE Journal_id = 0"), 1) << "the adjustment's part of 0";
  // The balances were rebuilt at the end.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 3 AND "
                  "Acc_id = 10201 AND Debits = :D AND Credits = :C",
                  {{"D", u(130)}, {"C", u(15)}}),
            1);
  // The run must leave no rebuild pending, or reports on the year would rest on balances older
  // than the journals.
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 1}));
  EXPECT_EQ(scalarOf(*h, "SELECT COUNT(*) FROM Bills_a WHERE Posted = 1"), 1);
  EXPECT_EQ(scalarOf(*h, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1"), 5);

  // Marked documents are no longer selected, so a second run finds nothing, and the whole summary,
  // balances and records included, must stay the same.
  const std::string before = summary();
  const SisterPostingReport again = post(rec);
  EXPECT_EQ(again.found, 0);
  EXPECT_EQ(summary(), before);
}

TEST_P(SisterPostingTest, StockAndPharmacyInvoicesSumTheirLinesAndVouchersNeedTheirParty) {
  for (SisterSystem system : {SisterSystem::Stock, SisterSystem::Pharmacy}) {
    const bool stock = system == SisterSystem::Stock;
    SCOPED_TRACE(stock ? "stock" : "pharmacy");
    // Both systems post to the same books, so the stock round's journals and records have to go
    // before the pharmacy totals are compared with the same text.
    clearBooks();
    auto s = sister(stock ? "stock" : "pharmacy");
    auto c = s->open();
    // Three lines of one sales invoice: they must arrive as a single amount of 10 + 20 + 30 = 60
    // and not as three journals.
    transLine(*c, 7, 1, 1, 20240201, 1, 0, u(10));
    transLine(*c, 7, 1, 2, 20240201, 1, 0, u(20));
    transLine(*c, 7, 1, 3, 20240201, 1, 0, u(30));
    transLine(*c, 5, 1, 1, 20240202, 0, 1, u(40));
    stockVoucher(*c, 0, 1, 20240203, 0, 0, 0, 0, u(0), u(9));  // no customer: never selected
    stockVoucher(*c, 5, 2, 20240203, 0, 0, 0, 0, u(0), u(9));  // no vendor: never selected
    stockVoucher(*c, 2, 3, 20240204, 2, 0, 0, 0, u(0), u(100));
    const SisterPostingReport r = post(record(system, {entryOf(*s, 1)}));
    EXPECT_EQ(r.found, 3);
    EXPECT_TRUE(r.allPosted());
    // The sale debits customer 1's own 10203 with 60, and the purchase credits vendor 1's own
    // 20102 with 40. The adjustment of 100 falls back to 10204 for customer 2 and is debited to
    // sales 401, whereas the hotel's adjustment goes against cash.
    EXPECT_EQ(accountTotals(), "301 40.0000/0.0000;401 100.0000/60.0000;10203 60.0000/0.0000;"
                               "10204 0.0000/100.0000;20102 0.0000/40.0000;");
    // Marks are set on lines here, so the two invoices count as 3 + 1 = 4 marked rows.
    EXPECT_EQ(scalarOf(*c, "SELECT COUNT(*) FROM Trans_a WHERE Posted = 1"), 4);
    EXPECT_EQ(scalarOf(*c, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Notes = 'ترحيل سندات تسوية عملاء'"), 1);
  }
}

TEST_P(SisterPostingTest, RefusedDocumentsStayUnpostedAndAreCountedByReason) {
  auto s = sister("stock");
  auto c = s->open();
  // Each of the first six documents has one defect of its own, so each reason must be counted
  // exactly once. The vouchers from 4 on go through bank 1, which keeps them clear of the missing
  // cash account.
  transLine(*c, 7, 1, 1, 20240301, 1, 0, u(10));                // sales: a main account
  stockVoucher(*c, 0, 2, 20240301, 1, 0, 0, 0, u(0), u(10));     // cash receipt: cash account 0
  transLine(*c, 5, 3, 1, 20240301, 0, 2, u(10));                // purchases = the default vendor account
  stockVoucher(*c, 6, 4, 20250105, 0, 1, 1, 1, u(10), u(0));     // a date outside the year
  stockVoucher(*c, 5, 5, 20240410, 0, 1, 1, 1, u(0), u(10));     // April, closed
  stockVoucher(*c, 1, 6, 20240301, 1, 0, 1, 1, u(-5), u(0));     // an amount below 0
  stockVoucher(*c, 0, 7, 20240301, 1, 0, 1, 1, u(0), u(10));     // fine
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 4");
  TTreadRec rec = record(SisterSystem::Stock, {entryOf(*s, 1)});
  // These settings cause three of the refusals: sales on a main account, no cash account, and
  // purchases on 20201, which is also the default vendor account. Vendor 2 falls back to that
  // default, so both sides of its journal would be the same account.
  rec.Setup_Options.AccStSales = 4;
  rec.Setup_Options.AccStCash = 0;
  rec.Setup_Options.AccStPurchase = 20201;

  const SisterPostingReport r = post(rec);
  EXPECT_EQ(r.found, 7);
  EXPECT_EQ(r.marked, 1);
  const std::map<LeftReason, std::int64_t> left{
      {LeftReason::NoAccount, 1},  {LeftReason::SameAccount, 1}, {LeftReason::NegativeAmount, 1},
      {LeftReason::NotLeafAccount, 1}, {LeftReason::NoPeriod, 1}, {LeftReason::ClosedPeriod, 1}};
  EXPECT_EQ(r.left, left);
  EXPECT_FALSE(r.allPosted());
  EXPECT_EQ(journals(), 1);
  EXPECT_EQ(scalarOf(*c, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1 AND Trans_id = 7"), 1);
  // Summed over both tables, so that a mark on a refused invoice would show as well as one on a
  // refused voucher.
  EXPECT_EQ(scalarOf(*c, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1") +
                scalarOf(*c, "SELECT COUNT(*) FROM Trans_a WHERE Posted = 1"),
            1);
  const std::string text = TWorker::ClosingText(r, false);
  EXPECT_NE(text.find("Posted 1 of 7"), std::string::npos) << text;
  EXPECT_NE(text.find("the period is closed: 1"), std::string::npos) << text;

  // Once the period is open again, the next run posts what it held back.
  db().exec("UPDATE Fiscal_Periods SET Closed = 0 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 4");
  // A refusal is not stored as final: the unmarked documents are looked at again. Only the April
  // voucher is booked now, because the other five still have their defects.
  const SisterPostingReport again = post(rec);
  EXPECT_EQ(again.booked, 1);
  EXPECT_EQ(journals(), 2);
}

TEST_P(SisterPostingTest, TwoHotelsSharingABillNumberDateAndCustomerPostEachUnderItsOwnEntry) {
  auto hotel = sister("hotel");
  auto h = hotel->open();
  // The two bills agree in number, date and customer and differ only in hotel, as do the two
  // vouchers. Were the hotel left out of a selection, a mark or a record's key, one document would
  // stand in for the other.
  bill(*h, 1, 5, 1, 20240105, u(10));
  bill(*h, 2, 5, 1, 20240105, u(25));
  hotelVoucher(*h, 1, 0, 9, 1, 20240106, 0, 0, u(0), u(3));
  hotelVoucher(*h, 2, 0, 9, 1, 20240106, 0, 0, u(0), u(4));
  // Two entries reach the same database, each limited to its own hotel.
  const TTreadRec rec = record(SisterSystem::Hotel, {entryOf(*hotel, 1, 1), entryOf(*hotel, 2, 2)});
  const SisterPostingReport r = post(rec);
  EXPECT_EQ(r.found, 4);
  EXPECT_TRUE(r.allPosted());
  // Hotel 1's guest has an account of his own, hotel 2's has none.
  EXPECT_EQ(accountTotals(), "401 0.0000/35.0000;10201 7.0000/0.0000;10203 10.0000/0.0000;10204 25.0000/7.0000;");
  EXPECT_EQ(scalarOf(*h, "SELECT COUNT(*) FROM Bills_a WHERE Posted = 1"), 2);
  EXPECT_EQ(scalarOf(*h, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1"), 2);
  EXPECT_EQ(post(rec).found, 0);
  EXPECT_EQ(journals(), 4);
}

TEST_P(SisterPostingTest, TheSameDatabaseTwiceInTheListPostsEachDocumentOnce) {
  auto s = sister("stock");
  auto c = s->open();
  transLine(*c, 7, 1, 1, 20240201, 1, 0, u(10));
  // Entry ids 1 and 2 lead to one database. The second must add nothing, not even to the number of
  // documents found.
  const SisterPostingReport r = post(record(SisterSystem::Stock, {entryOf(*s, 1), entryOf(*s, 2)}));
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(journals(), 1);
}

TEST_P(SisterPostingTest, ALinkedDatabaseThatCannotBeOpenedIsLoggedAndSkipped) {
  auto a = sister("stock", {}, "a.db");
  auto b = sister("stock", {}, "b.db");
  transLine(*a->open(), 7, 1, 1, 20240201, 1, 0, u(10));
  transLine(*b->open(), 7, 1, 1, 20240201, 1, 0, u(20));
  // Built by hand because there is no database behind it. It stands between two good entries, so
  // the journal from the third shows that the run goes on after the one it skips.
  TdbConnectionList missing;
  missing.ID = 2;
  missing.IsAccess = true;
  missing.AccessDBName = "missing.db";
  const SisterPostingReport r = post(record(SisterSystem::Stock, {entryOf(*a, 1), missing, entryOf(*b, 3)}));
  EXPECT_EQ(r.skippedDatabases, 1);
  // Both invoices have the same type, number, date and customer, so two journals also show that
  // records of different databases do not collide.
  EXPECT_EQ(journals(), 2);
  // Every document found was posted, but a skipped database may hold others, so the run must not
  // report everything as posted.
  EXPECT_FALSE(r.allPosted());
  EXPECT_NE(testsupport::ReadFile(books().folder() / "Tallorix.LOG").find("GetVelmoDB:"), std::string::npos);
}

TEST_P(SisterPostingTest, JournalsAreNumberedPerPeriodWhenThePostingUserSaysSo) {
  auto s = sister("stock");
  auto c = s->open();
  transLine(*c, 7, 1, 1, 20240201, 1, 0, u(10));
  transLine(*c, 7, 2, 1, 20240301, 1, 0, u(10));
  post(record(SisterSystem::Stock, {entryOf(*s, 1)}));
  // Without the setting the February invoice and the March invoice take numbers 1 and 2 from one
  // series.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Journal_id = 2"), 1) << "through the year";

  clearBooks();
  // clearBooks reaches the books alone. The marks in the sister database have to be taken back as
  // well, or the next run would find nothing to number.
  c->exec("UPDATE Trans_a SET Posted = 0");
  // User 7 is the posting user that record() sets for the stock link, so this setting applies to
  // the run below.
  db().exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (9001, 'JOURNAL_ID', '1', 0, 7)");
  post(record(SisterSystem::Stock, {entryOf(*s, 1)}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Journal_id = 1"), 2) << "each period from 1";
}

TEST_P(SisterPostingTest, ARunThatCannotStartFailsWithItsReasonAfterItsAttempts) {
  auto s = sister("stock");
  TTreadRec rec = record(SisterSystem::Stock, {entryOf(*s, 1)});
  WorkerOptions o = quick();
  o.attempts = 2;
  o.retryWait = std::chrono::milliseconds(1);
  rec.Setup_Options.LinkTostockConnStr = std::string(ConnListPrefix) + "1,yes";
  // Caught by hand, since the message is checked as well as the type: the reason has to survive
  // the retries and reach the caller.
  try {
    post(rec, o);
    ADD_FAILURE() << "an unreadable list started a run";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos) << e.what();
  }
  rec.Setup_Options.ISLinkToStock = false;
  EXPECT_THROW(post(rec, o), std::runtime_error);
  EXPECT_EQ(journals(), 0);
}

// Documents of every hotel kind, for the runs that are broken off.
void seedHotel(db::Connection& h) {
  bill(h, 1, 1, 1, 20240310, u(100));
  bill(h, 1, 2, 2, 20240510, u(45));
  hotelVoucher(h, 1, 0, 1, 1, 20240301, 1, 1, u(0), u(30));
  // Both parts of this adjustment are above 0, so a run can break off with one document's parts to
  // account for, 7 and 100.
  hotelVoucher(h, 1, 2, 1, 1, 20240305, 0, 0, u(7), u(100));
}

// One undisturbed run gives the reference. Then, for the books and for the sister database in
// turn, runs are broken at one statement after another; each time the partial state is checked, a
// plain rerun completes it, and everything is reset for the next statement.
TEST_P(SisterPostingTest, AFailureAtAnyStatementOfABatchLeavesWhatARerunCompletesToTheBooksOfOneRun) {
  auto hotel = sister("hotel");
  auto h = hotel->open();
  seedHotel(*h);
  TTreadRec rec = record(SisterSystem::Hotel, {entryOf(*hotel, 1, 1)});
  // Both sides must go back together. Marks left behind would hide the documents from the next
  // run, and records left behind would make it set marks without booking.
  auto resetAll = [&] {
    clearBooks();
    h->exec("UPDATE Bills_a SET Posted = 0");
    h->exec("UPDATE Vouchers SET Posted = 0");
  };
  auto marks = [&] {
    return scalarOf(*h, "SELECT COUNT(*) FROM Bills_a WHERE Posted = 1") +
           scalarOf(*h, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1");
  };
  ASSERT_TRUE(post(rec).allPosted());
  const std::string once = summary();
  resetAll();

  testsupport::FaultPlan sisterFaults;
  // quick() allows one attempt, so an injected failure ends the run instead of being retried away.
  // Batches of 2 spread the four documents over several commits, which gives failures between
  // batches too.
  WorkerOptions faulty = quick();
  faulty.batchSize = 2;
  faulty.sisterHook = sisterFaults.hook();
  for (testsupport::FaultPlan* plan : {&books().faults(), &sisterFaults}) {
    SCOPED_TRACE(plan == &sisterFaults ? "sister statements" : "accounting statements");
    const int failed = testsupport::FailEachStatement(
        *plan, [&] { post(rec, faulty); },
        [&](int n) {
          SCOPED_TRACE("statement " + std::to_string(n));
          // Whatever was written is whole: every record has its journals.
          const std::string partial = summary();
          EXPECT_NE(partial.find("unbalanced 0\nrecords without journal 0\n"), std::string::npos) << partial;
          // The books are written before the marks, so marks may lag behind records but never lead
          // them: a mark without a record would be a document lost to the books. Counting Part = 1
          // counts documents, not parts.
          EXPECT_LE(marks(), count("SELECT COUNT(*) FROM Sister_Postings WHERE Part = 1"));
          const SisterPostingReport rerun = post(rec);
          EXPECT_TRUE(rerun.allPosted());
          // Comparable although the broken run may have used up journal numbers, because the
          // summary leaves them out.
          EXPECT_EQ(summary(), once);
          EXPECT_EQ(marks(), 4);
          resetAll();
        });
    // Guards the test itself: if the faults never struck, the checks above would not have run and
    // the test would pass without showing anything.
    EXPECT_GT(failed, 10);
  }
}

TEST_P(SisterPostingTest, ARunBrokenOffBeforeItsMarksOnlyMarksWhenRepeated) {
  auto hotel = sister("hotel");
  auto h = hotel->open();
  seedHotel(*h);
  const TTreadRec rec = record(SisterSystem::Hotel, {entryOf(*hotel, 1, 1)});
  WorkerOptions noMarks = quick();
  // Throwing on UPDATE stops the marks while the reads of the sister database go through. This is
  // the state left by a run that dies after writing its journals.
  noMarks.sisterHook = [](std::string_view sql) {
    if (sql.starts_with("UPDATE")) throw db::Error(db::ErrorKind::General, "injected failure");
  };
  EXPECT_THROW(post(rec, noMarks), std::runtime_error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Sister_Postings WHERE Part = 1"), 4);
  EXPECT_EQ(scalarOf(*h, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 1"), 0);
  const std::int64_t written = journals();
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 1})) << "the journals' balances were rebuilt all the same";

  const SisterPostingReport r = post(rec);
  // The records tell the second run that these documents are booked already, so it sets the four
  // marks and adds no journal.
  EXPECT_EQ(r.markOnly, 4);
  EXPECT_EQ(r.booked, 0);
  EXPECT_EQ(r.marked, 4);
  EXPECT_EQ(journals(), written);
  EXPECT_EQ(scalarOf(*h, "SELECT COUNT(*) FROM Bills_a WHERE Posted = 1"), 2);
}

TEST_P(SisterPostingTest, TwoRunsWithoutTheGuardStillBookEachDocumentOnce) {
  auto s = sister("stock");
  {
    auto c = s->open();
    db::Transaction tx(*c);
    // The dates stay within January: i = 27 gives 20240128 and i = 28 gives 20240101 again.
    for (int i = 1; i <= 40; ++i) transLine(*c, 7, i, 1, 20240101 + (i % 28), 1 + i % 2, 0, u(i));
    tx.commit();
  }
  const TTreadRec rec = record(SisterSystem::Stock, {entryOf(*s, 1)});
  // Small batches make the two runs meet many times over the 40 invoices, and five attempts let a
  // run that loses such a clash try again.
  WorkerOptions o = quick();
  o.batchSize = 3;
  o.attempts = 5;
  SisterPostingReport reports[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i)
    runs[i] = std::thread([&, i] {
      // An exception that leaves a thread's function ends the whole process, so it is turned into
      // a test failure here.
      try {
        // Each run works on a connection of its own, as two separate processes would.
        auto conn = books().open();
        reports[i] = TWorker(rec, o).Execute(*conn);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "run " << i << ": " << e.what();
      }
    });
  for (std::thread& t : runs) t.join();
  // How the 40 divide between the runs is left to chance; only the sum is fixed. The reports are
  // read after both joins.
  EXPECT_EQ(reports[0].booked + reports[1].booked, 40);
  EXPECT_EQ(journals(), 40);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Sister_Postings"), 40);
  EXPECT_EQ(scalarOf(*s->open(), "SELECT COUNT(*) FROM Trans_a WHERE Posted = 0"), 0);
  EXPECT_NE(summary().find("unbalanced 0"), std::string::npos);
}

TEST_P(SisterPostingTest, RunsOfOneSystemExcludeEachOtherAndReleaseTheirClaimAtEveryEnd) {
  auto s = sister("stock");
  transLine(*s->open(), 7, 1, 1, 20240201, 1, 0, u(10));
  const TTreadRec rec = record(SisterSystem::Stock, {entryOf(*s, 1)});
  JobManager jobs;
  std::atomic<bool> release{false};
  WorkerOptions held = quick();
  // Holds the first run at its sister statements, so that its claim is still in force when the
  // others start. Each wait ends after 2000 x 5 ms = 10 seconds at the latest, so a test that
  // stops early does not hang.
  held.sisterHook = [&](std::string_view) {
    for (int i = 0; i < 2000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  JobStart first = StartSisterPosting(jobs, rec, books().params(), held);
  ASSERT_TRUE(first.started()) << first.refusalEnglish;
  JobStart second = StartSisterPosting(jobs, rec, books().params(), quick());
  EXPECT_FALSE(second.started());
  EXPECT_FALSE(second.refusalEnglish.empty());
  // Another system is not held up.
  TTreadRec hotelRec = record(SisterSystem::Hotel, {});
  JobStart hotel = StartSisterPosting(jobs, hotelRec, books().params(), quick());
  EXPECT_TRUE(hotel.started()) << hotel.refusalEnglish;
  // Must come before the wait, since the first run stands still until then.
  release = true;
  ASSERT_TRUE(first.job->waitFor(std::chrono::seconds(60)));
  EXPECT_EQ(first.job->progress().state, JobState::Finished);
  EXPECT_EQ(first.job->progress().message, "Records posted successfully");
  if (hotel.started()) hotel.job->wait();

  // A run that fails frees the system too.
  TTreadRec off = rec;
  // The switched-off link is noticed inside the job and not at its start: the job starts, takes
  // the claim and then fails, which is the case the next start depends on.
  off.Setup_Options.ISLinkToStock = false;
  JobStart failing = StartSisterPosting(jobs, off, books().params(), quick());
  ASSERT_TRUE(failing.started()) << failing.refusalEnglish;
  failing.job->wait();
  EXPECT_EQ(failing.job->progress().state, JobState::Failed);
  EXPECT_NE(failing.job->progress().message.find("link"), std::string::npos);
  JobStart after = StartSisterPosting(jobs, rec, books().params(), quick());
  ASSERT_TRUE(after.started()) << after.refusalEnglish;
  after.job->wait();
  EXPECT_EQ(after.job->progress().state, JobState::Finished);
}

TEST_P(SisterPostingTest, ASisterOnTheOtherEngineIsPostedLikeAnother) {
  // With the suite run on both engines this covers both directions, SQLite books with a PostgreSQL
  // sister and the reverse.
  const db::Engine other = isPg() ? db::Engine::SQLite : db::Engine::PostgreSQL;
  auto s = sister("stock", other);
  transLine(*s->open(), 7, 1, 1, 20240201, 1, 0, u(12));
  const SisterPostingReport r = post(record(SisterSystem::Stock, {entryOf(*s, 1)}));
  EXPECT_TRUE(r.allPosted());
  EXPECT_EQ(accountTotals(), "401 0.0000/12.0000;10203 12.0000/0.0000;");
}

TEST_P(SisterPostingTest, TheSchemaUpgradeAddsThePostingRecords) {
  // Puts the books back to a state without the table, so that creating it is tested on books that
  // already hold data.
  db().execRaw("DROP TABLE Sister_Postings");
  EXPECT_FALSE(db().tableExists("Sister_Postings"));
  CreateSisterPostingsTable(db());
  db().exec("INSERT INTO Sister_Postings (Sys, Source_db, Doc_kind, Doc_key, Part, Firm_id, Year_id, Period_id, "
            "Journal_id, Amount, User_id) VALUES (1, 'x', 1, 'k', 1, 1, 1, 1, 1, :M, 1)",
            {{"M", u(3)}});
  // Differs from the first row only in period and journal, so the refusal shows that neither is
  // part of the key: a document part recorded in period 1 cannot be recorded again in period 2.
  EXPECT_FALSE(db().tryExec("INSERT INTO Sister_Postings (Sys, Source_db, Doc_kind, Doc_key, Part, Firm_id, "
                            "Year_id, Period_id, Journal_id, Amount, User_id) VALUES (1, 'x', 1, 'k', 1, 1, 1, 2, 2, "
                            ":M, 1)",
                            {{"M", u(3)}})
                   .has_value())
      << "one record per document part";
  EXPECT_EQ(db().query("SELECT Amount FROM Sister_Postings").scalar().asMoney(), u(3));
}

// The TEST_P bodies above are only patterns until they are instantiated; this runs each of them
// once per engine.
TEST_ON_BOTH_ENGINES(SisterPostingTest);

}  // namespace
