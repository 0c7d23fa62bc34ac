// The session connection's lookups, aggregates, record sets and schema
// tests on the accounting schema of both engines: values in their own types
// (amounts exact), neutral results that never raise, the error text kept
// for the failing call and cleared by the next one, and the caller's
// transaction left usable after a failing helper.
#include "platform/db/Pool.h"
#include "tests/support/BooksDb.h"
#include "platform/web/Abandon.h"
#include "tests/db/x11conn/X11ConnFixture.h"

#include <functional>
#include <optional>
#include <vector>

namespace {

using db::Money;
using db::Value;
using x11test::SameTypedValue;
using x11test::X11ConnTest;

// Amounts are given as text so that none passes through a double on its way. A text that is no
// amount makes value() throw instead of slipping in as 0.
Money money(const char* text) { return Money::parse(text).value(); }

// Runs on the base fixture's accounting schema, with journal lines added whose sums are worked out
// by hand in the tests.
class X11LookupTest : public X11ConnTest {
protected:
  // The base class comes first, because the inserts need its open connection and its tables.
  void SetUp() override {
    X11ConnTest::SetUp();
    // Journal lines of firm 1, year 1, period 1: account 10201 in three
    // journals, 20101 against it, and 10202 with an amount beyond what a
    // double holds to the last decimal.
    struct Line {
      int journal;
      std::int64_t acc;
      const char* debit;
      const char* credit;
    };
    // For account 10201 the debits are 0.0001 + 12345.6789 + 0.5 = 12346.1790 and the only credit
    // is 0.25, so the difference is 12345.9290. For 10202 they are 900000000000.0001 + 0.0002;
    // doubles of that size lie about 0.00012 apart, so a sum taken through one could not give
    // .0003 exactly. Changing a line here changes the expected values below.
    const Line lines[] = {
        {1, 10201, "0.0001", "0"},     {1, 20101, "0", "0.0001"},     {2, 10201, "12345.6789", "0"},
        {2, 20101, "0", "12345.6789"}, {3, 10201, "0.5", "0.25"},     {4, 10202, "900000000000.0001", "0"},
        {5, 10202, "0.0002", "0"},
    };
    for (const Line& l : lines)
      db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits, Credits) "
                "VALUES (1, 1, 1, :J, :A, 0, :D, :C)",
                {{"J", l.journal}, {"A", l.acc}, {"D", money(l.debit)}, {"C", money(l.credit)}});
  }
};
// Every TEST_P of this class runs once on SQLite and once on PostgreSQL, so an expected value has
// to hold for both.
TEST_ON_BOTH_ENGINES(X11LookupTest);

// Counts, texts and flags are wrapped in a Value so that one table can hold calls with different
// result types. The type of the expected value matters as well: on a closed connection DSum is
// expected as the text "0" but DCount as the number 0.
struct LookupCase {
  const char* label;
  std::function<Value(Tx11AdoConnection&)> call;
  Value expected;
};

// The rows also pin down that a missing row, a Null and an aggregate over nothing all come back as
// the number 0, even for a text column, so a caller cannot tell these cases apart from the result.
TEST_P(X11LookupTest, LookupsAndAggregatesGiveValuesInTheirOwnTypes) {
  // Expressions are allowed where a column is expected, with or without an alias: for journal 3,
  // Debits-Credits is 0.5 - 0.25 = 0.25, and Credits - Debits As Net is -0.25. A caller may also
  // name the result type, as the Sum over 10202 does.
  const std::vector<LookupCase> cases = {
      {"DLookup of a text column",
       [](auto& c) { return c.DLookup("Accounts", "Name_a", "(Firm_id=1) And (Year_id=1) And (Acc_id=10201)"); },
       Value("الصندوق")},
      {"DLookup of an account number",
       [](auto& c) { return c.DLookup("Accounts", "Parent_id", "Acc_id=10201"); }, Value(102)},
      {"DLookup of a money column",
       [](auto& c) { return c.DLookup("Journals_2", "Debits", "(Journal_id=2) And (Acc_id=10201)"); },
       Value(money("12345.6789"))},
      {"DLookup of a money expression",
       [](auto& c) { return c.DLookup("Journals_2", "Debits-Credits", "(Journal_id=3) And (Acc_id=10201)"); },
       Value(money("0.25"))},
      {"DLookup of an expression with an alias of its own",
       [](auto& c) { return c.DLookup("Journals_2", "Credits - Debits As Net", "(Journal_id=3) And (Acc_id=10201)"); },
       Value(money("-0.25"))},
      {"DLookup with a declared result type",
       [](auto& c) { return c.DLookup("Journals_2", "Sum(Debits)", "Acc_id=10202", db::FieldType::Money); },
       Value(money("900000000000.0003"))},
      {"DLookup of a column that is Null in the only row gives 0",
       [](auto& c) { return c.DLookup("Accounts", "Account_type", "(Firm_id=1) And (Year_id=1) And (Acc_id=1)"); },
       Value(0)},
      {"DLookup without a matching row gives 0", [](auto& c) { return c.DLookup("Accounts", "Name_a", "Acc_id=999"); },
       Value(0)},
      {"DCount under a criteria", [](auto& c) { return Value(c.DCount("Accounts", "Parent_id=102")); }, Value(5)},
      {"DCount with blank criteria counts every row", [](auto& c) { return Value(c.DCount("Firms", "  \t ")); },
       Value(1)},
      {"DSum of amounts", [](auto& c) { return c.DSum("Journals_2", "Debits", "Acc_id=10201"); },
       Value(money("12346.1790"))},
      {"DSum beyond a double's precision", [](auto& c) { return c.DSum("Journals_2", "Debits", "Acc_id=10202"); },
       Value(money("900000000000.0003"))},
      {"DSum of a difference of amounts",
       [](auto& c) { return c.DSum("Journals_2", "Debits-Credits", "Acc_id=10201"); }, Value(money("12345.9290"))},
      {"DSum over no rows gives 0", [](auto& c) { return c.DSum("Journals_2", "Debits", "Acc_id=1"); }, Value(0)},
      {"DMax of amounts", [](auto& c) { return c.DMax("Journals_2", "Credits", "Acc_id=20101"); },
       Value(money("12345.6789"))},
      {"DMin of amounts", [](auto& c) { return c.DMin("Journals_2", "Debits", "Acc_id=10201"); },
       Value(money("0.0001"))},
      {"DMax of an account number", [](auto& c) { return c.DMax("Accounts", "Acc_id", "Parent_id=102"); },
       Value(10205)},
      {"DMin of a text column", [](auto& c) { return c.DMin("Accounts", "Acc_code", "Parent_id=102"); },
       Value("10201")},
      {"DMax over no rows gives 0", [](auto& c) { return c.DMax("Accounts", "Acc_id", "Acc_id<0"); }, Value(0)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    // Leaves an error text behind before each call; without it the empty text checked below would
    // prove nothing.
    provokeFailure();
    EXPECT_TRUE(SameTypedValue(tc.expected, tc.call(conn())));
    EXPECT_EQ(conn().ErrorMessage(), "") << "the earlier failure's text is cleared";
  }
}

// A closed connection is not treated as a failure: each helper returns at once with its neutral
// value. These values differ from those of an open connection without rows, where DLookup and DMax
// give 0 and not an empty value.
TEST_P(X11LookupTest, EveryHelperOnAClosedConnectionGivesItsNeutralValueAndRecordsNothing) {
  conn().Close();
  // Filled with 5 so that the record lookup has something to clear; elements that started out
  // empty would pass even if it left them alone.
  std::vector<Value> out(2, Value(5));
  const std::vector<LookupCase> cases = {
      {"DLookup is empty", [](auto& c) { return c.DLookup("Firms", "Name_a", ""); }, Value()},
      {"DCount is 0", [](auto& c) { return Value(c.DCount("Firms", "")); }, Value(0)},
      {"DMax is empty", [](auto& c) { return c.DMax("Firms", "Firm_id", ""); }, Value()},
      {"DMin is empty", [](auto& c) { return c.DMin("Firms", "Firm_id", ""); }, Value()},
      {"DSum is the text 0", [](auto& c) { return c.DSum("Journals_2", "Debits", ""); }, Value("0")},
      {"GetNextID is empty", [](auto& c) { return c.GetNextID("Firms", "Firm_id", ""); }, Value()},
      {"NameLookup is empty",
       [](auto& c) { return Value(c.NameLookup("List_Names", "List_id=10", BiDiMode::LeftToRight)); }, Value("")},
      {"Exec is false", [](auto& c) { return Value(c.Exec("DELETE FROM Firms")); }, Value(false)},
      {"TableExists is false", [](auto& c) { return Value(c.TableExists("Firms")); }, Value(false)},
      {"FieldExists is false", [](auto& c) { return Value(c.FieldExists("Firms", "Name_a")); }, Value(false)},
      {"OpenRecordSet gives none",
       [](auto& c) { return Value(c.OpenRecordSet("SELECT * FROM Firms", true) == nullptr); }, Value(true)},
      {"the record lookup is false and clears its output",
       [&](auto& c) {
         // The lambda holds out by reference, so the vector has to live as long as the table of
         // cases.
         bool found = c.DLookup("SELECT Firm_id, Name_a FROM Firms", out);
         return Value(!found && out[0].isNull() && out[1].isNull());
       },
       Value(true)},
      {"ReadSetting gives the default", [](auto& c) { return c.ReadSetting(6, Value(10)); }, Value(10)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    EXPECT_TRUE(SameTypedValue(tc.expected, tc.call(conn())));
    EXPECT_EQ(conn().ErrorMessage(), "");
  }
  EXPECT_EQ(programLog(), "") << "nothing is logged for a closed connection";
  // Opened again to show that the DELETE sent while closed was dropped, not kept for later.
  conn().Open();
  EXPECT_EQ(conn().DCount("Firms", ""), 1) << "nothing was deleted while closed";
}

// An empty errorEndsWith asks only that there is some error text. The two helpers that take a
// whole statement must end their text with a line break and that statement.
struct FailureCase {
  const char* label;
  std::function<Value(Tx11AdoConnection&)> call;
  Value expected;
  std::string errorEndsWith;  // the statement, where the text carries it
};

// Each case fails on an open connection, must not throw, and is followed by a call that works, so
// both the keeping and the clearing of the text are seen every time.
TEST_P(X11LookupTest, AFailingHelperKeepsTheErrorTextUntilTheNextCallClearsIt) {
  std::vector<Value> out(1);
  const std::string badSelect = "SELECT Nope FROM Firms";
  // GetNextID answers a failure with an empty value, whereas DLookup and the aggregates answer
  // with 0. For those a result of 0 means failure only if ErrorMessage is not empty.
  const std::vector<FailureCase> cases = {
      {"DLookup of a missing table", [](auto& c) { return c.DLookup("NoSuchTable", "X", ""); }, Value(0), ""},
      {"DCount with broken criteria", [](auto& c) { return Value(c.DCount("Firms", "Firm_id =")); }, Value(0), ""},
      {"DSum of a missing column", [](auto& c) { return c.DSum("Journals_2", "Nope", ""); }, Value(0), ""},
      {"DMax of a missing table", [](auto& c) { return c.DMax("NoSuchTable", "X", ""); }, Value(0), ""},
      {"GetNextID of a missing table", [](auto& c) { return c.GetNextID("NoSuchTable", "X", ""); }, Value(), ""},
      {"GetNextID of a missing column", [](auto& c) { return c.GetNextID("Firms", "Nope", ""); }, Value(), ""},
      {"FieldExists of a missing table", [](auto& c) { return Value(c.FieldExists("NoSuchTable", "X")); },
       Value(false), ""},
      {"OpenRecordSet of a broken statement",
       [&](auto& c) { return Value(c.OpenRecordSet(badSelect, true) == nullptr); }, Value(true), "\r\n" + badSelect},
      {"the record lookup of a broken statement", [&](auto& c) { return Value(c.DLookup(badSelect, out)); },
       Value(false), "\r\n" + badSelect},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    // Declared outside the assertion because ASSERT_NO_THROW runs its statement in a block of its
    // own, and the value is needed after it.
    Value result;
    ASSERT_NO_THROW(result = tc.call(conn()));
    EXPECT_TRUE(SameTypedValue(tc.expected, result));
    EXPECT_NE(conn().ErrorMessage(), "");
    if (!tc.errorEndsWith.empty()) {
      EXPECT_TRUE(conn().ErrorMessage().ends_with(tc.errorEndsWith)) << conn().ErrorMessage();
    }
    // This is the next call: it must find the connection still usable, and reading ErrorMessage
    // before it is the last chance to see the failure.
    EXPECT_EQ(conn().DCount("Firms", ""), 1);
    EXPECT_EQ(conn().ErrorMessage(), "") << "the next call starts with a clear text";
  }
  EXPECT_EQ(conn().DLookup("NoSuchTable", "X", "").asInt(), 0);
  // The two engines word the error differently, so only the table's name is looked for, in lower
  // case.
  std::string lower = db::toLowerAscii(conn().ErrorMessage());
  EXPECT_NE(lower.find("nosuchtable"), std::string::npos) << "the engine's own text: " << conn().ErrorMessage();
  EXPECT_EQ(programLog(), "") << "the helpers keep their failures; logging them is the session's";
}

// A failing lookup inside the caller's transaction must not abort it:
// PostgreSQL refuses every later statement of a transaction after an error
// unless the failure ran under a savepoint of its own.
TEST_P(X11LookupTest, AFailingHelperLeavesTheCallersTransactionUsable) {
  {
    // The transaction is opened on the same connection the helpers use, so each failure below
    // happens inside it.
    db::Transaction tx(db());
    db().exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (200, 'first')");
    EXPECT_EQ(conn().DLookup("NoSuchTable", "X", "").asInt(), 0);
    EXPECT_FALSE(conn().Exec("UPDATE NoSuchTable SET X = 1"));
    EXPECT_FALSE(conn().FieldExists("NoSuchTable", "X"));
    EXPECT_EQ(conn().OpenRecordSet("SELECT Nope FROM Firms", true), nullptr);
    EXPECT_TRUE(conn().GetNextID("Firms", "Nope", "").isNull());
    EXPECT_EQ(conn().DCount("Table_04", "Doc_id=200"), 1) << "the helper sees the transaction's own row";
    // This statement is the real test on PostgreSQL: had one of the failures above reached the
    // transaction itself, the insert would be refused.
    db().exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (201, 'second')");
    tx.commit();
  }
  // Counted after the commit. PostgreSQL turns the COMMIT of an aborted transaction into a
  // rollback, which would leave 0 rows instead of 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_04 WHERE Doc_id IN (200, 201)"), 2);
}

TEST_P(X11LookupTest, TheRecordLookupCopiesTheFirstRowWhenTheColumnsMatch) {
  // Starts with 7 in each element, so that every match below must have been written by the lookup.
  // The last column is a stored 0 and has to arrive as 0, not as Null.
  std::vector<Value> three(3, Value(7));
  ASSERT_TRUE(conn().DLookup("SELECT Acc_id, Name_a, Acc_main FROM Accounts WHERE Acc_id = 10201", three));
  EXPECT_TRUE(SameTypedValue(Value(10201), three[0]));
  EXPECT_TRUE(SameTypedValue(Value("الصندوق"), three[1]));
  EXPECT_TRUE(SameTypedValue(Value(0), three[2]));

  std::vector<Value> sum(1);
  // SQLite gives no declared type for an aggregate, so the caller names the type of column S; the
  // exact amount then comes back as Money.
  ASSERT_TRUE(conn().DLookup("SELECT Sum(Debits) AS S FROM Journals_2 WHERE Acc_id = 10202", sum,
                             {{"S", db::FieldType::Money}}));
  EXPECT_TRUE(SameTypedValue(Value(money("900000000000.0003")), sum[0]));

  // The old values must not survive a lookup that finds nothing, or a caller that ignores the
  // result would go on with the previous record.
  std::vector<Value> kept(3, Value(7));
  EXPECT_FALSE(conn().DLookup("SELECT Acc_id, Name_a, Acc_main FROM Accounts WHERE Acc_id = 999", kept));
  for (const Value& v : kept) EXPECT_TRUE(v.isNull()) << "no row: every element is cleared";

  // The row exists, so false can come only from the sizes: the vector has to have exactly as many
  // elements as the statement has columns.
  std::vector<Value> two(2);
  EXPECT_FALSE(conn().DLookup("SELECT Acc_id, Name_a, Acc_main FROM Accounts WHERE Acc_id = 10201", two))
      << "three columns do not fit two elements";
}

// A plain "no" and a refused statement both give false; what separates them is whether an error
// text remains.
TEST_P(X11LookupTest, TableAndFieldTestsIgnoreLetterCase) {
  struct Case {
    const char* label;
    std::function<bool(Tx11AdoConnection&)> call;
    bool expected;
    bool keepsError;  // the engine refused the statement behind the test
  };
  // A missing table or a missing field is an ordinary answer and leaves no error text. Asking for
  // a field of a missing table does leave one, because the engine refuses the statement behind it.
  // A name that is no identifier is answered with false, also without an error.
  const std::vector<Case> cases = {
      {"table in lower case", [](auto& c) { return c.TableExists("accounts"); }, true, false},
      {"table in upper case", [](auto& c) { return c.TableExists("JOURNALS_2"); }, true, false},
      {"missing table", [](auto& c) { return c.TableExists("Journals_9"); }, false, false},
      {"a name that is no identifier", [](auto& c) { return c.TableExists("Accounts; --"); }, false, false},
      {"field in another case", [](auto& c) { return c.FieldExists("accounts", "ACC_CODE"); }, true, false},
      {"missing field", [](auto& c) { return c.FieldExists("Accounts", "Name_e"); }, false, false},
      {"field of a missing table", [](auto& c) { return c.FieldExists("Journals_9", "Acc_id"); }, false, true},
  };
  for (const auto& tc : cases) {
    provokeFailure();
    EXPECT_EQ(tc.call(conn()), tc.expected) << tc.label;
    // The text has to be empty exactly when keepsError is false. Because of the failure provoked
    // above, this also shows that the earlier text was cleared.
    EXPECT_EQ(conn().ErrorMessage().empty(), !tc.keepsError) << tc.label << ": " << conn().ErrorMessage();
  }
}

TEST_P(X11LookupTest, NameLookupPicksTheColumnOfTheReadingOrder) {
  // Adds the two odd names: 12 has the text "0" as its English name and 13 has Null there.
  run("INSERT INTO List_Names (List_id, Name_a, Name_e) VALUES (12, 'صفر', '0');"
      "INSERT INTO List_Names (List_id, Name_a, Name_e) VALUES (13, 'فارغ', NULL)");
  struct Case {
    const char* label;
    const char* criteria;
    BiDiMode order;
    std::string expected;
  };
  // A stored "0", a Null and a missing row all come out as empty text, so a name that really is
  // "0" cannot be shown through this lookup.
  const std::vector<Case> cases = {
      {"right to left gives the Arabic name", "List_id=10", BiDiMode::RightToLeft, "معلومات تفصيلية"},
      {"left to right gives the English name", "List_id=10", BiDiMode::LeftToRight, "Detailed information"},
      {"a name stored as 0 is empty", "List_id=12", BiDiMode::LeftToRight, ""},
      {"a Null name is empty", "List_id=13", BiDiMode::LeftToRight, ""},
      {"no row is empty", "List_id=99", BiDiMode::RightToLeft, ""},
  };
  for (const auto& tc : cases) {
    provokeFailure();
    EXPECT_EQ(conn().NameLookup("List_Names", tc.criteria, tc.order), tc.expected) << tc.label;
    EXPECT_EQ(conn().ErrorMessage(), "") << tc.label;
  }

  EXPECT_EQ(conn().NameLookup("Firms", "Firm_id=1", BiDiMode::RightToLeft), "اسم المنشأة");
  // The exception to helpers that never raise: a table without the column for the reading order
  // ends the event with web::Abandon. The line above works on the same table because right to left
  // needs only Name_a.
  EXPECT_THROW(conn().NameLookup("Firms", "Firm_id=1", BiDiMode::LeftToRight), web::Abandon)
      << "Firms has no English name column: the event is abandoned";
}

// The counter records requests, not open connections: it can stand at 3 while the connection is
// closed, and one Close ends the connection whatever the count is.
TEST_P(X11LookupTest, TheUseCounterFollowsOpenRequestsAndCloses) {
  // A connection of its own, so that the count starts from 0 and not from what the fixture has
  // already opened.
  Tx11AdoConnection c("Counted");
  c.SetConnectParams(params());
  struct Step {
    const char* label;
    std::function<void()> act;
    std::int32_t users;
    bool connected;
  };
  // Each step goes on from the state the one before it left, so the order is part of the test. At
  // 3 users, SetConnected(false) goes up to 4 and its close back to 3; the next Close finds the
  // connection closed and takes nothing, so opening again gives 4.
  const std::vector<Step> steps = {
      {"a new connection", [] {}, 0, false},
      {"Open opens", [&] { c.Open(); }, 1, true},
      {"Open while open counts one more", [&] { c.Open(); }, 2, true},
      {"Connected := true while open counts one more", [&] { c.SetConnected(true); }, 3, true},
      {"Connected := false counts one, then the close takes one", [&] { c.SetConnected(false); }, 3, false},
      {"Close while closed changes nothing", [&] { c.Close(); }, 3, false},
      {"Connected := true opens", [&] { c.SetConnected(true); }, 4, true},
      {"Close takes one", [&] { c.Close(); }, 3, false},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(c.TotalUsers(), s.users) << s.label;
    EXPECT_EQ(c.Connected(), s.connected) << s.label;
  }
}

// Both datasets stay alive to the end, because the last part checks that Refresh on the connection
// reaches every one it has handed out.
TEST_P(X11LookupTest, OpenRecordSetGivesReadOnlyOrEditableDatasetsThatRefreshFollows) {
  auto ro = conn().OpenRecordSet("SELECT Curr_id, Name_a, Factor FROM Table_01 ORDER BY Curr_id", true);
  ASSERT_NE(ro, nullptr) << conn().ErrorMessage();
  ASSERT_EQ(ro->recordCount(), 1u);
  EXPECT_TRUE(SameTypedValue(Value(Money::fromUnits(1)), ro->field("Factor")));
  // The flag passed to OpenRecordSet decides this: true refuses edit() at once, before any field
  // is touched.
  EXPECT_THROW(ro->edit(), db::Error);

  auto rw = conn().OpenRecordSet("SELECT Curr_id, Name_a FROM Table_01", false);
  ASSERT_NE(rw, nullptr);
  rw->edit();
  rw->setField("Name_a", Value("دولار"));
  rw->post();
  // Read back with a separate statement, since the dataset's own field would show the new text
  // even if post() had not written it.
  EXPECT_EQ(conn().DLookup("Table_01", "Name_a", "Curr_id=1"), Value("دولار"));

  // Changes the row from outside. By now it has been changed twice, and the read-only dataset
  // still shows the name from its first read, so nothing but Refresh brings it up to date.
  auto other = another();
  ASSERT_TRUE(other->Exec("UPDATE Table_01 SET Name_a = 'يورو' WHERE Curr_id = 1"));
  EXPECT_EQ(ro->field("Name_a"), Value("ريال سعودي")) << "a dataset holds the rows it read";
  conn().Refresh();
  EXPECT_EQ(ro->field("Name_a"), Value("يورو"));
  EXPECT_EQ(rw->field("Name_a"), Value("يورو"));
}

// Needs no accounting schema, so it stands outside the fixture and uses only a small SQLite file.
TEST(X11ConnLifetime, ADatasetThatOutlivesItsConnectionFailsCleanly) {
  testsupport::TempDir dir;
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dir.path() / "t.db";
  // The directory is new and holds no database yet, so the file has to be created when the
  // connection opens.
  p.create = true;
  // Declared outside the block so that it is still there after the connection has been destroyed
  // at the block's end.
  std::unique_ptr<db::DataSet> ds;
  {
    Tx11AdoConnection c;
    c.SetConnectParams(p);
    c.Open();
    ASSERT_TRUE(c.Exec("CREATE TABLE T (Id INTEGER PRIMARY KEY); INSERT INTO T VALUES (1)"));
    ds = c.OpenRecordSet("SELECT Id FROM T", true);
    ASSERT_NE(ds, nullptr);
  }
  EXPECT_EQ(ds->recordCount(), 1u) << "the rows read stay";
  // Reading again needs the connection, and its absence has to show as a db::Error, not as a use
  // of the destroyed object.
  EXPECT_THROW(ds->refresh(), db::Error);
}

// Follows one lease through its life: taken by Open, given back by ReleaseConnection, taken again
// by the next call. Being connected and holding a lease are two separate states.
TEST_P(X11LookupTest, APooledConnectionHoldsItsLeaseUntilReleased) {
  // With room for a single connection, a lease that was not given back would leave none for the
  // next call.
  auto pool = std::make_shared<db::Pool>(params(), db::PoolOptions{.maxSize = 1});
  Tx11AdoConnection c("Pooled");
  c.SetPool(pool);
  c.Open();
  EXPECT_EQ(pool->leasedCount(), 1u);
  EXPECT_EQ(c.DCount("Firms", ""), 1);
  EXPECT_TRUE(c.ReleaseConnection());
  EXPECT_EQ(pool->leasedCount(), 0u);
  EXPECT_TRUE(c.Connected()) << "giving the lease back does not close the component";

  EXPECT_EQ(c.DCount("Accounts", "Parent_id=102"), 5) << "the next call leases again";
  EXPECT_EQ(pool->leasedCount(), 1u);
  {
    // The block ends the transaction object before the next release, which then succeeds. While it
    // is open, giving the lease back would hand unfinished work to another holder, so the answer
    // is false and the lease stays.
    db::Transaction tx(c.Database());
    EXPECT_FALSE(c.ReleaseConnection()) << "never in the middle of a transaction";
    tx.commit();
  }
  EXPECT_TRUE(c.ReleaseConnection());
  c.Close();
  EXPECT_EQ(pool->leasedCount(), 0u);

  Tx11AdoConnection d("Pooled2");
  d.SetPool(pool);
  // Credentials given to Open are refused when a pool is set, and the refused call must leave the
  // component closed.
  EXPECT_THROW(d.Open("someone", "secret"), db::Error) << "a pool has its own credentials";
  EXPECT_FALSE(d.Connected());
}

// The end of an event: nothing open may reach the next event, and a
// connection that transaction objects still point at never reaches another
// holder.
TEST_P(X11LookupTest, AtTheEndOfAnEventTheLeaseGoesBackAndAnOpenTransactionIsUndone) {
  // Two places are needed: further down one connection is set aside while the next statement
  // leases another. With one place that statement would have none to lease.
  auto pool = std::make_shared<db::Pool>(params(), db::PoolOptions{.maxSize = 2});
  // Counted over a plain connection outside the pool, before anything is deleted, so the number to
  // compare with does not depend on the leases under test.
  const std::int64_t firms = [&] {
    Tx11AdoConnection probe("Probe");
    probe.SetConnectParams(params());
    probe.Open();
    return probe.DCount("Firms", "");
  }();
  {
    Tx11AdoConnection c("Session");
    c.SetPool(pool);
    c.Open();
    // The result tells whether an open transaction had to be undone, not whether a lease was given
    // back: here it is false although the lease is returned.
    EXPECT_FALSE(c.ReleaseAfterEvent()) << "an idle lease just goes back";
    EXPECT_FALSE(c.HoldsLease());
    EXPECT_EQ(pool->leasedCount(), 0u);
    EXPECT_FALSE(c.ReleaseAfterEvent()) << "nothing leased, nothing to do";

    // Begun as plain SQL, so no Transaction object knows of it; the release has to find the open
    // transaction on the connection itself.
    c.Database().execRaw("BEGIN");
    ASSERT_TRUE(c.Exec("DELETE FROM Firms"));
    EXPECT_TRUE(c.ReleaseAfterEvent()) << "a BEGIN sent as a statement is rolled back";
    EXPECT_EQ(pool->leasedCount(), 0u) << "nothing refers to it: it goes back to the pool";
    EXPECT_EQ(c.DCount("Firms", ""), firms);

    // Held in an optional so that the test can end the object with reset() in the middle of the
    // block, after the connection has already been taken away from under it.
    std::optional<db::Transaction> tx;
    tx.emplace(c.Database());
    ASSERT_TRUE(c.Exec("DELETE FROM Firms"));
    // The delete is rolled back here as well, but this connection cannot return to the pool: tx
    // still points at it, and another holder could then have its work ended by tx.
    EXPECT_TRUE(c.ReleaseAfterEvent());
    EXPECT_EQ(pool->leasedCount(), 1u) << "set aside while a transaction object refers to it";
    EXPECT_EQ(c.DCount("Firms", ""), firms) << "the next statement leases another connection and sees no delete";
    EXPECT_EQ(pool->leasedCount(), 2u);
    // A commit that quietly did nothing would let the caller believe the delete was saved, so it
    // has to throw.
    EXPECT_THROW(tx->commit(), db::Error) << "the ended transaction cannot commit on the next event";
    tx.reset();
    // Two leases are out at this point. The current one has no open transaction and goes back,
    // hence false and a count of 1; the set-aside one stays out, even though tx is gone, until c
    // itself is destroyed.
    EXPECT_FALSE(c.ReleaseAfterEvent());
    EXPECT_EQ(pool->leasedCount(), 1u);
  }
  EXPECT_EQ(pool->leasedCount(), 0u) << "the set-aside connection goes back with its holder";
}

}  // namespace
