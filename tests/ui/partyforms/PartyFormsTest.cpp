// The stock and pharmacy bank, vendor and customer forms headless on both engines: the open
// routine checks the link, then the right; the save steps (numbering, codes,
// names, uniqueness, forged codes and phones, accounts that are not posting
// accounts) with the box each refusal shows; the delete flow; the search
// with "*" as the only wildcard; a failed statement at any point of a save
// or a delete changes nothing; two forms on two linked databases never
// cross-write; the browser never sees a linked password.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "components/X11AdoConnection.h"
#include "core/store/Schema.h"
#include "core/session/MainModule.h"
#include "integration/Pharmacy_Bank_Edit.h"
#include "integration/Pharmacy_Cust_Edit.h"
#include "integration/SisterLinks.h"
#include "integration/SisterPosting.h"
#include "ledger/Periods.h"
#include "integration/Stock_Bank_Edit.h"
#include "integration/Stock_Cust_Edit.h"
#include "integration/Stock_Vendor_Edit.h"
#include "platform/web/Session.h"
#include "tests/ui/partyforms/PartyFormFixture.h"

namespace {

using web::BoxResult;

// The fixture shared by the bank tests here and, through inheritance, the vendor and customer
// tests. A test logs in, creates a sister database in the session's data folder, writes the link
// into the session's setup, and then opens and connects the form. Checks read the sister database
// over a connection of their own, so they see what was really stored rather than what the form
// holds, and faults hooked into the form's connection do not touch them.
class PartyFormsTest : public partyformtest::PartyFormTest {
protected:
  // Builds the link entry for a sister database under the given id. The password goes into SQLPass
  // on both engines and into AccessDBPass as well on SQLite, so a test that passes a recognisable
  // text can look for it later whichever engine runs.
  static TdbConnectionList entryOf(const testsupport::SisterDb& s, std::int32_t id, std::string pass = "0") {
    TdbConnectionList e = testsupport::LinkedEntry(s, id);
    if (s.engine() == db::Engine::SQLite) e.AccessDBPass = pass;
    e.SQLPass = pass;
    return e;
  }
  // Changes the setup of the running session only, so it is called once per browser and before the
  // screen is opened. With `on` false the list is still written but the link counts as switched
  // off, which is how a test tells a missing link apart from a missing right.
  void linkStock(web::HeadlessBrowser& b, const std::vector<TdbConnectionList>& entries, bool on = true) {
    run(b, [&](TUniMainModule& m) {
      m.Setup.ISLinkToStock = on;
      m.Setup.LinkTostockConnStr = ConnListToText({entries});
      // Firm 1 and year 1 are where the fixture puts accounts 990 and 99001; with another firm or
      // year the account checks of the forms would not find them.
      m.Setup.AccSTFirm_id = 1, m.Setup.AccSTYear_id = 1;
    });
  }
  // The open stock bank forms of the session, oldest first.
  std::vector<TStockBankEdit*> forms(web::HeadlessBrowser& b) { return formsOf<TStockBankEdit>(b); }
  // Fails each statement of the delete of the row `moveToRow` goes to (its
  // question answered Yes) until one goes through; `state` of the sister
  // database stays as it was while they fail. Returns the run that went through.
  int failEachStatementOfDelete(web::HeadlessBrowser& b, TPartyForm* form, const std::function<void()>& moveToRow,
                                const std::function<std::string()>& state) {
    // Taken once, before the first run. The same text is compared after each failed run, so a
    // change that one failure left behind also shows in the runs after it.
    const std::string before = state();
    // The hook is set after `moveToRow` has run, so only the statements of the click and of the
    // answer are counted, not those that find the row.
    return failEachStatement(
        b, form, moveToRow,
        [&] {
          ASSERT_TRUE(b.click("btnDel_db").ok());
          // A statement can fail before the question is asked. The box then holds the error and
          // not a text starting with "Attempt", so it is left open for failEachStatement to see as
          // a failed run. Answering it here would make the run look as if it had gone through.
          if (b.box() && b.box()->text.rfind("Attempt", 0) == 0) b.answer(BoxResult::Yes);
        },
        [&] {
          EXPECT_EQ(state(), before);
          // Reloads the rows after a failed delete, so that the next `moveToRow` starts from what
          // the database holds.
          ASSERT_TRUE(b.click("btnRefresh").ok());
        });
  }
  // Opens the stock bank form and connects it to the first entry.
  void openConnected(web::HeadlessBrowser& b) { openAndConnect(b, "StockBankEdit"); }
  // Moves the (only) stock bank form to the bank with that number.
  void moveToBank(web::HeadlessBrowser& b, int bank) { moveToRow(b, forms(b).at(0), "Bank_id", bank); }
};

// Two conditions are wrong at first: the link is off and the Open right is missing. The first box
// must name the link. Once the link is on, the same opening must name the right, which proves the
// order of the two checks.
TEST_P(PartyFormsTest, TheLinkIsCheckedBeforeTheRight) {
  // The flags after the key are open, add, edit and delete, in that order. They are set before
  // login(); a test that needs other rights logs in again.
  rights = {{"Stock_Bank_Edit", false, true, true, true}};
  auto b = login();
  linkStock(*b, {}, false);
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  EXPECT_EQ(boxText(*b), "Please check [link to accounts] options");
  dismissBoxes(*b);
  linkStock(*b, {}, true);
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  EXPECT_EQ(boxText(*b), "You do not have permission to do this task");
  // An open box would be read by the next boxText, so the tests dismiss each one before going on.
  dismissBoxes(*b);
  EXPECT_TRUE(forms(*b).empty());
}

// Runs one Add and Save per table row against the same form and database. The rows depend on each
// other: the numbers run on from row to row, and the duplicate code is one that an earlier row
// saved.
TEST_P(PartyFormsTest, SaveStepsNumberNameAndRefuse) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  struct Case {
    const char* code;
    const char* nameA;
    const char* nameE;
    const char* phone;
    const char* account;  // typed into the row (as a forged request would)
    const char* refusal;  // "" for a save
    int number;           // the saved row's number, code and names
    const char* savedCode;
    const char* savedA;
    const char* savedE;
  };
  // The database starts with bank 1, "First bank", so the first save gets number 2. Code "0" or a
  // blank code is replaced by the number, as in row two: number 3, code "3". A name missing in one
  // language is filled from the other. The last row gets 5, right after 4, although seven refusals
  // lie between them, so a refused save uses up no number.
  const Case cases[] = {
      {"B-7", "Alpha", "", "", "", "", 2, "B-7", "Alpha", "Alpha"},
      {"0", "", "Beta", "02-5", "99001", "", 3, "3", "Beta", "Beta"},
      {"", "Gamma", "Gamma E", "", "", "", 4, "4", "Gamma", "Gamma E"},
      {"B-7", "Delta", "", "", "", "Duplicated bank code.", 0, "", "", ""},
      {"D1", "First bank", "", "", "", "Duplicated record.", 0, "", "", ""},
      {"D2", " ", "", "", "", "Incorrect Bank name.", 0, "", "", ""},
      {"a b", "Epsilon", "", "", "", "Incorrect bank code.", 0, "", "", ""},
      {"a%", "Epsilon", "", "", "", "Incorrect bank code.", 0, "", "", ""},
      {"D3", "Epsilon", "", "12x", "", "Incorrect phone number.", 0, "", "", ""},
      {"D4", "Epsilon", "", "", "990", "Incorrect account.", 0, "", "", ""},
      {"D5", "Epsilon", "", "", "12345", "Incorrect account.", 0, "", "", ""},
      {"كود_1", "زيتا", "", "", "", "", 5, "كود_1", "زيتا", "زيتا"},
  };
  // A second connection to the same database, apart from the form's, so the counts and rows below
  // show committed data.
  auto sister = stock.open();
  TStockBankEdit* form = forms(*b).at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.nameA);
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_EQ(boxText(*b), "");
    ASSERT_TRUE(b->change("Bank_name", c.nameA).ok());
    ASSERT_TRUE(b->change("Bank_nameE", c.nameE).ok());
    // The code and phone edits refuse what their key filters keep out, and the
    // account edit is read-only: these come as a forged request would.
    run(*b, [&](TUniMainModule&) {
      // Writes straight into the dataset and so skips the edit's character filter. The refusal
      // that follows must therefore come from the save itself.
      form->Db().setField("Bank_Code", c.code);
      form->Db().setField("Phone_1", c.phone);
      // An empty column leaves the account of the new row untouched. 990 is refused because it is
      // a main account, and 12345 because the fixture adds no such account; 99001 is a posting
      // account and passes.
      if (*c.account) form->Db().setField("Acc_Bank_ID", std::stoll(c.account));
    });
    // Counted before the save, so a refusal can be shown to have added no row, whatever the
    // earlier rows of the table have saved.
    const std::int64_t before = scalar(*sister, "SELECT COUNT(*) FROM Banks");
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), c.refusal);
    if (*c.refusal) {
      dismissBoxes(*b);
      // The refused row is still being inserted at this point. Cancel drops it, so the next Add
      // starts from a form without pending input.
      ASSERT_TRUE(b->click("btnCancel_db").ok());
      EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), before);
      continue;
    }
    const db::RecordSet row = sister->query(
        "SELECT Bank_Code, Bank_name, Bank_nameE, Is_active FROM Banks WHERE Bank_id = :N", {{"N", c.number}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.value(0, 0).toText(), c.savedCode);
    EXPECT_EQ(row.value(0, 1).toText(), c.savedA);
    EXPECT_EQ(row.value(0, 2).toText(), c.savedE);
    EXPECT_EQ(row.value(0, 3).asInt(), 1) << "a new bank is enabled";
  }
  // Bank 3 is "Beta", the row of the table that carried account 99001. This shows that an accepted
  // account is stored and not merely let through the check.
  EXPECT_EQ(scalar(*sister, "SELECT Acc_Bank_ID FROM Banks WHERE Bank_id = 3"), 99001);

  // An existing bank whose code is cleared keeps its stored code.
  moveToBank(*b, 1);
  // The code was "1" before this change. The save answers with a box and the edit must show "1"
  // again afterwards, so an existing bank cannot end up without a code.
  ASSERT_TRUE(b->change("Bank_Code", "").ok());
  ASSERT_TRUE(b->click("btnSave_db").ok());
  EXPECT_EQ(boxText(*b), "There Is No Vendor Code");
  dismissBoxes(*b);
  EXPECT_EQ(b->find("TStockBankEdit", "Bank_Code")->text("value"), "1");
}

// Tests the filter at the edit itself, where the save test goes around it. A text with a character
// outside the edit's set is refused as a whole: nothing is cut out of it, and the value held
// before stays.
TEST_P(PartyFormsTest, TheCodeAndPhoneEditsTakeOnlyTheirCharacters) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  ASSERT_TRUE(b->click("btnAdd_db").ok());
  struct Case {
    const char* edit;
    const char* typed;
    const char* kept;  // what the row holds after the change
  };
  // The order matters, since the kept column is the value left by the row before. After
  // "ك-1/(b):_Z" is accepted, the space, the percent sign and the Arabic digit are each refused
  // and that first code stays. "+20" leaves Fax empty because nothing was accepted there before.
  const Case cases[] = {
      {"Bank_Code", "ك-1/(b):_Z", "ك-1/(b):_Z"}, {"Bank_Code", "a b", "ك-1/(b):_Z"},
      {"Bank_Code", "a%", "ك-1/(b):_Z"},         {"Bank_Code", "1١", "ك-1/(b):_Z"},
      {"Phone_1", "02-55", "02-55"},              {"Phone_1", "02 55", "02-55"},
      {"Fax", "+20", ""},                         {"Mobile", "0100", "0100"},
  };
  TStockBankEdit* form = forms(*b).at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
    // The browser is told the characters so that it drops the others as they are typed or pasted.
    EXPECT_FALSE(b->find("TStockBankEdit", c.edit)->text("allowed").empty());
    // The result is not asserted because some rows are meant to be refused; what counts is the
    // value held afterwards.
    b->change(c.edit, c.typed);
    std::string held;
    // A field that has not been given a value may be null, which is compared as an empty text.
    run(*b, [&](TUniMainModule&) { held = form->Db().field(c.edit).isNull() ? "" : form->Db().field(c.edit).toText(); });
    EXPECT_EQ(held, c.kept);
    EXPECT_EQ(b->find("TStockBankEdit", c.edit)->text("value"), c.kept) << "the browser gets the kept text back";
  }
  // The counterpart of the check in the loop: a name has no character set, so the browser must not
  // be told to drop anything from it.
  EXPECT_TRUE(b->find("TStockBankEdit", "Bank_name")->text("allowed").empty());
}

// Covers the three things that can stop a delete: the missing right, a use of the bank elsewhere
// and the answer No. Two sessions are needed because the rights differ between the two halves.
TEST_P(PartyFormsTest, DeleteAsksAndRefusesABankInUse) {
  rights = {{"Stock_Bank_Edit", true, true, true, false}};
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name) VALUES (2, '2', 'Second bank')");
  // Gives bank 1 a use. Bank 2 stays unused, so it is the one that may go.
  sister->exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, bank_id) VALUES (1, 900, 20240101, 1)");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  // Without the Delete right the button is disabled and the server refuses it.
  EXPECT_FALSE(b->click("btnDel_db").ok());
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), 2);

  rights = {{"Stock_Bank_Edit", true, true, true, true}};
  auto c = login();
  linkStock(*c, {entryOf(stock, 1)});
  openConnected(*c);
  struct Case {
    int bank;
    BoxResult answer;
    const char* shown;
    int left;
  };
  // Bank 1 is refused before any question is asked, so its Yes only closes the refusal. Bank 2 is
  // asked about twice: No keeps both rows, then Yes leaves one. The order matters, since the last
  // row removes the bank that the row before needs.
  const Case cases[] = {
      {1, BoxResult::Yes, "Can't delete this record because it is already deployed.", 2},
      {2, BoxResult::No, "Attempt to delete bank code (2: Second bank).", 2},
      {2, BoxResult::Yes, "Attempt to delete bank code (2: Second bank).", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bank);
    moveToBank(*c, k.bank);
    ASSERT_TRUE(c->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*c), k.shown);
    // For a question this gives the answer that decides the delete. A box that follows from it is
    // closed by dismissBoxes before the count is read.
    if (c->box()) c->answer(k.answer);
    dismissBoxes(*c);
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), k.left);
  }
}

// Searches by code and by name and checks which bank the form stands on afterwards. The percent
// sign and the underscore are SQL wildcards, so they must be matched as plain characters.
TEST_P(PartyFormsTest, SearchTakesOnlyTheStarAsAWildcard) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name, Bank_nameE) VALUES (2, '1203', 'Twelve', 'Twelve')");
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name, Bank_nameE) VALUES (3, 'X_Y', 'Under', 'Under')");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  struct Case {
    bool byName;
    const char* typed;
    int found;  // 0: "The specified record number not found."
  };
  // "12" finds 1203, so the start of the code is enough, and "1*3" finds it with the star standing
  // for "20". "_" finds nothing although X_Y contains one, which shows both that it is no wildcard
  // and that the match begins at the start of the code. "X_" does find X_Y, as plain text.
  const Case cases[] = {
      {false, "12", 2}, {false, "1*3", 2}, {false, "%", 0}, {false, "X_", 3}, {false, "_", 0},
      {false, "9", 0},  {true, "Und", 3},  {true, "T*lve", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    // Goes back to bank 1 before each search. The expected hits are banks 2 and 3, so a search
    // that did not move the form would be noticed.
    ASSERT_TRUE(b->click("btnFirst_db").ok());
    ASSERT_TRUE(b->click(k.byName ? "mName" : "mID").ok());
    ASSERT_TRUE(b->change("F1", k.typed).ok());
    ASSERT_TRUE(b->click("btnOk").ok());
    if (k.found == 0) {
      EXPECT_EQ(boxText(*b), "The specified record number not found.");
      dismissBoxes(*b);
      continue;
    }
    EXPECT_EQ(boxText(*b), "");
    std::int64_t at = 0;
    TStockBankEdit* form = forms(*b).at(0);
    run(*b, [&](TUniMainModule&) { at = form->Db().field("Bank_id").asInt(); });
    EXPECT_EQ(at, k.found);
  }
}

// Makes the 1st, 2nd, 3rd and later statement of a save fail in turn, then does the same for a
// delete. After each failure the table must read exactly as before, so no part of the work may be
// committed ahead of the rest.
TEST_P(PartyFormsTest, AFailedStatementOfASaveOrADeleteChangesNothing) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name) VALUES (2, '2', 'Second bank')");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  // Reads over the separate connection, which carries no hook. Reading through the form's
  // connection would add to the counted statements and could itself be made to fail.
  auto snapshot = [&] {
    std::string all;
    const db::RecordSet rows = sister->query("SELECT Bank_id, Bank_Code, Bank_name FROM Banks ORDER BY Bank_id");
    for (const auto& r : rows.rows())
      for (const db::Value& v : r) all += v.toText() + "|";
    return all;
  };
  // Holds the two banks that exist before the first save. It serves the save part only; the delete
  // helper takes its own picture, because by then "Hooked" is in the table.
  const std::string before = snapshot();
  TStockBankEdit* form = forms(*b).at(0);
  // Counts the statements of one save and one delete, then fails each in turn.
  const int save = failEachStatement(
      *b, form,
      [&] {
        ASSERT_TRUE(b->click("btnAdd_db").ok());
        ASSERT_TRUE(b->change("Bank_name", "Hooked").ok());
      },
      [&] { ASSERT_TRUE(b->click("btnSave_db").ok()); },
      [&] {
        EXPECT_EQ(snapshot(), before);
        ASSERT_TRUE(b->click("btnCancel_db").ok());
      });
  // The result is the number of the first run without a box. More than 2 therefore means that
  // failing the first and failing the second statement were both reported, so the save ran at
  // least two.
  EXPECT_GT(save, 2) << "a save runs its checks and its insert";
  // The failed runs before it took no number: with banks 1 and 2 present, the save that went
  // through still gets 3.
  EXPECT_EQ(scalar(*sister, "SELECT Bank_id FROM Banks WHERE Bank_name = 'Hooked'"), 3);
  // Deletes the bank that the save above has just stored, so this part relies on the number 3
  // checked before it.
  EXPECT_GT(failEachStatementOfDelete(*b, form, [&] { moveToBank(*b, 3); }, snapshot), 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Hooked'"), 0);
}

// Both forms belong to one session, which is where a shared connection would show: a row posted in
// one form would land in the database of the other. The two passwords contain "secret" so that
// they can be searched for in what the combo box offers.
TEST_P(PartyFormsTest, TwoFormsOnTwoDatabasesNeverCrossWriteAndNoPasswordIsSent) {
  auto b = login();
  testsupport::SisterDb one(GetParam(), "stock", dataFolder(*b), "one.db");
  testsupport::SisterDb two(GetParam(), "stock", dataFolder(*b), "two.db");
  linkStock(*b, {entryOf(one, 1, "pass-one-secret"), entryOf(two, 2, "pass-two-secret")});
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  // Oldest first, so index 0 is the form opened first and is the one given entry 1 below.
  const std::vector<TStockBankEdit*> f = forms(*b);
  ASSERT_EQ(f.size(), 2u);
  // The first form on entry 1, the second on entry 2, through the forms' own controls.
  run(*b, [&](TUniMainModule&) {
    // Both forms are connected before either one writes. Writing after the first connect would not
    // show whether the second connect had redirected the first form.
    for (int i : {0, 1}) {
      auto* combo = f[i]->findAs<web::ComboBox>("DBList");
      ASSERT_NE(combo, nullptr);
      // An item is made of the id and the connection's name only, which is all the user needs for
      // choosing.
      EXPECT_EQ(combo->items(), (std::vector<std::string>{"1: db1", "2: db2"}));
      for (const std::string& item : combo->items()) EXPECT_EQ(item.find("secret"), std::string::npos);
      combo->setItemIndex(i);
      f[i]->x11SpeedButton1Click();
    }
    for (int i : {0, 1}) {
      // Goes through each form's dataset directly, with no button in between. The names differ, so
      // the four counts below can tell which database each row reached.
      f[i]->Db().insert();
      f[i]->Db().setField("Bank_name", i == 0 ? "Only in one" : "Only in two");
      f[i]->Db().post();
    }
  });
  EXPECT_EQ(scalar(*one.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in one'"), 1);
  EXPECT_EQ(scalar(*one.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in two'"), 0);
  EXPECT_EQ(scalar(*two.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in two'"), 1);
  EXPECT_EQ(scalar(*two.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in one'"), 0);
}

// Connects to a good entry first and then to one whose file does not exist. The form must end up
// closed; if it kept the old rows, the user would be editing one database while the list shows
// another.
TEST_P(PartyFormsTest, AFailedConnectLeavesTheFormEmpty) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  // Only what the failed connect needs is filled in: an id and name for the list, and a file name
  // that is not in the data folder.
  TdbConnectionList missing;
  missing.ID = 2;
  missing.ConnName = "gone";
  missing.IsAccess = true;
  missing.AccessDBName = "no-such-file.db";
  linkStock(*b, {entryOf(stock, 1), missing});
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  TStockBankEdit* form = forms(*b).at(0);
  auto choose = [&](int index) {
    run(*b, [&](TUniMainModule&) { form->findAs<web::ComboBox>("DBList")->setItemIndex(index); });
  };
  // The list has two entries here, so the entry is chosen explicitly and not left to the one the
  // form selects at opening.
  choose(0);
  ASSERT_TRUE(b->click("x11SpeedButton1").ok());
  ASSERT_EQ(boxText(*b), "");
  ASSERT_EQ(forms(*b).size(), 1u);
  std::size_t rows = 0;
  run(*b, [&](TUniMainModule&) { rows = form->Db().recordCount(); });
  // The one row is the bank that the database starts with. It proves that the first connect really
  // loaded data, without which the closed state at the end would mean little.
  EXPECT_EQ(rows, 1u);
  choose(1);
  ASSERT_TRUE(b->click("x11SpeedButton1").ok());
  // The wording of a connection error depends on the engine, so the test only asks that some box
  // is shown.
  EXPECT_NE(boxText(*b), "");
  dismissBoxes(*b);
  // Starts as true, the opposite of what is expected, so the check fails if the value is not read
  // from the form.
  bool active = true;
  run(*b, [&](TUniMainModule&) { active = form->Db().isActive(); });
  EXPECT_FALSE(active) << "never left on the database before";
}

// The user may open the form but not add or edit. The refusal is tried at three levels: the
// disabled button, typing followed by Save, and the dataset itself.
TEST_P(PartyFormsTest, ThePharmacyFormChecksItsOwnRights) {
  rights = {{"Pharmacy_Bank_Edit", true, false, false, false}};
  auto b = login();
  testsupport::SisterDb pharmacy(GetParam(), "pharmacy", dataFolder(*b));
  // The pharmacy link has its own switch and its own list in the setup; the stock link is not set
  // in this test, so the form cannot be leaning on it.
  run(*b, [&](TUniMainModule& m) {
    m.Setup.ISLinkToPharmacy = true;
    m.Setup.LinkToPharmacyConnStr = ConnListToText({{entryOf(pharmacy, 1)}});
  });
  ASSERT_TRUE(openScreen(*b, "pharmacybankedit").ok());
  ASSERT_EQ(boxText(*b), "");
  ASSERT_TRUE(b->click("x11SpeedButton1").ok());
  ASSERT_EQ(boxText(*b), "");
  // Without Add and Edit the buttons are disabled and the server refuses both.
  EXPECT_FALSE(b->click("btnAdd_db").ok());
  // Neither result is asserted, since it does not matter which of the two steps is refused. What
  // matters is the last check, that no bank named "Changed" was stored.
  b->change("Bank_name", "Changed");
  b->click("btnSave_db");
  dismissBoxes(*b);
  TPharmacyBankEdit* form = nullptr;
  run(*b, [&](TUniMainModule&) {
    for (web::Form* f : web::Session::current()->forms())
      if (auto* p = dynamic_cast<TPharmacyBankEdit*>(f)) form = p;
  });
  ASSERT_NE(form, nullptr);
  bool refusedAdd = false, refusedEdit = false;
  run(*b, [&](TUniMainModule&) {
    try {
      // Calls the dataset without a button, so the refusal must come from the server side. Each
      // call has its own try block; otherwise the refused insert would skip the edit.
      form->Db().insert();
    } catch (...) {
      refusedAdd = true;
    }
    try {
      form->Db().edit();
    } catch (...) {
      refusedEdit = true;
    }
  });
  dismissBoxes(*b);
  EXPECT_TRUE(refusedAdd);
  EXPECT_TRUE(refusedEdit);
  EXPECT_EQ(scalar(*pharmacy.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Changed'"), 0);
}


// A count that cannot be run must stop the work and must not be taken for zero. Zero would mean
// "not in use" for the delete and "not a duplicate" for the save, and both would then go ahead.
TEST_P(PartyFormsTest, AFailedCountRefuses) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name) VALUES (2, '2', 'Second bank')");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  TStockBankEdit* form = forms(*b).at(0);
  failCounts(*b, form, "Vouchers");
  // Bank 2 has no vouchers, so a delete would normally reach the question. The box with "count
  // failed" can only come from the failed count.
  moveToBank(*b, 2);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_NE(boxText(*b).find("count failed"), std::string::npos) << boxText(*b);
  dismissBoxes(*b);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Bank_id = 2"), 1);

  // Replaces the hook on Vouchers, as a connection is given one hook at a time.
  failCounts(*b, form, "Banks");
  ASSERT_TRUE(b->click("btnAdd_db").ok());
  // Code 2 already belongs to bank 2. If the failed count were passed over, this save would store
  // a second bank with the same code, and the total at the end would be 3.
  ASSERT_TRUE(b->change("Bank_Code", "2").ok());
  ASSERT_TRUE(b->change("Bank_name", "Duplicate code").ok());
  ASSERT_TRUE(b->click("btnSave_db").ok());
  EXPECT_NE(boxText(*b).find("count failed"), std::string::npos) << boxText(*b);
  dismissBoxes(*b);
  unhook(*b, form);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), 2);
}

// Two sessions save a new bank at the same moment, five times over. Both must succeed without a
// box, so a clash over the next number has to be settled inside the save and not shown to the
// user.
TEST_P(PartyFormsTest, TwoSessionsAddingAtOnceGetDistinctNumbers) {
  auto b = login();
  auto c = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  for (web::HeadlessBrowser* x : {b.get(), c.get()}) {
    linkStock(*x, {entryOf(stock, 1)});
    openConnected(*x);
  }
  for (int round = 0; round < 5; ++round) {
    // Both sessions have an unsaved new bank before either one saves. A number fixed as early as
    // the Add would therefore be the same in both.
    for (web::HeadlessBrowser* x : {b.get(), c.get()}) {
      ASSERT_TRUE(x->click("btnAdd_db").ok());
      // The names differ by round and by session, such as "Bank 0b" and "Bank 0c", so that the
      // check for duplicate names cannot refuse a save.
      ASSERT_TRUE(x->change("Bank_name", "Bank " + std::to_string(round) + (x == b.get() ? "b" : "c")).ok());
    }
    std::thread other([&] { c->click("btnSave_db"); });
    b->click("btnSave_db");
    // The boxes of the second session are read only after its thread has ended; reading them
    // earlier would race with the click.
    other.join();
    EXPECT_EQ(boxText(*b), "");
    EXPECT_EQ(boxText(*c), "");
  }
  auto sister = stock.open();
  // Five rounds of two saves make ten, and the bank the database starts with makes eleven. No code
  // was typed, so each code comes from the number and must be distinct too.
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), 11);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(DISTINCT Bank_id) FROM Banks"), 11);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(DISTINCT Bank_Code) FROM Banks"), 11);
}

// GoogleTest ties a TEST_P to the suite it names, so this line runs the tests above once per
// engine. A suite derived from this class does not run them again and needs a line of its own.
TEST_ON_BOTH_ENGINES(PartyFormsTest);

// Adds what the vendor form needs to the bank fixture: linking and opening in one step, and moving
// by vendor number. The tests themselves are kept apart, because vendors differ from banks in
// their coding and in what a delete cleans up.
class VendorFormsTest : public PartyFormsTest {
protected:
  void linkVendors(web::HeadlessBrowser& b, const testsupport::SisterDb& stock) {
    linkStock(b, {entryOf(stock, 1)});
    openAndConnect(b, "StockVendorEdit");
  }
  // Null when no vendor form is open; moveToRow asserts on that, so moveTo fails the test instead
  // of using a missing form.
  TStockVendorEdit* vendorForm(web::HeadlessBrowser& b) { return newestForm<TStockVendorEdit>(b); }
  // Moves the form to the vendor with that number.
  void moveTo(web::HeadlessBrowser& b, int vendor) { moveToRow(b, vendorForm(b), "Vendor_id", vendor); }
};

// A new vendor's code is always the number, unlike a bank's, where a typed code is kept. The table
// therefore types a code that must not survive.
TEST_P(VendorFormsTest, ANewVendorIsNumberedAndCodedByTheSave) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  linkVendors(*b, stock);
  struct Case {
    const char* code;
    const char* nameA;
    const char* nameE;
    const char* refusal;
    int number;
  };
  // The first save gets 3 and the second 4. "V-9" is typed for the first, yet "3" is stored. The
  // last two rows are refused for a blank name and for the name of a vendor who already exists.
  const Case cases[] = {
      {"V-9", "Supplier", "", "", 3},
      {"", "", "Importer", "", 4},
      {"X", " ", "", "Incorrect vendor name.", 0},
      {"Y", "Vendor one", "", "Duplicated record.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_TRUE(b->change("Vendor_Code", c.code).ok());
    ASSERT_TRUE(b->change("Vendor_name", c.nameA).ok());
    ASSERT_TRUE(b->change("Vendor_nameE", c.nameE).ok());
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), c.refusal);
    if (*c.refusal) {
      dismissBoxes(*b);
      ASSERT_TRUE(b->click("btnCancel_db").ok());
      continue;
    }
    const db::RecordSet row = sister->query(
        "SELECT Vendor_Code, User_id, Debits, Credits FROM Vendors WHERE Vendor_id = :N", {{"N", c.number}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.value(0, 0).toText(), std::to_string(c.number)) << "a new vendor's code is its number";
    // The row must carry the user of this session, which the save fills in, since the test does
    // not type it.
    EXPECT_EQ(row.value(0, 1).asInt(), userId);
    // A new vendor starts balanced. The two amounts are compared as text with each other, so the
    // test does not depend on how an engine writes them.
    EXPECT_EQ(row.value(0, 2).toText(), row.value(0, 3).toText());
  }
}

// Goes through the delete in its order: uses that block it, the protected vendor 0, a clean-up
// that fails halfway, and at last a delete that goes through. Vendor 3 is used throughout and is
// gone only at the end.
TEST_P(VendorFormsTest, DeleteRefusesTheGeneralVendorAndEachUseThenCleansUp) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Vendors (Vendor_id, Vendor_Code, Vendor_name) VALUES (3, '3', 'Three')");
  sister->exec("INSERT INTO Vendors_ledger (Line_id, Vendor_id) VALUES (1, 3)");
  // A ledger row of vendor 1, there to show that the clean-up is limited to the vendor being
  // deleted.
  sister->exec("INSERT INTO Vendors_ledger (Line_id, Vendor_id) VALUES (2, 1)");
  // An item that names the vendor does not block the delete. The clean-up sets its vendor to null
  // and keeps the item, which the last check confirms.
  sister->exec("INSERT INTO Items (Item_id, Vendor_id) VALUES (1, 3)");
  linkVendors(*b, stock);
  struct Use {
    const char* insert;
    const char* remove;
  };
  // One row for each table whose rows forbid the delete. Type 9 marks the rows the test adds to
  // Trans_a and Vouchers, so the removal takes out just those.
  const Use uses[] = {
      {"INSERT INTO Purchase_a (Purchase_id, Vendor_id) VALUES (1, 3)", "DELETE FROM Purchase_a"},
      {"INSERT INTO Purchase_Offers_Vend_Req (Offer_id, Vendor_id) VALUES (1, 3)",
       "DELETE FROM Purchase_Offers_Vend_Req"},
      {"INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Vendor_id) VALUES (9, 1, 1, 20240101, 3)",
       "DELETE FROM Trans_a WHERE Trans_type = 9"},
      {"INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Vendor_id) VALUES (9, 1, 20240101, 3)",
       "DELETE FROM Vouchers WHERE Trans_type = 9"},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.insert);
    sister->exec(u.insert);
    moveTo(*b, 3);
    ASSERT_TRUE(b->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*b), "Can't delete this record because it is already deployed.");
    dismissBoxes(*b);
    // Taken out again at once, so that in the next round the refusal can only be due to that
    // round's table.
    sister->exec(u.remove);
  }
  moveTo(*b, 0);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_EQ(boxText(*b), "You can't edit or delete general customer.");
  dismissBoxes(*b);
  // The change itself is accepted as a request and the refusal comes as a box, hence both checks.
  ASSERT_TRUE(b->change("Vendor_name", "Renamed").ok());
  EXPECT_EQ(boxText(*b), "You can't edit or delete general customer.");
  dismissBoxes(*b);

  // The second clean-up statement fails: the ledger rows stay with the vendor.
  moveTo(*b, 3);
  TStockVendorEdit* form = vendorForm(*b);
  // Aims at one statement by its text instead of its position. The ledger rows have been deleted
  // by then, so finding the row of vendor 3 again proves that the delete was rolled back.
  failStatementsWith(*b, form, "UPDATE Items", "injected");
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_EQ(boxText(*b), "Attempt to delete vendor code (3: Three).");
  b->answer(BoxResult::Yes);
  EXPECT_NE(boxText(*b), "");
  dismissBoxes(*b);
  unhook(*b, form);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors_ledger WHERE Vendor_id = 3"), 1);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors WHERE Vendor_id = 3"), 1);

  // The same delete with the fault removed, so the difference in outcome comes from the fault
  // alone.
  moveTo(*b, 3);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  b->answer(BoxResult::Yes);
  EXPECT_EQ(boxText(*b), "");
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors WHERE Vendor_id = 3"), 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors_ledger WHERE Vendor_id = 3"), 0);
  // Two ledger rows were added, one for vendor 3 and one for vendor 1, so one must be left.
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors_ledger"), 1) << "another vendor's ledger stays";
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Items WHERE Item_id = 1 AND Vendor_id IS NULL"), 1);
}

TEST_ON_BOTH_ENGINES(VendorFormsTest);

// Serves both customer forms, stock and pharmacy. The tests hold them through the common type
// TPartyCustEdit, so the same helpers work for either, and `openCustomers` opens the stock form
// unless told otherwise.
class CustomerFormsTest : public PartyFormsTest {
protected:
  // The pharmacy counterpart of linkStock. It fills separate setup fields, so a test can link both
  // systems in one session without one replacing the other.
  void linkPharmacy(web::HeadlessBrowser& b, const testsupport::SisterDb& pharmacy) {
    run(b, [&](TUniMainModule& m) {
      m.Setup.ISLinkToPharmacy = true;
      m.Setup.LinkToPharmacyConnStr = ConnListToText({{entryOf(pharmacy, 1)}});
      m.Setup.AccPhFirm_id = 1, m.Setup.AccPhYear_id = 1;
    });
  }
  // Opens the customer form of `procedure` and connects it to the first entry.
  void openCustomers(web::HeadlessBrowser& b, const std::string& procedure = "StockCusTEdit") {
    openAndConnect(b, procedure);
  }
  // Finds stock and pharmacy forms alike, since the lookup casts to their common type. With
  // several open it returns the newest, and with none it returns null.
  TPartyCustEdit* customerForm(web::HeadlessBrowser& b) { return newestForm<TPartyCustEdit>(b); }
  void moveTo(web::HeadlessBrowser& b, int customer) { moveToRow(b, customerForm(b), "Cust_id", customer); }
};

// First adds new customers through one table, then edits a stored one through a second. The second
// part works on customer 4, whom the first row of the first table creates.
TEST_P(CustomerFormsTest, SaveStepsNumberCodeNameAreaAndLimits) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  // Takes number 3, so the first save of the table gets 4. Its code "9" is also the one that the
  // later edit must find already taken.
  sister->exec("INSERT INTO Customers (Cust_id, Cust_Code, Cust_name, Cust_nameE) VALUES (3, '9', 'Nine', 'Nine')");
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  struct Case {
    const char* label;
    const char* code;
    const char* nameA;
    const char* nameE;
    const char* area;
    const char* credits;
    const char* period;
    const char* phone;
    const char* account;  // typed into the stock form's account edit
    const char* refusal;  // "" for a save; item 4 is an information box
    int number;           // the saved customer's number, also its code
    const char* savedA;
    const char* savedE;
    const char* savedCredits;
    int savedPeriod;
  };
  // The saved customers get 4, 5 and 6, so the refusals between them use no number. "C-77" is
  // typed but "4" is stored. Credits of 1500.25 are stored as 1500.2500, while the negative limits
  // -5 and -3 become 0. Area 7 is not in Areas, 9900 is not among the accounts the fixture adds,
  // and 990 is a main account.
  const Case cases[] = {
      {"typed code is replaced by the number", "C-77", "Alpha", "", "1", "1500.25", "30", "02-55", "", "", 4,
       "Alpha", "Alpha", "1500.2500", 30},
      {"blank code, English name only", "", "", "Beta", "0", "-5", "-3", "", "", "", 5, "Beta", "Beta", "0.0000",
       0},
      {"code 0, account typed", "0", "Gamma", "Gamma E", "", "", "", "", "9900", "Incorrect account.", 0, "", "",
       "", 0},
      {"duplicate Arabic name", "0", "Customer one", "", "", "", "", "", "", "Customer name already exists in another record.",
       0, "", "", "", 0},
      {"blank names", "0", " ", " ", "", "", "", "", "", "Incorrect customer name.", 0, "", "", "", 0},
      {"area not in Areas", "0", "Delta", "", "7", "", "", "", "", "incorrect city/zone number.", 0, "", "", "",
       0},
      {"main account typed", "0", "Delta", "", "", "", "", "", "990", "Incorrect account.", 0, "", "", "", 0},
      {"letters in the phone", "0", "Delta", "", "", "", "", "12ab", "", "Incorrect phone number.", 0, "", "", "",
       0},
      {"Arabic name", "0", "دلتا", "", "2", "", "", "", "", "", 6, "دلتا", "دلتا", "0.0000", 0},
  };
  TPartyCustEdit* form = customerForm(*b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_EQ(boxText(*b), "");
    ASSERT_TRUE(b->change("Cust_Code", c.code).ok());
    ASSERT_TRUE(b->change("Cust_name", c.nameA).ok());
    ASSERT_TRUE(b->change("Cust_nameE", c.nameE).ok());
    // An empty column means that the edit is not touched, so the row keeps what Add put there.
    // Sending an empty text would test something else.
    if (*c.area) {
      ASSERT_TRUE(b->change("Area_id", c.area).ok());
    }
    if (*c.credits) {
      ASSERT_TRUE(b->change("Max_credits", c.credits).ok());
    }
    if (*c.period) {
      ASSERT_TRUE(b->change("Max_period", c.period).ok());
    }
    // A phone forged past the edit's check.
    run(*b, [&](TUniMainModule&) { form->Db().setField("Phone_1", c.phone); });
    if (*c.account) {
      // The stock form lets the account be typed, so this goes through the edit like any user
      // input.
      ASSERT_TRUE(b->change("Acc_Cust_ID", c.account).ok());
    }
    const std::int64_t before = scalar(*sister, "SELECT COUNT(*) FROM Customers");
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), c.refusal);
    if (*c.refusal) {
      dismissBoxes(*b);
      ASSERT_TRUE(b->click("btnCancel_db").ok());
      EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers"), before);
      continue;
    }
    const db::RecordSet row = sister->query(
        "SELECT Cust_Code, Cust_name, Cust_nameE, Max_credits, Max_period, User_id, Is_active FROM Customers "
        "WHERE Cust_id = :N",
        {{"N", c.number}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.value(0, 0).toText(), std::to_string(c.number)) << "a new customer's code is its number";
    EXPECT_EQ(row.value(0, 1).toText(), c.savedA);
    EXPECT_EQ(row.value(0, 2).toText(), c.savedE);
    EXPECT_EQ(row.value(0, 3).toText(), c.savedCredits);
    EXPECT_EQ(row.value(0, 4).asInt(), c.savedPeriod);
    EXPECT_EQ(row.value(0, 5).asInt(), userId);
    EXPECT_EQ(row.value(0, 6).asInt(), 1);
  }
  std::string areaName;
  // Customer 4 was saved with area 1. The row stores just that number, and the name "North" has to
  // be looked up when the row is shown.
  moveTo(*b, 4);
  run(*b, [&](TUniMainModule&) { areaName = form->Db().field("AreaName").toText(); });
  EXPECT_EQ(areaName, "North") << "the area's name comes from Areas";

  // Existing customers: a cleared code comes back with item 79; a changed
  // code that another customer has is refused with item 78; a forged code
  // is refused.
  struct Edit {
    const char* code;
    const char* refusal;
    const char* stored;
  };
  // The first three rows are refused and leave code "4" in place. The last one is accepted and
  // changes it, so it has to stay last. A customer's code is thus set by the save when new, but
  // may be changed afterwards.
  const Edit edits[] = {
      {"", "There Is no Customer Code .", "4"},
      {"9", "Duplicated customer Code.", "4"},
      {"a b", "Incorrect code.", "4"},
      {"ك-4", "", "ك-4"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.code);
    moveTo(*b, 4);
    // The code comes as a forged request would, past the edit's check.
    run(*b, [&](TUniMainModule&) {
      // A dataset takes new field values only while it is being edited or inserted, so edit()
      // comes before setField.
      form->Db().edit();
      form->Db().setField("Cust_Code", e.code);
    });
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), e.refusal);
    dismissBoxes(*b);
    if (*e.refusal) {
      ASSERT_TRUE(b->click("btnCancel_db").ok());
    }
    // Read as text and not with `scalar`, because the last code contains a letter.
    EXPECT_EQ(sister->query("SELECT Cust_Code FROM Customers WHERE Cust_id = 4").scalar().toText(), e.stored);
  }
  // The user who saves last is written into the row.
  EXPECT_EQ(scalar(*sister, "SELECT User_id FROM Customers WHERE Cust_id = 4"), userId);
}

// Customer 0 is the cash customer that the database starts with. Each way of changing it must be
// refused with the same box and must leave the form out of edit mode; a pending edit could
// otherwise be saved later by another button.
TEST_P(CustomerFormsTest, TheCashCustomerIsNeitherEditedLinkedNorDeleted) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  TPartyCustEdit* form = customerForm(*b);
  struct Attempt {
    const char* label;
    std::function<void()> act;
  };
  // The first two go through the page, the last two call the form directly, as no picker is needed
  // to reach the refusal.
  const Attempt attempts[] = {
      {"typing a name", [&] { b->change("Cust_name", "Renamed"); }},
      {"the delete button", [&] { b->click("btnDel_db"); }},
      {"linking an account", [&] { run(*b, [&](TUniMainModule&) { form->SetAccount(99001); }); }},
      {"picking an area", [&] { run(*b, [&](TUniMainModule&) { form->SetArea(2); }); }},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.label);
    moveTo(*b, 0);
    a.act();
    EXPECT_EQ(boxText(*b), "You can't delete or edit cash customer.");
    dismissBoxes(*b);
    db::DataSetState state{};
    run(*b, [&](TUniMainModule&) { state = form->Db().state(); });
    // Browse means that no edit was begun, so there is nothing left to cancel before the next
    // attempt.
    EXPECT_EQ(state, db::DataSetState::Browse);
  }
  const db::RecordSet cash = sister->query("SELECT Cust_name, Acc_Cust_ID, Area_id FROM Customers WHERE Cust_id = 0");
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(cash.value(0, 0).toText(), "عميل نقدي");
  EXPECT_EQ(cash.value(0, 1).asInt(), 0);
  EXPECT_EQ(cash.value(0, 2).asInt(), 0);
}

// Like the vendor delete, with other tables: offers, transactions and vouchers block it, and the
// customer's ledger rows go together with the customer.
TEST_P(CustomerFormsTest, DeleteRefusesEachUseThenCleansTheLedgerInOneTransaction) {
  rights = {{"Stock_Cust_Edit", true, true, true, false}};
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Customers (Cust_id, Cust_Code, Cust_name) VALUES (3, '3', 'Three')");
  sister->exec("INSERT INTO Cust_ledger (Line_id, Cust_id) VALUES (1, 3)");
  // Belongs to customer 1 and must outlive the delete of customer 3.
  sister->exec("INSERT INTO Cust_ledger (Line_id, Cust_id) VALUES (2, 1)");
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  moveTo(*b, 3);
  // Without the Delete right the button is disabled and the server refuses it.
  EXPECT_FALSE(b->click("btnDel_db").ok());
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Cust_id = 3"), 1);

  // With no entry for the form in the list, the second session may delete. The new login is needed
  // because the first session was opened with the old rights.
  rights = {};
  auto c = login();
  linkStock(*c, {entryOf(stock, 1)});
  openCustomers(*c);
  struct Use {
    const char* insert;
    const char* remove;
  };
  const Use uses[] = {
      {"INSERT INTO Offers_a (Offer_id, Cust_id) VALUES (1, 3)", "DELETE FROM Offers_a"},
      {"INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id) VALUES (9, 1, 1, 20240101, 3)",
       "DELETE FROM Trans_a WHERE Trans_type = 9"},
      {"INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Cust_id) VALUES (9, 1, 20240101, 3)",
       "DELETE FROM Vouchers WHERE Trans_type = 9"},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.insert);
    sister->exec(u.insert);
    moveTo(*c, 3);
    ASSERT_TRUE(c->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*c), "Can't delete this record because it is already deployed.");
    dismissBoxes(*c);
    sister->exec(u.remove);
  }
  struct Case {
    BoxResult answer;
    int customers;
    int ledger;
  };
  // The customer and the ledger are counted together. No leaves one customer and both ledger rows;
  // Yes leaves no customer and one ledger row. No comes first, as Yes removes the record.
  const Case cases[] = {{BoxResult::No, 1, 2}, {BoxResult::Yes, 0, 1}};
  for (const Case& k : cases) {
    moveTo(*c, 3);
    ASSERT_TRUE(c->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*c), "Attempt to delete customer record number (3: Three)");
    c->answer(k.answer);
    EXPECT_EQ(boxText(*c), "");
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Cust_id = 3"), k.customers);
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Cust_ledger"), k.ledger) << "another customer's ledger stays";
  }
}

// The customer version of the failure test. Here a delete touches two tables, so a failure in
// between is the case that a missing transaction would show.
TEST_P(CustomerFormsTest, AFailedStatementOfASaveOrADeleteChangesNothing) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  // Gives customer 2 a ledger row, so that the delete has something to clean up.
  sister->exec("INSERT INTO Cust_ledger (Line_id, Cust_id) VALUES (1, 2)");
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  // Covers both tables in one text, with "/" after each, so that a lost ledger row shows even when
  // the customer is still there.
  auto snapshot = [&] {
    std::string all;
    for (const char* sql : {"SELECT Cust_id, Cust_Code, Cust_name, Area_id FROM Customers ORDER BY Cust_id",
                            "SELECT Line_id, Cust_id FROM Cust_ledger ORDER BY Line_id"}) {
      const db::RecordSet rows = sister->query(sql);
      for (const auto& r : rows.rows())
        for (const db::Value& v : r) all += v.toText() + "|";
      all += "/";
    }
    return all;
  };
  TPartyCustEdit* form = customerForm(*b);
  const std::string before = snapshot();
  const int save = failEachStatement(
      *b, form,
      [&] {
        ASSERT_TRUE(b->click("btnAdd_db").ok());
        ASSERT_TRUE(b->change("Cust_name", "Hooked").ok());
        ASSERT_TRUE(b->change("Area_id", "2").ok());
      },
      [&] { ASSERT_TRUE(b->click("btnSave_db").ok()); },
      [&] {
        EXPECT_EQ(snapshot(), before);
        ASSERT_TRUE(b->click("btnCancel_db").ok());
      });
  // More than 4 means that failing each of the first four statements was reported in a box.
  EXPECT_GT(save, 4) << "a save counts numbers, codes, names and areas, then inserts";
  EXPECT_EQ(scalar(*sister, "SELECT Cust_id FROM Customers WHERE Cust_name = 'Hooked'"), 3);
  // Customer 2 has a ledger row: the clean-up and the delete go together.
  EXPECT_GT(failEachStatementOfDelete(*b, form, [&] { moveTo(*b, 2); }, snapshot), 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Cust_id = 2"), 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Cust_ledger"), 0);
}

// The same rule as for banks, on the two counts peculiar to customers: the offers checked by a
// delete and the areas checked by a save.
TEST_P(CustomerFormsTest, AFailedCountRefuses) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  TPartyCustEdit* form = customerForm(*b);
  failCounts(*b, form, "Offers_a");
  moveTo(*b, 2);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_NE(boxText(*b).find("count failed"), std::string::npos) << boxText(*b);
  dismissBoxes(*b);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Cust_id = 2"), 1);

  failCounts(*b, form, "Areas");
  ASSERT_TRUE(b->click("btnAdd_db").ok());
  ASSERT_TRUE(b->change("Cust_name", "Area counted").ok());
  // Area 1 exists, so the save would pass if the count could run. The refusal can only come from
  // the failed count.
  ASSERT_TRUE(b->change("Area_id", "1").ok());
  ASSERT_TRUE(b->click("btnSave_db").ok());
  EXPECT_NE(boxText(*b).find("count failed"), std::string::npos) << boxText(*b);
  dismissBoxes(*b);
  unhook(*b, form);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Customers WHERE Cust_name = 'Area counted'"), 0);
}

// Searching by name looks at the Arabic name in an Arabic session and at the English one
// otherwise. The same two customers are searched for in both languages, so a hit in one must be a
// miss in the other.
TEST_P(CustomerFormsTest, SearchByCodeAndByTheNameOfTheSessionLanguage) {
  for (const bool isArabic : {false, true}) {
    SCOPED_TRACE(isArabic ? "Arabic" : "English");
    // Set before login(), since it decides the language of the session that is about to begin.
    arabic = isArabic;
    auto b = login();
    // The two rounds use different file names, so the second does not meet the customers inserted
    // by the first.
    testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b), isArabic ? "a.db" : "e.db");
    auto sister = stock.open();
    sister->exec("INSERT INTO Customers (Cust_id, Cust_Code, Cust_name, Cust_nameE) VALUES (3, '1203', 'اثنا عشر', 'Twelve')");
    sister->exec("INSERT INTO Customers (Cust_id, Cust_Code, Cust_name, Cust_nameE) VALUES (4, 'X_Y', 'تحت', 'Under')");
    linkStock(*b, {entryOf(stock, 1)});
    openCustomers(*b);
    struct Case {
      bool byName;
      const char* typed;
      int found;  // -1: "The specified record number not found."
    };
    // "Und" finds customer 4 in English and nothing in Arabic, and "تح" does the reverse. "Cash"
    // finds customer 0, which is why "not found" is written as -1 in this table and not as 0.
    const std::vector<Case> cases =
        isArabic ? std::vector<Case>{{true, "تح", 4}, {true, "Und", -1}, {true, "اثنا*ر", 3}}
                 : std::vector<Case>{{false, "12", 3}, {false, "1*3", 3}, {false, "%", -1}, {false, "_", -1},
                                     {false, "X_", 4},  {true, "Und", 4},   {true, "تح", -1}, {true, "Cash", 0}};
    for (const Case& k : cases) {
      SCOPED_TRACE(k.typed);
      ASSERT_TRUE(b->click("btnLast_db").ok());
      ASSERT_TRUE(b->click(k.byName ? "mName" : "mID").ok());
      ASSERT_TRUE(b->change("F1", k.typed).ok());
      ASSERT_TRUE(b->click("btnOk").ok());
      if (k.found < 0) {
        EXPECT_EQ(boxText(*b), isArabic ? "رقم السجل المحدد غير موجود." : "The specified record number not found.");
        dismissBoxes(*b);
        continue;
      }
      EXPECT_EQ(boxText(*b), "");
      // No customer has the number -1, so a value that was not read cannot pass for customer 0.
      std::int64_t at = -1;
      TPartyCustEdit* form = customerForm(*b);
      run(*b, [&](TUniMainModule&) { at = form->Db().field("Cust_id").asInt(); });
      EXPECT_EQ(at, k.found);
    }
  }
}

// The picker must read the areas of the database the form is connected to. The area "East" exists
// only because this test adds it there, so seeing it in the list proves the source.
TEST_P(CustomerFormsTest, TheAreaButtonOffersTheAreasOfTheFormsDatabase) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Areas (Area_id, Area_name) VALUES (3, 'East')");
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  moveTo(*b, 2);
  ASSERT_TRUE(b->click("btnPickArea").ok());
  // Rows of the grid count from 0, so row 0 is area 1 and row 2 is area 3, the one just added.
  EXPECT_EQ(b->gridRowTexts("GValueList", 0), (std::vector<std::string>{"1", "North"}));
  EXPECT_EQ(b->gridRowTexts("GValueList", 2), (std::vector<std::string>{"3", "East"}));
  ASSERT_TRUE(b->gridRow("GValueList", 2).ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(boxText(*b), "");
  // The name is shown as soon as the area is picked, before the save; the stored number is checked
  // after it.
  EXPECT_EQ(b->find("TStockCustEdit", "AreaName")->text("value"), "East");
  ASSERT_TRUE(b->click("btnSave_db").ok());
  EXPECT_EQ(boxText(*b), "");
  EXPECT_EQ(scalar(*sister, "SELECT Area_id FROM Customers WHERE Cust_id = 2"), 3);
  // Cancel changes nothing.
  ASSERT_TRUE(b->click("btnPickArea").ok());
  ASSERT_TRUE(b->click("btnCancel").ok());
  db::DataSetState state{};
  TPartyCustEdit* form = customerForm(*b);
  run(*b, [&](TUniMainModule&) { state = form->Db().state(); });
  EXPECT_EQ(state, db::DataSetState::Browse);
}

// These forms open on the Edit right and not on the Open right. For each system one row has Open
// and Add without Edit and is refused, and one has Edit alone and opens. The names are written in
// differing case, which must not matter.
TEST_P(CustomerFormsTest, BothFormsOpenWithTheEditRightOnTheirOwnSystem) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  testsupport::SisterDb pharmacy(GetParam(), "pharmacy", dataFolder(*b));
  struct Case {
    const char* procedure;
    const char* key;
    bool open, add, edit;
    const char* shown;  // at opening
  };
  const Case cases[] = {
      {"StockCusTEdit", "Stock_Cust_Edit", true, true, false, "You do not have permission to do this task"},
      {"stockcustedit", "Stock_Cust_Edit", false, false, true, ""},
      {"PharmacyCusTEdit", "Pharmacy_Cust_Edit", true, true, false, "You do not have permission to do this task"},
      {"PharmacyCustEdit", "Pharmacy_Cust_Edit", false, false, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.procedure);
    rights = {{k.key, k.open, k.add, k.edit, true}};
    auto c = login();
    // Both systems are linked in every round, so a refusal at opening can only be about the right.
    linkStock(*c, {entryOf(stock, 1)});
    linkPharmacy(*c, pharmacy);
    ASSERT_TRUE(openScreen(*c, k.procedure).ok());
    EXPECT_EQ(boxText(*c), k.shown);
    dismissBoxes(*c);
    TPartyCustEdit* form = customerForm(*c);
    // A form exists exactly when no box was shown, so a refused opening must not leave a form
    // behind.
    EXPECT_EQ(form != nullptr, !*k.shown);
    if (!form) continue;
    ASSERT_TRUE(c->click("x11SpeedButton1").ok());
    ASSERT_EQ(boxText(*c), "");
    // Without the Add right a new customer is refused; editing one is allowed.
    EXPECT_FALSE(c->click("btnAdd_db").ok());
    moveTo(*c, 2);
    ASSERT_TRUE(c->change("Cust_nameE", "Edited").ok());
    ASSERT_TRUE(c->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*c), "");
    const bool isStock = std::string(k.key) == "Stock_Cust_Edit";
    // Looks in the database of the form's own system. One round per system gets as far as saving,
    // so exactly one customer is expected there.
    EXPECT_EQ(scalar(*(isStock ? stock : pharmacy).open(), "SELECT COUNT(*) FROM Customers WHERE Cust_nameE = 'Edited'"),
              1);
    // The pharmacy account edit is read-only: only the picker sets it.
    const web::ClientNode* account = c->find(isStock ? "TStockCustEdit" : "TPharmacyCustEdit", "Acc_Cust_ID");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->flag("readOnly"), !isStock);
  }
}

// Follows a link from the form to the books: an account is picked for customer 2, the invoice is
// posted, and the journal must show the debit on that account and not on the default one.
TEST_P(CustomerFormsTest, ACustomerLinkedOnTheFormHasItsInvoiceDebitedToThatAccount) {
  // Posting needs the periods of the year and the two working tables in the books, so these are
  // made before anything else. A year gives twelve periods.
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 1}), 12u);
  CreateSisterPostingsTable(db());
  CreateJobClaimsTable(db());
  db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
            "VALUES (1, 1, 99101, '99101', 0, 'Sales', 0, 4)");
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  // The customer starts without an account, so a debit on 99001 later can only come from the link
  // made in this test.
  auto sister = stock.open();
  // One sales invoice of customer 2 (no account of its own yet), two lines.
  for (int line : {1, 2})
    sister->exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Net_cost) "
                 "VALUES (7, 31, :L, 20240305, 2, :N)",
                 {{"L", line}, {"N", db::Money::fromUnits(line == 1 ? 125 : 75)}});
  linkStock(*b, {entryOf(stock, 1)});
  openCustomers(*b);
  moveTo(*b, 2);
  // The account button opens the picker on the link's firm and year.
  ASSERT_TRUE(b->click("BtnAccCust").ok());
  const web::ClientNode* tree = b->find("TAccSelect", "Tree");
  ASSERT_NE(tree, nullptr);
  // Stays at -1 when the tree does not offer the account, and the check after the loop then stops
  // the test.
  long long node = -1;
  // The tree's rows arrive as JSON. Here row[2] is the caption, which begins with the account
  // number and a colon, and row[0] is the node's id. The id is what the tree expects as its new
  // value.
  for (const auto& row : nlohmann::json::parse(tree->props.at("rows")))
    if (row[2].get<std::string>().rfind("99001:", 0) == 0) node = row[0].get<long long>();
  ASSERT_GE(node, 0) << "the posting account is offered";
  ASSERT_TRUE(b->change("Tree", std::to_string(node)).ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(b->find("TStockCustEdit", "Acc_Cust_ID")->text("value"), "99001");
  ASSERT_TRUE(b->click("btnSave_db").ok());
  ASSERT_EQ(boxText(*b), "");
  ASSERT_EQ(scalar(*sister, "SELECT Acc_Cust_ID FROM Customers WHERE Cust_id = 2"), 99001);

  // The posting worker, as the stock posting screen runs it, with sales
  // only and a default customer account that the link must override.
  TTreadRec r;
  r.puser_ID_ = 1;
  r.IsStock = true;
  r.C1Sales_Invoices = true;
  // The worker does not read the session; it gets the folder and a copy of the setup in its
  // record. The changes made to that copy below leave the session's setup as it was.
  run(*b, [&](TUniMainModule& m) {
    r.StartPath = m.DataFolder;
    r.DataFolder = m.DataFolder;
    r.Setup_Options = m.Setup;
  });
  r.Setup_Options.AccSTUser = 1;
  r.Setup_Options.AccStCust = 990;  // a main account: posting would refuse it
  r.Setup_Options.AccStSales = 99101;
  WorkerOptions quick;
  // One attempt and no waiting, so a posting that fails ends the test at once instead of being
  // tried again.
  quick.attempts = 1;
  quick.retryWait = std::chrono::milliseconds(0);
  const SisterPostingReport report = TWorker(r, quick).Execute(db());
  // The two lines share transaction 31 and count as one invoice.
  EXPECT_EQ(report.found, 1);
  EXPECT_TRUE(report.allPosted());
  const db::RecordSet lines = db().query(
      "SELECT Acc_id, SUM(Debits) AS D, SUM(Credits) AS C FROM Journals_2 GROUP BY Acc_id ORDER BY Acc_id", {},
      {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  std::string totals;
  for (auto row : lines)
    totals += row[0].toText() + " " + row[1].asMoney().toString() + "/" + row[2].asMoney().toString() + ";";
  // The lines of 125 and 75 give 200, debited to the customer's account 99001 and credited to the
  // sales account 99101, so the entry balances. The default account 990 must not appear.
  EXPECT_EQ(totals, "99001 200.0000/0.0000;99101 0.0000/200.0000;");
  // Both lines of the invoice carry the mark in the sister database, not just the first.
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Trans_a WHERE Posted = 1"), 2);
}

TEST_ON_BOTH_ENGINES(CustomerFormsTest);

}  // namespace
