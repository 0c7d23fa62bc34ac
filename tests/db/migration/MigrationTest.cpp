// Migration of SQLite files of this system into new PostgreSQL databases:
// the books arrive exactly, users are rebuilt from the older sec_Users,
// flags are mended, foreign tables and crafted files are refused or
// skipped, and a failure or a cancel leaves no database and no file behind.
// Also the administrator password read from a file, and DropSQLDB.
#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DBUpgrade.h"
#include "core/store/DatabaseMigration.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/Password.h"
#include "platform/secrets/Random.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ServerDatabases.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Migrates SQLite files built by the tests and checks the PostgreSQL database that results, the
// MigrationResult and the log. A test fills a file with makeSource, takes a name from newName,
// calls migrate and reads the target through openTarget. The file handed to migrate is expected to
// be gone afterwards, after success and failure alike, so a test that needs it again passes a copy
// or takes its dump first. The preset password below goes into each migrate call, and an
// administrator added by the migration has to verify against it.
constexpr const char* kPreset = "preset-Admin-1";

class MigrationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The program folder lies inside the test's own temporary folder. Its files folder must exist
    // first, as server() hands that path on with the connection settings.
    program_ = tmp_.path() / "program";
    fs::create_directories(program_ / "files");
    InitLibraryPaths(program_);
  }

  std::string newName() { return made_.newName("mig"); }
  TMMConnectionSettings server() const { return testsupport::PgServerSettings(program_ / "files"); }
  bool exists(const std::string& name) { return made_.exists(name); }

  // server() names no target database, so the name is set here before the connection parameters
  // are built.
  std::unique_ptr<db::Connection> openTarget(const std::string& name) {
    TMMConnectionSettings s = server();
    s.DatabaseName = name;
    return OpenAccountingConnection(AccountingConnectParams(s));
  }

  // A SQLite database of this system, filled by `fill`.
  fs::path makeSource(const std::function<void(db::Connection&)>& fill) {
    return testsupport::MakeSqliteBooks(tmp_.path(), fill);
  }

  // The source's own copy, as the migration deletes the file it is given.
  fs::path copyOf(const fs::path& source) {
    // The random part keeps several copies apart in one folder. copy_file without options fails
    // when the target file exists.
    const fs::path copy = tmp_.path() / ("copy_" + secrets::randomHex(4) + ".db");
    fs::copy_file(source, copy);
    return copy;
  }

  // Takes the options by value so that it can add a log of its own. A test that sets a log keeps
  // it, and then logged() finds nothing.
  MigrationResult migrate(const std::string& name, const fs::path& file, MigrationOptions options = {}) {
    if (!options.log)
      options.log = [this](std::string_view line) {
        // Both the writer and the readers of log_ take this lock, so a line may arrive from
        // another thread.
        std::lock_guard lock(logMutex_);
        log_.emplace_back(line);
      };
    return MigrateAccessToSQL(name, server(), file, kPreset, options);
  }

  bool logged(std::string_view line) {
    std::lock_guard lock(logMutex_);
    // Matches the whole line and not a part of it, so a change in wording fails the test.
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  static void books(db::Connection& c) {
    c.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES (1, 1, :s, :e, 0)",
           {{"s", *db::DateTime::fromParts(2024, 1, 1)}, {"e", *db::DateTime::fromParts(2024, 12, 31)}});
    c.exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Curr_id, Factor, "
           "Debits, Credits, Posted) VALUES (1, 1, 3, 7, :d, 'rent', 1, :f, :a, :a, 1)",
           {{"d", *db::DateTime::fromParts(2024, 3, 5, 10, 30)}, {"f", db::Money::fromUnits(1)},
            {"a", *db::Money::parse("1234.5678")}});
    // Cost_id runs from 0 to 2499 and the amount from 12345678 to 12348177 raw, so no two lines
    // are alike, and a lost, doubled or rounded one shows in the dump. The Arabic remark checks
    // the text encoding.
    for (int line = 0; line < 2500; ++line)
      c.exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits, Credits, "
             "Remarks) VALUES (1, 1, 3, 7, :acc, :cost, :d, 0, :r)",
             {{"acc", 10201}, {"cost", line}, {"d", db::Money::fromRaw(12345678 + line)}, {"r", "سطر " + std::to_string(line)}});
    c.exec("UPDATE Firms SET Name_a = 'شركة الاختبار' WHERE Firm_id = 1");
    // The new database starts with default rows of its own. Removing some here shows whether the
    // copy replaces them or merely adds to them.
    c.exec("DELETE FROM Table_04 WHERE Doc_id > 60");
  }

  // Every table of the schema but the users, whose rows are rebuilt.
  static std::vector<std::string> tablesButUsers() {
    // Taken from the schema's own list, so a table added there is compared without a change here.
    std::vector<std::string> t;
    for (const std::string& n : AccountingTableNames())
      if (n != "secUsers") t.push_back(n);
    return t;
  }

  testsupport::TempDir tmp_;
  fs::path program_;
  testsupport::MadeDatabases made_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(MigrationTest, TheBooksArriveExactlyAndUsersAreRebuiltFromSecUsers) {
  const fs::path source = makeSource([](db::Connection& c) {
    books(c);
    c.execRaw("CREATE TABLE sec_Users (User_id INTEGER, User_name VARCHAR(50), User_pass VARCHAR(30))");
    // The three old users hold their passwords in different forms: letter pairs, clear text with
    // blanks around it, and nothing. Each needs its own handling before it can be hashed.
    c.exec("INSERT INTO sec_Users VALUES (-1, 'master', :p)", {{"p", secrets::encodeLetterPairs("old-admin")}});
    c.exec("INSERT INTO sec_Users VALUES (2, 'Huda', ' clear-pass ')");
    c.exec("INSERT INTO sec_Users VALUES (5, 'Sami', '')");
    c.exec("INSERT INTO sec_Users VALUES (3, 'ADMIN', 'x')");  // the new administrator's name: skipped
    c.execRaw("CREATE TABLE Stock_Items (Item_id INTEGER, Name VARCHAR(20))");
    c.execRaw("INSERT INTO Stock_Items VALUES (1, 'foreign')");
  });
  // The dump is taken before the migration, as the file is deleted by it. The connection is a
  // temporary that closes with the return statement, so the file is no longer held open when
  // migrate gets it.
  const std::string expected = [&] {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = source;
    return testsupport::DumpTables(*OpenAccountingConnection(p), tablesButUsers());
  }();

  const std::string name = newName();
  std::vector<MigrationProgress> seen;
  MigrationOptions options;
  // Keeps every report, so that the order can be checked as well as the last one.
  options.progress = [&](const MigrationProgress& p) { seen.push_back(p); };
  const MigrationResult r = migrate(name, source, options);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(source)) << "the private copy is deleted";

  auto target = openTarget(name);
  EXPECT_EQ(testsupport::DumpTables(*target, tablesButUsers()), expected);
  EXPECT_EQ(r.rowsCopied, seen.back().rowsTotal);
  EXPECT_EQ(seen.back().rowsDone, seen.back().rowsTotal);
  // Equal neighbours pass, as a step may report without new rows. Only a number that goes down
  // fails.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
    return a.rowsDone < b.rowsDone;
  })) << "progress only moves forward";
  // The functions list is not copied: the new database has this version's.
  EXPECT_EQ(r.skippedTables, (std::vector<std::string>{"Job_Claims", "Stock_Items", "sec_Functions", "sec_Users"}));
  EXPECT_FALSE(target->tableExists("Stock_Items"));

  // Users: the administrators above the old highest id, the old users under them.
  struct User {
    std::int64_t id;
    std::int64_t parent;
    std::string name;
    std::string password;  // "" for a group
  };
  // The highest old id is 5, so the group becomes 6 and the new administrator 7, and the old users
  // keep their ids under parent 6. Huda's password loses its outer blanks, and Sami's empty one
  // becomes "0".
  const User users[] = {
      {-1, 6, "master", "old-admin"}, {2, 6, "Huda", "clear-pass"}, {5, 6, "Sami", "0"},
      {6, 0, "Administrator", ""},    {7, 6, "admin", kPreset},
  };
  const db::RecordSet rows = target->query("SELECT User_id, Parent_id, User_name, User_pass, Features FROM secUsers ORDER BY User_id");
  // An assert and not an expect, as the loop uses the row number to index users.
  ASSERT_EQ(rows.size(), std::size(users));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(users[i].name);
    EXPECT_EQ(rows.value(i, "User_id").asInt(), users[i].id);
    EXPECT_EQ(rows.value(i, "Parent_id").asInt(), users[i].parent);
    EXPECT_EQ(rows.value(i, "User_name").asText(), users[i].name);
    // All rebuilt rows have 4095, which is twelve bits set. The old users are included, as
    // sec_Users here has no column for rights.
    EXPECT_EQ(rows.value(i, "Features").asInt(), 4095);
    if (users[i].password.empty()) {
      // A group has no password at all: null, and not a hash of an empty text.
      EXPECT_TRUE(rows.value(i, "User_pass").isNull());
    } else {
      EXPECT_TRUE(secrets::verifyPassword(rows.value(i, "User_pass").asText(), users[i].password));
    }
  }
  EXPECT_EQ(r.users.usersCopied, 3);
  // The skipped one is the old 'ADMIN', whose name equals that of the new administrator when case
  // is ignored.
  EXPECT_EQ(r.users.usersSkipped, 1);

  for (const char* line : {"Migration process started", "Start Filling table Journals_2",
                           "Filling table Journals_2 Completed", "Deleting Temp Access file started",
                           "Deleting Temp Access file Completed", "start Commiting", "Commiting completed",
                           "Migration process completed",
                           "Table Stock_Items is not a table of the new database; it is skipped"})
    EXPECT_TRUE(logged(line)) << line;
}

TEST_F(MigrationTest, WithoutSecUsersTheCopiedUsersStayAndAnAdministratorIsAlwaysLeft) {
  struct Case {
    const char* label;
    std::function<void(db::Connection&)> users;
    bool adminAdded;
    std::int64_t userRows;
  };
  // The row count is the file's own users plus two, a group and an administrator, when one has to
  // be added: 2 + 0, 0 + 2 and 1 + 2.
  const Case cases[] = {
      {"the file has its administrator",
       [](db::Connection& c) {
         c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (1, 0, 'G', NULL, 4095)");
         // Spelled 'Admin', so the search for an existing administrator must ignore case.
         // Otherwise a second one would be added.
         c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (2, 1, 'Admin', :p, 4095)",
                {{"p", secrets::hashPassword("theirs")}});
       },
       false, 2},
      {"the file has no user", [](db::Connection&) {}, true, 2},
      {"the file's only user has fewer rights",
       [](db::Connection& c) {
         // Features 3 sets two bits of the 4095, so this user does not count as an administrator.
         c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (9, 1, 'Clerk', 'x', 3)");
       },
       true, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const std::string name = newName();
    const MigrationResult r = migrate(name, makeSource(k.users));
    ASSERT_TRUE(r.ok) << r.error;
    // There is no sec_Users in these files, so the copied secUsers rows stay and the rebuild does
    // not run.
    EXPECT_FALSE(r.users.usersRebuilt);
    EXPECT_EQ(r.users.administratorAdded, k.adminAdded);
    auto target = openTarget(name);
    EXPECT_EQ(target->query("SELECT COUNT(*) FROM secUsers").scalar().asInt(), k.userRows);
    if (k.adminAdded) {
      const db::RecordSet admin = target->query("SELECT User_pass FROM secUsers WHERE User_name = 'admin'");
      ASSERT_EQ(admin.size(), 1u);
      EXPECT_TRUE(secrets::verifyPassword(admin.scalar().asText(), kPreset));
    }
  }
}

TEST_F(MigrationTest, FlagsStoredAsAnyNonZeroValueBecomeOne) {
  const fs::path source = makeSource([](db::Connection& c) {
    // An older file did not hold flags to 0/1.
    c.execRaw("PRAGMA ignore_check_constraints = ON");
    // 5, -1 and 2 stand for the ways a flag can be non-zero. A test for greater than zero would
    // miss the -1, and a test for equal to one would miss all three.
    c.execRaw("UPDATE Accounts SET Acc_main = 5 WHERE Acc_id = 1");
    c.execRaw("UPDATE Accounts SET Acc_main = -1 WHERE Acc_id = 2");
    c.execRaw("UPDATE Accounts SET Acc_cost = 2 WHERE Acc_id = 10201");
    c.execRaw("UPDATE Finals SET Rebuild = 0");
  });
  const std::string name = newName();
  const MigrationResult r = migrate(name, source);
  ASSERT_TRUE(r.ok) << r.error;
  auto t = openTarget(name);
  const db::RecordSet rs = t->query("SELECT Acc_id, Acc_main, Acc_cost FROM Accounts WHERE Acc_id IN (1, 2, 10201, 10202) ORDER BY Acc_id");
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_EQ(rs.value(0, "Acc_main").asInt(), 1);
  EXPECT_EQ(rs.value(1, "Acc_main").asInt(), 1);
  EXPECT_EQ(rs.value(2, "Acc_cost").asInt(), 1);
  // Account 10202 was not touched, so this shows that a flag stored as zero is not turned on with
  // the others.
  EXPECT_EQ(rs.value(3, "Acc_main").asInt(), 0);
  EXPECT_EQ(t->query("SELECT Rebuild FROM Finals").scalar().asInt(), 0) << "a zero stays zero";
}

TEST_F(MigrationTest, AFailureAtAnyPointLeavesNoDatabaseAndNoFile) {
  // Built once and never handed over itself. The runs get copies, so they all start from the same
  // content.
  const fs::path master = makeSource(books);
  // How many statements the fill runs, from one good migration.
  int statements = 0;
  {
    MigrationOptions counting;
    // The hook runs for each statement of the fill, so the total tells where the last possible
    // failure lies.
    counting.statementHook = [&statements](std::string_view) { ++statements; };
    ASSERT_TRUE(migrate(newName(), copyOf(master), counting).ok);
  }
  // With more than ten statements the five points below are all different: for 11 they would be 1,
  // 2, 5, 10 and 11.
  ASSERT_GT(statements, 10);
  // Covers the start, where little has been written, the middle of the copy, and the very end,
  // where nearly everything has.
  for (int failAt : {1, 2, statements / 2, statements - 1, statements}) {
    SCOPED_TRACE(failAt);
    const std::string name = newName();
    const fs::path file = copyOf(master);
    int n = 0;
    MigrationOptions o;
    o.statementHook = [&n, failAt](std::string_view) {
      // Throws once only: n moves past failAt, so any later statement seen by the hook goes
      // through and the cleanup is not disturbed.
      if (++n == failAt) throw db::Error(db::ErrorKind::General, "injected failure");
    };
    const MigrationResult r = migrate(name, file, o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("injected failure"), std::string::npos) << r.error;
    EXPECT_FALSE(r.targetLeftBehind);
    EXPECT_FALSE(exists(name)) << "the target is dropped";
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_TRUE(logged("Process of migration failed"));
  EXPECT_TRUE(logged("Droping SQL Database started"));
}

// A new database that cannot be dropped after a failure (here: made a
// template meanwhile) is named to the user, in the session language, so that
// someone removes it; before, only the log said so.
TEST_F(MigrationTest, ATargetThatCannotBeDroppedIsToldToTheUser) {
  const std::string name = newName();
  int n = 0;
  MigrationOptions o;
  o.statementHook = [&](std::string_view) {
    // Acts on the fifth statement, when the target already exists and is being filled.
    if (++n != 5) return;
    // PostgreSQL refuses to drop a database marked as a template. The mark is set over the
    // administrator's connection, apart from the one doing the fill.
    made_.admin().execRaw("ALTER DATABASE " + db::quoteIdentifier(name) + " IS_TEMPLATE true");
    throw db::Error(db::ErrorKind::General, "injected failure");
  };
  const MigrationResult r = migrate(name, makeSource(books), o);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.targetLeftBehind);
  ASSERT_TRUE(exists(name));
  // Takes the mark off again, as the database could not be removed later with it.
  made_.admin().execRaw("ALTER DATABASE " + db::quoteIdentifier(name) + " IS_TEMPLATE false");
  {
    std::lock_guard lock(logMutex_);
    // rfind with position 0 tests for a prefix: the log line starts with the fixed text, and
    // details may follow it.
    EXPECT_TRUE(std::any_of(log_.begin(), log_.end(),
                            [](const std::string& l) { return l.rfind(DropRefusedTextEn, 0) == 0; }));
  }
  struct Case {
    bool arabic;
    std::string_view failed, dropRefused;
  };
  for (const Case& k : {Case{false, MigrationFailedTextEn, DropRefusedTextEn},
                        Case{true, MigrationFailedTextAr, DropRefusedTextAr}}) {
    const std::string text = MigrationFailureText(r, k.arabic);
    // The message opens with the failure, and must also hold the cause and the note on the
    // database left behind. The cause keeps its own wording in both languages.
    EXPECT_EQ(text.rfind(k.failed, 0), 0u) << text;
    EXPECT_NE(text.find("injected failure"), std::string::npos) << text;
    EXPECT_NE(text.find(k.dropRefused), std::string::npos) << text;
  }
}

TEST_F(MigrationTest, ACancelStopsBetweenBatchesAndDropsTheTarget) {
  const std::string name = newName();
  MigrationOptions o;
  o.batchRows = 100;
  std::int64_t lastDone = 0;
  o.progress = [&](const MigrationProgress& p) { lastDone = p.rowsDone; };
  // Turns true once 300 rows are reported, which is three full batches of 100, while the journal
  // lines alone number 2500. Both callbacks share lastDone by reference, so it has to outlive the
  // call.
  o.cancelled = [&] { return lastDone >= 300; };
  const MigrationResult r = migrate(name, makeSource(books), o);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_LT(lastDone, 2600) << "it stopped before the end";
  EXPECT_FALSE(exists(name));
}

TEST_F(MigrationTest, FilesThatAreNotBooksOfThisSystemAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* label;
    std::function<fs::path()> make;
    const char* error;
  };
  const Case cases[] = {
      {"not a database",
       [&] {
         const fs::path f = tmp_.path() / "junk.db";
         // The stream is a temporary, so it is flushed and closed at the end of this statement,
         // before the migration opens the file.
         std::ofstream(f) << "this is no database at all, only text";
         return f;
       },
       "The file is not a database of this system"},
      {"a database of something else",
       [&] {
         const fs::path f = tmp_.path() / "other.db";
         db::ConnectParams p;
         p.engine = db::Engine::SQLite;
         p.file = f;
         p.create = true;
         // Creates a valid SQLite file, so the refusal has to come from looking at its tables and
         // not from the file format.
         db::Connection::open(p)->execRaw("CREATE TABLE Recipes (Id INTEGER)");
         return f;
       },
       "none of its tables"},
      {"a damaged database",
       [&] {
         const fs::path f = makeSource(books);
         // Overwrite a page in the middle of the file.
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         // The header at the start stays intact, so the file can still be recognised as SQLite and
         // the damage lies in its pages. Opening for both reading and writing keeps the content,
         // where writing alone would cut the file to nothing.
         io.seekp(static_cast<std::streamoff>(fs::file_size(f) / 2));
         const std::string noise(4096, '\x5a');
         io.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         return f;
       },
       "The file is damaged"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const std::string name = newName();
    // Made inside the loop and not with the table of cases, so each file exists only for its own
    // run.
    const fs::path file = k.make();
    const MigrationResult r = migrate(name, file);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(k.error), std::string::npos) << r.error;
    EXPECT_FALSE(exists(name));
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(MigrationTest, ACraftedFileCannotRunTheProgramsRoutines) {
  // A generated column that calls a routine of ours would run it while its
  // table is read: with trusted schema off the read fails instead.
  {
    const std::string name = newName();
    const fs::path file = makeSource([](db::Connection& c) {
      c.execRaw("DROP TABLE Firms");
      // A VIRTUAL column is computed when it is read and not when a row is written. The insert
      // below therefore passes, and the call would first happen during the copy.
      c.execRaw("CREATE TABLE Firms (Firm_id INTEGER, Name_a TEXT GENERATED ALWAYS AS (DayName(1, 0)) VIRTUAL)");
      c.execRaw("INSERT INTO Firms (Firm_id) VALUES (1)");
    });
    const MigrationResult r = migrate(name, file);
    EXPECT_FALSE(r.ok);
    // The error has to name the routine, which shows that the read stopped at the call and not for
    // some other reason.
    EXPECT_NE(r.error.find("DayName"), std::string::npos) << r.error;
    EXPECT_FALSE(exists(name));
  }
  // A view in place of a table is never read: that table keeps its defaults.
  {
    const std::string name = newName();
    const fs::path file = makeSource([](db::Connection& c) {
      c.execRaw("DROP TABLE LCCard");
      c.execRaw("CREATE VIEW LCCard AS SELECT DayName(1, 0) AS Name_a, 1 AS Item_id, 'x' AS Name_e");
    });
    const MigrationResult r = migrate(name, file);
    ASSERT_TRUE(r.ok) << r.error;
    // Reading the view would have given one row, so the count of two tells the defaults from its
    // content.
    EXPECT_EQ(openTarget(name)->query("SELECT COUNT(*) FROM LCCard").scalar().asInt(), 2) << "the two seed rows";
  }
}

TEST_F(MigrationTest, WithoutAPresetAdministratorPasswordNothingIsMade) {
  const std::string name = newName();
  const fs::path file = makeSource({});
  // Calls the migration directly, as the helper would pass the preset password.
  const MigrationResult r = MigrateAccessToSQL(name, server(), file, "", {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("AdminPassword"), std::string::npos);
  EXPECT_FALSE(exists(name));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(MigrationTest, TheAdministratorPasswordOfAFile) {
  struct Case {
    const char* label;
    std::function<void(db::Connection&)> fill;
    bool found;
    std::string typed;
    bool verifies;
  };
  // The older table is searched by id -1, whatever the name, and secUsers by the name without
  // regard to case. A stored value may be clear text, a hash or letter pairs, and one verify call
  // has to handle all three.
  const Case cases[] = {
      {"the older sec_Users row -1",
       [](db::Connection& c) {
         c.execRaw("CREATE TABLE sec_Users (User_id INTEGER, User_name VARCHAR(50), User_pass VARCHAR(30))");
         c.execRaw("INSERT INTO sec_Users VALUES (-1, 'x', 'old-secret')");
       },
       true, "old-secret", true},
      {"a hashed administrator",
       [](db::Connection& c) {
         c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass) VALUES (2, 1, 'Admin', :p)",
                {{"p", secrets::hashPassword("hashed-one")}});
       },
       true, "hashed-one", true},
      {"a wrong password", [](db::Connection& c) {
         c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass) VALUES (2, 1, 'admin', :p)",
                {{"p", secrets::hashPassword("hashed-one")}});
       },
       true, "hashed-two", false},
      {"a letter-pair administrator",
       [](db::Connection& c) {
         c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass) VALUES (2, 1, 'ADMIN', :p)",
                {{"p", secrets::encodeLetterPairs("pairs")}});
       },
       true, "pairs", true},
      {"no administrator", [](db::Connection&) {}, false, "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const fs::path file = makeSource(k.fill);
    // Filled beforehand, so that a function which merely leaves its output alone when nothing is
    // found fails the check below.
    std::string stored = "left over";
    EXPECT_EQ(GetAppAdminPasswordForAccessDB(file, "", "Admin", stored), k.found);
    if (!k.found) {
      EXPECT_TRUE(stored.empty());
    }
    // Without an administrator both the stored and the typed text are empty, and that match must
    // still not count as a right password.
    EXPECT_EQ(VerifyStoredPassword(stored, k.typed), k.verifies);
  }
  std::string none;
  // A file that does not exist is answered with false, like one without an administrator.
  EXPECT_FALSE(GetAppAdminPasswordForAccessDB(tmp_.path() / "missing.db", "", "Admin", none));
}

TEST_F(MigrationTest, DropSQLDB) {
  const std::string name = newName();
  // Made by hand and left empty, so the drop is tested apart from any migration.
  made_.admin().execRaw("CREATE DATABASE " + db::quoteIdentifier(name));
  const TMMConnectionSettings s = server();
  EXPECT_TRUE(DropSQLDB(name, s.ServerName, s.SQLUsr, "", false));
  EXPECT_FALSE(exists(name));
  EXPECT_TRUE(DropSQLDB(name, s.ServerName, s.SQLUsr, "", false)) << "a database that is gone is no failure";

  std::vector<std::string> lines;
  // Nothing is expected to listen on port 1, so the connection fails, and the function has to
  // return false and report through the log instead of throwing.
  EXPECT_FALSE(DropSQLDB(name, "127.0.0.1:1", "nobody", "pw", false,
                         [&](std::string_view l) { lines.emplace_back(l); }));
  // Exactly one line, and an assert because the next checks read lines[0].
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(DropRefusedTextEn, 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("pw"), std::string::npos) << "no password in the log";
}

}  // namespace
