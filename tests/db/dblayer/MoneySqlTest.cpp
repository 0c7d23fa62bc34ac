// Money in SQL on both engines: exact sums, differences and CASE, overflow
// as an error, and computed money columns that must be declared.
#include "tests/db/dblayer/DbFixture.h"
#include "tests/support/BooksDb.h"

#include <random>

namespace money_sql_test {

using namespace db;
using dbtest::DbFixture;
using dbtest::m;

// Each test calls createLines, then usually insertLines, and compares what SQL computes over the
// Lines table with the same result worked out on Money values in C++. The base fixture opens its
// own database for each test, so the table name can repeat and Ids can start at 1 each time.
// Computed amounts are read with a FieldTypes entry naming their alias, because the engine's
// result alone does not say that they are money.
class MoneySqlTest : public DbFixture {
protected:
  // The amount columns take their declared type from the engine's dialect through money(), so one
  // script serves both engines. Id has no default and must be supplied by the insert.
  void createLines() { script("CREATE TABLE Lines (Id INTEGER PRIMARY KEY, Debits " + money() + ", Credits " + money() + ")"); }

  // Inserts (debit, credit) pairs in one transaction, many rows per statement.
  void insertLines(const std::vector<std::pair<Money, Money>>& lines) {
    // Each row binds three values, so a full statement carries 1,500 parameters. Engines limit the
    // parameters of one statement, so keep that product in mind when raising this number or adding
    // a column.
    const std::size_t perStatement = 500;
    // A failing exec throws past the commit, and the transaction's destructor then rolls back, so
    // a test sees either all its lines or none. An empty list just commits nothing.
    Transaction tx(c());
    for (std::size_t from = 0; from < lines.size(); from += perStatement) {
      // The last statement may be shorter: with two lines, from is 0 and to is 2.
      std::size_t to = std::min(lines.size(), from + perStatement);
      std::string sql = "INSERT INTO Lines (Id, Debits, Credits) VALUES ";
      Params p;
      for (std::size_t i = from; i < to; ++i) {
        sql += (i == from ? "(?, ?, ?)" : ", (?, ?, ?)");
        // Ids follow the position in the whole list, not in the batch: lines[0] is Id 1 and
        // lines[500], first of the second statement, is Id 501. The values must be added in the
        // order of the three placeholders.
        p.add(static_cast<std::int64_t>(i + 1)).add(lines[i].first).add(lines[i].second);
      }
      c().exec(sql, p);
    }
    tx.commit();
  }
};
TEST_ON_BOTH_ENGINES(MoneySqlTest);


// 0.0001 has no exact binary fraction, so adding it 10,000 times in floating point would be liable
// to drift from 1. The exact comparison holds only if the whole path from bind to sum to read
// stays decimal or integer.
TEST_P(MoneySqlTest, TenThousandTenThousandthsSumToExactlyOne) {
  createLines();
  insertLines(std::vector<std::pair<Money, Money>>(10000, {m("0.0001"), Money()}));
  RecordSet rs = c().query("SELECT SUM(Debits) AS Total, SUM(Debits) - SUM(Credits) AS Net FROM Lines",
                           {}, {{"Total", FieldType::Money}, {"Net", FieldType::Money}});
  EXPECT_EQ(rs[0]["Total"].asMoney(), m("1"));
  EXPECT_EQ(rs[0]["Net"].asMoney(), m("1"));
  // Equality against a bound amount finds all 10,000 rows only if the parameter is sent in the
  // same exact form as the stored values.
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM Lines WHERE Debits = :a", {{"a", m("0.0001")}}).scalar().asInt(), 10000);
}

TEST_P(MoneySqlTest, SumsDifferencesAndCaseAgreeWithExactArithmetic) {
  createLines();
  // Amounts up to 9e9 with four decimals; the same seed on both engines.
  std::mt19937_64 rng(20240517);
  // The bounds are raw ten-thousandths: 90,000,000,000,000 is 9,000,000,000.0000. Even 100,000
  // rows at the top add up to 9.0e18 raw, still under the signed 64-bit limit of about 9.22e18, so
  // no total here can overflow. Raising the bound or the row count can break that.
  std::uniform_int_distribution<std::int64_t> raw(0, 90000000000000);
  std::vector<std::pair<Money, Money>> lines;
  Money debits, credits, netPositive, netNegative, absNet;
  std::int64_t debitSide = 0;
  for (int i = 0; i < 100000; ++i) {
    Money d = Money::fromRaw(raw(rng)), cr = Money::fromRaw(raw(rng));
    lines.emplace_back(d, cr);
    debits += d;
    credits += cr;
    // The strict comparison mirrors the CASE expressions in the query. Equal amounts go to the
    // else branch, add zero there and are not counted as a debit side.
    if (d > cr) {
      netPositive += d - cr;
      ++debitSide;
    } else {
      netNegative += cr - d;
    }
    absNet += (d - cr).abs();
  }
  insertLines(lines);
  // The keys must match the aliases in the query. DebitSide is left out because it is a plain
  // count and is read as an integer.
  FieldTypes declared{{"D", FieldType::Money},  {"C", FieldType::Money},  {"Diff", FieldType::Money},
                      {"Pos", FieldType::Money}, {"Neg", FieldType::Money}, {"AbsNet", FieldType::Money}};
  RecordSet rs = c().query(
      "SELECT SUM(Debits) AS D, SUM(Credits) AS C, SUM(Debits - Credits) AS Diff, "
      "SUM(CASE WHEN Debits > Credits THEN Debits - Credits ELSE 0 END) AS Pos, "
      "SUM(CASE WHEN Debits > Credits THEN 0 ELSE Credits - Debits END) AS Neg, "
      "SUM(ABS(Debits - Credits)) AS AbsNet, "
      "SUM(CASE WHEN Debits > Credits THEN 1 ELSE 0 END) AS DebitSide FROM Lines",
      {}, declared);
  EXPECT_EQ(rs[0]["D"].asMoney(), debits);
  EXPECT_EQ(rs[0]["C"].asMoney(), credits);
  EXPECT_EQ(rs[0]["Diff"].asMoney(), debits - credits);
  EXPECT_EQ(rs[0]["Pos"].asMoney(), netPositive);
  EXPECT_EQ(rs[0]["Neg"].asMoney(), netNegative);
  EXPECT_EQ(rs[0]["AbsNet"].asMoney(), absNet);
  EXPECT_EQ(rs[0]["DebitSide"].asInt(), debitSide);

  // Comparisons with a bound amount, row by row.
  Money threshold = lines[12345].first;
  // The threshold is itself one of the stored debits, so the strict comparison is tested at its
  // boundary: that row must be left out by both the loop and the SQL.
  std::int64_t above = 0;
  for (const auto& l : lines) above += l.first > threshold ? 1 : 0;
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM Lines WHERE Debits > :t", {{"t", threshold}}).scalar().asInt(), above);
  // Id 12346 is lines[12345], since insertLines numbers from 1.
  RecordSet one = c().query("SELECT Debits, Credits FROM Lines WHERE Id = :id", {{"id", 12346}});
  EXPECT_EQ(one[0]["Debits"].asMoney(), lines[12345].first);
  EXPECT_EQ(one[0]["Credits"].asMoney(), lines[12345].second);
}

// Both amounts fit on their own, so the inserts succeed and only the sum fails: 922337203685477 +
// 1 passes the largest amount a signed 64-bit count of ten-thousandths can hold,
// 922337203685477.5807.
TEST_P(MoneySqlTest, ASumPastTheMoneyRangeIsAnError) {
  createLines();
  insertLines({{m("922337203685477"), Money()}, {m("1"), Money()}});
  try {
    c().query("SELECT SUM(Debits) AS Total FROM Lines", {}, {{"Total", FieldType::Money}});
    ADD_FAILURE() << "an overflowing sum was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Overflow) << e.what();
  }
  // The non-throwing call reports the same overflow as an empty optional and leaves its text in
  // lastError.
  EXPECT_FALSE(c().tryQuery("SELECT SUM(Debits) AS Total FROM Lines", {}, {{"Total", FieldType::Money}}).has_value());
  EXPECT_FALSE(c().lastError().empty());
  // The largest amount itself is fine.
  EXPECT_EQ(c().query("SELECT MAX(Debits) AS Top FROM Lines", {}, {{"Top", FieldType::Money}}).scalar().asMoney(),
            m("922337203685477"));
}

// A computed money column without a declaration must not pass unnoticed:
// PostgreSQL refuses it; SQLite hands back the stored ten-thousandths as a
// plain integer, which no code can take for an amount.
TEST_P(MoneySqlTest, ComputedMoneyColumnsMustBeDeclared) {
  createLines();
  // The expected values follow from these two rows. The sum is 12.5 + 0.0001, and the largest
  // difference is 12.5 - 2.25 = 10.25. In the CASE between amounts only 12.5 is above 1, so the
  // second row gives its zero credit.
  insertLines({{m("12.5"), m("2.25")}, {m("0.0001"), Money()}});
  struct Case {
    const char* label;
    const char* expr;
    const char* expected;
  } cases[] = {
      {"sum", "SUM(Debits)", "12.5001"},
      {"difference", "MAX(Debits - Credits)", "10.2500"},
      {"case between amounts", "MAX(CASE WHEN Debits > 1 THEN Debits ELSE Credits END)", "12.5000"},
      {"coalesce of amounts", "MIN(COALESCE(Debits, Credits))", "0.0001"},
      {"absolute value", "MAX(ABS(Credits - Debits))", "10.2500"},
      {"case with zero", "SUM(CASE WHEN Credits > 0 THEN Credits ELSE 0 END)", "2.2500"},
  };
  for (const auto& cs : cases) {
    std::string sql = std::string("SELECT ") + cs.expr + " AS Amount FROM Lines";
    RecordSet declared = c().query(sql, {}, {{"Amount", FieldType::Money}});
    // The text comparison also pins the format, four decimals even for a round amount such as
    // 12.5000.
    EXPECT_EQ(declared.scalar().asMoney().toString(), cs.expected) << cs.label;
    EXPECT_TRUE(declared.column(0).isDeclared) << cs.label;

    if (isPg()) {
      try {
        c().query(sql);
        ADD_FAILURE() << cs.label << ": an undeclared computed amount was read";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::UndeclaredType) << cs.label;
      }
    } else {
      RecordSet undeclared = c().query(sql);
      EXPECT_NE(undeclared.scalar().type(), FieldType::Money) << cs.label;
      EXPECT_THROW(undeclared.scalar().asMoney(), Error) << cs.label;
      // For the sum, 12.5001 comes back as the integer 125001.
      EXPECT_EQ(undeclared.scalar().asInt(), Money::parseOrThrow(cs.expected).raw()) << cs.label << ": 10,000 times";
    }
  }
  // Plain table columns need no declaration, also through an alias or a subquery.
  RecordSet plain = c().query("SELECT a.D AS Debit FROM (SELECT Debits AS D FROM Lines) a ORDER BY a.D DESC");
  EXPECT_EQ(plain.column(0).type, FieldType::Money);
  EXPECT_EQ(plain[0]["Debit"].asMoney(), m("12.5"));
  // Integer results need none either.
  EXPECT_EQ(c().query("SELECT COUNT(*) AS N FROM Lines WHERE Debits > Credits").scalar().asInt(), 2);
}

// Credits is bound as an empty Value, which is SQL NULL, while a default Money is a real zero.
TEST_P(MoneySqlTest, NullAmountsStayNullAndZeroIsNotNull) {
  createLines();
  c().exec("INSERT INTO Lines (Id, Debits, Credits) VALUES (1, :d, :c)", {{"d", Money()}, {"c", Value()}});
  RecordSet rs = c().query("SELECT Debits, Credits FROM Lines");
  ASSERT_FALSE(rs[0]["Debits"].isNull());
  EXPECT_TRUE(rs[0]["Debits"].asMoney().isZero());
  EXPECT_TRUE(rs[0]["Credits"].isNull());
  // SQL's SUM over nothing but NULLs is NULL, not 0, and declaring the column as money must not
  // turn it into zero.
  EXPECT_TRUE(c().query("SELECT SUM(Credits) AS S FROM Lines", {}, {{"S", FieldType::Money}}).scalar().isNull());
}

}  // namespace
