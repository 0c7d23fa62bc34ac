// The balance sheet (procedure "Rep412") and the merged balance sheet
// ("Rep413"): item totals from the leaves' ends, assets and liabilities in
// Finals, all of a run in one transaction (a failure at any statement leaves
// Table_03 and Finals as they were; two sessions printing at once both print
// whole totals), and the merged sheet as the sum of its two sets.
#include <gtest/gtest.h>

#include <thread>

#include "core/session/ShippedReports.h"
#include "ledger/StatementBalances.h"
#include "platform/report/Value.h"
#include "tests/ui/balancereports/BalanceBook.h"

namespace {

using namespace balancebook;

// Money as the reports print it, so a figure can be looked up in the PDF's text. The raw amount
// counts ten-thousandths: `cents(30050)` is raw 3,005,000 and gives "300.50". The mask's second
// section puts a negative in brackets, so -100 gives "(100.00)".
std::string amount(Money m) {
  return report::formatNumber(report::Value::moneyUnits(m.raw()), "#,##0.00;(#,##0.00)");
}

// Adds to the shared books the steps of the balance sheet's screen and a second way to its
// figures. A test builds its book first, opens the report, prints, and then compares the PDF or
// the tables with `leafEnds` or with sums done by hand.
class BalanceSheetTest : public BalanceBookTest {
protected:
  std::unique_ptr<web::HeadlessBrowser> openReport(const char* procedure = "Rep412") {
    // The session settings come before `login()`, and the templates after it, because their folder
    // is asked of the logged-in browser. The caller owns the browser, and the session lasts as
    // long as it is kept.
    firm = 1;
    year = 1;
    auto b = login();
    InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
    EXPECT_TRUE(openScreen(*b, procedure).ok());
    return b;
  }
  // Chooses the period and presses "Ok"; the PDF's text, "" when none.
  std::string print412(web::HeadlessBrowser& b, int period, const std::string& keepAs = "Rep412") {
    // A successful print closes the form, so a second call on the same browser has to open it
    // again. A form still on screen, as a test may leave it, is used as it is.
    if (b.form("TRep412") == nullptr) {
      EXPECT_TRUE(openScreen(b, "Rep412").ok());
    }
    EXPECT_TRUE(choose(b, "TRep412", "F1", period));
    // The click itself succeeds even when the report refuses to run. The caller tells a refusal by
    // the message box and by the empty text, since no PDF view is open then.
    EXPECT_TRUE(b.click("btn_Ok").ok());
    return shownLayoutText(b, keepAs);
  }

  // Every leaf's end in the period, summed here from its opening and its
  // journal lines (not through the ledger's routines).
  std::map<std::int64_t, DebitCredit> leafEnds(int f, int y, int period) {
    // A leaf's end is its stored opening plus all its lines up to and including the period, netted
    // to one side. Cash box 1101 of the fixture book in period 2: 1,000 opening plus 500 from
    // period 1 gives 1,500 debit. Parent accounts are left out, so nothing is counted twice. The
    // map has an entry for every leaf, even one that never moved.
    std::map<std::int64_t, DebitCredit> ends;
    const db::RecordSet rs = db().query(
        "SELECT a.Acc_id, a.Debits, a.Credits, "
        "(SELECT SUM(j.Debits) FROM Journals_2 j WHERE j.Firm_id = a.Firm_id AND j.Year_id = a.Year_id "
        " AND j.Acc_id = a.Acc_id AND j.Period_id <= :P) AS LD, "
        "(SELECT SUM(j.Credits) FROM Journals_2 j WHERE j.Firm_id = a.Firm_id AND j.Year_id = a.Year_id "
        " AND j.Acc_id = a.Acc_id AND j.Period_id <= :P) AS LC "
        "FROM Accounts a WHERE a.Firm_id = :F AND a.Year_id = :Y AND a.Acc_main = 0",
        {{"F", f}, {"Y", y}, {"P", period}}, {{"LD", db::FieldType::Money}, {"LC", db::FieldType::Money}});
    // SUM over no rows is NULL, which is what a leaf without lines in these periods gives; it has
    // to count as zero here.
    auto m = [&](std::size_t r, std::size_t c) { return rs.value(r, c).moneyOrZero(); };
    for (std::size_t r = 0; r < rs.size(); ++r)
      ends[rs.value(r, 0).asInt()] = NetBalance(m(r, 1) + m(r, 3), m(r, 2) + m(r, 4));
    return ends;
  }
  // Both tables as one text, so that two moments can be compared with a single `==`. No firm or
  // year is named, so a change to either set of a merged sheet shows too.
  std::string sheetTables() { return testsupport::DumpTables(db(), {"Table_03", "Finals"}); }
};

// Period 2 of the fixture book: cash 1,500 - 200, customers 300.50,
// suppliers 100, profit 500.50 (the capital, a rights account, is on no side).
TEST_P(BalanceSheetTest, TheFixtureBookPrintsInBothLanguages) {
  // The profit by hand: sales 500 + 300.50 = 800.50, less salaries 200 and rent 100, leaves
  // 500.50. Liabilities with the profit are then 600.50, which is 1,000 short of the assets'
  // 1,600.50: exactly the capital that the sheet does not show.
  fixtureBook();
  // The text keeps the places on the page, so in the right-to-left sheet the amount comes first on
  // the line and the item's number last. The heading's date is the end of period 2, which is the
  // 29th because 2024 is a leap year.
  const std::vector<std::string> arabicText = {
      "اسم المنشأة",
      "الميزانية العمومية في 2024/02/29",
      "الرصيد اسم البند البند",
      "الأصول",
      "1,300.00 النقدية 1",
      "300.50 العملاء 2",
      "1,600.50 إجمالي الأصول",
      "الخصوم",
      "100.00 الموردون 1",
      "100.00 إجمالي الخصوم",
      "500.50 صافي الربح",
      "600.50 الخصوم وصافي الربح أو الخسارة",
      "Quorvane Accounting System صفحة 1من 1",
  };
  const std::vector<std::string> englishText = {
      "اسم المنشأة",
      "Balance Sheet In 29/02/2024",
      "Item Item name Balance",
      "Assets",
      "1 Cash 1,300.00",
      "2 Customers 300.50",
      "Total assets 1,600.50",
      "Liabilities",
      "1 Suppliers 100.00",
      "Total liabilities 100.00",
      "Net profit 500.50",
      "Liabilities and the net result 600.50",
      "Page 1 of 1 Quorvane Accounting System",
  };
  for (const bool inArabic : {true, false}) {
    // The language is chosen before the login inside `openReport`, so each language gets a session
    // of its own. The kept PDF's name holds language and engine, so no run overwrites another's
    // file.
    arabic = inArabic;
    auto b = openReport();
    const std::string text = print412(*b, 2, std::string("Rep412-") + (inArabic ? "ar-" : "en-") + (isPg() ? "pg" : "sqlite"));
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    EXPECT_EQ(goldenLines(text), inArabic ? arabicText : englishText);
    EXPECT_EQ(b->form("TRep412"), nullptr) << "the form closes with OK";
  }
}

// The oracle on random books: each item is the sum of its leaves' ends,
// each side the sum of its leaves, Finals holds both, and assets equal
// liabilities + profit - loss + the net credit of the rights (type 5).
TEST_P(BalanceSheetTest, SidesAreTheirLeavesAndBalanceWithTheResult) {
  // Fixed seeds make a failing book repeatable; the trace names the seed. Every book is built as
  // firm 1, year 1, which is why the loop has to clear tables at its end.
  for (const unsigned seed : {41u, 42u, 43u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Account> accounts = randomBook(1, 1, seed, 70);
    auto b = openReport();
    // Both periods are printed in one session. Period 4 must leave out the later lines, and period
    // 12 must then replace what period 4 wrote.
    for (const int period : {4, 12}) {
      SCOPED_TRACE("period " + std::to_string(period));
      const std::string text = print412(*b, period);
      ASSERT_EQ(b->box(), nullptr) << b->box()->text;
      const std::map<std::int64_t, DebitCredit> ends = leafEnds(1, 1, period);
      // Keyed by side and item number. Looking up a missing key makes a zero entry, so an item
      // that no leaf uses is expected to hold zero in the table.
      std::map<std::pair<int, int>, DebitCredit> itemSums;
      Money assets, liabilities, rights;
      for (const Account& a : accounts) {
        if (a.main) continue;
        const DebitCredit& e = ends.at(a.id);
        // Only assets (type 1) and liabilities (type 2) belong to items. The other types reach the
        // sheet through the result, or not at all in the case of rights.
        if (a.type <= 2) itemSums[{a.type, a.item}] = itemSums[{a.type, a.item}] + e;
        // Each side is counted in its natural direction: assets as debit less credit, liabilities
        // and rights as credit less debit. An account on the unusual side lowers its total instead
        // of being dropped.
        if (a.type == 1) assets = assets + e.debit - e.credit;
        if (a.type == 2) liabilities = liabilities + e.credit - e.debit;
        if (a.type == 5) rights = rights + e.credit - e.debit;
      }
      const db::RecordSet items = db().query(
          "SELECT Acc_type, Item_id, Debits, Credits FROM Table_03 WHERE Firm_id = 1 AND Year_id = 1 ORDER BY Acc_type, Item_id");
      for (std::size_t r = 0; r < items.size(); ++r) {
        const std::pair<int, int> key{static_cast<int>(items.value(r, 0).asInt()), static_cast<int>(items.value(r, 1).asInt())};
        EXPECT_EQ((DebitCredit{items.value(r, 2).asMoney(), items.value(r, 3).asMoney()}), itemSums[key])
            << "item " << key.first << "/" << key.second;
      }
      const FinalsFigures finals = ReadFinals(db(), {1, 1});
      EXPECT_EQ(finals.sides.debit, assets);
      EXPECT_EQ(finals.sides.credit, liabilities);
      // Openings and journals balance, so the ends of all leaves cancel out and this identity must
      // hold. The result's credit is a profit and its debit a loss. In the fixture book's period 2
      // it reads 1,600.50 = 100 + 500.50 + 1,000.
      EXPECT_EQ(assets, liabilities + finals.result.credit - finals.result.debit + rights);
      EXPECT_NE(text.find(amount(assets)), std::string::npos) << amount(assets) << "\n" << text;
      EXPECT_NE(text.find(amount(liabilities)), std::string::npos) << amount(liabilities) << "\n" << text;
    }
    // The session ends before its books are cleared. `makeYear` inserts the year afresh and
    // expects twelve new periods, so the old year, periods and journals must be gone. Accounts and
    // Table_03 are not listed because `randomBook` replaces them itself.
    b.reset();
    for (const char* table : {"Journals_2", "Journals_1", "Acc_Periods", "Fiscal_Periods", "Fiscal_Years"})
      db().exec(std::string("DELETE FROM ") + table);
  }
}

TEST_P(BalanceSheetTest, ALaterPeriodReplacesTheItemTotals) {
  fixtureBook();
  auto b = openReport();
  // Cash already stands at 1,300 in period 1, while customers and suppliers are still zero. A run
  // that added to the stored totals would turn the 1,300 into 2,600 on the next print.
  print412(*b, 1);
  const std::string afterOne = sheetTables();
  print412(*b, 2);
  const std::string afterTwo = sheetTables();
  EXPECT_NE(afterOne, afterTwo);
  print412(*b, 1);
  EXPECT_EQ(sheetTables(), afterOne) << "the totals of period 1 again, not added to period 2's";
  // Period 2 by hand: cash 1,000 + 500 - 200, customers 300.50, suppliers 100.
  print412(*b, 2);
  const db::RecordSet rs = db().query(
      "SELECT Debits - Credits AS Net FROM Table_03 WHERE Firm_id = 1 AND Year_id = 1 ORDER BY Acc_type, Item_id",
      {}, {{"Net", db::FieldType::Money}});
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs.value(0, 0).asMoney(), u(1300));
  EXPECT_EQ(rs.value(1, 0).asMoney(), cents(30050));
  // The query takes debits less credits for every item, so the suppliers' 100 credit comes out as
  // -100. The rows are in side and item order: cash, customers, suppliers.
  EXPECT_EQ(rs.value(2, 0).asMoney(), Money() - u(100));
}

TEST_P(BalanceSheetTest, ChecksStopBeforeAnyWrite) {
  fixtureBook();
  auto b = openReport();
  // The tables hold period 1's totals while the refused runs below ask for period 2, whose totals
  // differ. A write made before a check stopped the run would therefore show in the comparison.
  print412(*b, 1);
  const std::string before = sheetTables();
  // Each case puts one thing wrong and takes it back afterwards, so the next case meets only its
  // own message. The unposted journal lies in period 1 although period 2 is printed: earlier
  // periods count in the sheet and are checked as well.
  struct Case {
    const char* label;
    std::string setup, undo;
    std::string message;
  } cases[] = {
      {"a leaf asset without an item", "UPDATE Accounts SET Item_id = 0 WHERE Acc_id = 1102",
       "UPDATE Accounts SET Item_id = 1 WHERE Acc_id = 1102",
       "Balance sheet design not complete. You must include all sub accounts for Assets and Liabilities."},
      {"unbalanced", "UPDATE Journals_1 SET Debits = Debits + 1 WHERE Period_id = 2 AND Journal_id = 1",
       "UPDATE Journals_1 SET Debits = Debits - 1 WHERE Period_id = 2 AND Journal_id = 1",
       "Some journals are not balanced."},
      {"unfinalized", "UPDATE Journals_1 SET Posted = 0 WHERE Period_id = 1 AND Journal_id = 2",
       "UPDATE Journals_1 SET Posted = 1 WHERE Period_id = 1 AND Journal_id = 2",
       "Some journals still under revision and not approved yet."},
  };
  for (const Case& c : cases) {
    db().exec(c.setup);
    const std::string text = print412(*b, 2);
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->text, c.message) << c.label;
    // The box is read before it is dismissed, and dismissed before the next case, whose own
    // message must be the one found.
    dismissBoxes(*b);
    EXPECT_EQ(text, "") << c.label;
    EXPECT_EQ(sheetTables(), before) << c.label;
    db().exec(c.undo);
  }
}

// The statement hook fails each statement of a run in turn: Table_03 and
// Finals are then as they were (with a message and nothing printed) or
// wholly those of the run, never half-written.
TEST_P(BalanceSheetTest, AFailureAtAnyStatementLeavesTheSheetTablesWhole) {
  fixtureBook();
  auto b = openReport();
  print412(*b, 1);
  // The new journal moves cash in period 2 from 1,300 to 1,350, and its mark makes the run rebuild
  // the year, so the failures also fall on the rebuild's statements. The tables are dumped only
  // after this.
  journal(1, 1, 2, 3, {{1102, u(50), Money()}, {41, Money(), u(50)}});  // marks the year
  const std::string before = sheetTables();
  ASSERT_TRUE(openScreen(*b, "Rep412").ok());
  ASSERT_TRUE(choose(*b, "TRep412", "F1", 2));
  struct Run {
    std::string tables;
    bool box = false;
    std::string pdf;
  };
  std::vector<Run> runs;
  testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // A run that got through closes the form, so the form and its period are set up again
        // before the next click.
        if (b->form("TRep412") == nullptr) {
          openScreen(*b, "Rep412");
          choose(*b, "TRep412", "F1", 2);
        }
        b->click("btn_Ok");
      },
      [&](int) {
        // Whether a box is shown must be noted before `dismissBoxes` clears it. Box and PDF are
        // both gone when the next run starts, so no run is judged by what an earlier one left.
        Run run;
        run.box = b->box() != nullptr;
        dismissBoxes(*b);
        run.pdf = shownPdfText(*b);
        run.tables = sheetTables();
        runs.push_back(std::move(run));
      });
  dismissBoxes(*b);
  shownPdfText(*b);
  const std::string after = sheetTables();
  // If the run changed nothing, "as before" and "as after" would be the same text and the checks
  // below would prove nothing. The count of runs that follows guards against a hook that hardly
  // met a statement.
  ASSERT_NE(after, before);
  ASSERT_GT(runs.size(), 8u);
  bool sawRollBack = false;
  for (std::size_t n = 0; n < runs.size(); ++n) {
    // Nothing puts the tables back between runs, so once one run has committed, later ones find
    // its totals already there; either text is therefore accepted. A mix of the two matches
    // neither. The index starts at 0, hence the + 1 in the message.
    EXPECT_TRUE(runs[n].tables == before || runs[n].tables == after) << "statement " << n + 1;
    if (runs[n].tables == before) {
      // Only a run that left the old tables must show a message and no PDF. A failure after the
      // commit leaves the new totals, and nothing is demanded of its box.
      sawRollBack = true;
      EXPECT_TRUE(runs[n].box) << "statement " << n + 1;
      EXPECT_EQ(runs[n].pdf, "") << "statement " << n + 1;
    }
  }
  EXPECT_TRUE(sawRollBack);
}

TEST_P(BalanceSheetTest, TwoSessionsPrintingAtOnceBothPrintWholeTotals) {
  randomBook(1, 1, 51, 60);
  auto one = openReport();
  auto two = openReport();
  // The assets are worked out once, from openings and lines. The rounds only mark the year for a
  // rebuild and never touch a journal, so the figure holds for all of them.
  const Money expected = [&] {
    Money assets;
    for (const auto& [acc, end] : leafEnds(1, 1, 12))
      if (db().query("SELECT Acc_type FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A", {{"A", acc}})
              .scalar()
              .asInt() == 1)
        assets = assets + end.debit - end.credit;
    return assets;
  }();
  for (int round = 0; round < 3; ++round) {
    for (web::HeadlessBrowser* b : {one.get(), two.get()}) {
      if (b->form("TRep412") == nullptr) {
      ASSERT_TRUE(openScreen(*b, "Rep412").ok());
    }
      ASSERT_TRUE(choose(*b, "TRep412", "F1", 12));
    }
    SetFinalsRebuild(db(), {1, 1}, true);  // each run rebuilds, which widens the window
    // One browser is driven by the new thread and the other by this one. The join comes before any
    // assertion, because an ASSERT that returned with the thread still joinable would end the
    // program.
    std::thread other([&] { two->click("btn_Ok"); });
    one->click("btn_Ok");
    other.join();
    for (web::HeadlessBrowser* b : {one.get(), two.get()}) {
      ASSERT_EQ(b->box(), nullptr) << b->box()->text;
      const std::string text = shownPdfText(*b);
      EXPECT_NE(text.find(amount(expected)), std::string::npos) << "round " << round << "\n" << text;
    }
    EXPECT_EQ(ReadFinals(db(), {1, 1}).sides.debit, expected) << "round " << round;
  }
}

// A journal line saved by another session while a run rebuilds the year
// (the line, its account's recomputation and the mark in one transaction,
// as the journal editor saves one) is in the balances afterwards: the two
// writers of the year's balances take its lock in turn.
TEST_P(BalanceSheetTest, ALineSavedDuringARebuildSurvives) {
  const std::vector<Account> accounts = randomBook(1, 1, 71, 80);
  // The first two leaves of the chart take the saved lines. Each of the five roots has at least
  // one leaf below it, so two are always found.
  std::vector<std::int64_t> pair;
  for (const Account& a : accounts)
    if (!a.main && pair.size() < 2) pair.push_back(a.id);
  ASSERT_EQ(pair.size(), 2u);
  auto b = openReport();
  // The editor has a connection of its own, so its transaction is separate from the test's
  // statements and can meet the report's run as another user's would.
  std::unique_ptr<db::Connection> editor = books().open();
  for (int round = 0; round < 4; ++round) {
    SetFinalsRebuild(db(), {1, 1}, true);
    if (b->form("TRep412") == nullptr) {
      ASSERT_TRUE(openScreen(*b, "Rep412").ok());
    }
    ASSERT_TRUE(choose(*b, "TRep412", "F1", 12));
    std::thread saver([&] {
      db::Transaction tx(*editor);
      // The lock is the first thing in the transaction, before any insert or recomputation. Taken
      // later, the report's rebuild could read the lines before this journal and write its
      // balances over the ones computed here.
      LockFirmYear(*editor, {1, 1});
      editor->exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, "
                   "FDebits, FCredits, Debits, Credits, Posted) VALUES (1, 1, 3, :J, :Date, 1, :D, :D, :D, :D, :D, 1)",
                   {{"J", 500 + round}, {"D", u(11)}, {"Date", *db::DateTime::fromParts(2024, 3, 5)}});
      // The first leaf is debited 11 and the second credited 11, so the book stays balanced.
      // Journal numbers from 500 up keep clear of the 80 random journals and let the count below
      // find these lines.
      for (const std::int64_t acc : pair)
        editor->exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, "
                     "FDebits, FCredits, Debits, Credits, Cost_id) VALUES (1, 1, 3, :J, :Date, :A, 1, :D, :C, :D, :C, 0)",
                     {{"J", 500 + round}, {"Date", *db::DateTime::fromParts(2024, 3, 5)}, {"A", acc},
                      {"D", acc == pair[0] ? u(11) : Money()}, {"C", acc == pair[0] ? Money() : u(11)}});
      for (const std::int64_t acc : pair) UpdateAccountBalances(*editor, {1, 1, 3}, acc);
      SetFinalsRebuild(*editor, {1, 1}, true);
      tx.commit();
    });
    b->click("btn_Ok");
    saver.join();
    dismissBoxes(*b);
    shownPdfText(*b);
  }
  // Whatever order the writers ran in, the balances hold every saved line.
  const db::RecordSet lines = db().query(
      "SELECT COUNT(*) AS N FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1 AND Journal_id >= 500");
  // Four rounds of two lines each.
  EXPECT_EQ(lines.scalar().asInt(), 8);
  // The lines were saved in period 3, but the stored rows compared are those of period 12. They
  // agree only if each line was carried through all the periods between.
  const std::map<std::int64_t, DebitCredit> ends = leafEnds(1, 1, 12);
  const db::RecordSet rows = db().query(
      "SELECT p.Acc_id, p.Debits_2, p.Credits_2 FROM Acc_Periods p INNER JOIN Accounts a ON a.Firm_id = p.Firm_id "
      "AND a.Year_id = p.Year_id AND a.Acc_id = p.Acc_id WHERE p.Firm_id = 1 AND p.Year_id = 1 AND p.Period_id = 12 "
      "AND a.Acc_main = 0");
  for (std::size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ((DebitCredit{rows.value(r, 1).asMoney(), rows.value(r, 2).asMoney()}), ends.at(rows.value(r, 0).asInt()))
        << rows.value(r, 0).asInt();
}

TEST_P(BalanceSheetTest, TheMergedSheetAddsBothSetsItemByItem) {
  fixtureBook();
  randomBook(2, 1, 61, 40);
  db().exec("UPDATE Table_03 SET Name_a = 'بند', Name_e = 'Item' WHERE Firm_id = 2");
  auto b = openReport();
  // Each set alone, as its own balance sheet writes it.
  print412(*b, 2);
  // Set a's totals are read after its own sheet and again after the merged one. They must be
  // equal: the merged sheet sums the two sets for printing and does not store the sum in either.
  const db::RecordSet a = db().query("SELECT Acc_type, Item_id, Debits - Credits AS Net FROM Table_03 WHERE Firm_id = 1 "
                                     "ORDER BY Acc_type, Item_id", {}, {{"Net", db::FieldType::Money}});
  ASSERT_TRUE(openScreen(*b, "Rep413").ok());
  // Firm, year and period are chosen in this order because each choice fills the next combo; a
  // year cannot be picked before its firm.
  auto set = [&](const char* suffix, int f, int y, int p) {
    EXPECT_TRUE(choose(*b, "TRep413", std::string("F1") + suffix, f));
    EXPECT_TRUE(choose(*b, "TRep413", std::string("F2") + suffix, y));
    EXPECT_TRUE(choose(*b, "TRep413", std::string("F3") + suffix, p));
  };
  set("a", 1, 1, 2);
  set("b", 1, 1, 5);
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr) << "one firm and year twice is refused";
  // The two sets differed only in their period, 2 and 5, which does not make them different books:
  // the firm and year decide.
  EXPECT_EQ(b->box()->text, "Incorrect fiscal year.");
  dismissBoxes(*b);
  set("b", 2, 1, 7);
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::string text = shownLayoutText(*b, std::string("Rep413-en-") + (isPg() ? "pg" : "sqlite"));
  EXPECT_EQ(b->form("TRep413"), nullptr) << "the form closes with OK";
  const db::RecordSet a2 = db().query("SELECT Acc_type, Item_id, Debits - Credits AS Net FROM Table_03 WHERE Firm_id = 1 "
                                      "ORDER BY Acc_type, Item_id", {}, {{"Net", db::FieldType::Money}});
  ASSERT_EQ(a2.size(), a.size());
  for (std::size_t r = 0; r < a.size(); ++r) EXPECT_EQ(a2.value(r, 2).asMoney(), a.value(r, 2).asMoney()) << r;
  // Each item's merged line is set a's plus set b's.
  const db::RecordSet merged = db().query(
      "SELECT Acc_type, Item_id, SUM(Debits - Credits) AS Net FROM Table_03 WHERE (Firm_id = 1 OR Firm_id = 2) "
      "AND Year_id = 1 GROUP BY Acc_type, Item_id ORDER BY Acc_type, Item_id",
      {}, {{"Net", db::FieldType::Money}});
  std::string flat;
  // Squeezing turns the wide gaps between the columns into single blanks, so number and amount can
  // be searched for as one phrase. The lines are also written to the test's output.
  for (const std::string& line : squeezedLines(text)) {
    std::cout << "[" << line << "]\n";
    flat += line + "\n";
  }
  for (std::size_t r = 0; r < merged.size(); ++r) {
    Money net = merged.value(r, 2).asMoney();
    // Liabilities are stored as credits and come out negative in the query, but are printed as
    // positive amounts, so the sign is turned: -100 is looked for as "100.00".
    if (merged.value(r, 0).asInt() == 2) net = Money() - net;
    EXPECT_NE(flat.find("Item merged " + merged.value(r, 1).toText() + " " + amount(net)), std::string::npos)
        << merged.value(r, 0).toText() << "/" << merged.value(r, 1).toText() << " " << amount(net);
  }
}

// The merged sheet's run under the statement hook: both sets' Table_03 and
// Finals are as they were (a message, nothing printed) or wholly the run's.
TEST_P(BalanceSheetTest, AFailureAtAnyStatementLeavesBothMergedSetsWhole) {
  fixtureBook();
  randomBook(2, 1, 63, 30);
  auto b = openReport("Rep413");
  auto chooseSets = [&] {
    if (b->form("TRep413") == nullptr) openScreen(*b, "Rep413");
    choose(*b, "TRep413", "F1a", 1);
    choose(*b, "TRep413", "F2a", 1);
    choose(*b, "TRep413", "F3a", 2);
    choose(*b, "TRep413", "F1b", 2);
    choose(*b, "TRep413", "F2b", 1);
    choose(*b, "TRep413", "F3b", 9);
  };
  // Both years are marked, so the run has to rebuild both sets. The marks come before the dump,
  // which is then the exact state a rolled-back run must return to.
  SetFinalsRebuild(db(), {1, 1}, true);
  SetFinalsRebuild(db(), {2, 1}, true);
  const std::string before = sheetTables();
  chooseSets();
  struct Run {
    std::string tables;
    bool box = false;
    std::string pdf;
  };
  std::vector<Run> runs;
  testsupport::FailEachStatement(
      books().faults(),
      [&] {
        if (b->form("TRep413") == nullptr) chooseSets();
        b->click("btn_Ok");
      },
      [&](int) {
        Run run;
        run.box = b->box() != nullptr;
        dismissBoxes(*b);
        run.pdf = shownPdfText(*b);
        run.tables = sheetTables();
        runs.push_back(std::move(run));
      });
  // The run that reaches no failure prints the merged sheet.
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::string last = shownPdfText(*b);
  EXPECT_NE(last.find("Total assets"), std::string::npos) << last;
  const std::string after = sheetTables();
  ASSERT_NE(after, before);
  ASSERT_GT(runs.size(), 8u);
  bool sawRollBack = false;
  for (std::size_t n = 0; n < runs.size(); ++n) {
    // One dump covers both firms. If one set were written and the other rolled back, the text
    // would match neither `before` nor `after`, and that is how a half-done merge is caught.
    EXPECT_TRUE(runs[n].tables == before || runs[n].tables == after) << "statement " << n + 1;
    if (runs[n].tables == before) {
      sawRollBack = true;
      EXPECT_TRUE(runs[n].box) << "statement " << n + 1;
      EXPECT_EQ(runs[n].pdf, "") << "statement " << n + 1;
    }
  }
  EXPECT_TRUE(sawRollBack);
}

// Two sessions merge the same two firm-years at once, one naming them in the
// other's order: both take the two locks in one order (no deadlock) and both
// print the whole merged assets.
TEST_P(BalanceSheetTest, TwoSessionsMergingAtOnceBothPrintWholeTotals) {
  randomBook(1, 1, 52, 50);
  randomBook(2, 1, 53, 50);
  auto one = openReport("Rep413");
  auto two = openReport("Rep413");
  auto assetsOf = [&](int f) {
    Money assets;
    for (const auto& [acc, end] : leafEnds(f, 1, 12))
      if (db().query("SELECT Acc_type FROM Accounts WHERE Firm_id = :F AND Year_id = 1 AND Acc_id = :A",
                     {{"F", f}, {"A", acc}})
              .scalar()
              .asInt() == 1)
        assets = assets + end.debit - end.credit;
    return assets;
  };
  const Money assets1 = assetsOf(1), assets2 = assetsOf(2);
  for (int round = 0; round < 3; ++round) {
    for (web::HeadlessBrowser* b : {one.get(), two.get()}) {
      if (b->form("TRep413") == nullptr) {
        ASSERT_TRUE(openScreen(*b, "Rep413").ok());
      }
      // The second session names firm 2 first. If locks were taken in the order the form names the
      // sets, each session could hold one firm-year and wait for the other's.
      const bool swapped = b == two.get();
      ASSERT_TRUE(choose(*b, "TRep413", "F1a", swapped ? 2 : 1));
      ASSERT_TRUE(choose(*b, "TRep413", "F2a", 1));
      ASSERT_TRUE(choose(*b, "TRep413", "F3a", 12));
      ASSERT_TRUE(choose(*b, "TRep413", "F1b", swapped ? 1 : 2));
      ASSERT_TRUE(choose(*b, "TRep413", "F2b", 1));
      ASSERT_TRUE(choose(*b, "TRep413", "F3b", 12));
    }
    SetFinalsRebuild(db(), {1, 1}, true);  // each run rebuilds both, which widens the window
    SetFinalsRebuild(db(), {2, 1}, true);
    std::thread other([&] { two->click("btn_Ok"); });
    one->click("btn_Ok");
    other.join();
    for (web::HeadlessBrowser* b : {one.get(), two.get()}) {
      ASSERT_EQ(b->box(), nullptr) << b->box()->text;
      const std::string text = shownPdfText(*b);
      EXPECT_NE(text.find(amount(assets1 + assets2)), std::string::npos) << "round " << round << "\n" << text;
    }
    // The sum is only printed. Each firm-year's Finals must still hold its own assets, whichever
    // session wrote last.
    EXPECT_EQ(ReadFinals(db(), {1, 1}).sides.debit, assets1) << "round " << round;
    EXPECT_EQ(ReadFinals(db(), {2, 1}).sides.debit, assets2) << "round " << round;
  }
}

TEST_P(BalanceSheetTest, MergedSetsRefillTheirCombos) {
  fixtureBook();
  // The second year has only three months, January to March, so the number of periods offered
  // tells which year the combo was filled for.
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
            {{"S", *db::DateTime::fromParts(2025, 1, 1)}, {"E", *db::DateTime::fromParts(2025, 3, 31)}});
  ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 3u);
  auto b = openReport("Rep413");
  EXPECT_EQ(b->find("TRep413", "F2a")->texts("items").size(), 0u) << "nothing chosen at start";
  ASSERT_TRUE(choose(*b, "TRep413", "F1a", 1));
  EXPECT_EQ(b->find("TRep413", "F2a")->texts("items").size(), 2u);
  EXPECT_EQ(b->find("TRep413", "F2b")->texts("items").size(), 0u) << "the other set is left alone";
  ASSERT_TRUE(choose(*b, "TRep413", "F2a", 2));
  EXPECT_EQ(b->find("TRep413", "F3a")->texts("items").size(), 3u);
  ASSERT_TRUE(choose(*b, "TRep413", "F2a", 1));
  // Going back to year 1 must replace the list: exactly twelve entries, not fifteen with the three
  // of year 2 left in.
  EXPECT_EQ(b->find("TRep413", "F3a")->texts("items").size(), 12u);
}

// Value-parameterized tests run only once they are instantiated. This does it for both database
// engines, and `isPg()` tells a test which of them it is on.
TEST_ON_BOTH_ENGINES(BalanceSheetTest);

}  // namespace
