// The refusal routines: allowed actions return true, refused ones abandon
// the event; nothing is allowed without a logged-in user.
#include "core/MainModule.h"
#include "core/RightsCheck.h"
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
