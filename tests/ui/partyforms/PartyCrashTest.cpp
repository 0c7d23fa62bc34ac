// Party forms killed (SIGKILL) at random moments, twenty times: a process
// that renumbers hotel guests, adds and deletes hotel banks, and deletes and
// adds stock vendors through the forms, over and over. After every kill no
// reservation is left on a guest number that no guest of its hotel holds,
// and every vendor still there keeps all of its ledger rows while the
// deleted ones leave none behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "core/session/MainModule.h"
#include "integration/HotelBanks_List.h"
#include "integration/Hotel_Cust_Edit.h"
#include "integration/SisterLinks.h"
#include "integration/Stock_Vendor_Edit.h"
#include "platform/web/Session.h"
#include "tests/support/KillRound.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/SisterDb.h"
#include "tests/support/TempDir.h"

namespace {

using web::BoxResult;

// Vendors 1 to this number each get two ledger rows. The worker picks its deletions from the same
// range, so seeding and worker must share this constant.
constexpr int kCrashSeededVendors = 400;
// Must stay below 10000, because the worker tells a moved guest from an unmoved one by that limit.
constexpr int kCrashGuests = 30;

// The killed process: a session of its own on fresh books, its forms on the
// parent's sister databases, working until it is killed.
class PartyWorkerSession : public testsupport::ScreenTest {
public:
  // The base class leaves TestBody abstract. The empty body lets the test build this object by
  // hand.
  void TestBody() override {}
  [[noreturn]] void work(const testsupport::SisterDb& hotel, const testsupport::SisterDb& stock,
                         const std::filesystem::path& folder, int seed, int readyFd) {
    // The test framework does not run this object, so its setup has to be called here before
    // login().
    SetUp();
    auto b = login();
    run(*b, [&](TUniMainModule& m) {
      m.DataFolder = folder;
      m.Setup.ISLinkToHotel = m.Setup.ISLinkToStock = true;
      m.Setup.LinkToHotelConnStr = ConnListToText({{testsupport::LinkedEntry(hotel, 1, 1)}});
      m.Setup.LinkTostockConnStr = ConnListToText({{testsupport::LinkedEntry(stock, 1, 0)}});
    });
    THotelCustEdit* guests = nullptr;
    TBanksList* banks = nullptr;
    TStockVendorEdit* vendors = nullptr;
    for (const char* procedure : {"HotelCustList", "ShowBanksList", "StockVendorEdit"}) {
      // _exit ends the process at once without running destructors. The parent then sees a worker
      // that never reported ready.
      if (!openScreen(*b, procedure).ok() || b->box()) _exit(3);
    }
    run(*b, [&](TUniMainModule&) {
      for (web::Form* f : web::Session::current()->forms()) {
        if (auto* g = dynamic_cast<THotelCustEdit*>(f)) guests = g;
        if (auto* k = dynamic_cast<TBanksList*>(f)) banks = k;
        if (auto* v = dynamic_cast<TStockVendorEdit*>(f)) vendors = v;
      }
      guests->x11SpeedButton1Click();
      banks->x11SpeedButton1Click();
      vendors->x11SpeedButton1Click();
    });
    if (!guests || !banks || !vendors || b->box()) _exit(4);
    // The seed is the round number, so each round makes its own sequence of picks and repeats it
    // on the next run.
    std::mt19937 random(static_cast<unsigned>(seed));
    bool told = false;
    for (int step = 0;; ++step) {
      // A guest takes a number 10000 away, or back; its reservations follow.
      run(*b, [&](TUniMainModule&) {
        TPartyForm& form = *guests;
        form.Db().first();
        for (int i = static_cast<int>(random() % kCrashGuests); i > 0; --i) form.Db().next();
        const std::int64_t n = form.Db().field("Cust_id").asInt();
        if (n == 0) return;
        form.Db().edit();
        // Guest 7 becomes 10007 and later 7 again. Two guests never meet on one number, since
        // their numbers differ by less than 10000 before the shift.
        form.Db().setField("Cust_id", n < 10000 ? n + 10000 : n - 10000);
        form.Db().post();
      });
      // A hotel bank added and deleted.
      b->click("btnAdd_db");
      b->change("Name_a", "Bank " + std::to_string(step));
      b->click("btnSave_db");
      // Deletes the bank that was just saved, on which the form still stands, so the bank list
      // does not grow from step to step.
      b->click("btnDel_db");
      if (b->box()) b->answer(BoxResult::Yes);
      // A seeded vendor deleted with its ledger rows, and a new one saved.
      run(*b, [&](TUniMainModule&) {
        const int vendor = 1 + static_cast<int>(random() % kCrashSeededVendors);
        // The pick runs from 1 to 400. A vendor deleted in an earlier step or round is not found,
        // and the step goes on without a delete.
        if (vendors->Db().locate("Vendor_id", db::Value(vendor))) vendors->btnDel_dbClick();
      });
      if (b->box()) b->answer(BoxResult::Yes);
      run(*b, [&](TUniMainModule&) {
        vendors->Db().insert();
        vendors->Db().setField("Vendor_name", "New " + std::to_string(seed) + "-" + std::to_string(step));
        vendors->Db().post();
      });
      while (b->box()) b->answer(BoxResult::Ok);
      // Writes one byte after the first full step. Until then the parent waits, so a kill does not
      // land in login or setup.
      if (!told) {
        told = true;
        const char one = 1;
        if (write(readyFd, &one, 1) != 1) _exit(2);
      }
    }
  }
};

class PartyCrashTest : public ::testing::TestWithParam<db::Engine> {};

std::int64_t partyCrashCount(db::Connection& c, const std::string& sql) { return c.query(sql).scalar().asInt(); }

TEST_P(PartyCrashTest, KilledFormsLeaveNoOrphanedReservationNorLostLedgerRows) {
  testsupport::TempDir folder;
  testsupport::SisterDb hotel(GetParam(), "hotel", folder.path());
  testsupport::SisterDb stock(GetParam(), "stock", folder.path());
  {
    auto h = hotel.open();
    db::Transaction t(*h);
    // Clears the reservations that come with the database, so the total below counts only those
    // made here.
    h->exec("DELETE FROM Reservations");
    // Starts at 3 because the hotel database already has guests 1 and 2.
    for (int g = 3; g <= kCrashGuests; ++g)
      h->exec("INSERT INTO Customers (Hotel_Id, Cust_id, Cust_name) VALUES (1, :G, :N)",
              {{"G", g}, {"N", "Guest " + std::to_string(g)}});
    // Makes 90 reservations, three for each guest: 1, 31 and 61 all go to guest 2, while 30, 60
    // and 90 go to guest 1.
    for (int r = 1; r <= 3 * kCrashGuests; ++r)
      h->exec("INSERT INTO Reservations (Hotel_Id, Res_id, cust_id) VALUES (1, :R, :G)",
              {{"R", r}, {"G", 1 + r % kCrashGuests}});
    t.commit();
    auto s = stock.open();
    db::Transaction u(*s);
    for (int v = 3; v <= kCrashSeededVendors; ++v)
      s->exec("INSERT INTO Vendors (Vendor_id, Vendor_Code, Vendor_name) VALUES (:V, :C, :N)",
              {{"V", v}, {"C", std::to_string(v)}, {"N", "Vendor " + std::to_string(v)}});
    for (int v = 1; v <= kCrashSeededVendors; ++v)
      s->exec("INSERT INTO Vendors_ledger (Line_id, Vendor_id) VALUES (:A, :V), (:B, :V)",
              {{"A", 2 * v}, {"B", 2 * v + 1}, {"V", v}});
    u.commit();
  }
  auto h = hotel.open();
  auto s = stock.open();
  const std::int64_t reservations = partyCrashCount(*h, "SELECT COUNT(*) FROM Reservations");
  std::mt19937 random(20240101);
  int killedWhileWorking = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Allows two minutes for the ready byte, then waits 0 to 399 milliseconds before the kill. The
    // databases are kept between rounds, so damage from one round would also show in later ones.
    const testsupport::KillRound k = testsupport::RunAndKill(
        [&](int ready) { PartyWorkerSession().work(hotel, stock, folder.path(), round, ready); },
        std::chrono::milliseconds(120000), std::chrono::milliseconds(random() % 400));
    ASSERT_TRUE(k.started) << "the worker never finished its first round";
    if (k.killed()) ++killedWhileWorking;
    // A kill between moving the guest and moving its reservations would leave a reservation
    // without a guest, unless both are in one transaction.
    EXPECT_EQ(partyCrashCount(*h, "SELECT COUNT(*) FROM Reservations r WHERE NOT EXISTS (SELECT 1 FROM Customers c "
                          "WHERE c.Hotel_Id = r.Hotel_Id AND c.Cust_id = r.cust_id)"),
              0);
    // The check above would also pass if reservations had vanished, so their number must stay the
    // same too.
    EXPECT_EQ(partyCrashCount(*h, "SELECT COUNT(*) FROM Reservations"), reservations);
    // Only the seeded range is tested, since vendors added by the worker get no ledger rows here.
    // A count of 0 or 1 means that a delete was cut in half.
    EXPECT_EQ(partyCrashCount(*s, "SELECT COUNT(*) FROM Vendors v WHERE v.Vendor_id BETWEEN 1 AND " +
                              std::to_string(kCrashSeededVendors) +
                              " AND (SELECT COUNT(*) FROM Vendors_ledger l WHERE l.Vendor_id = v.Vendor_id) <> 2"),
              0)
        << "a live vendor lost ledger rows";
    EXPECT_EQ(partyCrashCount(*s, "SELECT COUNT(*) FROM Vendors_ledger l WHERE NOT EXISTS (SELECT 1 FROM Vendors v "
                          "WHERE v.Vendor_id = l.Vendor_id)"),
              0)
        << "a deleted vendor left ledger rows";
  }
  EXPECT_GT(killedWhileWorking, 0);
  // Shows that vendors were really deleted. Without this, the ledger checks would pass for a
  // worker that did nothing.
  EXPECT_LT(partyCrashCount(*s, "SELECT COUNT(*) FROM Vendors WHERE Vendor_id BETWEEN 1 AND " +
                            std::to_string(kCrashSeededVendors)),
            kCrashSeededVendors)
      << "the worker deleted vendors";
  EXPECT_GT(partyCrashCount(*h, "SELECT COUNT(*) FROM Customers WHERE Cust_id >= 10000"), 0) << "the worker renumbered";
}

TEST_ON_BOTH_ENGINES(PartyCrashTest);

}  // namespace
