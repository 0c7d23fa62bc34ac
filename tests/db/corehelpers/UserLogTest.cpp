// Activity-log rows: written outside the caller's transaction, a second row
// of a user within the same second ignored, an unknown name logged as user 0.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include "core/session/UserLog.h"

#include <string>
#include <vector>

namespace corehelpers {
namespace {

// Checks the rows the activity log receives and when they are written. A row logged inside a
// transaction is held back and stored once the outermost transaction has ended, whether by commit
// or by rollback. Date, time and user together identify a row, so the tests pass fixed times from
// logTime instead of the clock. Results are read back as text lines in that key order.
db::DateTime logTime(int hh, int mm, int ss) { return *db::DateTime::fromParts(2024, 3, 5, hh, mm, ss); }

class UserLogTest : public HelpersTest {
protected:
  void SetUp() override {
    HelpersTest::SetUp();
    // Huda is stored in mixed case so that the name lookups can try other spellings. User 1 serves
    // as a second user within the same second.
    run("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (1, 0, 'Admins'), (7, 1, 'Huda')");
  }

  // Every row as "date time user action remarks", in key order.
  std::vector<std::string> rows() {
    // Ordering by user after the time keeps the result fixed when two users log in the same
    // second. Times are numbers, so 09:05:01 reads 90501 without a leading zero.
    auto rs = db().query(
        "SELECT Log_date, Log_time, User_id, Sec_ID, OP_Remarks FROM secLog ORDER BY Log_date, Log_time, User_id");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rs.size(); ++i) {
      std::string line;
      for (std::size_t c = 0; c < rs.columnCount(); ++c) line += (c ? " " : "") + rs.value(i, c).toText();
      out.push_back(line);
    }
    return out;
  }
};

TEST_P(UserLogTest, RowsByUserAndSecond) {
  struct Step {
    const char* label;
    std::int32_t user;
    db::DateTime when;
    const char* remarks;
  };
  const std::vector<Step> steps = {
      {"first row", 7, logTime(9, 5, 1), "one"},
      {"same user, same second: ignored", 7, logTime(9, 5, 1), "two"},
      {"another user in that second", 1, logTime(9, 5, 1), "three"},
      {"same user, next second", 7, logTime(9, 5, 2), "four"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    WriteUserLog(conn(), s.user, 3, s.remarks, s.when);
  }
  // The first row of a user in a second wins: "one" stays and "two" is dropped without an error.
  // User 1 sorts ahead of user 7 although it was logged later.
  EXPECT_EQ(rows(), (std::vector<std::string>{"20240305 90501 1 3 three", "20240305 90501 7 3 one",
                                              "20240305 90502 7 3 four"}));
}

TEST_P(UserLogTest, NameIsFoundWithoutLetterCaseAndUnknownNamesAreUserZero) {
  struct Case {
    const char* name;
    std::int32_t user;
  };
  // The quotes in the last name must be compared as part of the name. If they ended the text
  // inside the statement, the condition would match an existing user instead of giving 0.
  const std::vector<Case> cases = {{"Huda", 7}, {"HUDA", 7}, {"nobody", 0}, {"", 0}, {"Huda' OR '1'='1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UserIdOfName(conn(), c.name), c.user);
  }
  // Both rows fall in the same second and are kept, because the unknown name is logged as user 0
  // and the known one as user 7.
  WriteUserLogByName(conn(), "nobody", 1, std::string(LoginFailedRemark) + "nobody", logTime(10, 0, 0));
  WriteUserLogByName(conn(), "huda", 1, std::string(LoginSuccessRemark) + "huda", logTime(10, 0, 0));
  EXPECT_EQ(rows(), (std::vector<std::string>{"20240305 100000 0 1 Log in Failed of User Name :nobody",
                                              "20240305 100000 7 1 Log in  success of User Name :huda"}));
}

TEST_P(UserLogTest, RowOutlivesTheCallersRollback) {
  {
    db::Transaction tx(db());
    db().exec("UPDATE Firms SET Footer_text = 'undone' WHERE Firm_id = 1");
    WriteUserLog(conn(), 7, 2, "inside", logTime(11, 0, 0));
    // Not yet written: the row waits for the caller's transaction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM secLog"), 0);
    // The rollback undoes the update and then lets the waiting row be written, which is why the
    // log is read only after this point.
    tx.rollback();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Footer_text = 'undone'"), 0);
  EXPECT_EQ(rows(), std::vector<std::string>{"20240305 110000 7 2 inside"});
  // Seen from another connection: it was committed.
  auto other = another();
  EXPECT_EQ(other->DCount("secLog", "(User_id=7)"), 1);
}

TEST_P(UserLogTest, RowOutlivesACommitRefusedAfterAFailedStatement) {
  db::Transaction tx(db());
  WriteUserLog(conn(), 7, 2, "failed", logTime(11, 30, 0));
  EXPECT_THROW(db().exec("UPDATE NoSuchTable SET X = 1"), db::Error);
  // The failed statement has spoiled the transaction, so its commit throws. The waiting row must
  // be written on this path too, or a failed action would leave no trace.
  EXPECT_THROW(tx.commit(), db::Error);  // rolled back instead
  EXPECT_EQ(rows(), std::vector<std::string>{"20240305 113000 7 2 failed"});
}

TEST_P(UserLogTest, RowWaitsForAnOuterTransactionThroughSavepoints) {
  db::Transaction outer(db());
  {
    db::Transaction inner(db());  // a savepoint
    WriteUserLog(conn(), 7, 2, "nested", logTime(12, 0, 0));
    // This ends only the savepoint. Writing the row now would put it inside the outer transaction,
    // where a later rollback could still remove it, so the count below must be 0.
    inner.commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog"), 0);
  outer.commit();
  EXPECT_EQ(rows(), std::vector<std::string>{"20240305 120000 7 2 nested"});
}

TEST_P(UserLogTest, LongRemarksAreCutToTheColumn) {
  std::string arabic;
  // The letter takes two bytes in UTF-8, so 120 of them make 240 bytes.
  for (int i = 0; i < 120; ++i) arabic += "ع";
  WriteUserLog(conn(), 7, 1, arabic, logTime(13, 0, 0));
  auto rs = db().query("SELECT OP_Remarks FROM secLog");
  ASSERT_EQ(rs.size(), 1u);
  // The limit counts letters, not bytes: 100 letters remain, which are 200 bytes. A cut at 100
  // bytes would keep only 50.
  EXPECT_EQ(rs.value(0, 0).asText(), arabic.substr(0, 200));  // 100 two-byte letters
  EXPECT_EQ(UserLogRemarks("short"), "short");
}

TEST_P(UserLogTest, ClosedConnectionWritesNothingAndRaisesNothing) {
  auto other = another();
  // Only the second connection is closed, so the fixture's own can still count the rows.
  other->Close();
  WriteUserLog(*other, 7, 1, "closed", logTime(14, 0, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog"), 0);
}

TEST_ON_BOTH_ENGINES(UserLogTest);

}  // namespace
}  // namespace corehelpers
