// The user security service on both engines: the cost of every password
// check, the account writes and their transaction, the group and log helpers.
#include "tests/db/login/LoginFixture.h"
#include "tests/support/BooksDb.h"

#include "components/IntDate.h"

#include <atomic>

namespace logintest {
namespace {

// Builds a group and its accounts, creates the service on the fixture's connection and compares
// its answers with the rows left in secUsers, secUsersList and secLog. Results are read back with
// count and storedPassword and not through the service alone, so a wrong write cannot hide behind
// a matching wrong read. The counting primitives and the hash test share hashes_ through the
// fixture, so the counter has to be set to zero before a call and read straight after it, and the
// service must not outlive the fixture.
class UserSecurityTest : public LoginTest {
protected:
  // The standard primitives, each use counted.
  PasswordHashing countingHashing() {
    // The lambdas copy real, so the primitives outlive this call. They hold a bare this for the
    // counter, which ties them to the life of the fixture.
    PasswordHashing real = PasswordHashing::standard();
    return PasswordHashing{[this, real](std::string_view p) {
                             ++hashes_;
                             return real.hash(p);
                           },
                           [this, real](std::string_view s, std::string_view p) {
                             ++hashes_;
                             return real.verify(s, p);
                           },
                           [this, real] {
                             // A path with nothing to verify can still pay through spendOne. It
                             // counts as one unit like the others, so the test sees the cost and
                             // not which primitive was used.
                             ++hashes_;
                             real.spendOne();
                           }};
  }
  // Atomic, so the count stays right whichever thread runs a primitive.
  std::atomic<int> hashes_{0};
};

TEST_P(UserSecurityTest, EveryPasswordCheckCostsExactlyOneHash) {
  const IntDate today = IntDate::today();
  addAccount(kGroup, 0, "Clerks", secrets::hashPassword("group-pw"));
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"));
  addAccount(102, kGroup, "blank", "");
  // Two letter-pair accounts, because a successful login changes the stored value: 104 gets the
  // right password and is re-hashed, 103 gets a wrong one and has to keep its text.
  addAccount(103, kGroup, "legacy", secrets::encodeLetterPairs("old"));
  addAccount(104, kGroup, "legacy2", secrets::encodeLetterPairs("old2"));
  // Expires yesterday. The subtraction runs on sys_days so that month and year ends roll over:
  // from 1 January it gives 31 December of the year before. If midnight passes during the run the
  // account is still expired.
  addAccount(105, kGroup, "old", secrets::hashPassword("old-pw"), true, IntDate::fromSysDays(today.toSysDays() - std::chrono::days{1}).number());
  struct Row {
    const char* label;
    std::string name;
    std::string password;
    bool valid;
  };
  // The refusals must cost as much as the success, so that time does not tell an unknown name from
  // a wrong password. "Old" against "old" also shows that letter case counts in a password.
  const Row rows[] = {
      {"unknown user", "nobody", "s3cret", false},
      {"known user, wrong password", "sara", "wrong", false},
      {"known user, right password", "sara", "s3cret", true},
      {"group with its password", "Clerks", "group-pw", false},
      {"empty stored password, empty typed", "blank", "", false},
      {"legacy value, wrong password", "legacy", "Old", false},
      {"legacy value, right password (the re-hash)", "legacy2", "old2", true},
      {"expired account, right password", "old", "old-pw", false},
  };
  auto service = TUserSecurity::CreateUser(conn(), countingHashing());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    hashes_ = 0;
    EXPECT_EQ(service->IsAccountValid(row.name, row.password), row.valid);
    // For legacy2 this one unit has to cover the re-hash as well, as its stored value verifies as
    // a hash after the loop.
    EXPECT_EQ(hashes_.load(), 1);
  }
  EXPECT_TRUE(secrets::verifyPassword(storedPassword(104), "old2"));
  EXPECT_EQ(storedPassword(103), secrets::encodeLetterPairs("old"));
}

TEST_P(UserSecurityTest, LoginUserUndoesTheTransportForm) {
  addAccount(kGroup, 0, "Clerks", "");
  // Name and password hold characters with a meaning in encoded text or SQL: the at sign, the
  // semicolon, a percent sequence and a blank.
  addAccount(101, kGroup, "a@b;c", secrets::hashPassword("p%20 ;select"));
  auto service = TUserSecurity::CreateUser(conn());
  EXPECT_TRUE(service->Login_User(ToTransportForm("a@b;c"), ToTransportForm("p%20 ;select")));
  // This is what the password turns into when it is decoded once too often: the %20 in it becomes
  // a second blank. Accepting it would mean that two different passwords open one account.
  EXPECT_FALSE(service->Login_User(ToTransportForm("a@b;c"), ToTransportForm("p  ;select")));
  EXPECT_EQ(FromTransportForm(ToTransportForm("اسم | x%y")), "اسم | x%y");
}

TEST_P(UserSecurityTest, AccountInfoRoundTripsThroughTheTexts) {
  addAccount(kGroup, 0, "Clerks", "");
  // Features 18 is 2 + 16, read back below as CanDelGroup and CanEditPerm, with CanAddUser off.
  addAccount(101, kGroup, "sara", "", false, 0, 2 + 16);
  // 15 sets all four bits of a screen's rights. 2 sets the second alone, so K2 reads back with
  // CanAdd and without CanOperate.
  db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (101, 1, 'K1', 15), (101, 2, 'K2', 2)");
  auto service = TUserSecurity::CreateUser(conn());
  // The account is stored as "sara", so the lookup by name has to ignore case.
  const RightsTexts plain = service->GetAccountInfo("Sara");
  const UserAndRights read = TextToRights(plain.userText, plain.rightsText, false);
  EXPECT_EQ(read.user.User_id, 101);
  EXPECT_EQ(read.user.Parent_ID, kGroup);
  EXPECT_TRUE(read.user.secUser.CanDelGroup);
  EXPECT_TRUE(read.user.secUser.CanEditPerm);
  EXPECT_FALSE(read.user.secUser.CanAddUser);
  ASSERT_EQ(read.rights.size(), 2u);
  EXPECT_EQ(read.rights[1].ScreenKey, "K2");
  EXPECT_TRUE(read.rights[1].CanAdd);
  EXPECT_FALSE(read.rights[1].CanOperate);

  // Unlike GetAccountInfo, this call returns its texts in transport form, so both are decoded
  // before TextToRights can read them.
  const RightsTexts transport = service->GetUserInfo(101);
  const UserAndRights byId =
      TextToRights(FromTransportForm(transport.userText), FromTransportForm(transport.rightsText), false);
  EXPECT_EQ(byId.user.Parent_ID, 0) << "GetUserInfo leaves the group out";
  EXPECT_EQ(byId.rights, read.rights);

  const RightsTexts none = service->GetAccountInfo("nobody");
  EXPECT_EQ(none.userText, "");
  EXPECT_EQ(none.rightsText, "");
}

TEST_P(UserSecurityTest, UpdateAccountInfoWritesAllOrNothing) {
  addAccount(kGroup, 0, "Clerks", "");
  addAccount(101, kGroup, "sara", "keep-me", false, 0, 0);
  db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (101, 1, 'Old', 1)");
  auto service = TUserSecurity::CreateUser(conn());
  // The flags are bits from the lowest up: the first, third and sixth give 1 + 4 + 32 = 37, the
  // Features value expected below.
  TzSecUserInfo head{false, 101, "sara2", 0, {true, false, true, false, false, true}};
  // The four flags weigh 1, 2, 4 and 8, so A is stored as 1 and B as 2 + 4 + 8 = 14.
  const std::vector<TzSecUsersFormPreviliges> rights = {{"A", "", "", true, false, false, false},
                                                        {"B", "", "", false, true, true, true}};
  const RightsTexts texts = RightsToText(head, rights);

  // An empty rights text keeps the rows.
  ASSERT_TRUE(service->UpdateAccountInfo(101, ToTransportForm(texts.userText), ""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 101 AND User_name = 'sara2' AND Features = 37"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 101 AND Sec_name = 'Old'"), 1);
  // The texts carry no password, so an update has to leave the stored one alone.
  EXPECT_EQ(storedPassword(101), "keep-me");

  ASSERT_TRUE(service->UpdateAccountInfo(101, ToTransportForm(texts.userText), ToTransportForm(texts.rightsText)));
  // Two rows and not three: the new list replaces 'Old'. Sec_ID follows the position in the list,
  // which makes B number 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 101"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 101 AND Sec_ID = 2 AND Sec_name = 'B' "
                  "AND Features = 14"),
            1);

  // A failing rights row undoes the name change too.
  if (isPg()) {
    db().execRaw(
        "CREATE FUNCTION boom() RETURNS trigger AS $$ BEGIN IF NEW.Sec_name = 'Boom' THEN RAISE EXCEPTION "
        "'boom'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    db().execRaw("CREATE TRIGGER boom BEFORE INSERT ON secUsersList FOR EACH ROW EXECUTE FUNCTION boom()");
  } else {
    db().execRaw(
        "CREATE TRIGGER boom BEFORE INSERT ON secUsersList WHEN NEW.Sec_name = 'Boom' BEGIN SELECT "
        "RAISE(ABORT, 'boom'); END");
  }
  head.User_name = "sara3";
  // Boom stands after C, so a valid row comes before the one that fails. Finding no C afterwards,
  // and A and B still there, shows that the deletion and the insert were both undone.
  const RightsTexts failing = RightsToText(head, std::vector<TzSecUsersFormPreviliges>{
                                                     {"C", "", "", true, true, true, true},
                                                     {"Boom", "", "", true, true, true, true}});
  EXPECT_FALSE(
      service->UpdateAccountInfo(101, ToTransportForm(failing.userText), ToTransportForm(failing.rightsText)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'sara2'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 101 AND Sec_name IN ('A', 'B')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList WHERE Sec_name = 'C'"), 0);

  // A missing row is inserted.
  const RightsTexts fresh = RightsToText(TzSecUserInfo{false, 120, "newbie", 0, {}}, {});
  ASSERT_TRUE(service->UpdateAccountInfo(120, ToTransportForm(fresh.userText), ""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE User_id = 120 AND User_name = 'newbie'"), 1);
}

TEST_P(UserSecurityTest, GroupsDeletionAndLogHelpers) {
  addAccount(kGroup, 0, "Clerks", "", false, 0, 7);
  addAccount(200, 0, "Empty group", "");
  addAccount(101, kGroup, "sara", "", false, 0, 4095);
  auto service = TUserSecurity::CreateUser(conn());

  struct Row {
    const char* label;
    std::int32_t id;
    bool isGroup;
    bool canDelete;
  };
  // Sara is the sole account that is no group here, so these answers hold only until omar is added
  // below.
  const Row onlyUser[] = {
      {"group with users", kGroup, true, false},
      {"group without users", 200, true, true},
      {"the only user", 101, false, false},
  };
  for (const Row& row : onlyUser) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(service->CanDeleteUser(row.id, row.isGroup), row.canDelete);
  }
  addAccount(102, kGroup, "omar", "", false, 0, 1);
  EXPECT_TRUE(service->CanDeleteUser(102, false)) << "one of two users, no Doc_Store table";

  // Names compare without case, but an account does not clash with itself: "SARA" is free for 101
  // and taken for 102.
  EXPECT_TRUE(service->IsUserNameValid(101, "SARA")) << "its own name";
  EXPECT_FALSE(service->IsUserNameValid(102, "Sara"));
  EXPECT_TRUE(service->IsUserNameValid(102, "someone"));

  // Both children take the group's Features: sara drops from 4095 to 7 and omar rises from 1 to 7.
  EXPECT_TRUE(service->OverrideChildrenPremissions(kGroup, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = :G AND Features = 7", {{"G", kGroup}}), 2);
  EXPECT_EQ(service->GetUserMainPerm(999), 0);

  // Row d is user 101's but falls one day after the range, while b and c lie inside it under other
  // users. Only a meets both conditions.
  db().exec("INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES "
            "(20260101, 1, 101, 0, 'a'), (20260115, 1, 0, 0, 'b'), (20260131, 1, 102, 0, 'c'), "
            "(20260201, 1, 101, 0, 'd')");
  // Only that user's rows of the range go; other users' rows of the same days stay.
  EXPECT_TRUE(service->CLearUserLog(101, IntDate(20260101), IntDate(20260131)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = 'a'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog WHERE OP_Remarks IN ('b', 'c', 'd')"), 3);
}

TEST_ON_BOTH_ENGINES(UserSecurityTest);

}  // namespace
}  // namespace logintest
