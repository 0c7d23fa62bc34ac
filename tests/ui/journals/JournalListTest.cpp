// The journal list on both engines: the period it opens on and steps through,
// the unbalanced mark, the guarded delete that takes the journal's balances
// with it in one transaction, the jump, and the editor opened from it.
#include <gtest/gtest.h>

#include "core/session/FirmYearDb.h"
#include "ledger/Journal_Find.h"
#include "ledger/Journal_List.h"
#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

// Checks the journal list in a headless browser over two kinds of data: bare header rows inserted
// into Journals_1, which are enough for periods, counts and marks, and journals saved through the
// editor where lines and balances matter. Results are read back from captions, grid cells and
// message boxes, and from the tables themselves for the delete. The expected period texts are
// computed inside the browser's own session, so a test has to log in before it asks for one.
class JournalListTest : public JournalScreenTest {
protected:
  // Writes the header alone, without lines or balance rows. With currency 1 and a factor of 1, the
  // same two amounts fill both the FDebits/FCredits and the Debits/Credits columns.
  void addHeader(int p, int journal, Money debits, Money credits, bool posted = false) {
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, FDebits, "
        "FCredits, Debits, Credits, Posted) VALUES (1, 1, :P, :J, :Date, 1, :F, :D, :C, :D, :C, :Posted)",
        {{"P", p}, {"J", journal}, {"Date", *db::DateTime::fromParts(thisYear, p, 1)}, {"F", u(1)}, {"D", debits},
         {"C", credits}, {"Posted", posted ? 1 : 0}});
  }
  std::string info(const web::HeadlessBrowser& b) { return b.find("TJournalList", "Info")->text("caption"); }
  std::string shownCount(const web::HeadlessBrowser& b) { return b.find("TJournalList", "Count")->text("caption"); }
  // Asks the program for the wording instead of repeating it here. It runs in the session of
  // browser_, which must already be logged in.
  std::string periodText(int p) {
    std::string text;
    run(*browser_, [&](TUniMainModule& m) { text = GetFiscalPeriodText(m, 1, 1, p); });
    return text;
  }
  std::unique_ptr<web::HeadlessBrowser> browser_;
};

TEST_P(JournalListTest, OpensOnTheLatestPeriodWithJournalsAndStepsWithinTheYear) {
  addHeader(3, 1, u(5), u(5));
  addHeader(5, 2, u(5), u(5));
  browser_ = login();
  auto& b = *browser_;
  ASSERT_TRUE(openScreen(b, "JournalList").ok());
  // Only the start of the caption is compared, since other text may follow the period.
  EXPECT_EQ(info(b).substr(0, periodText(5).size()), periodText(5));
  EXPECT_EQ(shownCount(b), "1");
  // Twenty clicks overshoot on purpose: from period 5, seven reach period 12 and the other
  // thirteen must change nothing. Going back, eleven reach period 1 and nine are spare.
  for (int i = 0; i < 20; ++i) b.click("btnNext");
  EXPECT_EQ(info(b).substr(0, periodText(12).size()), periodText(12)) << "next stops at the last period";
  for (int i = 0; i < 20; ++i) b.click("btnPrev");
  EXPECT_EQ(info(b).substr(0, periodText(1).size()), periodText(1)) << "previous stops at the first";
  EXPECT_EQ(shownCount(b), "0");
}

TEST_P(JournalListTest, AYearWithoutJournalsOpensOnItsFirstPeriod) {
  browser_ = login();
  ASSERT_TRUE(openScreen(*browser_, "JournalList").ok());
  EXPECT_EQ(info(*browser_).substr(0, periodText(1).size()), periodText(1));
}

TEST_P(JournalListTest, AnUnbalancedJournalIsMarked) {
  addHeader(2, 1, u(5), u(5));
  addHeader(2, 2, u(5), u(4));
  browser_ = login();
  ASSERT_TRUE(openScreen(*browser_, "JournalList").ok());
  // Column 6 carries the mark: 0 for journal 1 with 5 against 5, 1 for journal 2 with 5 against 4.
  EXPECT_EQ(browser_->gridRowTexts("G1", 0).at(6), "0");
  EXPECT_EQ(browser_->gridRowTexts("G1", 1).at(6), "1");
}

TEST_P(JournalListTest, DeleteIsGuardedAndTakesTheJournalsBalancesWithItInOneTransaction) {
  browser_ = login();
  auto& b = *browser_;
  // A journal saved through the editor, so that its balances exist.
  ASSERT_TRUE(openEditor(b).ok());
  ASSERT_EQ(addLine(b, "10201", "10", "0"), "");
  ASSERT_EQ(addLine(b, "20101", "0", "10"), "");
  b.click("btn_Close");
  // Clears the mark that saving may have left, so a Rebuild of 1 found later comes from the
  // delete.
  db().exec("UPDATE Finals SET Rebuild = 0");
  ASSERT_TRUE(openScreen(b, "JournalList").ok());

  struct Guard {
    const char* label;
    const char* setup;
    const char* undo;
    const char* message;
  };
  // Each setup is undone after its check, so a guard is met on its own and the journal is free to
  // be deleted once the loop ends.
  const Guard guards[] = {
      {"a finalized journal", "UPDATE Journals_1 SET Posted = 1", "UPDATE Journals_1 SET Posted = 0",
       "Can't delete specified journal because it has been posted."},
      {"a closed period", "UPDATE Fiscal_Periods SET Closed = 1", "UPDATE Fiscal_Periods SET Closed = 0",
       "Can't allow adding or deleteing journals because this fiscal period is closed."},
  };
  for (const Guard& g : guards) {
    SCOPED_TRACE(g.label);
    db().exec(g.setup);
    b.click("btnPrev");
    b.click("btnNext");  // reloads the period with its new state
    if (period == 1) {
      b.click("btnNext");
      b.click("btnPrev");
    }
    b.click("btnDelete");
    ASSERT_NE(b.box(), nullptr);
    EXPECT_EQ(b.box()->text, g.message);
    dismissBoxes(b);
    db().exec(g.undo);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 2);

  b.click("btnPrev");
  b.click("btnNext");
  if (period == 1) {
    b.click("btnNext");
    b.click("btnPrev");
  }
  // Taken after the guards are undone and the mark is cleared: this is the state a failed delete
  // must leave behind, unchanged.
  const std::string before = testsupport::DumpBooks(db());
  // Repeats the delete with a failure injected at one statement after another. After each failure
  // the books must equal the dump or show the whole delete.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        b.click("btnDelete");
        // The question is answered only if it came up, because an injected failure may stop the
        // click before it is asked.
        if (b.box()) {
          EXPECT_EQ(b.box()->text, "Attempting to delete journal number (1).");
          b.answer(BoxResult::Yes);
        }
      },
      [&](int n) {
        expectNothingOrAll(before, n, [&] {
          EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 0);
          // The balance row must stay with zero figures; had it been removed, movement would
          // return "no row".
          EXPECT_EQ(movement(10201), "0.0000/0.0000 end 0.0000/0.0000");
          EXPECT_TRUE(rebuildMarked());
        });
        // Clears any box the failure raised, so the next attempt does not take it for the delete
        // question.
        dismissBoxes(b);
      });
  // Guards against an empty pass: the delete must have run through several statements for the
  // failures to mean anything.
  EXPECT_GT(runs, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0);
  EXPECT_EQ(movement(10201), "0.0000/0.0000 end 0.0000/0.0000");
  EXPECT_TRUE(rebuildMarked());
  EXPECT_EQ(shownCount(b), "0");
}

TEST_P(JournalListTest, AddingInAClosedPeriodIsRefused) {
  // Closes every period, so the refusal does not depend on which one the list opens on.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1");
  browser_ = login();
  ASSERT_TRUE(openScreen(*browser_, "JournalList").ok());
  browser_->click("btnAdd");
  ASSERT_NE(browser_->box(), nullptr);
  EXPECT_EQ(browser_->box()->text, "Can't allow adding or deleteing journals because this fiscal period is closed.");
  dismissBoxes(*browser_);
  EXPECT_EQ(browser_->form("TJournalEdit"), nullptr);
}

TEST_P(JournalListTest, TheEditorOpensFromTheListAndTheSavedJournalIsLocatedAfterwards) {
  // Takes number 1 in the current period, so the journal added below becomes number 2.
  addHeader(period, 1, u(0), u(0));
  browser_ = login();
  auto& b = *browser_;
  ASSERT_TRUE(openScreen(b, "JournalList").ok());
  ASSERT_TRUE(b.click("btnAdd").ok());
  ASSERT_NE(b.form("TJournalEdit"), nullptr);
  EXPECT_EQ(addLine(b, "10201", "7", "0"), "");
  EXPECT_EQ(addLine(b, "20101", "0", "7"), "");
  ASSERT_TRUE(b.click("btn_Close").ok());
  EXPECT_EQ(b.form("TJournalEdit"), nullptr);
  EXPECT_EQ(shownCount(b), "2");
  EXPECT_EQ(b.find("TJournalList", "G1")->integer("current"), 1) << "journal 2 is located";
  EXPECT_EQ(b.gridRowTexts("G1", 1).at(0), "2");
}

// Every open list held every journal of its period in full (some 800 bytes a
// journal), so a server whose sessions typed into one period grew by that
// much per journal and session. The list reads the numbers at once and a
// journal's fields when the grid shows it; it still counts every journal and
// finds the one just saved at the far end.
TEST_P(JournalListTest, AListOfManyJournalsReadsTheirFieldsByWindowAndLocatesAFarOne) {
  constexpr int kJournals = 600;
  {
    // A single transaction spares 600 separate commits, and it is committed before the login so
    // that the list finds all the journals.
    db::Transaction tx(db());
    for (int j = 1; j <= kJournals; ++j) addHeader(period, j, u(j), u(j));
    tx.commit();
  }
  browser_ = login();
  auto& b = *browser_;
  ASSERT_TRUE(openScreen(b, "JournalList").ok());
  EXPECT_EQ(shownCount(b), std::to_string(kJournals));
  EXPECT_EQ(b.gridRowTexts("G1", 0).at(0), "1");
  // Reading by window does not show on the screen, so the test looks inside the session: it picks
  // the list out of the open forms and is satisfied when at least one of its data sets reads that
  // way.
  bool byWindow = false;
  run(b, [&](TUniMainModule&) {
    for (web::Form* form : web::Session::current()->forms())
      if (auto* list = dynamic_cast<TJournalList*>(form))
        for (const Tx60ADODataSet* ds : list->dataSets()) byWindow = byWindow || ds->isReadByWindow();
  });
  EXPECT_TRUE(byWindow) << "the list must not hold every journal's fields";

  ASSERT_TRUE(b.click("btnAdd").ok());
  EXPECT_EQ(addLine(b, "10201", "7", "0"), "");
  EXPECT_EQ(addLine(b, "20101", "0", "7"), "");
  ASSERT_TRUE(b.click("btn_Close").ok());
  EXPECT_EQ(shownCount(b), std::to_string(kJournals + 1));
  // Rows count from 0, so journal 601 stands at row 600, far from the rows shown when the list
  // opened.
  EXPECT_EQ(b.find("TJournalList", "G1")->integer("current"), kJournals) << "the saved journal is located";
  EXPECT_EQ(b.gridRowTexts("G1", kJournals).at(0), std::to_string(kJournals + 1));
}

TEST_P(JournalListTest, JumpingToAMissingNumberGoesToTheFirstPeriod) {
  // The list opens on period 6, so reaching period 4 by way of journal 3 proves that the jump
  // moved it. Number 5 lies between the two existing numbers, yet the jump must go to period 1 and
  // neither stay on 4 nor pick a neighbour.
  addHeader(4, 3, u(1), u(1));
  addHeader(6, 9, u(1), u(1));
  browser_ = login();
  auto& b = *browser_;
  ASSERT_TRUE(openScreen(b, "JournalList").ok());
  ASSERT_TRUE(b.click("btnJump").ok());
  ASSERT_NE(b.form("TUniFormAskFor"), nullptr);
  b.type("F1", "3");
  ASSERT_TRUE(b.click("btnOk").ok());
  EXPECT_EQ(info(b).substr(0, periodText(4).size()), periodText(4));
  ASSERT_TRUE(b.click("btnJump").ok());
  b.type("F1", "5");
  ASSERT_TRUE(b.click("btnOk").ok());
  EXPECT_EQ(info(b).substr(0, periodText(1).size()), periodText(1));
}

TEST_P(JournalListTest, TheSearchListsYearsAndPeriodsByTheirDates) {
  auto b = login();
  // An empty callback will do, as the test reads the lists and never presses Ok.
  ASSERT_TRUE(run(*b, [](TUniMainModule&) { FindJournal({}, true); }).ok());
  ASSERT_NE(b->form("TJournalFind"), nullptr);
  const std::string y = std::to_string(thisYear);
  EXPECT_EQ(b->find("TJournalFind", "cbYear")->texts("items"),
            (std::vector<std::string>{"1: (01-01-" + y + ") - (31-12-" + y + ")"}));
  const std::vector<std::string> periods = b->find("TJournalFind", "cbPeriod")->texts("items");
  // Stops the test here if the count is wrong, because the checks below index up to entry 11.
  ASSERT_EQ(periods.size(), 12u);
  EXPECT_EQ(periods[0], "1: (01-01-" + y + ")");
  EXPECT_EQ(periods[11], "12: (01-12-" + y + ")");
}

TEST_ON_BOTH_ENGINES(JournalListTest);

}  // namespace
