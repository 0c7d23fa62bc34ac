// The firm picker and the firm and fiscal-year dialog: only the user's firms,
// the preselected firm and year, the two modes of OK, the rows OK writes
// (and only those, whatever another session saved meanwhile), and the
// registered procedure and the dialog screens open first.
#include <gtest/gtest.h>

#include "core/session/Registry.h"
#include "shell/FirmSelect.h"
#include "shell/UniFormAskForFirmYear.h"
#include "tests/ui/pickers/PickerFixture.h"

namespace {

// Each case logs in through a headless browser, opens a dialog inside an event of that session,
// works its controls by name and then reads what the dialog's continuation recorded. The fixture
// fields userId, firm and year shape the session, so a case that needs other values sets them
// before login(). A choice can reach three places, which are checked apart: the continuation's
// answer through seen(), the session through sessionFirmYear() and the settings table through
// stored().
constexpr const char* kFirms = "TFirmSelect";
constexpr const char* kFirmYear = "TUniFormAskForFirmYear";

class FirmYearPickerTest : public pickertest::PickerTest {
protected:
  // Firms 1 (seeded), 2 and 3. The test user (1) may use 3 and 1, user 2
  // firm 2. Firm 1 has years 1 and 2, firm 3 year 4, firm 2 none.
  void SetUp() override {
    PickerTest::SetUp();
    db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second'), (3, 'Third')");
    // Existing permissions go first, so the lists depend on the three rows below alone. Firm 3 is
    // inserted before firm 1, so a list in insertion order would fail the order checks.
    db().exec("DELETE FROM User_Firms");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 3), (1, 1), (2, 2)");
    // Firm 3's single year has number 4 but stands at position 0 in its list, so mixing up a list
    // index and a year number shows up in the results.
    db().exec(
        "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES "
        "(1, 1, '2018-01-01', '2018-12-31', 0), (1, 2, '2019-01-01', '2019-12-31', 0), "
        "(3, 4, '2020-07-01', '2021-06-30', 0)");
    // The session's starting pair. Year 2 is the second year of firm 1, so preselecting it differs
    // from just taking the first item.
    firm = 1;
    year = 2;
  }
  // Reads both codes while the continuation runs and keeps them as text, so seen() can return them
  // after the dialog has closed.
  FirmYearDone firmYearRecorder() {
    return [this](TUniFormAskForFirmYear& dialog, int result) {
      record(result, {{"firm", std::to_string(dialog.FirmCode())}, {"year", std::to_string(dialog.YearCode())}});
    };
  }
  // The firm and year dialog must be open when this is called; chosen() relies on the same.
  std::vector<std::string> items(const web::HeadlessBrowser& b, const char* combo) {
    return b.find(kFirmYear, combo)->texts("items");
  }
  // Turns the combo's index into the item's text. An index outside the list, such as -1, gives "",
  // so "nothing chosen" can be compared like any other value.
  std::string chosen(const web::HeadlessBrowser& b, const char* combo) {
    const auto all = items(b, combo);
    const long long i = b.find(kFirmYear, combo)->integer("index");
    return i >= 0 && i < static_cast<long long>(all.size()) ? all[static_cast<std::size_t>(i)] : "";
  }
  // The user's stored setting, "" when it has no row.
  std::string stored(const char* name, int user) {
    // Names are compared in lower case because rows may hold them in capitals:
    // stored("Journal_id", 1) finds the row saved as 'JOURNAL_ID'.
    const db::RecordSet rs = db().query(
        "SELECT Setting_value FROM Settings WHERE lower(Setting_name) = lower(:N) AND User_ID = :U AND Dept_ID = 0",
        {{"N", std::string(name)}, {"U", user}});
    return rs.empty() ? "" : rs.value(0, 0).toText();
  }
  // The session's current firm and year as its module holds them.
  std::string sessionFirmYear(web::HeadlessBrowser& b) {
    std::string out;
    // The module is read inside a session event. The lambda fills a local by reference, which
    // works because run() returns only after the event has been handled.
    run(b, [&out](TUniMainModule& m) {
      out = std::to_string(m.Setup.Firm_id) + "/" + std::to_string(m.Setup.Year_id) + " journal " +
            std::to_string(m.Setup.Journal_id);
    });
    return out;
  }
};

TEST_P(FirmYearPickerTest, BothDialogsListExactlyTheUsersFirmsInFirmOrder) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectFirm([this](TFirmSelect& f, int r) {
                       record(r, {{"firm", std::to_string(f.SelectedFirm)}});
                     }); }).ok());
  EXPECT_EQ(b->find(kFirms, "G")->integer("rowCount"), 2);
  EXPECT_EQ(b->gridRowTexts("G", 0).at(0), "1");
  EXPECT_EQ(b->gridRowTexts("G", 1), (std::vector<std::string>{"3", "Third"}));
  // Row 1 is firm 3. Moving there first makes the answer differ from the one the grid's first row
  // would give.
  ASSERT_TRUE(b->gridRow("G", 1).ok());
  ASSERT_TRUE(b->gridKey("G", 0, "Enter").ok()) << "Enter in the grid is OK";
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("firm"), "3");

  ASSERT_TRUE(open(*b, [this] { AskForFirmYear(firmYearRecorder()); }).ok());
  EXPECT_EQ(items(*b, "Firm_id"), (std::vector<std::string>{"1: اسم المنشأة", "3: Third"}));
}

TEST_P(FirmYearPickerTest, AUserWithoutFirmsIsToldSoAndTheFirmGridStaysOpenAndEmpty) {
  // No row of User_Firms names user 5.
  userId = 5;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectFirm([this](TFirmSelect&, int r) { record(r); }); }).ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "No firms records exist or no firms permissioned for the user.");
  dismissBoxes(*b);
  ASSERT_NE(b->form(kFirms), nullptr);
  EXPECT_EQ(b->find(kFirms, "G")->integer("rowCount"), 0);
  ASSERT_TRUE(b->click("btn_Cancel").ok());
  EXPECT_EQ(result(), web::mrCancel);

  ASSERT_TRUE(open(*b, [this] { AskForFirmYear(firmYearRecorder()); }).ok());
  EXPECT_TRUE(items(*b, "Firm_id").empty());
  // The year list is not reached here: with no firm to choose, OK stops at the firm check.
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect firm.");
}

TEST_P(FirmYearPickerTest, TheSessionsFirmAndYearArePreselectedAndAFirmChangeTakesItsFirstYear) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { AskForFirmYear(firmYearRecorder()); }).ok());
  EXPECT_EQ(chosen(*b, "Firm_id"), "1: اسم المنشأة");
  // An item is the year number and its start and end as month-day-year, so 2018-12-31 reads
  // 12-31-2018.
  EXPECT_EQ(items(*b, "Year_id"),
            (std::vector<std::string>{"1:  (01-01-2018) - (12-31-2018)", "2:  (01-01-2019) - (12-31-2019)"}));
  EXPECT_EQ(chosen(*b, "Year_id"), "2:  (01-01-2019) - (12-31-2019)");

  // The value is a position in the list, not a firm number: "1" is the second item, firm 3.
  ASSERT_TRUE(b->change("Firm_id", "1").ok());
  EXPECT_EQ(items(*b, "Year_id"), (std::vector<std::string>{"4:  (07-01-2020) - (06-30-2021)"}));
  EXPECT_EQ(chosen(*b, "Year_id"), "4:  (07-01-2020) - (06-30-2021)");

  // AskForFirmYear only returns the choice.
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("firm"), "3");
  EXPECT_EQ(seen("year"), "4");
  // The session still holds its starting pair although the dialog answered 3 and 4, and no setting
  // was written.
  EXPECT_EQ(sessionFirmYear(*b), "1/2 journal 0");
  EXPECT_EQ(stored("Firm_id", 1), "");
}

TEST_P(FirmYearPickerTest, OkNeedsAFirmAndAYearAndCancelChangesNothing) {
  userId = 2;
  firm = 0;
  year = 0;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectCurrentFirmYear(firmYearRecorder()); }).ok());
  EXPECT_EQ(chosen(*b, "Firm_id"), "") << "no current firm: none chosen";
  // Both firm and year are missing at this point, and the message names the firm, so the firm is
  // checked first.
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect firm.");
  dismissBoxes(*b);
  // Position 0 is firm 2, the one firm user 2 may use.
  ASSERT_TRUE(b->change("Firm_id", "0").ok());
  EXPECT_TRUE(items(*b, "Year_id").empty()) << "firm 2 has no fiscal year";
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect fiscal year.");
  dismissBoxes(*b);
  ASSERT_TRUE(b->key("Escape").ok());
  EXPECT_EQ(result(), web::mrCancel);
  EXPECT_EQ(sessionFirmYear(*b), "0/0 journal 0");
  // Two refused OKs and a cancel have passed by now, and none of them may leave a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings WHERE User_ID = 2"), 0);
}

TEST_P(FirmYearPickerTest, SettingTheSessionsFirmWritesOnlyFirmAndYearKeepingWhatAnotherSessionSaved) {
  auto b = login();
  // The session has loaded its settings before the row below appears, so it doesn't know the 77.
  // Writing back a full set from its own copy would lose that value.
  ASSERT_TRUE(open(*b, [this] { SelectCurrentFirmYear(firmYearRecorder()); }).ok());
  // Meanwhile another session of the same user saves another setting.
  db().exec(
      "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
      "VALUES (9001, 'JOURNAL_ID', '77', 0, 1)");
  ASSERT_TRUE(b->change("Firm_id", "1").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(stored("Firm_id", 1), "3");
  EXPECT_EQ(stored("Year_id", 1), "4");
  EXPECT_EQ(stored("Journal_id", 1), "77") << "the other session's setting is kept";
  EXPECT_EQ(sessionFirmYear(*b), "3/4 journal 77") << "the session reloads its settings";
}

TEST_P(FirmYearPickerTest, AWriteFailingAtAnyStatementStoresBothRowsOrNeither) {
  // Puts the pair back to 1/2 after each failing run. Without it a run that had already committed
  // would leave 3/4, and a half-done write in the next run could not be told from a complete one.
  const char* reset = "UPDATE Settings SET Setting_value = CASE WHEN Setting_id = 9001 THEN '1' ELSE '2' END";
  db().exec(
      "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
      "VALUES (9001, 'FIRM_ID', '1', 0, 1), (9002, 'YEAR_ID', '2', 0, 1)");
  auto b = login();
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // These replies are not asserted, since the injected failure may hit any of the three
        // steps. The stored pair decides instead.
        open(*b, [this] { SelectCurrentFirmYear(firmYearRecorder()); });
        b->change("Firm_id", "1");
        b->click("btn_Ok");
      },
      [&](int n) {
        // A failure after the commit (reloading the settings) leaves the new pair.
        const std::string pair = stored("Firm_id", 1) + "/" + stored("Year_id", 1);
        // A mix such as 3/2 or 1/4 would mean that one row was written without the other.
        EXPECT_TRUE(pair == "1/2" || pair == "3/4") << "statement " << n << " left " << pair;
        dismissBoxes(*b);
        // The failure may have left the dialog open, which would disturb the next run. The limit
        // of three keeps a dialog that won't close from looping for ever.
        for (int i = 0; i < 3 && b->form(kFirmYear); ++i) b->click("btn_Cancel");
        db().exec(reset);
      });
  EXPECT_GT(runs, 0);
  // The check above ends with a reset to 1/2, so finding 3 here means a last run succeeded without
  // that check following it.
  EXPECT_EQ(stored("Firm_id", 1), "3") << "the last run stored the choice";
  EXPECT_EQ(stored("Year_id", 1), "4");
}

TEST_P(FirmYearPickerTest, TheRegisteredProcedureAndTheScreensDialogOpenIt) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "selectfirmyear").ok());
  ASSERT_NE(b->form(kFirmYear), nullptr);
  EXPECT_TRUE(b->form(kFirmYear)->modal);
  ASSERT_TRUE(b->click("btn_Cancel").ok());
  EXPECT_TRUE(callErrors().empty());

  // Cancel comes first, so the row checked after the loop can be traced to the OK pass.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    ASSERT_TRUE(open(*b, [this] {
                  // This continuation takes no arguments and records a fixed mark; whether it ran
                  // at all is read from calls().
                  ProcessRegistries().firmYearDialog()([this] { record(web::mrOk, {{"chosen", "yes"}}); });
                }).ok());
    ASSERT_NE(b->form(kFirmYear), nullptr);
    const int before = calls();
    ASSERT_TRUE(b->click(ok ? "btn_Ok" : "btn_Cancel").ok());
    EXPECT_EQ(calls(), before + (ok ? 1 : 0)) << "the screen goes on only after OK";
  }
  // The choice equals the starting pair, so the session alone can't show that OK did anything. The
  // stored year does.
  EXPECT_EQ(sessionFirmYear(*b), "1/2 journal 0");
  EXPECT_EQ(stored("Year_id", 1), "2") << "the screens' dialog sets the session's firm and year";
}

TEST_P(FirmYearPickerTest, WithoutALoggedInUserBothCloseAtOnce) {
  userId = 0;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectCurrentFirmYear(firmYearRecorder()); }).ok());
  // The recorded result starts at -1, so mrCancel shows that the continuation ran even though no
  // dialog stayed open.
  EXPECT_EQ(result(), web::mrCancel);
  EXPECT_EQ(b->form(kFirmYear), nullptr);
  ASSERT_TRUE(open(*b, [this] { SelectFirm([this](TFirmSelect&, int r) { record(r); }); }).ok());
  EXPECT_EQ(result(), web::mrCancel);
  EXPECT_EQ(b->form(kFirms), nullptr);
  EXPECT_EQ(b->box(), nullptr);
}

// TEST_P bodies are only patterns; this line instantiates them for the engines.
TEST_ON_BOTH_ENGINES(FirmYearPickerTest);

}  // namespace
