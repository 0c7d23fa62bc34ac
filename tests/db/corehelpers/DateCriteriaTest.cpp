// Date criteria built in code compare integer yyyymmdd expressions on both
// engines, so a row stamped 23:59:59 on the last day of a range is inside it.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace corehelpers {
namespace {

db::DateTime at(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  // The parts must form a real date, because the result is dereferenced without a test.
  return *db::DateTime::fromParts(y, m, d, hh, mm, ss);
}

class HelperDateCriteriaTest : public HelpersTest {
protected:
  void SetUp() override {
    // The base opens the database that the inserts below write to.
    HelpersTest::SetUp();
    // Two periods of firm 1, year 1, each ending on its last second.
    const char* period = "INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end) "
                         "VALUES (:F, :Y, :P, :S, :E)";
    db().exec(period, {{"F", 1}, {"Y", 1}, {"P", 1}, {"S", at(2024, 1, 1)}, {"E", at(2024, 1, 31, 23, 59, 59)}});
    db().exec(period, {{"F", 1}, {"Y", 1}, {"P", 2}, {"S", at(2024, 2, 1)}, {"E", at(2024, 2, 29, 23, 59, 59)}});
    // Another firm's period over the same days must not answer.
    db().exec(period, {{"F", 2}, {"Y", 1}, {"P", 7}, {"S", at(2024, 1, 1)}, {"E", at(2024, 12, 31)}});
    // Journals stamped at the edges of January.
    const char* journal = "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date) "
                          "VALUES (1, 1, 1, :J, :D)";
    // Journals 1 to 4 stand on both sides of both edges of January: the last second before it, its
    // first midnight, its last second, and the first midnight after it.
    db().exec(journal, {{"J", 1}, {"D", at(2023, 12, 31, 23, 59, 59)}});
    db().exec(journal, {{"J", 2}, {"D", at(2024, 1, 1)}});
    db().exec(journal, {{"J", 3}, {"D", at(2024, 1, 31, 23, 59, 59)}});
    db().exec(journal, {{"J", 4}, {"D", at(2024, 2, 1)}});
  }

  // The Journal_ids that the criteria select, in order, as "1,2".
  std::string journals(const std::string& criteria) {
    // The criteria go into the statement as they are, which is how the built texts are meant to be
    // used. The fixed order makes the joined ids comparable as one string.
    auto rs = db().query("SELECT Journal_id FROM Journals_1 WHERE " + criteria + " ORDER BY Journal_id");
    std::string out;
    for (std::size_t i = 0; i < rs.size(); ++i) out += (i ? "," : "") + rs.value(i, 0).toText();
    return out;
  }
};

TEST_P(HelperDateCriteriaTest, PeriodOfDateFindsThePeriodHoldingTheDay) {
  struct Case {
    const char* label;
    std::int32_t date;
    std::int32_t period;
  };
  // A stamp of 31 January 23:59:59 becomes 2024 * 10000 + 1 * 100 + 31 = 20240131, so the time of
  // day drops out and the last day still matches. 20240301 lies inside firm 2's period yet must
  // give 0, the answer for no period.
  const std::vector<Case> cases = {
      {"first day of the first period", 20240101, 1},
      {"last day, whose end is stamped 23:59:59", 20240131, 1},
      {"first day of the next period", 20240201, 2},
      {"leap day ends the second period", 20240229, 2},
      {"day before every period", 20231231, 0},
      {"day after every period", 20240301, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PeriodOfDate(sink, conn(), 1, 1, c.date), c.period);
  }
  // Finding no period is a normal result and must not be reported as an error.
  EXPECT_EQ(lastError, "");
}

TEST_P(HelperDateCriteriaTest, BetweenIncludesTheWholeLastDay) {
  struct Case {
    const char* label;
    std::int32_t from, to;
    const char* expected;
  };
  // Both ends are included. From 20240131 to 20240131 therefore selects journal 3, although it is
  // stamped 23:59:59. A start after the end is no error and simply matches no row.
  const std::vector<Case> cases = {
      {"January holds its first midnight and its last second", 20240101, 20240131, "2,3"},
      {"one day holds its 23:59:59 row", 20240131, 20240131, "3"},
      {"the day before ends at its own last second", 20231231, 20231231, "1"},
      {"an empty range selects nothing", 20240201, 20240131, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(journals(AccessDateBetween("Journal_date", c.from, c.to)), c.expected);
  }
}

TEST_P(HelperDateCriteriaTest, CompareUsesTheConnectionsDialect) {
  struct Case {
    const char* op;
    std::int32_t date;
    const char* expected;
  };
  // Whole days are compared, so "=" finds journal 3 on its day, "<" leaves it out, and "<>" with
  // 20240101 drops journal 2 alone.
  const std::vector<Case> cases = {
      {"<=", 20240131, "1,2,3"}, {"<", 20240131, "1,2"},  {"=", 20240131, "3"},
      {">", 20240131, "4"},      {">=", 20240101, "2,3,4"}, {"<>", 20240101, "1,3,4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(journals(SQLServerDateCompare(db().dialect(), "Journal_date", c.op, c.date)), c.expected);
  }
  // The operator becomes part of the SQL text, so anything other than a comparison operator is
  // rejected before a statement is built.
  EXPECT_THROW(SQLServerDateCompare(db().dialect(), "Journal_date", "= 1 OR 1 =", 20240101), std::invalid_argument);
}

TEST_ON_BOTH_ENGINES(HelperDateCriteriaTest);

TEST(DateCriteriaText, KeepsTheStoredForms) {
  // The comparison is exact, uneven spacing and letter case included. A change that keeps the
  // meaning but touches the layout of the text fails here.
  EXPECT_EQ(AccessDateBetween("Journal_date", 20240101, 20240131),
            "((Year(Journal_date) * 10000 +Month(Journal_date)*100+ DAY(Journal_date))  Between  20240101 and "
            "20240131)");
  EXPECT_EQ(PeriodOfDateCriteria(1, 2, 20240305),
            "(Firm_id=1) And (Year_id=2) And ((Year(Date_Start) * 10000 +Month(Date_Start)*100+ DAY(Date_Start)) "
            "<= 20240305) And ((Year(Date_end) * 10000 +Month(Date_end)*100+ DAY(Date_end)) >= 20240305)");
}

TEST(SqlBuilders, AddConditionJoinsBracketedConditions) {
  struct Step {
    const char* condition;
    bool useAnd;
    const char* where;  // after the step
  };
  // The text grows from step to step. The first condition gets no joining word and a blank one
  // changes nothing. No brackets are put around earlier parts, so after the last step SQL reads it
  // as Firm_id=1 Or (Year_id=2 And Period_id=3), because And binds tighter.
  const std::vector<Step> steps = {
      {"Firm_id=1", true, "(Firm_id=1)"},
      {"   ", true, "(Firm_id=1)"},
      {"Year_id=2", false, "(Firm_id=1) Or (Year_id=2)"},
      {"Period_id=3", true, "(Firm_id=1) Or (Year_id=2) And (Period_id=3)"},
  };
  std::string where;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.condition);
    AddCondition(s.condition, where, s.useAnd);
    EXPECT_EQ(where, s.where);
  }
}

TEST(SqlBuilders, SmallTextBuilders) {
  EXPECT_EQ(BracketsToParens("[a]+[b]"), "(a)+(b)");
  EXPECT_EQ(LetterEncode("abc"), "BGCGDG");
  // Names lose their leading colon and are found whatever their case: ":YEAR_ID" answers to
  // "Year_id".
  db::Params p = ReplaceParams({":Firm_id", ":YEAR_ID"}, {db::Value(1), db::Value(2)});
  ASSERT_NE(p.find("firm_id"), nullptr);
  EXPECT_TRUE(db::sameValue(*p.find("Year_id"), db::Value(2)));
  // With a name but no value for it, the result is empty and not a parameter without a value.
  EXPECT_TRUE(ReplaceParams({":Firm_id"}, {}).empty());
}

}  // namespace
}  // namespace corehelpers
