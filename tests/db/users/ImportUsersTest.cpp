// The import of directory accounts into a group, on both engines: all names
// or none, a name any account holds (any letter case) refusing the whole
// import, the group's rights given, no password and no screen rights stored,
// and the existing-names check answering in one query.
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "shell/UsersAdmin.h"
#include "tests/support/BooksDb.h"

namespace {

// Runs ImportDirectoryUsers and ExistingAccountNames against a secUsers table seeded with three
// rows: the groups 1 and 7 and the user 2 under group 1. The import takes a group id and names,
// returns how many accounts it added and reports a clash or a failure through two strings. Tests
// of refused or failed imports compare the whole table, or its row count, with the state before,
// so a partly written import shows up.
class ImportUsersTest : public testsupport::BothEngines {
protected:
  void SetUp() override {
    BothEngines::SetUp();
    conn_ = books().open();
    conn_->exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (1, 0, 'Admins', 4095), "
                "(2, 1, 'Sara@corp.example', 63), (7, 0, 'Readers', 33)");
  }
  db::Connection& c() { return *conn_; }
  std::int64_t count(const std::string& sql) { return c().query(sql).scalar().asInt(); }
  std::unique_ptr<db::Connection> conn_;
};

TEST_P(ImportUsersTest, AllNamesGoInWithTheGroupsRightsAndNoPassword) {
  std::string duplicate, error;
  const int n = ImportDirectoryUsers(c(), 7, {"ali@corp.example", "mona@corp.example"}, duplicate, error);
  EXPECT_EQ(n, 2) << error;
  EXPECT_TRUE(duplicate.empty());
  // The highest seeded id is 7, so the two new rows are expected as 8 and 9; Features 33 is the
  // value of row 7, and COALESCE lets the password be either null or empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 7 AND Features = 33 AND Expires = 0 "
                  "AND COALESCE(User_pass, '') = '' AND User_id IN (8, 9)"),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsersList"), 0) << "imported users get no screen rights";
}

TEST_P(ImportUsersTest, ANameAnAccountHoldsRefusesTheWholeImport) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    const char* duplicate;
  } cases[] = {
      {"the second name exists, other case", {"ali@corp.example", "SARA@CORP.EXAMPLE", "mona@corp.example"},
       "Sara@corp.example"},
      {"a group's name", {"readers"}, "Readers"},
  };
  const std::string before = testsupport::DumpTables(c(), {"secUsers"});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::string duplicate, error;
    EXPECT_EQ(ImportDirectoryUsers(c(), 7, k.names, duplicate, error), 0);
    // The reported name is the stored spelling, not the one asked for: "readers" comes back as
    // "Readers".
    EXPECT_EQ(duplicate, k.duplicate);
    EXPECT_EQ(testsupport::DumpTables(c(), {"secUsers"}), before);
  }
}

TEST_P(ImportUsersTest, AnImportThatFailsAtAnyStatementInsertsNobody) {
  // The import runs on a connection of its own while c() reads the table from outside, so the dump
  // shows only what was committed.
  auto hooked = books().open();
  const std::string before = testsupport::DumpTables(c(), {"secUsers"});
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        std::string duplicate, error;
        ImportDirectoryUsers(*hooked, 7, {"ali@corp.example", "mona@corp.example", "omar@corp.example"}, duplicate,
                             error);
      },
      [&](int n) { EXPECT_EQ(testsupport::DumpTables(c(), {"secUsers"}), before) << "statement " << n; });
  // Guards against a loop that ends early and proves little; the three rows counted next show that
  // a run did go through whole.
  EXPECT_GT(runs, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 7"), 3);
}

TEST_P(ImportUsersTest, OnlyAGroupTakesImportedUsers) {
  std::string duplicate, error;
  EXPECT_EQ(ImportDirectoryUsers(c(), 2, {"ali@corp.example"}, duplicate, error), 0) << "2 is a user";
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ImportDirectoryUsers(c(), 7, {"bad|name"}, duplicate, error), 0);
  // Still the three seeded rows, so neither refused call left anything behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secUsers"), 3);
}

TEST_P(ImportUsersTest, ExistingNamesAreFoundWithoutRegardToCase) {
  // The answer carries the stored spellings, with Admins first although it was asked for last, and
  // the unknown x@y is left out.
  EXPECT_EQ(ExistingAccountNames(c(), {"x@y", "sara@CORP.example", "ADMINS"}),
            (std::vector<std::string>{"Admins", "Sara@corp.example"}));
  EXPECT_TRUE(ExistingAccountNames(c(), {}).empty());
}

TEST_ON_BOTH_ENGINES(ImportUsersTest);

}  // namespace
