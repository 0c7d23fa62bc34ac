// The firms allowed per user, opened by its procedure name on both engines:
// the lists follow the chosen user, each button writes its rows with the
// right it needs, and the buttons follow what there is to add or delete.
#include <gtest/gtest.h>

#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// Works through the screen where G1 lists users, G3 the firms allowed to the chosen one and G2 the
// firms still to add. A test opens the screen, picks a user with gridRow on G1, presses a button,
// and compares the grids and button states with User_Firms as allowed() reads it from the
// database. Changing the row in G1 changes what the buttons act on, so it has to come first.
// Rights must be set before open(), which logs in.
class FirmAllowedTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The seed has firm 1 allowed to user 1; two more firms and a second user.
    db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second'), (3, 'Third')");
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass) VALUES "
              "(1, 0, 'Admins', NULL), (2, 1, 'Sara', 'secret-hash')");
  }
  // A control that is not found counts as not enabled, so callers need no null check.
  bool enabled(const web::HeadlessBrowser& b, const char* name) {
    const web::ClientNode* n = b.find("TFirmAllowed", name);
    return n && n->isShownAndEnabled();
  }
  long long rows(const web::HeadlessBrowser& b, const char* grid) {
    return b.find("TFirmAllowed", grid)->integer("rowCount");
  }
  // Reads the table rather than the grid, in number order, giving text such as "1;2;3;" that one
  // comparison can check.
  std::string allowed(int user) {
    std::string out;
    const db::RecordSet rs =
        db().query("SELECT Firm_id FROM User_Firms WHERE User_id = :U ORDER BY Firm_id", {{"U", user}});
    for (const db::Row& r : rs.rows()) out += r[0].toText() + ";";
    return out;
  }
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // the browser.
  std::unique_ptr<web::HeadlessBrowser> open() {
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "FirmAllowed").ok());
    EXPECT_NE(b->form("TFirmAllowed"), nullptr);
    return b;
  }
};

TEST_P(FirmAllowedTest, TheListsFollowTheChosenUser) {
  auto b = open();
  EXPECT_EQ(rows(*b, "G1"), 2);
  EXPECT_EQ(b->find("TFirmAllowed", "x50DBText1")->text("caption"), "Admins");
  EXPECT_EQ(rows(*b, "G3"), 1) << "firm 1 is allowed to user 1";
  // The two firm lists split the three firms between them: 1 allowed and 2 left here, then 0 and 3
  // for the second user.
  EXPECT_EQ(rows(*b, "G2"), 2);
  EXPECT_EQ(b->gridRowTexts("G2", 0).at(1), "Second");

  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  EXPECT_EQ(b->find("TFirmAllowed", "x50DBText1")->text("caption"), "Sara");
  EXPECT_EQ(rows(*b, "G3"), 0);
  EXPECT_EQ(rows(*b, "G2"), 3);
  // Nothing is allowed to this user, so neither delete button has a row to act on.
  EXPECT_FALSE(enabled(*b, "btn_Del"));
  EXPECT_FALSE(enabled(*b, "btn_DelAll"));
  EXPECT_TRUE(enabled(*b, "btn_Add"));
  EXPECT_EQ(b->gridRowTexts("G1", 1).size(), 2u) << "number and name only";
}

TEST_P(FirmAllowedTest, EachButtonWritesItsRows) {
  auto b = open();
  ASSERT_TRUE(b->gridRow("G1", 1).ok());  // Sara
  struct Step {
    const char* label;
    const char* button;
    std::string allowedAfter;
    bool addEnabled, delEnabled;
  } steps[] = {
      {"add the firm the list stands on", "btn_Add", "1;", true, true},
      {"add all the others", "btn_AddAll", "1;2;3;", false, true},
      {"delete the allowed firm the list stands on", "btn_Del", "2;3;", true, true},
      {"delete all", "btn_DelAll", "", true, false},
  };
  // The steps build on each other and must keep their order. Adding takes firm 1, the first in the
  // list; adding the rest gives 1, 2, 3 and leaves nothing to add. Deleting removes firm 1, which
  // makes adding possible again.
  for (const Step& s : steps) {
    ASSERT_TRUE(b->click(s.button).ok()) << s.label;
    EXPECT_EQ(b->box(), nullptr) << s.label;
    EXPECT_EQ(allowed(2), s.allowedAfter) << s.label;
    EXPECT_EQ(enabled(*b, "btn_Add"), s.addEnabled) << s.label;
    EXPECT_EQ(enabled(*b, "btn_AddAll"), s.addEnabled) << s.label;
    EXPECT_EQ(enabled(*b, "btn_Del"), s.delEnabled) << s.label;
    EXPECT_EQ(enabled(*b, "btn_DelAll"), s.delEnabled) << s.label;
  }
  // Guards against a write or delete that leaves out the user: user 1 must still have the seeded
  // firm after "delete all".
  EXPECT_EQ(allowed(1), "1;") << "the other user's firms stay";
}

TEST_P(FirmAllowedTest, AddAllAddsOnlyWhatIsMissing) {
  auto b = open();
  ASSERT_TRUE(b->click("btn_AddAll").ok());
  // Firm 1 was allowed already, so only 2 and 3 are new rows.
  EXPECT_EQ(allowed(1), "1;2;3;");
  EXPECT_EQ(rows(*b, "G2"), 0);
  // A firm made meanwhile elsewhere: a second "Add all" adds that one alone.
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (4, 'Fourth')");
  // Moving to the other user and back makes the lists follow user 1 afresh before the second
  // press.
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  ASSERT_TRUE(b->gridRow("G1", 0).ok());
  ASSERT_TRUE(b->click("btn_AddAll").ok());
  EXPECT_EQ(allowed(1), "1;2;3;4;");
  EXPECT_EQ(b->box(), nullptr);
}

TEST_P(FirmAllowedTest, AMissingRightIsRefusedWithItsMessage) {
  struct Case {
    const char* label;
    testsupport::ScreenRights rights;
    const char* button;
    const char* refusal;  // nullptr: allowed
  } cases[] = {
      {"add without the Add right", {"Firm_Allowed", true, false, true, true}, "btn_Add",
       "Sorry, you are not permitted to add."},
      {"add all without the Add right", {"Firm_Allowed", true, false, true, true}, "btn_AddAll",
       "Sorry, you are not permitted to add."},
      {"delete without the Delete right", {"Firm_Allowed", true, true, true, false}, "btn_Del",
       "Sorry, you are not permitted to delete."},
      {"delete all without the Delete right", {"Firm_Allowed", true, true, true, false}, "btn_DelAll",
       "Sorry, you are not permitted to delete."},
      {"delete with the Delete right only", {"Firm_Allowed", true, false, false, true}, "btn_Del", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The last case deletes the row, and each case expects to start from firm 1 alone, so the
    // table is put back every round.
    db().exec("DELETE FROM User_Firms");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1)");
    rights = {c.rights};
    auto b = open();
    // The click itself succeeds even without the right: here the refusal comes as a box, with the
    // table unchanged.
    ASSERT_TRUE(b->click(c.button).ok());
    if (c.refusal) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, c.refusal);
      EXPECT_EQ(allowed(1), "1;");
    } else {
      // The Delete right is enough by itself; the Add right is off in this case.
      EXPECT_EQ(b->box(), nullptr);
      EXPECT_EQ(allowed(1), "");
    }
  }
}

TEST_P(FirmAllowedTest, WithoutTheOpenRightNothingOpens) {
  rights = {{"Firm_Allowed", false, true, true, true}};
  auto b = login();
  // A refused opening is still a successful reply, so the missing form and box are what show the
  // refusal.
  ASSERT_TRUE(openScreen(*b, "FirmAllowed").ok());
  EXPECT_EQ(b->form("TFirmAllowed"), nullptr);
  EXPECT_EQ(b->box(), nullptr);
}

// Runs every TEST_P above once per engine.
TEST_ON_BOTH_ENGINES(FirmAllowedTest);

}  // namespace
