// "DoRebuild" as the reports and year close call it: through the registry of
// two-argument procedures, inside a session's event, on the session's
// connection; a failure reaches the user as an error box and changes nothing.
#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "ledger/SessionLedger.h"
#include "shell/Registration.h"
#include "tests/support/BooksDb.h"
#include "tests/ui/web/WebFixture.h"

namespace {

using db::Money;

// The main form holds one button whose click calls the procedure by name, as a report would. The
// click works on the session's own connection, while the tests seed and inspect the same books
// through conn, so they see only what the session really stored.
class DoRebuildTest : public webtest::WebTest {
protected:
  void SetUp() override {
    InitLibraryPaths(dir.path());
    books = std::make_unique<testsupport::BooksDb>(db::Engine::SQLite);
    conn = books->open();
    conn->exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
               {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    // The periods are generated from the year's dates, so the year's row has to be there first.
    GenerateFiscalPeriods(*conn, {1, 1});
    // A line written without recomputation, and the year marked.
    conn->exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Debits, Credits, Cost_id) "
               "VALUES (1, 1, 2, 1, 10201, :D, 0, 0)",
               {{"D", Money::fromUnits(25)}});
    SetFinalsRebuild(*conn, {1, 1}, true);

    RegisterShellProcedures(registries, [](TUniMainModule& module, std::int32_t firm, std::int32_t year) {
      DoRebuild(module, {firm, year});
    });
    buildMain = [this](web::Form& f) {
      f.add<web::Button>("btnRebuild", "Rebuild")->clicked().connect([this] {
        TUniMainModule* module = UniMainModule();
        // The module belongs to the session whose event is running, so it is fetched inside the
        // click. Its connection is opened on the first click and kept for later ones.
        if (!module->Conn.Connected()) {
          module->Conn.SetConnectParams(books->params());
          module->Conn.Open();
        }
        CallProcV(registries, "DoRebuild", 1, 1, {});
      });
    };
    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = CreateUniMainModule;
    makeApp(std::move(cfg));
  }

  // The journal line lies in period 2 but the balance is read in period 12, so 25 here means the
  // rebuild carried it through to the year's end.
  Money cashEnd() {
    return conn->query("SELECT Debits_2 FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10201 "
                       "AND Period_id = 12")
        .scalar()
        .asMoney();
  }

  TRegistries registries;
  std::unique_ptr<testsupport::BooksDb> books;
  std::unique_ptr<db::Connection> conn;
};

TEST_F(DoRebuildTest, RebuildsTheCallingSessionsBooksAndClearsTheMark) {
  auto b = browser();
  const web::Reply r = b->click("btnRebuild");
  ASSERT_TRUE(r.ok()) << webtest::describe(r);
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(cashEnd(), Money::fromUnits(25));
  EXPECT_FALSE(IsFinalsRebuildNeeded(*conn, {1, 1}));
}

TEST_F(DoRebuildTest, AFailureIsShownAndChangesNothing) {
  auto b = browser();
  const std::string before = testsupport::DumpBooks(*conn);
  books->faults().failAt(3);  // the sums of the lines
  const web::Reply r = b->click("btnRebuild");
  // Injection is switched off before the checks run statements of their own.
  books->faults().failAt(0);
  // The reply itself succeeds: the failure travels as an error box, not as a failed request.
  ASSERT_TRUE(r.ok()) << webtest::describe(r);
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->kind, "error");
  EXPECT_EQ(b->box()->text, "injected failure");
  EXPECT_EQ(testsupport::DumpBooks(*conn), before);
  EXPECT_TRUE(IsFinalsRebuildNeeded(*conn, {1, 1}));
}

TEST_F(DoRebuildTest, OutsideASessionsEventNothingRuns) {
  // Called straight from the test there is no current session to work on, so the call returns with
  // the balance still zero and the year still marked.
  CallProcV(registries, "DoRebuild", 1, 1, {});
  EXPECT_EQ(cashEnd(), Money());
  EXPECT_TRUE(IsFinalsRebuildNeeded(*conn, {1, 1}));
}

}  // namespace
