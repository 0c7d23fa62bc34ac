// Creating new accounting databases on both engines: what a new database
// holds, and that a failure at any point, or a name already taken, leaves
// nothing of the creation behind and never touches what existed.
#include "core/store/DBUpgrade.h"
#include "tests/support/BooksDb.h"
#include "core/store/DatabaseCreation.h"
#include "platform/secrets/Password.h"
#include "tests/db/connection/ConnFixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using conntest::EngineFixture;
namespace fs = std::filesystem;

// Runs CreateNewDatabase on the engine under test and judges the outcome from outside: by
// reopening the database, by asking the server's catalogue through admin_, or by listing the data
// folder. A test builds its settings with settingsFor() or withAdmins(), then checks both the
// returned DatabaseCreationResult and what exists afterwards. Successful creations come first,
// followed by failures injected at a stage, a colliding insert, a name already taken, refused
// input and an unreachable target. Bodies branch on isPostgres() where the storage of the two
// engines differs.
class CreationTest : public EngineFixture {
protected:
  // Turns on the user data over the plain settings, so the creation also writes a group and one
  // user below it. The default group name mixes Latin and Arabic, so reading it back checks
  // non-ASCII text too. The password is fixed because tests verify it and search stored or
  // reported text for it.
  TMMConnectionSettings withAdmins(const std::string& name, const std::string& group = "Administrators المديرين",
                                   const std::string& user = "Admin") const {
    TMMConnectionSettings s = settingsFor(name);
    s.InitUSerData = true;
    s.AdminGroupName = group;
    s.AdminUserName = user;
    s.AdminUserPass = "Correct horse 7";
    return s;
  }
};

TEST_P(CreationTest, NewDatabaseHoldsSchemaAdministratorsAndSettings) {
  const std::string name = newName();
  DatabaseCreationResult r = CreateNewDatabase(withAdmins(name));
  // The test stops here on failure because everything below opens the new database; the streamed
  // text shows which statement broke.
  ASSERT_TRUE(r.ok) << r.error << " | " << r.failedStatement;
  EXPECT_FALSE(r.connectionString.empty());
  ASSERT_TRUE(databaseExists(name));

  auto conn = open(withAdmins(name));
  // Group and user share one table, and the order by User_id puts the group in row 0 and the user
  // in row 1. The user's Parent_id of 1 is the group's User_id, while the group itself has parent
  // 0.
  db::RecordSet users = conn->query("SELECT User_id, Parent_id, User_name, User_pass, Features FROM secUsers "
                                    "ORDER BY User_id");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users.value(0, "User_id").asInt(), 1);
  EXPECT_EQ(users.value(0, "Parent_id").asInt(), 0);
  EXPECT_EQ(users.value(0, "User_name").asText(), "Administrators المديرين");
  EXPECT_EQ(users.value(0, "Features").asInt(), 4095);
  EXPECT_EQ(users.value(1, "User_id").asInt(), 2);
  EXPECT_EQ(users.value(1, "Parent_id").asInt(), 1);
  EXPECT_EQ(users.value(1, "User_name").asText(), "Admin");
  EXPECT_EQ(users.value(1, "Features").asInt(), 4095);
  const std::string stored = users.value(1, "User_pass").asText();
  // The stored value must not contain the password in clear and must still verify it. The last
  // check differs only in its first letter's case and has to fail.
  EXPECT_EQ(stored.find("Correct horse 7"), std::string::npos);
  EXPECT_TRUE(secrets::verifyPassword(stored, "Correct horse 7"));
  EXPECT_FALSE(secrets::verifyPassword(stored, "correct horse 7"));
  // The administrator may work in the seeded firm: the firm and year dialog
  // lists only a user's own User_Firms rows, and the seed row names user 1,
  // the group.
  db::RecordSet firms = conn->query("SELECT Firm_id FROM User_Firms WHERE User_id = 2");
  ASSERT_EQ(firms.size(), 1u);
  EXPECT_EQ(firms.value(0, "Firm_id").asInt(), 1);

  struct Row {
    int id;
    const char* name;
    std::string value;
  };
  // Compared by position with rows sorted by Setting_id. The ids skip 2, so index 1 is id 3. The
  // last value follows CurrentSchemaRevision and needs no edit when the revision rises.
  const Row expected[] = {{1, "Version", "5.0.5"},
                          {3, "DoBackup", "False"},
                          {4, "BackupPath", (data_ / "BackUp").string() + "/"},
                          {5, "BackupLastDate", "0"},
                          {6, "BackupCount", "1"},
                          {7, "SchemaRevision", std::to_string(CurrentSchemaRevision)}};
  db::RecordSet settings = conn->query(
      "SELECT Setting_id, Setting_name, Setting_value, Dept_ID, User_ID FROM Settings ORDER BY Setting_id");
  // Must stay an ASSERT: the loop runs to settings.size() but also indexes expected, so a surplus
  // row would read past the end of the array.
  ASSERT_EQ(settings.size(), std::size(expected));
  for (std::size_t i = 0; i < settings.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(settings.value(i, "Setting_id").asInt(), expected[i].id);
    EXPECT_EQ(settings.value(i, "Setting_name").asText(), expected[i].name);
    EXPECT_EQ(settings.value(i, "Setting_value").asText(), expected[i].value);
    EXPECT_EQ(settings.value(i, "Dept_ID").asInt(), 0);
    EXPECT_EQ(settings.value(i, "User_ID").asInt(), 0);
  }
  // The seed rows came with the schema.
  EXPECT_EQ(conn->queryRaw("SELECT COUNT(*) FROM Accounts").scalar().asInt(), 32);
  EXPECT_EQ(conn->queryRaw("SELECT COUNT(*) FROM Table_04").scalar().asInt(), 46);
  // The routines answer (registered on SQLite, created on PostgreSQL).
  EXPECT_EQ(conn->queryRaw("SELECT DayName(1, 0)").scalar().asText(), "Saturday");
  // A fresh database needs no upgrade.
  EXPECT_FALSE(UpgradeDB(*conn).changed());

  if (isPostgres()) {
    // Encoding and collation are chosen when PostgreSQL creates a database, so they are read from
    // the catalogue and not from inside the new database.
    db::RecordSet db = admin_->query(
        "SELECT pg_encoding_to_char(encoding) AS enc, datcollate FROM pg_database WHERE datname = :n", {{"n", name}});
    EXPECT_EQ(db.value(0, "enc").asText(), "UTF8");
    EXPECT_EQ(db.value(0, "datcollate").asText(), "C");
  } else {
    // Closed before the folder is listed, because an open SQLite connection can keep journal files
    // beside the database and they would show up in the set.
    conn.reset();
    EXPECT_EQ(dataFiles(), std::set<std::string>{name + ".db"}) << "no temporary file may stay";
  }
}

TEST_P(CreationTest, WithoutUserDataNoAccountsAreMade) {
  const std::string name = newName();
  DatabaseCreationResult r = CreateNewDatabase(settingsFor(name));
  ASSERT_TRUE(r.ok) << r.error;
  auto conn = open(settingsFor(name));
  EXPECT_EQ(conn->queryRaw("SELECT COUNT(*) FROM secUsers").scalar().asInt(), 0);
  // The fallback "none" can never equal a number, so a missing revision row fails here instead of
  // passing as a default.
  EXPECT_EQ(ReadSystemSetting(*conn, 0, SchemaRevisionSettingName, "none"), std::to_string(CurrentSchemaRevision));
  // What the revisions bring, a new database has: the shipped reports' list.
  EXPECT_EQ(conn->queryRaw("SELECT Desc_e FROM sec_Functions WHERE Func_id = 417 AND Type_id = 2").scalar().asText(),
            "Vouchers");
}

// PostgreSQL folds unquoted identifiers to lower case and cannot parse parentheses or a hyphen in
// them, so this name survives only where the creation quotes it.
TEST_P(CreationTest, MixedCaseNameIsKeptAsWritten) {
  const std::string name = newName("Books_Ab(1)-x");
  DatabaseCreationResult r = CreateNewDatabase(withAdmins(name));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(databaseExists(name));
  auto conn = open(withAdmins(name));
  EXPECT_EQ(conn->queryRaw("SELECT COUNT(*) FROM secUsers").scalar().asInt(), 2);
}

TEST_P(CreationTest, FailureAtAnyStageLeavesNothingBehind) {
  struct Case {
    const char* label;
    CreationStage stage;
  };
  const Case cases[] = {
      {"just after the database was made", CreationStage::DatabaseCreated},
      {"after the schema", CreationStage::SchemaCreated},
      {"after the administrators", CreationStage::UsersAdded},
      {"after the settings rows", CreationStage::SettingsWritten},
      {"after the commit, before the database is in place", CreationStage::Committed},
  };
  // A new name per case keeps the leftovers of one failure from hiding or causing another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = newName();
    std::vector<CreationStage> seen;
    DatabaseCreationOptions options;
    // The stage is recorded before the throw, so the failing stage itself must be the last one
    // seen. In the UsersAdded case, a SettingsWritten after it would show that the creation had
    // carried on.
    options.afterStage = [&](CreationStage st) {
      seen.push_back(st);
      if (st == c.stage) throw std::runtime_error("injected failure");
    };
    std::vector<std::string> logged;
    options.log = [&](std::string_view line) { logged.emplace_back(line); };

    DatabaseCreationResult r = CreateNewDatabase(withAdmins(name), options);
    EXPECT_FALSE(r.ok);
    // The flags tell this failure apart from a refused name and from a cleanup that did not
    // finish.
    EXPECT_FALSE(r.alreadyExists);
    EXPECT_FALSE(r.leftBehind);
    EXPECT_EQ(r.error, "injected failure");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), c.stage) << "the creation went on after the failure";
    EXPECT_FALSE(databaseExists(name));
    if (!isPostgres()) {
      // The whole folder has to be empty, which covers temporary files under other names as well
      // as the final one.
      EXPECT_TRUE(dataFiles().empty());
    }
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("injected failure"), std::string::npos);
  }
}

TEST_P(CreationTest, FailingStatementIsReportedAndUndone) {
  // "Admin" and "admin" are one name: the user's insert breaks the unique
  // index, after the schema and the group were written.
  const std::string name = newName();
  DatabaseCreationResult r = CreateNewDatabase(withAdmins(name, "Admin", "admin"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.failedStatement.find("INSERT INTO secUsers"), std::string::npos) << r.failedStatement;
  // The failing insert belongs to the user whose password is being set, so the reported statement
  // is checked for the clear text.
  EXPECT_EQ(r.failedStatement.find("Correct horse"), std::string::npos);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(databaseExists(name));
  if (!isPostgres()) {
    EXPECT_TRUE(dataFiles().empty());
  }
  std::string message = CreationFailureMessage(r, false);
  // With a start position of 0, rfind can match only at the beginning, so this says that the
  // message starts with the error.
  EXPECT_EQ(message.rfind(r.error, 0), 0u);
  EXPECT_NE(message.find(r.failedStatement), std::string::npos);
  EXPECT_NE(message.find("Error While Creating Database."), std::string::npos);
  // The second argument selects the Arabic wording; false gave the English one above.
  EXPECT_NE(CreationFailureMessage(r, true).find("خطأ عند إنشاء قاعدة البيانات."), std::string::npos);
}

TEST_P(CreationTest, ExistingDatabaseIsRefusedAndKept) {
  const std::string name = newName();
  if (isPostgres()) {
    // Made directly on the server and not through CreateNewDatabase, so the database exists before
    // the creation is asked for the same name.
    admin_->execRaw("CREATE DATABASE \"" + name + "\"" + std::string(PostgresNewDatabaseOptions()));
    db::ConnectParams p;
    p.engine = db::Engine::PostgreSQL;
    p.pg = server_;
    p.pg["dbname"] = name;
    // The connection is a temporary and is released at the end of this statement, before the
    // creation runs.
    db::Connection::open(p)->execRaw("CREATE TABLE keep_me (x INTEGER)");
  } else {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // creation looks. It is no valid SQLite database: the refusal must rest on the file being
    // there, not on its content.
    std::ofstream(data_ / (name + ".db")) << "someone's data";
  }

  DatabaseCreationResult r = CreateNewDatabase(withAdmins(name));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.alreadyExists);
  EXPECT_TRUE(databaseExists(name));
  if (isPostgres()) {
    db::ConnectParams p;
    p.engine = db::Engine::PostgreSQL;
    p.pg = server_;
    p.pg["dbname"] = name;
    auto conn = db::Connection::open(p);
    // The table still being there shows that the database was not dropped and made again; the
    // missing secUsers shows that no schema was written into it.
    EXPECT_TRUE(conn->tableExists("keep_me"));
    EXPECT_FALSE(conn->tableExists("secUsers"));
  } else {
    std::ifstream in(data_ / (name + ".db"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "someone's data");
    EXPECT_EQ(dataFiles(), std::set<std::string>{name + ".db"});
  }
}

TEST_P(CreationTest, RefusedBeforeAnythingIsMade) {
  struct Case {
    const char* label;
    std::string name;
    std::string group;
    std::string password;
  };
  // Each row has one fault and is otherwise valid. PostgreSQL limits identifiers to 63 bytes and
  // cuts longer ones, so 64 letters would end up as a different name; the same limit is expected
  // on SQLite.
  const Case cases[] = {
      {"empty name", "", "Admins", "pw"},
      {"name with a quote", "a\"b", "Admins", "pw"},
      {"name with a space and a semicolon", "a b;DROP", "Admins", "pw"},
      {"name with a slash", "x/../y", "Admins", "pw"},
      {"name too long for PostgreSQL", std::string(64, 'n'), "Admins", "pw"},
      {"no administrator password set", "fine", "Admins", ""},
      {"group name holding \"|\"", "fine2", "Ad|mins", "pw"},
      {"group name holding a line break", "fine3", "Ad\nmins", "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // These names do not come from newName(), so they are added to made_ by hand.
    if (!c.name.empty()) made_.push_back(c.name);
    TMMConnectionSettings s = withAdmins(c.name, c.group);
    s.AdminUserPass = c.password;
    DatabaseCreationResult r = CreateNewDatabase(s);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.failedStatement.empty()) << "no statement may run";
    if (isPostgres()) {
      // The name is bound as a parameter, so a quote or semicolon in it is compared as plain data.
      EXPECT_TRUE(admin_->query("SELECT 1 FROM pg_database WHERE datname = :n", {{"n", c.name}}).empty());
    } else {
      EXPECT_TRUE(dataFiles().empty());
    }
  }
}

TEST_P(CreationTest, UnreachableServerOrMissingFolderFails) {
  // The name is fresh and valid, leaving the unreachable target as the only reason to fail.
  TMMConnectionSettings s = withAdmins(newName());
  if (isPostgres()) {
    s.ServerName = "127.0.0.1:1";  // nothing listens there
  } else {
    s.DataPath = (data_ / "no-such-folder").string() + "/";
  }
  DatabaseCreationResult r = CreateNewDatabase(s);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // A target that cannot be reached must not be reported as a name already taken.
  EXPECT_FALSE(r.alreadyExists);
}

// TEST_P only defines the bodies; without an instantiation that supplies the engines none of them
// would run.
TEST_ON_BOTH_ENGINES(CreationTest);

}  // namespace
