// The trial balance (procedure "Rep407") on its fixture book and on random
// books: the rebuild of marked years when the form opens, the level rule,
// main rows as their leaves' netted sums, totals that balance at every level,
// and the figures checked against sums taken straight from the journal lines.
#include <gtest/gtest.h>

#include "core/session/ShippedReports.h"
#include "ledger/Balances.h"
#include "tests/ui/balancereports/BalanceBook.h"

namespace {

using namespace balancebook;
using reportscreentest::countOf;

// Shared steps for the tests below: a test fills a book, calls openReport(), then prints and
// inspects the rows behind the PDF. The book has to be written before the report is opened, since
// opening it rebuilds the marked years.
class TrialBalanceTest : public BalanceBookTest {
protected:
  // Firm and year are set before login() because the session starts from them, and the templates
  // go into that session's data folder before the form is opened. The caller keeps the returned
  // browser alive for as long as it uses `form`.
  std::unique_ptr<web::HeadlessBrowser> openReport() {
    firm = 1;
    year = 1;
    auto b = login();
    InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
    form = openForm(*b, "Rep407", "Rep407");
    EXPECT_NE(b->form("TRep407"), nullptr);
    return b;
  }
  // Not owned here. Null until openReport() sets it, and out of date once the browser it came from
  // is gone.
  ReportForm* form = nullptr;
  // Period, level (0: all levels) and the zero-balance box, then "Ok".
  web::Reply print(web::HeadlessBrowser& b, int period, int level, bool showZero) {
    EXPECT_TRUE(choose(b, "TRep407", "F1", period));
    // "R" picks between all levels ("1") and one level ("0"). The level box is filled only in the
    // second case, after the switch.
    EXPECT_TRUE(b.change("R", level == 0 ? "1" : "0").ok());
    if (level != 0) {
      EXPECT_TRUE(b.change("F2", std::to_string(level)).ok());
    }
    // The form keeps its state between prints, so the box is compared first and changed only when
    // it differs from what the caller wants.
    if (showZero != b.find("TRep407", "C1")->flag("checked")) {
      EXPECT_TRUE(b.change("C1", showZero ? "1" : "0").ok());
    }
    // An ok reply does not mean that a report was printed: a refusal also answers ok and shows a
    // box, so callers check both.
    return b.click("btn_Ok");
  }
};

TEST_P(TrialBalanceTest, OpeningTheFormRebuildsEveryMarkedYear) {
  fixtureBook();
  // Proves that the fixture starts out marked. Without this the check after the opening could pass
  // although nothing was rebuilt.
  ASSERT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  auto b = openReport();
  EXPECT_FALSE(IsFinalsRebuildNeeded(db(), {1, 1}));
  // The last period is read because the balance has to be carried through the whole year: the 500
  // is posted in period 1 and must still be there in period 12.
  const db::RecordSet rs = db().query(
      "SELECT Debits_2, Credits_2 FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 1101 AND Period_id = 12");
  EXPECT_EQ(rs.value(0, 0).asMoney(), u(1500)) << "opening 1,000 and the journal's 500";
}

TEST_P(TrialBalanceTest, AFailedRebuildIsShownRolledBackAndPrintsNothing) {
  fixtureBook();
  auto b = openReport();
  ASSERT_EQ(b->box(), nullptr);
  // A line written after the opening marks the year again; "Ok" rebuilds it.
  journal(1, 1, 3, 1, {{1101, u(7), Money()}, {41, Money(), u(7)}});
  // Taken after the new journal and before the first "Ok", so it is exactly the state that a
  // rollback has to restore, the mark on the year included.
  const std::string before = testsupport::DumpBooks(db());
  // Chosen outside the failing action, so the statements made to fail are those of the "Ok" click.
  ASSERT_TRUE(choose(*b, "TRep407", "F1", 3));
  // What one failed click left behind. The runs are stored and judged later, because the correctly
  // rebuilt books are not known until a click has succeeded.
  struct Run {
    std::string books;
    bool box = false;
    std::string pdf;
  };
  std::vector<Run> runs;
  const int failed = testsupport::FailEachStatement(
      books().faults(), [&] { b->click("btn_Ok"); },
      [&](int) {
        Run run;
        // Read before dismissBoxes() closes the box, or it would be false in every run.
        run.box = b->box() != nullptr;
        dismissBoxes(*b);
        run.pdf = shownPdfText(*b);
        run.books = testsupport::DumpBooks(db());
        runs.push_back(std::move(run));
      });
  // A rebuild takes several statements; a count this low would mean the faults never reached its
  // middle, where a half-written state could arise.
  EXPECT_GT(failed, 3);
  dismissBoxes(*b);
  shownPdfText(*b);
  const std::string rebuilt = testsupport::DumpBooks(db());
  // If the rebuild changed nothing, the two permitted states would be the same and the loop below
  // would prove nothing.
  ASSERT_NE(rebuilt, before);
  // Guards against an empty success: the box and PDF checks below run only for rolled back books,
  // so at least one run must have ended that way.
  bool sawRollBack = false;
  for (std::size_t n = 0; n < runs.size(); ++n) {
    // Never a half-written rebuild: the books as they were, or wholly rebuilt.
    EXPECT_TRUE(runs[n].books == before || runs[n].books == rebuilt) << "statement " << n + 1;
    // Where the books are wholly rebuilt the failure came after the rebuild was stored, so neither
    // a box nor an empty PDF is demanded there.
    if (runs[n].books == before) {
      sawRollBack = true;
      EXPECT_TRUE(runs[n].box) << "statement " << n + 1;
      EXPECT_EQ(runs[n].pdf, "") << "statement " << n + 1;
    }
  }
  EXPECT_TRUE(sawRollBack);
}

TEST_P(TrialBalanceTest, ChecksInTheirOrder) {
  fixtureBook();
  auto b = openReport();
  // Clicked directly and not through print(), which would choose a period first.
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect fiscal period.");
  dismissBoxes(*b);
  // Changed by SQL, past the journal screen, so that the head of journal 2 in period 2 no longer
  // balances. The report is then asked for period 1, which is itself untouched.
  db().exec("UPDATE Journals_1 SET Credits = Credits + 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 2 "
            "AND Journal_id = 2");
  ASSERT_TRUE(print(*b, 1, 0, true).ok());
  ASSERT_NE(b->box(), nullptr) << "an unbalanced journal of another period stops the report too";
  EXPECT_EQ(b->box()->text, "Some journals are not balanced.");
  dismissBoxes(*b);
  EXPECT_EQ(shownPdfText(*b), "");
}

TEST_P(TrialBalanceTest, ALevelThatIsNotANumberBetweenOneAndTheDeepestPrintsEveryLevel) {
  fixtureBook();
  auto b = openReport();
  // The fixture's deepest accounts, such as 1101, are at level 3. So "2" is kept, "0" and "-2" are
  // too low, "9" is too high, and "", "x1" and "1.5" are no whole numbers; all of these turn into
  // 3.
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"2", "2"}, {"0", "3"}, {"", "3"}, {"9", "3"}, {"x1", "3"}, {"-2", "3"}, {"1.5", "3"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(choose(*b, "TRep407", "F1", 1));
    // Typed straight into the box because print() takes an int and could not send "x1" or "1.5".
    ASSERT_TRUE(b->change("F2", c.typed).ok());
    ASSERT_TRUE(b->click("btn_Ok").ok()) << c.typed;
    ASSERT_EQ(b->box(), nullptr) << c.typed;
    EXPECT_EQ(b->find("TRep407", "F2")->text("value"), c.shown) << c.typed;
    // The box alone could show the right level over wrong rows, so the deepest level among the
    // printed rows has to agree with it.
    std::size_t deepest = 0;
    for (const PrintedRow& row : printed(form, "db"))
      deepest = std::max<std::size_t>(deepest, static_cast<std::size_t>(row.at("Acc_level").asInteger()));
    EXPECT_EQ(std::to_string(deepest), c.shown) << c.typed;
    shownPdfText(*b);
  }
}

// The fixture book's period 2 at all levels, rows ending at zero left out:
// main rows netted (assets 1,500 - 200 start), the shallow leaf 12 counted,
// totals balanced; the English title line empty (the catalogue has none).
TEST_P(TrialBalanceTest, TheFixtureBookPrintsInBothLanguages) {
  fixtureBook();
  // The Arabic page runs from right to left, so a line reads closing, movement, opening, name,
  // code. Empty cells leave no trace in the squeezed text: cash box 1101 shows 1,500.00 twice, as
  // closing and opening, with no movement between. Sales 41 shows all three: 500.00 + 300.50 =
  // 800.50.
  const std::vector<std::string> rows = {
      "1,600.50 300.50 1,300.00 الأصول 1",
      "1,300.00 1,300.00 النقدية 11",
      "1,500.00 1,500.00 Cash box 1101",
      "200.00 200.00 البنك الأهلي 1102",
      "300.50 300.50 Customers 12",
      "100.00 100.00 الخصوم 2",
      "100.00 100.00 Suppliers 21",
      "300.00 100.00 200.00 المصروفات 3",
      "200.00 200.00 Salaries 31",
      "100.00 100.00 الإيجار 32",
      "800.50 300.50 500.00 الإيرادات 4",
      "800.50 300.50 500.00 Sales 41",
      "1,000.00 1,000.00 حقوق الملكية 5",
      "1,000.00 1,000.00 رأس المال 51",
  };
  // The same fourteen accounts and figures with the columns mirrored: code, name, opening,
  // movement, closing.
  const std::vector<std::string> englishRows = {
      "1 الأصول 1,300.00 300.50 1,600.50",
      "11 النقدية 1,300.00 1,300.00",
      "1101 Cash box 1,500.00 1,500.00",
      "1102 البنك الأهلي 200.00 200.00",
      "12 Customers 300.50 300.50",
      "2 الخصوم 100.00 100.00",
      "21 Suppliers 100.00 100.00",
      "3 المصروفات 200.00 100.00 300.00",
      "31 Salaries 200.00 200.00",
      "32 الإيجار 100.00 100.00",
      "4 الإيرادات 500.00 300.50 800.50",
      "41 Sales 500.00 300.50 800.50",
      "5 حقوق الملكية 1,000.00 1,000.00",
      "51 رأس المال 1,000.00 1,000.00",
  };
  for (const bool inArabic : {true, false}) {
    SCOPED_TRACE(inArabic ? "Arabic" : "English");
    // Set before openReport(), whose login starts the session in that language; each language
    // therefore gets its own browser.
    arabic = inArabic;
    auto b = openReport();
    ASSERT_TRUE(print(*b, 2, 0, false).ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    // The name carries the language and the engine, so the four combinations do not share one.
    const std::vector<std::string> lines =
        squeezedLines(shownLayoutText(*b, std::string("Rep407-") + (inArabic ? "ar-" : "en-") + (isPg() ? "pg" : "sqlite")));
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[0], "اسم المنشأة");
    std::vector<std::string> body;
    if (inArabic) {
      EXPECT_EQ(lines[1], "ميزان المراجعة لجميع الحسابات");
      EXPECT_EQ(lines[4], "رصيد آخر المدة حركة الفترة رصيد أول المدة");
      EXPECT_EQ(lines[6], "دائن مدين دائن مدين دائن مدين");
      // Seven heading lines come before the Arabic rows and six before the English ones; the total
      // follows directly after the last row.
      body.assign(lines.begin() + 7, lines.begin() + 7 + static_cast<long>(rows.size()));
      EXPECT_EQ(body, rows);
      // The total adds the leaves: closing debits 1,500 + 300.50 + 200 + 100 = 2,100.50. Adding
      // the top main rows would give 1,600.50 + 300 = 1,900.50, because the bank's credit of 200
      // is already netted inside account 1.
      EXPECT_EQ(lines[7 + rows.size()], "2,100.50 2,100.50 400.50 400.50 1,700.00 1,700.00 الإجمالي");
    } else {
      EXPECT_EQ(lines[1], "Fiscal period (2) starts from (01/02/2024) to (29/02/2024)");
      EXPECT_EQ(lines[3], "Opening balance Period movement Closing balance");
      EXPECT_EQ(lines[5], "Debit Credit Debit Credit Debit Credit");
      body.assign(lines.begin() + 6, lines.begin() + 6 + static_cast<long>(englishRows.size()));
      EXPECT_EQ(body, englishRows);
      EXPECT_EQ(lines[6 + englishRows.size()], "Total 1,700.00 1,700.00 400.50 400.50 2,100.50 2,100.50");
    }
    // Searched for within the last line and not compared whole, so other footer text may stand
    // beside it.
    EXPECT_EQ(lines.back().find(inArabic ? "صفحة 1من 1" : "Page 1 of 1") == std::string::npos, false) << lines.back();
  }
}

// The oracle: on random books, at every level and at all levels, start,
// movement and end totals balance, each main row is the netted sum of its
// leaves, and the totals printed are the sums of the counting rows.
TEST_P(TrialBalanceTest, RandomBooksBalanceAtEveryLevel) {
  for (const unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Account> accounts = randomBook(1, 1, seed, 60);
    auto b = openReport();
    // Set once a print has a movement other than zero. Books without any would balance trivially
    // as 0 = 0.
    bool sawMovement = false;
    for (const int period : {1, 7, 12}) {
      for (const int level : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE("period " + std::to_string(period) + " level " + std::to_string(level));
        ASSERT_TRUE(print(*b, period, level, true).ok());
        ASSERT_EQ(b->box(), nullptr) << b->box()->text;
        const std::vector<PrintedRow> rows = printed(form, "db");
        ASSERT_FALSE(rows.empty());
        // These add the columns DD1 to CC2, which are filled for counting rows alone. Debits_1 to
        // Credits_2, used further down, hold a row's own figures whether it counts or not, so
        // summing those would count a leaf again in its main rows.
        Money d1, c1, d, c, d2, c2;
        for (const PrintedRow& r : rows) {
          d1 = d1 + moneyOf(r.at("DD1"));
          c1 = c1 + moneyOf(r.at("CC1"));
          d = d + moneyOf(r.at("DD"));
          c = c + moneyOf(r.at("CC"));
          d2 = d2 + moneyOf(r.at("DD2"));
          c2 = c2 + moneyOf(r.at("CC2"));
        }
        EXPECT_EQ(d1, c1) << "start";
        EXPECT_EQ(d, c) << "movement";
        EXPECT_EQ(d2, c2) << "end";
        sawMovement = sawMovement || !d.isZero();
        // Main rows: the netted sums of their leaves (at all levels every row shows).
        if (level == 0) {
          // The pointers refer into `rows`, which stays unchanged while the map is used. With all
          // levels and zero rows printed every account has a row, so at() throws if one is
          // missing.
          std::map<std::string, const PrintedRow*> byCode;
          for (const PrintedRow& r : rows) byCode[r.at("Acc_code").asText()] = &r;
          for (const Account& a : accounts) {
            if (!a.main) continue;
            Money sd1, sc1, sd, sc, sd2, sc2;
            for (const Account& leaf : accounts) {
              if (leaf.main) continue;
              bool below = false;
              // Climbs from the leaf's parent until it meets account `a` or runs out of parents,
              // so leaves at any depth below are found and not just direct children. A parent
              // missing from the list ends the climb too.
              for (std::int64_t p = leaf.parent; p != 0 && !below;) {
                below = p == a.id;
                const auto up = std::find_if(accounts.begin(), accounts.end(), [&](const Account& x) { return x.id == p; });
                p = up == accounts.end() ? 0 : up->parent;
              }
              if (!below) continue;
              const PrintedRow& l = *byCode.at(std::to_string(leaf.id));
              sd1 = sd1 + moneyOf(l.at("Debits_1"));
              sc1 = sc1 + moneyOf(l.at("Credits_1"));
              sd = sd + moneyOf(l.at("Debits"));
              sc = sc + moneyOf(l.at("Credits"));
              sd2 = sd2 + moneyOf(l.at("Debits_2"));
              sc2 = sc2 + moneyOf(l.at("Credits_2"));
            }
            const PrintedRow& m = *byCode.at(std::to_string(a.id));
            // Start and end are netted to one side after adding: leaves with 1,500 debit and 200
            // credit give 1,300 debit. Movement keeps both sides, so 50 debit and 20 credit stay
            // as they are.
            EXPECT_EQ((DebitCredit{moneyOf(m.at("Debits_1")), moneyOf(m.at("Credits_1"))}), NetBalance(sd1, sc1)) << a.id;
            EXPECT_EQ((DebitCredit{moneyOf(m.at("Debits")), moneyOf(m.at("Credits"))}), (DebitCredit{sd, sc})) << a.id;
            EXPECT_EQ((DebitCredit{moneyOf(m.at("Debits_2")), moneyOf(m.at("Credits_2"))}), NetBalance(sd2, sc2)) << a.id;
          }
        }
        shownPdfText(*b);
      }
    }
    EXPECT_TRUE(sawMovement) << "the random journals reach the counting rows";
    // The session ends before its book is deleted, and journal lines go before their heads and
    // periods before their years. From here `form` must not be used until the next openReport()
    // sets it.
    b.reset();
    db().exec("DELETE FROM Journals_2");
    db().exec("DELETE FROM Journals_1");
    db().exec("DELETE FROM Acc_Periods");
    db().exec("DELETE FROM Fiscal_Periods");
    db().exec("DELETE FROM Fiscal_Years");
  }
}

// The second, independent check: every leaf's start, movement and end in a
// period, summed here straight from the openings and Journals_2, equal the
// printed row; a shallow leaf counts at deeper levels.
TEST_P(TrialBalanceTest, LeavesEqualSumsOfTheJournalLines) {
  const std::vector<Account> accounts = randomBook(1, 1, 21, 80);
  auto b = openReport();
  for (const int period : {1, 6, 12}) {
    ASSERT_TRUE(print(*b, period, 0, true).ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    const std::vector<PrintedRow> rows = printed(form, "db");
    std::size_t leaves = 0;
    for (const PrintedRow& r : rows) {
      // In the random book an account's code is its number written as text, so the printed code
      // leads back to the account.
      const std::int64_t acc = std::stoll(r.at("Acc_code").asText());
      if (r.at("Acc_main").asBool()) continue;
      ++leaves;
      const db::Params key{{"A", acc}, {"P", period}};
      const db::RecordSet o = db().query("SELECT Debits, Credits FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A", {{"A", acc}});
      // A SUM has no column type of its own to go by, so D and C are declared as money for the
      // reading.
      const db::FieldTypes money{{"D", db::FieldType::Money}, {"C", db::FieldType::Money}};
      // `cond` completes the statement's comparison with the period: "< :P" gives what went before
      // it, "= :P" what happened in it.
      auto sums = [&](const char* cond) {
        const db::RecordSet s = db().query(std::string("SELECT SUM(Debits) AS D, SUM(Credits) AS C FROM Journals_2 "
                                                       "WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A AND Period_id ") + cond,
                                           key, money);
        // SUM over no rows is NULL, as for everything before period 1, and has to count as zero.
        return DebitCredit{s.value(0, 0).moneyOrZero(),
                           s.value(0, 1).moneyOrZero()};
      };
      const DebitCredit open{o.value(0, 0).asMoney(), o.value(0, 1).asMoney()};
      const DebitCredit before = sums("< :P"), during = sums("= :P");
      // The end continues from the netted start, which keeps the difference of the two sides. An
      // opening of 1,000 debit with 500 debit and 200 credit before the period starts at 1,300
      // debit; 300 credit during it ends at 1,000 debit.
      const DebitCredit start = NetBalance(open.debit + before.debit, open.credit + before.credit);
      const DebitCredit end = NetBalance(start.debit + during.debit, start.credit + during.credit);
      EXPECT_EQ((DebitCredit{moneyOf(r.at("Debits_1")), moneyOf(r.at("Credits_1"))}), start) << acc << " p" << period;
      EXPECT_EQ((DebitCredit{moneyOf(r.at("Debits")), moneyOf(r.at("Credits"))}), during) << acc << " p" << period;
      EXPECT_EQ((DebitCredit{moneyOf(r.at("Debits_2")), moneyOf(r.at("Credits_2"))}), end) << acc << " p" << period;
    }
    // The loop checks just the rows it finds, so a leaf missing from the print would go unnoticed
    // without this count.
    std::size_t chartLeaves = 0;
    for (const Account& a : accounts) chartLeaves += a.main ? 0 : 1;
    EXPECT_EQ(leaves, chartLeaves);
    shownPdfText(*b);
  }
}

TEST_P(TrialBalanceTest, AShallowLeafCountsAtDeeperLevelsAndMainRowsOnlyAtTheirOwn) {
  fixtureBook();
  auto b = openReport();
  struct Case {
    int level;
    std::vector<std::string> counting;
  };
  // Account 12 is a leaf at level 2, so it still counts at level 3, where 11 gives way to 1101 and
  // 1102. Level 0 stands for all levels and counts the same rows as the deepest one.
  const Case cases[] = {
      {1, {"1", "2", "3", "4", "5"}},
      {2, {"11", "12", "21", "31", "32", "41", "51"}},
      {3, {"1101", "1102", "12", "21", "31", "32", "41", "51"}},
      {0, {"1101", "1102", "12", "21", "31", "32", "41", "51"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(print(*b, 2, c.level, true).ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    std::vector<std::string> counting;
    // A row is taken as counting when any of its six counting figures is not zero. Period 2 suits
    // this, as each expected account has a figure in it.
    for (const PrintedRow& r : printed(form, "db"))
      if (!moneyOf(r.at("DD2")).isZero() || !moneyOf(r.at("CC2")).isZero() || !moneyOf(r.at("DD")).isZero() ||
          !moneyOf(r.at("CC")).isZero() || !moneyOf(r.at("DD1")).isZero() || !moneyOf(r.at("CC1")).isZero())
        counting.push_back(r.at("Acc_code").asText());
    // Both lists are sorted as text, so the comparison is about which rows count and not about
    // their order.
    std::sort(counting.begin(), counting.end());
    std::vector<std::string> expected = c.counting;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(counting, expected) << "level " << c.level;
    shownPdfText(*b);
  }
}

TEST_P(TrialBalanceTest, ChangingTheYearRefillsThePeriods) {
  fixtureBook();
  // A year of three months, so its period list differs in length from the twelve of year 1.
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
            {{"S", *db::DateTime::fromParts(2025, 1, 1)}, {"E", *db::DateTime::fromParts(2025, 3, 31)}});
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 3u);
  auto b = openReport();
  EXPECT_EQ(b->find("TRep407", "F1")->texts("items").size(), 12u);
  // Changed on the form itself while the session stays in year 1; the list must be refilled
  // without opening the form again.
  ASSERT_TRUE(choose(*b, "TRep407", "Year_id", 2));
  EXPECT_EQ(b->find("TRep407", "F1")->texts("items").size(), 3u);
}

TEST_ON_BOTH_ENGINES(TrialBalanceTest);

}  // namespace
