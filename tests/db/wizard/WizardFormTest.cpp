// The new-connection wizard as its first user meets it: a browser's first
// visit to an installation without a data source opens it over the main
// form. Its three pages, every message of its catalogue that it shows (with
// the focus on the field at fault), the name filter checked on the server,
// and the three ways to finish against a real PostgreSQL server.
#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseMigration.h"
#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "shell/NewConnection.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "platform/secrets/Password.h"
#include "platform/secrets/Random.h"
#include "shell/Main_Form.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/ServerDatabases.h"
#include "tests/ui/web/WebFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using web::BoxResult;
using web::Reply;

// Differs from "file-admin", the password inside the uploaded file of the migration test, so a
// check against the wrong one of the two cannot pass by accident.
constexpr const char* kFormPreset = "wizard-form-Preset";

// Gives every test its own program directory and its own application. The directory starts without
// a configured data source, and that state is what makes the wizard open; a test that writes one
// into Tallorix.ini changes what later visits see. The tests drive the wizard through a headless
// browser and then check the ini file or the server directly, not just the screen.
class WizardFormTest : public webtest::WebTest {
protected:
  // The order matters: the "files" folder has to exist and the library paths have to point at this
  // test's directory before the settings are built, and the application comes last because its
  // first visit already relies on all of them.
  void SetUp() override {
    testsupport::registerScreensOnce();
    program_ = dir.path() / "program";
    fs::create_directories(program_ / "files");
    InitLibraryPaths(program_);
    SavePresetAdminPassword(kFormPreset);
    server_ = testsupport::PgServerSettings(program_ / "files");

    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = CreateUniMainModule;
    // Runs once a session starts, so each browser's first visit passes through here and gets the
    // main form, with the wizard over it when no data source is set. The lambda holds this, so it
    // may run only while the fixture is alive.
    cfg.onSessionStart = [this](web::Session& s) { ShowMainForm(s, registries_, [](TMainForm&) {}); };
    makeApp(std::move(cfg));
  }
  // A job runs apart from the event that started it, so a test that stops early at a failed
  // assertion can leave one at work. The wait, up to 60 seconds for each job, comes before the
  // base class takes its part down.
  void TearDown() override {
    for (const auto& job : ProcessJobs().jobs()) job->waitFor(60s);
    WebTest::TearDown();
  }

  // Every database that these tests create, or let the wizard create, takes its name from made_
  // through this method.
  std::string newName() { return made_.newName("wform"); }
  const std::string& serverName() const { return server_.ServerName; }
  // Opens the ini file anew on each call, so it sees what the wizard has just saved. A missing
  // entry reads as "", which the tests take as "nothing configured".
  std::string dataSource() const { return IniFile(program_ / "Tallorix.ini").readString("Connection", "DataSource", ""); }

  // False covers three cases: no such control on the wizard, a hidden one and a disabled one. Use
  // visible() where hidden and disabled must be told apart.
  static bool shown(const web::HeadlessBrowser& b, const char* name) {
    const web::ClientNode* n = b.find("TSelectNewConnectionForm", name);
    return n && n->isShownAndEnabled();
  }
  // Looks at visibility alone, so a disabled control still counts as visible.
  static bool visible(const web::HeadlessBrowser& b, const char* name) {
    const web::ClientNode* n = b.find("TSelectNewConnectionForm", name);
    if (!n) return false;
    // A control can be hidden through its container: a field on pnlPage2 keeps its own state while
    // the panel is hidden. One hidden ancestor is enough for false, and a node without the
    // "visible" property counts as visible.
    for (const web::ClientNode* p = n; p; p = p->parent)
      if (p->has("visible") && !p->flag("visible")) return false;
    return true;
  }

  // Clicks and expects the catalogue's message `item` with the focus on `field`.
  void expectMessage(web::HeadlessBrowser& b, const char* button, int item, const char* field, bool arabic = false) {
    SCOPED_TRACE(std::string(button) + " -> item " + std::to_string(item));
    const Reply r = b.click(button);
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // step; the trace above tells which call it was.
    ASSERT_TRUE(r.ok()) << webtest::describe(r);
    ASSERT_NE(b.box(), nullptr);
    EXPECT_EQ(b.box()->kind, "error");
    // rfind from position 0 compared with 0 is a test for a prefix, so the box may carry further
    // text after the catalogue's message.
    EXPECT_EQ(b.box()->text.rfind(DBDQLFxText(item, arabic), 0), 0u) << b.box()->text;
    if (field) {
      EXPECT_EQ(b.focusedName(), field);
    }
    // The focus is read before the box is answered, and the answer clears the way for the caller's
    // next click.
    b.answer(BoxResult::Ok);
  }

  // To page 3 with this test's server and a specific login.
  void toPage3(web::HeadlessBrowser& b) {
    // The login choice has to come before the user name, because edUserName is disabled while
    // integrated security is selected.
    ASSERT_TRUE(b.click("btnNext").ok());
    ASSERT_TRUE(b.change("rbWinAuth", "1").ok());
    b.type("edServerName", serverName());
    b.type("edUserName", server_.SQLUsr);
    ASSERT_TRUE(b.click("btnNext").ok());
    // The box's text is read only when the assertion fails, which is when a box exists.
    ASSERT_EQ(b.box(), nullptr) << b.box()->text;
  }

  web::Reply upload(web::HeadlessBrowser& b, const std::string& name, const std::string& bytes) {
    const web::ClientNode* od = b.find("TSelectNewConnectionForm", "OD");
    // The event is put together by hand: the file's bytes go as Base64, since a JSON string cannot
    // hold arbitrary binary data, and the token and sequence number come from the browser so that
    // the request belongs to its session.
    nlohmann::json ev{{"type", "upload"}, {"value", name}, {"arg", EncodeBase64(bytes)}, {"form", od->formId},
                      {"control", od->id}, {"csrf", b.csrf()}, {"seq", b.nextSeq()}};
    return b.postEvent(ev.dump());
  }

  // A SQLite file of this system whose "Admin" has `password`, as bytes.
  std::string sqliteBooks(const std::string& password) {
    // Firm 1 gets a name of its own, which the migration test later reads from PostgreSQL to prove
    // that the rows came from this file.
    return testsupport::ReadFile(testsupport::MakeSqliteBooksWithAdmin(dir.path(), password, [](db::Connection& c) {
      c.exec("UPDATE Firms SET Name_a = 'المنقولة' WHERE Firm_id = 1");
    }));
  }

  fs::path program_;
  // Names the server and the login but is shared by the whole test, so a test that needs a
  // database copies it and sets DatabaseName in the copy.
  TMMConnectionSettings server_;
  testsupport::MadeDatabases made_;
  TRegistries registries_;
};

// One visit walks through the pages, and each step relies on what the steps before it left typed
// or selected, so the checks cannot be reordered freely.
TEST_F(WizardFormTest, PagesAndTheMessagesOfPages1And2) {
  auto b = browser();
  const web::ClientForm* wizard = b->form("TSelectNewConnectionForm");
  ASSERT_NE(wizard, nullptr) << "the first visit without a data source opens the wizard";
  EXPECT_TRUE(wizard->modal);
  EXPECT_EQ(wizard->root.text("caption"), "New Connection");
  EXPECT_TRUE(visible(*b, "pnlPage1"));
  EXPECT_FALSE(visible(*b, "pnlPage2"));
  EXPECT_FALSE(shown(*b, "btnPrev"));
  EXPECT_FALSE(visible(*b, "btnFinish"));
  EXPECT_EQ(b->find("rSQLServer")->texts("items"), std::vector<std::string>{"PostgreSQL"});
  EXPECT_EQ(b->find("rSQLServer")->integer("index"), 0);
  EXPECT_FALSE(shown(*b, "rAccess")) << "the file engine is offered but disabled";
  EXPECT_EQ(b->find("rAccess")->texts("items"), std::vector<std::string>{"SQLite"});

  // Page 2: integrated security first, its login group disabled.
  ASSERT_TRUE(b->click("btnNext").ok());
  EXPECT_TRUE(visible(*b, "pnlPage2"));
  EXPECT_TRUE(shown(*b, "btnPrev"));
  EXPECT_EQ(b->find("rbWinAuth")->integer("index"), 0);
  EXPECT_FALSE(shown(*b, "edUserName"));
  expectMessage(*b, "btnNext", 3, "edServerName");
  // Port 1 on this machine plays a server that does not answer. Under integrated security the
  // failed connection is item 5 and the server field is at fault.
  b->type("edServerName", "127.0.0.1:1");
  expectMessage(*b, "btnNext", 5, "edServerName");
  ASSERT_TRUE(b->change("rbWinAuth", "1").ok());
  EXPECT_TRUE(shown(*b, "edUserName"));
  // The server is still the unreachable one, yet the empty user name is reported first: the fields
  // are checked before a connection is tried.
  expectMessage(*b, "btnNext", 4, "edUserName");
  b->type("edUserName", "nobody");
  // The same dead server now gives item 6 with the focus on the user name, because a login was
  // typed. With the real server and the unknown user the message below is the same.
  expectMessage(*b, "btnNext", 6, "edUserName");
  b->type("edServerName", serverName());
  expectMessage(*b, "btnNext", 6, "edUserName");
  EXPECT_TRUE(visible(*b, "pnlPage2")) << "a failed check stays on page 2";

  // The real user: the server typed before is still there. Page 3, then
  // Prev and Next between the pages.
  b->type("edUserName", server_.SQLUsr);
  ASSERT_TRUE(b->click("btnNext").ok());
  ASSERT_EQ(b->box(), nullptr);
  EXPECT_TRUE(visible(*b, "pnlPage3"));
  EXPECT_FALSE(visible(*b, "btnNext"));
  EXPECT_TRUE(visible(*b, "btnFinish"));
  // rbNewDB decides which fields of page 3 can be used: 0 creates a database, 1 takes an existing
  // one and 2 migrates a file. The tests below pick 1 and 2.
  EXPECT_EQ(b->find("rbNewDB")->integer("index"), 0);
  EXPECT_TRUE(shown(*b, "edDatabaseName"));
  EXPECT_FALSE(shown(*b, "cbDatabaseName"));
  ASSERT_TRUE(b->click("btnPrev").ok());
  EXPECT_TRUE(visible(*b, "pnlPage2"));
  ASSERT_TRUE(b->click("btnPrev").ok());
  EXPECT_TRUE(visible(*b, "pnlPage1"));
  EXPECT_FALSE(shown(*b, "btnPrev"));

  // Cancelled after a login that worked, so the ini file must stay without a data source even
  // though valid settings were entered.
  ASSERT_TRUE(b->click("btnCancel").ok());
  EXPECT_EQ(b->form("TSelectNewConnectionForm"), nullptr);
  EXPECT_EQ(dataSource(), "") << "Cancel saves nothing";
}

TEST_F(WizardFormTest, CreateNewDatabase) {
  // Exists before the wizard is opened, so that a well-formed name can still be refused as already
  // in use.
  const std::string taken = newName();
  made_.admin().execRaw("CREATE DATABASE " + taken);
  auto b = browser();
  toPage3(*b);
  // Finish reports one fault at a time, in the order description, name, name already in use: items
  // 8, 9 and 11. An empty name and a malformed one share item 9.
  expectMessage(*b, "btnFinish", 8, "edDescription");
  b->type("edDescription", "Company books");
  expectMessage(*b, "btnFinish", 9, "edDatabaseName");
  // The name filter again on the server: a space or "]" is never taken.
  b->type("edDatabaseName", "my books]");
  expectMessage(*b, "btnFinish", 9, "edDatabaseName");
  b->type("edDatabaseName", taken);
  expectMessage(*b, "btnFinish", 11, "edDatabaseName");

  const std::string name = newName();
  b->type("edDatabaseName", name);
  ASSERT_TRUE(b->click("btnFinish").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->form("TSelectNewConnectionForm"), nullptr) << "closed with OK";
  EXPECT_EQ(dataSource(), name);
  // Asked over the administrator's own connection, because the ini file alone would not prove that
  // the database was made.
  EXPECT_FALSE(made_.admin().query("SELECT 1 FROM pg_database WHERE datname = :n", {{"n", name}}).empty());
}

TEST_F(WizardFormTest, ChooseExistingDatabase) {
  const std::string books = newName();
  {
    // Two databases are prepared: this one with the program's own creation routine, and below a
    // bare one without any of its tables. Only the first can be accepted.
    TMMConnectionSettings s = server_;
    s.DatabaseName = books;
    ASSERT_TRUE(CreateNewDatabase(s).ok);
  }
  const std::string empty = newName();
  made_.admin().execRaw("CREATE DATABASE " + empty);
  auto b = browser();
  toPage3(*b);
  ASSERT_TRUE(b->change("rbNewDB", "1").ok());
  EXPECT_FALSE(shown(*b, "edDatabaseName"));
  EXPECT_TRUE(shown(*b, "cbDatabaseName"));
  const std::vector<std::string> offered = b->find("cbDatabaseName")->texts("items");
  EXPECT_NE(std::find(offered.begin(), offered.end(), books), offered.end());
  // template1 exists on the server but is PostgreSQL's own template, so the list must leave it
  // out.
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "template1"), offered.end());

  b->type("edDescription", "Books");
  // The three refusals differ: 12 for no name, 18 for a name that is not in the list, and 19 for a
  // database that is listed but does not hold the accounting tables.
  expectMessage(*b, "btnFinish", 12, "cbDatabaseName");
  b->type("cbDatabaseName", "not_offered");
  expectMessage(*b, "btnFinish", 18, "cbDatabaseName");
  b->type("cbDatabaseName", empty);
  expectMessage(*b, "btnFinish", 19, "cbDatabaseName");
  b->type("cbDatabaseName", books);
  ASSERT_TRUE(b->click("btnFinish").ok());
  EXPECT_EQ(b->form("TSelectNewConnectionForm"), nullptr);
  EXPECT_EQ(dataSource(), books);
}

TEST_F(WizardFormTest, MigrateAnUploadedFileAsAJob) {
  auto b = browser();
  toPage3(*b);
  ASSERT_TRUE(b->change("rbNewDB", "2").ok());
  EXPECT_TRUE(shown(*b, "btnBrowse"));
  EXPECT_FALSE(shown(*b, "edAdminName")) << "until its box is ticked";
  b->type("edDescription", "Old books");
  // The checks of this path run in the order file, administrator name if its box is ticked,
  // password, and last the name of the new database.
  expectMessage(*b, "btnFinish", 20, "btnBrowse");

  ASSERT_TRUE(b->click("btnBrowse").ok());
  ASSERT_TRUE(upload(*b, "books.db", sqliteBooks("file-admin")).ok());
  EXPECT_EQ(b->find("edMigrationDBAccessName")->text("value"), "books.db") << "the file's own name, no path";
  ASSERT_TRUE(b->change("chkAdminName", "1").ok());
  EXPECT_TRUE(shown(*b, "edAdminName"));
  expectMessage(*b, "btnFinish", 22, "edAdminName");
  // Unticking the box drops the demand for a name, so the next click gets as far as the password,
  // which is checked against the uploaded file.
  ASSERT_TRUE(b->change("chkAdminName", "0").ok());
  b->type("edAdminPassword", "wrong");
  expectMessage(*b, "btnFinish", 21, "edAdminPassword");
  b->type("edAdminPassword", "file-admin");
  expectMessage(*b, "btnFinish", 9, "edMigrationDBName");

  const std::string name = newName();
  b->type("edMigrationDBName", name);
  ASSERT_TRUE(b->click("btnFinish").ok());
  ASSERT_NE(b->form("TJobProgressForm"), nullptr) << "the migration runs as a job behind a progress window";
  EXPECT_NE(b->form("TSelectNewConnectionForm"), nullptr);
  // Waits for the job itself instead of polling, so that a single timer event afterwards is enough
  // to find it finished.
  for (const auto& job : ProcessJobs().jobs()) ASSERT_TRUE(job->waitFor(120s));
  const web::ClientNode* timer = b->find("TJobProgressForm", "tmrPoll");
  ASSERT_NE(timer, nullptr);
  // The page learns of the job's end only when its timer asks, and the test sends that event by
  // hand.
  ASSERT_TRUE(b->postEvent(R"({"type":"timer","form":")" + timer->formId + R"(","control":")" + timer->id +
                           R"(","csrf":")" + b->csrf() + R"(","seq":)" + std::to_string(b->nextSeq()) + "}")
                  .ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->kind, "information");
  EXPECT_EQ(b->box()->text, MigrationCompletedTextEn);
  EXPECT_EQ(b->form("TSelectNewConnectionForm"), nullptr) << "the wizard closed with OK";
  EXPECT_EQ(dataSource(), name);
  TMMConnectionSettings s = server_;
  s.DatabaseName = name;
  // Opens the new database apart from the web session and looks for the name that sqliteBooks()
  // put into the file.
  EXPECT_EQ(OpenAccountingConnection(AccountingConnectParams(s))->query("SELECT Name_a FROM Firms").scalar().asText(),
            "المنقولة");
  // Holds both when the folder is missing and when it exists but is empty.
  EXPECT_FALSE(fs::exists(program_ / "temp" / "migration") && !fs::is_empty(program_ / "temp" / "migration"))
      << "the upload is gone";
}

TEST_F(WizardFormTest, AnArabicSessionGetsArabicTextsAndTheRefusalLeavesNoWizardElsewhere) {
  IniFile(program_ / "Tallorix.ini").writeBool("Lang", "RTL_127.0.0.1_0_0_0", true);
  auto b = browser();
  ASSERT_NE(b->form("TSelectNewConnectionForm"), nullptr);
  EXPECT_EQ(b->form("TSelectNewConnectionForm")->root.text("caption"), "اتصال جديد");
  ASSERT_TRUE(b->click("btnNext").ok());
  expectMessage(*b, "btnNext", 3, "edServerName", true);

  // Once a data source is configured, a visitor from another machine gets no wizard.
  WriteIni("Connection", "DataSource", "ghost");
  auto away = browser("10.1.2.3");
  EXPECT_EQ(away->form("TSelectNewConnectionForm"), nullptr);
  ASSERT_NE(away->box(), nullptr);
  EXPECT_EQ(away->box()->text, WizardRefusedTextEn);
}

}  // namespace
