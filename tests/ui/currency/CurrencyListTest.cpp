// The currencies screen, the screen kit's reference screen, opened by its
// procedure name as users with different rights, on both engines: what each
// right allows, the default currency, numbering, the guards against journals,
// and a save that fails at any statement leaving the table as it was.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// Column positions in the grid G1, counted from 0 and used both for typing into a cell and for
// reading a row's texts.
constexpr int kCurrencyNumber = 0;
constexpr int kCurrencyName = 1;

// Drives the currencies screen in a headless browser and compares it with Table_01 read directly.
// The base fixture supplies one currency, number 1, which the tests rely on when they expect
// number 2 for a new one or take grid row 1 for a second.
class CurrencyListTest : public testsupport::ScreenTest {
protected:
  // A control that is not found counts as not enabled, so an expectation of false also holds when
  // the button is missing altogether.
  bool shownAndEnabled(const web::HeadlessBrowser& b, const char* name) {
    const web::ClientNode* n = b.find("TCurrencyList", name);
    return n && n->isShownAndEnabled();
  }
  // Writes the table as one text ordered by number, such as "1:Pound;". A single comparison then
  // notices a renamed, renumbered, added or lost currency.
  std::string names() {
    std::string out;
    // The record set is a named variable so that it outlives the loop over its rows.
    const db::RecordSet rs = db().query("SELECT Curr_id, Name_a FROM Table_01 ORDER BY Curr_id");
    for (const db::Row& r : rs.rows()) out += r[0].toText() + ":" + r[1].toText() + ";";
    return out;
  }
  // The grid's current display row.
  long long current(const web::HeadlessBrowser& b) { return b.find("TCurrencyList", "G1")->integer("current"); }
  // Closes the boxes nobody waits for, as the user's OK does.
  void addJournalInCurrency(int currency) {
    // A journal's head row that names the currency is enough for the guards; no journal lines are
    // needed.
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Curr_id, Factor) "
        "VALUES (1, 1, 1, 1, :C, 1)",
        {{"C", currency}});
  }
};

TEST_P(CurrencyListTest, EachRightOpensOrEnablesItsOwnPart) {
  // The four flags of a right stand for open, add, edit and delete, in that order. The edit right
  // switches neither of the two buttons, so "open and edit" expects both add and delete to be off.
  struct Case {
    const char* label;
    testsupport::ScreenRights rights;
    bool opens;
    bool add;
    bool del;
  };
  const Case cases[] = {
      {"everything", {"Currency_List", true, true, true, true}, true, true, true},
      {"open only", {"Currency_List", true, false, false, false}, true, false, false},
      {"open and add", {"Currency_List", true, true, false, false}, true, true, false},
      {"open and delete", {"Currency_List", true, false, false, true}, true, false, true},
      {"open and edit", {"Currency_List", true, false, true, false}, true, false, false},
      {"no open right, all others", {"Currency_List", false, true, true, true}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rights = {c.rights};
    auto b = login();
    ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
    EXPECT_EQ(b->box(), nullptr) << "the screen opens or stays shut without a message";
    ASSERT_EQ(b->form("TCurrencyList") != nullptr, c.opens);
    // Without the form there are no buttons to look at, so the case ends here.
    if (!c.opens) continue;
    EXPECT_EQ(shownAndEnabled(*b, "btn_Add_db"), c.add);
    EXPECT_EQ(shownAndEnabled(*b, "btn_Del_db"), c.del);
    // Nothing is being edited on a freshly opened screen, so Save and Cancel are off whatever the
    // rights are.
    EXPECT_FALSE(shownAndEnabled(*b, "btn_Save_db"));
    EXPECT_FALSE(shownAndEnabled(*b, "btn_Cancel_db"));
  }
}

TEST_P(CurrencyListTest, WithoutTheEditRightACellIsNotChanged) {
  // Edit is the only right missing, so the refusal cannot come from a lack of the others.
  rights = {{"Currency_List", true, true, false, true}};
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  const std::string before = names();
  b->gridCell("G1", 0, kCurrencyName, "Renamed");
  EXPECT_EQ(names(), before);
  // Cuts the name out of the one-row text: for "1:Pound;" of 8 characters, substr(2, 5) gives
  // "Pound". This holds for a single currency with a one-digit number.
  EXPECT_EQ(b->gridRowTexts("G1", 0).at(kCurrencyName), before.substr(2, before.size() - 3)) << "the cell shows the name again";
  EXPECT_EQ(b->box(), nullptr) << "a right the dataset lacks is refused without a message";
}

TEST_P(CurrencyListTest, AnEmptyTableGetsTheDefaultCurrencyWhichCannotBeDeletedOrRenumbered) {
  // Emptied before the screen opens, because opening it is what creates the default currency.
  db().exec("DELETE FROM Table_01");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  EXPECT_EQ(names(), "1:العملة الافتراضية;");
  EXPECT_EQ(db().query("SELECT Factor FROM Table_01 WHERE Curr_id = 1").scalar().asMoney(), db::Money::fromUnits(1));
  EXPECT_EQ(b->gridRowTexts("G1", 0).at(kCurrencyNumber), "1");

  // Its number is read-only.
  b->gridCell("G1", 0, kCurrencyNumber, "9");
  EXPECT_EQ(names(), "1:العملة الافتراضية;");
  // Its name can change.
  ASSERT_TRUE(b->gridCell("G1", 0, kCurrencyName, "Pound").ok());
  // The new name is saved first, so the delete below starts from a stored record and not from a
  // pending edit.
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(names(), "1:Pound;");
  // It cannot be deleted: the confirmation first, then message 103.
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_NE(b->box(), nullptr);
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  ASSERT_NE(b->box(), nullptr) << "the default currency stays";
  // The first Yes leads to a second question that names the record. Only after the second Yes does
  // the refusal appear.
  EXPECT_EQ(b->box()->text, "Current record will be deleted: Pound\r\nAre you sure ?");
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't delete default currency.");
  EXPECT_EQ(names(), "1:Pound;");
}

TEST_P(CurrencyListTest, ANewCurrencyTakesTheNextNumberAndNeedsAName) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  // The new record's row is asked from the grid and kept, because the same row gets its name after
  // the refused save.
  const long long row = current(*b);
  ASSERT_GE(row, 0);
  EXPECT_EQ(b->gridRowTexts("G1", row).at(kCurrencyNumber), "2");
  // The name is still empty. The refused save must keep the new row, so that typing a name and
  // saving again is enough.
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect currency name.");
  dismissBoxes(*b);
  ASSERT_TRUE(b->gridCell("G1", row, kCurrencyName, "Dollar").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01 WHERE Curr_id = 2 AND Name_a = 'Dollar'"), 1);
}

TEST_P(CurrencyListTest, ACurrencyThatJournalsUseIsNeitherDeletedNorRenumbered) {
  db().exec("INSERT INTO Table_01 (Curr_id, Name_a, Factor) VALUES (2, 'Euro', 0)");
  addJournalInCurrency(2);
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  // Row 1 is the second row, the Euro inserted above, since the fixture's own currency takes row
  // 0.
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  ASSERT_TRUE(b->gridCell("G1", 1, kCurrencyNumber, "5").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't edit or delete this data because this record is used in journals.");
  dismissBoxes(*b);
  // Deleting asks once before it refuses, while the changed number above is refused at once and
  // with another message.
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_NE(b->box(), nullptr);
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't edit or delete current record because there is related data exists.");
  // Both numbers are checked: 2 must still be there and 5 must not have appeared.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01 WHERE Curr_id = 2"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01 WHERE Curr_id = 5"), 0);
}

TEST_P(CurrencyListTest, ASaveThatFailsAtAnyStatementLeavesTheTableAsItWas) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  const std::string before = testsupport::DumpTables(db(), {"Table_01"});
  // Runs the add, name and save steps again and again, failing another database statement each
  // time, until a run gets through. After a failed run the second function compares the table and
  // puts the screen back.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // The replies are not checked, since a failure at some point is what these runs are for.
        b->click("btn_Add_db");
        b->gridCell("G1", current(*b), kCurrencyName, "Dinar");
        b->click("btn_Save_db");
      },
      [&](int n) {
        EXPECT_EQ(testsupport::DumpTables(db(), {"Table_01"}), before) << "statement " << n;
        dismissBoxes(*b);
        // Drops the unfinished row, so the next run adds its own from the same starting point.
        b->click("btn_Cancel_db");
      });
  // With no failed run the comparison above would never have been made, and the test would prove
  // nothing.
  EXPECT_GT(runs, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01 WHERE Name_a = 'Dinar'"), 1) << "the last run saved";
}

TEST_P(CurrencyListTest, ArabicSessionsSeeArabicTitlesAndMessages) {
  arabic = true;
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  EXPECT_EQ(b->dir(), "rtl");
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "اسم العملة غير صحيح.");
}

TEST_ON_BOTH_ENGINES(CurrencyListTest);

}  // namespace
