// The three posting screens headless on both engines: each opens only with
// its right; Ok refuses a system whose link is off and a run without a kind;
// a started run posts only the kinds ticked and its end is announced by the
// timer with the run's closing text; a second run of a system is refused
// while one is going and starts again once it ended; the hotel screen
// without a date range posts today's documents only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "components/IntDate.h"
#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "components/X11AdoConnection.h"
#include "integration/SisterLinks.h"
#include "integration/SisterPosting.h"
#include "ledger/Periods.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/SisterDb.h"

namespace {

using web::BoxResult;

// Each test logs in, opens a posting screen by its procedure name, lets a run go and then checks
// the journals in the books and the Posted marks in a separate sister database. The link has to be
// in the session's settings before Ok is clicked, and a run's end reaches the page only through a
// tick of the screen's timer. SetUp gives the books two fiscal years, because a link names the
// year it posts into. Runs are jobs of the whole process, so TearDown waits for them before the
// base class cleans up.
class SisterPostScreensTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    firm = 1;
    year = 1;
    // IntDate numbers are year, month and day in one integer, so 20240202 / 10000 gives 2024.
    const int thisYear = IntDate::today().number() / 10000;
    for (int y : {1, 2}) {
      // Year 1 covers the fixed 2024 dates of the stock documents; year 2 covers the current year,
      // for the hotel bills dated today.
      const int calendarYear = y == 1 ? 2024 : thisYear;
      db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, :Y, :S, :E)",
                {{"Y", y}, {"S", *db::DateTime::fromParts(calendarYear, 1, 1)},
                 {"E", *db::DateTime::fromParts(calendarYear, 12, 31)}});
      // Accounts are kept per year, so year 2 gets its own copy of those of year 1 for postings to
      // refer to.
      if (y == 2)
        db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
                  "SELECT 1, 2, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type FROM Accounts "
                  "WHERE Firm_id = 1 AND Year_id = 1");
      GenerateFiscalPeriods(db(), {1, y});
    }
    CreateJobClaimsTable(db());
    CreateSisterPostingsTable(db());
  }
  void TearDown() override {
    // A test that stopped early may leave a run going, and that run must not outlive the books it
    // writes to.
    for (const auto& job : ProcessJobs().jobs()) job->wait();
    ScreenTest::TearDown();
  }

  static web::Reply tick(web::HeadlessBrowser& b, const char* form) {
    const web::ClientNode* timer = b.find(form, "Poll");
    if (!timer) return {};
    // The ids are looked up again for each tick, and each tick takes a new sequence number. The
    // JSON is joined by hand without escaping, so it relies on ids and token holding no quotes.
    return b.postEvent(R"({"type":"timer","form":")" + timer->formId + R"(","control":")" + timer->id +
                       R"(","csrf":")" + b.csrf() + R"(","seq":)" + std::to_string(b.nextSeq()) + "}");
  }
  // Ticks the screen's timer until the run's end is shown.
  void followToTheEnd(web::HeadlessBrowser& b, const char* form) {
    // 800 rounds of 25 ms allow about 20 seconds. Any box ends the wait, even an error, so callers
    // check its text. A failed assertion here leaves only this helper, which is why callers also
    // test the box for null.
    for (int i = 0; i < 800; ++i) {
      if (b.box()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ASSERT_TRUE(tick(b, form).ok());
    }
    FAIL() << "the run did not end";
  }
  std::filesystem::path dataFolder(web::HeadlessBrowser& b) {
    std::filesystem::path folder;
    run(b, [&](TUniMainModule& m) { folder = m.DataFolder; });
    return folder;
  }
  // Links the stock system of the session to the file database.
  void linkStock(web::HeadlessBrowser& b, const std::filesystem::path& file) {
    TdbConnectionList e;
    e.ID = 1;
    e.IsAccess = true;
    // Only the file name is given, because the sister file lies in the session's data folder and a
    // path leading out of it is refused.
    e.AccessDBName = file.filename().string();
    // Changes the session's settings in memory and saves nothing. A screen that is already open
    // sees the link at its next Ok.
    run(b, [&](TUniMainModule& m) {
      TSetupDataRec& s = m.Setup;
      s.ISLinkToStock = true;
      s.LinkTostockConnStr = ConnListToText({{e}});
      s.AccSTFirm_id = 1, s.AccSTYear_id = 1, s.AccSTUser = 1;
      s.AccStCust = 10204, s.AccStSales = 401, s.AccStCash = 10201, s.AccStBank = 10202;
      s.AccStVendor = 20201, s.AccStPurchase = 301;
    });
  }
  // Journals_1 holds one row per posted document here; the amounts per account are in Journals_2.
  std::int64_t journals() { return count("SELECT COUNT(*) FROM Journals_1"); }
};

TEST_P(SisterPostScreensTest, EachScreenOpensOnlyWithItsOpenRight) {
  struct Case {
    const char* procedure;
    const char* key;
    const char* form;
  };
  const Case cases[] = {{"PostHotelAccountTransActions", "Acc_Post", "TAccHotelPost"},
                        {"PostStockAccountTransActions", "Acc_Stock_Post", "TAccStockPost"},
                        {"PostPharmacyAccountTransActions", "Acc_Pharmacy_Post", "TAccPharmacyPost"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procedure);
    for (bool allowed : {true, false}) {
      // Only the first flag varies. The others stay true, so a screen that fails to open does so
      // for want of that right alone. The rights are set before the login of each round.
      rights = {{c.key, allowed, true, true, true}};
      auto b = login();
      ASSERT_TRUE(openScreen(*b, c.procedure).ok());
      EXPECT_EQ(b->form(c.form) != nullptr, allowed);
    }
  }
}

TEST_P(SisterPostScreensTest, OkRefusesAnUnlinkedSystemAndNoKindThenPostsTheKindsTicked) {
  auto b = login();
  const std::filesystem::path folder = dataFolder(*b);
  testsupport::SisterDb stock(db::Engine::SQLite, "stock", folder);
  {
    // The block ends this connection before the run opens the same file.
    auto c = stock.open();
    // Two documents of 40 that differ in type: ticking c6 posts type 5, and type 7 has to stay
    // untouched.
    c->exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) VALUES "
            "(5, 1, 1, 20240202, 0, 1, :N), (7, 2, 1, 20240202, 1, 0, :N)",
            {{"N", db::Money::fromUnits(40)}});
  }
  ASSERT_TRUE(openScreen(*b, "PostStockAccountTransActions").ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Please check [link to accounts] options");
  dismissBoxes(*b);

  linkStock(*b, stock.file());
  // With the link on, the same click now gets as far as the check for kinds, so the link is
  // checked first.
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Please check one type at least");
  dismissBoxes(*b);
  EXPECT_EQ(journals(), 0);

  ASSERT_TRUE(b->change("c6", "true").ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  // Read before the first tick, so it shows what the reply to Ok itself did to the button.
  EXPECT_FALSE(b->find("TAccStockPost", "btnOk")->isShownAndEnabled());
  followToTheEnd(*b, "TAccStockPost");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "تمت العمليةProcess finished\nRecords posted successfully");
  EXPECT_EQ(journals(), 1) << "the purchase invoice only";
  // 301 is the purchase account that linkStock set, so the debit shows that the link's accounts
  // were used.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Acc_id = 301 AND Debits = :D",
                  {{"D", db::Money::fromUnits(40)}}),
            1);
  EXPECT_EQ(stock.open()->query("SELECT Posted FROM Trans_a WHERE Trans_type = 7").scalar().asInt(), 0);
  // The run left the session's firm and year as they were.
  run(*b, [](TUniMainModule& m) {
    EXPECT_EQ(m.Setup.Firm_id, 1);
    EXPECT_EQ(m.Setup.Year_id, 1);
  });
}

TEST_P(SisterPostScreensTest, ASecondRunOfTheSystemIsRefusedWhileOneGoesAndStartsOnceItEnded) {
  auto b = login();
  const std::filesystem::path folder = dataFolder(*b);
  testsupport::SisterDb stock(db::Engine::SQLite, "stock", folder);
  stock.open()->exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
                     "VALUES (7, 1, 1, 20240202, 1, 0, :N)",
                     {{"N", db::Money::fromUnits(5)}});
  linkStock(*b, stock.file());

  // A run of the stock system that waits until the test lets it go.
  TTreadRec held;
  // Copies the session's settings with the stock link in them, so it has to come after linkStock.
  run(*b, [&](TUniMainModule& m) {
    held.Setup_Options = m.Setup;
    held.DataFolder = m.DataFolder;
    held.StartPath = m.ServerFolder;
  });
  held.IsStock = true;
  held.C1Sales_Invoices = true;
  std::atomic<bool> release{false};
  WorkerOptions options;
  // Holds the run in naps of 5 ms until `release` is set, but for no more than 2,000 of them,
  // about 10 seconds.
  options.sisterHook = [&](std::string_view) {
    for (int i = 0; i < 2000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // Started in the same process-wide job list that TearDown waits on, without going through a
  // screen.
  JobStart first = StartSisterPosting(ProcessJobs(), held, books().params(), options);
  ASSERT_TRUE(first.started()) << first.refusalEnglish;

  ASSERT_TRUE(openScreen(*b, "PostStockAccountTransActions").ok());
  // Every kind is ticked, so the refusal cannot come from the check for kinds.
  ASSERT_TRUE(b->change("CAll", "true").ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr) << "the second run is refused";
  EXPECT_EQ(b->box()->kind, "error");
  dismissBoxes(*b);
  EXPECT_TRUE(b->find("TAccStockPost", "btnOk")->isShownAndEnabled());

  release = true;
  // Setting `release` only lets the run go on. Without this wait the next Ok could come while it
  // is still going and be refused again.
  first.job->wait();
  EXPECT_EQ(first.job->progress().state, JobState::Finished);
  // The first run has already posted document 1, so the second gets a new one. Two journals at the
  // end mean one per run and nothing posted twice.
  stock.open()->exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
                     "VALUES (7, 2, 1, 20240203, 1, 0, :N)",
                     {{"N", db::Money::fromUnits(6)}});
  ASSERT_TRUE(b->click("btnOk").ok());
  followToTheEnd(*b, "TAccStockPost");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("Records posted successfully"), std::string::npos) << b->box()->text;
  EXPECT_EQ(journals(), 2);
}

TEST_P(SisterPostScreensTest, TheHotelScreenWithoutADateRangePostsTodaysDocumentsOnly) {
  auto b = login();
  const std::filesystem::path folder = dataFolder(*b);
  testsupport::SisterDb hotel(db::Engine::SQLite, "hotel", folder);
  const std::int32_t today = IntDate::today().number();
  // The other bill is dated 1 January of this year (20240202 would give 20240101), or 2 January
  // when today is the first. Either way it differs from today and stays inside fiscal year 2.
  const std::int32_t earlier = today / 10000 * 10000 + 101 == today ? today + 1 : today / 10000 * 10000 + 101;
  {
    auto c = hotel.open();
    // The two bills differ only in number and date, so the date alone can decide which one is
    // posted.
    for (auto [id, date] : {std::pair{1, today}, std::pair{2, earlier}})
      c->exec("INSERT INTO Bills_a (Hotel_Id, Bill_id, Cust_id, Bill_date, Total_Cost, Checked_out) "
              "VALUES (1, :I, 2, :D, :T, 1)",
              {{"I", id}, {"D", date}, {"T", db::Money::fromUnits(10)}});
  }
  TdbConnectionList e;
  e.ID = 1;
  e.IsAccess = true;
  e.AccessDBName = hotel.file().filename().string();
  e.Hotel_ID = 1;
  run(*b, [&](TUniMainModule& m) {
    TSetupDataRec& s = m.Setup;
    s.ISLinkToHotel = true;
    s.LinkToHotelConnStr = ConnListToText({{e}});
    // Year 2 is the one that contains today; Hotel_ID above matches the Hotel_Id of both bills.
    s.AccHFirm_id = 1, s.AccHYear_id = 2, s.AccHUser = 1;
    s.AccHCust = 10204, s.AccHSales = 401, s.AccHCash = 10201, s.AccHBank = 10202;
  });
  ASSERT_TRUE(openScreen(*b, "PostHotelAccountTransActions").ok());
  ASSERT_TRUE(b->change("C2", "true").ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  followToTheEnd(*b, "TAccHotelPost");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("Records posted successfully"), std::string::npos) << b->box()->text;
  // One journal for two open bills; the check below shows that the one left out is the bill of the
  // other day.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Year_id = 2"), 1);
  EXPECT_EQ(hotel.open()->query("SELECT Posted FROM Bills_a WHERE Bill_id = 2").scalar().asInt(), 0);
}

TEST_P(SisterPostScreensTest, AnEntryWithoutADatabaseClosesTheSessionsLinkFirstAndIsRefused) {
  auto b = login();
  const std::filesystem::path folder = dataFolder(*b);
  testsupport::SisterDb stock(db::Engine::SQLite, "stock", folder);
  TdbConnectionList good;
  good.ID = 1;
  good.IsAccess = true;
  good.AccessDBName = stock.file().filename().string();
  run(*b, [&](TUniMainModule& m) {
    ASSERT_TRUE(OpenLinkConnection(m, good, m.StockConn)) << m.LastError;
    EXPECT_TRUE(m.StockConn->Connected());
    // A real query proves that the link reaches the sister database, before the loop shows it
    // being closed.
    EXPECT_EQ(m.StockConn->Database().query("SELECT COUNT(*) FROM Vendors").scalar().asInt(), 3);
    // An entry that names no database, then one outside the data folder.
    for (TdbConnectionList bad : {TdbConnectionList{}, good}) {
      if (bad.IsAccess) bad.AccessDBName = "../elsewhere.db";
      // Emptied first, so that a message found afterwards belongs to this call.
      m.LastError.clear();
      EXPECT_FALSE(OpenLinkConnection(m, bad, m.StockConn));
      EXPECT_FALSE(m.StockConn->Connected()) << "no query reaches the database opened before";
      EXPECT_FALSE(m.LastError.empty());
    }
  });
}

// The engine varies for the books only; the sister databases in these tests are SQLite in both
// rounds.
TEST_ON_BOTH_ENGINES(SisterPostScreensTest);

}  // namespace
