// The main form in headless sessions on the embedded default database: what
// a visitor sees before and after login, the command buttons and the
// registry behind them, the language switch, the theme list, the database
// reset question and the about box.
#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "components/Utils.h"
#include "core/store/DefaultDataSource.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/Rights.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "shell/App_About.h"
#include "shell/Main_Form.h"
#include "shell/Registration.h"
#include "tests/ui/web/WebFixture.h"

namespace {

namespace fs = std::filesystem;
using web::BoxResult;
using web::Reply;

// How the test's login button answers: the user it puts into the module and
// the modal result it hands to the form.
struct FakeLogin {
  // The default user 7 is also the user that the firm/year test links to firm 2 in User_Firms, so
  // the two numbers have to change together.
  int userId = 7;
  std::string userName = "Mona";
  int modalResult = web::mrOk;
  std::vector<TzSecUsersFormPreviliges> rights;  // empty: every screen allowed
};

class MainFormTest : public webtest::WebTest {
protected:
  // Builds a new program folder with a default database for each test. The files folder must exist
  // before the database is created in it, and makeApp comes last because it takes over the
  // finished configuration.
  void SetUp() override {
    program = dir.path() / "program";
    fs::create_directories(program / "files");
    InitLibraryPaths(program);
    CreateDefaultDataSource(program / "files");
    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = CreateUniMainModule;
    cfg.onSessionStart = [this](web::Session& s) {
      // This callback stands in for the login dialog. It reads `login` when the button is clicked,
      // not when the session starts, so a test can still change the answer after its browser is
      // open.
      ShowMainForm(s, registries, [this](TMainForm& form) {
        TUniMainModule* module = UniMainModule();
        ++loginClicks;
        // Sampled before the user is filled in, so a true value shows that the connection was made
        // by something earlier than the login.
        connectedAtLogin = module->Conn.Connected();
        module->UserInfo.User_id = login.userId;
        module->UserInfo.User_name = login.userName;
        module->UserRights = login.rights;
        // Must follow the lines that fill the module: the form reacts to the result at once and
        // shows the user name stored there.
        form.LoginResult(login.modalResult);
      });
    };
    makeApp(std::move(cfg));
  }

  // Registers a recorder under each name.
  void registerRecorders(const std::vector<std::string>& names) {
    // Each closure keeps its own copy of the name, because the vector passed in is usually a
    // temporary that is gone by the time a button runs the procedure.
    for (const std::string& name : names)
      registries.registerProc(name, [this, name] {
        std::lock_guard lock(callsMutex);
        calls.push_back(name);
      });
  }
  std::vector<std::string> takeCalls() {
    // Reading and emptying happen under one lock, so a call recorded from another thread is
    // neither lost nor seen twice. Every case then sees just the calls made since the last take.
    std::lock_guard lock(callsMutex);
    return std::exchange(calls, {});
  }

  // A control that is missing, hidden or disabled gives false alike. Checks that expect false
  // therefore also hold for a group the client has not received, while a true result needs the
  // control to exist, be visible and be enabled.
  static bool shown(const web::HeadlessBrowser& b, const char* name) {
    const web::ClientNode* node = b.find("TMainForm", name);
    return node && node->isShownAndEnabled();
  }

  fs::path program;
  TRegistries registries;
  FakeLogin login;
  // Atomic because the login callback writes them while handling a session's request and the test
  // body reads them.
  std::atomic<int> loginClicks{0};
  std::atomic<bool> connectedAtLogin{false};
  std::mutex callsMutex;
  std::vector<std::string> calls;
};

const char* const kGroups[] = {"grpShortcuts", "grpSetupdata", "grpTransactions",
                               "grpReports", "grpGeneral", "grpImportAccount"};

// The section button that shows each group ("" for the shortcuts group).
std::string sectionButtonOf(std::string_view group) {
  // A group without a line here yields "", which callers take to mean that no section has to be
  // opened first. A new group with its own section button therefore needs a line here, or its
  // commands would be clicked while hidden.
  if (group == "grpSetupdata") return "btnc_Setupdata";
  if (group == "grpReports") return "btnc_Reports";
  if (group == "grpTransactions") return "btnc_Transactions";
  if (group == "grpGeneral") return "btncbtn4";
  if (group == "grpImportAccount") return "btnImportAccount";
  return "";
}

TEST_F(MainFormTest, BeforeLoginOnlyTheHeaderIsUsableAndLoginShowsTheShortcuts) {
  auto b = browser();
  ASSERT_NE(b->form("TMainForm"), nullptr);
  EXPECT_EQ(b->box(), nullptr) << "the default database connects without a question";
  EXPECT_TRUE(shown(*b, "btnLogin"));
  EXPECT_EQ(b->find("btnLogin")->text("caption"), "Log  in ");
  EXPECT_FALSE(shown(*b, "pnlSections"));
  for (const char* group : kGroups) EXPECT_FALSE(shown(*b, group)) << group;
  EXPECT_FALSE(shown(*b, "sc_AccTree"));
  // rfind with start position 0 can only match at the beginning, so this is a prefix test. The
  // firm data after the colon is left open.
  EXPECT_EQ(b->find("lblFirmName2")->text("caption").rfind("Firm name :", 0), 0u);
  EXPECT_EQ(b->find("lblAddress")->text("caption").rfind("Adress :", 0), 0u);
  EXPECT_EQ(b->find("lblPhone")->text("caption").rfind("Phone :", 0), 0u);
  EXPECT_EQ(b->find("lblFax")->text("caption").rfind("Fax :", 0), 0u);

  const Reply r = b->click("btnLogin");
  ASSERT_TRUE(r.ok()) << webtest::describe(r);
  EXPECT_TRUE(connectedAtLogin) << "the first show connected the session";
  EXPECT_TRUE(shown(*b, "pnlSections"));
  EXPECT_EQ(b->find("lblUser")->text("caption"), "User logged in :Mona");
  // The std::string makes this a comparison of text; two plain char pointers would be compared by
  // address.
  for (const char* group : kGroups) EXPECT_EQ(shown(*b, group), std::string(group) == "grpShortcuts") << group;

  // Each section button shows its own group and hides the others.
  for (const char* group : kGroups) {
    const std::string button = sectionButtonOf(group);
    // The shortcuts group has no section button. It was already checked as the group that login
    // brings up.
    if (button.empty()) continue;
    ASSERT_TRUE(b->click(button).ok()) << button;
    // All six groups are checked after each of the five section buttons. After btnc_Reports, for
    // example, grpReports must be shown and the other five must not, so a group left open by the
    // previous click is noticed.
    for (const char* other : kGroups) EXPECT_EQ(shown(*b, other), std::string(other) == group) << button << " " << other;
  }
}

TEST_F(MainFormTest, ARefusedLoginKeepsEverythingHiddenAndTheButtonUsable) {
  login = {0, "", web::mrCancel, {}};
  auto b = browser();
  // The second round shows that a refusal leaves the button working. The click counter is not
  // reset between rounds, so it must equal the attempt number.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(b->click("btnLogin").ok()) << attempt;
    EXPECT_EQ(loginClicks, attempt);
    EXPECT_FALSE(shown(*b, "pnlSections")) << attempt;
    for (const char* group : kGroups) EXPECT_FALSE(shown(*b, group)) << attempt << " " << group;
    EXPECT_EQ(b->find("lblUser")->text("caption"), "") << attempt;
    EXPECT_TRUE(shown(*b, "btnLogin")) << attempt;
  }
}

TEST_F(MainFormTest, CommandButtonsRunTheirProceduresThroughTheRegistry) {
  // AccTree and Rep400 are left out on purpose, since their cases need a name the registry does
  // not know. PharmacyCusTEdit is registered with a capital T that the button name lacks, which
  // tests the lookup without regard to case.
  registerRecorders({"CentersList", "SelectFirmYear", "StockVendorEdit", "PharmacyCusTEdit", "Rep413", "YearKill"});
  auto b = browser();
  ASSERT_TRUE(b->click("btnLogin").ok());
  struct Case {
    const char* label;
    const char* button;
    const char* runs;   // recorded call, "" when none
    const char* error;  // error box text, "" when none
  };
  const Case cases[] = {
      {"shortcut", "sc_CentersList", "CentersList", ""},
      {"Firm/year of the shortcuts", "sc_SelectFirmYear", "SelectFirmYear", ""},
      {"Firm/year of Setup data", "st_SelectFirmYear", "SelectFirmYear", ""},
      {"Stock Vendor", "im_StockVendorEdit", "StockVendorEdit", ""},
      {"name found without regard to case", "im_PharmacyCustEdit", "PharmacyCusTEdit", ""},
      {"last report", "rp_Rep413", "Rep413", ""},
      {"general group", "gn_YearKill", "YearKill", ""},
      {"unbuilt screen", "sc_AccTree", "", "The specified procedure [AccTree] not registered."},
      {"unbuilt report", "rp_Rep400", "", "The specified procedure [Rep400] not registered."},
  };
  for (const Case& c : cases) {
    // The group is looked up in the menu table instead of being repeated in each case. A button
    // that is not in the table leaves it empty and stops the test here, before a click that could
    // not succeed.
    std::string group;
    for (const TMainMenuGroup& g : MainMenuGroups())
      for (const TMainMenuItem& item : g.Items)
        if (item.Name == c.button) group = std::string(g.Name);
    ASSERT_FALSE(group.empty()) << c.label;
    // Each command returns the form to the shortcuts group, so a button of another group is hidden
    // again by the next case. rp_Rep413, for instance, needs btnc_Reports clicked first.
    if (const std::string section = sectionButtonOf(group); !section.empty()) {
      ASSERT_TRUE(b->click(section).ok()) << c.label;
    }
    const Reply r = b->click(c.button);
    ASSERT_TRUE(r.ok()) << c.label << ": " << webtest::describe(r);
    const std::vector<std::string> ran = takeCalls();
    if (*c.runs) {
      // Comparing the whole list demands exactly one call; a procedure that ran twice, or a second
      // one beside it, fails too.
      EXPECT_EQ(ran, std::vector<std::string>{c.runs}) << c.label;
    } else {
      EXPECT_TRUE(ran.empty()) << c.label;
    }
    if (*c.error) {
      ASSERT_NE(b->box(), nullptr) << c.label;
      EXPECT_EQ(b->box()->text, c.error) << c.label;
      // The box is closed here because a later case without an error expects no box at all.
      b->answer(BoxResult::Ok);
    } else {
      EXPECT_EQ(b->box(), nullptr) << c.label;
    }
    // After any command the shortcuts group is what shows.
    for (const char* other : kGroups) EXPECT_EQ(shown(*b, other), std::string(other) == "grpShortcuts") << c.label;
  }
}

TEST_F(MainFormTest, WithoutALoggedInUserNoCommandRuns) {
  // Every procedure named in the menu gets a recorder. Otherwise a command that slipped past the
  // user check would end in the "not registered" error and leave no trace in the call list.
  std::vector<std::string> names;
  for (const TMainMenuGroup& g : MainMenuGroups())
    for (const TMainMenuItem& item : g.Items)
      if (!item.Proc.empty()) names.emplace_back(item.Proc);
  registerRecorders(names);
  // A login result of OK that left no user in the module: the buttons show,
  // but nothing may run.
  login = {0, "", web::mrOk, {}};
  auto b = browser();
  ASSERT_TRUE(b->click("btnLogin").ok());
  int tried = 0;
  for (const TMainMenuGroup& g : MainMenuGroups()) {
    for (const TMainMenuItem& item : g.Items) {
      // The section is opened for every item, not once per group, so the next click does not
      // depend on which group the refusal left on show.
      if (const std::string section = sectionButtonOf(g.Name); !section.empty()) {
        ASSERT_TRUE(b->click(section).ok()) << item.Name;
      }
      const Reply r = b->click(item.Name);
      ASSERT_TRUE(r.ok()) << item.Name << ": " << webtest::describe(r);
      ASSERT_NE(b->box(), nullptr) << item.Name;
      EXPECT_EQ(b->box()->text, OpenRefusal.english) << item.Name;
      // The about box has no recorder, so its absence is checked on the form itself.
      EXPECT_EQ(b->form("TAppAbout"), nullptr) << item.Name;
      b->answer(BoxResult::Ok);
      ++tried;
    }
  }
  EXPECT_TRUE(takeCalls().empty());
  // The fixed count catches a menu table that came back empty or short, where the loops would pass
  // without testing much. Adding or removing a menu button means changing this number.
  EXPECT_EQ(tried, 55) << "every button of the six groups was tried";
}

TEST_F(MainFormTest, TheLanguageButtonRestartsIntoTheOtherDirection) {
  // All three sessions use the same client address, since the chosen language is remembered by
  // address and the next session must find it.
  auto b = browser("10.1.2.3");
  ASSERT_EQ(b->dir(), "ltr");
  // The caption names the language the button leads to, not the current one: Arabic in an English
  // session, English in an Arabic one.
  EXPECT_EQ(b->find("UniSpeedButton1")->text("caption"), "عربى");
  b->click("UniSpeedButton1");
  EXPECT_TRUE(b->reloadRequested());

  auto arabic = browser("10.1.2.3");
  EXPECT_EQ(arabic->dir(), "rtl");
  EXPECT_EQ(arabic->find("UniSpeedButton1")->text("caption"), "English");
  EXPECT_EQ(arabic->find("btnLogin")->text("caption"), "دخول ");
  EXPECT_EQ(arabic->find("lblFirmName2")->text("caption").rfind("اسم الشركة :", 0), 0u);
  // Changed after the Arabic session has opened; this works because the login callback reads the
  // name at the click.
  login.userName = "منى";
  ASSERT_TRUE(arabic->click("btnLogin").ok());
  EXPECT_EQ(arabic->find("lblUser")->text("caption"), "تم دخول المستخدم :منى");

  arabic->click("UniSpeedButton1");
  EXPECT_TRUE(arabic->reloadRequested());
  auto english = browser("10.1.2.3");
  EXPECT_EQ(english->dir(), "ltr");
}

TEST_F(MainFormTest, TheThemeListOffersTheApplicationThemesAndSwitchesAtOnce) {
  auto b = browser();
  const web::ClientNode* combo = b->find("ThemeComboBox");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->texts("items"), app->config().themes);
  // The value sent is the position in the list as text, so "1" picks the second theme and the
  // configuration must hold at least two.
  ASSERT_TRUE(b->change("ThemeComboBox", "1").ok());
  EXPECT_EQ(b->theme(), app->config().themes[1]);
}

TEST_F(MainFormTest, TheAboutBoxShowsTheVersionAndCloses) {
  auto b = browser();
  ASSERT_TRUE(b->click("btnLogin").ok());
  ASSERT_TRUE(b->click("btncbtn4").ok());
  ASSERT_TRUE(b->click("N24").ok());
  const web::ClientForm* about = b->form("TAppAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->modal);
  // The caption carries the English text and the hint the Arabic one, even in this English
  // session. A new version number has to be entered in both expectations.
  EXPECT_EQ(b->find("TAppAbout", "lblVersion")->text("caption"), "Ver: 5.0.5");
  EXPECT_EQ(b->find("TAppAbout", "lblVersion")->text("hint"), "الإصدار: 5.0.5");
  EXPECT_EQ(b->find("TAppAbout", "lblProductName")->text("caption"), "Quorvane  Accounting System");
  EXPECT_EQ(b->find("TAppAbout", "lblProductName")->text("hint"), "نظام  الحسابات المالية");

  struct Case {
    const char* label;
    bool shift;
    bool closes;
  };
  // The order matters: Shift+Escape must leave the box open so that plain Escape has the same box
  // to close. Reversed, the second key would find no about box.
  const Case cases[] = {{"Shift+Escape", true, false}, {"Escape", false, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(b->key("Escape", c.shift).ok()) << c.label;
    EXPECT_EQ(b->form("TAppAbout") == nullptr, c.closes) << c.label;
  }
  // The section has to be opened again because opening the about box sent the form back to the
  // shortcuts group. This second round tests the OK button as the other way out.
  ASSERT_TRUE(b->click("btncbtn4").ok());
  ASSERT_TRUE(b->click("N24").ok());
  ASSERT_NE(b->form("TAppAbout"), nullptr);
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->form("TAppAbout"), nullptr);
}

TEST_F(MainFormTest, FixArabicAsksFirstInTheSessionLanguage) {
  auto b = browser();
  ASSERT_TRUE(b->click("btnLogin").ok());
  ASSERT_TRUE(b->click("btncbtn4").ok());
  b->setTimeout(std::chrono::milliseconds(300));  // the question parks the handler
  // The reply is not checked, because the handler is still waiting for an answer when the short
  // limit ends. The box it raised is what counts.
  b->click("Fixarabicindb1");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Fix arbic in database");
  EXPECT_EQ(b->box()->caption, "Confirm");
  ASSERT_EQ(b->box()->buttons.size(), 2u);
  EXPECT_EQ(b->box()->buttons[0].second, "Yes");
  EXPECT_EQ(b->box()->buttons[1].second, "No");
  // The long limit is restored before answering, because the answer lets the handler run to its
  // end, and after Yes that includes the reset itself.
  b->setTimeout(std::chrono::milliseconds(10000));
  const Reply no = b->answer(BoxResult::No);
  EXPECT_TRUE(no.ok()) << webtest::describe(no);
  EXPECT_EQ(b->box(), nullptr);

  b->setTimeout(std::chrono::milliseconds(300));
  b->click("btncbtn4");
  b->click("Fixarabicindb1");
  b->setTimeout(std::chrono::milliseconds(10000));
  // This runs the real reset on the test's own database. It gets that far because the empty rights
  // list allows every screen and the default database holds no journal lines.
  const Reply yes = b->answer(BoxResult::Yes);
  EXPECT_TRUE(yes.ok()) << webtest::describe(yes);
  EXPECT_EQ(b->box(), nullptr) << "the reset succeeded without an error box";
}

TEST_F(MainFormTest, FirmYearOfTheMenuMakesTheChoiceCurrentAndTheFirmLinesFollow) {
  // Here the real shell procedures are registered instead of recorders, so the menu button opens
  // the actual firm/year form.
  RegisterShellProcedures(registries, {});
  {
    db::ConnectParams params;
    params.engine = db::Engine::SQLite;
    params.file = program / "files" / "default.db";
    auto conn = OpenAccountingConnection(params);
    // The ampersand in the name is deliberate. The list shows it as stored, while the captions
    // must double it, because a single & in a caption marks the shortcut letter.
    conn->exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Harbour & Sons')");
    // Links the firm to the user that FakeLogin puts in. The list expected below holds this one
    // firm, so it also shows that the choice is limited to the user's firms.
    conn->exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (7, 2)");
    conn->exec(
        "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) "
        "VALUES (2, 1, '2024-01-01', '2024-12-31', 0)");
  }
  auto b = browser();
  ASSERT_TRUE(b->click("btnLogin").ok());
  ASSERT_TRUE(b->click("sc_SelectFirmYear").ok());
  ASSERT_NE(b->form("TUniFormAskForFirmYear"), nullptr);
  EXPECT_EQ(b->find("Firm_id")->texts("items"), std::vector<std::string>{"2: Harbour & Sons"});
  // "0" is the position in the list, not the firm number: it selects the first entry, which is
  // firm 2.
  ASSERT_TRUE(b->change("Firm_id", "0").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->form("TUniFormAskForFirmYear"), nullptr);
  EXPECT_EQ(b->find("lblFirmName")->text("caption"), "Harbour && Sons");
  EXPECT_EQ(b->find("lblFirmName2")->text("caption"), "Firm name :Harbour && Sons");
}

// The reset deletes rows of the chart of accounts and the firms list: it
// needs the Delete right of both screens, and a database that holds books is
// refused before anything is asked.
TEST_F(MainFormTest, FixArabicNeedsBothDeleteRightsAndADatabaseWithoutBooks) {
  struct Case {
    const char* label;
    bool accTreeDelete, firmListDelete, books;
    const char* refusal;  // nullptr: the question comes
  };
  // Each refused case fails one condition only. The third has both Delete rights, so its refusal
  // can come from nothing but the journal line, and its text differs from the rights message.
  const Case cases[] = {
      {"no Delete right on the chart of accounts", false, true, false, "Sorry, you are not permitted to delete."},
      {"no Delete right on the firms list", true, false, false, "Sorry, you are not permitted to delete."},
      {"a database with a journal line", true, true, true, ResetRefusedBooksEn.data()},
      {"both rights and no books", true, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      auto conn = db::Connection::open([&] {
        db::ConnectParams p;
        p.engine = db::Engine::SQLite;
        p.file = program / "files" / "default.db";
        return p;
      }());
      // The four cases share one database. Without this the journal line of the third case would
      // still be there in the fourth, and the question would never come.
      conn->exec("DELETE FROM Journals_2");
      if (c.books)
        conn->exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) "
                   "VALUES (1, 1, 1, 1, 1101, 0)");
    }
    // The last flag of each entry is the Delete right. The list is never empty here, as an empty
    // one would allow everything.
    login.rights = {{"Acc_Tree", "", "", true, true, true, c.accTreeDelete},
                    {"Firm_List", "", "", true, true, true, c.firmListDelete}};
    auto b = browser();
    ASSERT_TRUE(b->click("btnLogin").ok());
    ASSERT_TRUE(b->click("btncbtn4").ok());
    b->setTimeout(std::chrono::milliseconds(300));  // a question parks the handler
    b->click("Fixarabicindb1");
    ASSERT_NE(b->box(), nullptr);
    if (c.refusal) {
      EXPECT_EQ(b->box()->kind, "error");
      EXPECT_EQ(b->box()->text, c.refusal);
    } else {
      EXPECT_EQ(b->box()->kind, "question");
      b->setTimeout(std::chrono::milliseconds(10000));
      // Answering No ends the waiting handler without changing the database.
      EXPECT_TRUE(b->answer(BoxResult::No).ok());
    }
  }
}

TEST(MainFormBoxCaptions, ArabicCaptionsOfBoxesAndButtons) {
  struct Case {
    const char* english;
    const char* arabic;
  };
  // The lookup uses the caption with its ampersand, as in "&Yes", and some Arabic texts end in a
  // space that belongs to the expected value. A caption without a translation comes back
  // unchanged.
  const Case cases[] = {{"Warning", "تحذير"},   {"Confirm", "تأكيد"},     {"&Yes", "نعم "},
                        {"&No", "لا"},          {"Cancel", "الغاء"},      {"N&o to All", "ليس الكل"},
                        {"Yes to &All", "نعم الكل "}, {"&Help", "مساعدة"}, {"Something else", "Something else"}};
  for (const Case& c : cases) EXPECT_EQ(ArabicBoxCaption(c.english), c.arabic) << c.english;

  web::MessageBox box;
  box.caption = "Error";
  // One button has no caption and one has its own. The first must get its text from its result,
  // Retry, and the second must lose the ampersand, in both languages.
  box.buttons = {{BoxResult::Retry, ""}, {BoxResult::Ignore, "&Ignore"}};
  // Copied before the first call, because TranslateBoxCaptions changes the box it is given.
  web::MessageBox english = box;
  TranslateBoxCaptions(box, true);
  EXPECT_TRUE(box.rightToLeft);
  EXPECT_EQ(box.caption, "خطأ");
  EXPECT_EQ(box.buttons[0].caption, "اعادة المحاولة");
  EXPECT_EQ(box.buttons[1].caption, "تجاهل");
  TranslateBoxCaptions(english, false);
  EXPECT_EQ(english.caption, "Error");
  EXPECT_EQ(english.buttons[0].caption, "Retry");
  EXPECT_EQ(english.buttons[1].caption, "Ignore");
}

}  // namespace
