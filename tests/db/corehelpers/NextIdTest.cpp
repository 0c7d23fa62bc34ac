// Next keys through the session helpers on both engines: numbers and texts,
// within criteria, and the failures that give 0 with a tagged log line.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include <string>
#include <vector>

namespace corehelpers {
namespace {

// Exercises the proposal of the next free key, which is the greatest existing key within the
// criteria, counted up by one. Number and text columns are covered, then failures, a closed
// connection, journal numbers and the choice among a session's connections. A result of 0 means
// that no key could be proposed, since an empty column starts at 1.
class HelperNextIdTest : public HelpersTest {};

// One proposal: the rows to insert first, the arguments of the call and the expected key.
struct NextIdCase {
  const char* label;
  std::string rows;  // statements run before the call
  const char* table;
  const char* field;
  const char* criteria;
  // Carries the type as well as the value: a text column must give the text "1", not the number 1.
  db::Value expected;
};

TEST_P(HelperNextIdTest, ProposesTheNextKey) {
  // In the third case journals 5 and 7 match and 40 belongs to period 2, so the answer is 7 + 1 =
  // 8. Text keys count up their trailing digits, A9 to A10, and a key without any gets a 1, AB to
  // AB1.
  const std::vector<NextIdCase> cases = {
      {"empty number column gives 1", "", "Journals_1", "Journal_id", "", db::Value(1)},
      {"empty text column gives the text 1", "", "Accounts", "Acc_code", "", db::Value("1")},
      {"greatest number + 1 within the criteria",
       "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (1, 1, 1, 5), (1, 1, 1, 7), "
       "(1, 1, 2, 40)",
       "Journals_1", "Journal_id", "(Firm_id=1) And (Year_id=1) And (Period_id=1)", db::Value(8)},
      {"criteria matching nothing start again at 1",
       "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (1, 1, 1, 5)", "Journals_1",
       "Journal_id", "(Firm_id=2)", db::Value(1)},
      {"text key ending in 9 grows a digit",
       "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code) VALUES (3, 1, 1, 'A9')", "Accounts", "Acc_code",
       "(Firm_id=3)", db::Value("A10")},
      {"text key ending in a letter gets 1 appended",
       "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code) VALUES (3, 1, 1, 'AB')", "Accounts", "Acc_code",
       "(Firm_id=3)", db::Value("AB1")},
  };
  for (const NextIdCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Both tables are emptied for each case, because the first two use no criteria and would
    // otherwise count whatever rows are present.
    run("DELETE FROM Journals_1; DELETE FROM Accounts");
    if (!c.rows.empty()) run(c.rows);
    lastError.clear();
    db::Value v = GetNextID(sink, conn(), c.table, c.field, c.criteria);
    EXPECT_TRUE(db::sameValue(c.expected, v)) << v.toText();
    EXPECT_EQ(c.expected.type(), v.type());
    EXPECT_EQ(lastError, "");
  }
}

// A call that must fail. An empty errorPart accepts any error text as long as there is one.
struct NextIdFailure {
  const char* label;
  const char* table;
  const char* field;
  std::string errorPart;  // LastError holds this text
};

TEST_P(HelperNextIdTest, FailuresGiveZeroKeepTheErrorAndLogTheTable) {
  const std::vector<NextIdFailure> cases = {
      {"unknown table", "NoSuchTable", "Journal_id", ""},
      {"unknown field", "Journals_1", "NoSuchField", ""},
      {"date-time field", "Fiscal_Years", "Date_start", "GetNextID error: Unsupported field data type."},
  };
  for (const NextIdFailure& c : cases) {
    SCOPED_TRACE(c.label);
    lastError.clear();
    std::filesystem::remove(sink.CoreLog);
    db::Value v = GetNextID(sink, conn(), c.table, c.field, "");
    EXPECT_TRUE(db::sameValue(db::Value(0), v)) << v.toText();
    ASSERT_NE(lastError, "");
    if (!c.errorPart.empty()) {
      // A given errorPart is compared with the whole error, not searched for inside it.
      EXPECT_EQ(lastError, c.errorPart);
    }
    // Unlike the lookups, this helper logs the table name after the error instead of the
    // statement.
    EXPECT_EQ(coreLog(), "GetNextID:" + lastError + ":" + c.table + "\n");
  }
}

TEST_P(HelperNextIdTest, ClosedConnectionGivesZeroWithoutAnError) {
  conn().Close();
  // A closed connection leaves no error, so the 0 is the caller's only sign that no key was found.
  EXPECT_TRUE(db::sameValue(db::Value(0), GetNextID(sink, conn(), "Journals_1", "Journal_id", "")));
  EXPECT_EQ(lastError, "");
}

TEST_P(HelperNextIdTest, NextJournalIdCountsWithinFirmYearAndPeriod) {
  // Only the first row matches firm 1, year 1 and period 1, which gives 5 + 1 = 6. Each other row
  // differs in exactly one of the three, so dropping a condition would give 10, 12 or 31.
  run("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (1, 1, 1, 5), (1, 2, 1, 9), "
      "(1, 1, 2, 11), (2, 1, 1, 30)");
  EXPECT_EQ(NextJournalId(sink, conn(), 1, 1, 1), 6);
  EXPECT_EQ(NextJournalId(sink, conn(), 1, 1, 3), 1);
}

TEST_P(HelperNextIdTest, SisterConnectionIsChosenByItsFlag) {
  auto stock = another("StockConn");
  // These are plain pointers, so the stock connection must outlive conns. The two null entries
  // stand for systems that were not connected.
  SessionConnections conns{&conn(), nullptr, nullptr, stock.get()};
  run("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (1, 1, 1, 5)");
  EXPECT_TRUE(db::sameValue(db::Value(6), GetNextIDOn(sink, conns, "Journals_1", "Journal_id", "", false, false, true)));
  // With all three flags set the stock connection wins. A flag whose connection is null gives null
  // instead of falling back to the main one, so nothing is read from the wrong database.
  EXPECT_EQ(ChooseConnection(conns, true, true, true), stock.get());
  EXPECT_EQ(ChooseConnection(conns, true, false, false), nullptr);
  EXPECT_EQ(ChooseConnection(conns, false, false, false), &conn());
  // The hotel connection was never made: 0 and the failure kept.
  EXPECT_TRUE(db::sameValue(db::Value(0), GetNextIDOn(sink, conns, "Journals_1", "Journal_id", "", true, false, false)));
  EXPECT_NE(lastError, "");
  EXPECT_EQ(LinkedDCount(conns, "Journals_1", "", false, false, true), 1);
  // Counting on a connection that was never made gives 0, the same as an empty table.
  EXPECT_EQ(LinkedDCount(conns, "Journals_1", "", false, true, false), 0);
}

TEST_ON_BOTH_ENGINES(HelperNextIdTest);

}  // namespace
}  // namespace corehelpers
