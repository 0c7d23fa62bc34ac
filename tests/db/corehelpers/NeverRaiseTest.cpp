// The session helpers never raise: a failure gives the neutral value, keeps
// its text as the last error and writes one core-log line with the
// helper's tag; inside a caller's transaction it does not spoil the
// caller's work.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include "components/LogFile.h"

#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace corehelpers {
namespace {

// Makes the data helpers fail and succeed on purpose, then checks the returned value, the last
// error and the core log together. Failing calls give null, false or the number 0, and leave their
// text in lastError through the sink. Since a later success does not clear that text, a test that
// wants to see a new error has to empty it first. The remaining tests cover empty lookups,
// scripts, a surrounding transaction and exact sums.
class HelperNeverRaiseTest : public HelpersTest {};

// One failing call with the traces it must leave. The call gets the sink and connection as
// arguments, so the lambdas can be stored in the table before the loop supplies them.
struct FailureCase {
  const char* label;
  std::function<bool(HelperSink&, Tx11AdoConnection&)> call;  // true when the result is the neutral one
  std::string statement;                   // as the log line names it
  std::string tag;                         // the log line begins with tag
  bool errorEndsWithStatement;             // LastError is message + CR LF + statement
};

TEST_P(HelperNeverRaiseTest, FailuresAreKeptAndLoggedWithTheirTag) {
  const std::string badSelect = "Select Nope From NoSuchTable";
  // DMax and DMin are expected under the tag DLookup_1, with their aggregate written as the
  // looked-up field. A search of the log for their own names would therefore find nothing.
  const std::vector<FailureCase> cases = {
      {"OpenQuerySet",
       [&](HelperSink& sink, Tx11AdoConnection& conn) { return OpenQuerySet(sink, conn, "Q1", true, badSelect) == nullptr; },
       badSelect, "OpenQuerySet(Q1):", true},
      {"OpenRecordSet",
       [&](HelperSink& sink, Tx11AdoConnection& conn) { return OpenRecordSet(sink, conn, "R7", false, badSelect) == nullptr; },
       badSelect, "OpenRecordSet(R7):", true},
      {"DLookup_1 on a missing table",
       [](HelperSink& sink, Tx11AdoConnection& conn) {
         return db::sameValue(db::Value(0), DLookup_1(sink, conn, "NoSuchTable", "X", "Y=1"));
       },
       "Select X From NoSuchTable Where (Y=1)", "DLookup_1:", false},
      {"DMax of a missing field",
       [](HelperSink& sink, Tx11AdoConnection& conn) { return db::sameValue(db::Value(0), DMax(sink, conn, "Firms", "Nope", "")); },
       "Select Max (Nope) As The_Max_Value From Firms", "DLookup_1:", false},
      {"DMin of a missing field",
       [](HelperSink& sink, Tx11AdoConnection& conn) { return db::sameValue(db::Value(0), DMin(sink, conn, "Firms", "Nope", "")); },
       "Select Min (Nope) As The_Min_Value From Firms", "DLookup_1:", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    lastError.clear();
    // The log is compared as a whole below, so the line of the preceding case must be gone.
    // Removing a file that does not exist is no error here.
    std::filesystem::remove(sink.CoreLog);
    EXPECT_TRUE(c.call(sink, conn()));
    ASSERT_NE(lastError, "");
    // The two kinds of helper place the statement differently. The opening helpers put it inside
    // the error, so the log line is just the tag and that error. The lookups keep it out of the
    // error and add it to the log line only.
    if (c.errorEndsWithStatement) {
      EXPECT_TRUE(lastError.ends_with("\r\n" + c.statement)) << lastError;
      // The log line keeps CR LF escaped, so it stays one line.
      EXPECT_EQ(coreLog(), c.tag + EscapeLogText(lastError) + "\n");
    } else {
      // For the first lookup the line reads "DLookup_1:", the engine's message, ":" and "Select X
      // From NoSuchTable Where (Y=1)".
      EXPECT_EQ(coreLog(), c.tag + lastError + ":" + c.statement + "\n");
    }
  }
}

TEST_P(HelperNeverRaiseTest, LastErrorOutlivesLaterSuccesses) {
  DLookup_1(sink, conn(), "NoSuchTable", "X", "");
  const std::string failure = lastError;
  ASSERT_NE(failure, "");
  // Neither a successful lookup nor a successful open resets the error. A caller who tests
  // lastError after a call must clear it before that call.
  EXPECT_TRUE(db::sameValue(db::Value(1), DLookup_1(sink, conn(), "Firms", "Firm_id", "")));
  EXPECT_NE(OpenQuerySet(sink, conn(), "Q", true, "Select * From Firms"), nullptr);
  EXPECT_EQ(lastError, failure);
}

TEST_P(HelperNeverRaiseTest, LookupWithoutRowOrWithNullGivesZero) {
  // No matching row and a null field both come back as 0 without an error, so a caller cannot tell
  // these apart from a stored 0.
  EXPECT_TRUE(db::sameValue(db::Value(0), DLookup_1(sink, conn(), "Firms", "Firm_id", "(Firm_id=99)")));
  EXPECT_TRUE(db::sameValue(db::Value(0), DLookup_1(sink, conn(), "Firms", "Footer_text", "(Firm_id=1)")));
  EXPECT_EQ(lastError, "");
  // Criteria made only of blanks count as none. Otherwise the statement would end in a Where with
  // nothing to test.
  EXPECT_EQ(LookupStatement("Firms", "Name_a", "  "), "Select Name_a From Firms");
}

TEST_P(HelperNeverRaiseTest, ExecScriptStopsAtTheFirstFailure) {
  // The blank pieces between the semicolons are skipped rather than sent to the engine, and the
  // update after them still runs.
  EXPECT_TRUE(ExecScript(sink, conn(),
                         "UPDATE Firms SET Footer_text = 'a' WHERE Firm_id = 1; ;   ;"
                         "UPDATE Firms SET Name_a = 'b' WHERE Firm_id = 1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Footer_text = 'a' AND Name_a = 'b'"), 1);
  // The second update is valid on its own, so the count of 0 below shows that it was never
  // reached.
  EXPECT_FALSE(ExecScript(sink, conn(),
                          "UPDATE NoSuchTable SET X = 1; UPDATE Firms SET Footer_text = 'c' WHERE Firm_id = 1"));
  EXPECT_NE(lastError, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Footer_text = 'c'"), 0);
}

TEST_P(HelperNeverRaiseTest, FailureInsideTheCallersTransactionLeavesItUsable) {
  db::Transaction tx(db());
  // One update comes before the failures and one after them. The final count is 1 only if the
  // failed statements neither undid the first nor blocked the second or the commit.
  db().exec("UPDATE Firms SET Footer_text = 'kept' WHERE Firm_id = 1");
  EXPECT_EQ(OpenRecordSet(sink, conn(), "R", true, "Select * From NoSuchTable"), nullptr);
  EXPECT_TRUE(db::sameValue(db::Value(0), GetNextID(sink, conn(), "NoSuchTable", "X", "")));
  EXPECT_TRUE(db::sameValue(db::Value(0), DLookup_1(sink, conn(), "NoSuchTable", "X", "")));
  db().exec("UPDATE Firms SET Name_a = 'also' WHERE Firm_id = 1");
  tx.commit();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Footer_text = 'kept' AND Name_a = 'also'"), 1);
}

TEST_P(HelperNeverRaiseTest, SumIsExactMoney) {
  for (auto [acc, raw] : {std::pair{10, 1000}, std::pair{11, 2000}})
    db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits) "
              "VALUES (1, 1, 1, 1, :Acc, 0, :Amount)",
              {{"Acc", acc}, {"Amount", db::Money::fromRaw(raw)}});
  // Raw amounts 1000 and 2000 must add up to raw 3000. The comparison includes the type, so a sum
  // returned as a floating-point number would fail even with the right amount.
  db::Value v = DSum(sink, conn(), "Journals_2", "Debits", "(Firm_id=1)");
  EXPECT_TRUE(x11test::SameTypedValue(db::Value(db::Money::fromRaw(3000)), v));
  EXPECT_EQ(lastError, "");
}

TEST_ON_BOTH_ENGINES(HelperNeverRaiseTest);

}  // namespace
}  // namespace corehelpers
