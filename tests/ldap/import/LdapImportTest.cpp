// The domain user import against the slapd test server (fixture
// tests/fixtures/ldap/directory.ldif): connecting (with the typed account
// checked), browsing the users, picking names without
// repeats or names accounts hold, and the import into an existing group.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "core/session/MainModule.h"
#include "shell/L_Dap_Manager.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/SlapdState.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace {

// Each test runs against seeded accounts, opens the import form through openImport() and drives it
// by control name. It then checks what the form shows and, for the import, the rows in secUsers.
class LdapImportTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    state_ = testsupport::SlapdState();
    // A missing key reads as an empty string through operator[], so an absent server is caught
    // here. GTEST_FAIL returns from SetUp, and googletest then skips the test body.
    if (state_["LDAP_URL"].empty()) GTEST_FAIL() << "TALLORIX_TEST_LDAP names no running slapd (run through ctest)";
    adminFeatures = 63;
    // Rows with Parent_id 0 are the groups, and bob sits in Admins. His account name is the one
    // picking must refuse. Readers starts without members, so any row found later with Parent_id 3
    // came from an import.
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (1, 0, 'Admins', 4095), "
              "(2, 1, 'bob@example.com', 63), (3, 0, 'Readers', 33)");
  }
  std::unique_ptr<web::HeadlessBrowser> openImport() {
    auto b = login();
    directory::Domain d;
    d.name = "example.com";
    d.url = state_["LDAP_URL"];
    d.baseDn = state_["LDAP_BASE"];
    d.bindDn = state_["LDAP_BIND_DN"];
    d.bindPassword = state_["LDAP_BIND_PASSWORD"];
    // Kept far below the number of directory users, so a full listing has to cross pages: the more
    // than 10 users expected later need at least four pages of 3.
    d.pageSize = 3;
    d.attributes = directory::AttributeMap::openLdap();
    directory::Config config{{d}};
    // The configuration is captured by value at each level because the form keeps the factory
    // after this function has returned and its locals are gone.
    EXPECT_TRUE(run(*b, [config](TUniMainModule&) {
                  OpenScreen<TfrmLDapManager>([config](TfrmLDapManager& form) {
                    form.SetDirectoryFactory([config] { return std::make_unique<TADSI>(config, "example.com"); });
                  });
                }).ok());
    // EXPECT rather than ASSERT, since ASSERT macros return without a value and this function
    // returns the browser.
    EXPECT_NE(b->form("TfrmLDapManager"), nullptr);
    return b;
  }
  std::string status(const web::HeadlessBrowser& b) { return b.find("TfrmLDapManager", "lblmsg")->text("caption"); }
  std::vector<std::string> picked(const web::HeadlessBrowser& b) {
    return b.find("TfrmLDapManager", "chList")->texts("items");
  }
  std::map<std::string, std::string> state_;
};

TEST_P(LdapImportTest, ConnectChecksTheDomainAndTheTypedAccount) {
  auto b = openImport();
  struct Case {
    const char* label;
    const char* domain;
    const char* user;
    const char* password;
    const char* status;  // nullptr: any directory error text
  } cases[] = {
      {"no domain", "  ", "alice", "alice-pass", "Select a domain"},
      {"no user name", "example.com", "", "x", "User name required"},
      {"wrong password", "example.com", "alice", "nope", nullptr},
  };
  // The cases share one form, so each types all three fields again and nothing carries over from
  // the case before. A domain of blanks counts as no domain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    b->type("edtDomain", c.domain);
    b->type("edtNewUser", c.user);
    b->type("edtPassword", c.password);
    ASSERT_TRUE(b->click("btnOk").ok());
    EXPECT_EQ(b->box(), nullptr) << "connection messages go to the status line";
    if (c.status) {
      EXPECT_EQ(status(*b), c.status);
    } else {
      // The wording of a rejected login is left open, but the progress text must have been
      // replaced by something.
      EXPECT_FALSE(status(*b).empty());
      EXPECT_NE(status(*b), "Try Connect");
    }
    EXPECT_EQ(b->find("TfrmLDapManager", "trUser")->integer("count"), 0);
  }
}

TEST_P(LdapImportTest, PickedNamesAreUniqueAndNewAndGoIntoAnExistingGroupInOneStep) {
  auto b = openImport();
  b->type("edtDomain", "example.com");
  b->type("edtNewUser", "alice");
  b->type("edtPassword", "alice-pass");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_EQ(status(*b), "");
  EXPECT_EQ(b->find("TfrmLDapManager", "edtPassword")->text("value"), "") << "the password is not sent back";
  const long long users = b->find("TfrmLDapManager", "trUser")->integer("count");
  EXPECT_GT(users, 10) << "every user of the domain, past the server's page size";
  // Maps the login name in column 2 to the row id in column 0, because trUser is selected by id
  // and not by position.
  std::map<std::string, long long> ids;
  for (const auto& row : nlohmann::json::parse(b->find("TfrmLDapManager", "trUser")->props.at("rows")))
    ids[row[2].get<std::string>()] = row[0].get<long long>();
  // Without this check, ids["alice"] on a missing name would insert 0 and the test would go on
  // with the wrong row.
  ASSERT_TRUE(ids.count("alice") && ids.count("bob") && ids.count("carol"));

  ASSERT_TRUE(b->change("trUser", std::to_string(ids["alice"])).ok());
  EXPECT_EQ(b->find("TfrmLDapManager", "edtFullName")->text("value"), "Alice Accountant");
  ASSERT_TRUE(b->change("chAddOne", "1").ok());
  EXPECT_EQ(picked(*b), std::vector<std::string>{"alice@example.com"});
  // The same name again adds nothing; a name an account holds is refused.
  ASSERT_TRUE(b->change("trUser", std::to_string(ids["bob"])).ok());
  ASSERT_TRUE(b->change("chAddOne", "1").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "User Name Already exist");
  b->answer(web::BoxResult::Ok);
  ASSERT_TRUE(b->change("trUser", std::to_string(ids["alice"])).ok());
  ASSERT_TRUE(b->change("chAddOne", "1").ok());
  EXPECT_EQ(picked(*b).size(), 1u);

  ASSERT_TRUE(b->change("chAddAll", "1").ok());
  const std::vector<std::string> all = picked(*b);
  // Alice is already in the list and must not be counted twice. With 12 users, 11 are picked here
  // and 10 remain after the deletion below.
  EXPECT_EQ(static_cast<long long>(all.size()), users - 1) << "everybody once, but bob";
  EXPECT_EQ(std::count(all.begin(), all.end(), "bob@example.com"), 0);
  // Removes whichever name comes first. It must not be carol's, since the next step relies on her
  // still being picked.
  ASSERT_TRUE(b->change("chList", "0").ok());
  ASSERT_TRUE(b->click("btn_Delete").ok());
  EXPECT_EQ(static_cast<long long>(picked(*b).size()), users - 2);
  const std::vector<std::string> toImport = picked(*b);

  // A name taken between picking and importing refuses the whole import.
  db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (9, 1, 'CAROL@example.com', 1)");
  // The inserted account differs from the picked name in case alone, so the clash is found only if
  // the comparison ignores case. It belongs to Admins, which keeps the count for Readers at zero.
  ASSERT_TRUE(b->click("btn_Add_ExistingGr").ok());
  ASSERT_NE(b->form("TGeneralSearch"), nullptr);
  ASSERT_TRUE(b->gridRow("GValueList", 1).ok());  // Readers
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Group name already exist\r\nCAROL@example.com");
  b->answer(web::BoxResult::Ok);
  // The other picked names had no clash, so zero rows shows that none of them went in before the
  // refusal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 3"), 0);

  db().exec("DELETE FROM secUsers WHERE User_id = 9");
  // Nothing is picked again: the refused import must have left the list as it was.
  ASSERT_TRUE(b->click("btn_Add_ExistingGr").ok());
  ASSERT_TRUE(b->gridRow("GValueList", 1).ok());
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->box(), nullptr);
  // Imported accounts take the group's Features value, 33, and have no password. COALESCE accepts
  // either NULL or an empty string for that.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 3 AND Features = 33 "
                   "AND COALESCE(User_pass, '') = ''"),
            static_cast<std::int64_t>(toImport.size()));
  EXPECT_TRUE(picked(*b).empty()) << "the list empties after the import";
}

TEST_P(LdapImportTest, AGroupShowsItsNameTypeDescriptionAndMembersAndAUserItsGroupsWithTheirTypes) {
  auto b = openImport();
  EXPECT_TRUE(b->find("TfrmLDapManager", "chShowAllUser")->flag("checked"));
  // Ticked before connecting, so the connect below already runs with groups shown.
  ASSERT_TRUE(b->change("ChShowGroup", "1").ok());
  EXPECT_FALSE(b->find("TfrmLDapManager", "chShowAllUser")->flag("checked")) << "one of the two is ticked";
  b->type("edtDomain", "example.com");
  b->type("edtNewUser", "alice");
  b->type("edtPassword", "alice-pass");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_EQ(status(*b), "");
  const std::vector<std::string> groups = b->find("TfrmLDapManager", "lbGroups")->texts("items");
  // Entries read as name, space, colon, type. The entry is searched by its text so that the test
  // does not depend on the order of the groups.
  const auto accountants = std::find(groups.begin(), groups.end(), "Accountants :Unknown");
  ASSERT_NE(accountants, groups.end());
  ASSERT_TRUE(b->change("lbGroups", std::to_string(accountants - groups.begin())).ok());
  // A double click names its row, as the page sends it.
  ASSERT_TRUE(richtest::sendTo(*b, "lbGroups", {{"type", "dblclick"}, {"index", accountants - groups.begin()}}).ok());
  // The single entry "Accountants :Unknown" is shown split, with the name in one label and the
  // type in the other.
  EXPECT_EQ(b->find("TfrmLDapManager", "lblName")->text("caption"), "Accountants");
  EXPECT_EQ(b->find("TfrmLDapManager", "lblType")->text("caption"), "Unknown");
  EXPECT_EQ(b->find("TfrmLDapManager", "edtDesc")->text("value"), "Posting and ledgers");
  std::map<std::string, long long> ids;
  for (const auto& row : nlohmann::json::parse(b->find("TfrmLDapManager", "trUser")->props.at("rows")))
    ids[row[2].get<std::string>()] = row[0].get<long long>();
  ASSERT_TRUE(ids.count("alice") && ids.count("dave"));
  EXPECT_FALSE(ids.count("bob")) << "the group's members only";

  ASSERT_TRUE(b->change("trUser", std::to_string(ids["alice"])).ok());
  const std::vector<std::string> hers = b->find("TfrmLDapManager", "lbUsersGroups")->texts("items");
  EXPECT_NE(std::find(hers.begin(), hers.end(), "Accountants :Unknown"), hers.end());
  // Every group of hers must carry the type separator, not just the one looked up above.
  for (const std::string& g : hers) EXPECT_NE(g.find(" :"), std::string::npos) << g;
}

// One engine is listed, so each test runs once; with no name generator given, its name ends in the
// index 0.
INSTANTIATE_TEST_SUITE_P(SQLite, LdapImportTest, ::testing::Values(db::Engine::SQLite));

}  // namespace
