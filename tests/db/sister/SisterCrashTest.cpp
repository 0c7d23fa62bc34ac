// A posting process killed (SIGKILL) at random moments, twenty times, then
// run to its end: the books equal those of one uninterrupted run over the
// same documents (journal numbers aside), every journal balances, the
// balances follow the lines, and exactly the recorded documents are marked.
//
// The suite posts 600 documents to stay quick under the sanitizers; the
// full size runs from a Release build through scripts/sister-crash-test
// (TALLORIX_SISTER_CRASH_DOCUMENTS, e.g. 20000).
#include "tests/db/sister/SisterFixture.h"
#include "tests/support/KillRound.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace sistertest;

class SisterCrashTest : public SisterTest {
protected:
  // Sales and purchase invoices of two lines, and customer vouchers.
  static void seed(db::Connection& c, int documents) {
    db::Transaction tx(c);
    for (int i = 1; i <= documents; ++i) {
      const int date = 20240101 + (i % 12) * 100 + i % 28;
      switch (i % 3) {
        case 0:
          c.exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
                 "VALUES (7, :I, 1, :D, :C, 0, :N), (7, :I, 2, :D, :C, 0, :N)",
                 {{"I", i}, {"D", date}, {"C", 1 + i % 2}, {"N", Money::fromRaw(10000 + i)}});
          break;
        case 1:
          c.exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
                 "VALUES (5, :I, 1, :D, 0, :V, :N)",
                 {{"I", i}, {"D", date}, {"V", 1 + i % 2}, {"N", Money::fromRaw(20000 + i)}});
          break;
        default:
          c.exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Cust_id, bank_id, Pay_mode, Debits, Credits) "
                 "VALUES (2, :I, :D, 1, 0, 0, :Dr, :Cr)",
                 {{"I", i}, {"D", date}, {"Dr", Money::fromRaw(i)}, {"Cr", Money::fromRaw(3 * i)}});
          break;
      }
    }
    tx.commit();
  }
};

TEST_P(SisterCrashTest, KilledRunsCompletedByARerunBookWhatOneRunBooks) {
  const char* size = std::getenv("TALLORIX_SISTER_CRASH_DOCUMENTS");
  const int kDocuments = size && std::atoi(size) > 0 ? std::atoi(size) : 600;
  // Kills fall anywhere in the first few hundred milliseconds of a round, and
  // later in a larger run, so that the rounds together reach well into it.
  const int killWithinMs = std::max(300, kDocuments / 20);
  WorkerOptions o = quick();
  o.batchSize = 25;

  // The books of one run, on books and a sister database of their own.
  std::string once;
  {
    testsupport::BooksDb refBooks(GetParam());
    auto ref = refBooks.open();
    ref->exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
              {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    ASSERT_EQ(GenerateFiscalPeriods(*ref, {1, 1}), 12u);
    CreateSisterPostingsTable(*ref);
    auto refSister = sister("stock", {}, "reference.db");
    seed(*refSister->open(), kDocuments);
    const SisterPostingReport r = TWorker(record(SisterSystem::Stock, {entryOf(*refSister, 1)}), o).Execute(*ref);
    ASSERT_TRUE(r.allPosted());
    once = summary(*ref);
  }

  auto s = sister("stock");
  seed(*s->open(), kDocuments);
  const TTreadRec rec = record(SisterSystem::Stock, {entryOf(*s, 1)});
  std::mt19937 random(20240101);
  int killedWhilePosting = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const testsupport::KillRound k = testsupport::RunAndKill(
        [&](int ready) {
          auto conn = books().open();
          WorkerHooks hooks;
          bool told = false;
          hooks.progress = [&](std::int64_t, std::int64_t) {
            if (told) return;
            told = true;
            const char one = 1;
            if (write(ready, &one, 1) != 1) _exit(2);
          };
          TWorker(rec, o).Execute(*conn, hooks);
        },
        std::chrono::milliseconds(60000), std::chrono::milliseconds(random() % killWithinMs));
    ASSERT_TRUE(k.started);
    if (k.killed()) ++killedWhilePosting;
    if (size)
      std::printf("round %d: %s, %lld documents recorded\n", round, k.killed() ? "killed" : "ran to its end",
                  static_cast<long long>(count("SELECT COUNT(*) FROM Sister_Postings WHERE Part = 1")));
    // Between kills the books hold whole documents only.
    const std::string partial = summary();
    EXPECT_NE(partial.find("unbalanced 0\nrecords without journal 0\n"), std::string::npos) << partial;
  }
  EXPECT_GT(killedWhilePosting, 0);

  const SisterPostingReport last = post(rec, o);
  EXPECT_TRUE(last.allPosted()) << TWorker::ClosingText(last, false);
  EXPECT_EQ(summary(), once);
  auto c = s->open();
  EXPECT_EQ(scalarOf(*c, "SELECT COUNT(*) FROM Trans_a WHERE Posted = 0") +
                scalarOf(*c, "SELECT COUNT(*) FROM Vouchers WHERE Posted = 0"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Sister_Postings WHERE Part = 1"), kDocuments);
}

TEST_ON_BOTH_ENGINES(SisterCrashTest);

}  // namespace
