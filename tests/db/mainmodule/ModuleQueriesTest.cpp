// The session module's own queries on both engines: the period totals of dF
// (leaf accounts of one type, one period, exact amounts) and the insert-only
// journal queries.
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/BooksDb.h"

#include "core/session/MainModule.h"

namespace {

using db::Money;
using x11test::X11ConnTest;

// Writes period rows through the fixture's connection and reads the totals back through the
// module's own connection, which SetUp opens on the same parameters. A query comes back as an
// owned data set, or as null with the reason in LastError, so the pointer is asserted before a
// field is read.
class ModuleQueriesTest : public X11ConnTest {
protected:
  void SetUp() override {
    X11ConnTest::SetUp();
    module_.Conn.SetConnectParams(params());
    module_.Conn.Open();
  }
  // Fills just the two _2 columns, which are the ones OpenDF is checked to add up. The firm is
  // fixed at 1.
  void period(std::int64_t acc, int periodId, Money debit, Money credit, int year = 1) {
    db().exec("INSERT INTO Acc_Periods (Firm_id, Year_id, Acc_id, Period_id, Debits_2, Credits_2) "
              "VALUES (1, :Y, :A, :P, :D, :C)",
              {{"Y", year}, {"A", acc}, {"P", periodId}, {"D", debit}, {"C", credit}});
  }
  TUniMainModule module_;
};
TEST_ON_BOTH_ENGINES(ModuleQueriesTest);

TEST_P(ModuleQueriesTest, DFTotalsTheClosingColumnsOfOnePeriodsLeafAccounts) {
  // The two land and building rows add up to 1005000 + 2500 = 1007500 and 200000 + 1 = 200001 raw.
  // The single raw unit would be lost in a rounded sum.
  period(10101, 2, Money::fromRaw(1005000), Money::fromRaw(200000));  // land, type 1
  period(10102, 2, Money::fromRaw(2500), Money::fromRaw(1));          // buildings, type 1
  period(10101, 3, Money::fromUnits(999), Money::fromUnits(999));      // another period
  // The last two rows would each shift the totals visibly if the main account or year 2 were let
  // in.
  period(1, 2, Money::fromUnits(5000), Money::fromUnits(5000));        // a main account
  period(10101, 2, Money::fromUnits(777), Money::fromUnits(777), 2);   // another year

  struct Case {
    const char* label;
    int period;
    int accType;
    Money debit;
    Money credit;
  };
  const Case cases[] = {
      {"period 2, type 1", 2, 1, Money::fromRaw(1007500), Money::fromRaw(200001)},
      {"period 3, type 1", 3, 1, Money::fromUnits(999), Money::fromUnits(999)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<db::DataSet> dF = module_.OpenDF(1, 1, c.period, c.accType);
    ASSERT_NE(dF, nullptr) << c.label << ": " << module_.LastError;
    EXPECT_EQ(dF->field("D"), db::Value(c.debit)) << c.label;
    EXPECT_EQ(dF->field("C"), db::Value(c.credit)) << c.label;
  }
  // A sum over no rows is null and not zero, yet the set still opens and its field can be read.
  std::unique_ptr<db::DataSet> none = module_.OpenDF(1, 1, 2, 4);
  ASSERT_NE(none, nullptr) << module_.LastError;
  EXPECT_TRUE(none->field("D").isNull()) << "no leaf account of that type has a row";
}

TEST_P(ModuleQueriesTest, JournalQueriesOpenEmpty) {
  std::unique_ptr<db::DataSet> j1 = module_.OpenJ1();
  std::unique_ptr<db::DataSet> j2 = module_.OpenJ2();
  ASSERT_NE(j1, nullptr) << module_.LastError;
  ASSERT_NE(j2, nullptr) << module_.LastError;
  EXPECT_EQ(j1->recordCount(), 0u);
  EXPECT_EQ(j2->recordCount(), 0u);
}

}  // namespace
