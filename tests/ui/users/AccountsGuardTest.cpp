// The account writers guard what other sessions and earlier deletes can
// break, on both engines: no save or delete takes away the last user who may
// edit users and rights; a new user's number was never any user's (the
// activity log of a deleted user is not inherited); a delete checks its rules
// again after the question, inside its transaction; imports running at the
// same time each get their own numbers.
#include <gtest/gtest.h>

#include <thread>

#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "shell/UserSecurity.h"
#include "shell/UsersAdmin.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// Exercises the account writers through the users-and-groups screen in a headless browser and, for
// the numbering, through direct calls to SaveUser and ImportDirectoryUsers. SetUp seeds two groups
// with one user each. A test then picks a tree node, acts on it, and compares the box text and the
// table contents with what it expects. Rows are also changed through db() while a screen is open,
// which stands for another session. adminFeatures and arabic have to be set before the login that
// openAdmin makes.
class AccountsGuardTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // 63 sets the six lowest rights bits (1+2+4+8+16+32). sara has the same value, while omar's 7
    // holds just the lowest three, so at first he can't stand in as a second administrator.
    adminFeatures = 63;
    // Tree nodes: 0 "Admins", 1 "sara", 2 "Clerks", 3 "omar".
    addAccount(1, 0, "Admins", 4095);
    addAccount(2, 1, "sara", 63);
    addAccount(4, 0, "Clerks", 7);
    addAccount(5, 4, "omar", 7);
  }
  void addAccount(int id, int parent, const std::string& name, int features) {
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (:Id, :P, :N, :F)",
              {{"Id", id}, {"P", parent}, {"N", name}, {"F", features}});
  }
  std::string boxText(const web::HeadlessBrowser& b) { return b.box() ? b.box()->text : std::string("(no box)"); }
  // The node is a position in the tree, not a User_id: omar is node 3 but account 5. Deleting an
  // account shifts the nodes after it.
  std::unique_ptr<web::HeadlessBrowser> openAdmin(long long node) {
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "ShowGroupSec").ok());
    EXPECT_TRUE(b->change("Tree", std::to_string(node)).ok());
    return b;
  }
  // The index in the registry's screen list doubles as the row in the rights grid, so this relies
  // on the grid listing the screens in the same order. An unknown key fails the test and gives -1.
  int rowOf(const std::string& key) {
    const auto screens = ProcessRegistries().screens();
    for (std::size_t i = 0; i < screens.size(); ++i)
      if (screens[i].Key == key) return static_cast<int>(i);
    ADD_FAILURE() << key << " is not registered";
    return -1;
  }
  // Flattens both rights tables into one string, so a single comparison shows a change in either.
  // The seeded accounts start it as "1:4095 2:63 4:7 5:7 ". The ORDER BY clauses keep two
  // snapshots of equal data equal.
  std::string accounts() {
    std::string out;
    for (auto row : db().query("SELECT User_id, Features FROM secUsers ORDER BY User_id"))
      out += row[0].toText() + ":" + row[1].toText() + " ";
    for (auto row : db().query("SELECT User_id, Sec_name, Features FROM secUsersList ORDER BY User_id, Sec_ID"))
      out += row[0].toText() + row[1].asText() + ":" + row[2].toText() + " ";
    return out;
  }
};

// The first four cases are refused and leave the accounts as they were, so the next case can start
// from them. The last one really deletes sara and therefore has to stay last.
TEST_P(AccountsGuardTest, NoSaveOrDeleteTakesAwayTheLastUserWhoMayEditUsersAndRights) {
  struct Case {
    const char* label;
    bool omarMayAdminister;  // a second user keeps the right: the change is allowed
    long long node;
    std::function<void(web::HeadlessBrowser&)> change;
  } cases[] = {
      {"the Administrators group without Edit permissions", false, 0,
       [](web::HeadlessBrowser& b) {
         b.click("btnEdit");
         // A group save hands its rights to the group's users, so sara would lose the right along
         // with her group.
         b.change("GEditPerm", "0");
         b.click("btnSave");
       }},
      {"his own user without Edit permissions", false, 1,
       [](web::HeadlessBrowser& b) {
         b.click("btnEdit");
         b.change("GEditPerm", "0");
         b.click("btnSave");
       }},
      {"his own user refused the administration screen", false, 1,
       [this](web::HeadlessBrowser& b) {
         b.click("btnEdit");
         b.gridRow("G", rowOf("Group_Sec"));
         // The space key toggles the cell in column 1 of the chosen screen's row. This refuses the
         // screen itself and leaves the Edit permissions box alone.
         b.gridKey("G", 1, " ");
         b.click("btnSave");
       }},
      {"his own user deleted", false, 1,
       [](web::HeadlessBrowser& b) {
         b.click("btnDelete");
         b.answer(BoxResult::Yes);
       }},
      {"his own user deleted while another may administer", true, 1,
       [](web::HeadlessBrowser& b) {
         b.click("btnDelete");
         b.answer(BoxResult::Yes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set again for each case: 63 makes omar a second administrator, 7 leaves sara as the last
    // one.
    db().exec("UPDATE secUsers SET Features = :F WHERE User_id = 5", {{"F", c.omarMayAdminister ? 63 : 7}});
    const std::string before = accounts();
    auto b = openAdmin(c.node);
    c.change(*b);
    if (c.omarMayAdminister) {
      EXPECT_EQ(boxText(*b), "(no box)");
      EXPECT_NE(accounts(), before);
    } else {
      EXPECT_EQ(boxText(*b), std::string(kNoAdministratorLeftE));
      EXPECT_EQ(accounts(), before) << "nothing of the refused change is kept";
    }
  }
}

TEST_P(AccountsGuardTest, TheRefusalIsInTheSessionsLanguage) {
  // Has to come before openAdmin, whose login starts the session.
  arabic = true;
  auto b = openAdmin(1);
  b->click("btnEdit");
  b->change("GEditPerm", "0");
  b->click("btnSave");
  EXPECT_EQ(boxText(*b), std::string(kNoAdministratorLeftA));
}

TEST_P(AccountsGuardTest, ANewUserDoesNotInheritTheActivityLogOfTheDeletedHighestUser) {
  // omar (5), the highest number, acted and was deleted; his log stays.
  db().exec("INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES (20250101, 1, 5, 1, 'x')");
  // No account 7 exists, so this number is known from the log alone. With just the row for 5, the
  // next number would be 6.
  db().exec("INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES (20250101, 2, 7, 1, 'y')");
  db().exec("DELETE FROM secUsers WHERE User_id = 5");
  auto b = login();
  std::int32_t saved = 0;
  ASSERT_TRUE(run(*b, [&](TUniMainModule& m) {
                auto security = TUserSecurity::CreateUser(m.Conn);
                AccountRow row;
                row.Parent_id = 4;
                row.User_name = "nadia";
                row.Features = 7;
                saved = SaveUser(*security, row, std::string("pw"), {}).userId;
              }).ok());
  EXPECT_EQ(saved, 8) << "above every number the log holds";
  // The new number must have no log rows at all, or nadia would appear to have done what an
  // earlier user did.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog WHERE User_id = :U", {{"U", saved}}), 0);

  std::string duplicate, error;
  // The import runs on its own connection and must see nadia's 8 as taken: max(8, 7) + 1 = 9.
  auto other = books().open();
  EXPECT_EQ(ImportDirectoryUsers(*other, 4, {"dana@corp"}, duplicate, error), 1) << error;
  EXPECT_EQ(count("SELECT User_id FROM secUsers WHERE User_name = 'dana@corp'"), 9);
}

TEST_P(AccountsGuardTest, ADeleteChecksItsRulesAgainAfterTheQuestion) {
  // Run in this order; each leaves the accounts the next one starts from.
  struct Case {
    const char* label;
    const char* before;  // at the start, before the screen opens
    long long node;
    int id;
    const char* meanwhile;  // another session, while the question waits
    const char* message;
  } cases[] = {
      {"a user left alone meanwhile", "", 3, 5, "DELETE FROM secUsers WHERE User_id = 2",
       "You can't delete this record it has related data"},
      // Now: 0 "Admins", 1 "Clerks" (emptied here).
      {"a group given a user meanwhile", "DELETE FROM secUsers WHERE User_id = 5", 1, 4,
       "INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (9, 4, 'late', 7)",
       "This Group contain groups or users"},
  };
  // Each case passes the check made at the click, since the question does appear. The rule is
  // broken only while the question waits, so a refusal after Yes must come from a second check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.before) db().exec(c.before);
    auto b = openAdmin(c.node);
    ASSERT_TRUE(b->click("btnDelete").ok());
    ASSERT_NE(b->box(), nullptr);
    ASSERT_EQ(b->box()->kind, "question");
    db().exec(c.meanwhile);
    ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
    EXPECT_EQ(boxText(*b), c.message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = :Id", {{"Id", c.id}}), 1);
  }
}

TEST_P(AccountsGuardTest, ImportsAtTheSameTimeEachGetTheirOwnNumbers) {
  constexpr int kRounds = 8;
  // One list per thread, so the threads share no vector and need no lock. Failures are gathered
  // here and reported after the joins.
  std::vector<std::string> errors[2];
  auto importer = [&](int which) {
    auto conn = books().open();
    for (int round = 0; round < kRounds; ++round) {
      std::string duplicate, error;
      // Thread and round make the name unique, so two imports can collide over numbers but not
      // over names.
      const std::string name = "u" + std::to_string(which) + "_" + std::to_string(round) + "@corp";
      if (ImportDirectoryUsers(*conn, 4, {name, name + ".2"}, duplicate, error) != 2)
        errors[which].push_back(name + ": " + error + duplicate);
    }
  };
  std::thread first(importer, 0), second(importer, 1);
  first.join();
  second.join();
  // front() is evaluated only when the check fails, so an empty list is never read.
  EXPECT_TRUE(errors[0].empty()) << errors[0].front();
  EXPECT_TRUE(errors[1].empty()) << errors[1].front();
  // Two threads, eight rounds and two names each give 2 * 8 * 2 = 32 rows, which is 4 * kRounds.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_name LIKE '%@corp%'"), 4 * kRounds);
}

TEST_ON_BOTH_ENGINES(AccountsGuardTest);

}  // namespace
