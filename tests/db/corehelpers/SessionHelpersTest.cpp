// The helpers as a session calls them: on the module's Conn, its current
// firm and year, its LastError and the core log of its data folder.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include "components/LogFile.h"
#include "core/session/MainModule.h"

#include <memory>
#include <string>

namespace corehelpers {
namespace {

// Runs the helpers through a session module that has its own connection to the fixture's database.
// Test rows go in through the fixture, and the module's helpers then read them using the firm and
// year held in its Setup. Errors land in the module's LastError and in the log under its data
// folder, not in the sink of the base fixture. The later tests replace or close module connections
// to see which one a helper uses and what it releases.
class HelperSessionTest : public HelpersTest {
protected:
  TUniMainModule module;

  // The base SetUp comes first, since the module connects with the fixture's parameters. Pointing
  // DataFolder at the temporary folder keeps the module's log inside the test.
  void SetUp() override {
    HelpersTest::SetUp();
    module.DataFolder = dataFolder.path();
    module.Conn.SetConnectParams(params());
    module.Conn.Open();
    module.Setup.Firm_id = 1;
    module.Setup.Year_id = 1;
  }

  // Reads the log afresh on each call and gives an empty string when the file does not exist.
  std::string moduleLog() const {
    std::ifstream in(module.CoreLogFile());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_P(HelperSessionTest, CurrentFirmAndYearDriveThePeriodAndJournalNumber) {
  db().exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end) VALUES (:F, 1, 4, :S, :E)",
            {{"F", 1}, {"S", *db::DateTime::fromParts(2024, 4, 1)}, {"E", *db::DateTime::fromParts(2024, 4, 30, 23, 59, 59)}});
  run("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (1, 1, 4, 12), (2, 1, 4, 50)");
  // Dates are passed as year, month and day in one number. 20240430 is the last day of period 4,
  // so the end date counts as inside.
  EXPECT_EQ(PeriodOfDate(module, 20240430), 4);
  EXPECT_EQ(NextJournalId(module, 4), 13);
  // Changing the firm in Setup is enough to redirect both helpers. Firm 2 has no period row, hence
  // 0, while its own journal 50 leads to 51.
  module.Setup.Firm_id = 2;
  EXPECT_EQ(PeriodOfDate(module, 20240430), 0);
  EXPECT_EQ(NextJournalId(module, 4), 51);
}

TEST_P(HelperSessionTest, FailuresLandInTheModule) {
  EXPECT_TRUE(db::sameValue(db::Value(0), DbNextID(module, "NoSuchTable", "X", "")));
  // The whole log is compared here, while it holds only this one line and before the failing
  // script below.
  EXPECT_EQ(moduleLog(), "GetNextID:" + GetLastError(module) + ":NoSuchTable\n");
  EXPECT_FALSE(RunSQLScript(module, "UPDATE Firms SET Name_a = 'x'; UPDATE NoSuchTable SET X = 1"));
  EXPECT_NE(GetLastError(module), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Name_a = 'x'"), 1);  // no transaction of its own
  EXPECT_TRUE(RunSQLScript(module, "UPDATE Firms SET Name_a = 'y'"));
  EXPECT_EQ(DbCount(module, "Firms", "Name_a = 'y'"), 1);
  EXPECT_TRUE(db::sameValue(db::Value(1), DbLookup(module, "Firms", "Firm_id", "")));
}

// The flags choose the sister connection the session has opened, else Conn;
// a sister system the session has not connected gives 0 and says why.
TEST_P(HelperSessionTest, DbNextIDOnTakesTheConnectionTheFlagsChoose) {
  run("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (1, 1, 1, 41)");
  auto stock = std::make_unique<Tx11AdoConnection>("StockConn");
  // The stock system gets a SQLite file of its own whichever engine the test runs on. Stock_Docs
  // exists only there, so the answer 6 proves which database was asked.
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dataFolder.path() / "stock.db";
  p.create = true;
  stock->SetConnectParams(p);
  stock->Open();
  ASSERT_TRUE(stock->Exec("CREATE TABLE Stock_Docs (Doc_id INTEGER); INSERT INTO Stock_Docs VALUES (5)"));
  // The module owns the connection from here on, and the local pointer is null.
  module.StockConn = std::move(stock);

  struct Case {
    const char* label;
    const char* table;
    const char* field;
    bool hotel, stock;
    std::int64_t next;
  };
  const Case cases[] = {
      {"no flag: the session connection", "Journals_1", "Journal_id", false, false, 42},
      {"stock: the stock system's database", "Stock_Docs", "Doc_id", false, true, 6},
      {"the stock table is not in the accounting database", "Stock_Docs", "Doc_id", false, false, 0},
      {"no hotel connection in this session", "Journals_1", "Journal_id", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case because a success leaves an older error standing.
    module.LastError.clear();
    EXPECT_EQ(DbNextIDOn(module, c.table, c.field, "", c.hotel, false, c.stock).asInt(), c.next);
    // An error must be present exactly when the answer is 0.
    EXPECT_EQ(GetLastError(module).empty(), c.next != 0);
  }
}

TEST_P(HelperSessionTest, FormDataSetIsReleasedWhenItDoesNotOpen) {
  std::unique_ptr<db::DataSet> ds;
  auto make = [] { return std::make_unique<db::DataSet>(); };
  ASSERT_TRUE(OpenDataSet(module, ds, true, "Select Firm_id, Name_a From Firms", make));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->recordCount(), 1u);
  db::DataSet* first = ds.get();
  // Reopening keeps the same dataset.
  ASSERT_TRUE(OpenDataSet(module, ds, false, "Select Firm_id, Name_a From Firms Where Firm_id = 0", make));
  // The dataset was reused and make's result was not put in its place, so pointers to it stay
  // valid across a successful reopen.
  EXPECT_EQ(ds.get(), first);
  EXPECT_TRUE(ds->isEmpty());
  const std::string bad = "Select Nope From NoSuchTable";
  EXPECT_FALSE(OpenDataSet(module, ds, true, bad, make));
  // A failed open destroys the caller's dataset, so the pointer saved in first must not be used
  // from here on.
  EXPECT_EQ(ds, nullptr);
  const std::string log = moduleLog();
  // The log holds the statement after an escaped line break, so the expected ending has to be
  // escaped in the same way.
  EXPECT_TRUE(log.ends_with(EscapeLogText("\r\n" + bad) + "\n")) << log;
  EXPECT_EQ(OpenLookupDataSet(module, bad, true), nullptr);
  EXPECT_NE(OpenLookupDataSet(module, "Select * From Firms", true), nullptr);
  module.Conn.Close();
  // ds is already null, so this checks that a closed connection makes the open return false.
  EXPECT_FALSE(OpenDataSet(module, ds, true, "Select * From Firms", make));
  EXPECT_EQ(OpenLookupDataSet(module, "Select * From Firms", true), nullptr);
}

TEST_ON_BOTH_ENGINES(HelperSessionTest);

}  // namespace
}  // namespace corehelpers
