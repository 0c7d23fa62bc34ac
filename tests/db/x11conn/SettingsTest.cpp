// The settings rows through the session connection on both engines: rows
// found by name (any case), department and user, the fixed ids as names of
// those rows, missing rows inserted with the default, values converted to
// the default's type (a value that does not convert gives the default and
// a log line), and the log line when the settings table cannot be read.
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/BooksDb.h"

#include <algorithm>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

namespace {

using db::Value;
using x11test::SameTypedValue;
using x11test::X11ConnTest;

// Drives ReadSetting, SaveSetting and OpenSettingsTable on an open connection and compares the
// returned value and its type, the rows left in the table, and the error text and log. Rows that
// must exist beforehand go in by plain SQL through insertRow, so a test chooses the id, the case
// of the name and the owner without relying on the methods it checks. Cases inside one test share
// a database, so an earlier read or save can leave rows that the later ones and the closing counts
// depend on. The last fixture leaves out the schema, so that the settings table is missing.
class X11SettingsTest : public X11ConnTest {
protected:
  // User 0 and department 0 are also what ReadSetting writes when no user is given, so a row
  // inserted with these defaults is one that such a read finds.
  void insertRow(int id, const std::string& name, const Value& value, int user = 0, int dept = 0) {
    db().exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
              "VALUES (:Id, :Name, :Value, :Dept, :UserId)",
              {{"Id", id}, {"Name", name}, {"Value", value}, {"Dept", dept}, {"UserId", user}});
  }
  // Counts over all users and departments and ignores case, so a duplicate written as VERSION
  // beside Version is counted too.
  std::int64_t rowsNamed(const std::string& name) {
    return count("SELECT COUNT(*) FROM Settings WHERE lower(Setting_name) = lower(:N)", {{"N", name}});
  }
};
TEST_ON_BOTH_ENGINES(X11SettingsTest);

TEST_P(X11SettingsTest, AMissingRowIsInsertedUnderItsNameWithTheDefault) {
  EXPECT_TRUE(SameTypedValue(Value("5.0.5"), conn().ReadSetting(1, Value("5.0.5"))));
  db::RecordSet rs = db().queryRaw("SELECT Setting_id, Setting_name, Setting_value, Dept_ID, User_ID FROM Settings");
  ASSERT_EQ(rs.size(), 1u);
  // The call passed only the number 1, so the name comes from the fixed id and is stored in upper
  // case.
  EXPECT_EQ(rs.value(0, "Setting_name"), Value("VERSION"));
  EXPECT_EQ(rs.value(0, "Setting_value"), Value("5.0.5"));
  EXPECT_EQ(rs.value(0, "Dept_ID"), Value(0));
  EXPECT_EQ(rs.value(0, "User_ID"), Value(0));

  // Fixed id 6 is not used as the row's key: the VERSION row took Setting_id 1, so this one gets
  // 2.
  EXPECT_TRUE(SameTypedValue(Value(10), conn().ReadSetting(6, Value(10))));
  EXPECT_EQ(count("SELECT MAX(Setting_id) FROM Settings"), 2) << "a new row takes the next Setting_id";
}

TEST_P(X11SettingsTest, FixedIdsAndNamesReachTheSameRows) {
  insertRow(77, "backuppath", Value("/data/bk"));         // written by name, in lower case, under another id
  insertRow(78, "BACKUPCOUNT", Value("3"), /*user*/ 7);   // another user's row of that name
  insertRow(4, "Something else", Value("not a path"));   // id 4 under another name
  struct Case {
    const char* label;
    // A case receives the connection rather than a ready value, so it can save first and return
    // what a later read gives.
    std::function<Value(Tx11AdoConnection&)> call;
    Value expected;
  };
  // The order matters: the read of id 6 adds user 0's BackupCount row, and the second save of
  // Version must meet the row made by the first.
  const std::vector<Case> cases = {
      {"id 4 is the row named BackupPath, whatever its id", [](auto& c) { return c.ReadSetting(4, Value("def")); },
       Value("/data/bk")},
      {"the name finds it in any case", [](auto& c) { return c.ReadSetting("BACKUPPATH", Value("def")); },
       Value("/data/bk")},
      {"id 6 reads user 0, not user 7's row", [](auto& c) { return c.ReadSetting(6, Value(10)); }, Value(10)},
      {"user 7's row by name and user", [](auto& c) { return c.ReadSetting("BackupCount", Value(10), 7); },
       Value(3)},
      {"saved by id, read by name",
       [](auto& c) {
         // The read below has the opposite default, so a save that went missing would come back as
         // false.
         c.SaveSetting(3, "DoBackup", Value(true));
         return c.ReadSetting("dobackup", Value(false));
       },
       Value(true)},
      {"saved by name, read by id",
       [](auto& c) {
         c.SaveSetting("Version", Value("5.1.0"));
         return c.ReadSetting(1, Value("5.0.5"));
       },
       Value("5.1.0")},
      {"saved again, read by id",
       [](auto& c) {
         // This save goes by id to a row that was made by name; the count of Version rows below
         // shows that it updated that row and added none.
         c.SaveSetting(1, "Version", Value("5.2.0"));
         return c.ReadSetting(1, Value("5.0.5"));
       },
       Value("5.2.0")},
      {"the date number of the last backup",
       [](auto& c) {
         c.SaveSetting(5, "BackupLastDate", Value(20240131));
         return c.ReadSetting(5, Value(0));
       },
       Value(20240131)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    EXPECT_TRUE(SameTypedValue(tc.expected, tc.call(conn())));
  }
  EXPECT_EQ(rowsNamed("BackupPath"), 1);
  EXPECT_EQ(rowsNamed("Version"), 1) << "every save and read found the one row";
  EXPECT_EQ(rowsNamed("DoBackup"), 1);
  // One row comes from insertRow for user 7, the other from the read of id 6, which found nothing
  // for user 0 and inserted the default 10.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings WHERE lower(Setting_name) = 'backupcount'"), 2)
      << "user 0 got a row of its own beside user 7's";
  EXPECT_EQ(db().query("SELECT Setting_value FROM Settings WHERE lower(Setting_name) = 'dobackup'").scalar(),
            Value("True"))
      << "Booleans are stored as True/False";
  EXPECT_EQ(db().query("SELECT Setting_value FROM Settings WHERE Setting_id = 4").scalar(), Value("not a path"))
      << "the row that merely has id 4 is untouched";
  EXPECT_EQ(programLog(), "");
}

TEST_P(X11SettingsTest, StoredTextsConvertToTheDefaultsTypeOrGiveTheDefault) {
  struct Case {
    const char* label;
    std::string stored;
    // The type of this value decides the conversion: the stored text "1" becomes true here because
    // its default is a Boolean.
    Value pDefault;
    Value expected;
    bool logged;
  };
  // Where a conversion succeeds, the default differs from the expected value (12 against 10), so
  // falling back to the default would show. Where it fails, both are equal and the log line tells
  // the difference.
  const std::vector<Case> cases = {
      {"an integer", "12", Value(10), Value(12), false},
      {"an integer with blanks around it", " 12 ", Value(10), Value(12), false},
      {"True in any case", "true", Value(false), Value(true), false},
      {"False", "False", Value(true), Value(false), false},
      {"a Boolean from a number", "1", Value(false), Value(true), false},
      {"a text stays as stored", "  dd/mm/yyyy", Value("x"), Value("  dd/mm/yyyy"), false},
      {"an empty value gives the default", "", Value(10), Value(10), false},
      {"a word in an integer setting", "ten", Value(10), Value(10), true},
      {"a fraction in an integer setting", "2.5", Value(10), Value(10), true},
      {"a word in a Boolean setting", "maybe", Value(false), Value(false), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& tc = cases[i];
    SCOPED_TRACE(tc.label);
    std::string name = "Key" + std::to_string(i);
    insertRow(100 + static_cast<int>(i), name, Value(tc.stored));
    provokeFailure();
    // Taken after provokeFailure, so that anything the provoked error may have logged is not
    // counted as coming from ReadSetting.
    std::string before = programLog();
    EXPECT_TRUE(SameTypedValue(tc.expected, conn().ReadSetting(name, tc.pDefault)));
    std::string added = programLog().substr(before.size());
    if (tc.logged) {
      EXPECT_TRUE(added.starts_with("ERROR: Conn.ReadSetting: the value of " + name)) << added;
      EXPECT_EQ(added.find(tc.stored), std::string::npos) << "values are not logged: " << added;
      EXPECT_NE(conn().ErrorMessage(), "");
    } else {
      EXPECT_EQ(added, "");
      // The error text left by provokeFailure must be gone, even when an empty value gave the
      // default.
      EXPECT_EQ(conn().ErrorMessage(), "");
    }
  }
  // Key6 is the case with the empty text, index 6 in the list; adding or moving a case before it
  // changes this name.
  EXPECT_EQ(rowsNamed("Key6"), 1) << "an empty value does not insert a second row";
}

TEST_P(X11SettingsTest, AnUnknownIdIsRefusedWithoutWriting) {
  // No fixed setting has id 2, so there is no name to look up or insert under: the read returns
  // the default and sets the error text.
  EXPECT_TRUE(SameTypedValue(Value("d"), conn().ReadSetting(2, Value("d"))));
  EXPECT_NE(conn().ErrorMessage(), "");
  // With neither a fixed name nor a given one, a save has no default to fall back on and throws.
  EXPECT_THROW(conn().SaveSetting(2, "", Value("v")), db::Error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings"), 0);
  conn().SaveSetting(2, "Mail_Host", Value("smtp.example.org"));
  EXPECT_EQ(conn().ReadSetting("mail_host", Value("")), Value("smtp.example.org"))
      << "an id of no fixed setting is written under the name given";
}

// Two sessions reading the same missing settings at once: each insert that
// loses the race finds the other's row instead of failing.
TEST_P(X11SettingsTest, TwoConnectionsInsertingTheSameMissingRowsEndWithOneRowEach) {
  auto second = another();
  Tx11AdoConnection* conns[2] = {&conn(), second.get()};
  std::string failure[2];
  std::barrier start(2);
  auto work = [&](int i) {
    start.arrive_and_wait();
    try {
      // Both threads go through the names in the same order, which keeps them competing for the
      // same row. The 40 reads must leave 20 rows.
      for (int k = 0; k < 20; ++k) conns[i]->ReadSetting("Shared" + std::to_string(k), Value(k));
    } catch (const std::exception& e) {
      // An exception leaving a thread function would end the whole test program, so its text is
      // kept and checked after the joins. Each thread writes only its own element.
      failure[i] = e.what();
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(failure[0], "");
  EXPECT_EQ(failure[1], "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings"), 20);
  // Two sessions could also pick the same next Setting_id for different names; 20 distinct ids
  // show that none was used twice.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT Setting_id) FROM Settings"), 20);
}

TEST_P(X11SettingsTest, TheSettingsDatasetIsOpenedOnceAndKept) {
  insertRow(1, "VERSION", Value("5.0.5"));
  EXPECT_EQ(conn()._Settings(), nullptr);
  conn().OpenSettingsTable();
  ASSERT_NE(conn()._Settings(), nullptr);
  ASSERT_TRUE(conn()._Settings()->isActive());
  EXPECT_EQ(conn()._Settings()->recordCount(), 1u);
  // Written by SQL behind the open dataset, so its record count stays at 1 until Refresh reads the
  // table again and finds 2.
  insertRow(2, "DOBACKUP", Value("True"));
  conn().OpenSettingsTable();
  EXPECT_EQ(conn()._Settings()->recordCount(), 1u) << "an open settings dataset is not read again";
  conn().Refresh();
  EXPECT_EQ(conn()._Settings()->recordCount(), 2u);
  EXPECT_EQ(programLog(), "");
}

class X11EmptyDatabaseTest : public X11ConnTest {
protected:
  // SetUp asks this before creating the schema, so the connection is open but the database has no
  // Settings table.
  bool withSchema() const override { return false; }
};
TEST_ON_BOTH_ENGINES(X11EmptyDatabaseTest);

TEST_P(X11EmptyDatabaseTest, ASettingsTableThatCannotBeReadIsLoggedAndReachesTheCaller) {
  conn().OpenSettingsTable();
  // The failed open does not throw: the dataset object exists but stays inactive.
  ASSERT_NE(conn()._Settings(), nullptr);
  EXPECT_FALSE(conn()._Settings()->isActive());
  std::string log = programLog();
  // The doubled backslashes match the literal characters \r\n in the log: the line break inside
  // the message is written escaped, which keeps the entry on one line.
  EXPECT_TRUE(log.starts_with("ERROR: Conn.OpenSettingsTable\\r\\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one line: " << log;

  // A missing row gives the default, but a missing table throws, so a caller cannot mistake an
  // unreadable table for an unset value.
  EXPECT_THROW(conn().ReadSetting(1, Value("5.0.5")), db::Error);
  EXPECT_NE(conn().ErrorMessage(), "");
  log = programLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "the failed read is logged as well: " << log;
  EXPECT_THROW(conn().SaveSetting(1, "Version", Value("5.0.5")), db::Error);

  // Once closed, the same read that has just thrown returns its default instead.
  conn().Close();
  EXPECT_TRUE(SameTypedValue(Value("5.0.5"), conn().ReadSetting(1, Value("5.0.5"))))
      << "a closed connection gives the default";
}

}  // namespace
