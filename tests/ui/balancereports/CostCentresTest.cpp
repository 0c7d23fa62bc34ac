// The cost-centre report (procedure "Rep405"): totals per cost centre, per
// cost centre and account, and the lines, over finalized journals only; the
// checks of its criteria, typed account numbers and the names beside them.
#include <gtest/gtest.h>

#include "core/session/ShippedReports.h"
#include "reports/Rep_405.h"
#include "tests/ui/balancereports/BalanceBook.h"

namespace {

using namespace balancebook;

// Checks the cost-centre report end to end: each test opens the form in a headless browser, fills
// in criteria, presses the button and reads the message box, the rows or the printed text. SetUp
// adds three cost centres and four journals to the fixture book, and the expected figures come
// from those journals alone. openReport must run before the other helpers, since it logs in and
// sets the form pointer that dates() writes through. The three report types are compared with each
// other as well as with fixed sums, so a wrong grouping shows up even where the grand total is
// right.
class CostCentreReportTest : public BalanceBookTest {
protected:
  void SetUp() override {
    BalanceBookTest::SetUp();
    fixtureBook();
    // Centre 3 gets no journal line on purpose: it lies inside the chosen range 1 to 3, yet must
    // not appear in the results.
    db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES "
              "(1, 1, 1, 'الإدارة', 1), (1, 1, 2, 'Sales dept', 1), (1, 1, 3, 'المخازن', 1)");
    // The last number in a line is its cost centre; the cash side has none. Centre 1 collects 40
    // here and 12.34 from period 3, which makes 52.34. Centre 2 collects 60 here and 15 from
    // journal 11, which makes 75 of debits, against 90 of credits.
    journal(1, 1, 2, 10, {{31, u(40), Money(), 1}, {32, u(60), Money(), 2}, {1101, Money(), u(100)}});
    journal(1, 1, 2, 11, {{41, Money(), u(90), 2}, {31, u(15), Money(), 2}, {1101, u(75), Money()}});
    journal(1, 1, 3, 1, {{32, cents(1234), Money(), 1}, {1102, Money(), cents(1234)}});
    // Balanced and inside every criterion of the tests, so only its unfinalized state can keep it
    // out. The 999 is large enough to stand out in any total it leaks into.
    journal(1, 1, 2, 12, {{31, u(999), Money(), 1}, {1101, Money(), u(999)}}, /*posted=*/false);
  }
  // The firm and year are set before the login, and the templates are installed in this browser's
  // data folder before the form opens. The caller owns the browser and has to keep it while it
  // uses the form pointer. That pointer is null if the opened form is not a TRep405, which dates()
  // checks.
  std::unique_ptr<web::HeadlessBrowser> openReport() {
    firm = 1;
    year = 1;
    auto b = login();
    InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
    form = dynamic_cast<TRep405*>(openForm(*b, "Rep405", "Rep405"));
    return b;
  }
  TRep405* form = nullptr;
  // Cost centres 1 to 3, accounts 31 to 41, and the report type (0, 1, 2).
  void criteria(web::HeadlessBrowser& b, int type) {
    // EXPECT rather than ASSERT, so that a failed field is reported and the remaining ones are
    // still filled in.
    EXPECT_TRUE(choose(b, "TRep405", "F1", 1));
    EXPECT_TRUE(choose(b, "TRep405", "F2", 3));
    EXPECT_TRUE(b.change("F3", "31").ok());
    EXPECT_TRUE(b.change("F4", "41").ok());
    EXPECT_TRUE(b.change("ReportType", std::to_string(type)).ok());
  }
  // Dates are given as year, month and day in one number, so 20240301 is 1 March 2024. The range
  // type is switched first, because the two date fields apply only to a date range. A failed
  // ASSERT leaves this helper but not the calling test.
  void dates(web::HeadlessBrowser& b, std::int32_t from, std::int32_t to) {
    EXPECT_TRUE(b.change("RangeType", "1").ok());
    // As the calendar would pick them (between events, so no handler runs).
    ASSERT_NE(form, nullptr);
    form->F6a->date = IntDate(from);
    form->F6b->date = IntDate(to);
  }
};

// Sums the rows of each type per cost centre and expects the same map three times, then checks
// that map against the journals of SetUp.
TEST_P(CostCentreReportTest, TheThreeReportTypesAgreeAndLeaveOutUnfinalizedJournals) {
  auto b = openReport();
  dates(*b, 20240101, 20241231);
  // An entry comes into being only when a row names its centre, so a missing key means that no row
  // was printed for it, which a zero sum would not tell.
  std::map<int, DebitCredit> byCentre[3];
  std::size_t lines = 0;
  for (int type = 0; type < 3; ++type) {
    criteria(*b, type);
    ASSERT_TRUE(b->click("btn_Ok").ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    const char* name[] = {"db1", "db2", "db3"};
    // Each report type fills its own dataset, so the name has to follow the type.
    const std::vector<PrintedRow> rows = printed(form, name[type]);
    for (const PrintedRow& r : rows) {
      const int centre = static_cast<int>(r.at("Cost_id").asInteger());
      // Type 2 lists single journal lines with their own amounts; types 0 and 1 hold grouped
      // totals under other column names. Adding either kind per centre has to give the same sum.
      const Money d = moneyOf(r.at(type == 2 ? "Debits" : "TDebits"));
      const Money c = moneyOf(r.at(type == 2 ? "Credits" : "TCredits"));
      byCentre[type][centre] = byCentre[type][centre] + DebitCredit{d, c};
      if (type == 2) {
        ++lines;
        EXPECT_NE(r.at("Journal_id").asInteger(), 12) << "journal 12 is not finalized";
      }
    }
    shownPdfText(*b);
  }
  // Journals 10 and 11 give two lines each and journal 1 gives one. Their cash lines fall outside
  // the accounts, and journal 12 is left out.
  EXPECT_EQ(lines, 5u) << "the finalized lines of accounts 31 to 41";
  // Comparing whole maps also catches a centre that is present in one type and absent in another.
  EXPECT_EQ(byCentre[0], byCentre[1]);
  EXPECT_EQ(byCentre[1], byCentre[2]);
  EXPECT_EQ(byCentre[0][1], (DebitCredit{u(40) + cents(1234), Money()}));
  EXPECT_EQ(byCentre[0][2], (DebitCredit{u(75), u(90)}));
  // Has to use count(), because indexing with 3 would insert the centre.
  EXPECT_EQ(byCentre[0].count(3), 0u);
}

// dates() is not called here, so the range type keeps its initial setting and the period in F5
// decides. Of the five lines only journal 1 is in period 3, which leaves one row of 12.34.
TEST_P(CostCentreReportTest, APeriodLimitsTheLinesToItsDays) {
  auto b = openReport();
  criteria(*b, 2);
  ASSERT_TRUE(choose(*b, "TRep405", "F5", 3));
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::vector<PrintedRow> rows = printed(form, "db3");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(moneyOf(rows[0].at("Debits")), cents(1234));
}

// The cases build on one another in a single form: each keeps what the earlier ones set and
// changes only what leads to the next message. Reordering or removing one changes the state that
// the later ones start from.
TEST_P(CostCentreReportTest, ChecksInTheirOrder) {
  auto b = openReport();
  struct Case {
    const char* label;
    // The lambdas capture the browser and fixture by reference and run later, in the loop. An
    // ASSERT that fails inside one leaves only that lambda, and the loop goes on to press the
    // button.
    std::function<void()> set;
    std::string message;
  } cases[] = {
      {"no cost centre", [] {}, "Incorrect cost center."},
      {"account typed as text",
       [&] {
         // Fills in everything but a period and then spoils the first account. The account message
         // is expected although the period is missing too, which fixes the order of these two
         // checks.
         criteria(*b, 0);
         ASSERT_TRUE(b->change("F3", "3x1").ok());
       },
       "incorrect account number."},
      {"unknown account", [&] { ASSERT_TRUE(b->change("F3", "77").ok()); }, "incorrect account number."},
      {"no period", [&] { ASSERT_TRUE(b->change("F3", "31").ok()); }, "Incorrect fiscal period."},
      {"dates reversed", [&] { dates(*b, 20240301, 20240201); }, "Incorrect date range."},
      {"an asset account", [&] {
         // Puts the reversed dates of the previous case right, so that the kind of account is the
         // only fault left. The two cases after this one reuse these dates and change only the
         // account.
         dates(*b, 20240101, 20240131);
         ASSERT_TRUE(b->change("F3", "1101").ok());
       },
       "The specified account must belongs to expenses or income."},
      {"a rights account", [&] { ASSERT_TRUE(b->change("F3", "51").ok()); },
       "The specified account must belongs to expenses or income."},
      {"a main account", [&] { ASSERT_TRUE(b->change("F3", "1").ok()); },
       "The specified account must belongs to expenses or income."},
  };
  for (const Case& c : cases) {
    c.set();
    ASSERT_TRUE(b->click("btn_Ok").ok()) << c.label;
    // Has to stop the test, because the next line reads the text through this pointer.
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->text, c.message) << c.label;
    // Closed before the next case, so that the box found there is its own.
    dismissBoxes(*b);
    EXPECT_EQ(shownPdfText(*b), "") << c.label;
  }
}

// Gives year 2 contents that differ from year 1 in number: one cost centre instead of three, and
// three periods. The list sizes then tell which year the form has loaded. The rows are inserted
// before the form opens.
TEST_P(CostCentreReportTest, TypedAccountsShowTheirNamesAndAYearChangeEmptiesThem) {
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
            {{"S", *db::DateTime::fromParts(2025, 1, 1)}, {"E", *db::DateTime::fromParts(2025, 3, 31)}});
  // January to March 2025 makes three monthly periods, the number expected in F5 at the end.
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 3u);
  db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 2, 9, 'Other', 1)");
  auto b = openReport();
  ASSERT_TRUE(b->change("F3", "31").ok());
  // The name is there right after the change of the account field, without the report being run.
  EXPECT_EQ(b->find("TRep405", "F3Name")->text("value"), "Salaries");
  ASSERT_TRUE(b->change("F4", "41").ok());
  EXPECT_EQ(b->find("TRep405", "F4Name")->text("value"), "Sales");
  EXPECT_EQ(b->find("TRep405", "F1")->texts("items").size(), 3u);
  // Both names are filled at this point, so finding them empty afterwards shows that the year
  // change cleared them.
  ASSERT_TRUE(choose(*b, "TRep405", "Year_id", 2));
  EXPECT_EQ(b->find("TRep405", "F3Name")->text("value"), "") << "year 2 has no account 31";
  EXPECT_EQ(b->find("TRep405", "F4Name")->text("value"), "");
  EXPECT_EQ(b->find("TRep405", "F1")->texts("items").size(), 1u) << "the cost centres of year 2";
  EXPECT_EQ(b->find("TRep405", "F5")->texts("items").size(), 3u) << "the periods of year 2";
}

// The three types over the year: cost centre 1 has 40 + 12.34 of debits,
// cost centre 2 debits 15 + 60 and the income's 90 of credits; journal 12
// (999, not finalized) is left out.
TEST_P(CostCentreReportTest, TheFixtureBookPrintsInBothLanguages) {
  // Holds six pages: types 0, 1 and 2 in Arabic, then the same in English. Arabic lines have their
  // columns mirrored. A zero amount is blank in an account row but printed as 0.00 in a centre
  // total, as for centre 1. Within a centre the lines go by account and not by date: account 31 of
  // 12 February comes before account 32 of 11 February. The grand total is 52.34 + 75 = 127.34.
  const std::vector<std::vector<std::string>> expected = {
  {
      "اسم المنشأة",
      "تقارير مراكز التكلفة",
      ":3المخازن إلى مركز تكلفة: :1الإدارة من مركز تكلفة:",
      "Sales :41 إلى حساب: Salaries :31 من حساب:",
      "2024/12/31 إلى تاريخ: 2024/01/01 من تاريخ:",
      "دائن مدين اسم مركز التكلفة المركز",
      "52.34 الإدارة 1",
      "90.00 75.00 Sales dept 2",
      "90.00 127.34 الإجمالي",
      "Quorvane Accounting System صفحة 1من 1",
  },
  {
      "اسم المنشأة",
      "تقارير مراكز التكلفة",
      ":3المخازن إلى مركز تكلفة: :1الإدارة من مركز تكلفة:",
      "Sales :41 إلى حساب: Salaries :31 من حساب:",
      "2024/12/31 إلى تاريخ: 2024/01/01 من تاريخ:",
      "دائن مدين اسم الحساب رقم الحساب",
      ":1الإدارة",
      "40.00 Salaries 31",
      "12.34 الإيجار 32",
      "0.00 52.34 إجمالي المركز 1",
      "Sales dept :2",
      "15.00 Salaries 31",
      "60.00 الإيجار 32",
      "90.00 Sales 41",
      "90.00 75.00 إجمالي المركز 2",
      "90.00 127.34 الإجمالي",
      "Quorvane Accounting System صفحة 1من 1",
  },
  {
      "اسم المنشأة",
      "تقارير مراكز التكلفة",
      ":3المخازن إلى مركز تكلفة: :1الإدارة من مركز تكلفة:",
      "Sales :41 إلى حساب: Salaries :31 من حساب:",
      "2024/12/31 إلى تاريخ: 2024/01/01 من تاريخ:",
      "دائن مدين القيد التاريخ اسم الحساب رقم الحساب",
      ":1الإدارة",
      "40.00 10 11/02/2024 Salaries 31",
      "12.34 1 02/03/2024 الإيجار 32",
      "0.00 52.34 إجمالي المركز 1",
      "Sales dept :2",
      "15.00 11 12/02/2024 Salaries 31",
      "60.00 10 11/02/2024 الإيجار 32",
      "90.00 11 12/02/2024 Sales 41",
      "90.00 75.00 إجمالي المركز 2",
      "90.00 127.34 الإجمالي",
      "Quorvane Accounting System صفحة 1من 1",
  },
  {
      "اسم المنشأة",
      "Cost Centers Reporting",
      "From cost center: 1: الإدارة To cost center: 3: المخازن",
      "From account: 31: Salaries To account: 41: Sales",
      "From: 01/01/2024 To: 31/12/2024",
      "Center Cost center name Debit Credit",
      "1 الإدارة 52.34",
      "2 Sales dept 75.00 90.00",
      "Total 127.34 90.00",
      "Page 1 of 1 Quorvane Accounting System",
  },
  {
      "اسم المنشأة",
      "Cost Centers Reporting",
      "From cost center: 1: الإدارة To cost center: 3: المخازن",
      "From account: 31: Salaries To account: 41: Sales",
      "From: 01/01/2024 To: 31/12/2024",
      "Account Account name Debit Credit",
      "1: الإدارة",
      "31 Salaries 40.00",
      "32 الإيجار 12.34",
      "Center total 1 52.34 0.00",
      "2: Sales dept",
      "31 Salaries 15.00",
      "32 الإيجار 60.00",
      "41 Sales 90.00",
      "Center total 2 75.00 90.00",
      "Total 127.34 90.00",
      "Page 1 of 1 Quorvane Accounting System",
  },
  {
      "اسم المنشأة",
      "Cost Centers Reporting",
      "From cost center: 1: الإدارة To cost center: 3: المخازن",
      "From account: 31: Salaries To account: 41: Sales",
      "From: 01/01/2024 To: 31/12/2024",
      "Account Account name Date Journal Debit Credit",
      "1: الإدارة",
      "31 Salaries 11/02/2024 10 40.00",
      "32 الإيجار 02/03/2024 1 12.34",
      "Center total 1 52.34 0.00",
      "2: Sales dept",
      "31 Salaries 12/02/2024 11 15.00",
      "32 الإيجار 11/02/2024 10 60.00",
      "41 Sales 12/02/2024 11 90.00",
      "Center total 2 75.00 90.00",
      "Total 127.34 90.00",
      "Page 1 of 1 Quorvane Accounting System",
  }};
  // Counts on across both languages without a reset, so English type 0 is run 3 and finds the
  // fourth page.
  int run = 0;
  for (const bool inArabic : {true, false}) {
    // Set before openReport, because the login in there starts the session that the language
    // applies to.
    arabic = inArabic;
    auto b = openReport();
    for (int type = 0; type < 3; ++type, ++run) {
      dates(*b, 20240101, 20241231);
      criteria(*b, type);
      ASSERT_TRUE(b->click("btn_Ok").ok());
      ASSERT_EQ(b->box(), nullptr) << b->box()->text;
      // The label differs for each type, language and engine, so no two runs share one: type 1 in
      // Arabic on SQLite is "Rep405b-ar-sqlite".
      EXPECT_EQ(goldenLines(shownLayoutText(*b, "Rep405" + std::string(1, static_cast<char>('a' + type)) +
                                                    (inArabic ? "-ar-" : "-en-") + (isPg() ? "pg" : "sqlite"))),
                expected[static_cast<std::size_t>(run)])
          << (inArabic ? "Arabic " : "English ") << type;
    }
  }
}

// Parameterized tests run only once they are instantiated; this does it for the whole suite, with
// the database engine as the parameter.
TEST_ON_BOTH_ENGINES(CostCentreReportTest);

}  // namespace
