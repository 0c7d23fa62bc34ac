// The database reset of the session module on both engines: the default rows
// come back in one transaction, other data stays, and a failure changes
// nothing and says so.
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/BooksDb.h"

#include "core/session/MainModule.h"
#include "tests/support/BooksDb.h"

namespace {

using x11test::X11ConnTest;

class ResetDatabaseTest : public X11ConnTest {
protected:
  void SetUp() override {
    X11ConnTest::SetUp();
    module_.Conn.SetConnectParams(params());
    module_.Conn.Open();
    // Data the reset must replace, and data it must keep.
    run("DELETE FROM Accounts WHERE Acc_id > 1000;"
        "INSERT INTO Firms (Firm_id, Name_a) VALUES (5, 'Firm five');"
        "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) "
        "VALUES (1, 1, '2024-01-01 00:00:00', '2024-12-31 00:00:00', 0);"
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
        "VALUES (1, 'MAIL_HOST', 'kept.example', 0, 0)");
  }
  TUniMainModule module_;
};
TEST_ON_BOTH_ENGINES(ResetDatabaseTest);

TEST_P(ResetDatabaseTest, BringsBackTheDefaultRowsAndKeepsTheRest) {
  const std::int64_t seeded = count("SELECT COUNT(*) FROM Table_04");
  run("DELETE FROM Table_04 WHERE Doc_id > 1");
  const std::int64_t users = count("SELECT COUNT(*) FROM secUsers");
  ASSERT_TRUE(module_.ResetDatabase()) << module_.LastError;
  EXPECT_EQ(module_.LastError, "");

  struct Case {
    const char* label;
    const char* sql;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"the 32 default accounts", "SELECT COUNT(*) FROM Accounts", 32},
      {"all of firm 1, year 1", "SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1", 32},
      {"one firm", "SELECT COUNT(*) FROM Firms", 1},
      {"the firm is firm 1", "SELECT MIN(Firm_id) FROM Firms", 1},
      {"one finals row", "SELECT COUNT(*) FROM Finals", 1},
      {"document types back", "SELECT COUNT(*) FROM Table_04", seeded},
      {"fiscal years stay", "SELECT COUNT(*) FROM Fiscal_Years", 1},
      {"settings stay", "SELECT COUNT(*) FROM Settings WHERE Setting_name = 'MAIL_HOST'", 1},
      {"users stay", "SELECT COUNT(*) FROM secUsers", users},
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.sql), c.expected) << c.label;
}

TEST_P(ResetDatabaseTest, AFailingStatementChangesNothingAndReportsFalse) {
  // The reset cannot empty a table that is gone; what it deleted before
  // must come back.
  run("DROP TABLE LVType");
  const std::int64_t accounts = count("SELECT COUNT(*) FROM Accounts");
  EXPECT_FALSE(module_.ResetDatabase());
  EXPECT_NE(module_.LastError, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts"), accounts);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Firm_id = 5"), 1);
}

// The reset would delete the accounts and firms that journal lines, balances
// and vouchers refer to: a database that holds any of them is refused with a
// message in the session language, and nothing changes.
TEST_P(ResetDatabaseTest, ADatabaseWithBooksIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* label;
    const char* insert;
    bool arabic;
  };
  const Case cases[] = {
      {"a journal line", "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits) "
                         "VALUES (1, 1, 1, 1, 1101, 0, 0)", false},
      {"a period balance", "INSERT INTO Acc_Periods (Firm_id, Year_id, Acc_id, Period_id) VALUES (1, 1, 1101, 1)",
       true},
      {"a voucher", "INSERT INTO Vouchers (Trans_type, Trans_id, Acc_id) VALUES (1, 1, 1101)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run("DELETE FROM Journals_2; DELETE FROM Acc_Periods; DELETE FROM Vouchers");
    run(c.insert);
    const std::string before = testsupport::DumpBooks(db());
    module_.IsArabic = c.arabic;
    EXPECT_FALSE(module_.ResetDatabase());
    EXPECT_EQ(module_.LastError, c.arabic ? ResetRefusedBooksAr : ResetRefusedBooksEn);
    EXPECT_TRUE(testsupport::DumpBooks(db()) == before) << "the books changed";
  }
}

}  // namespace
