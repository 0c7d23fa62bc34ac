// The users-and-groups administration opened by its procedure name, on both
// engines: the tree and the buttons each row and right allows, the delete
// rules and the one-transaction delete of an account with its rights and
// firms, the group details and its rights passed to the group's users.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "platform/db/Connection.h"
#include "shell/Group_Details.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// All six rights: 1+2+4+8+16+32 = 63. The tests take one away by clearing its bit: 63 & ~32 = 31
// can't view logs, 63 & ~8 = 55 can't delete users, and 63 & ~16 = 47 can't edit permissions.
constexpr std::int32_t kAllAdmin = 63;
constexpr std::int32_t kViewLog = 32;
constexpr std::int32_t kDelUser = 8;

// Seeds a group with two users and an empty group, then drives the administration screen and the
// group details form as a user whose rights come from adminFeatures. A test sets those rights
// before openAdmin logs in, chooses a row by its tree node, clicks, and checks the box text and
// the tables. The tests that fail statements one by one compare table dumps, so a half-done write
// shows up as a difference.
class GroupsUsersTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    adminFeatures = kAllAdmin;
    // Tree node ids follow the tree's depth-first order:
    // 0 "1:Admins", 1 "2:sara", 2 "3:omar", 3 "4:Clerks".
    addAccount(1, 0, "Admins", 4095);
    addAccount(2, 1, "sara", 4095);
    addAccount(3, 1, "omar", 4095);
    addAccount(4, 0, "Clerks", 7);
  }
  // Parent 0 puts a group at the top level; another number places the account under the group with
  // that User_id.
  void addAccount(int id, int parent, const std::string& name, int features) {
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (:Id, :P, :N, :F)",
              {{"Id", id}, {"P", parent}, {"N", name}, {"F", features}});
  }
  // A control that is missing counts as not shown, just like one that is hidden or disabled.
  bool shown(const web::HeadlessBrowser& b, const char* name) {
    const web::ClientNode* n = b.find("TGroupsUsersSec", name);
    return n && n->isShownAndEnabled();
  }
  std::string boxText(const web::HeadlessBrowser& b) { return b.box() ? b.box()->text : std::string("(no box)"); }
  std::unique_ptr<web::HeadlessBrowser> openAdmin() {
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "ShowGroupSec").ok());
    EXPECT_NE(b->form("TGroupsUsersSec"), nullptr);
    return b;
  }
};

// Adding needs a group row, and the log needs both a user row and the view-log right. Edit and
// Delete stay available in all three cases, because their rules are applied on the click.
TEST_P(GroupsUsersTest, TheButtonsFollowTheChosenRowAndTheViewLogRight) {
  struct Case {
    const char* label;
    std::int32_t admin;
    long long node;
    bool addGroup, addUser, log;
  } cases[] = {
      {"a group", kAllAdmin, 0, true, true, false},
      {"a user, may view logs", kAllAdmin, 1, false, false, true},
      {"a user, may not view logs", kAllAdmin & ~kViewLog, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    adminFeatures = c.admin;
    // A fresh login for each case, so that the rights just set apply to the session.
    auto b = openAdmin();
    ASSERT_TRUE(b->change("Tree", std::to_string(c.node)).ok());
    EXPECT_EQ(shown(*b, "btnAddGroup"), c.addGroup);
    EXPECT_EQ(shown(*b, "btnAddUser"), c.addUser);
    EXPECT_EQ(shown(*b, "btnLog"), c.log);
    EXPECT_TRUE(shown(*b, "btnEdit"));
    EXPECT_TRUE(shown(*b, "btnDelete"));
  }
}

TEST_P(GroupsUsersTest, DeleteRefusesAGroupWithUsersTheLastUserAndAMissingRight) {
  struct Case {
    const char* label;
    std::int32_t admin;
    long long node;
    const char* message;
  } cases[] = {
      {"group with users", kAllAdmin, 0, "This Group contain groups or users"},
      {"user without the delete-user right", kAllAdmin & ~kDelUser, 1, "You don't have permission to do this task"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    adminFeatures = c.admin;
    auto b = openAdmin();
    ASSERT_TRUE(b->change("Tree", std::to_string(c.node)).ok());
    ASSERT_TRUE(b->click("btnDelete").ok());
    // The refusal is the first box to appear, so nobody is asked to confirm a delete that can't
    // happen.
    EXPECT_EQ(boxText(*b), c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers"), 4);

  // One user left: CanDeleteUser refuses it.
  adminFeatures = kAllAdmin;
  // Removing omar leaves sara as the only user. She is still node 1, because omar came after her
  // in the tree.
  db().exec("DELETE FROM secUsers WHERE User_id = 3");
  auto b = openAdmin();
  ASSERT_TRUE(b->change("Tree", "1").ok());
  ASSERT_TRUE(b->click("btnDelete").ok());
  EXPECT_EQ(boxText(*b), "You can't delete this record it has related data");
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 2"), 1);
}

TEST_P(GroupsUsersTest, DeletingAUserTakesItsRightsAndFirmsThenItsEmptiedGroupCanGo) {
  db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (3, 1, 'Currency_List', 1)");
  db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (3, 1)");
  // sara's row is the control: a delete that forgot its User_id condition would take it too.
  db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (2, 1)");
  auto b = openAdmin();
  ASSERT_TRUE(b->change("Tree", "2").ok());
  ASSERT_TRUE(b->click("btnDelete").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "This record will be deleted :\r\nomar\r\n");
  ASSERT_TRUE(b->answer(BoxResult::No).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 3"), 1) << "No keeps the user";

  // After No the row is still chosen, so Delete can be clicked again without picking it in the
  // tree.
  ASSERT_TRUE(b->click("btnDelete").ok());
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 3"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 3"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM User_Firms WHERE User_id = 3"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM User_Firms WHERE User_id = 2"), 1) << "other users' firms stay";

  // The empty group "Clerks" (now node 2 after the reload) can go.
  ASSERT_TRUE(b->change("Tree", "2").ok());
  ASSERT_TRUE(b->click("btnDelete").ok());
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 4"), 0);
}

TEST_P(GroupsUsersTest, ADeleteThatFailsAtAnyStatementLeavesTheAccountWhole) {
  // Kept as a function because the rows are needed again after any run in which the delete went
  // through.
  const auto seedOmar = [this] {
    db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (3, 1, 'Currency_List', 1)");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (3, 1)");
  };
  seedOmar();
  const std::vector<std::string> tables{"secUsers", "secUsersList", "User_Firms"};
  const std::string before = testsupport::DumpTables(db(), tables);
  std::string deleted;
  {
    // The transaction is never committed, so leaving the block puts the rows back. This records
    // what a complete delete looks like while the test still starts from the whole account.
    db::Transaction tx(db());
    for (const char* t : {"secUsersList", "User_Firms", "secUsers"})
      db().exec(std::string("DELETE FROM ") + t + " WHERE User_id = 3");
    deleted = testsupport::DumpTables(db(), tables);
  }
  auto b = openAdmin();
  int wholeDeletes = 0;
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // An earlier run may have failed during the reload or had omar put back, so the tree is
        // refreshed before node 2 is chosen again.
        b->click("btnRefresh");
        b->change("Tree", "2");
        b->click("btnDelete");
        // When the failure comes before the question there may be no box to answer.
        if (b->box()) b->answer(BoxResult::Yes);
      },
      [&](int n) {
        // A failure after the delete's commit (the reload) finds it whole.
        const std::string now = testsupport::DumpTables(db(), tables);
        // Only two states are allowed: everything as before, or everything deleted. Any mixture
        // differs from both dumps and fails the test.
        if (now != before) {
          EXPECT_EQ(now, deleted) << "statement " << n;
          ++wholeDeletes;
          // Restores the account and its rows, so the next run again has something to delete and
          // compares with the same dump.
          addAccount(3, 1, "omar", 4095);
          seedOmar();
        }
        dismissBoxes(*b);
      });
  EXPECT_GT(runs, 5);
  // If each run had ended in a whole delete, no failure would have tested the rollback.
  EXPECT_LT(wholeDeletes, runs) << "most failures fall before the commit";
  EXPECT_EQ(testsupport::DumpTables(db(), tables), deleted) << "the last run deleted";
}

TEST_P(GroupsUsersTest, EscapeClosesTheScreenOnlyWithoutModifiers) {
  auto b = openAdmin();
  // The Escape with a modifier comes first, since the plain one closes the form.
  ASSERT_TRUE(b->key("Escape", true).ok());
  EXPECT_NE(b->form("TGroupsUsersSec"), nullptr);
  ASSERT_TRUE(b->key("Escape").ok());
  EXPECT_EQ(b->form("TGroupsUsersSec"), nullptr);
}

TEST_P(GroupsUsersTest, ANewGroupHasEveryRightAndANameNoOtherAccountHas) {
  auto b = openAdmin();
  ASSERT_TRUE(b->click("btnAddGroup").ok());
  ASSERT_NE(b->form("TGroupDetails"), nullptr);
  for (const char* box : {"GGAdd", "GGDelete", "GAddUser", "GDeleteUser", "GEditPerm", "GViewUserLog"})
    EXPECT_TRUE(b->find("TGroupDetails", box)->flag("checked")) << box;

  struct Case {
    const char* name;
    // "SARA" differs from the user sara only in case, so names are compared without case and
    // across groups and users alike. Blanks alone and a name with a bar are refused as invalid.
    const char* message;
  } refused[] = {{"  ", "Invalid group name"}, {"SARA", "Group name already Exist"}, {"a|b", "Invalid group name"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    b->type("xUser_name", c.name);
    ASSERT_TRUE(b->click("btnSave").ok());
    EXPECT_EQ(boxText(*b), c.message);
    dismissBoxes(*b);
    EXPECT_NE(b->form("TGroupDetails"), nullptr) << "the form stays open";
  }
  b->type("xUser_name", "Auditors");
  ASSERT_TRUE(b->click("btnSave").ok());
  EXPECT_EQ(b->form("TGroupDetails"), nullptr);
  // 5 follows the highest seeded number, 4. Parent 0 makes the account a group, and the six
  // checked boxes add up to 63.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'Auditors' AND Parent_id = 0 AND User_id = 5 "
                  "AND Features = 63"),
            1);
}

TEST_P(GroupsUsersTest, AGroupSaveGivesItsRightsToItsUsersInOneTransaction) {
  auto b = login();
  // Opens the details of group 1 directly, without the administration screen and its tree.
  const auto openGroup = [&] { run(*b, [](TUniMainModule&) { ShowGroupDetails(1, {}); }); };
  openGroup();
  ASSERT_NE(b->form("TGroupDetails"), nullptr);
  const std::vector<std::string> tables{"secUsers"};
  const std::string before = testsupport::DumpTables(db(), tables);
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // A run that closed the form would leave nothing to click, so it is opened again when
        // needed. Setting the box to 0 once more does no harm.
        if (!b->form("TGroupDetails")) openGroup();
        b->change("GDeleteUser", "0");
        b->click("btnSave");
      },
      [&](int n) {
        // The group's row and its users' rows are in the same table, so an unchanged dump rules
        // out a group saved without its users.
        EXPECT_EQ(testsupport::DumpTables(db(), tables), before) << "statement " << n;
        dismissBoxes(*b);
      });
  EXPECT_GT(runs, 2);
  EXPECT_EQ(b->form("TGroupDetails"), nullptr);
  // The users get the group's value and don't just lose one bit: they started at 4095 and end at
  // 63 & ~8 = 55, not at 4095 & ~8 = 4087.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 1 AND Features = :F", {{"F", kAllAdmin & ~kDelUser}}),
            2)
      << "both users of the group lost \"Delete user\"";
  EXPECT_EQ(count("SELECT Features FROM secUsers WHERE User_id = 1"), kAllAdmin & ~kDelUser);
}

TEST_P(GroupsUsersTest, WithoutEditPermissionNeitherABoxNorTheSaveChangesAGroup) {
  adminFeatures = kAllAdmin & ~16;
  auto b = openAdmin();
  // Node 3 is the empty group Clerks. The refusal comes at the Edit button, before the details
  // form opens.
  ASSERT_TRUE(b->change("Tree", "3").ok());
  ASSERT_TRUE(b->click("btnEdit").ok());
  EXPECT_EQ(boxText(*b), "You have no premission to do this task");
  EXPECT_EQ(b->form("TGroupDetails"), nullptr);
}

TEST_P(GroupsUsersTest, InTheGroupDetailsTheBoxesAndTheSaveNeedEditPermission) {
  // May add a group, may not edit rights: the details open, but change nothing.
  adminFeatures = kAllAdmin & ~16;
  auto b = openAdmin();
  ASSERT_TRUE(b->click("btnAddGroup").ok());
  ASSERT_NE(b->form("TGroupDetails"), nullptr);
  for (const char* box : {"GGAdd", "GEditPerm"}) {
    SCOPED_TRACE(box);
    // Each box is tried alone and must show its old state again after the refusal, or the form
    // would display rights that were not granted.
    b->change(box, "0");
    EXPECT_EQ(boxText(*b), "You have no premission to do this task");
    dismissBoxes(*b);
    EXPECT_TRUE(b->find("TGroupDetails", box)->flag("checked")) << "the box goes back";
  }
  b->type("xUser_name", "Auditors");
  // The save makes its own check: no box has changed by now and only a name was typed, yet it is
  // refused and no group is written.
  b->click("btnSave");
  EXPECT_EQ(boxText(*b), "You have no premission to do this task");
  dismissBoxes(*b);
  EXPECT_NE(b->form("TGroupDetails"), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'Auditors'"), 0);
}

// Without this instantiation GoogleTest would have no parameters to run the TEST_P bodies above
// with.
TEST_ON_BOTH_ENGINES(GroupsUsersTest);

}  // namespace
