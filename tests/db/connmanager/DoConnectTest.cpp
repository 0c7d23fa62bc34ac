// A session's connect at its start, on both engines: a configured data source
// opens, a server in "Host" becomes the data source, a missing data source
// and a failed open show their messages, and the embedded default database
// opens end to end.
#include "tests/db/connmanager/ConnManagerFixture.h"
#include "tests/support/BooksDb.h"

#include "core/store/DefaultDataSource.h"
#include "shell/NewConnection.h"

#include <cctype>
#include <string>
#include <vector>

namespace connmanager {
namespace {

// The cases share one path: dataSource() builds the settings, configure() makes them the
// configured source, and startSession() runs a browser's start and records in StartOutcome what it
// led to. Code set in atStart_ runs inside that start on the session's main module. A case that
// sets neither a data source nor atStart_ tests the plain defaults of the fixture.
class DoConnectTest : public ConnManagerTest {};

TEST_P(DoConnectTest, OpensTheConfiguredDataSourceWithoutShowingItsPassword) {
  TMMConnectionSettings s = dataSource("books");
  configure(s);

  StartOutcome o;
  auto b = startSession(o);
  EXPECT_TRUE(o.result);
  EXPECT_TRUE(o.connected);
  EXPECT_EQ(b->boxCount(), 0u) << "a good open shows nothing";
  // The string kept by the session is the description of the settings, not the parameters the
  // driver gets. That is why it can be compared here and searched for the password below.
  EXPECT_EQ(o.connectionString, DescribeConnection(s));
  EXPECT_EQ(DBEngineValues().EngineType, isPg() ? 2 : 1);
  EXPECT_EQ(DBEngineValues().SQLTrue, 1) << "flags are 0/1 on both engines";
  EXPECT_EQ(readIni("Connection", "DataSource"), s.DatabaseName);

  // These are the five places where the password could surface: the connection string, both INI
  // files and both logs. The failure message names the place by its label, so the text itself is
  // not printed.
  for (const auto& [label, text] : std::vector<std::pair<std::string, std::string>>{
           {"connection string", o.connectionString},
           {"Database.ini", readFile(data_ / "Database.ini")},
           {"Tallorix.ini", readFile(program_ / "Tallorix.ini")},
           {"core log", readFile(data_ / "Tallorix.LOG")},
           {"program log", readFile(program_ / "Tallorix.LOG")}})
    EXPECT_EQ(text.find(kPassword), std::string::npos) << "the password shows in the " << label;
}

// The error is raised first and the question after it, and box() returns the one on top. So the
// question is seen first, and the error comes into view only when the question has been answered.
TEST_P(DoConnectTest, FailedOpenShowsTheErrorThenAsksForANewConnection) {
  struct Case {
    const char* label;
    BiDiMode mode;
    web::BoxResult answer;
    const char* error;
    const char* question;
    // True when the answer leaves the manager's settings in place. No keeps them. Yes opens the
    // wizard, whose empty result replaces them, so the pointer becomes null.
    bool settingsKept;
  };
  // Texts are compared character for character, the trailing space of the English question
  // included. The Arabic row differs from the second one only in the form's direction, which shows
  // that BiDiMode alone picks the language of both boxes.
  const Case cases[] = {
      {"English, No", BiDiMode::LeftToRight, web::BoxResult::No, "Error in Datbase Connecttion.",
       "Create new connection ", true},
      {"English, Yes", BiDiMode::LeftToRight, web::BoxResult::Yes, "Error in Datbase Connecttion.",
       "Create new connection ", false},
      {"Arabic, Yes", BiDiMode::RightToLeft, web::BoxResult::Yes, "خطأ فى الإتصال بقاعدة البيانات.",
       "انشاء اتصال جديد", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mode_ = c.mode;
    // The rows share one program folder, and a Yes row leaves "0" in this key. Without the delete,
    // the third row could pass on the value written by the second.
    IniFile(program_ / "Tallorix.ini").deleteKey("Language", "LastLanguage");
    // existing=false gives settings for a database that is not there, which is what makes the open
    // fail.
    TMMConnectionSettings s = dataSource("gone_books", /*existing=*/false);
    configure(s);

    StartOutcome o;
    auto b = startSession(o);
    EXPECT_FALSE(o.result);
    EXPECT_FALSE(o.connected);
    // The count must hold before the boxes are looked at, because the lines below dereference
    // box() and index its buttons.
    ASSERT_EQ(b->boxCount(), 2u) << "the error, then the question";
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->kind, "question");
    EXPECT_EQ(b->box()->text, c.question);
    ASSERT_EQ(b->box()->buttons.size(), 2u);
    EXPECT_EQ(b->box()->buttons[0].first, web::BoxResult::Yes);
    EXPECT_EQ(b->box()->buttons[1].first, web::BoxResult::No);

    const web::Reply r = b->answer(c.answer);
    EXPECT_TRUE(r.ok()) << webtest::describe(r);
    EXPECT_EQ(b->form("TSelectNewConnectionForm") != nullptr, c.answer == web::BoxResult::Yes)
        << "Yes opens the new-connection wizard";
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->kind, "error");
    EXPECT_EQ(b->box()->text, c.error);

    // The answer is handled on the application's threads. The test waits for them to finish before
    // it reads the manager and the module, which those threads also use.
    ASSERT_TRUE(app->waitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(o.manager->ConnectionSettings != nullptr, c.settingsKept);
    // Opening the wizard writes the language key, so a Yes row reads "0" even for the Arabic form,
    // while a No row leaves the key missing.
    EXPECT_EQ(readIni("Language", "LastLanguage"), c.settingsKept ? "<missing>" : "0");
    EXPECT_FALSE(o.module->Conn.Connected());
    const std::string log = readFile(data_ / "Tallorix.LOG");
    // The log has to name the connection that failed, in its described form, and still must not
    // hold the password.
    EXPECT_NE(log.find("DoConnectDB: " + DescribeConnection(s)), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  }
}

// No browser session is involved: module and manager are built by hand. OpenSpecificConnection
// tries the manager's own settings, stores them as the configured data source and fills in
// ConnectionString, but the module's Conn stays closed, so a caller that needs Conn must open it
// separately.
TEST_P(DoConnectTest, OpenSpecificConnectionSavesTheSettingsAndLeavesConnAlone) {
  TMMConnectionSettings s = dataSource("side_books");
  TUniMainModule module;
  module.UniGUIMainModuleCreate();
  TQELAdoConnection manager(module);
  manager.ConnectionSettings = std::make_unique<TMMConnectionSettings>(s);

  EXPECT_TRUE(manager.OpenSpecificConnection());
  EXPECT_FALSE(module.Conn.Connected());
  EXPECT_EQ(readIni("Connection", "DataSource"), s.DatabaseName);
  // The settings are read back into a new object, so the comparison proves what was written to the
  // data folder and not what the manager still holds in memory. The password must survive this
  // round trip unchanged.
  TMMConnectionSettings back;
  back.InitConn();
  back.DataFolder = data_;
  back.ReadDBSettings(s.DatabaseName);
  EXPECT_EQ(back.EngineType, s.EngineType);
  EXPECT_EQ(back.SQlpasswrd, s.SQlpasswrd);
  EXPECT_EQ(manager.ConnectionSettings->ConnectionString, DescribeConnection(s));

  // A data source that cannot be opened is reported by the return value alone. The manager is
  // reused here, with its former settings replaced.
  manager.ConnectionSettings = std::make_unique<TMMConnectionSettings>(dataSource("never_made", false));
  EXPECT_FALSE(manager.OpenSpecificConnection());
}

TEST_P(DoConnectTest, TableListAndFieldsOfAConnection) {
  TMMConnectionSettings s = dataSource("list_books");
  // The engines have separate factories. The server one takes server, user, integrated security
  // (false here, so user and password count), database and password. The file one takes a path and
  // a password.
  std::unique_ptr<Tx11AdoConnection> conn =
      isPg() ? TQELAdoConnection::GetSQLADOConnection(s.ServerName, s.SQLUsr, false, s.DatabaseName, s.SQlpasswrd)
             : TQELAdoConnection::GetAccessADOConnection(data_ / "list_books.db", "unused");
  ASSERT_NE(conn, nullptr);
  // Being able to connect is not enough: validation looks for the application's own content, and
  // this database has no tables yet.
  EXPECT_FALSE(TQELAdoConnection::ValidateApplicationDatabase(*conn)) << "an empty database is none of ours";
  conn->Database().execRaw("CREATE TABLE Parts (Part_id INTEGER, Name_e VARCHAR(20))");
  conn->Database().execRaw("CREATE TABLE Bins (Bin_id INTEGER)");

  std::vector<std::string> tables = TQELAdoConnection::FillTableList(*conn);
  // PostgreSQL folds unquoted names to lower case while SQLite keeps them as typed, so both lists
  // are lowered before comparing. "Parts" was created first, yet "bins" is expected first: the
  // order is by name, not by creation.
  for (std::string& t : tables)
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(tables, (std::vector<std::string>{"bins", "parts"}));
  struct Case {
    const char* table;
    const char* fields;
  };
  // Fields come back in column order, joined by commas without spaces. A name that is no plain
  // table name and a table that does not exist both give an empty string, so a caller cannot tell
  // these two apart from the result.
  for (const Case& c : {Case{"Parts", "part_id,name_e"}, Case{"Bins", "bin_id"}, Case{"Parts; drop", ""},
                        Case{"NoSuchTable", ""}}) {
    std::string got = TQELAdoConnection::GetTableFields(c.table, *conn);
    for (char& ch : got) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(got, c.fields) << c.table;
  }
}

// The sessions of one data source share its pool and hold a connection only
// while one of their events runs; a transaction left open by an event is
// rolled back at its end and logged.
TEST_P(DoConnectTest, SessionsHoldAConnectionOnlyWhileAnEventRuns) {
  TMMConnectionSettings s = dataSource("pooled_books");
  configure(s);
  bool leasedDuringStart = false;
  // Switches the shared start code between sessions: the first session runs it with false and
  // finishes normally, the second with true and leaves its transaction open.
  bool leaveOpen = false;
  atStart_ = [&](TUniMainModule& m) {
    ASSERT_TRUE(m.Conn.Exec("CREATE TABLE IF NOT EXISTS Probe (Id INTEGER)"));
    // Read after the first statement, while the event is still running. The same question asked
    // after startSession() must give the opposite answer.
    leasedDuringStart = m.Conn.HoldsLease();
    if (!leaveOpen) return;
    // BEGIN goes straight to the leased connection and nothing here commits or rolls back, so the
    // cleanup at the end of the event has to deal with the open transaction.
    m.Conn.Database().execRaw("BEGIN");
    ASSERT_TRUE(m.Conn.Exec("INSERT INTO Probe (Id) VALUES (1)"));
  };

  StartOutcome first;
  auto b1 = startSession(first);
  ASSERT_TRUE(first.result);
  EXPECT_TRUE(leasedDuringStart) << "the event works on a leased connection";
  EXPECT_FALSE(first.module->Conn.HoldsLease()) << "the lease went back at the end of the event";
  EXPECT_TRUE(first.module->Conn.Connected()) << "the session stays connected without a lease";

  leaveOpen = true;
  StartOutcome second;
  auto b2 = startSession(second);
  ASSERT_TRUE(second.result);
  EXPECT_FALSE(second.module->Conn.HoldsLease());
  // The pool belongs to the connection parameters, not to the session, so two sessions of one data
  // source must not raise the count to 2.
  EXPECT_EQ(SessionPools().poolCount(), 1u) << "both sessions draw on one pool";

  // Both sessions are idle: the test thread may use a module's connection.
  EXPECT_EQ(first.module->Conn.DCount("Probe", ""), 0) << "the insert of the unfinished transaction is undone";
  // The count above took a connection outside any event, so no end of event will return it. It is
  // handed back explicitly.
  EXPECT_TRUE(first.module->Conn.ReleaseConnection());
  bool logged = false;
  for (const std::string& line : logLines())
    logged = logged || line.find("was still open at the end of an event") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A handler that took its connection before a question writes through it
// after the answer. Meanwhile a second session opened a transaction and waits
// for its own answer. The first session's row must land on its own
// connection, not inside the second session's transaction (whose rollback
// would take it away).
TEST_P(DoConnectTest, AHandlerKeepsItsConnectionWhileItsQuestionWaits) {
  TMMConnectionSettings s = dataSource("two_sessions");
  configure(s);
  // The handlers run on application threads while the test thread reads these, hence the atomics.
  // The counter also tells the sessions apart: the handler that raises it to 1 plays the first
  // part, a later one the second.
  std::atomic<int> starts{0};
  std::atomic<bool> firstKeptItsConnection{false};
  std::atomic<bool> secondRolledBack{false};
  auto question = [] {
    web::MessageBox box;
    box.kind = web::BoxKind::Question;
    box.text = "Go on?";
    box.buttons = {{web::BoxResult::Yes, "Yes"}, {web::BoxResult::No, "No"}};
    return box;
  };
  atStart_ = [&](TUniMainModule& m) {
    ASSERT_TRUE(m.Conn.Exec("CREATE TABLE IF NOT EXISTS Probe (Id INTEGER)")) << m.Conn.ErrorMessage();
    if (++starts == 1) {
      // The reference is taken before the question on purpose. ask() blocks the handler until the
      // answer arrives, and the reference must still be this session's connection when the handler
      // resumes.
      db::Connection& held = m.Conn.Database();
      if (m.session()->ask(question()) != web::BoxResult::Yes) return;
      held.exec("INSERT INTO Probe (Id) VALUES (1)");
      // Compares addresses: the module must hand out the very same connection object after the
      // wait, not merely an equal one. The flag is set only after the insert has gone through.
      firstKeptItsConnection = &held == &m.Conn.Database();
    } else {
      // A deferred BEGIN takes no write lock, so the first session's write
      // is not blocked by it on the file engine.
      db::Connection& mine = m.Conn.Database();
      mine.execRaw("BEGIN");
      m.session()->ask(question());
      // Ends the transaction by hand whatever the answer was, so the rollback does not depend on
      // the cleanup at the end of the event.
      mine.execRaw("ROLLBACK");
      secondRolledBack = true;
    }
  };

  // browser() is used because these starts do not run to their end: each stops at its question.
  // The first must be waiting before the second begins, otherwise the counter could hand out the
  // parts the other way round.
  auto first = browser();
  ASSERT_NE(first->box(), nullptr) << "the first session waits for its answer";
  auto second = browser();
  ASSERT_NE(second->box(), nullptr) << "the second session waits inside its transaction";
  // The order of the answers is the point of the case. The first session writes while the second
  // one's transaction is still open, and only then is that transaction rolled back. Were both on
  // one connection, the row would go with it and the count below would be 0.
  ASSERT_TRUE(first->answer(web::BoxResult::Yes).ok());
  ASSERT_TRUE(second->answer(web::BoxResult::No).ok());
  ASSERT_TRUE(secondRolledBack);

  EXPECT_TRUE(firstKeptItsConnection) << "after the answer the handler works on the connection it held";
  // A connection of its own, outside the session pool, sees only committed rows, so the count
  // shows that the insert was really stored.
  auto check = db::Connection::open(AccountingConnectParams(s));
  EXPECT_EQ(check->query("SELECT COUNT(*) FROM Probe").scalar().asInt(), 1)
      << "the first session's row survives the second session's rollback";
}

// A session pool has room for one connection per handler thread of the
// application that serves the sessions, so a handler never waits for one.
TEST_P(DoConnectTest, TheSessionPoolIsSizedByTheRunningHandlerThreads) {
  TMMConnectionSettings s = dataSource("sized_pool");
  configure(s);
  StartOutcome o;
  auto b = startSession(o);
  ASSERT_TRUE(o.result);
  // The pool is looked up by the same parameters the session used, so this reads the options of
  // the pool the session drew on.
  EXPECT_EQ(SessionPool(AccountingConnectParams(s))->options().maxSize, app->config().handlerThreads);
}

TEST_ON_BOTH_ENGINES(DoConnectTest);

// ---- Single-engine cases -------------------------------------------------------------

class DoConnectPgTest : public ConnManagerTest {};

// With no data source chosen, the server that "Host" names becomes the data
// source of every later session.
TEST_P(DoConnectPgTest, HostWithoutDataSourceIsSavedAndOpened) {
  // Declared before the sessions so that it is destroyed after them, which keeps the database in
  // place while they may still be connected to it.
  testsupport::FreshPgDatabase db;
  const testsupport::PgParams server = testsupport::pgServerParams();
  const IniFile ini(program_ / "Tallorix.ini");
  ini.writeString("Connection", "Host", server.at("host") + ":" + server.at("port"));
  // "Data source" and "DataSource" are two keys. The one with the space names the database on the
  // host and is input here. The one without it names the chosen data source and must be written by
  // the start, as checked below.
  ini.writeString("Connection", "Data source", db.name());
  ini.writeString("Connection", "User name", server.at("user"));  // clear text, as typed by hand
  ini.writeString("Connection", "Password", kPassword);

  StartOutcome o;
  auto b = startSession(o);
  EXPECT_TRUE(o.result);
  EXPECT_TRUE(o.connected);
  EXPECT_EQ(b->boxCount(), 0u);
  EXPECT_EQ(readIni("Connection", "DataSource"), db.name());
  const IniFile dbIni(data_ / "Database.ini");
  EXPECT_EQ(dbIni.readString("Data Sources", db.name(), ""), "0");
  // The engine is stored as a number, the same 2 that the first case of this file expects as
  // EngineType on PostgreSQL.
  EXPECT_EQ(dbIni.readString(db.name(), "Engine", ""), "2");
  EXPECT_EQ(readFile(data_ / "Database.ini").find(kPassword), std::string::npos) << "stored sealed";

  // The next session finds the data source by name.
  StartOutcome again;
  auto b2 = startSession(again);
  EXPECT_TRUE(again.result);
  // An equal description shows that the saved section leads to the same server and database as the
  // hand-written keys did.
  EXPECT_EQ(again.connectionString, o.connectionString);
}

INSTANTIATE_TEST_SUITE_P(Engines, DoConnectPgTest, ::testing::Values(db::Engine::PostgreSQL),
                         ::testsupport::engineTestName);

// Runs on the file engine alone: one case opens nothing at all and the other uses the embedded
// SQLite database.
class DoConnectNoSourceTest : public ConnManagerTest {};

// The wizard runs only while nothing is configured or on the server machine itself.
TEST_P(DoConnectNoSourceTest, NoDataSourceFoundOpensTheWizardForTheServerMachine) {
  struct Case {
    const char* label;
    const char* dataSource;  // nullptr: not configured at all
    BiDiMode mode;
    // The address the browser seems to come from. Loopback, as IPv4 or IPv6, counts as the server
    // machine.
    const char* peer;
    std::string_view refusal;  // "": the wizard opens
  };
  const Case cases[] = {
      {"section missing from Database.ini", "ghost", BiDiMode::LeftToRight, "127.0.0.1", ""},
      {"nothing configured", nullptr, BiDiMode::LeftToRight, "127.0.0.1", ""},
      {"section missing, another machine", "ghost", BiDiMode::LeftToRight, "10.0.0.5", WizardRefusedTextEn},
      {"section missing, another machine, Arabic form", "ghost", BiDiMode::RightToLeft, "192.168.1.9",
       WizardRefusedTextAr},
      {"nothing configured, another machine", nullptr, BiDiMode::LeftToRight, "10.0.0.5", ""},
      {"section missing, IPv6 loopback", "ghost", BiDiMode::LeftToRight, "::1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mode_ = c.mode;
    const IniFile ini(program_ / "Tallorix.ini");
    ini.deleteKey("Language", "LastLanguage");
    // The key is set or removed in each row because the rows share one INI file. The second row
    // would otherwise still find the "ghost" of the first.
    if (c.dataSource) ini.writeString("Connection", "DataSource", c.dataSource);
    else ini.deleteKey("Connection", "DataSource");

    StartOutcome o;
    auto b = startSession(o, c.peer);
    EXPECT_FALSE(o.result);
    EXPECT_FALSE(o.connected);
    ASSERT_NE(o.manager, nullptr);
    EXPECT_EQ(o.manager->ConnectionSettings, nullptr) << "the wizard's result (none) takes the settings' place";
    EXPECT_EQ(b->form("TSelectNewConnectionForm") != nullptr, c.refusal.empty());
    if (c.refusal.empty()) {
      EXPECT_EQ(b->boxCount(), 0u);
    } else {
      ASSERT_EQ(b->boxCount(), 1u) << "no connection error: nothing was opened";
      EXPECT_EQ(b->box()->kind, "information");
      EXPECT_EQ(b->box()->text, c.refusal);
    }
    // The language is written in the refused rows too, and it is "0" for the Arabic form as well.
    EXPECT_EQ(readIni("Language", "LastLanguage"), "0");
    // A failed start must leave the configured name alone: "ghost" stays "ghost", and a missing
    // key is not created.
    EXPECT_EQ(readIni("Connection", "DataSource"), c.dataSource ? c.dataSource : "<missing>");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DoConnectNoSourceTest, ::testing::Values(db::Engine::SQLite),
                         ::testsupport::engineTestName);

// The embedded default of a new installation, opened by a session exactly as
// a browser's first visit does.
TEST_P(DoConnectNoSourceTest, DefaultDatabaseOpensEndToEnd) {
  const DefaultDataSourceResult made = CreateDefaultDataSource(data_);
  ASSERT_TRUE(made.created);

  struct Seen {
    bool upgraded = false;
    std::string admin;
    std::int32_t users = 0;
  };
  // The start code holds its own share of this object, so the results stay valid however long the
  // fixture keeps the callback.
  auto seen = std::make_shared<Seen>();
  atStart_ = [seen](TUniMainModule& m) {
    // Returning early leaves the initial values in place, so a session that did not connect fails
    // the checks after the visit instead of running queries without a connection.
    if (!m.Conn.Connected()) return;
    seen->upgraded = m.UpgradeDatabase();
    seen->admin = m.Conn.DLookup("secUsers", "User_name", "User_id = 2").toText();
    seen->users = m.Conn.DCount("secUsers", "");
  };

  // The second visit meets a database that has already been through a start. The user count must
  // still be 2, so a repeated start adds nothing. The results are reset first so that it cannot
  // pass on those of the first visit.
  for (const char* visit : {"first visit", "second visit"}) {
    SCOPED_TRACE(visit);
    *seen = Seen{};
    StartOutcome o;
    auto b = startSession(o);
    EXPECT_TRUE(o.result);
    EXPECT_TRUE(o.connected);
    EXPECT_EQ(b->boxCount(), 0u);
    EXPECT_EQ(o.connectionString, "SQLite: " + (data_ / "default.db").string());
    EXPECT_TRUE(seen->upgraded);
    EXPECT_EQ(seen->admin, "Admin");
    EXPECT_EQ(seen->users, 2) << "the administrators group and its user";
  }
  // This test never calls configure(), so the name must come from creating the default or from the
  // start itself.
  EXPECT_EQ(readIni("Connection", "DataSource"), "default");
}

}  // namespace
}  // namespace connmanager
