// The activity-log viewer on both engines: the date-range search (bounds
// picked on a Hijri page compared as Gregorian days), "Clear Log" scoped to
// the shown user, and the view-log right checked by the screen itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "shell/User_Log.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;
namespace fs = std::filesystem;

// Two users share the log, and omar's one row falls on a day on which sara has one too, so a
// search or a clear that forgot the user would be caught. Nothing is listed until btnSearch is
// clicked: a picked or cleared bound changes the edit, and the cases search again before they read
// the grid. openLog enters the screen directly, so the rights tested are the ones the screen
// checks for itself.
class UserLogTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    adminFeatures = 63;
    db().exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (1, 0, 'Admins', 4095), "
              "(2, 1, 'sara', 63), (3, 1, 'omar', 63)");
    db().exec("INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES "
              "(20260110, 90000, 2, 0, 's-jan10'), (20260201, 90000, 2, 0, 's-feb01'), "
              "(20260218, 90000, 2, 0, 's-feb18'), (20260301, 90000, 2, 0, 's-mar01'), "
              "(20260201, 90000, 3, 0, 'o-feb01')");
  }
  std::unique_ptr<web::HeadlessBrowser> openLog(int user) {
    auto b = login();
    EXPECT_TRUE(run(*b, [user](TUniMainModule&) { ShowUserLog(user); }).ok());
    return b;
  }
  // The remarks of the grid's rows, sorted (the search keeps the database's order).
  std::vector<std::string> shown(web::HeadlessBrowser& b) {
    std::vector<std::string> out;
    const long long rows = b.find("TUserLog", "G")->integer("rowCount");
    for (long long r = 0; r < rows; ++r) out.push_back(b.gridRowTexts("G", r).at(4));
    // By text, not by date: s-feb01 and s-feb18 come before s-jan10, and the expected lists are
    // written that way.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Picks a bound through the calendar: a Gregorian or a Hijri day.
  void pick(web::HeadlessBrowser& b, const char* button, bool hijri, const char* d, const char* m, const char* y) {
    // An ASSERT that fails here returns from pick only, and the calling test goes on.
    ASSERT_TRUE(b.click(button).ok());
    ASSERT_NE(b.form("TTUniFormCalendar"), nullptr);
    // The page is chosen before the typing, so the three numbers are read in that calendar.
    if (hijri) {
      ASSERT_TRUE(b.change("G", "1").ok());
    }
    b.type("edtDay", d);
    b.type("edtMonth", m);
    b.type("edtYear", y);
    ASSERT_TRUE(b.click("btnOk").ok());
    ASSERT_EQ(b.form("TTUniFormCalendar"), nullptr);
  }
};

TEST_P(UserLogTest, TheSearchListsTheUsersRowsWithinTheBounds) {
  auto b = openLog(2);
  ASSERT_NE(b->form("TUserLog"), nullptr);
  EXPECT_EQ(b->find("TUserLog", "G")->integer("rowCount"), 0) << "the grid starts empty";
  ASSERT_TRUE(b->click("btnSearch").ok());
  EXPECT_EQ(shown(*b), (std::vector<std::string>{"s-feb01", "s-feb18", "s-jan10", "s-mar01"}));

  // To 20260218 cuts off only s-mar01; s-feb18 lies on the bound itself.
  pick(*b, "BtnDateTo", false, "18", "2", "2026");
  EXPECT_EQ(b->find("TUserLog", "xDateTo")->text("value"), "20260218");
  ASSERT_TRUE(b->click("btnSearch").ok());
  EXPECT_EQ(shown(*b), (std::vector<std::string>{"s-feb01", "s-feb18", "s-jan10"})) << "up to To, inclusive";

  // 2 Ramadan 1447 is 18 February 2026: a Hijri From compares as that day.
  pick(*b, "btnDateFrom", true, "2", "9", "1447");
  EXPECT_EQ(b->find("TUserLog", "xDateFrom")->text("value"), "20260218");
  ASSERT_TRUE(b->click("btnSearch").ok());
  // From and To are now the same day, so both bounds must be inclusive for its row to be found.
  EXPECT_EQ(shown(*b), (std::vector<std::string>{"s-feb18"}));

  ASSERT_TRUE(b->click("btnClearFrom").ok());
  ASSERT_TRUE(b->click("btnSearch").ok());
  // To is still 20260218, so the three rows up to that day return, not all four.
  EXPECT_EQ(shown(*b).size(), 3u) << "a cleared bound no longer limits";
}

TEST_P(UserLogTest, BackspaceInADateEditClearsThatBound) {
  auto b = openLog(2);
  pick(*b, "btnDateFrom", false, "1", "2", "2026");
  pick(*b, "BtnDateTo", false, "18", "2", "2026");
  // Posts the key event by hand, addressed by the ids of the edit and its form, with the session's
  // csrf token and the next sequence number. Posting skips the page's own decision to send the
  // key, so the edit's events are checked for it first.
  auto backspace = [&](const char* name) {
    const web::ClientNode* edit = b->find("TUserLog", name);
    EXPECT_NE(edit->text("events").find("keys"), std::string::npos) << "the page sends the key to the server";
    return b->postEvent(R"({"type":"key","form":")" + edit->formId + R"(","control":")" + edit->id +
                        R"(","key":{"key":"Backspace","shift":false,"ctrl":false,"alt":false},"csrf":")" + b->csrf() +
                        R"(","seq":)" + std::to_string(b->nextSeq()) + "}");
  };
  ASSERT_TRUE(backspace("xDateTo").ok());
  EXPECT_EQ(b->find("TUserLog", "xDateTo")->text("value"), "");
  EXPECT_EQ(b->find("TUserLog", "xDateFrom")->text("value"), "20260201") << "the other bound stays";
  ASSERT_TRUE(b->click("btnSearch").ok());
  // Only From 20260201 is left, so s-mar01 is back and s-jan10 stays out.
  EXPECT_EQ(shown(*b), (std::vector<std::string>{"s-feb01", "s-feb18", "s-mar01"}));
  ASSERT_TRUE(backspace("xDateFrom").ok());
  EXPECT_EQ(b->find("TUserLog", "xDateFrom")->text("value"), "");
  ASSERT_TRUE(b->click("btnSearch").ok());
  EXPECT_EQ(shown(*b).size(), 4u);
}

TEST_P(UserLogTest, ClearLogDeletesOnlyTheShownUsersRowsOfTheRange) {
  auto b = openLog(2);
  ASSERT_TRUE(b->click("btnClearLog").ok());
  ASSERT_NE(b->form("TAskForRangeF"), nullptr);
  // The pickers are now those of TAskForRangeF, which have the same names as the log screen's.
  pick(*b, "btnDateFrom", false, "1", "2", "2026");
  // 11 Ramadan 1447 is 27 February 2026.
  pick(*b, "BtnDateTo", true, "11", "9", "1447");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->box(), nullptr);
  std::vector<std::string> left;
  for (auto row : db().query("SELECT OP_Remarks FROM secLog ORDER BY OP_Remarks")) left.push_back(row[0].asText());
  // The range 20260201 to 20260227 takes s-feb01 and s-feb18. o-feb01 lies inside it but belongs
  // to user 3.
  EXPECT_EQ(left, (std::vector<std::string>{"o-feb01", "s-jan10", "s-mar01"}));
}

TEST_P(UserLogTest, TheViewLogAndDeleteRightsAreCheckedByTheScreen) {
  {
    // 63 without 32 is 31: the form still opens, and it is the search that is refused.
    adminFeatures = 63 & ~32;
    auto b = openLog(2);
    ASSERT_NE(b->form("TUserLog"), nullptr);
    ASSERT_TRUE(b->click("btnSearch").ok());
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, "You do not have permission to do this task");
    EXPECT_EQ(b->find("TUserLog", "G")->integer("rowCount"), 0);
  }
  {
    adminFeatures = 63;
    // The last flag is Delete. The refusal has to come before the range is asked for, so
    // TAskForRangeF must not appear.
    rights = {{"User_Log", true, true, true, false}};
    auto b = openLog(2);
    ASSERT_TRUE(b->click("btnClearLog").ok());
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, "You do not have permission to do this task");
    EXPECT_EQ(b->form("TAskForRangeF"), nullptr);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog"), 5);
}

TEST_P(UserLogTest, PrintUsesTheSessionsTemplateFromTheProgramFolderAndIsSilentWithoutIt) {
  const fs::path reports = ProgramFolder() / "Reports";
  fs::create_directories(reports);
  // Only the Arabic template is put in place. copy_file throws if the target exists, so the folder
  // must not hold one already.
  fs::copy_file(fs::path(TALLORIX_SOURCE_DIR) / "reports/templates/UserLog.xml", reports / "UserLog.xml");
  struct Case {
    const char* label;
    bool arabic;
    bool printed;
  } cases[] = {{"Arabic session, UserLog.xml", true, true}, {"English session, no eUserLog.xml", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arabic = c.arabic;
    auto b = openLog(2);
    ASSERT_TRUE(b->click("btnSearch").ok());
    ASSERT_TRUE(b->click("btnPRint").ok());
    EXPECT_EQ(b->box(), nullptr) << "the print shows no message";
    // One comparison serves both cases: the viewer must be there with the template and absent
    // without it.
    EXPECT_EQ(b->form("TFormUrlView") != nullptr, c.printed);
    EXPECT_EQ(b->find("TUserLog", "G")->integer("rowCount"), 4) << "the grid keeps its rows";
  }
}

TEST_ON_BOTH_ENGINES(UserLogTest);

}  // namespace
