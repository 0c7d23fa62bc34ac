// The cost-centre screens opened by their procedure names, on both engines:
// numbering per firm and year, the checks of a row, Space in the "Show"
// column of the list (saved by Save) and anywhere on the allow screen (saved
// at once), the hidden rows' colour, and the delete guard of a centre that
// journal lines carry.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "ledger/Centers_List.h"
#include "ledger/Periods.h"
#include "tests/support/ScreenFixture.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace {

using web::BoxResult;

// Zero-based column indexes of the list's grid. The allow screen has only two columns a row, so
// kName used there just means its second column.
constexpr int kNumber = 0;
constexpr int kName = 1;
constexpr int kShow = 2;

class CentersTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    replaceSeedChart(2, false);
    // Firm 1 and year 1 are what addCentre writes for and what centres() reads by default, so a
    // row in year 2 stays out of the usual comparisons.
    firm = 1;
    year = 1;
  }
  void addCentre(int year, int id, const char* name, int visible = 1) {
    // Writes straight to the table, past the checks of the screens. The tests call it before
    // openScreen, so that the grid loads the rows when it opens.
    db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible, User_id) "
              "VALUES (1, :Y, :C, :N, :V, 1)",
              {{"Y", year}, {"C", id}, {"N", std::string(name)}, {"V", visible}});
  }
  // Gives the stored centres as one string of number:name:visible entries, such as
  // "1:Workshop:0;2:Office:1;". The ORDER BY keeps the text the same on both engines, and a year
  // without centres gives "".
  std::string centres(int year = 1) {
    std::string out;
    const db::RecordSet rs = db().query("SELECT Cost_id, Name_a, Visible FROM Table_02 WHERE Firm_id = 1 AND Year_id = :Y ORDER BY Cost_id",
                    {{"Y", year}});
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + ":" + r[1].toText() + ":" + r[2].toText() + ";";
    return out;
  }
  // The row index the grid stands on, in the form that gridRowTexts and gridCell take. The form
  // must be open, because the result of find is used unchecked.
  long long current(const web::HeadlessBrowser& b, const char* form) { return b.find(form, "G")->integer("current"); }
  // Only the column is passed, so the key acts on the row that is current at that moment.
  web::Reply gridSpace(web::HeadlessBrowser& b, int column) { return b.gridKey("G", column, " "); }
  // A double click on a row, as the page sends it.
  web::Reply doubleClickRow(web::HeadlessBrowser& b, long long row) {
    // Unlike gridSpace, this event names its own row, so a test can act on a row that is not the
    // current one.
    return richtest::sendTo(b, "G", {{"type", "dblclick"}, {"index", row}, {"arg", "0"}});
  }
};

TEST_P(CentersTest, TheFirstCentreOfEachYearIsNumberOneAndARowIsChecked) {
  // Year 2 already holds 1 and 2. Numbering that ran across the years would offer 3 for the new
  // row instead of 1.
  addCentre(2, 1, "Other year");
  addCentre(2, 2, "Other year too");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CentersList").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TCentersList"), nullptr);
  EXPECT_FALSE(b->find("TCentersList", "btn_Firm")->isShownAndEnabled())
      << "with a valid year the firm button would do nothing";
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // Read after Add, when the new row is the current one. The edits below all go to this row.
  const long long row = current(*b, "TCentersList");
  EXPECT_EQ(b->gridRowTexts("G", row).at(kNumber), "1") << "numbering restarts in every year";
  b->click("btn_Save_db");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect name.");
  dismissBoxes(*b);
  // The name becomes valid as the number becomes 0, so only the number check can refuse this save.
  b->gridCell("G", row, kNumber, "0");
  b->gridCell("G", row, kName, "Workshop");
  b->click("btn_Save_db");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect cost center number.");
  dismissBoxes(*b);
  // Both refusals left the table empty: the pending row exists on the screen alone.
  EXPECT_EQ(centres(), "");
  // Only the number is put right. The name typed before the refusal must still be in the row for
  // the save to give "1:Workshop:1;".
  ASSERT_TRUE(b->gridCell("G", row, kNumber, "1").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(centres(), "1:Workshop:1;");
  // Here count() is used to read a single value, the User_id of the one row, and not a number of
  // rows.
  EXPECT_EQ(count("SELECT User_id FROM Table_02 WHERE Year_id = 1"), 1) << "the creating user";
}

TEST_P(CentersTest, SpaceInTheShowColumnOfTheListTogglesAndSaveStoresIt) {
  addCentre(1, 1, "Workshop");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CentersList").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  {
    const web::Reply r = gridSpace(*b, kName);
    ASSERT_TRUE(r.ok()) << r.status;
  }
  EXPECT_FALSE(b->find("TCentersList", "btn_Save_db")->isShownAndEnabled()) << "space on the name does nothing";
  {
    const web::Reply r = gridSpace(*b, kShow);
    ASSERT_TRUE(r.ok()) << r.status;
  }
  EXPECT_EQ(centres(), "1:Workshop:1;") << "not stored before Save";
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(centres(), "1:Workshop:0;");
}

TEST_P(CentersTest, ACentreThatLinesCarryCanBeHiddenButNotDeleted) {
  addCentre(1, 1, "Workshop");
  addCentre(1, 2, "Office");
  // Debits and credits are both 0, so it is the mere reference from a line that blocks the delete,
  // not an amount.
  db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits, Credits) "
            "VALUES (1, 1, 1, 1, 301, 1, 0, 0)");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CentersList").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  // Answers Yes to the questions before the refusal and stops on the refusal itself, so that it is
  // still there to check. If no refusal comes, the loop ends with no box and the next assertion
  // fails.
  while (b->box() && b->box()->text != "Can't edit or delete current record because there is related data exists.")
    b->answer(BoxResult::Yes);
  ASSERT_NE(b->box(), nullptr) << "the delete is refused";
  dismissBoxes(*b);
  EXPECT_EQ(centres(), "1:Workshop:1;2:Office:1;");
  {
    // The refused delete left the grid on Workshop, so Space flips that row from 1 to 0.
    const web::Reply r = gridSpace(*b, kShow);
    ASSERT_TRUE(r.ok()) << r.status;
  }
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(centres(), "1:Workshop:0;2:Office:1;");
  // The other one goes.
  ASSERT_TRUE(b->gridRow("G", 1).ok());
  // Row 1 is Office, which no journal line carries, so here every question can simply be answered
  // Yes.
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  while (b->box()) b->answer(BoxResult::Yes);
  EXPECT_EQ(centres(), "1:Workshop:0;");
}

TEST_P(CentersTest, TheAllowScreenTogglesAndSavesAtOnceAndColoursHiddenRows) {
  addCentre(1, 1, "Workshop");
  addCentre(1, 2, "Office", 0);
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CentersAllow").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TCentersAllow"), nullptr);
  // Two columns a row: the cells of row r are 2r and 2r + 1.
  const auto styleOfRow = [&](std::size_t row) { return b->find("TCentersAllow", "G")->texts("styles").at(2 * row); };
  // The lambda reads the first cell of a row: index 0 for Workshop and index 2 for Office.
  EXPECT_EQ(styleOfRow(0).find("#e1e1c8"), std::string::npos);
  EXPECT_NE(styleOfRow(1).find("#e1e1c8"), std::string::npos) << "the hidden centre's row is coloured";
  {
    // The key goes to the name column, where the list screen ignores it. Here it flips the current
    // row 0 from 1 to 0 with no Save.
    const web::Reply r = gridSpace(*b, kName);
    ASSERT_TRUE(r.ok()) << r.status;
  }
  EXPECT_EQ(centres(), "1:Workshop:0;2:Office:0;") << "space anywhere saves at once";
  // The event carries row 1, so Office goes from 0 to 1 while Workshop keeps the value it just
  // got.
  ASSERT_TRUE(doubleClickRow(*b, 1).ok());
  EXPECT_EQ(centres(), "1:Workshop:0;2:Office:1;");
}

TEST_P(CentersTest, WithoutTheEditRightTheAllowScreenChangesNothing) {
  addCentre(1, 1, "Workshop");
  // The third flag is the edit right and the only one withheld. It is set before login(), which
  // starts the session under test.
  rights = {{"Centers_Allow", true, true, false, true}};
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CentersAllow").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // The reply is not checked, since the screen may ignore the key or answer with a box. Only the
  // unchanged table counts.
  gridSpace(*b, kName);
  dismissBoxes(*b);
  EXPECT_EQ(centres(), "1:Workshop:1;");
}

// The TEST_P bodies above run only through this instantiation, once for each engine.
TEST_ON_BOTH_ENGINES(CentersTest);

}  // namespace
