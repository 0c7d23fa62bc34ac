// The journal editor driven as a bookkeeper drives it, on both engines: the
// line checks in their order, local amounts at the rate, the totals and
// counter accounts, the balances a line moves, numbering, the period guards,
// and every write failing at each of its statements leaving the books as
// they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

// Fills the journal editor's header and line grid through the browser, then checks the stored
// lines, header totals and account movements as short strings. Most tests start from `newJournal`,
// which saves lines one by one and leaves an empty line in edit, so a test that goes on to change
// the journal cancels that line first. Failure tests take a dump of the books and repeat one
// action with a fault at each statement. Changes from outside the editor, such as closing a
// period, are made by SQL.
class JournalEditTest : public JournalScreenTest {
protected:
  // A new journal with `lines` saved; returns its number.
  int newJournal(web::HeadlessBrowser& b, std::initializer_list<std::array<const char*, 3>> lines) {
    // EXPECT and not ASSERT, because ASSERT returns from the function without a value and this one
    // returns an int.
    EXPECT_TRUE(openEditor(b).ok());
    // Each entry is account, debit and credit; an empty string from `addLine` means that the line
    // was saved without a message.
    for (const auto& l : lines) EXPECT_EQ(addLine(b, l[0], l[1], l[2]), "") << l[0];
    // Takes the highest number in the table, so it is right only while the new journal is numbered
    // above all others, as when 50 exists and the new one gets 51.
    return static_cast<int>(count("SELECT MAX(Journal_id) FROM Journals_1"));
  }
};

TEST_P(JournalEditTest, ALineIsRefusedWithTheFirstCheckItFails) {
  // Makes account 301 demand a cost centre, which the sixth case leaves out.
  db().exec("UPDATE Accounts SET Acc_cost = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 301");
  auto b = login();
  const int journal = newJournal(*b, {{"10201", "10", "0"}});
  struct Case {
    const char* label;
    const char* acc;
    const char* debit;
    const char* credit;
    const char* message;
  };
  // Each case is wrong in one respect only, so the message shows which check refused it. The first
  // needs the line on 10201 saved above.
  const Case cases[] = {
      {"an account already in the journal", "10201", "5", "0", "Account code is duplicated."},
      {"an unknown account", "99999", "5", "0", "Incorrect account number."},
      {"a negative amount", "10202", "-5", "0", "Either debits or credis amount is incorrect."},
      {"neither amount", "10202", "0", "0", "Either debits or credis amount is incorrect."},
      {"both amounts", "10202", "5", "5", "Please enter the debits or credits amount but not both."},
      {"a cost centre missing", "301", "5", "0", "Please enter the cost center."},
      {"a main account", "102", "5", "0", "Main accounts are not allowed in journals."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(addLine(*b, c.acc, c.debit, c.credit), c.message);
    EXPECT_TRUE(lineEditing(*b)) << "the line stays in edit";
    // The refused line would otherwise still be in edit when the next case adds its own.
    b->click("btn_Cancel_db2");
    EXPECT_EQ(lines(journal), "10201 10.0000/0.0000 0;") << "the saved line is untouched";
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 1);
}

TEST_P(JournalEditTest, LocalAmountsAreTheRateTimesTheAmountRoundedHalfEven) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  // The header is saved with its rate before any line, so the lines are priced at 3.75: 100 x 3.75
  // = 375.
  b->change("xFactor", "3.75");
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_EQ(addLine(*b, "10201", "100", "0"), "");
  EXPECT_EQ(addLine(*b, "20101", "0", "100"), "");
  // Each entry reads account, local debit/credit, counter account. With one line on each side, the
  // two point at each other.
  EXPECT_EQ(lines(1), "10201 375.0000/0.0000 20101;20101 0.0000/375.0000 10201;");
  // The order is debits and credits in the journal's currency, the same two in local money, then
  // the number of debit lines and of credit lines.
  EXPECT_EQ(header(1), "100.0000 100.0000 375.0000 375.0000 1 1");
  b->click("btn_Close");

  // Halves go to the even digit, and the header's local total is the rate
  // times the journal-currency total, not the sum of the rounded lines.
  ASSERT_TRUE(openEditor(*b).ok());
  b->change("xFactor", "0.5");
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  // At 0.5, 0.0001 gives 0.00005, halfway between 0.0000 and 0.0001, and goes to the even 0.0000.
  // The next line's 0.0003 gives 0.00015, which goes up to 0.0002.
  EXPECT_EQ(addLine(*b, "10201", "0.0001", "0"), "");
  EXPECT_EQ(addLine(*b, "10202", "0.0003", "0"), "");
  EXPECT_EQ(addLine(*b, "10203", "0.0001", "0"), "");
  // The counter account is 0 while the journal has no line on the other side.
  EXPECT_EQ(lines(2), "10201 0.0000/0.0000 0;10202 0.0002/0.0000 0;10203 0.0000/0.0000 0;");
  EXPECT_EQ(header(2), "0.0005 0.0000 0.0002 0.0000 3 0") << "0.00025 rounds to 0.0002; the lines sum to 0.0002 too";
  EXPECT_EQ(addLine(*b, "10204", "0.0001", "0"), "");
  EXPECT_EQ(header(2), "0.0006 0.0000 0.0003 0.0000 4 0") << "the lines sum to 0.0002, the header is 0.5 x 0.0006";
}

TEST_P(JournalEditTest, TotalsCountsCounterAccountsBalancesAndTheMarkFollowEachLine) {
  auto b = login();
  const int journal =
      newJournal(*b, {{"10202", "20", "0"}, {"10201", "10", "0"}, {"10203", "30", "0"}, {"20101", "0", "60"}});
  EXPECT_EQ(header(journal), "60.0000 60.0000 60.0000 60.0000 3 1");
  // Lines are listed by account, not as typed: 10202 was entered first, yet the credit line points
  // at 10201.
  EXPECT_EQ(lines(journal),
            "10201 10.0000/0.0000 20101;10202 20.0000/0.0000 20101;10203 30.0000/0.0000 20101;"
            "20101 0.0000/60.0000 10201;")
      << "every debit line points at the credit line, the credit line at the first debit line";
  // The first pair is what moved in the period, the second the balance at its end.
  EXPECT_EQ(movement(10201), "10.0000/0.0000 end 10.0000/0.0000");
  EXPECT_EQ(movement(20101), "0.0000/60.0000 end 0.0000/60.0000");
  // In period 12 the second check would read the current period, whose own movement is 60 and not
  // zero.
  if (period < 12) {
    EXPECT_EQ(movement(20101, 12), "0.0000/0.0000 end 0.0000/60.0000") << "later periods carry the end on";
  }
  EXPECT_TRUE(rebuildMarked());
  // The editor shows amounts without trailing zeros, unlike the four decimals read from the
  // tables.
  EXPECT_EQ(b->find("TJournalEdit", "xFDebits")->text("value"), "60");
  EXPECT_EQ(b->find("TJournalEdit", "xFCredits")->text("value"), "60");
}

TEST_P(JournalEditTest, ChangingALinesAccountMovesBothAccountsAndDeletingALineMovesItBack) {
  auto b = login();
  const int journal = newJournal(*b, {{"10201", "10", "0"}, {"20101", "0", "10"}});
  b->click("btn_Cancel_db2");  // the new empty line
  // The debit line comes first; its account changes to one already used: 114.
  ASSERT_TRUE(b->gridCell("G2", 0, kAcc, "20101").ok());
  b->click("btn_Save_db2");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Account code is duplicated.");
  dismissBoxes(*b);
  // The refused line is still in edit, so only its account has to be typed again.
  ASSERT_TRUE(b->gridCell("G2", 0, kAcc, "10204").ok());
  ASSERT_TRUE(b->click("btn_Save_db2").ok());
  EXPECT_EQ(b->box(), nullptr);
  // The 10 is taken off the old account and put on the new one; if it were only added, both would
  // hold it.
  EXPECT_EQ(movement(10201), "0.0000/0.0000 end 0.0000/0.0000");
  EXPECT_EQ(movement(10204), "10.0000/0.0000 end 10.0000/0.0000");
  // The credit line was not edited, but its counter account must follow the debit line to 10204.
  EXPECT_EQ(lines(journal), "10204 10.0000/0.0000 20101;20101 0.0000/10.0000 10204;");

  // Row 1 is the credit line on 20101.
  ASSERT_TRUE(b->gridRow("G2", 1).ok());
  ASSERT_TRUE(b->click("btn_Del_db2").ok());
  ASSERT_NE(b->box(), nullptr) << "a line delete is confirmed";
  while (b->box() && b->box()->kind == "question") ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(movement(20101), "0.0000/0.0000 end 0.0000/0.0000");
  EXPECT_EQ(header(journal), "10.0000 0.0000 10.0000 0.0000 1 0");
  EXPECT_EQ(lines(journal), "10204 10.0000/0.0000 0;") << "no credit line is left to point at";
}

TEST_P(JournalEditTest, ALineSaveOrDeleteFailingAtAnyStatementLeavesTheBooksAsTheyWere) {
  auto b = login();
  // The books hold no other journal, so this one gets number 1, which the checks below use
  // directly.
  newJournal(*b, {{"10201", "10", "0"}});
  const std::string before = testsupport::DumpBooks(db());
  // What `addLine` returns is ignored, since a failed run may give a message; the books are what
  // each run is judged by.
  const int saves = testsupport::FailEachStatement(
      books().faults(), [&] { addLine(*b, "20101", "0", "10"); },
      [&](int n) {
        expectNothingOrAll(before, n, [&] {
          EXPECT_EQ(movement(20101), "0.0000/10.0000 end 0.0000/10.0000");
          EXPECT_EQ(header(1), "10.0000 10.0000 10.0000 10.0000 1 1");
          EXPECT_EQ(lines(1), "10201 10.0000/0.0000 20101;20101 0.0000/10.0000 10201;");
        });
        dismissBoxes(*b);
      });
  // More than three runs means the save spans several statements, with the line, the totals and
  // the balances among what it writes.
  EXPECT_GT(saves, 3);
  EXPECT_EQ(movement(20101), "0.0000/10.0000 end 0.0000/10.0000") << "the last run saved";
  // The run that succeeded left a new empty line in edit; it must go before a saved line is picked
  // for deletion.
  b->click("btn_Cancel_db2");

  // A fresh baseline, because the books now hold the second line and a failed delete must keep it.
  const std::string saved = testsupport::DumpBooks(db());
  const int deletes = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // Selected again in every run, as the run before may have moved the cursor.
        b->gridRow("G2", 1);
        b->click("btn_Del_db2");
        // Only questions are answered, and at most two, so an error message ends the loop and is
        // left for the check that follows.
        for (int question = 0; question < 2 && b->box() && b->box()->kind == "question"; ++question)
          b->answer(BoxResult::Yes);
      },
      [&](int n) {
        expectNothingOrAll(saved, n, [&] {
          EXPECT_EQ(movement(20101), "0.0000/0.0000 end 0.0000/0.0000");
          EXPECT_EQ(header(1), "10.0000 0.0000 10.0000 0.0000 1 0");
        });
        dismissBoxes(*b);
      });
  EXPECT_GT(deletes, 3);
  EXPECT_EQ(movement(20101), "0.0000/0.0000 end 0.0000/0.0000") << "the last run deleted";
}

TEST_P(JournalEditTest, ARateChangeRepricesTheLinesTotalsAndBalancesInOneTransaction) {
  auto b = login();
  const int journal = newJournal(*b, {{"10201", "10", "0"}, {"20101", "0", "10"}});
  b->click("btn_Cancel_db2");
  const std::string before = testsupport::DumpBooks(db());
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // Typed again in every run, so each save has a changed rate to write. At 2.5 the two lines
        // of 10 become 25 in local money.
        b->change("xFactor", "2.5");
        b->click("btn_Save_db1");
      },
      [&](int n) {
        expectNothingOrAll(before, n, [&] {
          EXPECT_EQ(lines(journal), "10201 25.0000/0.0000 20101;20101 0.0000/25.0000 10201;");
          EXPECT_EQ(movement(20101), "0.0000/25.0000 end 0.0000/25.0000");
        });
        dismissBoxes(*b);
      });
  EXPECT_GT(runs, 3);
  EXPECT_EQ(lines(journal), "10201 25.0000/0.0000 20101;20101 0.0000/25.0000 10201;");
  // The totals in the journal's currency stay at 10; only the local ones follow the rate.
  EXPECT_EQ(header(journal), "10.0000 10.0000 25.0000 25.0000 1 1");
  // The old local amount is replaced, not added to: 25 and not 35.
  EXPECT_EQ(movement(10201), "25.0000/0.0000 end 25.0000/0.0000");
  EXPECT_EQ(movement(20101), "0.0000/25.0000 end 0.0000/25.0000");
}

TEST_P(JournalEditTest, NumbersRunThroughTheYearOrRestartInEveryPeriodByTheUsersSetting) {
  // A neighbouring period that is never the current one and stays within 1 to 12: period 1 takes
  // 2, period 5 takes 4.
  const int other = period == 1 ? 2 : period - 1;
  db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Curr_id, Factor) VALUES (1, 1, :P, 7, 1, :F)",
            {{"P", other}, {"F", u(1)}});
  struct Case {
    const char* label;
    int setting;
    int first;
  };
  // Journal 7 lies in the other period. Numbering through the year sees it and gives 8; numbering
  // per period does not and starts at 1.
  for (const Case& c : {Case{"through the year", 0, 8}, Case{"per period", 1, 1}}) {
    SCOPED_TRACE(c.label);
    auto b = login();
    // Changed in the running session's own settings, so each case logs in anew and sets it before
    // the editor opens.
    run(*b, [&](TUniMainModule& m) { m.Setup.Journal_id = c.setting; });
    ASSERT_TRUE(openEditor(*b).ok());
    EXPECT_EQ(addLine(*b, "10201", "1", "0"), "");
    EXPECT_EQ(count("SELECT Journal_id FROM Journals_1 WHERE Period_id = :P", {{"P", period}}), c.first);
    b->click("btn_Close");
    db().exec("DELETE FROM Journals_2");
    // Only the current period is emptied; journal 7 must stay for the second case to ignore it.
    db().exec("DELETE FROM Journals_1 WHERE Period_id = :P", {{"P", period}});
  }
}

TEST_P(JournalEditTest, TheDateMustLieInThePeriodBothEndsIncluded) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  // Takes month before day but writes the day first: `day(3, 1)` gives 01/03 and the year.
  auto day = [&](int m, int d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, thisYear);
    return std::string(text);
  };
  // Read from the period itself, so the test needs no month lengths or leap years of its own.
  const int lastDay = db().query("SELECT Date_end FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P",
                                 {{"P", period}})
                          .scalar()
                          .asDateTime()
                          .day();
  struct Case {
    const char* label;
    std::string date;
    bool saved;
  };
  // Period p is taken as month p, so the outer dates of periods 1 and 12 fall in the year before
  // and the year after.
  const Case cases[] = {
      {"the day before the period", period == 1 ? "31/12/" + std::to_string(thisYear - 1) : day(period - 1, 28), false},
      {"the first day", day(period, 1), true},
      {"the last day", day(period, lastDay), true},
      {"the day after", period == 12 ? "01/01/" + std::to_string(thisYear + 1) : day(period + 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases use the same open editor, so a refused date is simply typed over by the next one.
    b->change("xJournal_date", c.date);
    b->click("btn_Save_db1");
    if (c.saved) {
      EXPECT_EQ(b->box(), nullptr);
      // Holds for both accepted dates: the second save changes the same journal and does not add
      // another.
      EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
    } else {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, "The specified date is out of fiscal period.");
      dismissBoxes(*b);
    }
  }
}

TEST_P(JournalEditTest, AJournalWithoutLinesIsNotKeptWhenTheEditorClosesOrStartsANewOne) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  // Saving the header alone already writes the journal, which is how one without lines comes to be
  // stored.
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
  ASSERT_TRUE(b->key("F4").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0) << "F4 drops the empty journal";
  ASSERT_TRUE(b->click("btnNew").ok());  // the visible button does what F4 does
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
  ASSERT_TRUE(b->click("btn_Close").ok());
  EXPECT_EQ(b->form("TJournalEdit"), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0);
}

TEST_P(JournalEditTest, AClosedPeriodOrYearRefusesEveryWrite) {
  // The period's flag and the year's flag are tried separately, since either alone must block
  // writing.
  for (const char* table : {"Fiscal_Periods", "Fiscal_Years"}) {
    SCOPED_TRACE(table);
    auto b = login();
    const int journal = newJournal(*b, {{"10201", "10", "0"}});
    b->click("btn_Close");
    // Closed only after the journal was saved, so there is a line and a header to try to change.
    db().exec(std::string("UPDATE ") + table + " SET Closed = 1");
    const std::string before = testsupport::DumpBooks(db());
    ASSERT_TRUE(openEditor(*b, journal).ok());
    const std::string closed = "Journals can't be changed because this fiscal period or year is closed.";
    EXPECT_EQ(addLine(*b, "20101", "0", "10"), closed);
    // The refusal comes as soon as a cell of a saved line is typed, before any save.
    ASSERT_TRUE(b->gridCell("G2", 0, kDebit, "20").ok());
    // With no box the text reads as empty, so the check fails with a plain mismatch instead of
    // dereferencing null.
    EXPECT_EQ(b->box() ? b->box()->text : "", closed);
    dismissBoxes(*b);
    b->change("xFactor", "2");
    b->click("btn_Save_db1");
    EXPECT_EQ(b->box() ? b->box()->text : "", closed);
    dismissBoxes(*b);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
    // Opened again and emptied below, so the next round can save its own journal and tests its own
    // flag alone.
    db().exec(std::string("UPDATE ") + table + " SET Closed = 0");
    b->close("TJournalEdit");
    db().exec("DELETE FROM Journals_2");
    db().exec("DELETE FROM Journals_1");
  }
}

TEST_P(JournalEditTest, AFinalizedJournalIsReadOnly) {
  auto b = login();
  const int journal = newJournal(*b, {{"10201", "10", "0"}});
  b->click("btn_Close");
  // Set while the editor is closed, so the editor loads a journal that is already final.
  db().exec("UPDATE Journals_1 SET Posted = 1");
  const std::string before = testsupport::DumpBooks(db());
  ASSERT_TRUE(openEditor(*b, journal).ok());
  EXPECT_EQ(b->find("TJournalEdit", "StatusName")->text("caption"), "Final");
  // A line is refused when typing starts, while the header below accepts the typing and is refused
  // on save, with another message.
  ASSERT_TRUE(b->gridCell("G2", 0, kDebit, "20").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't allow editing or deleting the finalized journal.");
  dismissBoxes(*b);
  b->change("xNotes", "changed");
  b->click("btn_Save_db1");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Edit is not allowed because this journal has been finalized.");
  dismissBoxes(*b);
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
}

TEST_P(JournalEditTest, ANewNumberCarriesTheLinesAndATakenNumberIsRefused) {
  // Serves twice: its number is the taken one, and it makes the new journal 51.
  db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Curr_id, Factor) VALUES (1, 1, :P, 50, 1, :F)",
            {{"P", period}, {"F", u(1)}});
  auto b = login();
  const int journal = newJournal(*b, {{"10201", "10", "0"}, {"20101", "0", "10"}});
  ASSERT_EQ(journal, 51);
  b->click("btn_Cancel_db2");
  b->change("xJournal_id", "50");
  b->click("btn_Save_db1");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Journal ID is duplicated.");
  dismissBoxes(*b);
  // The refused header keeps its edit, so another number can be typed straight away.
  b->change("xJournal_id", "60");
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(b->box(), nullptr);
  // The lines arrive whole, with amounts and counter accounts, and nothing may stay behind under
  // 51.
  EXPECT_EQ(lines(60), "10201 10.0000/0.0000 20101;20101 0.0000/10.0000 10201;");
  EXPECT_EQ(lines(51), "");
  EXPECT_EQ(b->gridRowTexts("G2", 0).at(kAcc), "10201") << "the editor shows the renumbered journal's lines";
}

TEST_P(JournalEditTest, ANumberPast32BitsIsRefusedLikeANegativeOne) {
  auto b = login();
  const int journal = newJournal(*b, {{"10201", "10", "0"}});
  b->click("btn_Cancel_db2");
  // Kept as 32 bits, 3000000000 once left the header under one number and
  // its lines under another.
  const std::string before = testsupport::DumpBooks(db());
  // 2147483648 is one past the largest signed 32-bit number. Cut to 32 bits, 3000000000 would turn
  // into -1294967296.
  for (const char* typed : {"3000000000", "2147483648", "-1"}) {
    SCOPED_TRACE(typed);
    b->change("xJournal_id", typed);
    b->click("btn_Save_db1");
    EXPECT_EQ(b->box() ? b->box()->text : "", "Incorrect journal number.");
    dismissBoxes(*b);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
  // The largest number that fits is still taken, which pins the limit exactly.
  b->change("xJournal_id", "2147483647");
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(lines(2147483647), "10201 10.0000/0.0000 0;");
  EXPECT_EQ(lines(journal), "");
}

TEST_P(JournalEditTest, AJournalFinalizedWhileTheEditorIsOpenKeepsItsHeader) {
  auto b = login();
  newJournal(*b, {{"10201", "10", "0"}, {"20101", "0", "10"}});
  b->click("btn_Cancel_db2");
  db().exec("UPDATE Journals_1 SET Posted = 1");  // another session finalizes it
  const std::string before = testsupport::DumpBooks(db());
  struct Case {
    const char* field;
    const char* value;
  } cases[] = {{"xNotes", "changed"}, {"xFactor", "2"}, {"xJournal_id", "70"}};
  // The editor loaded this journal before it became final, so the refusal has to come from the
  // stored state at the time of saving. Notes, rate and number are tried apart because the last
  // two would also change the lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    b->change(c.field, c.value);
    b->click("btn_Save_db1");
    EXPECT_EQ(b->box() ? b->box()->text : "", "Edit is not allowed because this journal has been finalized.");
    dismissBoxes(*b);
    // Puts the stored header back, so the next case changes its own field only.
    b->click("btn_Cancel_db1");
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
}

TEST_P(JournalEditTest, ClosingDropsOnlyAJournalThatIsStillEmptyAndOnlyWithTheDeleteRight) {
  struct Case {
    const char* label;
    bool canDelete;
    bool lineMeanwhile;
    bool dropped;
  };
  const Case cases[] = {
      {"empty, with the right", true, false, true},
      {"a line added by another session", true, true, false},
      {"empty, without the Delete right", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The last flag is the Delete right. It is set before the login, so the session starts with
    // it.
    rights = {{"Journal_Edit", true, true, true, c.canDelete}};
    auto b = login();
    ASSERT_TRUE(openEditor(*b).ok());
    ASSERT_TRUE(b->click("btn_Save_db1").ok());
    ASSERT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
    // Written directly to the table, so the open editor has not added it itself. The keys are
    // copied from the only journal there is.
    if (c.lineMeanwhile)
      db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, FDebits, Debits) "
                "SELECT Firm_id, Year_id, Period_id, Journal_id, 10201, 0, 0, 0 FROM Journals_1");
    ASSERT_TRUE(b->click("btn_Close").ok());
    EXPECT_EQ(b->form("TJournalEdit"), nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), c.dropped ? 0 : 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), c.lineMeanwhile ? 1 : 0) << "no line goes with a drop";
    // Two of the cases keep their journal; without this the next case would count it too.
    db().exec("DELETE FROM Journals_2");
    db().exec("DELETE FROM Journals_1");
  }
}

TEST_P(JournalEditTest, EnterInTheLastColumnSavesTheLineAndStartsTheNext) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  // The header has not been saved by hand here, yet the line below still ends up stored.
  ASSERT_TRUE(b->click("btn_Add_db2").ok());
  b->gridCell("G2", 0, kAcc, "10201");
  EXPECT_EQ(b->gridRowTexts("G2", 0).at(kName), "الصندوق") << "the account's name shows as soon as it is typed";
  b->gridCell("G2", 0, kDebit, "15");
  b->gridCell("G2", 0, kSerial, "A-1");
  // The serial is the last column, so Enter here saves the line, where in an earlier column it
  // would move on.
  ASSERT_TRUE(b->gridKey("G2", kSerial, "Enter").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Doc_serial = 'A-1'"), 1);
  EXPECT_TRUE(lineEditing(*b)) << "a new line waits";
  // Lines count from 0: the saved one is 0, the new one 1.
  EXPECT_EQ(currentLine(*b), 1);
  EXPECT_TRUE(b->find("TJournalEdit", "G2")->flag("enterNext"));
}

TEST_P(JournalEditTest, ArabicSessionsSeeArabicMessages) {
  // Set before the login, so the session opens in Arabic.
  arabic = true;
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  EXPECT_EQ(b->dir(), "rtl");
  EXPECT_EQ(addLine(*b, "10201", "5", "5"), "من فضلك أدخل المبلغ المدين أو الدائن وليس الإثنين معاً.");
  EXPECT_EQ(b->find("TJournalEdit", "StatusName")->text("caption"), "تحت المراجعة");
}

TEST_ON_BOTH_ENGINES(JournalEditTest);

}  // namespace
