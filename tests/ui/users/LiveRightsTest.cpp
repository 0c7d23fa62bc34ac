// A logged-in session follows the rights an administrator saves in another
// session, on both engines: a right removed is refused at the user's very
// next event, and a deleted user's session ends (back to the login) instead
// of acting. Both broke because a session's rights were read once at login.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "platform/secrets/Password.h"
#include "shell/SecLogin.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

class LiveRightsTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    adminFeatures = 63;
    // Tree nodes: 0 "Admins", 1 "sara", 2 "omar".
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (1, 0, 'Admins', 4095)");
    for (const auto& [id, name] : {std::pair{2, "sara"}, std::pair{3, "omar"}})
      db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (:I, 1, :N, :P, 63)",
                {{"I", id}, {"N", std::string(name)}, {"P", secrets::hashPassword("pw-" + std::string(name))}});
  }
  // A browser whose session logged in as sara through the login form.
  std::unique_ptr<web::HeadlessBrowser> loginAsSara() {
    auto b = login();
    EXPECT_TRUE(run(*b, [](TUniMainModule&) { ShowLoginForm(nullptr); }).ok());
    b->type("XUserName", "sara");
    b->type("XPassword", "pw-sara");
    EXPECT_TRUE(b->click("btnOk").ok());
    EXPECT_EQ(b->form("TSecLogin"), nullptr) << (b->box() ? b->box()->text : "");
    return b;
  }
  // Whether the session of `b` holds the Open right of the currency screen
  // and which user it has, asked inside one of its events.
  std::pair<bool, int> sessionState(web::HeadlessBrowser& b, bool& ran) {
    std::pair<bool, int> state{false, -1};
    ran = false;
    run(b, [&](TUniMainModule& m) {
      ran = true;
      state = {HasRight(m.UserInfo, m.UserRights, "Currency_List", "Open"), m.UserInfo.User_id};
    });
    return state;
  }
  int rowOf(const std::string& key) {
    const auto screens = ProcessRegistries().screens();
    for (std::size_t i = 0; i < screens.size(); ++i)
      if (screens[i].Key == key) return static_cast<int>(i);
    ADD_FAILURE() << key << " is not registered";
    return -1;
  }
};

TEST_P(LiveRightsTest, ARightRemovedByTheAdministratorIsRefusedInTheUsersOpenSessionAtOnce) {
  auto sara = loginAsSara();
  bool ran = false;
  ASSERT_EQ(sessionState(*sara, ran), (std::pair{true, 2}));
  ASSERT_TRUE(openScreen(*sara, "CurrencyList").ok());
  ASSERT_NE(sara->form("TCurrencyList"), nullptr) << "allowed before the change";
  sara->close("TCurrencyList");

  auto admin = login();
  ASSERT_TRUE(openScreen(*admin, "ShowGroupSec").ok());
  ASSERT_TRUE(admin->change("Tree", "1").ok());
  ASSERT_TRUE(admin->click("btnEdit").ok());
  ASSERT_NE(admin->form("TUserDetails"), nullptr);
  const int currency = rowOf("Currency_List");
  ASSERT_TRUE(admin->gridRow("G", currency).ok());
  ASSERT_TRUE(admin->gridKey("G", 1, " ").ok());  // Operate off
  ASSERT_TRUE(admin->click("btnSave").ok());
  ASSERT_EQ(admin->form("TUserDetails"), nullptr) << (admin->box() ? admin->box()->text : "");

  EXPECT_EQ(sessionState(*sara, ran), (std::pair{false, 2})) << "the next event sees the saved rights";
  EXPECT_TRUE(ran);
  ASSERT_TRUE(openScreen(*sara, "CurrencyList").ok());
  EXPECT_EQ(sara->form("TCurrencyList"), nullptr) << "the screen does not open";
  EXPECT_FALSE(sara->reloadRequested()) << "the user goes on working";
}

TEST_P(LiveRightsTest, ADeletedUsersSessionEndsAtItsNextEventWithoutActing) {
  auto sara = loginAsSara();
  auto admin = login();
  ASSERT_TRUE(openScreen(*admin, "ShowGroupSec").ok());
  ASSERT_TRUE(admin->change("Tree", "1").ok());
  ASSERT_TRUE(admin->click("btnDelete").ok());
  ASSERT_TRUE(admin->answer(BoxResult::Yes).ok());
  ASSERT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 2"), 0);

  bool ran = true;
  sessionState(*sara, ran);
  EXPECT_FALSE(ran) << "the deleted user's event must not run";
  EXPECT_TRUE(sara->reloadRequested()) << "the page goes back to a fresh session and its login";

  // The administrator's own session, whose user was not touched, goes on.
  admin->close("TGroupsUsersSec");
  EXPECT_TRUE(sessionState(*admin, ran).first);
  EXPECT_TRUE(ran);
}

TEST_ON_BOTH_ENGINES(LiveRightsTest);

}  // namespace
