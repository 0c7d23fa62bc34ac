// The fiscal-years screen, opened by its procedure name on both engines: the
// firm chosen in the picker, year numbers per firm, the dates checks of
// years and periods, a new year saved with its periods and Finals row in one
// transaction, a new period of a year with a chart given its balance rows,
// the delete buttons and their refusals, and the calendar in the date
// columns.
#include <gtest/gtest.h>

#include <array>

#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

// Class names by which form() and find() pick one of the open forms. The firm picker and the
// calendar each have a control named "G", so a lookup of the years screen's own grids names its
// form where another could be on top.
constexpr const char* kYears = "TYearList";
constexpr const char* kFirmSelect = "TFirmSelect";
constexpr const char* kCalendarForm = "TTUniFormCalendar";
// Column indexes shared by the years grid G1 and the periods grid G2. Column 0 holds the year or
// period number.
constexpr int kStart = 1, kEnd = 2;

// Helpers prepare rows by SQL, drive the screen through a headless browser and read the tables
// back, so a test can compare what the user was told with what was stored.
class YearListTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    // The base set-up comes first because the statements below change the database it prepares.
    ScreenTest::SetUp();
    // Firm 1 (the seed's, with its chart in year 1) and firm 2 without
    // accounts; user 1 may use both.
    db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
    // Clearing the table first avoids a clash with rows already there and fixes the picker's
    // content: row 0 is firm 1 and row 1 is firm 2.
    db().exec("DELETE FROM User_Firms");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1), (1, 2)");
  }
  // Writes the year directly, so a test can start from data the screen's own checks have not seen.
  // Both texts must be dates that DateTime::parse accepts, since the result is dereferenced at
  // once.
  void addYear(int firm, int year, const char* start, const char* end) {
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES (:F, :Y, :S, :E, 0)",
              {{"F", firm}, {"Y", year}, {"S", *db::DateTime::parse(start)}, {"E", *db::DateTime::parse(end)}});
  }
  // Like addYear, skips the screen. The year is not created here, so tests add it first.
  void addPeriod(int firm, int year, int period, const char* start, const char* end) {
    db().exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end, Closed) "
              "VALUES (:F, :Y, :P, :S, :E, 0)",
              {{"F", firm}, {"Y", year}, {"P", period}, {"S", *db::DateTime::parse(start)},
               {"E", *db::DateTime::parse(end)}});
  }
  // Opens the screen and chooses the firm at `firmRow` of the picker.
  std::unique_ptr<web::HeadlessBrowser> open(int firmRow) {
    // Tests that need particular rights or the Arabic interface set them before calling this, as
    // the login happens here.
    auto b = login();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(openScreen(*b, "YearList").ok());
    chooseFirm(*b, firmRow);
    return b;
  }
  // Selects the zero-based row, then accepts it with Enter. If the row cannot be selected, that
  // failed reply goes back to the caller and no key is sent.
  web::Reply chooseFirm(web::HeadlessBrowser& b, int firmRow) {
    const web::Reply r = b.gridRow("G", firmRow);
    if (!r.ok()) return r;
    return b.gridKey("G", 0, "Enter");
  }
  // A day put into a date column through the calendar the column opens.
  web::Reply pickDate(web::HeadlessBrowser& b, const char* grid, int column, const char* day, const char* month,
                      const char* year) {
    // The key does not type a digit into the cell: in a date column it opens the calendar.
    const web::Reply r = b.gridKey(grid, column, "1");
    // When the calendar did not open, the key's own reply is returned. It can be ok and still have
    // put up a refusal box, so callers that expect one read boxText() afterwards.
    if (!r.ok() || !b.form(kCalendarForm)) return r;
    b.type("edtDay", day);
    b.type("edtMonth", month);
    b.type("edtYear", year);
    return b.click("btnOk");
  }
  // The lookup's result is used unchecked, so the years screen has to be open.
  long long rows(const web::HeadlessBrowser& b, const char* grid) { return b.find(kYears, grid)->integer("rowCount"); }
  long long current(const web::HeadlessBrowser& b, const char* grid) {
    return b.find(kYears, grid)->integer("current");
  }
  // Gives an empty text when no box is up, so comparing with "" means the action was not refused.
  std::string boxText(const web::HeadlessBrowser& b) { return b.box() ? b.box()->text : ""; }
  // Writes a year's periods as one text, each as number:start-end; for example
  // "1:20250701-20250731;". The time of day is left out, and the order by number keeps the text
  // the same on both engines.
  std::string periods(int firm, int year) {
    std::string out;
    const db::RecordSet rs = db().query(
        "SELECT Period_id, Date_start, Date_end FROM Fiscal_Periods WHERE Firm_id = :F AND Year_id = :Y ORDER BY Period_id",
        {{"F", firm}, {"Y", year}});
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + ":" + std::to_string(r[1].asDateTime().dateNumber()) + "-" +
             std::to_string(r[2].asDateTime().dateNumber()) + ";";
    return out;
  }
  // Dumps the three tables for all firms, so a before and after comparison also catches a change
  // to a firm or year the test did not aim at.
  std::string yearData() { return testsupport::DumpTables(db(), {"Fiscal_Years", "Fiscal_Periods", "Finals"}); }
};

TEST_P(YearListTest, TheFirmComesFromThePickerAndItsYearsAreListed) {
  addYear(1, 1, "2025-01-01", "2025-12-31");
  // Firm 1 has a year numbered 1 as well, so a list that forgot to filter by firm would show three
  // rows instead of two.
  addYear(2, 1, "2024-01-01", "2024-12-31");
  addYear(2, 2, "2025-01-01", "2025-12-31");
  addPeriod(2, 2, 1, "2025-01-01", "2025-06-30");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "YearList").ok());
  ASSERT_NE(b->form(kFirmSelect), nullptr) << "the firm picker opens with the screen";
  // Cancelling the picker leaves the years screen open with no firm and nothing listed. btn_Firm
  // then opens the picker again.
  ASSERT_TRUE(b->click("btn_Cancel").ok());
  EXPECT_EQ(b->find(kYears, "FirmName")->text("caption"), "") << "cancelled: no firm";
  EXPECT_EQ(rows(*b, "G1"), 0);

  ASSERT_TRUE(b->click("btn_Firm").ok());
  ASSERT_TRUE(chooseFirm(*b, 1).ok());
  EXPECT_EQ(b->find(kYears, "FirmName")->text("caption"), "Second");
  EXPECT_EQ(rows(*b, "G1"), 2);
  // Row 1 is year 2. The stored 2025-01-01 is shown as day/month/year.
  EXPECT_EQ(b->gridRowTexts("G1", 1).at(kStart), "01/01/2025");
  EXPECT_EQ(rows(*b, "G2"), 0) << "year 1 of firm 2 has no periods";
  // Choosing the firm left year 1 current. Moving to the second year has to reload G2 with the one
  // period of that year.
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  EXPECT_EQ(rows(*b, "G2"), 1) << "the periods follow the year";
  EXPECT_EQ(b->gridRowTexts("G2", 0).at(kEnd), "30/06/2025");
}

TEST_P(YearListTest, ANewYearTakesTheFirmsNextNumber) {
  struct Case {
    const char* label;
    int firmRow;
    const char* number;
  } cases[] = {
      {"the first year of firm 2", 1, "1"},
      {"firm 1 with years 1 and 2", 0, "3"},
  };
  // Only firm 1 gets years. A number counted across firms would propose 3 for firm 2 as well,
  // where 1 is expected.
  addYear(1, 1, "2024-01-01", "2024-12-31");
  addYear(1, 2, "2025-01-01", "2025-12-31");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = open(c.firmRow);
    ASSERT_TRUE(b->click("btn_Add_db1").ok());
    // The added row becomes the current one, so its number is read from there. It is never saved,
    // and the tables stay the same for the next case.
    EXPECT_EQ(b->gridRowTexts("G1", current(*b, "G1")).at(0), c.number);
  }
}

TEST_P(YearListTest, SavingANewYearMakesItsMonthlyPeriodsAndItsFinalsRow) {
  auto b = open(1);
  ASSERT_TRUE(b->click("btn_Add_db1").ok());
  // A start in mid-month shows the rounding: the first period begins on 1 July, not on the 15th.
  ASSERT_TRUE(pickDate(*b, "G1", kStart, "15", "7", "2025").ok());
  EXPECT_EQ(b->form(kCalendarForm), nullptr);
  ASSERT_TRUE(pickDate(*b, "G1", kEnd, "30", "6", "2026").ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(boxText(*b), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 2 AND Year_id = 1"), 1);
  // Each period is a whole calendar month, with its own length: July ends on the 31st, September
  // on the 30th and February 2026 on the 28th.
  EXPECT_EQ(periods(2, 1),
            "1:20250701-20250731;2:20250801-20250831;3:20250901-20250930;4:20251001-20251031;5:20251101-20251130;"
            "6:20251201-20251231;7:20260101-20260131;8:20260201-20260228;9:20260301-20260331;10:20260401-20260430;"
            "11:20260501-20260531;12:20260601-20260630;")
      << "July (from its first day) to June";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Firm_id = 2 AND Year_id = 1 AND Rebuild = 0"), 1);
  EXPECT_EQ(rows(*b, "G2"), 12) << "the periods are shown";

  // Saved again with other dates: the periods stay as they are.
  ASSERT_TRUE(pickDate(*b, "G1", kEnd, "31", "5", "2026").ok());
  // With the end moved to 31 May a newly made set would have 11 periods. The count of 12 shows
  // that existing periods are not remade.
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 2 AND Year_id = 1"), 12);

  // A year whose periods were all deleted by hand gets a fresh set.
  db().exec("DELETE FROM Fiscal_Periods WHERE Firm_id = 2");
  // With the end still at 31 May 2026 from the save before, a start on 1 August gives five months
  // in 2025 and five in 2026, the 10 periods expected below.
  ASSERT_TRUE(pickDate(*b, "G1", kStart, "1", "8", "2025").ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 2 AND Year_id = 1"), 10)
      << "August 2025 to May 2026";
  // The Finals row from the first save is still there, so making the periods again must not add a
  // second one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Firm_id = 2"), 1);
}

TEST_P(YearListTest, AYearsNumberAndDatesAreChecked) {
  struct Case {
    const char* label;
    const char* number;  // nullptr: the proposed one
    // Day, month and year as typed into the calendar. A null first element means the date is not
    // entered at all.
    const char* start[3];
    const char* end[3];  // {nullptr}: left empty
    const char* message;
  } cases[] = {
      {"year 0", "0", {"1", "1", "2025"}, {"31", "12", "2025"}, "Incorrect fiscal year number."},
      {"start and end on the same day", nullptr, {"1", "1", "2025"}, {"1", "1", "2025"},
       "Incorrect date start and date end values."},
      {"start after the end", nullptr, {"1", "2", "2025"}, {"31", "1", "2025"}, "Incorrect date start and date end values."},
      {"no end", nullptr, {"1", "1", "2025"}, {nullptr}, "Incorrect date start and date end values."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case logs in anew and no case manages to save, so all of them start from the same
    // tables and the same proposed number.
    auto b = open(1);
    const std::string before = yearData();
    ASSERT_TRUE(b->click("btn_Add_db1").ok());
    if (c.number) {
      // Types over the proposed number. The other cases keep it, so that only their dates can be
      // at fault.
      ASSERT_TRUE(b->gridCell("G1", current(*b, "G1"), 0, c.number).ok());
    }
    ASSERT_TRUE(pickDate(*b, "G1", kStart, c.start[0], c.start[1], c.start[2]).ok());
    // Skipping the calendar leaves the end empty, and an empty end must be refused with the same
    // message as a wrong order.
    if (c.end[0]) {
      ASSERT_TRUE(pickDate(*b, "G1", kEnd, c.end[0], c.end[1], c.end[2]).ok());
    }
    ASSERT_TRUE(b->click("btn_Save_db1").ok());
    EXPECT_EQ(boxText(*b), c.message);
    dismissBoxes(*b);
    EXPECT_EQ(yearData(), before);
    // A refused save keeps the row in edit with Save still available, so the user can correct it
    // without typing it again.
    EXPECT_TRUE(b->find(kYears, "btn_Save_db1")->isShownAndEnabled()) << "the row stays being typed";
  }
}

TEST_P(YearListTest, APeriodMustLieWithinItsYearToTheSecond) {
  using Day = std::array<const char*, 3>;  // {nullptr}: left empty
  // Each row breaks one bound and names the message for it. In "starts after the year" the end is
  // the year's last day and passes, so only the start can be refused. The last row is saved
  // although it runs from 31 to 1 December: both dates lie within the year and they are not
  // compared with each other.
  struct Case {
    const char* label;
    Day start, end;
    const char* message;  // "": saved
  } cases[] = {
      {"midnight, one second before the year's start", {"1", "1", "2025"}, {"31", "1", "2025"},
       "Date start of Fiscal period less than date start of fiscal year."},
      {"no start", {nullptr}, {"31", "1", "2025"}, "Date start of Fiscal period less than date start of fiscal year."},
      {"ends after the year", {"1", "12", "2025"}, {"1", "1", "2026"},
       "Date end of Fiscal period greater than date end of fiscal year."},
      {"starts after the year", {"1", "1", "2026"}, {"31", "12", "2025"},
       "Date Start of Fiscal period greater than date end of fiscal year."},
      {"no end", {"1", "12", "2025"}, {nullptr}, "Date end of Fiscal period less than date start of fiscal year."},
      {"on the year's last day, a start after its own end", {"31", "12", "2025"}, {"1", "12", "2025"}, ""},
  };
  // The year starts one second into its first day.
  addYear(2, 1, "2025-01-01 00:00:01", "2025-12-31");
  // The calendar gives midnight, so choosing 1 January is one second short of a year that begins
  // at 00:00:01. A comparison by day alone would accept it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = open(1);
    const std::string before = yearData();
    ASSERT_TRUE(b->click("btn_Add_db2").ok());
    // The number is 1 in every case, because no refused period may stay behind in the table.
    EXPECT_EQ(b->gridRowTexts("G2", current(*b, "G2")).at(0), "1");
    // An empty start counts as before the year, and further down an empty end does too, which is
    // why "no end" gets a message about the year's start.
    if (c.start[0]) {
      ASSERT_TRUE(pickDate(*b, "G2", kStart, c.start[0], c.start[1], c.start[2]).ok());
    }
    if (c.end[0]) {
      ASSERT_TRUE(pickDate(*b, "G2", kEnd, c.end[0], c.end[1], c.end[2]).ok());
    }
    ASSERT_TRUE(b->click("btn_Save_db2").ok());
    EXPECT_EQ(boxText(*b), c.message);
    dismissBoxes(*b);
    if (*c.message) {
      EXPECT_EQ(yearData(), before);
    } else {
      // The dates are stored as entered, neither swapped nor adjusted.
      EXPECT_EQ(periods(2, 1), "1:20251231-20251201;");
      db().exec("DELETE FROM Fiscal_Periods");
    }
  }
}

TEST_P(YearListTest, ANewPeriodOfAYearWithAChartGetsChainedBalanceRows) {
  // Firm 1's chart is in year 1; its year has two periods with balance rows.
  addYear(1, 1, "2025-01-01", "2025-12-31");
  // Direct inserts are needed here: once the year has a chart the screen refuses to change its
  // existing periods, though it still takes a new one.
  addPeriod(1, 1, 1, "2025-01-01", "2025-01-31");
  addPeriod(1, 1, 2, "2025-02-01", "2025-02-28");
  // Removes rows already there, so that the inserts for periods 1 and 2 cannot collide with them.
  db().exec("DELETE FROM Acc_Periods");
  for (int period : {1, 2})
    db().exec("INSERT INTO Acc_Periods (Firm_id, Year_id, Period_id, Acc_id) SELECT Firm_id, Year_id, :P, Acc_id "
              "FROM Accounts",
              {{"P", period}});
  const std::int64_t accounts = count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1");
  // With no accounts the final comparison would be 0 with 0 and prove nothing.
  ASSERT_GT(accounts, 0);
  auto b = open(0);
  ASSERT_TRUE(b->click("btn_Add_db2").ok());
  // Periods 1 and 2 exist, so the next number is 3. The balance rows counted below are looked up
  // under it.
  EXPECT_EQ(b->gridRowTexts("G2", current(*b, "G2")).at(0), "3");
  ASSERT_TRUE(pickDate(*b, "G2", kStart, "1", "3", "2025").ok());
  ASSERT_TRUE(pickDate(*b, "G2", kEnd, "31", "3", "2025").ok());
  ASSERT_TRUE(b->click("btn_Save_db2").ok());
  EXPECT_EQ(boxText(*b), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 3"), accounts)
      << "every account has a row for the new period, so its lines count in the balances";

  // The year has a chart now: its periods and dates are fixed.
  ASSERT_TRUE(pickDate(*b, "G2", kEnd, "30", "3", "2025").ok());
  // The refusal is a box on a reply that is itself ok, so pickDate succeeds and only the text
  // tells that the edit was turned down.
  EXPECT_EQ(boxText(*b), "Can't edit or delete current record because there is related data exists.");
  // The box has to go before the year's own date is tried, or the next check could read this one's
  // text.
  dismissBoxes(*b);
  ASSERT_TRUE(pickDate(*b, "G1", kEnd, "30", "12", "2025").ok());
  EXPECT_EQ(boxText(*b), "Can't edit or delete current record because there is related data exists.");
}

// Runs the whole path from opening the screen to saving, each time with a different statement
// failing. After each failure the tables must hold either nothing new or the year with its 12
// periods and its Finals row.
TEST_P(YearListTest, ANewYearIsSavedWholeOrNotAtAll) {
  auto b = login();
  const std::string before = yearData();
  std::string saved;
  // Closes from the top down: the calendar and the picker are opened over the years screen. Where
  // a run stopped is not known, so each form is closed only as long as one is open.
  auto closeAll = [&] {
    for (const char* form : {kCalendarForm, kFirmSelect, kYears})
      while (b->form(form)) b->close(form);
  };
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // The failing statement can belong to any step, the opening included. Once a step fails
        // the later ones have nothing to work on, so the run ends early.
        if (!openScreen(*b, "YearList").ok() || !chooseFirm(*b, 1).ok()) return;
        if (!b->click("btn_Add_db1").ok()) return;
        if (!pickDate(*b, "G1", kStart, "1", "1", "2025").ok()) return;
        if (!pickDate(*b, "G1", kEnd, "31", "12", "2025").ok()) return;
        // The reply is not looked at, because the outcome is judged from the tables.
        b->click("btn_Save_db1");
      },
      [&](int n) {
        const std::string now = yearData();
        if (now != before) {
          // A statement after the commit failed: the year is there whole.
          EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 2"), 12) << "statement " << n;
          EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Firm_id = 2"), 1) << "statement " << n;
          // Takes the saved year out again, so the next run starts from the same tables as
          // `before` and is offered number 1 again.
          db().exec("DELETE FROM Fiscal_Periods WHERE Firm_id = 2");
          db().exec("DELETE FROM Fiscal_Years WHERE Firm_id = 2");
          db().exec("DELETE FROM Finals WHERE Firm_id = 2");
        }
        // Boxes lie over the forms, so they are dismissed before the forms are closed.
        dismissBoxes(*b);
        closeAll();
      });
  EXPECT_GE(runs, 5) << "the year's insert, its periods, the Finals row and the commit at least";
  // The last run meets no failure and is not cleaned up after, so its complete result is still in
  // the tables.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 2 AND Year_id = 1"), 12);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Firm_id = 2 AND Year_id = 1"), 1);
}

// Every case is run with the delete right, so a refusal comes from related data and not from
// rights. The journal cases use firm 2, which has no accounts, and so reach the journals message.
TEST_P(YearListTest, TheDeleteButtonsAndTheirRefusals) {
  struct Case {
    const char* label;
    bool deleteRight;
    int firmRow;          // 0: firm 1, whose year 1 has the chart
    bool withJournal;     // a journal in the year's period 1
    const char* button;
    const char* message;  // "": deleted
  } cases[] = {
      {"a year with journals", true, 1, true, "btn_Del_db1",
       "Can't delete or edit because journals related to current fiscal year."},
      {"a period with journals", true, 1, true, "btn_Del_db2",
       "Can't delete or edit because journals related to current fiscal year."},
      {"a year with accounts", true, 0, false, "btn_Del_db1",
       "Can't edit or delete current record because there is related data exists."},
      {"a period of a year with accounts", true, 0, false, "btn_Del_db2",
       "Can't edit or delete current record because there is related data exists."},
      {"a year without accounts or journals", true, 1, false, "btn_Del_db1", ""},
      {"a period without journals", true, 1, false, "btn_Del_db2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case rebuilds its rows, because an earlier one may have deleted them. The periods go
    // before the years they belong to.
    db().exec("DELETE FROM Fiscal_Periods");
    db().exec("DELETE FROM Fiscal_Years");
    db().exec("DELETE FROM Journals_1");
    db().exec("DELETE FROM Finals WHERE Firm_id = 2");
    for (int firm : {1, 2}) {
      addYear(firm, 1, "2025-01-01", "2025-12-31");
      addPeriod(firm, 1, 1, "2025-01-01", "2025-01-31");
      addPeriod(firm, 1, 2, "2025-02-01", "2025-02-28");
    }
    // Added after the clean-up above so that there is exactly one row for firm 2, which lets the
    // check below see whether deleting the year touches it.
    db().exec("INSERT INTO Finals (Firm_id, Year_id) VALUES (2, 1)");
    // Period 1 is the row that is current when the screen opens, so the period delete meets the
    // journal directly.
    if (c.withJournal)
      db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (2, 1, 1, 1)");
    // Set before open(), which logs in. The last flag is the right to delete.
    rights = {{"Year_List", true, true, true, c.deleteRight}};
    auto b = open(c.firmRow);
    const std::string before = yearData();
    // The button is enabled even where the delete will be refused: related data is looked at only
    // when it is clicked.
    EXPECT_TRUE(b->find(kYears, c.button)->isShownAndEnabled());
    ASSERT_TRUE(b->click(c.button).ok());
    EXPECT_EQ(boxText(*b), c.message);
    dismissBoxes(*b);
    // Picker rows count from 0 and firm numbers from 1, so row 1 is firm 2.
    const int firm = c.firmRow + 1;
    if (*c.message) {
      EXPECT_EQ(yearData(), before);
    } else if (std::string(c.button) == "btn_Del_db1") {
      EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = :F", {{"F", firm}}), 0);
      EXPECT_EQ(periods(firm, 1), "") << "the periods go with the year";
      EXPECT_EQ(count("SELECT COUNT(*) FROM Finals WHERE Firm_id = :F", {{"F", firm}}), 1) << "the Finals row stays";
      // The grids have to follow the delete at once, with no row of the removed year or its
      // periods left on screen.
      EXPECT_EQ(rows(*b, "G1"), 0);
      EXPECT_EQ(rows(*b, "G2"), 0);
    } else {
      // The current row, period 1, is the one removed. Period 2 keeps its number and is not moved
      // up.
      EXPECT_EQ(periods(firm, 1), "2:20250201-20250228;");
      EXPECT_EQ(rows(*b, "G2"), 1);
    }
  }
}

TEST_P(YearListTest, WithoutTheDeleteRightTheDeleteButtonsStayDisabled) {
  addYear(2, 1, "2025-01-01", "2025-12-31");
  addPeriod(2, 1, 1, "2025-01-01", "2025-01-31");
  // Only the last flag is off. The year has neither accounts nor journals, so the missing right is
  // all that can stop the delete.
  rights = {{"Year_List", true, true, true, false}};
  auto b = open(1);
  const std::string before = yearData();
  for (const char* button : {"btn_Del_db1", "btn_Del_db2"}) {
    SCOPED_TRACE(button);
    EXPECT_FALSE(b->find(kYears, button)->isShownAndEnabled());
    // The reply is ignored on purpose: what counts is that the tables stay the same even when the
    // click is sent.
    b->click(button);  // refused by the server as a disabled control
    EXPECT_EQ(yearData(), before);
  }
}

// The counterpart of the failing save: a delete of a year and its two periods is repeated with a
// different statement failing each time.
TEST_P(YearListTest, AYearDeleteThatFailsAtAnyStatementLeavesTheYearAsItWas) {
  addYear(2, 1, "2025-01-01", "2025-12-31");
  addPeriod(2, 1, 1, "2025-01-01", "2025-01-31");
  addPeriod(2, 1, 2, "2025-02-01", "2025-02-28");
  auto b = open(1);
  const std::string before = yearData();
  const int runs = testsupport::FailEachStatement(
      books().faults(), [&] { b->click("btn_Del_db1"); },
      [&](int n) {
        const std::string now = yearData();
        // Two outcomes are allowed: nothing changed, or the year and its periods are both gone
        // because the failure came after the commit. Periods deleted under a year that is still
        // there would match neither.
        EXPECT_TRUE(now == before || (periods(2, 1).empty() &&
                                      count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 2") == 0))
            << "statement " << n << ":\n" << now;
        dismissBoxes(*b);
        // After a delete that went through, the same rows are put back so that the next run again
        // has something to delete and matches `before`.
        if (now != before) {
          addYear(2, 1, "2025-01-01", "2025-12-31");
          addPeriod(2, 1, 1, "2025-01-01", "2025-01-31");
          addPeriod(2, 1, 2, "2025-02-01", "2025-02-28");
        }
        b->close(kYears);
        // A new login gives the next run a screen loaded from the restored rows. The action
        // reaches b by reference, so it clicks in this new browser.
        b = open(1);
      });
  EXPECT_GE(runs, 4) << "the related-data count, the journals count, two deletes";
  // Nothing is put back after the run that meets no failure, so the finished delete is what
  // remains.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 2"), 0);
  EXPECT_EQ(periods(2, 1), "");
}

TEST_P(YearListTest, TheCalendarOpensOnlyFromTheDateColumns) {
  addYear(2, 1, "2025-01-01", "2025-12-31");
  arabic = true;
  auto b = open(1);
  // A Latin letter, a space, Delete and an Arabic letter all have to open the calendar. None of
  // them may edit or clear the date in the cell.
  for (const char* key : {"a", " ", "Delete", "ب"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(b->gridKey("G1", kStart, key).ok());
    // Stops here if no calendar opened, since the cancel below needs its button.
    ASSERT_NE(b->form(kCalendarForm), nullptr);
    ASSERT_TRUE(b->click("btnCancel").ok());
    EXPECT_EQ(b->form(kCalendarForm), nullptr);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 2 AND Date_end = :E",
                  {{"E", *db::DateTime::parse("2025-12-31")}}),
            1)
      << "a cancelled calendar changes nothing";
  ASSERT_TRUE(b->gridKey("G1", 0, " ").ok());
  EXPECT_EQ(b->form(kCalendarForm), nullptr) << "not from the number column";
  // Enter in the last column moves on instead of opening the calendar. The only year is row 0, so
  // it lands on a new row 1.
  ASSERT_TRUE(b->gridKey("G1", kEnd, "Enter").ok());
  EXPECT_EQ(b->form(kCalendarForm), nullptr) << "Enter keeps its meaning";
  // From the row's last date Enter moved on: past the last year, a new row.
  EXPECT_EQ(b->find("G1")->integer("current"), 1);
  // Escape drops the unsaved new row and goes back to row 0, the year edited next.
  ASSERT_TRUE(b->gridKey("G1", 0, "Escape").ok());
  EXPECT_EQ(b->find("G1")->integer("current"), 0);

  // A Hijri day chosen on the calendar's other page is stored as its Gregorian day.
  ASSERT_TRUE(b->gridKey("G1", kEnd, "x").ok());
  // Index 1 is the Hijri page. It has to be chosen before typing, so that 11, 7 and 1447 are taken
  // as a Hijri date.
  ASSERT_TRUE(b->change("G", "1").ok());
  b->type("edtDay", "11");
  b->type("edtMonth", "7");
  b->type("edtYear", "1447");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(boxText(*b), "");
  // The year ended on 31 December, so finding it under the 30th proves both the conversion and the
  // save.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 2 AND Date_end = :E",
                  {{"E", *db::DateTime::parse("2025-12-30")}}),
            1)
      << "11 Rajab 1447 is 30 December 2025";
}

TEST_P(YearListTest, WithoutTheOpenRightNothingOpens) {
  // All the other rights are granted, so the first flag alone, the right to open, keeps the screen
  // away.
  rights = {{"Year_List", false, true, true, true}};
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "YearList").ok());
  EXPECT_EQ(b->form(kYears), nullptr);
  EXPECT_EQ(b->form(kFirmSelect), nullptr);
  // The refusal is silent: the reply is ok, and neither a form nor a message appears.
  EXPECT_EQ(b->box(), nullptr);
}

// TEST_P bodies run only once the suite is instantiated. This line does that for each engine, so
// it has to stay for the tests above to run.
TEST_ON_BOTH_ENGINES(YearListTest);

}  // namespace
