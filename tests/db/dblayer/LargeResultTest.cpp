// Results of many rows on both engines: they arrive whole, in order and typed,
// with where each column comes from; one that fails part of the way through
// (the server's error, or a value the reader cannot take) leaves no rows
// behind, and the connection, its transaction and a dataset over it go on
// soundly. PostgreSQL hands such results over a row at a time, so these are
// the cases where a half-read result could be left on the connection.
#include "platform/db/DataSet.h"
#include "tests/db/dblayer/DbFixture.h"
#include "tests/support/BooksDb.h"

#include <optional>
#include <string>

namespace large_result_test {

using namespace db;
using dbtest::DbFixture;

constexpr int kRows = 30000;

class LargeResultTest : public DbFixture {
protected:
  void SetUp() override {
    DbFixture::SetUp();
    script("CREATE TABLE Lines (Id INTEGER PRIMARY KEY, Name VARCHAR(40))");
    c().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :Last) "
             "INSERT INTO Lines (Id, Name) SELECT i, 'n' || CAST(i AS VARCHAR(12)) FROM n",
             {{"Last", kRows}});
  }

  std::int64_t lineCount() { return c().query("SELECT COUNT(*) AS N FROM Lines").scalar().asInt(); }
};
TEST_ON_BOTH_ENGINES(LargeResultTest);

TEST_P(LargeResultTest, ManyRowsArriveWholeInOrderWithTheirColumns) {
  RecordSet rs = c().query("SELECT Id, Name, Id * 2 AS Twice FROM Lines ORDER BY Id");
  ASSERT_EQ(rs.size(), static_cast<std::size_t>(kRows));
  for (std::size_t r = 0; r < rs.size(); ++r) {
    const auto id = static_cast<std::int64_t>(r + 1);
    ASSERT_EQ(rs.value(r, 0).asInt(), id) << "row " << r;
    ASSERT_EQ(rs.value(r, 1).asText(), "n" + std::to_string(id)) << "row " << r;
    ASSERT_EQ(rs.value(r, 2).asInt(), 2 * id) << "row " << r;
  }
  // Where the columns come from is known once the rows are read.
  EXPECT_TRUE(equalsIgnoreCase(rs.column(0).baseTable, "Lines")) << rs.column(0).baseTable;
  EXPECT_TRUE(equalsIgnoreCase(rs.column(1).baseColumn, "Name")) << rs.column(1).baseColumn;
  EXPECT_TRUE(rs.column(2).isComputed);
  EXPECT_TRUE(rs.column(2).baseTable.empty());

  // No row: the columns are still there, typed and placed.
  RecordSet none = c().query("SELECT Id, Name FROM Lines WHERE Id < 0");
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(none.columnCount(), 2u);
  EXPECT_EQ(none.column(0).type, FieldType::Integer);
  EXPECT_TRUE(equalsIgnoreCase(none.column(1).baseTable, "Lines")) << none.column(1).baseTable;

  // A statement that changes rows counts them.
  EXPECT_EQ(c().exec("UPDATE Lines SET Name = Name || '.' WHERE Id > :Half", {{"Half", kRows / 2}}), kRows / 2);
}

// Each statement reads rows well before the one that fails, at Id 15000.
struct MidWayFailure {
  const char* label;
  const char* sql;
  FieldTypes types;
  std::optional<ErrorKind> kind;  // the server's errors differ by engine
};

const MidWayFailure kMidWay[] = {
    // abs() of the smallest 64-bit integer overflows on both engines; with
    // no ORDER BY the rows before it are on their way already.
    {"the server's error",
     "SELECT Id, abs(CASE WHEN Id = 15000 THEN -9223372036854775807 - 1 ELSE Id END) AS V FROM Lines",
     {},
     std::nullopt},
    {"a value the reader cannot take",
     "SELECT Id, CASE WHEN Id = 15000 THEN 'x' ELSE '7' END AS V FROM Lines ORDER BY Id",
     {{"V", FieldType::Integer}},
     ErrorKind::Conversion},
};

TEST_P(LargeResultTest, AFailurePartWayLeavesTheConnectionSound) {
  for (const MidWayFailure& f : kMidWay) {
    SCOPED_TRACE(f.label);
    // Outside a transaction: the failure, then the next statements as usual.
    try {
      c().query(f.sql, {}, f.types);
      ADD_FAILURE() << "the statement did not fail";
    } catch (const Error& e) {
      if (f.kind) {
        EXPECT_EQ(e.kind(), *f.kind) << e.what();
      }
    }
    EXPECT_FALSE(c().isBroken());
    EXPECT_EQ(lineCount(), kRows);
    EXPECT_EQ(c().query("SELECT Name FROM Lines WHERE Id = :Id", {{"Id", 3}}).scalar().asText(), "n3");

    // Inside a transaction: it is failed until rolled back, and nothing of
    // its earlier write stays; a new one writes and commits.
    {
      Transaction tx(c());
      c().exec("DELETE FROM Lines WHERE Id = 1");
      EXPECT_THROW(c().query(f.sql, {}, f.types), Error);
      EXPECT_TRUE(c().isTransactionFailed());
      tx.rollback();
    }
    EXPECT_EQ(lineCount(), kRows);
    {
      Transaction tx(c());
      c().exec("UPDATE Lines SET Name = :Name WHERE Id = 2", {{"Name", f.label}});
      tx.commit();
    }
    EXPECT_EQ(c().query("SELECT Name FROM Lines WHERE Id = 2").scalar().asText(), f.label);

    // A dataset whose reading failed is closed and holds no rows; it opens
    // again on a statement that reads.
    DataSet ds([this]() -> Connection& { return c(); });
    ds.setCommandText(f.sql);
    ds.setFieldTypes(f.types);
    EXPECT_THROW(ds.open(), Error);
    EXPECT_FALSE(ds.isActive());
    EXPECT_EQ(ds.recordCount(), 0u);
    ds.setCommandText("SELECT Id, Name FROM Lines ORDER BY Id");
    ds.setFieldTypes({});
    ds.open();
    EXPECT_EQ(ds.recordCount(), static_cast<std::size_t>(kRows));
  }
}

}  // namespace large_result_test
