// The older library components: a Tx11Strings script run on both engines,
// and Tx60AdoConnection on a SQLite file with its security components,
// options, permission copies and lookups that bind their values.
#include "components/Utils.h"
#include "tests/support/BooksDb.h"
#include "components/X11AdoConnection.h"
#include "components/X11Strings.h"
#include "components/X60AdoConnection.h"
#include "components/X60Security.h"
#include "core/store/Schema.h"
#include "platform/web/Abandon.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Tx11Strings -----------------------------------------------------------

TEST(Tx11Strings, LinesAndIndexes) {
  // A closing line break ends the last line and doesn't start another: "a;\r\nb;\r\n" gives two
  // lines, not three. CR LF counts as one break, otherwise an empty line would appear between the
  // two.
  struct Case {
    const char* label;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "a;\r\nb;\r\n", {"a;", "b;"}},
      {"LF and CR alone", "a\nb\rc", {"a", "b", "c"}},
      {"an empty line inside stays", "a\r\n\r\nb", {"a", "", "b"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    Tx11Strings s("SQL_Seed");
    s.SetText(c.text);
    EXPECT_EQ(s.Strings(), c.lines) << c.label;
  }
  Tx11Strings s("SQL_Seed", {"first", "second"});
  EXPECT_EQ(s.GetString(1), "second");
  EXPECT_EQ(s.Text(), "first\r\nsecond\r\n");
  // With two lines the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside on
  // either side.
  for (int bad : {-1, 2}) EXPECT_THROW(s.GetString(bad), web::Abandon) << bad;
}

class StringsScriptTest : public ::testing::TestWithParam<db::Engine> {};

TEST_P(StringsScriptTest, AScriptHeldInTheListRunsOnTheSessionConnection) {
  testsupport::TempDir home;
  // Declared before the connection on purpose: locals are destroyed in reverse order, so the
  // connection goes first and the temporary PostgreSQL database after it. For SQLite the pointer
  // stays null.
  std::unique_ptr<testsupport::FreshPgDatabase> pg;
  db::ConnectParams params;
  params.engine = GetParam();
  if (GetParam() == db::Engine::SQLite) {
    params.file = home.path() / "books.db";
    params.create = true;
  } else {
    pg = std::make_unique<testsupport::FreshPgDatabase>();
    params.pg = pg->params();
  }
  Tx11AdoConnection conn("Conn");
  conn.SetConnectParams(params);
  conn.Open();

  // Seed rows as a data module keeps them: one statement per line, a ";"
  // inside a literal, a comment line.
  Tx11Strings script("SQL_Seed", {
                                     "Create Table Seed_Items (Item_id INTEGER Primary Key, Name_e VARCHAR(50));",
                                     "-- seed rows",
                                     "Insert Into Seed_Items (Item_id, Name_e) Values (1, 'Cash; petty');",
                                     "Insert Into Seed_Items (Item_id, Name_e) Values (2, 'Bank');",
                                 });
  // Text() joins the lines into one string, so Exec must find the statement ends itself. It may
  // not split at the ";" inside 'Cash; petty' and has to pass over the comment line, which has no
  // ";" of its own.
  ASSERT_TRUE(conn.Exec(script.Text())) << conn.ErrorMessage();
  const db::RecordSet rs = conn.Database().query("Select Item_id, Name_e From Seed_Items Order By Item_id");
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs.value(0, 1).asText(), "Cash; petty");
  EXPECT_EQ(rs.value(1, 1).asText(), "Bank");
}

TEST_ON_BOTH_ENGINES(StringsScriptTest);

// ---- Tx60AdoConnection -------------------------------------------------------

class OlderConnectionTest : public ::testing::Test {
protected:
  testsupport::TempDir home;
  std::filesystem::path dataFolder;

  void SetUp() override {
    InitLibraryPaths(home.path());
    // This is the folder the connection uses when the INI file names none, so a bare "Sec.db" is
    // found here.
    dataFolder = home.path() / "Data";
    std::filesystem::create_directories(dataFolder);
  }

  // A security database with users 1 and 2 (and the group row 0), function 20
  // known with user 1 allowed to open and edit only, and a stale function 99.
  void makeDatabase(bool withSecurityTables = true) {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dataFolder / "Sec.db";
    p.create = true;
    auto c = db::Connection::open(p);
    auto r = c->runScript(
        "Create Table Options (User_id INTEGER, Option_name VARCHAR(50), Option_data TEXT);"
        "Create Table Items (Item_id INTEGER Primary Key, Name_e VARCHAR(50), Amount MONEY_INT)");
    ASSERT_TRUE(r.ok) << r.error;
    // The early return leaves a database with Options and Items but none of the sec_ tables.
    if (!withSecurityTables) return;
    // The sec_Perm values follow the column order user, function, open, add, edit, delete. Thus
    // (1, 20, 1, 0, 1, 0) lets user 1 open and edit function 20 but not add or delete.
    r = c->runScript(
        "Create Table sec_Users (User_id INTEGER Primary Key, User_name VARCHAR(50));"
        "Create Table sec_Functions (Func_id INTEGER Primary Key, Func_type SMALLINT, Desc_a VARCHAR(50), "
        "Desc_e VARCHAR(50), Form_name VARCHAR(50));"
        "Create Table sec_Perm (User_id INTEGER, Func_id INTEGER, Can_open SMALLINT, Can_add SMALLINT, "
        "Can_edit SMALLINT, Can_del SMALLINT, Primary Key (User_id, Func_id));"
        "Insert Into sec_Users Values (0, 'Group'), (1, 'Ali'), (2, 'Sara');"
        "Insert Into sec_Functions Values (20, 1, 'قيود', 'Journals', 'JournalForm'), (99, 1, '', 'Gone', 'Old');"
        "Insert Into sec_Perm Values (1, 20, 1, 0, 1, 0), (2, 20, 1, 1, 1, 1), (1, 99, 1, 1, 1, 1), "
        "(2, 99, 1, 1, 1, 1)");
    ASSERT_TRUE(r.ok) << r.error << " in " << r.failedStatement;
  }

  // Turns each row into one string with "|" between the fields, such as "1|20|1|0|1|0", so a whole
  // result can be compared at once. Row order is that of the query, hence the Order By in queries
  // that return several rows.
  static std::vector<std::string> rows(db::Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    const db::RecordSet rs = c.query(sql);
    for (const auto& row : rs.rows()) {
      std::string line;
      for (const db::Value& v : row) line += (line.empty() ? "" : "|") + v.toText();
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(OlderConnectionTest, OpeningRegistersNewFunctionsForEveryUserAndReadsRights) {
  makeDatabase();
  Tx60AdoConnection conn;
  conn._DatabaseFile = "Sec.db";
  Tx60AdoSecurity journals("x60Journals", "JournalForm");
  journals.Func_id = 20;
  Tx60AdoSecurity vouchers("x60Vouchers", "VoucherForm");
  vouchers.Func_id = 10;
  vouchers.Func_type = Tx60FuncTypes::ft_Report;
  vouchers.Desc_a = "سندات";
  vouchers.Desc_e = "Vouchers";
  // The components must be attached before the database is opened, because opening registers the
  // functions of those attached at that moment.
  journals.SetConnection(&conn);
  vouchers.SetConnection(&conn);

  ASSERT_TRUE(conn.OpenDatabase()) << conn.ErrorMessage();
  EXPECT_EQ(conn.DataFolder(), dataFolder.string() + "/");
  // The folder in use is written to the INI file on opening, even though no entry existed before.
  EXPECT_EQ(ReadIni("App", "Data path", ""), dataFolder.string() + "/");
  db::Connection& c = conn.Database();
  // Function 10 was not in the table, so its row is built from the component's own fields;
  // ft_Report is stored as 2.
  EXPECT_EQ(rows(c, "Select * From sec_Functions Where Func_id = 10"),
            (std::vector<std::string>{"10|2|سندات|Vouchers|VoucherForm"}));
  // Only users 1 and 2 receive rows. The group row, user 0, is left out.
  EXPECT_EQ(rows(c, "Select * From sec_Perm Where Func_id = 10 Order By User_id"),
            (std::vector<std::string>{"1|10|1|1|1|1", "2|10|1|1|1|1"}))
      << "every user above 0 gets all rights on a new function";
  EXPECT_EQ(rows(c, "Select * From sec_Perm Where Func_id = 20 Order By User_id"),
            (std::vector<std::string>{"1|20|1|0|1|0", "2|20|1|1|1|1"}))
      << "a known function keeps its rights";

  // Fills the rights of the attached components for user 1. For function 20 the stored row 1, 0,
  // 1, 0 becomes open yes, add no, edit yes, delete no.
  conn.ReadPermissions(1);
  EXPECT_TRUE(journals.CanOpen());
  EXPECT_FALSE(journals.CanAdd());
  EXPECT_TRUE(journals.CanEdit());
  EXPECT_FALSE(journals.CanDel());
  // Function 99 has no component attached to this connection, so by now its row is gone along with
  // the permissions of both users, not just those of user 1.
  EXPECT_EQ(rows(c, "Select Func_id From sec_Functions Order By Func_id"), (std::vector<std::string>{"10", "20"}))
      << "a function no component registers is gone";
  EXPECT_EQ(rows(c, "Select Count(*) From sec_Perm Where Func_id = 99"), (std::vector<std::string>{"0"}))
      << "for every user";
}

TEST_F(OlderConnectionTest, MissingSecurityTablesAreTolerated) {
  makeDatabase(false);
  Tx60AdoConnection conn;
  conn._DatabaseFile = "Sec.db";
  Tx60AdoSecurity sec("x60Sec", "Form1");
  sec.Func_id = 5;
  sec.SetConnection(&conn);
  ASSERT_TRUE(conn.OpenDatabase());
  conn.ReadPermissions(1);
  // Without tables to read from, every right is granted, and the check below shows that opening
  // doesn't create the tables.
  EXPECT_TRUE(sec.CanOpen() && sec.CanAdd() && sec.CanEdit() && sec.CanDel());
  EXPECT_FALSE(conn.TableExists("sec_Functions"));
}

TEST_F(OlderConnectionTest, TheDataFolderComesFromTheIniFile) {
  makeDatabase();
  const std::filesystem::path other = home.path() / "Other";
  std::filesystem::create_directories(other);
  // Both folders hold the same database, so opening succeeds from either one and only DataFolder
  // tells which was chosen.
  std::filesystem::copy_file(dataFolder / "Sec.db", other / "Sec.db");
  std::string otherWindows = other.string() + "/";
  // Every "/" becomes "\", as an INI file from Windows would have it; the connection must turn the
  // path back into one usable here.
  std::replace(otherWindows.begin(), otherWindows.end(), '/', '\\');
  struct Case {
    const char* label;
    std::string ini;
    std::filesystem::path expected;
  } cases[] = {
      {"a folder written the Windows way", otherWindows, other.string() + "/"},
      {"a drive letter falls back to the default", "C:\\Data\\", dataFolder.string() + "/"},
      {"a UNC path falls back to the default", "\\\\server\\share\\", dataFolder.string() + "/"},
  };
  for (const Case& c : cases) {
    // The entry has to be in place before the connection opens. Opening then replaces it with the
    // folder really used, so a drive letter or UNC path doesn't stay in the file.
    WriteIni("App", "Data path", c.ini);
    Tx60AdoConnection conn;
    conn._DatabaseFile = "Sec.db";
    ASSERT_TRUE(conn.OpenDatabase()) << c.label;
    EXPECT_EQ(conn.DataFolder(), c.expected) << c.label;
    EXPECT_EQ(ReadIni("App", "Data path", ""), c.expected.string()) << c.label << ": written back";
  }
}

TEST_F(OlderConnectionTest, CopyUserPerm) {
  // In the second case user 2's row for function 20 changes from 1, 1, 1, 1 to user 1's 1, 0, 1,
  // 0. In the third, user 3 has nothing to copy, yet user 2's old rows are still removed.
  struct Case {
    const char* label;
    int source;
    int dest;
    std::vector<std::string> after;
  } cases[] = {
      {"onto itself changes nothing", 1, 1, {"1|20|1|0|1|0", "1|99|1|1|1|1", "2|20|1|1|1|1", "2|99|1|1|1|1"}},
      {"replaces the destination's rows", 1, 2, {"1|20|1|0|1|0", "1|99|1|1|1|1", "2|20|1|0|1|0", "2|99|1|1|1|1"}},
      {"from a user without rows leaves none", 3, 2, {"1|20|1|0|1|0", "1|99|1|1|1|1"}},
  };
  for (const Case& c : cases) {
    // The connection of the previous round has already gone out of scope, so its file can be
    // deleted and built again.
    std::filesystem::remove(dataFolder / "Sec.db");  // each case starts from the same rows
    makeDatabase();
    Tx60AdoConnection conn;
    conn._DatabaseFile = "Sec.db";
    // No component is attached and ReadPermissions isn't called, so the rows of function 99 are
    // still present in the expected results.
    ASSERT_TRUE(conn.EnsureOpen()) << c.label;
    conn.CopyUserPerm(c.source, c.dest);
    EXPECT_EQ(rows(conn.Database(), "Select * From sec_Perm Order By User_id, Func_id"), c.after) << c.label;
  }
}

TEST_F(OlderConnectionTest, ValuesWithQuotesAreBoundByTheHelpers) {
  makeDatabase();
  Tx60AdoConnection conn;
  conn._DatabaseFile = "Sec.db";
  const std::string name = "O'Brien's \"desk\"";

  // No open call comes first: the helpers open the database themselves when they need it.
  conn.SaveOption(name, db::Value(true), 1);
  conn.SaveOption(name, db::Value("Left; Top'"), 1);  // the second save edits the row
  // Option names match regardless of case, and the quotes in them are treated as plain text.
  EXPECT_EQ(conn.ReadOption("o'brien's \"DESK\"", db::Value("none"), 1), db::Value("Left; Top'"));
  // User 2 has no such option yet, so the given default comes back. After the copy below the same
  // call returns user 1's value.
  EXPECT_EQ(conn.ReadOption(name, db::Value("none"), 2), db::Value("none"));
  conn.CopyUserOptions(1, 2);
  EXPECT_EQ(conn.ReadOption(name, db::Value("none"), 2), db::Value("Left; Top'"));

  db::Connection& c = conn.Database();
  c.exec("Insert Into Items (Item_id, Name_e, Amount) Values (1, :N, :A)", {{"N", name}, {"A", *db::Money::parse("2.5")}});
  c.exec("Insert Into Items (Item_id, Name_e, Amount) Values (2, 'Plain', 0)");

  // The record set holds row 2 only, while row 1 already has the quoted name. This lets the checks
  // compare an edited record with another stored row.
  auto ds = conn.OpenRecordSet("Select Item_id, Name_e From Items Where Item_id = 2", false);
  ASSERT_NE(ds, nullptr);
  // Counts the stored rows whose Name_e equals the current record's value; "Plain" occurs once, in
  // the record's own row.
  EXPECT_EQ(conn.DCount("Items", *ds, "Name_e"), 1);
  EXPECT_FALSE(conn.DExist("Items", *ds, "Name_e", "")) << "an unchanged value asks nothing";
  ds->edit();
  // The edit is never posted, so the table still has 'Plain' in row 2. The new value is found in
  // row 1 alone: DExist reports a duplicate and DCount below gives 1, not 2.
  ds->setField("Name_e", name);
  EXPECT_TRUE(conn.DExist("Items", *ds, "Name_e", ""));
  // The extra condition narrows the search: no item has an id above 5, so the duplicate is no
  // longer seen.
  EXPECT_FALSE(conn.DExist("Items", *ds, "Name_e", "Item_id > 5"));
  EXPECT_EQ(conn.DCount("Items", *ds, "Name_e"), 1);
  EXPECT_TRUE(conn.DValid("Items", *ds, {"Name_e"}));
  // All the listed fields must match in one row. The name belongs to item 1 but the record has
  // Item_id 2, so the pair is not found although the name alone is.
  EXPECT_FALSE(conn.DValid("Items", *ds, {"Item_id", "Name_e"}));
  // The result is a complete SQL literal: wrapped in single quotes, with inner single quotes
  // doubled and double quotes left as they are.
  EXPECT_EQ(Tx60AdoConnection::FieldValueAsString(*ds, "Name_e"), "'O''Brien''s \"desk\"'");
  ds->cancel();
  EXPECT_EQ(conn.DCount("Items", "*", ""), 2) << "items untouched by any of it";
}

TEST_F(OlderConnectionTest, LookupsAndScripts) {
  makeDatabase();
  Tx60AdoConnection conn;
  conn._DatabaseFile = "Sec.db";
  // The raw amounts are integers with four decimal places implied: 15000 is 1.5 and 25000 is 2.5,
  // which is why DSum below expects 4.
  conn.ExecSql("Insert Into Items (Item_id, Name_e, Amount) Values (1, 'a', 15000), (2, 'b', 25000)");
  // The lookups run while this array is being built, so they see just the two rows inserted above.
  // Blank criteria mean no filter, and a sum over no rows is 0, not null.
  struct Case {
    const char* label;
    db::Value got;
    db::Value expected;
  } cases[] = {
      {"DLookup with blank criteria", conn.DLookup("Items", "Name_e", "   "), db::Value("a")},
      {"DMax", conn.DMax("Items", "Item_id", ""), db::Value(2)},
      {"DFirst", conn.DFirst("Items", "Name_e", ""), db::Value("a")},
      {"DSum of money", conn.DSum("Items", "Amount", ""), db::Value(*db::Money::parse("4"))},
      {"DSum over no rows", conn.DSum("Items", "Amount", "Item_id > 9"), db::Value(0)},
      {"a failing lookup keeps 0", conn.DLookup("No_Table", "X", ""), db::Value(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label << ": " << c.got.toText();

  // The second insert repeats key 1 and fails. With true both statements share a transaction, so
  // item 3 is undone and the count stays 2; with false item 3 is kept and the count becomes 3.
  EXPECT_FALSE(conn.Exec("Insert Into Items (Item_id) Values (3); Insert Into Items (Item_id) Values (1)", true));
  EXPECT_EQ(conn.DCount("Items", "*", ""), 2) << "rolled back as one";
  EXPECT_FALSE(conn.Exec("Insert Into Items (Item_id) Values (3); Insert Into Items (Item_id) Values (1)", false));
  EXPECT_EQ(conn.DCount("Items", "*", ""), 3) << "without a transaction the first stays";
  EXPECT_TRUE(conn.FieldExists("items", "NAME_E"));
  EXPECT_FALSE(conn.FieldExists("Items", "Nothing"));
}

TEST_F(OlderConnectionTest, PropertiesAndAMissingFile) {
  Tx60AdoConnection conn;
  // A blank identifier falls back to "Data path", the INI key under which the other tests find the
  // folder.
  conn.Set_Identifier("  ");
  EXPECT_EQ(conn._Identifier(), "Data path");
  conn.Set_DataPassword("s3cret");
  EXPECT_EQ(conn._DataPassword(), "s3cret");
  // The key is kept in the temporary folder and must be the same for sealing and reading back, so
  // one object serves both.
  const secrets::SecretKey key = secrets::SecretKey::loadOrCreate(home.path());
  const std::string stored = conn.StoredDataPassword(key);
  EXPECT_TRUE(stored.starts_with("enc1:")) << "saved sealed";
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  struct Case {
    const char* label;
    std::string stored;
    const char* plain;
  } cases[] = {
      {"sealed", stored, "s3cret"},
      {"letter pairs", EncodeLetterPairs("old pass"), "old pass"},
      {"sealed under another key reads as nothing", "enc1:AAAA", ""},
  };
  // One setter accepts both stored forms. The cases share a connection, so the last one also shows
  // that an unreadable value clears the password left by the case before it.
  for (const Case& c : cases) {
    conn.SetStoredDataPassword(key, c.stored);
    EXPECT_EQ(conn._DataPassword(), c.plain) << c.label;
  }
  // The setter refuses anything that isn't a plain table name by throwing, before any statement
  // could be built from it.
  EXPECT_THROW(conn.Set_TablePerm("sec_Perm; Drop Table x"), std::invalid_argument);
  // SQLite can create a file on opening, so the test makes sure that a wrong file name gives a
  // failed open and no new, empty database.
  conn._DatabaseFile = "Missing.db";
  EXPECT_FALSE(conn.OpenDatabase());
  EXPECT_FALSE(conn.Connected());
  EXPECT_FALSE(std::filesystem::exists(dataFolder / "Missing.db")) << "nothing is created";
}

TEST(Tx60Security, ReferencesNeverDangle) {
  // The connection and one component are held by pointers so the test can end them in a chosen
  // order, while b outlives both.
  auto conn = std::make_unique<Tx60AdoConnection>();
  auto a = std::make_unique<Tx60AdoSecurity>("a");
  Tx60AdoSecurity b("b");
  a->SetConnection(conn.get());
  b.SetConnection(conn.get());
  EXPECT_EQ(conn->Securities().size(), 2u);
  // A component destroyed first must take itself off the connection's list, leaving only b.
  a.reset();
  ASSERT_EQ(conn->Securities().size(), 1u);
  EXPECT_EQ(conn->Securities()[0], &b);
  // In the other order, the connection must clear the pointer in the components still attached, so
  // b ends up with none.
  conn.reset();
  EXPECT_EQ(b.Connection(), nullptr);
}

}  // namespace
