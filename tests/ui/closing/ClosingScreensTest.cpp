// The closing screens and the data adjustment, opened by their procedure
// names as users with and without the right, on both engines: the lists,
// the refusals in the session's language, the question before anything is
// written (No writes nothing), and the data adjustment followed by its timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "ledger/Form_Util_01.h"
#include "ledger/Periods.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// Adds two fiscal years of firm 1, with accounts and periods, to the books of the screen fixture.
// A test sets rights, language or rows, logs in a headless browser, opens a screen by its
// procedure name, clicks and answers boxes, and then reads the tables directly. What a screen
// shows and what it wrote are therefore checked apart.
class ClosingScreensTest : public testsupport::ScreenTest {
protected:
  // The base set-up runs first because the statements below need its database and its accounts of
  // year 1.
  void SetUp() override {
    ScreenTest::SetUp();
    firm = 1;
    year = 1;
    // Adding 2023 to the year number makes year 1 run from 1 January to 31 December 2024, and year
    // 2 the same through 2025.
    for (int y : {1, 2}) {
      db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, :Y, :S, :E)",
                {{"Y", y}, {"S", *db::DateTime::fromParts(2023 + y, 1, 1)},
                 {"E", *db::DateTime::fromParts(2023 + y, 12, 31)}});
      // Year 1 already has its accounts from the base fixture. Year 2 gets a copy of them, so the
      // same account numbers exist on both sides of a year close.
      if (y == 2)
        db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
                  "SELECT 1, 2, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type FROM Accounts "
                  "WHERE Firm_id = 1 AND Year_id = 1");
      // The tests count on twelve periods a year: with period 1 closed, eleven are left to offer,
      // and period 12 is the last.
      GenerateFiscalPeriods(db(), {1, y});
    }
    // Every result leaf closes into retained earnings.
    db().exec("UPDATE Accounts SET Acc_close = 20102 WHERE Acc_type > 2 AND Acc_main = 0");
    // A database the program made or upgraded has the job claims' table.
    CreateJobClaimsTable(db());
    // The link between user and firm is added only when it is missing, so this works whether or
    // not the base fixture made one.
    if (count("SELECT COUNT(*) FROM User_Firms WHERE User_id = 1 AND Firm_id = 1") == 0)
      db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1)");
  }

  // The form's name is part of the lookup because names such as btn_Ok and Year_id occur on more
  // than one of these screens.
  const web::ClientNode* node(const web::HeadlessBrowser& b, const char* form, const char* name) {
    return b.find(form, name);
  }
  // Closes the boxes nobody waits for, as the user's OK does.
  std::int64_t closedPeriods() { return count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Closed = 1"); }
  // Reads the flag from the table and not from the screen, so a form that merely closed is not
  // mistaken for a year that was closed.
  bool yearClosed() { return count("SELECT COUNT(*) FROM Fiscal_Years WHERE Year_id = 1 AND Closed = 1") == 1; }
};

TEST_P(ClosingScreensTest, EachScreenOpensOnlyWithItsOpenRight) {
  // The right's key is spelled apart from the procedure: PeriodClose is opened under the right
  // Period_Close.
  struct Case {
    const char* procedure;
    const char* key;
    const char* form;
  };
  const Case cases[] = {{"PeriodClose", "Period_Close", "TPeriodClose"},
                        {"YearClose", "Year_Close", "TYearClose"},
                        {"YearKill", "Year_Kill", "TYearKill"},
                        {"FormUtil01", "Form_Util_01", "TUniFormUtil01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procedure);
    for (bool allowed : {true, false}) {
      // Only the first flag, the open right, changes between the two passes. The other three stay
      // true, so a refusal can come from nothing but the missing open right.
      rights = {{c.key, allowed, true, true, true}};
      auto b = login();
      // The reply is ok for a refused user too. The refusal shows in the absent form and in the
      // box, not in a failed request.
      ASSERT_TRUE(openScreen(*b, c.procedure).ok());
      EXPECT_EQ(b->form(c.form) != nullptr, allowed);
      if (!allowed) {
        EXPECT_NE(b->box(), nullptr) << "the refusal is shown";
      }
    }
  }
}

TEST_P(ClosingScreensTest, PeriodCloseOffersOpenPeriodsAndClosesAfterYes) {
  // Closed before the screen opens, so its list is built with period 1 already shut.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 1");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "PeriodClose").ok());
  const std::vector<std::string> periods = node(*b, "TPeriodClose", "Period_id")->texts("items");
  ASSERT_EQ(periods.size(), 11u) << "the closed period is not offered";
  // Twelve periods less the closed one leave eleven, and the first of them is period 2, shown with
  // its first day, 1 February 2024, day before month.
  EXPECT_EQ(periods.front(), "2: (01-02-2024)");
  EXPECT_EQ(node(*b, "TPeriodClose", "Year_id")->integer("index"), 0) << "the session's year is chosen";

  // No period is chosen yet, so OK has to stop at the check and not reach the question.
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect fiscal period.");
  dismissBoxes(*b);

  // The value is a position in the list, not a period number: position 0 is period 2 here because
  // period 1 is not offered.
  ASSERT_TRUE(b->change("Period_id", "0").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("Attempt to close the specified fiscal period."), std::string::npos);
  b->answer(BoxResult::No);
  // The one closed period is period 1, which the test closed itself.
  EXPECT_EQ(closedPeriods(), 1) << "No writes nothing";

  // After No the form is still open with its choice, so a second OK asks again without choosing
  // the period anew.
  ASSERT_TRUE(b->click("btn_Ok").ok());
  b->answer(BoxResult::Yes);
  EXPECT_EQ(closedPeriods(), 2);
  EXPECT_EQ(b->form("TPeriodClose"), nullptr) << "the form closes";
}

TEST_P(ClosingScreensTest, PeriodCloseRefusesAnUnbalancedPeriodInArabic) {
  arabic = true;
  // A posted journal of period 1 with debits 5 and credits 4. Its head row alone carries the
  // difference; no lines are inserted here.
  db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Debits, Credits, Posted) "
            "VALUES (1, 1, 1, 1, :D, :C, 1)",
            {{"D", db::Money::fromUnits(5)}, {"C", db::Money::fromUnits(4)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "PeriodClose").ok());
  // With nothing closed beforehand, position 0 is period 1, the one holding the unbalanced
  // journal.
  ASSERT_TRUE(b->change("Period_id", "0").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "هناك بعض القيود غير متزنة في الفترة المالية المحددة.");
  dismissBoxes(*b);
  EXPECT_EQ(closedPeriods(), 0);
}

// Meets the checks one after another on the same open form, mending the books by SQL between
// clicks. This shows that each OK reads the tables afresh: open periods are refused first, then a
// wrong close account, and only then comes the question.
TEST_P(ClosingScreensTest, YearCloseChecksAsksAndCloses) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "YearClose").ok());
  ASSERT_EQ(node(*b, "TYearClose", "Year1")->texts("items").size(), 2u);
  // Positions 0 and 1 pick year 1 as the year to close and year 2 as the other one. Both choices
  // stay in force for the later clicks.
  ASSERT_TRUE(b->change("Year1", "0").ok());
  ASSERT_TRUE(b->change("Year2", "1").ok());

  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Some fiscal periods still not closed.");
  dismissBoxes(*b);

  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
  // Takes away the close account that SetUp gave to account 302. With the periods now closed, the
  // next OK gets past the first check and stops at this one.
  db().exec("UPDATE Accounts SET Acc_close = 0 WHERE Year_id = 1 AND Acc_id = 302");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect close account for account number 302");
  // The bar keeps the position it had when the check refused; the refusal does not set it back.
  EXPECT_EQ(node(*b, "TYearClose", "Bar1")->integer("position"), 2);
  dismissBoxes(*b);

  db().exec("UPDATE Accounts SET Acc_close = 20102 WHERE Year_id = 1 AND Acc_id = 302");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("Attempt to close the fiscal year."), std::string::npos);
  const web::ClientNode* bar2 = node(*b, "TYearClose", "Bar2");
  // Compared with the bar's own maximum, so the test does not depend on how many accounts the
  // fixture holds.
  EXPECT_EQ(bar2->integer("position"), bar2->integer("max")) << "every account was found";
  b->answer(BoxResult::No);
  EXPECT_FALSE(yearClosed());

  ASSERT_TRUE(b->click("btn_Ok").ok());
  b->answer(BoxResult::Yes);
  EXPECT_TRUE(yearClosed());
  EXPECT_EQ(b->form("TYearClose"), nullptr);

  // The closed year is still offered at position 0, so the refusal comes from the check behind OK
  // and not from a shorter list.
  ASSERT_TRUE(openScreen(*b, "YearClose").ok());
  ASSERT_TRUE(b->change("Year1", "0").ok());
  ASSERT_TRUE(b->change("Year2", "1").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "The fiscal year to be closed is already closed.");
}

// Period balances whose sum leaves the money type made the year close fail
// with the engine's raw "integer overflow".
TEST_P(ClosingScreensTest, YearCloseTellsASumTooLargeForMoneyNamingTheFirmYear) {
  // The periods are closed first, or the check for open periods would answer before any balance is
  // summed.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
  const std::int64_t last = count("SELECT MAX(Period_id) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1");
  std::vector<std::int64_t> leaves;
  // Two different result accounts are taken so that each one's own balance still fits and only the
  // total across accounts goes beyond the range.
  for (auto row : db().query("SELECT Acc_id FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_type > 2 AND "
                             "Acc_main = 0 ORDER BY Acc_id LIMIT 2"))
    leaves.push_back(row[0].asInt());
  // One line alone would fit the money type, so with fewer than two accounts the test would not
  // reach the case it is about.
  ASSERT_EQ(leaves.size(), 2u);
  // Two posted lines, each within the money type; their sum is not.
  db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Posted) VALUES (1, 1, :P, 1, 1)",
            {{"P", last}});
  // Money keeps four decimals as a whole number, so 900,000,000,000,000 is held as 9.0e18, just
  // below the 64-bit limit of about 9.22e18. Two of them make 1.8e19, which no longer fits.
  for (std::int64_t acc : leaves)
    db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits, Credits, "
              "FDebits, FCredits) VALUES (1, 1, :P, 1, :A, 0, :D, 0, :D, 0)",
              {{"P", last}, {"A", acc}, {"D", db::Money::fromUnits(900'000'000'000'000)}});
  // The second language can use the same books because the failed close leaves the year open, as
  // the end of each pass checks.
  for (bool inArabic : {false, true}) {
    SCOPED_TRACE(inArabic ? "Arabic" : "English");
    arabic = inArabic;
    auto b = login();
    ASSERT_TRUE(openScreen(*b, "YearClose").ok());
    ASSERT_TRUE(b->change("Year1", "0").ok());
    ASSERT_TRUE(b->change("Year2", "1").ok());
    ASSERT_TRUE(b->click("btn_Ok").ok());
    // The failure may be told before or after the question. If the question comes first it is
    // answered with Yes, and the next box must be the message.
    if (b->box() && b->box()->kind == "question") b->answer(BoxResult::Yes);
    ASSERT_NE(b->box(), nullptr);
    const std::string shown = b->box()->text;
    // The engine's own wording must not reach the user. The rest of the text is free as long as it
    // names the firm and the year.
    EXPECT_EQ(shown.find("overflow"), std::string::npos) << shown;
    if (inArabic) {
      EXPECT_NE(shown.find("المنشأة رقم 1 والعام المالي رقم 1"), std::string::npos) << shown;
    } else {
      EXPECT_NE(shown.find("firm 1, fiscal year 1"), std::string::npos) << shown;
    }
    EXPECT_FALSE(yearClosed());
  }
}

TEST_P(ClosingScreensTest, YearKillErasesTheChosenYearAfterYes) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "YearKill").ok());
  EXPECT_EQ(node(*b, "TYearKill", "Firm_id")->integer("index"), -1) << "no firm chosen at first";
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect firm.");
  dismissBoxes(*b);

  // Firm position 0 is firm 1 and year position 1 is year 2, so the later year is the one to be
  // erased.
  ASSERT_TRUE(b->change("Firm_id", "0").ok());
  ASSERT_TRUE(b->change("Year_id", "1").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("Attemp to erase the specified fiscal year with all related data."), std::string::npos);
  b->answer(BoxResult::No);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Year_id = 2"), 1);

  ASSERT_TRUE(b->click("btn_Ok").ok());
  b->answer(BoxResult::Yes);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Year_id = 2"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Year_id = 2"), 0);
  // Year 1 must keep its account balances: this fails if the erasing forgets to limit itself to
  // the chosen year.
  EXPECT_GT(count("SELECT COUNT(*) FROM Acc_Periods WHERE Year_id = 1"), 0);
}

// A bookkeeper of an Arabic session read these questions under an English
// caption with English Yes and No, laid out left to right.
TEST_P(ClosingScreensTest, TheQuestionsBeforeAClosingSpeakTheSessionLanguage) {
  // Leaves period 1 as the only open one, so position 0 of the period list is period 1 in both
  // language passes.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id > 1");
  struct Case {
    const char* procedure;
    const char* form;
    // Pairs of control name and list position, applied in this order before OK is clicked.
    std::vector<std::pair<const char*, const char*>> choices;
    const char* question;
  };
  const Case cases[] = {
      {"PeriodClose", "TPeriodClose", {{"Period_id", "0"}}, "سيتم إقفال الفترة المالية ولن يمكن إضافة أي قيود جديدة لها."},
      {"YearClose", "TYearClose", {{"Year1", "0"}, {"Year2", "1"}}, "سيتم الآن تنفيذ إقفال السنة المالية."},
      {"YearKill", "TYearKill", {{"Firm_id", "0"}, {"Year_id", "1"}}, "سيتم إلغاء العام المالي وجميع الحركات الخاصة به لهذه المنشأة."},
  };
  for (bool isArabic : {true, false}) {
    arabic = isArabic;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.procedure) + (isArabic ? " ar" : " en"));
      auto b = login();
      ASSERT_TRUE(openScreen(*b, c.procedure).ok());
      for (const auto& [name, index] : c.choices) ASSERT_TRUE(b->change(name, index).ok());
      // The year close's checks refuse period 1 still open; close it first.
      if (std::string_view(c.procedure) == "YearClose")
        db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
      ASSERT_TRUE(b->click("btn_Ok").ok());
      const web::ClientBox* box = b->box();
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->kind, "question");
      // The table holds the Arabic questions only. For English, the caption, buttons and direction
      // are checked here, and parts of the texts in the tests above.
      if (isArabic) {
        EXPECT_EQ(box->text, c.question);
      }
      EXPECT_EQ(box->rightToLeft, isArabic);
      EXPECT_EQ(box->caption, isArabic ? "تأكيد" : "Confirm");
      ASSERT_EQ(box->buttons.size(), 2u);
      EXPECT_EQ(box->buttons[0].second, isArabic ? "نعم " : "Yes");
      EXPECT_EQ(box->buttons[1].second, isArabic ? "لا" : "No");
      EXPECT_EQ(box->defaultResult, BoxResult::No) << "Enter does not close the books";
      b->answer(BoxResult::No);
      EXPECT_NE(b->form(c.form), nullptr) << "No leaves the screen open";
    }
    // The year close case closed period 1. It is opened again so that the next language's period
    // close has a period to offer, and so that the final count is 11, periods 2 to 12.
    db().exec("UPDATE Fiscal_Periods SET Closed = 0 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 1");
  }
  EXPECT_EQ(closedPeriods(), 11) << "No wrote nothing";
  EXPECT_FALSE(yearClosed());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Year_id = 2"), 1);
}

// Uses the same books for the data adjustment, which runs as a job beside the session. OK starts
// the job, and the screen learns of its progress only through its poll timer. No real page fires
// that timer here, so the tests post its events themselves.
class DataAdjustmentScreenTest : public ClosingScreensTest {
protected:
  // Posts the event a page would send when the timer fires, with the form and control ids, the
  // session's csrf token and the next sequence number. If the timer is not found, an empty reply
  // is returned and nothing is sent.
  static web::Reply tick(web::HeadlessBrowser& b) {
    const web::ClientNode* timer = b.find("TUniFormUtil01", "tmrPoll");
    if (!timer) return {};
    return b.postEvent(R"({"type":"timer","form":")" + timer->formId + R"(","control":")" + timer->id +
                       R"(","csrf":")" + b.csrf() + R"(","seq":)" + std::to_string(b.nextSeq()) + "}");
  }
  // Ticks until the screen's job has ended and the tick has shown it.
  void followToTheEnd(web::HeadlessBrowser& b) {
    // Up to 400 rounds with a pause of 25 ms give the job about 10 seconds, plus the time the
    // ticks take.
    for (int i = 0; i < 400; ++i) {
      // An enabled OK button is the sign that no job is running. It is looked at before the first
      // tick, so a start that was refused returns here at once.
      if (node(b, "TUniFormUtil01", "btn_Ok")->isShownAndEnabled()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      // A failed assertion leaves this helper only; the calling test goes on with its next line.
      ASSERT_TRUE(tick(b).ok());
    }
    FAIL() << "the job did not end";
  }
};

TEST_P(DataAdjustmentScreenTest, OkRunsTheAdjustmentAndTheTimerShowsItsSteps) {
  // One debit of 25 on account 10201 in period 2. The adjustment has to carry it on to the later
  // periods, which the last check reads from period 12.
  db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Debits, Credits, Cost_id) "
            "VALUES (1, 1, 2, 1, 10201, :D, 0, 0)",
            {{"D", db::Money::fromUnits(25)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "FormUtil01").ok());
  EXPECT_FALSE(node(*b, "TUniFormUtil01", "Bar")->flag("visible"));
  ASSERT_TRUE(b->click("btn_Ok").ok());
  followToTheEnd(*b);
  const std::string memo = node(*b, "TUniFormUtil01", "M")->text("value");
  for (const char* step : {"تصفير جميع الأرصدة لجميع الحسابات", "حساب رصيد أول المدة وآخر المدة لجميع الحسابات",
                           "عدد السجلات الإجمالي = ", "The data adjustment has finished."})
    EXPECT_NE(memo.find(step), std::string::npos) << step;
  // Counted after the run, so the total in the memo and the caption of L are compared with the
  // rows that really exist.
  const std::int64_t rows = count("SELECT COUNT(*) FROM Acc_Periods");
  EXPECT_NE(memo.find("عدد السجلات الإجمالي = " + std::to_string(rows)), std::string::npos);
  EXPECT_EQ(node(*b, "TUniFormUtil01", "L")->text("caption"), std::to_string(rows));
  EXPECT_EQ(db().query("SELECT Debits_2 FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10201 "
                       "AND Period_id = 12")
                .scalar()
                .asMoney(),
            db::Money::fromUnits(25));
}

TEST_P(DataAdjustmentScreenTest, ARunOfAnotherSessionRefusesTheStart) {
  // Another run holds the database's claim until the test lets it go.
  std::atomic<bool> release{false};
  // Same kind, same database and exclusive: together these make this job hold the claim that the
  // screen's own job will ask for.
  JobDef def;
  def.kind = std::string(DataAdjustmentJobKind);
  def.exclusive = true;
  def.database = books().params();
  JobStart other = ProcessJobs().start(def, [&](JobContext&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_TRUE(other.started());
  // Taken while the other job only sleeps, so a difference at the end would come from the refused
  // click.
  const std::string before = testsupport::DumpBooks(db());
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "FormUtil01").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_NE(b->box(), nullptr) << "the refusal is shown";
  EXPECT_TRUE(node(*b, "TUniFormUtil01", "btn_Ok")->isShownAndEnabled()) << "nothing started";
  release = true;
  // Waits until the job's body has ended, so the claim is free for the second OK and the body no
  // longer reads the local flag it captured.
  other.job->wait();
  EXPECT_EQ(testsupport::DumpBooks(db()), before);

  dismissBoxes(*b);
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(b->box(), nullptr) << "after the other run ended a new one starts";
  // Follows the new run to its end so that it is not still working on the books when the fixture
  // is taken down.
  followToTheEnd(*b);
}

TEST_ON_BOTH_ENGINES(ClosingScreensTest);
// The derived suite needs its own line: parameterized tests are instantiated for each suite by
// name, and the base suite's line does not cover it.
TEST_ON_BOTH_ENGINES(DataAdjustmentScreenTest);

}  // namespace
