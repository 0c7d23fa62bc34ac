// Connections on both engines: typed values, bound markers, transactions and
// tolerant statements, scripts, dialect pieces, metadata, logging.
#include "tests/db/dblayer/DbFixture.h"
#include "tests/support/BooksDb.h"

#include <thread>

namespace connection_test {

using namespace db;
using dbtest::DbFixture;

// Several tests create a table named T, and the metadata test counts exactly its own two tables,
// so each test relies on starting with an empty database. Where the engines spell a column type
// differently, the SQL takes it from money() or type().
class ConnectionTest : public DbFixture {};
TEST_ON_BOTH_ENGINES(ConnectionTest);

// Time parts left out are 0, so dt(2024, 1, 31) is midnight at the start of that day.
DateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return DateTime::fromParts(y, mo, d, h, mi, s, ms).value();
}

TEST_P(ConnectionTest, EveryValueTypeRoundTripsThroughTableColumns) {
  script("CREATE TABLE Kinds (Id INTEGER PRIMARY KEY, Small SMALLINT, Big BIGINT, Amount " + money() +
         ", Ratio " + type(ColumnKind::Float) + ", Name VARCHAR(50), Notes " + type(ColumnKind::Text) +
         ", Stamp " + type(ColumnKind::DateTime) + ", Data " + type(ColumnKind::Blob) + ")");
  // The zero bytes at the start and in the middle would cut the value short if it were handled as
  // a C string.
  Blob bytes{{0x00, 0xff, 0x10, 0x00, 0x7f}};
  const std::string arabic = "\xd8\xa7\xd9\x84\xd8\xb5\xd9\x86\xd8\xaf\xd9\x88\xd9\x82";  // the cash box
  // The values sit where a conversion would lose something: the smallest 16-bit and the largest
  // 64-bit integer, an amount with four decimals, 0.1 which has no exact binary form, quotes with
  // a semicolon, and a time with milliseconds on a leap day.
  c().exec("INSERT INTO Kinds (Id, Small, Big, Amount, Ratio, Name, Notes, Stamp, Data) "
           "VALUES (:Id, :Small, :Big, :Amount, :Ratio, :Name, :Notes, :Stamp, :Data)",
           {{"Id", 1},
            {"Small", -32768},
            {"Big", std::int64_t{9223372036854775807}},
            {"Amount", Money::parseOrThrow("-123456789.0123")},
            {"Ratio", 0.1},
            {"Name", arabic},
            {"Notes", "line 1\nline 2 'quoted' ;"},
            {"Stamp", dt(2024, 2, 29, 23, 59, 58, 125)},
            {"Data", bytes}});
  // Row 2 sets nothing but the key, so its other eight columns must come back as null and not as 0
  // or empty text.
  c().exec("INSERT INTO Kinds (Id) VALUES (2)");

  // Column types are known before any row is read.
  struct Expect {
    const char* column;
    FieldType type;
  } expected[] = {{"Id", FieldType::Integer},      {"Small", FieldType::Integer}, {"Big", FieldType::Integer},
                  {"Amount", FieldType::Money},    {"Ratio", FieldType::Float},   {"Name", FieldType::Text},
                  {"Notes", FieldType::Text},      {"Stamp", FieldType::DateTime}, {"Data", FieldType::Blob}};
  // describe() is given the text alone; :Id has no value here, and that must not be an error.
  auto described = c().describe("SELECT * FROM Kinds WHERE Id = :Id");
  ASSERT_EQ(described.size(), std::size(expected));
  for (std::size_t i = 0; i < described.size(); ++i) {
    EXPECT_TRUE(equalsIgnoreCase(described[i].name, expected[i].column)) << described[i].name;
    EXPECT_EQ(described[i].type, expected[i].type) << expected[i].column;
    EXPECT_FALSE(described[i].isComputed) << expected[i].column;
  }
  // Entry 5 is Name. Its engine type keeps the declared length, while the general type above is
  // plain Text.
  EXPECT_TRUE(equalsIgnoreCase(described[5].engineType, "varchar(50)")) << described[5].engineType;

  RecordSet rs = c().query("SELECT * FROM Kinds ORDER BY Id");
  ASSERT_EQ(rs.size(), 2u);
  // Columns are looked up without regard to case, so "small" and "BIG" find Small and Big.
  EXPECT_EQ(rs[0]["small"].asInt(), -32768);
  EXPECT_EQ(rs[0]["BIG"].asInt(), std::int64_t{9223372036854775807});
  EXPECT_EQ(rs[0]["Amount"].asMoney().toString(), "-123456789.0123");
  EXPECT_EQ(rs[0]["Ratio"].asDouble(), 0.1);
  EXPECT_EQ(rs[0]["Name"].asText(), arabic);
  EXPECT_EQ(rs[0]["Notes"].asText(), "line 1\nline 2 'quoted' ;");
  EXPECT_EQ(rs[0]["Stamp"].asDateTime(), dt(2024, 2, 29, 23, 59, 58, 125));
  EXPECT_EQ(rs[0]["Data"].asBlob(), bytes);
  for (const char* col : {"Small", "Big", "Amount", "Ratio", "Name", "Notes", "Stamp", "Data"})
    EXPECT_TRUE(rs[1][col].isNull()) << col;
  EXPECT_EQ(rs.columnIndex("aMoUnT"), 3u);
  EXPECT_THROW(rs.columnIndex("Missing"), Error);
}

TEST_P(ConnectionTest, AccountNumbersStayExactInt64) {
  script("CREATE TABLE Accounts (Acc_id BIGINT PRIMARY KEY, Parent_id INTEGER, Acc_code VARCHAR(24))");
  // The first two numbers are neighbours, so an error of one would find the wrong row. The last is
  // beyond 2^53, where a double can no longer hold each integer, and one below the 64-bit maximum,
  // so that Acc_id + 1 still fits.
  const std::int64_t numbers[] = {922337203685477, 922337203685476, 900000000000001, 9223372036854775806};
  for (std::int64_t n : numbers)
    c().exec("INSERT INTO Accounts (Acc_id, Parent_id, Acc_code) VALUES (:id, 0, :code)",
             {{"id", n}, {"code", std::to_string(n)}});
  for (std::int64_t n : numbers) {
    RecordSet rs = c().query("SELECT Acc_id, Acc_id + 1 AS Next_id, Acc_code FROM Accounts WHERE Acc_id = :id",
                             {{"id", n}});
    ASSERT_EQ(rs.size(), 1u) << n;
    EXPECT_EQ(rs[0]["Acc_id"].type(), FieldType::Integer);
    EXPECT_EQ(rs[0]["Acc_id"].asInt(), n);
    EXPECT_EQ(rs[0]["Next_id"].asInt(), n + 1);
    EXPECT_EQ(rs[0]["Acc_code"].asText(), std::to_string(n));
  }
  // The limit of 10^15 shuts out 9223372036854775806; of the three numbers left, 922337203685477
  // is the largest.
  EXPECT_EQ(c().query("SELECT MAX(Acc_id) FROM Accounts WHERE Acc_id < :lim", {{"lim", std::int64_t{1000000000000000}}})
                .scalar()
                .asInt(),
            922337203685477);
}

TEST_P(ConnectionTest, MarkersBindByNameAndPosition) {
  script("CREATE TABLE T (Firm_id SMALLINT, Name VARCHAR(20)); INSERT INTO T VALUES (1, 'a:b'); "
         "INSERT INTO T VALUES (2, 'x'); INSERT INTO T VALUES (3, '::y')");
  struct Case {
    const char* label;
    const char* sql;
    Params params;
    std::vector<std::int64_t> firms;
  } cases[] = {
      {"repeated name in any case", "SELECT Firm_id FROM T WHERE Firm_id = :Firm OR Firm_id = :FIRM + 1 ORDER BY 1",
       {{"firm", 1}}, {1, 2}},
      {"marker-like text in a literal", "SELECT Firm_id FROM T WHERE Name = 'a:b' AND Firm_id = :f", {{"f", 1}}, {1}},
      {"cast beside a marker", "SELECT Firm_id FROM T WHERE CAST(Firm_id AS TEXT) = CAST(:f AS TEXT)", {{"f", 3}},
       {3}},
      {"positional slots", "SELECT Firm_id FROM T WHERE Firm_id IN (?, ?) ORDER BY 1", Params::positional({3, 1}),
       {1, 3}},
      {"at slots", "SELECT Firm_id FROM T WHERE Firm_id > @ AND Name <> @ ORDER BY 1",
       Params::positional({1, "x"}).withAtSlots(), {3}},
      {"text value with quotes and semicolons", "SELECT Firm_id FROM T WHERE Name = :n", {{"n", "x'; DROP TABLE T;--"}},
       {}},
  };
  // Twice, with enough other statements between the rounds to push every
  // parse of the first round out of the connection's memory of them.
  for (int round = 0; round < 2; ++round) {
    // Two cases traced: with firm = 1 the repeated marker gives Firm_id = 1 OR Firm_id = 1 + 1,
    // hence firms 1 and 2. With the at slots 1 and 'x', firms 2 and 3 pass the first test and the
    // name 'x' drops firm 2, which leaves 3.
    for (const auto& cs : cases) {
      RecordSet rs = c().query(cs.sql, cs.params);
      std::vector<std::int64_t> got;
      for (auto row : rs) got.push_back(row[0].asInt());
      EXPECT_EQ(got, cs.firms) << cs.label << ", round " << round;
    }
    // k is written into the text and not bound, which makes 40 different statements; the bound
    // round is added to it, so round 1 with k = 39 gives 40.
    for (int k = 0; k < 40; ++k)
      EXPECT_EQ(c().query("SELECT :v + " + std::to_string(k) + " AS S", {{"v", round}}).scalar().asInt(), round + k);
  }
  const std::string atSql = "SELECT Firm_id FROM T WHERE Firm_id > @ AND Name <> @ ORDER BY 1";
  EXPECT_EQ(c().query(atSql, Params::positional({1, "x"}).withAtSlots()).size(), 1u);
  EXPECT_FALSE(c().tryQuery(atSql, Params::positional({1, "x"})).has_value())
      << "the same text without at slots is parsed apart: its @ are no markers";
  // The case with DROP TABLE in its value ran twice by now; T still exists because a bound value
  // stays data.
  EXPECT_TRUE(c().tableExists("T"));

  try {
    // A value is supplied, but under another name. The error must be of the Parameter kind and
    // name the marker with its colon, so the caller can tell which one was left out.
    c().query("SELECT * FROM T WHERE Firm_id = :Missing", {{"Other", 1}});
    ADD_FAILURE() << "a marker without a value must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Parameter);
    EXPECT_NE(c().lastError().find(":Missing"), std::string::npos) << c().lastError();
  }
}

TEST_P(ConnectionTest, TransactionsCommitOrRollBackAndNest) {
  script("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  {
    Transaction tx(c());
    c().exec("INSERT INTO T VALUES (1)");
    tx.commit();
  }
  {
    Transaction tx(c());
    // Leaving the block without commit() rolls back, so row 2 must be absent at the end.
    c().exec("INSERT INTO T VALUES (2)");
  }  // not committed
  {
    Transaction outer(c());
    c().exec("INSERT INTO T VALUES (3)");
    {
      // A Transaction opened inside another raises the depth to 2 and can be undone alone: row 4
      // goes, row 3 stays.
      Transaction inner(c());
      EXPECT_EQ(c().transactionDepth(), 2);
      c().exec("INSERT INTO T VALUES (4)");
    }  // inner rolled back alone
    {
      // release() keeps row 5 as part of the outer transaction; it becomes permanent only with
      // outer.commit().
      Savepoint sp(c());
      c().exec("INSERT INTO T VALUES (5)");
      sp.release();
    }
    outer.commit();
  }
  EXPECT_FALSE(c().inTransaction());
  std::vector<std::int64_t> ids;
  for (auto row : c().query("SELECT Id FROM T ORDER BY Id")) ids.push_back(row[0].asInt());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 5}));
  // The outer transaction has ended by now, so the constructor itself has to throw.
  EXPECT_THROW(Savepoint sp(c()), Error) << "a savepoint needs a transaction";
}

TEST_P(ConnectionTest, ToleratedFailureInsideATransactionKeepsTheOtherStatements) {
  script("CREATE TABLE T (Id INTEGER PRIMARY KEY, Name VARCHAR(10))");
  Transaction tx(c());
  c().exec("INSERT INTO T VALUES (1, 'one')");
  // tryExec() reports the duplicate key as an empty result instead of an exception. PostgreSQL by
  // itself refuses further statements after an error in a transaction, so the connection has to
  // undo the failed one alone for the UPDATE below to work.
  auto dup = c().tryExec("INSERT INTO T VALUES (1, 'again')");
  EXPECT_FALSE(dup.has_value());
  EXPECT_FALSE(c().lastError().empty());
  auto bad = c().tryQuery("SELECT * FROM No_Such_Table");
  EXPECT_FALSE(bad.has_value());
  auto ok = c().tryExec("UPDATE T SET Name = 'first' WHERE Id = 1");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 1);
  c().exec("INSERT INTO T VALUES (2, 'two')");
  EXPECT_FALSE(c().isTransactionFailed());
  tx.commit();

  // A second connection sees nothing but committed data, so this proves that the commit really
  // took place.
  RecordSet rs = another()->query("SELECT Id, Name FROM T ORDER BY Id");
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0]["Name"].asText(), "first");
  EXPECT_EQ(rs[1]["Name"].asText(), "two");
}

TEST_P(ConnectionTest, UntoleratedFailurePoisonsTheTransactionOnBothEngines) {
  script("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  {
    Transaction tx(c());
    c().exec("INSERT INTO T VALUES (1)");
    // The same duplicate key as in the test above, but through exec(), which throws and marks the
    // transaction as failed. SQLite by itself would let the transaction go on; the test demands
    // PostgreSQL's stricter rule on both engines.
    try {
      c().exec("INSERT INTO T VALUES (1)");
      ADD_FAILURE() << "duplicate key accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Constraint);
    }
    EXPECT_TRUE(c().isTransactionFailed());
    try {
      // Key 2 is free, so nothing but the failed state can refuse this insert.
      c().exec("INSERT INTO T VALUES (2)");
      ADD_FAILURE() << "a statement ran in a failed transaction";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TransactionFailed);
    }
    try {
      // commit() must throw too; if it returned normally, the caller would believe that row 1 had
      // been saved.
      tx.commit();
      ADD_FAILURE() << "a failed transaction committed";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TransactionFailed);
    }
  }
  EXPECT_FALSE(c().inTransaction());
  // The rollback at the end of the block took row 1 with it, although its own insert had
  // succeeded.
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM T").scalar().asInt(), 0);
  c().exec("INSERT INTO T VALUES (7)");  // usable again after the rollback
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM T").scalar().asInt(), 1);
}

TEST_P(ConnectionTest, ScriptsStopAtTheFirstFailure) {
  script("CREATE TABLE T (Id INTEGER PRIMARY KEY, Note VARCHAR(20))");
  // The semicolon in 'a;b' and the dashes in '--x' belong to literals and must not split or cut a
  // statement. The empty pieces between semicolons are not counted, so two statements have run
  // when the duplicate key stops the script before row 3.
  auto r = c().runScript("INSERT INTO T VALUES (1, 'a;b'); ;  ; INSERT INTO T VALUES (2, '--x');"
                         "INSERT INTO T VALUES (1, 'dup'); INSERT INTO T VALUES (3, 'never')");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.statementsRun, 2u);
  EXPECT_EQ(r.failedStatement, "INSERT INTO T VALUES (1, 'dup')");
  EXPECT_EQ(c().lastError(), r.error);
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM T").scalar().asInt(), 2) << "earlier statements stay done";
  EXPECT_EQ(c().query("SELECT Note FROM T WHERE Id = 1").scalar().asText(), "a;b");
  // exec() returns the number of rows the statement touched; setting Note to itself still counts
  // both rows.
  EXPECT_EQ(c().exec("UPDATE T SET Note = Note WHERE Id >= 1"), 2);
  EXPECT_EQ(c().execRaw("CREATE INDEX T_Note ON T (Note)"), 0) << "a statement that changes no rows";

  // The first insert succeeds and the second repeats its key, so row 4 has to disappear again with
  // the rollback.
  auto all = c().runScriptInTransaction("INSERT INTO T VALUES (4, 'x'); INSERT INTO T VALUES (4, 'y')");
  EXPECT_FALSE(all.ok);
  EXPECT_FALSE(c().inTransaction());
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM T WHERE Id = 4").scalar().asInt(), 0) << "all or nothing";

  EXPECT_TRUE(c().runScript("").ok);
  EXPECT_TRUE(c().runScriptInTransaction("INSERT INTO T VALUES (5, 'x');\n-- end\n").ok);
  // Rows 1 and 2 from the first script and row 5 from the last make three; the comment after the
  // last semicolon does no harm.
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM T").scalar().asInt(), 3);
}

TEST_P(ConnectionTest, BuiltinFunctionScriptIsIdempotent) {
  auto again = c().runScript(postgresBuiltinFunctionsSql());
  // On SQLite the outcome of the script is left unchecked; the query after it must work on both
  // engines.
  if (isPg()) {
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.statementsRun, 3u);
  }
  // One value serves the three :d markers, and its hour, 13, must not affect the date parts.
  RecordSet rs = c().query("SELECT YEAR(:d) AS y, MONTH(:d) AS m, DAY(:d) AS d",
                           {{"d", dt(2023, 7, 9, 13)}});
  EXPECT_EQ(rs[0]["y"].asInt(), 2023);
  EXPECT_EQ(rs[0]["m"].asInt(), 7);
  EXPECT_EQ(rs[0]["d"].asInt(), 9);
}

TEST_P(ConnectionTest, DateExpressionsAgreeOnBothEngines) {
  const Dialect& d = c().dialect();
  script("CREATE TABLE Periods (Period_id SMALLINT, Date_start " + type(ColumnKind::DateTime) + ")");
  struct Row {
    int id;
    // The times lie at the edges of a day: 23:59:59.999 must not round up into 1 March, and one
    // millisecond past midnight still belongs to 31 December. Period 4 has no date.
    std::optional<DateTime> start;
  } rows[] = {{1, dt(2024, 1, 31)}, {2, dt(2024, 2, 29, 23, 59, 59, 999)}, {3, dt(1999, 12, 31, 0, 0, 0, 1)},
              {4, std::nullopt}};
  for (const auto& r : rows)
    c().exec("INSERT INTO Periods VALUES (:id, :s)", {{"id", r.id}, {"s", r.start ? Value(*r.start) : Value()}});

  // n comes from the dialect's own expression and n2 from plain arithmetic, and both must agree:
  // 2024 * 10000 + 2 * 100 + 29 = 20240229.
  RecordSet rs = c().query("SELECT Period_id, " + d.yearOf("Date_start") + " AS y, " + d.monthOf("Date_start") +
                           " AS m, " + d.dayOf("Date_start") + " AS dd, " + d.dateNumber("Date_start") +
                           " AS n, (YEAR(Date_start) * 10000 + MONTH(Date_start) * 100 + DAY(Date_start)) AS n2 "
                           "FROM Periods ORDER BY Period_id");
  const std::int64_t expected[][4] = {{2024, 1, 31, 20240131}, {2024, 2, 29, 20240229}, {1999, 12, 31, 19991231}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rs[i]["y"].asInt(), expected[i][0]) << i;
    EXPECT_EQ(rs[i]["m"].asInt(), expected[i][1]) << i;
    EXPECT_EQ(rs[i]["dd"].asInt(), expected[i][2]) << i;
    EXPECT_EQ(rs[i]["n"].asInt(), expected[i][3]) << i;
    EXPECT_EQ(rs[i]["n2"].asInt(), expected[i][3]) << i;
  }
  // A missing date must stay null through each expression; a 0 would look like a real date number.
  for (const char* col : {"y", "m", "dd", "n", "n2"}) EXPECT_TRUE(rs[3][col].isNull()) << col;

  // Both bounds are included. The last millisecond of 29 February still gives 20240229, so period
  // 2 is found; 1999 lies below the range and the null matches nothing.
  RecordSet between = c().query("SELECT Period_id FROM Periods WHERE " + d.dateNumber("Date_start") +
                                " BETWEEN :a AND :b ORDER BY Period_id",
                                {{"a", 20240131}, {"b", 20240229}});
  ASSERT_EQ(between.size(), 2u);
  EXPECT_EQ(between[1][0].asInt(), 2);

  Value now = c().query("SELECT " + d.currentDateTime() + " AS now").scalar();
  // convertTo() settles the type, so the comparison doesn't depend on how the engine hands over
  // its current time.
  Value asDate = now.convertTo(FieldType::DateTime);
  EXPECT_GT(asDate.asDateTime(), dt(2020, 1, 1));
}

TEST_P(ConnectionTest, CaseInsensitiveLikeAndNullOrderingAreWrittenOut) {
  const Dialect& d = c().dialect();
  script("CREATE TABLE Names (Id INTEGER, Name VARCHAR(30)); INSERT INTO Names VALUES (1, 'Cash Box'); "
         "INSERT INTO Names VALUES (2, 'CASH 100%'); INSERT INTO Names VALUES (3, 'cash_x'); "
         "INSERT INTO Names VALUES (4, NULL); INSERT INTO Names VALUES (5, 'bank')");
  // escapeLike() makes % and _ stand for themselves. Unescaped, "cash_%" would also find 'Cash
  // Box' and 'CASH 100%', since _ matches the space. The last case looks for a name that is
  // exactly "cash%", and there is none.
  struct Case {
    const char* label;
    std::string pattern;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"prefix in another case", "cash%", {1, 2, 3}},
      {"literal percent", "%" + escapeLike("100%"), {2}},
      {"literal underscore", escapeLike("cash_") + "%", {3}},
      {"underscore as wildcard", "cash_x", {3}},
      {"no match", escapeLike("cash%"), {}},
  };
  for (const auto& cs : cases) {
    std::vector<std::int64_t> got;
    for (auto row : c().query("SELECT Id FROM Names WHERE " + d.likeCi("Name", ":p") + " ORDER BY Id",
                              {{"p", cs.pattern}}))
      got.push_back(row[0].asInt());
    EXPECT_EQ(got, cs.ids) << cs.label;
  }
  auto order = [&](SortOrder o, NullsOrder n) {
    std::vector<std::int64_t> ids;
    for (auto row : c().query("SELECT Id FROM Names ORDER BY " + d.orderTerm("Name", o, n) + d.limit(3)))
      ids.push_back(row[0].asInt());
    return ids;
  };
  // The names sort by character code, capitals before small letters: 'CASH 100%', 'Cash Box',
  // 'bank', 'cash_x'. With the null first, the limit of three gives 4, 2, 1; descending with the
  // null last gives 3, 5, 1.
  EXPECT_EQ(order(SortOrder::Ascending, NullsOrder::First), (std::vector<std::int64_t>{4, 2, 1}));
  EXPECT_EQ(order(SortOrder::Descending, NullsOrder::Last), (std::vector<std::int64_t>{3, 5, 1}));
}

TEST_P(ConnectionTest, MetadataKnowsTablesColumnsAndKeys) {
  script("CREATE TABLE Journals_2 (Firm_id SMALLINT, Journal_id INTEGER, Acc_id BIGINT, Cost_id SMALLINT, "
         "Debits " + money() + ", Remarks VARCHAR(100));"
         "CREATE UNIQUE INDEX Journals_2Key_0 ON Journals_2 (Firm_id, Journal_id, Acc_id, Cost_id);"
         "CREATE INDEX Journals_2Key_1 ON Journals_2 (Acc_id);"
         "CREATE TABLE secUsers (User_id INTEGER PRIMARY KEY, User_name VARCHAR(50));"
         "CREATE UNIQUE INDEX secUsers_name ON secUsers (lower(User_name))");
  // Indexes must not be counted as tables.
  auto tables = c().tables();
  EXPECT_EQ(tables.size(), 2u);
  EXPECT_TRUE(c().tableExists("JOURNALS_2"));
  EXPECT_TRUE(c().tableExists("secusers"));
  EXPECT_FALSE(c().tableExists("Journals"));
  EXPECT_TRUE(c().columnExists("Journals_2", "REMARKS"));
  EXPECT_FALSE(c().columnExists("Journals_2", "Credits"));
  EXPECT_EQ(c().columnType("Journals_2", "Debits"), FieldType::Money);
  EXPECT_EQ(c().columnType("Journals_2", "Acc_id"), FieldType::Integer);
  // The argument has to be a table's name; text with a second statement in it must raise an error.
  EXPECT_THROW(c().columns("Journals_2; DROP TABLE secUsers"), Error);

  KeyInfo j = c().keys("Journals_2");
  EXPECT_TRUE(j.primaryKey.empty());
  ASSERT_EQ(j.uniqueIndexes.size(), 1u) << "the plain index is not unique";
  EXPECT_TRUE(equalsIgnoreCase(j.uniqueIndexes[0].first, "Journals_2Key_0"));
  // Each entry pairs the index name with its columns in index order, so position 2 is Acc_id.
  ASSERT_EQ(j.uniqueIndexes[0].second.size(), 4u);
  EXPECT_TRUE(equalsIgnoreCase(j.uniqueIndexes[0].second[2], "Acc_id"));

  KeyInfo u = c().keys("secUsers");
  ASSERT_EQ(u.primaryKey.size(), 1u);
  EXPECT_TRUE(equalsIgnoreCase(u.primaryKey[0], "User_id"));
  // The primary key is not repeated here either; it is reported in primaryKey alone.
  EXPECT_TRUE(u.uniqueIndexes.empty()) << "an index on an expression identifies no column";
}

TEST_P(ConnectionTest, ForeignKeysAreEnforcedAndSqliteRunsInWalMode) {
  script("CREATE TABLE Firms (Firm_id SMALLINT PRIMARY KEY);"
         "CREATE TABLE Years (Firm_id SMALLINT REFERENCES Firms (Firm_id), Year_id SMALLINT);"
         "INSERT INTO Firms VALUES (1)");
  c().exec("INSERT INTO Years VALUES (1, 1)");
  try {
    // SQLite checks REFERENCES only when foreign keys are switched on for the connection, so this
    // insert also shows that they are.
    c().exec("INSERT INTO Years VALUES (2, 1)");
    ADD_FAILURE() << "a year of a firm that does not exist";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Constraint);
  }
  if (!isPg()) {
    EXPECT_EQ(c().queryRaw("PRAGMA journal_mode").scalar().asText(), "wal");
  }
}

TEST_P(ConnectionTest, DeclaredTypesOverrideTheSchema) {
  script("CREATE TABLE Vouchers (Trans_id SMALLINT, Trans_date INTEGER, Deleted SMALLINT);"
         "INSERT INTO Vouchers VALUES (1, 20240131, 1); INSERT INTO Vouchers VALUES (2, 0, 0)");
  // The last argument declares types by column name in any case. Both columns are plain integers
  // in the table, and the declaration alone makes 20240131 an IntDate and 1 a Flag.
  RecordSet rs = c().query("SELECT Trans_id, Trans_date, Deleted FROM Vouchers ORDER BY Trans_id", {},
                           {{"trans_date", FieldType::IntDate}, {"DELETED", FieldType::Flag}});
  EXPECT_EQ(rs.column(1).type, FieldType::IntDate);
  EXPECT_EQ(rs[0]["Trans_date"].asIntDate(), db::IntDate{20240131});
  EXPECT_EQ(rs[0]["Deleted"].type(), FieldType::Flag);
  EXPECT_TRUE(rs[0]["Deleted"].asFlag());
  EXPECT_FALSE(rs[1]["Deleted"].asFlag());
  EXPECT_EQ(rs[0]["Trans_id"].type(), FieldType::Integer) << "undeclared columns keep their own type";
  // In the other direction, a bound true has to compare equal to the 1 in a SMALLINT column.
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM Vouchers WHERE Deleted = :d", {{"d", true}}).scalar().asInt(), 1);
}

TEST_P(ConnectionTest, LogKeepsMarkersAndNeverValues) {
  std::vector<std::string> lines;
  c().setLog([&](std::string_view l) { lines.emplace_back(l); }, LogLevel::Statements);
  script("CREATE TABLE Users (Name VARCHAR(20) PRIMARY KEY, Pass VARCHAR(40))");
  c().exec("INSERT INTO Users VALUES (:Name, :Pass)", {{"Name", "admin"}, {"Pass", "s3cret-Value"}});
  // Repeating the primary key forces an error line into the log, so the loop below checks failed
  // statements for the password as well as successful ones.
  EXPECT_THROW(c().exec("INSERT INTO Users VALUES (:Name, :Pass)", {{"Name", "admin"}, {"Pass", "s3cret-Value"}}),
               Error);
  bool sawMarkers = false, sawError = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("s3cret-Value"), std::string::npos) << l;
    sawMarkers = sawMarkers || l.find(":Pass") != std::string::npos;
    sawError = sawError || l.starts_with("SQL error: ");
  }
  // Without these two checks an empty log would pass the test.
  EXPECT_TRUE(sawMarkers);
  EXPECT_TRUE(sawError);
}

TEST_P(ConnectionTest, QueriesLeaveNoCursorOpen) {
  script("CREATE TABLE T (Id INTEGER); INSERT INTO T VALUES (1); INSERT INTO T VALUES (2)");
  // rs stays in scope across the DROP, so it must own its rows and not read them from a live
  // statement.
  RecordSet rs = c().query("SELECT Id FROM T ORDER BY Id");
  EXPECT_EQ(rs.size(), 2u);
  // SQLite refuses to drop a table that an unfinished statement still reads.
  c().execRaw("DROP TABLE T");
  EXPECT_FALSE(c().tableExists("T"));
  EXPECT_EQ(rs[1][0].asInt(), 2) << "the record set outlives its statement";
}

TEST_P(ConnectionTest, CachedStatementsFollowTableChanges) {
  ConnectParams p = params();
  // Four places for the ten different SELECT texts below, so statements must be dropped from the
  // cache and still give the right result when they come round again.
  p.statementCacheSize = 4;
  auto conn = Connection::open(p);
  conn->execRaw("CREATE TABLE T (Id INTEGER)");
  conn->exec("INSERT INTO T VALUES (:v)", {{"v", 1}});
  EXPECT_EQ(conn->query("SELECT * FROM T").columnCount(), 1u);
  conn->execRaw("ALTER TABLE T ADD COLUMN Extra INTEGER");
  // The same text as before the ALTER; a statement reused with its old column list would still
  // report one column.
  EXPECT_EQ(conn->query("SELECT * FROM T").columnCount(), 2u);
  // More distinct statements than the cache holds, each run twice.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(conn->query("SELECT Id + " + std::to_string(i) + " FROM T").scalar().asInt(), 1 + i);
  // The same text with values of other types.
  for (Value v : {Value(1), Value(1.0), Value(std::int64_t{1} << 40)})
    EXPECT_EQ(conn->query("SELECT COUNT(*) FROM T WHERE Id = :v", {{"v", v}}).scalar().asInt(),
              v.type() == FieldType::Integer && v.asInt() > 1 ? 0 : 1)
        << v.toText();
}

TEST_P(ConnectionTest, WritersWaitThenGiveUpWithBusy) {
  script("CREATE TABLE T (Id INTEGER PRIMARY KEY, N INTEGER); INSERT INTO T VALUES (1, 0)");
  // This transaction stays open with its change to row 1 uncommitted, which is what blocks the
  // second connection.
  Transaction holding(c());
  c().exec("UPDATE T SET N = 1 WHERE Id = 1");

  ConnectParams p = params();
  p.busyTimeout = std::chrono::milliseconds(200);
  auto other = Connection::open(p);
  // On PostgreSQL the wait for a row lock is limited by the server setting lock_timeout, in
  // milliseconds, set here to the same 200.
  if (isPg()) other->execRaw("SET lock_timeout = 200");
  auto started = std::chrono::steady_clock::now();
  try {
    // The refusal may come when the transaction starts or at its update, so the try covers both.
    Transaction tx(*other);
    other->exec("UPDATE T SET N = 2 WHERE Id = 1");
    ADD_FAILURE() << "a second writer got through";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
  }
  // Shows that the writer waited and did not fail at once; 150 leaves some slack below the 200
  // milliseconds asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  holding.commit();
  // With the lock released, the connection that gave up must be able to write, so the Busy error
  // left nothing behind on it.
  EXPECT_EQ(other->exec("UPDATE T SET N = 2 WHERE Id = 1"), 1);
}

TEST_P(ConnectionTest, ABrokenConnectionSaysSo) {
  if (!isPg()) GTEST_SKIP() << "an embedded SQLite file has no link to lose";
  // The process number must be asked through c() itself, since it names the server process behind
  // that connection.
  std::int64_t pid = c().query("SELECT pg_backend_pid()").scalar().asInt();
  auto killer = another();
  killer->query("SELECT pg_terminate_backend(:p)", {{"p", pid}});
  try {
    c().query("SELECT 1");
    ADD_FAILURE() << "a terminated connection answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost) << e.what();
  }
  EXPECT_TRUE(c().isBroken());
  // ping() answers false where query() throws, so a caller can test the link without catching
  // anything.
  EXPECT_FALSE(c().ping());
  EXPECT_THROW(c().query("SELECT 1"), Error);
}

TEST_P(ConnectionTest, OpeningFailsWithAConnectError) {
  ConnectParams p = params();
  // PostgreSQL gets the name of a database that isn't there. For SQLite create must be off as
  // well, or opening could make the missing file. p is a copy, so the fixture's own parameters
  // stay as they were.
  if (isPg()) {
    p.pg["dbname"] = "no_such_database_here";
  } else {
    p.create = false;
    p.file = p.file.parent_path() / "missing.db";
  }
  try {
    Connection::open(p);
    ADD_FAILURE() << "opened a database that does not exist";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Connect);
  }
}

}  // namespace
