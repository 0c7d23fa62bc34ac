// GetNextID on both engines: text keys raised at their last character from
// the greatest key (all-digit keys by value), integer keys of every width,
// the types it refuses, and numbers taken as max+1 by two connections at
// the same moment under a unique key with a retry.
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/BooksDb.h"

#include <algorithm>
#include <barrier>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using db::Money;
using db::Value;
using x11test::SameTypedValue;
using x11test::X11ConnTest;

class X11NextIdTest : public X11ConnTest {};
TEST_ON_BOTH_ENGINES(X11NextIdTest);

TEST_P(X11NextIdTest, TextKeysRiseFromTheGreatestKeyAtTheirLastCharacter) {
  run("CREATE TABLE Codes (Grp INTEGER NOT NULL, Code VARCHAR(24))");
  struct Case {
    const char* label;
    std::vector<std::optional<std::string>> keys;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no key yet", {}, "1"},
      {"a digit rises", {"7"}, "8"},
      {"9 becomes 10", {"9"}, "10"},
      {"19 becomes 110", {"19"}, "110"},
      {"after 11..19 and 110 comes 111", {"11", "12", "13", "14", "15", "16", "17", "18", "19", "110"}, "111"},
      // Regression: the greatest text of {9, 10} is "9", which proposed "10" again.
      {"9 and 10 give 11", {"9", "10"}, "11"},
      {"all-digit keys compare by value, leading zeros too", {"0010", "9"}, "0011"},
      {"A7 gives A8", {"A7"}, "A8"},
      {"A9 gives A10", {"A9"}, "A10"},
      {"A19 gives A110", {"A19"}, "A110"},
      {"AB gives AB1", {"AB"}, "AB1"},
      {"other keys compare by length first", {"A9", "A10"}, "A11"},
      {"Null keys are passed over", {std::nullopt, "3"}, "4"},
      {"an empty key counts as none", {""}, "1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (const auto& k : cases[i].keys)
      db().exec("INSERT INTO Codes (Grp, Code) VALUES (:G, :C)",
                {{"G", static_cast<std::int64_t>(i)}, {"C", k ? Value(*k) : Value()}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    provokeFailure();
    Value next = conn().GetNextID("Codes", "Code", "Grp=" + std::to_string(i));
    EXPECT_TRUE(SameTypedValue(Value(cases[i].expected), next));
    EXPECT_EQ(conn().ErrorMessage(), "");
  }
}

// The chart of accounts numbers a parent's children by raising the greatest
// code; account codes are unique per firm and year, so proposing a code that
// exists would make the new account impossible to save.
TEST_P(X11NextIdTest, TheChartOfAccountsGetsAFreshCodeAfterTheNinthChild) {
  const std::string children = "(Firm_id=1) And (Year_id=1) And (Parent_id=5)";
  EXPECT_EQ(conn().GetNextID("Accounts", "Acc_code", "(Firm_id=1) And (Year_id=1) And (Parent_id=102)"),
            Value("10206"));
  EXPECT_EQ(conn().GetNextID("Accounts", "Acc_code", children), Value("1")) << "no child yet";
  for (int n = 51; n <= 59; ++n)
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a) "
              "VALUES (1, 1, :Id, :Code, 5, 'x')",
              {{"Id", n}, {"Code", std::to_string(n)}});
  EXPECT_EQ(conn().GetNextID("Accounts", "Acc_code", children), Value("510"));
  db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a) "
            "VALUES (1, 1, 510, '510', 5, 'x')");
  Value next = conn().GetNextID("Accounts", "Acc_code", children);
  EXPECT_EQ(next, Value("511"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_code = :C",
                  {{"C", next}}),
            0)
      << "the proposal is free";
}

TEST_P(X11NextIdTest, NumericKeysOfEveryWidthRiseByOne) {
  run("CREATE TABLE Reals (X " + db().dialect().columnType(db::ColumnKind::Float) + ");"
      "INSERT INTO Reals (X) VALUES (41);"
      "INSERT INTO Reals (X) VALUES (3.5)");
  struct Case {
    const char* label;
    const char* table;
    const char* field;
    const char* criteria;
    Value expected;
  };
  const std::vector<Case> cases = {
      {"TinyInt firm number", "Firms", "Firm_id", "", Value(2)},
      {"TinyInt currency number", "Table_01", "Curr_id", "", Value(2)},
      {"TinyInt under a criteria with no rows", "Fiscal_Periods", "Period_id", "(Firm_id=1) And (Year_id=1)",
       Value(1)},
      {"SmallInt document number", "Table_04", "Doc_id", "", Value(127)},
      {"Integer journal number of an empty table", "Journals_1", "Journal_id", "", Value(1)},
      {"BigInt account number", "Accounts", "Acc_id", "Parent_id=102", Value(10206)},
      {"money column", "Table_01", "Factor", "", Value(Money::fromUnits(2))},
      {"floating-point column", "Reals", "X", "", Value(42.0)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    provokeFailure();
    EXPECT_TRUE(SameTypedValue(tc.expected, conn().GetNextID(tc.table, tc.field, tc.criteria)));
    EXPECT_EQ(conn().ErrorMessage(), "");
  }
}

TEST_P(X11NextIdTest, OtherColumnTypesAreRefusedWithTheirMessage) {
  Value v = conn().GetNextID("Journals_1", "Journal_date", "");
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(conn().ErrorMessage(), "GetNextID error: Unsupported field data type.");
  EXPECT_TRUE(conn().GetNextID("Firms", "Nope", "").isNull());
  EXPECT_NE(conn().ErrorMessage().find("Nope"), std::string::npos) << conn().ErrorMessage();
}

// Two sessions numbering new documents at the same moment: both read the
// same greatest number, and the unique key plus the retry give each its own.
TEST_P(X11NextIdTest, TwoConnectionsNumberingAtOnceBothSucceedWithDifferentNumbers) {
  auto second = another();
  Tx11AdoConnection* conns[2] = {&conn(), second.get()};
  std::vector<Value> proposals[2];
  Value written[2];
  std::string failure[2];
  // On PostgreSQL both writers wait until each has its proposal, so they
  // collide for certain. SQLite's writing transaction holds the write lock
  // from its start, so there the second simply waits for the first.
  std::barrier bothProposed(2);
  std::barrier start(2);
  auto work = [&](int i) {
    start.arrive_and_wait();
    try {
      written[i] = InsertWithNextID(*conns[i], "Table_04", "Doc_id", "", [&](db::Connection& c, const Value& id) {
        proposals[i].push_back(id);
        if (isPg() && proposals[i].size() == 1) bothProposed.arrive_and_wait();
        c.exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (:Id, :Name)",
               {{"Id", id}, {"Name", "writer " + std::to_string(i)}});
      });
    } catch (const std::exception& e) {
      failure[i] = e.what();
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();

  EXPECT_EQ(failure[0], "");
  EXPECT_EQ(failure[1], "");
  ASSERT_FALSE(written[0].isNull());
  ASSERT_FALSE(written[1].isNull());
  EXPECT_NE(written[0].asInt(), written[1].asInt());
  EXPECT_EQ(std::min(written[0].asInt(), written[1].asInt()), 127);
  EXPECT_EQ(std::max(written[0].asInt(), written[1].asInt()), 128);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_04 WHERE Doc_id IN (127, 128)"), 2);
  if (isPg()) {
    EXPECT_EQ(proposals[0].front(), proposals[1].front()) << "both read the same greatest number";
    EXPECT_EQ(proposals[0].size() + proposals[1].size(), 3u) << "exactly one writer retried";
  }
}

TEST_P(X11NextIdTest, TheRetryCoversUniqueKeysOnly) {
  int calls = 0;
  // Doc_id 50 exists: every attempt hits the key, and the last error reaches the caller.
  try {
    InsertWithNextID(
        conn(), "Table_04", "Doc_id", "",
        [&](db::Connection& c, const Value&) {
          ++calls;
          c.exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (50, 'again')");
        },
        3);
    ADD_FAILURE() << "a key that is always taken must fail";
  } catch (const db::Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
  }
  EXPECT_EQ(calls, 3);

  calls = 0;
  // A firm number above 255 breaks the TinyInt check: no retry can help.
  try {
    InsertWithNextID(conn(), "Firms", "Firm_id", "", [&](db::Connection& c, const Value&) {
      ++calls;
      c.exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (300, 'too big')");
    });
    ADD_FAILURE() << "a check violation must fail";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Constraint);
    EXPECT_FALSE(IsUniqueViolation(e));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_04 WHERE Name_a = 'again'"), 0);
  EXPECT_FALSE(db().inTransaction()) << "every attempt was rolled back";
}

}  // namespace
