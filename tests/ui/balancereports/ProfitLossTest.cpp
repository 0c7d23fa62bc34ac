// Profit and loss (procedure "Rep410"): the result accounts up to a level,
// the totals on every counting expense and income row, the year's result in
// Finals, and the checks and failures that stop it before anything prints.
#include <gtest/gtest.h>

#include "core/session/ShippedReports.h"
#include "ledger/StatementBalances.h"
#include "tests/ui/balancereports/BalanceBook.h"

namespace {

using namespace balancebook;

// Runs the profit and loss report through the browser and compares what it prints with what it
// writes to the books. The printed page is checked on a fixed book, and the arithmetic on random
// books, where the rows must add up to the result stored in Finals. Two further tests take table
// dumps before and after a run to show that a refused run changes nothing and that a failed one
// leaves either the old books or the complete new ones. print() works on the form that openReport
// has opened, so that call comes first.
class ProfitLossTest : public BalanceBookTest {
protected:
  std::unique_ptr<web::HeadlessBrowser> openReport() {
    firm = 1;
    year = 1;
    auto b = login();
    InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
    form = openForm(*b, "Rep410", "Rep410");
    return b;
  }
  ReportForm* form = nullptr;
  // Level 0 stands for all levels: R is then "1" and F2 is left alone. For any other level R
  // becomes "0" and F2 takes the number. The reply goes back to the caller, which decides whether
  // a failed click ends the test.
  web::Reply print(web::HeadlessBrowser& b, int period, int level) {
    EXPECT_TRUE(choose(b, "TRep410", "F1", period));
    EXPECT_TRUE(b.change("R", level == 0 ? "1" : "0").ok());
    if (level != 0) {
      EXPECT_TRUE(b.change("F2", std::to_string(level)).ok());
    }
    return b.click("btn_Ok");
  }
};

// Period 2 of the fixture book at all levels: expenses 200 + 100, income
// 500 + 300.50, profit 500.50; main rows as their leaves' sums.
TEST_P(ProfitLossTest, TheFixtureBookPrintsInBothLanguages) {
  fixtureBook();
  const std::vector<std::string> arabicText = {
      "اسم المنشأة",
      "قائمة الدخل في 2024/02/29",
      "دائن مدين اسم الحساب رقم الحساب",
      "المصروفات",
      "300.00 المصروفات 3",
      "200.00 Salaries 31",
      "100.00 الإيجار 32",
      "300.00 إجمالي المصروفات",
      "الإيرادات",
      "800.50 الإيرادات 4",
      "800.50 Sales 41",
      "800.50 إجمالي الإيرادات",
      "500.50 صافي الربح",
      "صفحة 1من 1",
  };
  const std::vector<std::string> englishText = {
      "اسم المنشأة",
      "Profit && Loss in 29/02/2024",
      "Account Account name Debit Credit",
      "Expenses",
      "3 المصروفات 300.00",
      "31 Salaries 200.00",
      "32 الإيجار 100.00",
      "Total expenses 300.00",
      "Income",
      "4 الإيرادات 800.50",
      "41 Sales 800.50",
      "Total income 800.50",
      "Net profit 500.50",
      "Page 1 of 1",
  };
  // A new browser is opened for each language, after the flag is set, because the language belongs
  // to the login.
  for (const bool inArabic : {true, false}) {
    arabic = inArabic;
    auto b = openReport();
    ASSERT_TRUE(print(*b, 2, 0).ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    EXPECT_EQ(goldenLines(shownLayoutText(*b, std::string("Rep410-") + (inArabic ? "ar-" : "en-") + (isPg() ? "pg" : "sqlite"))),
              inArabic ? arabicText : englishText);
  }
}

// The oracle: income - expenses over the counted rows is the profit - loss
// that the run wrote into Finals, at every level, and every row carries it.
TEST_P(ProfitLossTest, CountedRowsGiveTheYearsResultAtEveryLevel) {
  // Two different books, so that a match does not hang on one lucky set of amounts.
  for (const unsigned seed : {31u, 32u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    randomBook(1, 1, seed, 70);
    auto b = openReport();
    for (const int period : {2, 12}) {
      // Going from level to level on the same form also shows that a level chosen earlier does not
      // linger, above all in the last run, which leaves F2 filled and relies on R.
      for (const int level : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE("period " + std::to_string(period) + " level " + std::to_string(level));
        ASSERT_TRUE(print(*b, period, level).ok());
        ASSERT_EQ(b->box(), nullptr) << b->box()->text;
        const std::vector<PrintedRow> rows = printed(form, "db");
        ASSERT_FALSE(rows.empty());
        Money expenses, income;
        for (const PrintedRow& r : rows) {
          // Expenses count as debit less credit, income as credit less debit. All rows are added,
          // main accounts included, so the amounts may stand only in rows that count. In the
          // fixture book, adding 300 for account 3 to the 200 and 100 of its leaves would give 600
          // instead of 300.
          expenses = expenses + moneyOf(r.at("D1")) - moneyOf(r.at("C1"));
          income = income + moneyOf(r.at("C2")) - moneyOf(r.at("D2"));
          const std::int64_t type = r.at("Acc_type").asInteger();
          EXPECT_TRUE(type == 3 || type == 4);
          if (level != 0) {
      EXPECT_LE(r.at("Acc_level").asInteger(), level);
    }
        }
        // Read after the click, since that run is what writes the figures. A profit stands on the
        // credit side, which is why the debit is subtracted.
        const FinalsFigures finals = ReadFinals(db(), {1, 1});
        EXPECT_EQ(income - expenses, finals.result.credit - finals.result.debit);
        // Without this, a book with no result would pass the comparison above as zero against
        // zero.
        EXPECT_FALSE((income - expenses).isZero() && finals.result.credit.isZero() && finals.result.debit.isZero())
            << "a random year has a result";
        EXPECT_EQ(moneyOf(rows.front().at("fCredits_1")), finals.result.credit);
        EXPECT_EQ(moneyOf(rows.front().at("fDebits_1")), finals.result.debit);
        shownPdfText(*b);
      }
    }
    // The browser goes first, so that no open form is left on the rows deleted next. The second
    // seed builds firm 1, year 1 again and needs the place empty. The deletes go from the journals
    // through the periods to the year, so that rows which refer to a year are gone before it.
    b.reset();
    for (const char* table : {"Journals_2", "Journals_1", "Acc_Periods", "Fiscal_Periods", "Fiscal_Years"})
      db().exec(std::string("DELETE FROM ") + table);
  }
}

// The setups add up on one database. The second makes a journal unbalanced by 1; the third takes
// that 1 back and removes the approval, so that only the approval can be at fault.
TEST_P(ProfitLossTest, ChecksStopBeforeAnythingIsWritten) {
  fixtureBook();
  auto b = openReport();
  // One dump serves all cases, because the setups change only Journals_1, which is not in it.
  const std::string before = testsupport::DumpTables(db(), {"Finals", "Acc_Periods"});
  struct Case {
    const char* label;
    std::string setup;
    std::string message;
  } cases[] = {
      {"no period", "", "Incorrect fiscal period."},
      {"unbalanced", "UPDATE Journals_1 SET Debits = Debits + 1 WHERE Period_id = 2 AND Journal_id = 1",
       "Some journals are not balanced."},
      {"unfinalized", "UPDATE Journals_1 SET Debits = Debits - 1, Posted = 0 WHERE Period_id = 2 AND Journal_id = 1",
       "Some journals still under revision and not approved yet."},
  };
  for (const Case& c : cases) {
    if (!c.setup.empty()) db().exec(c.setup);
    if (c.setup.empty()) {
      ASSERT_TRUE(b->click("btn_Ok").ok());
    } else {
      // Prints period 1 while the faulty journal is in period 2, so the checks have to look beyond
      // the chosen period.
      ASSERT_TRUE(print(*b, 1, 0).ok());
    }
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->text, c.message) << c.label;
    dismissBoxes(*b);
    EXPECT_EQ(shownPdfText(*b), "") << c.label;
    EXPECT_EQ(testsupport::DumpTables(db(), {"Finals", "Acc_Periods"}), before) << c.label;
  }
}

// Presses the button again and again with a different statement failing, and records the books,
// the box and the print after each attempt. The state is judged only afterwards, when the outcome
// of a complete run is known for comparison.
TEST_P(ProfitLossTest, AFailedRebuildOrResultUpdateIsRolledBackShownAndPrintsNothing) {
  fixtureBook();
  auto b = openReport();
  // The criteria are filled in before any failure is injected, so only the statements of the click
  // itself are hit.
  ASSERT_TRUE(choose(*b, "TRep410", "F1", 2));
  ASSERT_TRUE(b->change("R", "1").ok());
  const std::string before = testsupport::DumpTables(db(), {"Finals", "Acc_Periods"});
  struct Run {
    std::string books;
    bool box = false;
    std::string pdf;
  };
  std::vector<Run> runs;
  testsupport::FailEachStatement(
      books().faults(), [&] { b->click("btn_Ok"); },
      [&](int) {
        Run run;
        // Noted before the boxes are dismissed, which would wipe out the evidence.
        run.box = b->box() != nullptr;
        dismissBoxes(*b);
        run.pdf = shownPdfText(*b);
        run.books = testsupport::DumpTables(db(), {"Finals", "Acc_Periods"});
        runs.push_back(std::move(run));
      });
  dismissBoxes(*b);
  shownPdfText(*b);
  const std::string after = testsupport::DumpTables(db(), {"Finals", "Acc_Periods"});
  ASSERT_NE(after, before) << "the run rebuilds the marked year and writes its result";
  ASSERT_GT(runs.size(), 5u);
  bool sawRollBack = false;
  for (std::size_t n = 0; n < runs.size(); ++n) {
    // Anything other than these two states would be a half-written year. Once an attempt has
    // stored the new books they stay, so the box and the empty print are required only where the
    // old books are still in place.
    EXPECT_TRUE(runs[n].books == before || runs[n].books == after) << "statement " << n + 1;
    if (runs[n].books == before) {
      sawRollBack = true;
      EXPECT_TRUE(runs[n].box) << "statement " << n + 1;
      EXPECT_EQ(runs[n].pdf, "") << "statement " << n + 1;
    }
  }
  // Makes sure that the checks inside the condition ran at least once.
  EXPECT_TRUE(sawRollBack);
}

TEST_ON_BOTH_ENGINES(ProfitLossTest);

}  // namespace
