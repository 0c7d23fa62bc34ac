// The user details and its rights grid, on both engines: one grid row per
// registered screen in registry order, rights saved and read back exactly,
// the password rules with a hash stored, the save as one transaction, the
// CanEditPerm guard, and an expiry date picked on a Hijri page.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "platform/secrets/Password.h"
#include "shell/User_Details.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// The cases act on the page through a headless browser and then read secUsers and secUsersList
// directly, so a form that looks right cannot hide a wrong row. SetUp stores group 1 and user 2
// but no rights rows; a case that needs stored rights inserts them before it opens the form. Two
// cases call ShowUserDetails themselves, the others go through openDetails.
class UserDetailsTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    adminFeatures = 63;
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (1, 0, 'Admins', 4095)");
    db().exec(
        "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (2, 1, 'sara', :P, 63)",
        {{"P", secrets::hashPassword("old-secret")}});
  }
  std::string boxText(const web::HeadlessBrowser& b) { return b.box() ? b.box()->text : std::string("(no box)"); }
  // Opens the administration screen and the details of a new user of group 1
  // (node 0) or of user 2 (node 1).
  std::unique_ptr<web::HeadlessBrowser> openDetails(bool newUser) {
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "ShowGroupSec").ok());
    EXPECT_TRUE(b->change("Tree", newUser ? "0" : "1").ok());
    EXPECT_TRUE(b->click(newUser ? "btnAddUser" : "btnEdit").ok());
    EXPECT_NE(b->form("TUserDetails"), nullptr);
    return b;
  }
  // key:features of the stored rights of a user, in Sec_ID order.
  std::vector<std::string> storedRights(int user) {
    std::vector<std::string> out;
    // Sec_ID gives the order but is left out of the result, so two lists match when the same keys
    // stand in the same order with the same features. A row for Currency_List without Delete reads
    // Currency_List:7.
    for (auto row : db().query("SELECT Sec_ID, Sec_name, Features FROM secUsersList WHERE User_id = :U ORDER BY Sec_ID",
                               {{"U", user}}))
      out.push_back(row[1].asText() + ":" + row[2].toText());
    return out;
  }
  // The registry index doubles as the grid row, since both have the same order. An unknown key
  // records a failure and gives -1, without stopping the caller.
  int rowOf(const std::string& key) {
    const auto screens = ProcessRegistries().screens();
    for (std::size_t i = 0; i < screens.size(); ++i)
      if (screens[i].Key == key) return static_cast<int>(i);
    ADD_FAILURE() << key << " is not registered";
    return -1;
  }
  std::string passwordOf(int user) {
    return db().query("SELECT User_pass FROM secUsers WHERE User_id = :U", {{"U", user}}).scalar().toText();
  }
};

TEST_P(UserDetailsTest, ANewUserGetsOneRowPerRegisteredScreenInRegistryOrderAllAllowed) {
  auto b = openDetails(true);
  EXPECT_EQ(b->find("TUserDetails", "lbgroupName")->text("caption"), "Admins");
  b->type("xUser_name", "omar");
  b->type("xUser_pass", "s3cret");
  b->type("xpass", "s3cret");
  // An ok click only says the event was handled: a refused save answers ok too. The missing box
  // and the closed form are what show success.
  ASSERT_TRUE(b->click("btnSave").ok());
  EXPECT_EQ(boxText(*b), "(no box)");
  ASSERT_EQ(b->form("TUserDetails"), nullptr);

  std::vector<std::string> expected;
  // The four rights add up to 15 (1 + 2 + 4 + 8). Neither the new user nor its group has stored
  // rows, so the form starts with everything allowed.
  for (const TScreen_List& s : ProcessRegistries().screens()) expected.push_back(s.Key + ":15");
  // Keeps a nearly empty registry from making the comparison below pass without testing much.
  ASSERT_GT(expected.size(), 50u);
  EXPECT_EQ(storedRights(3), expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 3 AND Parent_id = 1 AND User_name = 'omar'"), 1);
  const std::string hash = passwordOf(3);
  EXPECT_NE(hash.find("argon2"), std::string::npos) << "the password is stored as a hash";
  EXPECT_TRUE(secrets::verifyPassword(hash, "s3cret"));
}

// A save replaced every stored row by the grid's, so the rows of keys no
// screen registers were lost, with them the refusal of Clear Log (User_Log's
// Delete) that has no grid row.
TEST_P(UserDetailsTest, RowsOfKeysTheGridDoesNotShowAreKeptByASave) {
  struct Case {
    const char* label;
    bool newUser;
    int owner;  // whose stored rows the screen starts from
    const char* saved;  // whose rows the save writes
  } cases[] = {
      {"an existing user saved", false, 2, "sara"},
      {"a new user of a group with such rows", true, 1, "omar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both cases use the same database, so the rows saved for sara in the first must go before the
    // second starts from the group's.
    db().exec("DELETE FROM secUsersList");
    // 7 is every right but Delete (15 - 8) and 0 is none. For the new user these rows belong to
    // group 1, and the save has to carry them over to omar.
    db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (:U, 1, 'User_Log', 7), "
              "(:U, 2, 'Old_Migrated', 0)",
              {{"U", c.owner}});
    auto b = openDetails(c.newUser);
    if (c.newUser) {
      b->type("xUser_name", "omar");
      b->type("xUser_pass", "s3cret");
      b->type("xpass", "s3cret");
    }
    ASSERT_TRUE(b->click("btnSave").ok());
    ASSERT_EQ(boxText(*b), "(no box)");
    // count() returns the value the query selects, here the id itself, which for omar is known
    // only after the save.
    const std::int64_t saved = count("SELECT User_id FROM secUsers WHERE User_name = :N", {{"N", c.saved}});
    EXPECT_EQ(count("SELECT Features FROM secUsersList WHERE User_id = :U AND Sec_name = 'User_Log'", {{"U", saved}}),
              7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = :U AND Sec_name = 'Old_Migrated' AND "
                    "Features = 0",
                    {{"U", saved}}),
              1);
  }
}

TEST_P(UserDetailsTest, RightsSavedAreTheRightsShownAgain) {
  db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (2, 1, 'Firm_List', 0)");
  auto b = openDetails(false);
  const int currency = rowOf("Currency_List");
  ASSERT_TRUE(b->gridRow("G", currency).ok());
  ASSERT_TRUE(b->gridKey("G", 4, " ").ok());  // Delete
  EXPECT_EQ(b->gridRowTexts("G", currency).at(0), "Setup currencies and rates");
  ASSERT_TRUE(b->click("btnSave").ok());
  EXPECT_EQ(boxText(*b), "(no box)");

  // Currency_List had no stored row, so it began at 15, and taking Delete (8) off left 7.
  EXPECT_EQ(count("SELECT Features FROM secUsersList WHERE User_id = 2 AND Sec_name = 'Currency_List'"), 7);
  EXPECT_EQ(count("SELECT Features FROM secUsersList WHERE User_id = 2 AND Sec_name = 'Firm_List'"), 0)
      << "a stored refusal stays";
  const std::vector<std::string> saved = storedRights(2);

  // Opening the same user again shows exactly what was saved: saving it
  // unchanged stores the same rows.
  auto again = openDetails(false);
  ASSERT_TRUE(again->click("btnSave").ok());
  EXPECT_EQ(storedRights(2), saved);
}

TEST_P(UserDetailsTest, TheAllBoxesShowAndSetOneRightOnEveryRow) {
  const auto screens = static_cast<std::int64_t>(ProcessRegistries().screens().size());
  {
    auto b = openDetails(false);
    // No rows are stored yet, so each starts at 15 and the box for the whole column is ticked.
    EXPECT_TRUE(b->find("TUserDetails", "xAddAll")->flag("checked")) << "every row holds Add";
    ASSERT_TRUE(b->change("xAddAll", "0").ok());
    ASSERT_TRUE(b->click("btnSave").ok());
    // Both counts are needed: this one shows that no row is missing, the next that none differs
    // from 13, which is 15 without Add (2).
    EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2"), screens);
    EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2 AND Features <> 13"), 0);
  }
  auto b = openDetails(false);
  EXPECT_FALSE(b->find("TUserDetails", "xAddAll")->flag("checked")) << "no row holds Add now";
  EXPECT_TRUE(b->find("TUserDetails", "xDeleteAll")->flag("checked"));
  ASSERT_TRUE(b->change("xAddAll", "1").ok());
  ASSERT_TRUE(b->click("btnSave").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2 AND Features = 15"), screens);
}

TEST_P(UserDetailsTest, PasswordAndNameRules) {
  // The refused cases come first and the one that saves comes last, so the checks after the loop
  // see the result of that single save. The group case types admins against the stored Admins, so
  // names are compared without regard to case.
  struct Case {
    const char* label;
    bool newUser;
    const char* name;
    const char* pass;
    const char* confirm;
    const char* message;  // nullptr: saved
  } cases[] = {
      {"new user without a password", true, "omar", "", "", "Password is empty"},
      {"new user, confirmation differs", true, "omar", "abcd", "abce", "Password not the same"},
      {"blank name", true, "   ", "abcd", "abcd", "Invalid user name"},
      {"a group's name", true, "admins", "abcd", "abcd", "User name already exist"},
      {"existing user, confirmation differs", false, "sara", "abcd", "", "Password not the same"},
      {"existing user, both empty keep the password", false, "sara", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = openDetails(c.newUser);
    b->type("xUser_name", c.name);
    b->type("xUser_pass", c.pass);
    b->type("xpass", c.confirm);
    // Typed in the refused cases too, but only the last case stores it; the 555 read after the
    // loop proves that this save took place, which an unchanged password alone would not.
    b->type("xPhone", "555");
    ASSERT_TRUE(b->click("btnSave").ok());
    if (c.message) {
      EXPECT_EQ(boxText(*b), c.message);
      EXPECT_NE(b->form("TUserDetails"), nullptr);
    } else {
      EXPECT_EQ(b->form("TUserDetails"), nullptr);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers"), 2) << "no refused new user was stored";
  EXPECT_EQ(db().query("SELECT Phone FROM secUsers WHERE User_id = 2").scalar().toText(), "555");
  EXPECT_TRUE(secrets::verifyPassword(passwordOf(2), "old-secret"));
}

TEST_P(UserDetailsTest, ASaveThatFailsAtAnyStatementLeavesTheUserAndItsRightsAsTheyWere) {
  db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (2, 1, 'Currency_List', 1)");
  const std::vector<std::string> tables{"secUsers", "secUsersList"};
  // Both tables are dumped as one text, so a save that changed the user but not the rights, or
  // dropped the old rights before failing, shows as a difference.
  const std::string before = testsupport::DumpTables(db(), tables);
  // Opened alone: a failure after the commit would otherwise fall in the
  // groups screen's reload.
  auto b = login();
  ASSERT_TRUE(run(*b, [](TUniMainModule&) { ShowUserDetails(2, 1, 0, {}); }).ok());
  ASSERT_NE(b->form("TUserDetails"), nullptr);
  // The save is repeated with the failure at a later statement, and the second function checks the
  // tables after a failed one. The last run goes through, which is why the new password and the
  // full set of rights are expected afterwards.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        b->type("xUser_pass", "n3w-secret");
        b->type("xpass", "n3w-secret");
        b->type("xEmail", "sara@example.com");
        b->click("btnSave");
      },
      [&](int n) {
        EXPECT_EQ(testsupport::DumpTables(db(), tables), before) << "statement " << n;
        dismissBoxes(*b);
        ASSERT_NE(b->form("TUserDetails"), nullptr) << "a failed save keeps the form open";
      });
  // Shows that failures were really injected at several statements; with none, the check above
  // would never have run.
  EXPECT_GT(runs, 3);
  EXPECT_TRUE(secrets::verifyPassword(passwordOf(2), "n3w-secret"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2"),
            static_cast<std::int64_t>(ProcessRegistries().screens().size()));
}

TEST_P(UserDetailsTest, WithoutEditPermissionNoRightChangesAndNothingIsSaved) {
  adminFeatures = 63 & ~16;
  auto b = login();
  // The administration screen refuses Edit; the details screen itself
  // refuses its own changes too.
  ASSERT_TRUE(run(*b, [](TUniMainModule&) { ShowUserDetails(2, 1, 0, {}); }).ok());
  ASSERT_NE(b->form("TUserDetails"), nullptr);
  const int currency = rowOf("Currency_List");
  ASSERT_TRUE(b->gridRow("G", currency).ok());
  // Three ways to change something are tried: a grid key, a column box and Save. The message is
  // dismissed between them so that each text read belongs to the latest action.
  ASSERT_TRUE(b->gridKey("G", 1, " ").ok());
  EXPECT_EQ(boxText(*b), "You have no premission to do this task");
  dismissBoxes(*b);
  ASSERT_TRUE(b->change("GGAdd", "0").ok());
  EXPECT_EQ(boxText(*b), "You have no premission to do this task");
  EXPECT_TRUE(b->find("TUserDetails", "GGAdd")->flag("checked")) << "the box shows the stored right again";
  dismissBoxes(*b);
  ASSERT_TRUE(b->click("btnSave").ok());
  EXPECT_EQ(boxText(*b), "You have no premission to do this task");
  // No rights rows are seeded, so a save that got through would have left one per screen.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList"), 0);
}

TEST_P(UserDetailsTest, AnExpiryPickedOnAHijriPageIsStoredAsItsGregorianDay) {
  auto b = openDetails(false);
  EXPECT_FALSE(b->find("TUserDetails", "btnPickDate")->isShownAndEnabled());
  ASSERT_TRUE(b->change("xUserExpires", "1").ok());
  ASSERT_TRUE(b->click("btnPickDate").ok());
  ASSERT_NE(b->form("TTUniFormCalendar"), nullptr);
  // G is the calendar's page control here, not the rights grid of the same name; the page is
  // switched before the day is typed.
  ASSERT_TRUE(b->change("G", "1").ok());  // the Hijri page
  b->type("edtDay", "2");
  b->type("edtMonth", "9");
  b->type("edtYear", "1447");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_EQ(b->form("TTUniFormCalendar"), nullptr);
  // 2 Ramadan 1447 (tabular) is 18 February 2026.
  EXPECT_EQ(b->find("TUserDetails", "xExpire_date")->text("value"), "2026-02-18");
  ASSERT_TRUE(b->click("btnSave").ok());
  // Stored as year * 10000 + month * 100 + day: 20260000 + 200 + 18.
  EXPECT_EQ(count("SELECT Expire_date FROM secUsers WHERE User_id = 2"), 20260218);
  EXPECT_EQ(count("SELECT Expires FROM secUsers WHERE User_id = 2"), 1);
}

TEST_ON_BOTH_ENGINES(UserDetailsTest);

}  // namespace
