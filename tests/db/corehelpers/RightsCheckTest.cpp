// The refusal routines: allowed actions return true, refused ones abandon
// the event; nothing is allowed without a logged-in user.
#include "core/session/MainModule.h"
#include "core/session/RightsCheck.h"
#include "components/X60DataSet.h"
#include "platform/web/Abandon.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Check = bool (*)(const TUniMainModule&, std::string_view);

TEST(RightsCheck, AllowsOrAbandonsByTheUsersRights) {
  TUniMainModule module;
  module.UserInfo.User_id = 7;
  module.UserInfo.User_name = "huda";
  module.UserRights = {{"Acc_Tree", "", "", true, false, true, false}};
  struct Case {
    const char* label;
    Check check;
    const char* key;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"open granted", &CheckCanOpen, "Acc_Tree", true},
      {"add refused", &CheckCanAdd, "Acc_Tree", false},
      {"edit granted", &CheckCanEdit, "Acc_Tree", true},
      {"delete refused", &CheckCanDelete, "Acc_Tree", false},
      {"keys match exactly: another spelling is unmentioned, so allowed", &CheckCanAdd, "acc_tree", true},
      {"a screen the rights do not mention", &CheckCanDelete, "Journal_List", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.allowed) {
      EXPECT_TRUE(c.check(module, c.key));
    } else {
      EXPECT_THROW(c.check(module, c.key), web::Abandon);
    }
  }
}

TEST(RightsCheck, NothingIsAllowedWithoutALoggedInUser) {
  TUniMainModule module;  // no login yet: User_id 0, no rights
  for (Check check : {Check(&CheckCanOpen), Check(&CheckCanAdd), Check(&CheckCanEdit), Check(&CheckCanDelete)})
    EXPECT_THROW(check(module, "Acc_Tree"), web::Abandon);
  // Off a session's event there is no session module, so no user either.
  EXPECT_THROW(CheckCanOpen(std::string_view("Acc_Tree")), web::Abandon);
}

}  // namespace

namespace {

// A form's dataset takes its add, edit and delete permissions from the user's
// rights for its screen, whatever its resource said before.
TEST(RightsCheck, SetDataSetRightsFollowsTheUsersRightsForTheScreen) {
  struct Case {
    const char* label;
    std::int32_t userId;
    const char* key;
    bool add, edit, del;
  };
  const Case cases[] = {
      {"the screen's entry decides each right", 7, "Acc_Tree", false, true, false},
      {"a screen the rights do not mention is allowed", 7, "Journal_List", true, true, true},
      {"no logged-in user: nothing is allowed", 0, "Journal_List", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TUniMainModule module;
    module.UserInfo.User_id = c.userId;
    module.UserRights = {{"Acc_Tree", "", "", true, false, true, false}};
    for (bool before : {false, true}) {
      Tx60ADODataSet ds("db");
      ds._AllowAdd = ds._AllowEdit = ds._AllowDel = before;
      SetDataSetRights(module, ds, c.key);
      EXPECT_EQ(ds._AllowAdd, c.add);
      EXPECT_EQ(ds._AllowEdit, c.edit);
      EXPECT_EQ(ds._AllowDel, c.del);
    }
  }
}

}  // namespace
