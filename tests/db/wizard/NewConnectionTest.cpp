// The new-connection wizard's server-side work on a PostgreSQL server: the
// checks of page 2, the database list, and the three ways to finish with
// every catalogue item they show; the private home of an upload.
#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/DatabaseMigration.h"
#include "core/session/Jobs.h"
#include "shell/NewConnection.h"
#include "core/store/Schema.h"
#include "core/store/DBUpgrade.h"
#include "platform/secrets/Password.h"
#include "platform/secrets/Random.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ServerDatabases.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the connection wizard's functions against a real PostgreSQL server and a temporary
// program folder. The fixture supplies settings as page 2 would leave them, and each way to finish
// is tried first with broken input, then with good input. Refusals are told by an item number,
// whose text DBDQLFxText gives, and by an empty data source in the ini file. Creating and choosing
// a database finish within the call, while a migration goes on as a job in jobs_ and must be
// waited for before its results are checked.
constexpr const char* kWizardPreset = "wizard-Preset-9";

class NewConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    program_ = tmp_.path() / "program";
    data_ = program_ / "files";
    fs::create_directories(data_);
    // The paths are set before the preset password is saved, and they lead to this test's own
    // folder, so no test sees the data source another one saved.
    InitLibraryPaths(program_);
    SavePresetAdminPassword(kWizardPreset);
  }
  // Runs before the fixture's members are destroyed, so jobs are shut down while the folder and
  // the databases they use still exist.
  void TearDown() override { jobs_.shutdown(); }

  std::string newName() { return made_.newName("wiz"); }
  bool exists(const std::string& name) { return made_.exists(name); }
  db::Connection& admin() { return made_.admin(); }

  // The settings as page 2 leaves them.
  TMMConnectionSettings page2() const {
    // Built anew on each call and returned by value, so a case can spoil its settings without
    // touching the next one.
    TMMConnectionSettings s = testsupport::PgServerSettings(data_);
    WizardTakeAdministrator(s);
    return s;
  }

  // A missing file or key reads as an empty string, which the tests take as the sign that nothing
  // was saved.
  std::string dataSource() const { return IniFile(program_ / "Tallorix.ini").readString("Connection", "DataSource", ""); }

  // A SQLite file of this system whose administrator "Admin" has `password`.
  fs::path sqliteBooks(const std::string& password) {
    // The changed firm name is a marker: the migration test looks for it on the server to prove
    // that the rows came from this file.
    return testsupport::MakeSqliteBooksWithAdmin(tmp_.path(), password, [](db::Connection& c) {
      c.exec("UPDATE Firms SET Name_a = 'من الملف' WHERE Firm_id = 1");
    });
  }

  testsupport::TempDir tmp_;
  fs::path program_, data_;
  testsupport::MadeDatabases made_;
  JobManager jobs_;
};

TEST(WizardAccess, OnlyTheServerMachineOnceADataSourceIsConfigured) {
  struct Case {
    const char* address;
    bool loopback;
  };
  // The whole 127 range counts as loopback, as do the bracketed and IPv4-mapped forms.
  // "127.0.0.1.evil" shows that a matching start is not enough, and "localhost" that names are not
  // resolved.
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.4.5.6", true}, Case{"::1", true}, Case{"[::1]", true},
                        Case{"::ffff:127.0.0.1", true}, Case{"10.0.0.1", false}, Case{"128.0.0.1", false},
                        Case{"127.0.0.1.evil", false}, Case{"::2", false}, Case{"", false}, Case{"localhost", false}})
    EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;

  testsupport::TempDir tmp;
  InitLibraryPaths(tmp.path());
  // The same remote address is asked about three times while the ini changes: allowed with nothing
  // set, then refused for a host and refused for a data source.
  EXPECT_TRUE(ConnectionWizardAllowed("10.0.0.1")) << "nothing configured yet";
  WriteIni("Connection", "Host", "db.example.org");
  EXPECT_FALSE(ConnectionWizardAllowed("10.0.0.1")) << "a server in Host";
  EXPECT_TRUE(ConnectionWizardAllowed("127.0.0.1"));
  // The server name is overwritten first, so that the next refusal is owed to the data source
  // rather than to db.example.org.
  WriteIni("Connection", "Host", "***");
  WriteIni("Connection", "DataSource", "books");
  EXPECT_FALSE(ConnectionWizardAllowed("10.0.0.1")) << "a data source";
}

TEST_F(NewConnectionTest, Page2ChecksTheServerAndItsLogin) {
  struct Case {
    const char* label;
    std::function<void(TMMConnectionSettings&)> change;
    int item;
  };
  // Item 0 means the check passed. With nothing expected to listen on port 1, the same dead server
  // gives 5 under integrated security but 6 with a specific login, the item an unknown user gets
  // too.
  const Case cases[] = {
      {"this server", [](TMMConnectionSettings&) {}, 0},
      {"no server name", [](TMMConnectionSettings& s) { s.ServerName = "  "; }, 3},
      {"a specific login without a user", [](TMMConnectionSettings& s) { s.SQLUsr.clear(); }, 4},
      {"integrated security, no server there",
       [](TMMConnectionSettings& s) {
         s.ServerName = "127.0.0.1:1";
         s.Persist_Security_Info = true;
         s.SQLUsr.clear();
       },
       5},
      {"a specific login, no server there", [](TMMConnectionSettings& s) { s.ServerName = "127.0.0.1:1"; }, 6},
      {"a user the server does not know", [](TMMConnectionSettings& s) { s.SQLUsr = "nobody_here"; }, 6},
  };
  for (const Case& k : cases) {
    // Every case starts from good settings and changes only what its label names, so the item can
    // be traced to that change.
    TMMConnectionSettings s = page2();
    k.change(s);
    const int item = WizardCheckServer(s);
    EXPECT_EQ(item, k.item) << k.label;
    if (item) {
      EXPECT_FALSE(DBDQLFxText(item, false).empty());
    }
  }
  EXPECT_EQ(DBDQLFxText(5, false), "No connection authority to the server.");
  EXPECT_EQ(DBDQLFxText(6, true), "اسم المستخدم او كلمة السر غير صحيحة ");
  EXPECT_EQ(DBDQLFxItems().size(), 22u);
}

TEST_F(NewConnectionTest, TheDatabaseListOffersConnectableDatabasesOnly) {
  const std::string name = newName();
  admin().execRaw("CREATE DATABASE " + name);
  const std::string closed = newName();
  // Exists on the server but takes no connections, so it must be missing from the list although
  // the plain database made above is in it.
  admin().execRaw("CREATE DATABASE " + closed + " ALLOW_CONNECTIONS false");
  const std::vector<std::string> list = WizardDatabaseList(page2());
  EXPECT_NE(std::find(list.begin(), list.end(), name), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "postgres"), list.end());
  // template1 normally accepts connections, so leaving out closed databases alone would not hide
  // it; templates have to be excluded as such.
  for (const char* hidden : {"template0", "template1"})
    EXPECT_EQ(std::find(list.begin(), list.end(), hidden), list.end()) << hidden;
  EXPECT_EQ(std::find(list.begin(), list.end(), closed), list.end());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  TMMConnectionSettings away = page2();
  away.ServerName = "127.0.0.1:1";
  // An unreachable server gives an empty list, not an exception.
  EXPECT_TRUE(WizardDatabaseList(away).empty());
}

TEST_F(NewConnectionTest, CreateNewDatabase) {
  const std::string taken = newName();
  admin().execRaw("CREATE DATABASE " + taken);
  struct Case {
    const char* label;
    std::string description;
    std::string name;
    int item;
  };
  // The description is checked before the name. Items 8 and 9 concern the input itself, while 11
  // needs the server, where `taken` was created above.
  const Case cases[] = {
      {"no description", "", "books_x", 8},
      {"no name", "Books", "  ", 9},
      {"a name the filter refuses", "Books", "books;drop", 9},
      {"a database of that name exists", "Books", taken, 11},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TMMConnectionSettings s = page2();
    const WizardOutcome o = WizardCreateDatabase(s, k.description, k.name, false);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.item, k.item);
    // rfind from position 0 tests for a prefix, so the message may go on after the item's text.
    EXPECT_EQ(o.message.rfind(DBDQLFxText(k.item, false), 0), 0u) << o.message;
    EXPECT_EQ(dataSource(), "") << "nothing saved";
  }
  TMMConnectionSettings forArabic = page2();
  // Only the description is missing, which is item 8 again, this time with the last argument
  // asking for Arabic.
  const WizardOutcome arabic = WizardCreateDatabase(forArabic, "", "x", true);
  EXPECT_EQ(arabic.message, "من فضلك قم بإدخال وصف قاعدة البيانات.");

  const std::string name = newName();
  TMMConnectionSettings s = page2();
  const WizardOutcome o = WizardCreateDatabase(s, "Company books", name, false);
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_TRUE(exists(name));
  EXPECT_EQ(dataSource(), name);
  // Starts from a fresh object, so the description compared below can only come from what the
  // wizard stored under the database's name. InitConn and the data folder come before the read.
  TMMConnectionSettings back;
  back.InitConn();
  back.DataFolder = data_;
  back.ReadDBSettings(name);
  // etSQLServer is the engine type read back here even though the database lives on a PostgreSQL
  // server.
  EXPECT_EQ(back.EngineType, etSQLServer);
  EXPECT_EQ(back.Description, "Company books");
  auto conn = OpenAccountingConnection(AccountingConnectParams(back));
  const db::RecordSet admin = conn->query("SELECT User_pass FROM secUsers WHERE User_name = 'Admin'");
  ASSERT_EQ(admin.size(), 1u);
  // The stored value is verified rather than compared as text; it must match the preset saved in
  // SetUp.
  EXPECT_TRUE(secrets::verifyPassword(admin.scalar().asText(), kWizardPreset));
}

TEST_F(NewConnectionTest, ChooseExistingDatabase) {
  const std::string books = newName();
  {
    // Made with CreateNewDatabase directly, which leaves the data source empty; the refusals below
    // rely on that when they check that nothing was saved.
    TMMConnectionSettings s = page2();
    s.InitUSerData = false;
    s.DatabaseName = books;
    ASSERT_TRUE(CreateNewDatabase(s).ok);
  }
  const std::string empty = newName();
  admin().execRaw("CREATE DATABASE " + empty);
  // A name only, never created: it stands in the offered list like a database dropped after the
  // list was shown.
  const std::string gone = newName();
  const std::vector<std::string> offered{books, empty, gone};
  struct Case {
    const char* label;
    std::string description;
    std::string name;
    int item;
  };
  // A name outside the offered list is 18. An offered one that is gone and one that exists without
  // our tables both give 19, so the list alone does not decide.
  const Case cases[] = {
      {"no description", "", books, 8},
      {"no choice", "Books", "", 12},
      {"typed, not in the list", "Books", "someone_else", 18},
      {"gone since the list was made", "Books", gone, 19},
      {"a database of something else", "Books", empty, 19},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TMMConnectionSettings s = page2();
    const WizardOutcome o = WizardChooseDatabase(s, k.description, k.name, offered, false);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.item, k.item);
    EXPECT_EQ(dataSource(), "");
  }
  TMMConnectionSettings s = page2();
  const WizardOutcome o = WizardChooseDatabase(s, "Books", books, offered, false);
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(dataSource(), books);
  // The books are already there, so the choice is complete when the call returns and there is
  // nothing to wait for.
  EXPECT_EQ(o.job, nullptr) << "no database is made";
}

TEST_F(NewConnectionTest, MigrateAnUploadedFile) {
  const std::string taken = newName();
  admin().execRaw("CREATE DATABASE " + taken);
  struct Case {
    const char* label;
    std::function<void(WizardMigration&)> change;
    int item;
  };
  // Each case spoils one part of an otherwise valid request. The last two reach the database name
  // checks, 9 and 11, only because the password was accepted before them.
  const Case cases[] = {
      {"no description", [](WizardMigration& m) { m.description.clear(); }, 8},
      {"no file", [](WizardMigration& m) { m.source.clear(); }, 20},
      {"box ticked, no name",
       [](WizardMigration& m) {
         m.adminNameTicked = true;
         m.adminName = " ";
       },
       22},
      {"a wrong password", [](WizardMigration& m) { m.adminPassword = "guess"; }, 21},
      {"the password of another user",
       [](WizardMigration& m) {
         m.adminNameTicked = true;
         m.adminName = "Nobody";
       },
       21},
      {"no database name", [](WizardMigration& m) { m.databaseName.clear(); }, 9},
      {"the name is taken", [&](WizardMigration& m) { m.databaseName = taken; }, 11},
  };
  // One file serves all the refused cases and the successful run after them, so a refusal must
  // leave the upload in place.
  const fs::path upload = sqliteBooks("file-admin");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    WizardMigration m;
    m.description = "Old books";
    m.source = upload;
    // The spaces around the password are deliberate: cases that leave it alone still get past the
    // password check, so they are ignored.
    m.adminPassword = " file-admin ";
    m.databaseName = "never_made";
    k.change(m);
    TMMConnectionSettings s = page2();
    const WizardOutcome o = WizardMigrate(s, m, false, jobs_);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.item, k.item);
    // A refusal comes back from the call itself, before any job is started.
    EXPECT_EQ(o.job, nullptr);
  }
  EXPECT_FALSE(exists("never_made"));

  const std::string name = newName();
  WizardMigration m;
  m.description = "Old books";
  m.source = upload;
  m.adminPassword = "file-admin";
  m.adminNameTicked = true;
  m.adminName = "admin";  // the name as the file spells it, any case
  m.databaseName = name;
  TMMConnectionSettings s = page2();
  const WizardOutcome o = WizardMigrate(s, m, false, jobs_);
  // ok means only that the request was accepted and the job started; whether the migration worked
  // is known from its final progress.
  ASSERT_TRUE(o.ok) << o.message;
  ASSERT_NE(o.job, nullptr) << "the migration runs as a job";
  ASSERT_TRUE(o.job->waitFor(120s));
  const JobProgress end = o.job->progress();
  ASSERT_EQ(end.state, JobState::Finished) << end.message;
  EXPECT_EQ(end.message, MigrationCompletedTextEn);
  EXPECT_EQ(end.position, end.total);
  // Without this, a job that never counted anything would pass the line above with 0 of 0.
  EXPECT_GT(end.total, 0);
  EXPECT_EQ(dataSource(), name) << "the job saved the data source";
  EXPECT_FALSE(fs::exists(upload)) << "the upload is deleted after use";
  // Copies the server and login and changes only the database name, then opens the new database
  // directly to look for the marker from sqliteBooks.
  TMMConnectionSettings back = s;
  back.DatabaseName = name;
  auto conn = OpenAccountingConnection(AccountingConnectParams(back));
  EXPECT_EQ(conn->query("SELECT Name_a FROM Firms").scalar().asText(), "من الملف");
}

TEST_F(NewConnectionTest, AFailedMigrationJobSaysSoAndSavesNothing) {
  // The wizard's own checks must accept this file, so that the failure comes from the job and not
  // from a refusal.
  const fs::path upload = tmp_.path() / "junk.db";
  {
    // Passes the password check (an older file), but holds no books.
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = upload;
    p.create = true;
    auto conn = db::Connection::open(p);
    conn->execRaw("CREATE TABLE sec_Users (User_id INTEGER, User_name VARCHAR(50), User_pass VARCHAR(30))");
    // The password is stored as plain text and equals the one given below, which is all the check
    // needs to pass.
    conn->execRaw("INSERT INTO sec_Users VALUES (-1, 'a', 'older')");
  }
  WizardMigration m;
  m.description = "Old";
  m.source = upload;
  m.adminPassword = "older";
  m.databaseName = newName();
  TMMConnectionSettings s = page2();
  const WizardOutcome o = WizardMigrate(s, m, true, jobs_);
  // The request is accepted although the migration is bound to fail; the failure shows only in the
  // job's state and message.
  ASSERT_TRUE(o.ok) << o.message;
  ASSERT_TRUE(o.job->waitFor(60s));
  const JobProgress end = o.job->progress();
  EXPECT_EQ(end.state, JobState::Failed);
  // The Arabic text is expected because the third argument of WizardMigrate was true; details may
  // follow it.
  EXPECT_EQ(end.message.rfind(MigrationFailedTextAr, 0), 0u) << end.message;
  EXPECT_EQ(dataSource(), "");
  // A failed job must not leave a half-filled database under the chosen name.
  EXPECT_FALSE(exists(m.databaseName));
}

TEST_F(NewConnectionTest, AnUploadMovesIntoAPrivateFolderWithinItsLimit) {
  const fs::path sessionFolder = tmp_.path() / "session-upload";
  fs::create_directories(sessionFolder);
  struct Case {
    const char* label;
    std::uintmax_t size;
    bool kept;
  };
  // The two sizes sit on either side of the boundary: the limit itself is still accepted, and a
  // single byte more is refused.
  for (const Case& k : {Case{"at the limit", MigrationUploadLimit, true}, Case{"one byte over", MigrationUploadLimit + 1, false}}) {
    SCOPED_TRACE(k.label);
    const fs::path uploaded = sessionFolder / "0123abcd.mdb";
    {
      std::ofstream out(uploaded, std::ios::binary);
      // Seeking to size - 1 and writing one byte gives a file of exactly that size without writing
      // the rest; in the second case the byte lands at offset MigrationUploadLimit.
      out.seekp(static_cast<std::streamoff>(k.size - 1));
      out.put('\0');
    }
    std::string error;
    const fs::path kept = TakeMigrationUpload(uploaded, program_, error);
    // The second round writes to the same path, so the first copy has to be gone by then as well.
    EXPECT_FALSE(fs::exists(uploaded)) << "the session's copy is gone either way";
    EXPECT_EQ(!kept.empty(), k.kept) << error;
    if (!k.kept) {
      // The refusal must name the limit in bytes.
      EXPECT_NE(error.find("10485760"), std::string::npos);
      continue;
    }
    EXPECT_EQ(kept.parent_path(), program_ / "temp" / "migration");
    EXPECT_EQ(fs::file_size(kept), k.size);
    struct stat st{};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: the file is readable and
    // writable by its owner alone, and the folder checked next is closed to others too.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(kept.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The kept file must not carry over the name it was uploaded under.
    EXPECT_EQ(kept.filename().string().find("0123abcd"), std::string::npos) << "a name of ours";
  }
}

}  // namespace
