// The hotel bank list and the hotel customer form headless on both engines,
// on one hotel database that keeps two hotels: numbers per hotel, the save
// steps, the delete refused while this hotel's vouchers name the bank, the
// renumber that moves the guest's reservations (and is refused once bills
// or vouchers exist), list captions and picks from the hotel's own lists,
// dates kept with their Hijri twins, a failure at every statement of a
// save, a delete and a renumber changing nothing, two forms on two hotels
// never cross-writing, and two sessions adding at once.
#include <gtest/gtest.h>

#include <thread>

#include "components/IntDate.h"
#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "integration/HotelBanks_List.h"
#include "integration/Hotel_Cust_Edit.h"
#include "integration/SisterLinks.h"
#include "platform/web/Grid.h"
#include "platform/web/Session.h"
#include "shell/ListsSearch.h"
#include "shell/UniFormCalendar.h"
#include "tests/ui/partyforms/PartyFormFixture.h"

namespace {

using web::BoxResult;

// Fixture shared by the tests below. A test makes a SisterDb, calls linkHotels to store its two
// entries in the session's setup, then openOn to get a connected form. Entry id, hotel number and
// combo position run in step: entry 2 is hotel 2 at index 1, so reordering the entries breaks
// openOn.
class HotelPartyTest : public partyformtest::PartyFormTest {
protected:
  // Entry `id` reaches hotel `hotel` of the database.
  static TdbConnectionList hotelEntry(const testsupport::SisterDb& s, std::int32_t id, std::int32_t hotel) {
    TdbConnectionList e = testsupport::LinkedEntry(s, id, hotel);
    e.ConnName = "hotel" + std::to_string(hotel);
    // Gives the entry a password so that the combo check in the bank save test has something that
    // must stay out of the list.
    e.HotelPass = "hotel-secret";
    return e;
  }
  // Links the session to hotels 1 and 2 of the database (entries 1 and 2).
  void linkHotels(web::HeadlessBrowser& b, const testsupport::SisterDb& s, bool on = true) {
    run(b, [&](TUniMainModule& m) {
      // Passing false keeps both entries in the setup but turns the link off, which is how the
      // first test reaches the options message.
      m.Setup.ISLinkToHotel = on;
      m.Setup.LinkToHotelConnStr = ConnListToText({{hotelEntry(s, 1, 1), hotelEntry(s, 2, 2)}});
      m.Setup.AccHFirm_id = 1, m.Setup.AccHYear_id = 1;
    });
  }
  // Opens the screen and connects its newest form to entry `entry` (hotel `entry`).
  template <class T>
  T* openOn(web::HeadlessBrowser& b, const char* procedure, int entry) {
    // EXPECT is used here because ASSERT macros only work in functions that return void. A caller
    // learns of a missing form from the null pointer and must check it.
    EXPECT_TRUE(openScreen(b, procedure).ok());
    EXPECT_EQ(boxText(b), "");
    std::vector<T*> forms = formsOf<T>(b);
    if (forms.empty()) return nullptr;
    // Several forms of one class can be open in a session, as in the two-hotel test, so the newest
    // one is taken.
    T* form = forms.back();
    run(b, [&](TUniMainModule&) {
      // The combo counts from zero. The pick has to come before the click, since the click
      // connects to the entry that is selected then.
      form->template findAs<web::ComboBox>("DBList")->setItemIndex(entry - 1);
      form->x11SpeedButton1Click();
    });
    EXPECT_EQ(boxText(b), "");
    return form;
  }
};

// ---- hotel banks ------------------------------------------------------------------

TEST_P(HotelPartyTest, BanksOpenSilentlyWithoutTheRightAndAfterTheLink) {
  // The first flag is off while the others stay on, so opening is refused although add, edit and
  // delete would be allowed. The rights are set before login().
  rights = {{"HotelBanks_List", false, true, true, true}, {"Hotel_Cust_Edit", false, true, true, true}};
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  linkHotels(*b, hotel, false);
  // Right and link are both missing here, and the link message still appears. The link is
  // therefore tested before the right, and only a missing right stays silent.
  ASSERT_TRUE(openScreen(*b, "ShowBanksList").ok());
  EXPECT_EQ(boxText(*b), "Please check [link to accounts] options");
  dismissBoxes(*b);
  linkHotels(*b, hotel, true);
  for (const char* procedure : {"ShowBanksList", "hotelcustlist"}) {
    ASSERT_TRUE(openScreen(*b, procedure).ok());
    EXPECT_EQ(boxText(*b), "") << procedure << ": the hotel forms show nothing";
  }
  // An empty message box alone could also mean that the form opened, so the session is searched
  // for forms of both classes.
  EXPECT_TRUE(formsOf<TBanksList>(*b).empty());
  EXPECT_TRUE(formsOf<THotelCustEdit>(*b).empty());
}

// Hotel one starts with bank 1, so the four accepted cases must be stored as 2, 3, 4 and 5. The
// refused cases must leave the row count as it was.
TEST_P(HotelPartyTest, BankSaveStepsNumberPerHotel) {
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  linkHotels(*b, hotel);
  TBanksList* form = openOn<TBanksList>(*b, "ShowBanksList", 1);
  ASSERT_NE(form, nullptr);
  // The combo names the entries only: no password reaches the browser.
  run(*b, [&](TUniMainModule&) {
    EXPECT_EQ(form->findAs<web::ComboBox>("DBList")->items(), (std::vector<std::string>{"1: hotel1", "2: hotel2"}));
  });
  auto sister = hotel.open();
  // A filled refusal means the save must fail with that text, and the number and saved fields are
  // then not read. An empty refusal means the row must exist under the given number.
  struct Case {
    const char* code;
    const char* nameA;
    const char* nameE;
    const char* account;  // typed into the row
    const char* refusal;
    int number;
    const char* savedCode;
    const char* savedA;
    const char* savedE;
  };
  // A code of 0 or blank is replaced by the new number, so the first case stores code "2", while
  // "HB 7" is kept as typed. A missing name is filled from the other language: "Beta" given only
  // as Name_e is stored in both columns.
  const Case cases[] = {
      {"0", "Alpha", "", "", "", 2, "2", "Alpha", "Alpha"},
      {"", "", "Beta", "", "", 3, "3", "Beta", "Beta"},
      {"HB 7", "Gamma", "Gamma E", "99001", "", 4, "HB 7", "Gamma", "Gamma E"},
      // Names need not be unique in the hotel list.
      {"0", "Alpha", "", "", "", 5, "5", "Alpha", "Alpha"},
      {"0", " ", "", "", "Please enter bank name.", 0, "", "", ""},
      {"0", "Delta", "", "990", "Incorrect account.", 0, "", "", ""},
      {"0", "Delta", "", "12", "Incorrect account.", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.nameA);
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_EQ(boxText(*b), "");
    ASSERT_TRUE(b->change("Bank_Code", c.code).ok());
    ASSERT_TRUE(b->change("Name_a", c.nameA).ok());
    ASSERT_TRUE(b->change("Name_e", c.nameE).ok());
    // The account field is left untouched when a case has none, so those saves show that a bank
    // may be stored without an account.
    if (*c.account) {
      ASSERT_TRUE(b->change("Acc_Bank_ID", c.account).ok());
    }
    const std::int64_t before = scalar(*sister, "SELECT COUNT(*) FROM Banks");
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), c.refusal);
    if (*c.refusal) {
      dismissBoxes(*b);
      // Cancel drops the refused row from the form, so the next case can press Add from a settled
      // state.
      ASSERT_TRUE(b->click("btnCancel_db").ok());
      EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), before);
      continue;
    }
    // The row is looked up by hotel and expected number, so a bank saved under another number or
    // in hotel two gives no row and fails the size check.
    const db::RecordSet row = sister->query(
        "SELECT Bank_Code, Name_a, Name_e, Is_active FROM Banks WHERE Hotel_Id = 1 AND Bank_id = :N", {{"N", c.number}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.value(0, 0).toText(), c.savedCode);
    EXPECT_EQ(row.value(0, 1).toText(), c.savedA);
    EXPECT_EQ(row.value(0, 2).toText(), c.savedE);
    EXPECT_EQ(row.value(0, 3).asInt(), 1);
  }
  // Bank 4 comes from the third case, the one accepted case that typed an account.
  EXPECT_EQ(scalar(*sister, "SELECT Acc_Bank_ID FROM Banks WHERE Hotel_Id = 1 AND Bank_id = 4"), 99001);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Hotel_Id = 2"), 1) << "hotel two untouched";

  // Cancel leaves an edit unsaved.
  moveToRow(*b, form, "Bank_id", 2);
  ASSERT_TRUE(b->change("Name_a", "Changed").ok());
  ASSERT_TRUE(b->click("btnCancel_db").ok());
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Name_a = 'Changed'"), 0);
  // The database check above proves nothing was written. This one proves that the form also went
  // back to the stored name.
  EXPECT_EQ(b->find("TBanksList", "Name_a")->text("value"), "Alpha");
}

TEST_P(HotelPartyTest, BankDeleteAsksAndRefusesWhileThisHotelsVouchersNameIt) {
  // The last flag is the delete right. It is off for this first session and on for the second.
  rights = {{"HotelBanks_List", true, true, true, false}};
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  auto sister = hotel.open();
  // The row is inserted before the form connects, so hotel one has banks 1 and 2 when the list is
  // read.
  sister->exec("INSERT INTO Banks (Hotel_Id, Bank_id, Bank_Code, Name_a) VALUES (1, 2, '2', 'Second bank')");
  // Hotel two's voucher names its own bank 2: hotel one's bank 2 is free.
  sister->exec("INSERT INTO Vouchers (Hotel_Id, Voucher_type, Voucher_id, Cust_id, Voucher_date, Bank_id) "
               "VALUES (1, 0, 1, 1, 20240101, 1), (2, 0, 1, 1, 20240101, 2)");
  linkHotels(*b, hotel);
  TBanksList* noRight = openOn<TBanksList>(*b, "ShowBanksList", 1);
  ASSERT_NE(noRight, nullptr);
  EXPECT_FALSE(b->click("btnDel_db").ok()) << "no Delete right: the button is off and the server refuses";
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Hotel_Id = 1"), 2);

  rights = {{"HotelBanks_List", true, true, true, true}};
  // A second login is made after the rights change, and the rest of the test works through that
  // session.
  auto c = login();
  linkHotels(*c, hotel);
  TBanksList* form = openOn<TBanksList>(*c, "ShowBanksList", 1);
  ASSERT_NE(form, nullptr);
  struct Case {
    int bank;
    BoxResult answer;
    const char* box;
    int left;
  };
  // The cases run in order on the same rows, so each count builds on the one before. Bank 1 is
  // named by a voucher and survives even a Yes. Bank 2 survives a No, leaving 2 rows, and goes on
  // a Yes, leaving 1.
  const Case cases[] = {
      {1, BoxResult::Yes, "Can't delete this record because it is already deployed.", 2},
      {2, BoxResult::No, "This record will be deleted ", 2},
      {2, BoxResult::Yes, "This record will be deleted ", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bank);
    moveToRow(*c, form, "Bank_id", k.bank);
    ASSERT_TRUE(c->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*c), k.box);
    // The answer goes to whatever box is open, including the refusal for bank 1, so a Yes there
    // must not delete anything.
    if (c->box()) c->answer(k.answer);
    dismissBoxes(*c);
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Hotel_Id = 1"), k.left);
  }
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Hotel_Id = 2"), 1);

  // A count that fails refuses the delete with its error.
  sister->exec("INSERT INTO Banks (Hotel_Id, Bank_id, Bank_Code, Name_a) VALUES (1, 3, '3', 'Third bank')");
  run(*c, [&](TUniMainModule&) {
    // The third bank was inserted behind the form's back. Connecting again reads the list afresh,
    // and without that locate would not find bank 3.
    form->x11SpeedButton1Click();
    ASSERT_TRUE(form->Db().locate("Bank_id", db::Value(3)));
  });
  // Makes the count on Vouchers fail. An unknown count must not be taken for zero, or a bank that
  // vouchers still name could be deleted.
  failCounts(*c, form, "Vouchers");
  ASSERT_TRUE(c->click("btnDel_db").ok());
  EXPECT_NE(boxText(*c).find("count failed"), std::string::npos) << boxText(*c);
  dismissBoxes(*c);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Hotel_Id = 1 AND Bank_id = 3"), 1);
}

TEST_P(HotelPartyTest, AFailedStatementOfABankSaveOrDeleteChangesNothing) {
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  auto sister = hotel.open();
  linkHotels(*b, hotel);
  TBanksList* form = openOn<TBanksList>(*b, "ShowBanksList", 1);
  ASSERT_NE(form, nullptr);
  // The fixed sort order makes two dumps equal as text exactly when the listed columns of the rows
  // are equal.
  const std::string all = "SELECT Hotel_Id, Bank_id, Bank_Code, Name_a FROM Banks ORDER BY Hotel_Id, Bank_id";
  const std::string before = dump(*sister, all);
  // The callbacks prepare the form, run the action and check the state after a failure. The checks
  // after the call rely on a last run that goes through, so the bank must then exist.
  const int save = failEachStatement(
      *b, form,
      [&] {
        ASSERT_TRUE(b->click("btnAdd_db").ok());
        ASSERT_TRUE(b->change("Name_a", "Hooked").ok());
      },
      [&] { ASSERT_TRUE(b->click("btnSave_db").ok()); },
      [&] {
        EXPECT_EQ(dump(*sister, all), before);
        // Leaves the failed insert, so that the next attempt can press Add again.
        ASSERT_TRUE(b->click("btnCancel_db").ok());
      });
  EXPECT_GT(save, 2) << "a save locks or numbers, then inserts";
  // Bank 1 was the only one before, so number 2 shows that the failed attempts used up no numbers.
  EXPECT_EQ(scalar(*sister, "SELECT Bank_id FROM Banks WHERE Hotel_Id = 1 AND Name_a = 'Hooked'"), 2);
  // The save changed the table, so the delete attempts need a new state to compare with.
  const std::string saved = dump(*sister, all);
  const int remove = failEachStatement(
      *b, form, [&] { moveToRow(*b, form, "Bank_id", 2); },
      [&] {
        ASSERT_TRUE(b->click("btnDel_db").ok());
        // Yes is given only to the confirmation question. When a statement fails before that, the
        // box holds an error and must not be answered as if it were the question.
        if (b->box() && b->box()->text == "This record will be deleted ") b->answer(BoxResult::Yes);
      },
      [&] {
        EXPECT_EQ(dump(*sister, all), saved);
        // Connects again to reload the list, so the next attempt can move to bank 2 whatever the
        // failed delete left in the form.
        run(*b, [&](TUniMainModule&) { form->x11SpeedButton1Click(); });
      });
  EXPECT_GT(remove, 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Name_a = 'Hooked'"), 0);
}

TEST_P(HotelPartyTest, TwoFormsOnTwoHotelsNeverCrossWrite) {
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  linkHotels(*b, hotel);
  // All four forms are connected before any of them writes. If forms shared one current hotel, the
  // later connection to hotel two would send the rows of the first form there, and the checks on
  // Hotel_Id below would fail.
  TBanksList* one_ = openOn<TBanksList>(*b, "ShowBanksList", 1);
  TBanksList* two = openOn<TBanksList>(*b, "ShowBanksList", 2);
  THotelCustEdit* guestsOne = openOn<THotelCustEdit>(*b, "HotelCustList", 1);
  THotelCustEdit* guestsTwo = openOn<THotelCustEdit>(*b, "HotelCustList", 2);
  ASSERT_TRUE(one_ && two && guestsOne && guestsTwo);
  // Each in turn, the later connect in between: every form keeps its own hotel.
  run(*b, [&](TUniMainModule&) {
    for (TBanksList* f : {one_, two}) {
      // The rows go straight through each form's own data set. A browser click by name could not
      // say which of the two open bank lists is meant.
      f->Db().insert();
      f->Db().setField("Name_a", f == one_ ? "Bank of one" : "Bank of two");
      f->Db().post();
    }
    for (THotelCustEdit* f : {guestsOne, guestsTwo}) {
      f->Db().insert();
      f->Db().setField("Cust_name", f == guestsOne ? "Guest of one" : "Guest of two");
      f->Db().post();
    }
  });
  auto sister = hotel.open();
  EXPECT_EQ(scalar(*sister, "SELECT Hotel_Id FROM Banks WHERE Name_a = 'Bank of one'"), 1);
  EXPECT_EQ(scalar(*sister, "SELECT Hotel_Id FROM Banks WHERE Name_a = 'Bank of two'"), 2);
  // Hotel two had one bank, so its new one is number 2, the same number hotel one's new bank gets.
  // Numbers are unique within a hotel, not across the database.
  EXPECT_EQ(scalar(*sister, "SELECT Bank_id FROM Banks WHERE Name_a = 'Bank of two'"), 2);
  EXPECT_EQ(scalar(*sister, "SELECT Hotel_Id FROM Customers WHERE Cust_name = 'Guest of one'"), 1);
  // Each hotel starts with guests 1 and 2, so both new guests are number 3 in their own hotel.
  EXPECT_EQ(scalar(*sister, "SELECT Cust_id FROM Customers WHERE Cust_name = 'Guest of one'"), 3);
  EXPECT_EQ(scalar(*sister, "SELECT Hotel_Id FROM Customers WHERE Cust_name = 'Guest of two'"), 2);
  EXPECT_EQ(scalar(*sister, "SELECT Cust_id FROM Customers WHERE Cust_name = 'Guest of two'"), 3);
  std::size_t rows = 0;
  // Two rows are the starting bank and the one added here. A list that ignored the hotel would
  // show four.
  run(*b, [&](TUniMainModule&) { rows = one_->Db().recordCount(); });
  EXPECT_EQ(rows, 2u) << "hotel one's form lists hotel one's banks only";
}

TEST_P(HotelPartyTest, TwoSessionsAddingAtOnceGetDistinctNumbers) {
  auto b = login();
  auto c = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  for (web::HeadlessBrowser* x : {b.get(), c.get()}) {
    linkHotels(*x, hotel);
    ASSERT_NE(openOn<TBanksList>(*x, "ShowBanksList", 1), nullptr);
  }
  for (int round = 0; round < 5; ++round) {
    // Both sessions have their new row open before either one saves. A number fixed when Add is
    // pressed would be the same in both, so this order tests that saves keep numbers apart.
    for (web::HeadlessBrowser* x : {b.get(), c.get()}) {
      ASSERT_TRUE(x->click("btnAdd_db").ok());
      ASSERT_TRUE(x->change("Name_a", "Bank " + std::to_string(round) + (x == b.get() ? "b" : "c")).ok());
    }
    // One save runs on its own thread while this thread runs the other. The boxes are read only
    // after the join, when neither session is still working.
    std::thread other([&] { c->click("btnSave_db"); });
    b->click("btnSave_db");
    other.join();
    EXPECT_EQ(boxText(*b), "");
    EXPECT_EQ(boxText(*c), "");
  }
  auto sister = hotel.open();
  // The starting bank plus two banks in each of five rounds makes 11. The distinct count below
  // must match it, or two banks share a number.
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Hotel_Id = 1"), 11);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(DISTINCT Bank_id) FROM Banks WHERE Hotel_Id = 1"), 11);
}

// ---- hotel customers ------------------------------------------------------------

TEST_P(HotelPartyTest, CustomerSaveAndRenumberMoveThisHotelsReservations) {
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  auto sister = hotel.open();
  // Adds a second reservation for guest 2 and one for guest 1. The first two must follow the
  // renumbering, and the third shows that other guests' reservations stay put.
  sister->exec("INSERT INTO Reservations (Hotel_Id, Res_id, cust_id) VALUES (1, 2, 2), (1, 3, 1)");
  linkHotels(*b, hotel);
  THotelCustEdit* form = openOn<THotelCustEdit>(*b, "HotelCustList", 1);
  ASSERT_NE(form, nullptr);
  // The guest field is the number before the save and is used to find the row. The number field is
  // what gets typed, so a case with both equal changes only the other fields.
  struct Case {
    int guest;
    const char* number;
    const char* name;
    const char* phone;
    const char* refusal;
  };
  // The cases form a chain: guest 2 becomes 12, and the last case finds it under 12 and makes it
  // 7. Number 1 is refused because hotel one already has a guest 1.
  const Case cases[] = {
      {2, "1", "Guest two", "", "Duplicate record. The customer number already exists."},
      {2, "2", " ", "", "Incorrect customer name"},
      // The guest's phones take what the guest gives (no phone filter here).
      {2, "2", "Guest two", "+966-5", ""},
      // Hotel two has a guest 1 and a guest 2 too: the number is free in hotel one.
      {2, "12", "Guest two", "", ""},
      {12, "7", "Guest seven", "0-55", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.number) + " " + k.name);
    moveToRow(*b, form, "Cust_id", k.guest);
    ASSERT_TRUE(b->change("Cust_id", k.number).ok());
    ASSERT_TRUE(b->change("Cust_name", k.name).ok());
    ASSERT_TRUE(b->change("Phone_1", k.phone).ok());
    ASSERT_TRUE(b->click("btnSave_db1").ok());
    EXPECT_EQ(boxText(*b), k.refusal);
    dismissBoxes(*b);
    if (*k.refusal) {
      // Drops the refused edit, so the next case can move to its guest without unsaved changes.
      ASSERT_TRUE(b->click("btnCancel_db1").ok());
    }
  }
  EXPECT_EQ(dump(*sister, "SELECT Hotel_Id, Res_id, cust_id FROM Reservations ORDER BY Hotel_Id, Res_id"),
            "1|1|7|\n1|2|7|\n1|3|1|\n2|1|2|\n")
      << "hotel one's reservations of guest 2 followed it; hotel two's stayed";
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Hotel_Id = 1 AND Cust_id = 7 AND "
                         "Cust_name = 'Guest seven' AND Phone_1 = '0-55'"),
            1);
  // The saved row carries the user who was logged in.
  EXPECT_EQ(scalar(*sister, "SELECT User_id FROM Customers WHERE Hotel_Id = 1 AND Cust_id = 7"), userId);

  // A bill of this hotel, or any voucher, fixes the numbers: the edit turns
  // read-only and a forged change is refused inside the save.
  struct Block {
    const char* insert;
    const char* remove;
  };
  // The bill belongs to guest 7 of hotel one. The voucher belongs to guest 1 of hotel two and must
  // still block guest 7, because vouchers count across hotels here.
  const Block blocks[] = {
      {"INSERT INTO Bills_a (Hotel_Id, Bill_id, Cust_id, Bill_date) VALUES (1, 1, 7, 20240101)", "DELETE FROM Bills_a"},
      {"INSERT INTO Vouchers (Hotel_Id, Voucher_type, Voucher_id, Cust_id, Voucher_date) VALUES (2, 0, 1, 1, 20240101)",
       "DELETE FROM Vouchers"},
  };
  for (const Block& k : blocks) {
    SCOPED_TRACE(k.insert);
    sister->exec(k.insert);
    run(*b, [&](TUniMainModule&) {
      // Guest 7 can already be the current row, so the form first goes to guest 1. That makes the
      // second locate a real row change, made after the blocking record was inserted.
      ASSERT_TRUE(form->Db().locate("Cust_id", db::Value(1)));
      ASSERT_TRUE(form->Db().locate("Cust_id", db::Value(7)));
    });
    bool editable = true;
    run(*b, [&](TUniMainModule&) { editable = form->NumberEditable(); });
    EXPECT_FALSE(editable);
    run(*b, [&](TUniMainModule&) {
      form->Db().edit();
      // Sets the field on the data set and so goes past the read-only edit box. The save has to do
      // its own check.
      form->Db().setField("Cust_id", 8);
    });
    ASSERT_TRUE(b->click("btnSave_db1").ok());
    EXPECT_EQ(boxText(*b), "The customer number can't be changed once bills or vouchers exist.");
    dismissBoxes(*b);
    ASSERT_TRUE(b->click("btnCancel_db1").ok());
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Reservations WHERE cust_id = 8"), 0);
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Cust_id = 8"), 0);
    // Removes the blocking record, so the next one is tested on its own and the steps after the
    // loop start without bills or vouchers.
    sister->exec(k.remove);
  }
  // A hotel with no guests gets its first by typing (hotel two's are removed).
  sister->exec("DELETE FROM Customers WHERE Hotel_Id = 2");
  THotelCustEdit* two = openOn<THotelCustEdit>(*b, "HotelCustList", 2);
  ASSERT_NE(two, nullptr);
  run(*b, [&](TUniMainModule&) {
    two->Db().insert();
    two->Db().setField("Cust_name", "First of two");
    two->Db().post();
  });
  // With no guest to count on from, numbering starts at 1, although hotel one still has guests in
  // the same table.
  EXPECT_EQ(scalar(*sister, "SELECT Cust_id FROM Customers WHERE Hotel_Id = 2"), 1);
  EXPECT_EQ(scalar(*sister, "SELECT Is_blocked + ID_type FROM Customers WHERE Hotel_Id = 2"), 0);
}

TEST_P(HotelPartyTest, AFailedStatementOfARenumberChangesNothing) {
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  auto sister = hotel.open();
  linkHotels(*b, hotel);
  THotelCustEdit* form = openOn<THotelCustEdit>(*b, "HotelCustList", 1);
  ASSERT_NE(form, nullptr);
  // Joins both tables in one text, so a guest renumbered without its reservations, or reservations
  // moved without their guest, shows up as a difference.
  auto state = [&] {
    return dump(*sister, "SELECT Hotel_Id, Cust_id, Cust_name FROM Customers ORDER BY Hotel_Id, Cust_id") +
           dump(*sister, "SELECT Hotel_Id, Res_id, cust_id FROM Reservations ORDER BY Hotel_Id, Res_id");
  };
  const std::string before = state();
  const int renumber = failEachStatement(
      *b, form,
      [&] {
        moveToRow(*b, form, "Cust_id", 2);
        ASSERT_TRUE(b->change("Cust_id", "20").ok());
        ASSERT_TRUE(b->change("Cust_name", "Renumbered").ok());
      },
      [&] { ASSERT_TRUE(b->click("btnSave_db1").ok()); },
      [&] {
        EXPECT_EQ(state(), before);
        // Cancel drops the failed edit and connecting again reloads the guests, so the next
        // attempt finds guest 2 under its old number.
        ASSERT_TRUE(b->click("btnCancel_db1").ok());
        run(*b, [&](TUniMainModule&) { form->x11SpeedButton1Click(); });
      });
  EXPECT_GT(renumber, 4) << "the checks, the reservations and the row";
  // Hotel one has a single reservation in this test and it must follow the guest from 2 to 20.
  // Hotel two's guest 2 keeps the same number as before.
  EXPECT_EQ(scalar(*sister, "SELECT cust_id FROM Reservations WHERE Hotel_Id = 1"), 20);
  EXPECT_EQ(scalar(*sister, "SELECT cust_id FROM Reservations WHERE Hotel_Id = 2"), 2);
}

TEST_P(HotelPartyTest, ListCaptionsAndPicksComeFromThisHotelsLists) {
  for (bool inArabic : {false, true}) {
    SCOPED_TRACE(inArabic ? "Arabic" : "English");
    // The language is set before login(), since the session that follows is checked for captions
    // in it.
    arabic = inArabic;
    auto b = login();
    // Each language gets its own database file. The first pass saves card type 2 for guest 1, and
    // the second must not start from that row.
    auto hotel = std::make_unique<testsupport::SisterDb>(GetParam(), "hotel", dataFolder(*b),
                                                         inArabic ? "hotel-ar.db" : "hotel-en.db");
    auto sister = hotel->open();
    // Sets codes with known outcomes: three that the hotel's lists can name and two that must give
    // an empty caption.
    sister->exec("UPDATE Customers SET Gender = 2, National_id = 1, Religion_id = 1, Job_id = 9, ID_type = 0 "
                 "WHERE Hotel_Id = 1 AND Cust_id = 1");
    linkHotels(*b, *hotel);
    THotelCustEdit* form = openOn<THotelCustEdit>(*b, "HotelCustList", 1);
    ASSERT_NE(form, nullptr);
    moveToRow(*b, form, "Cust_id", 1);
    auto caption = [&](const char* field) { return b->find("THotelCustEdit", std::string("cap") + field)->text("caption"); };
    // Job 9 is missing from the list and card type 0 is none: both empty.
    EXPECT_EQ(caption("Gender"), inArabic ? "أنثى" : "Female");
    EXPECT_EQ(caption("National_id"), inArabic ? "سعودي" : "Saudi");
    EXPECT_EQ(caption("Religion_id"), inArabic ? "مسلم" : "Muslim");
    EXPECT_EQ(caption("Job_id"), "");
    EXPECT_EQ(caption("ID_type"), "");

    // The picker lists hotel one's card types (hotel two has none) and the
    // picked name is the caption.
    ASSERT_TRUE(b->click("btnIDType").ok());
    ASSERT_EQ(boxText(*b), "");
    // The picker rows are Arabic in both passes, while the caption below follows the session's
    // language. The empty third row shows that the list ends after two.
    EXPECT_EQ(b->gridRowTexts("GValueList", 0), (std::vector<std::string>{"1", "هوية وطنية"}));
    EXPECT_EQ(b->gridRowTexts("GValueList", 1), (std::vector<std::string>{"2", "جواز سفر"}));
    EXPECT_TRUE(b->gridRowTexts("GValueList", 2).empty());
    // Row index 1 is the second row, code 2, which is the value expected in the table after the
    // save.
    ASSERT_TRUE(b->gridRow("GValueList", 1).ok());
    ASSERT_TRUE(b->click("btnOk").ok());
    EXPECT_EQ(caption("ID_type"), inArabic ? "جواز سفر" : "Passport");
    ASSERT_TRUE(b->click("btnSave_db1").ok());
    EXPECT_EQ(boxText(*b), "");
    EXPECT_EQ(scalar(*sister, "SELECT ID_type FROM Customers WHERE Hotel_Id = 1 AND Cust_id = 1"), 2);
    // Guest 2 has no card type. Moving there and back shows that the caption is worked out for
    // each row and does not linger from the last pick.
    moveToRow(*b, form, "Cust_id", 2);
    EXPECT_EQ(caption("ID_type"), "");
    moveToRow(*b, form, "Cust_id", 1);
    EXPECT_EQ(caption("ID_type"), inArabic ? "جواز سفر" : "Passport");
  }
}

TEST_P(HotelPartyTest, DatesKeepTheirHijriTwinsAndCloseSaves) {
  auto b = login();
  testsupport::SisterDb hotel(GetParam(), "hotel", dataFolder(*b));
  auto sister = hotel.open();
  linkHotels(*b, hotel);
  THotelCustEdit* form = openOn<THotelCustEdit>(*b, "HotelCustList", 1);
  ASSERT_NE(form, nullptr);
  moveToRow(*b, form, "Cust_id", 1);
  // Dates are whole numbers in year, month, day order. ConvertDateNum turns a Gregorian number
  // into its Hijri twin here, and is used the other way round on the expiry date below.
  const std::int32_t g = 20240315, h = ConvertDateNum(g);
  ASSERT_TRUE(IsHijriDateNum(h));
  // The calendar opens on the column's own calendar and its OK sets both.
  run(*b, [&](TUniMainModule&) { form->SetDate(0, h); });  // a Hijri day sets the Gregorian issue date
  ASSERT_TRUE(b->click("btnID_Exp_DateH").ok());
  ASSERT_NE(b->form("TTUniFormCalendar"), nullptr);
  // OK is pressed without picking a day, so the calendar's own day is taken. The test cannot name
  // that day, so it later checks only that the two expiry columns match each other.
  ASSERT_TRUE(b->click("btnOk").ok());
  // A Gregorian date typed into a Hijri column is taken as the day it names.
  ASSERT_TRUE(b->change("Birth_DateH", "01/02/1990").ok());
  EXPECT_EQ(boxText(*b), "");
  // Close with unsaved changes saves them.
  ASSERT_TRUE(b->click("btnClose").ok());
  EXPECT_EQ(boxText(*b), "");
  EXPECT_TRUE(formsOf<THotelCustEdit>(*b).empty());
  const db::RecordSet row = sister->query(
      "SELECT ID_date, ID_dateH, ID_Exp_Date, ID_Exp_DateH, Birth_Date, Birth_DateH FROM Customers "
      "WHERE Hotel_Id = 1 AND Cust_id = 1");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row.value(0, 0).asInt(), g);
  EXPECT_EQ(row.value(0, 1).asInt(), h);
  // The Hijri button's calendar showed a Hijri page: its day is the Hijri date.
  const std::int32_t expiryH = static_cast<std::int32_t>(row.value(0, 3).asInt());
  EXPECT_TRUE(IsHijriDateNum(expiryH)) << expiryH;
  EXPECT_EQ(row.value(0, 2).asInt(), ConvertDateNum(expiryH));
  EXPECT_FALSE(IsHijriDateNum(static_cast<std::int32_t>(row.value(0, 2).asInt())));
  EXPECT_EQ(row.value(0, 4).asInt(), 19900201);
  EXPECT_EQ(row.value(0, 5).asInt(), ConvertDateNum(19900201));

  // A blank name keeps the form open with the name message.
  form = openOn<THotelCustEdit>(*b, "HotelCustList", 1);
  ASSERT_NE(form, nullptr);
  moveToRow(*b, form, "Cust_id", 1);
  ASSERT_TRUE(b->change("Cust_name", "").ok());
  ASSERT_TRUE(b->click("btnClose").ok());
  EXPECT_EQ(boxText(*b), "Incorrect customer name");
  dismissBoxes(*b);
  // The failed save must stop the close, so exactly one form is still open and the edit is not
  // lost.
  EXPECT_EQ(formsOf<THotelCustEdit>(*b).size(), 1u);
}

TEST_ON_BOTH_ENGINES(HotelPartyTest);

}  // namespace
