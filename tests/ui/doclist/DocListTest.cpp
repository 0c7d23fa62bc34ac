// The document types screen opened by its procedure name and modally for the
// journal editor, on both engines: numbering, the checks of a row, and the
// guard that keeps document types named by journal lines.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "ledger/Doc_List.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// Drives the document types screen with browser events and checks the outcome twice, in the boxes
// the user gets and in Table_04 as docs() reads it from the database. The fixture leaves two
// types, 1 and 7, so a refusal must leave exactly those rows. Rights are assigned before login(),
// and a box is closed before the next step. These two constants are the grid's column positions,
// used for both reading and typing cells.
constexpr int kDocNumber = 0;
constexpr int kDocName = 1;

class DocListTest : public testsupport::ScreenTest {
protected:
  // The base SetUp comes first because db() is used right after it. Clearing the table makes the
  // numbers and row positions independent of seeded types.
  void SetUp() override {
    ScreenTest::SetUp();
    db().exec("DELETE FROM Table_04");
    db().exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (1, 'Receipt')");
    db().exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (7, 'Invoice')");
  }
  std::string docs() {
    std::string out;
    const db::RecordSet rs = db().query("SELECT Doc_id, Name_a FROM Table_04 ORDER BY Doc_id");
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + ":" + r[1].toText() + ";";
    return out;
  }
  // Gives the grid's current row as an index for gridCell. The screen must be open, since the node
  // is used without a null check.
  long long current(const web::HeadlessBrowser& b) { return b.find("TDocList", "G1")->integer("current"); }
};

TEST_P(DocListTest, ANewTypeTakesTheNextNumberAndIsChecked) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "DocList").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TDocList"), nullptr);
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const long long row = current(*b);
  // The next number is one above the highest, 7 + 1 = 8; the gap after 1 is not filled.
  EXPECT_EQ(b->gridRowTexts("G1", row).at(kDocNumber), "8");
  struct Case {
    const char* label;
    const char* number;
    const char* name;
    const char* message;
  } cases[] = {
      {"no name", "8", "", "Incorrect document name."},
      {"number 0", "0", "Cheque", "Incorrect document number"},
      {"a negative number", "-3", "Cheque", "Incorrect document number"},
  };
  // The cases share the one unsaved row, and each writes both cells, so nothing typed in the case
  // before can decide the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    b->gridCell("G1", row, kDocNumber, c.number);
    b->gridCell("G1", row, kDocName, c.name);
    b->click("btn_Save_db");
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    dismissBoxes(*b);
    EXPECT_EQ(docs(), "1:Receipt;7:Invoice;");
  }
  // A refused save keeps the new row open for correction, so the same row can now be saved.
  ASSERT_TRUE(b->gridCell("G1", row, kDocNumber, "8").ok());
  ASSERT_TRUE(b->gridCell("G1", row, kDocName, "Cheque").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(docs(), "1:Receipt;7:Invoice;8:Cheque;");
}

TEST_P(DocListTest, ATypeThatJournalLinesNameIsNeitherEditedNorDeleted) {
  // Naming type 7 in one line is enough to lock it, even with zero amounts. Type 1 stays free for
  // the delete at the end.
  db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Doc_id, Debits, "
            "Credits) VALUES (1, 1, 1, 1, 10201, 0, 7, 0, 0)");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "DocList").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  // The guard answers when the cell is edited, before a save is asked for.
  b->gridCell("G1", 1, kDocName, "Bill");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't edit or delete current record because there is related data exists.");
  dismissBoxes(*b);
  b->click("btn_Del_db");
  // Confirmations are answered with Yes until the refusal appears. The loop also stops when no box
  // is left, and the assertion below then fails.
  while (b->box() && b->box()->text != "Can't edit or delete current record because there is related data exists.")
    b->answer(BoxResult::Yes);
  ASSERT_NE(b->box(), nullptr) << "the delete is refused";
  dismissBoxes(*b);
  EXPECT_EQ(docs(), "1:Receipt;7:Invoice;");

  // A type no line names goes.
  ASSERT_TRUE(b->gridRow("G1", 0).ok());
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  while (b->box()) b->answer(BoxResult::Yes);
  EXPECT_EQ(docs(), "7:Invoice;");
}

TEST_P(DocListTest, AddAndDeleteAreRefusedWithoutTheirRights) {
  struct Case {
    const char* label;
    testsupport::ScreenRights right;
    const char* button;
  } cases[] = {
      {"add without the Add right", {"Doc_List", true, false, true, true}, "btn_Add_db"},
      {"delete without the Delete right", {"Doc_List", true, true, true, false}, "btn_Del_db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Takes effect with the login that follows, so every case needs its own. In these entries the
    // first flag opens the screen, the second is Add and the fourth is Delete.
    rights = {c.right};
    auto b = login();
    ASSERT_TRUE(openScreen(*b, "DocList").ok());
    ASSERT_NE(b->form("TDocList"), nullptr);
    ASSERT_TRUE(b->gridRow("G1", 0).ok());
    EXPECT_FALSE(b->find("TDocList", c.button)->isShownAndEnabled());
    b->click(c.button);  // refused by the server as well
    while (b->box()) b->answer(BoxResult::Yes);
    EXPECT_EQ(b->find("TDocList", "G1")->integer("rowCount"), 2) << "no new row to type into";
    EXPECT_EQ(docs(), "1:Receipt;7:Invoice;");
  }
}

TEST_P(DocListTest, TheJournalEditorsOpenerShowsItModallyAndReportsTheClose) {
  auto b = login();
  int closed = -1;
  // The call returns with the screen still open, and the callback runs at the close. Until then
  // closed keeps -1, meaning not called.
  ASSERT_TRUE(run(*b, [&](TUniMainModule&) { ShowDocList([&](TDocList*, int result) { closed = result; }); }).ok());
  ASSERT_NE(b->form("TDocList"), nullptr);
  EXPECT_EQ(closed, -1);
  ASSERT_TRUE(b->close("TDocList").ok());
  EXPECT_EQ(closed, web::mrCancel);

  rights = {{"Doc_List", false, true, true, true}};
  auto refused = login();
  closed = -1;
  // A refused opening still calls back, with a null form and mrCancel, so the caller is not left
  // waiting. The -2 would reveal a callback that did get a form.
  ASSERT_TRUE(run(*refused, [&](TUniMainModule&) { ShowDocList([&](TDocList* f, int result) {
                  closed = f == nullptr ? result : -2;
                }); }).ok());
  EXPECT_EQ(refused->form("TDocList"), nullptr);
  EXPECT_EQ(refused->box(), nullptr) << "refused without a message";
  EXPECT_EQ(closed, web::mrCancel);
}

// Supplies the engine parameter; without an instantiation the TEST_P bodies would not run.
TEST_ON_BOTH_ENGINES(DocListTest);

}  // namespace
