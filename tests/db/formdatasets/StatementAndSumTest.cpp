// Statements built from their parts, and field sums over every row that
// leave the dataset where it was, on both engines.
#include "components/X60DataSet.h"
#include "tests/support/BooksDb.h"
#include "tests/db/formdatasets/FormDataSetFixture.h"

namespace formdstest {
namespace {

// Checks how a statement is put together from select, where and order parts, and how a field is
// summed over an open result. The first test needs no database: it gives two dataset classes the
// same parts and expects the same text from both. The second fills a table, parks the cursor on a
// row, sums several fields and checks that the cursor has not moved.
TEST(StatementParts, BuildSqlJoinsTheParts) {
  struct Case {
    const char* label;
    const char* select;
    const char* where;
    const char* order;
    const char* expected;
  } cases[] = {
      {"order only", "Select * From Table_04", "", "Doc_id", "Select * From Table_04 Order By Doc_id"},
      {"where and order", "Select * From Table_04", "Doc_id > 2", "Name_a",
       "Select * From Table_04 Where Doc_id > 2 Order By Name_a"},
      {"blank parts are left out", "Select * From Table_04", "  ", "\t", "Select * From Table_04"},
      {"a blank select keeps the statement", "   ", "Doc_id > 2", "Doc_id", "Select 1 As Kept"},
  };
  for (const Case& c : cases) {
    Tx60ADODataSet ds("ds");
    Tx60AdoQuery q("q");
    ds.setCommandText("Select 1 As Kept");
    q.setCommandText("Select 1 As Kept");
    ds.Parts = q.Parts = Tx60SqlParts{c.select, c.where, c.order};
    ds.BuildSQL();
    q.BuildSQL();
    EXPECT_EQ(ds.commandText(), c.expected) << c.label;
    EXPECT_EQ(q.commandText(), c.expected) << c.label;
    EXPECT_FALSE(ds.isActive()) << c.label << ": building neither opens nor closes";
  }
}

using SumTest = FormDataSetTest;

TEST_P(SumTest, SumsAreExactAndLeaveTheCurrentRow) {
  run("Delete From Table_03");
  // The exact total is 92233720368.7775: 0.1 and 0.2 add 0.3 to the large amount, and all four
  // decimals must survive.
  const db::Money amounts[] = {*db::Money::parse("0.1"), *db::Money::parse("0.2"),
                               *db::Money::parse("92233720368.4775")};
  // Item_id runs 1, 2, 3, which gives the integer sum 6 expected below.
  for (int i = 0; i < 3; ++i)
    db().exec("Insert Into Table_03 (Firm_id, Year_id, Acc_type, Item_id, Name_a, Debits, Credits) "
              "Values (1, 1, 1, :Item, 'x', :D, 0)",
              {{"Item", i + 1}, {"D", amounts[i]}});

  Tx60AdoQuery q("Q", conn().Source());
  q.setCommandText("Select Item_id, Name_a, Debits From Table_03 Order By Item_id");
  q.open();
  // Summing visits every row, so the cursor is placed first to give the sums a position to
  // restore.
  q.moveTo(1);
  struct Case {
    const char* label;
    const char* field;
    db::Value expected;
  } cases[] = {
      {"money exactly", "Debits", *db::Money::parse("92233720368.7775")},
      {"integers as integers", "Item_id", db::Value(6)},
      {"an unknown field", "No_Such_Field", db::Value(0)},
  };
  for (const Case& c : cases) {
    const db::Value sum = q.CalcFieldSum(c.field);
    EXPECT_EQ(sum, c.expected) << c.label << ": got " << db::fieldTypeName(sum.type()) << " " << sum.toText();
  }
  EXPECT_EQ(q.recNo(), 1u);

  Tx60ADODataSet ds("dsEmpty", nullptr, conn().Source());
  ds.setCommandText("Select Item_id, Debits From Table_03 Where Item_id > 10");
  ds.open();
  // With no rows to add, a money field still yields a money zero, and the dataset stays open in
  // Browse.
  EXPECT_EQ(ds.CalcFieldSum("Debits"), db::Value(db::Money()));
  EXPECT_EQ(ds.state(), db::DataSetState::Browse);
}

TEST_ON_BOTH_ENGINES(SumTest);

}  // namespace
}  // namespace formdstest
