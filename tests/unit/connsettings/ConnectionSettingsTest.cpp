// Connection settings: the two stored forms read and written, protected values
// in their three forms, rewriting only on change, and the connection
// parameters and names derived from settings.
#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/store/DBUpgrade.h"
#include "platform/db/Error.h"
#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a new fixture and so its own folder tree: the program folder with its INI file
// and, inside it, the data folder with Database.ini. Tests write these files, run the settings
// code on them and read the files back.
class ConnSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    program_ = tmp_.path() / "program";
    data_ = program_ / "files";
    // This creates the program folder as well, since data_ lies inside it. Both must exist before
    // a test writes an INI file or asks for the key.
    fs::create_directories(data_);
    InitLibraryPaths(program_);
  }

  // Loaded anew on each call from the program folder. The tests rely on getting the same key every
  // time: values sealed by the helper must open in the settings code, and values it saves must
  // open here.
  secrets::SecretKey key() const { return secrets::SecretKey::loadOrCreate(program_); }
  std::string seal(std::string_view plain) const { return secrets::seal(key(), plain); }

  // "{seal:text}" becomes the sealed form of text under the installation's key.
  std::string expand(std::string text) const {
    // The marker "{seal:" is 6 characters long. In "{seal:acct}" at 0 the brace is at 10, so 4
    // characters from position 6 are sealed and all 11 are replaced. Each marker needs its closing
    // brace, and the plain text cannot contain one, as the first brace ends it.
    for (std::size_t at; (at = text.find("{seal:")) != std::string::npos;) {
      std::size_t end = text.find('}', at);
      text.replace(at, end - at + 1, seal(text.substr(at + 6, end - at - 6)));
    }
    return text;
  }

  void writeFile(const fs::path& file, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the code under test opens it.
    std::ofstream(file, std::ios::binary) << expand(text);
  }

  static std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The inode number identifies the file itself rather than its contents, so it shows whether a
  // save put a new file in place, even one with the same text.
  static ino_t inodeOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  }

  TMMConnectionSettings fresh() const {
    TMMConnectionSettings s;
    s.InitConn();
    // Set here because InitConn leaves DataFolder alone, and the tests place Database.ini in that
    // folder.
    s.DataFolder = data_;
    return s;
  }

  fs::path ini() const { return program_ / "Tallorix.ini"; }
  fs::path dbIni() const { return data_ / "Database.ini"; }

  testsupport::TempDir tmp_;
  fs::path program_;
  fs::path data_;
};

// --- ReadDBSettings ------------------------------------------------------------

struct Expect {
  // True only when the program INI's Host decided the connection. A data source found in
  // Database.ini still gives false, so false alone does not mean that nothing was read; the fields
  // have to be checked.
  bool result;
  std::string DatabaseName;
  std::string Description;
  TMMDBEnginType EngineType;
  TMMDBConnectionType ConnectionType;
  bool Persist_Security_Info;
  std::string ServerName;
  std::string SQLUsr;
  std::string SQlpasswrd;
  // Expected to stay "before/" when a server engine is read, since that engine does not use the
  // path.
  std::string DataPath;
};

struct SettingsReadCase {
  const char* label;
  const char* programIni;  // "" for no file
  // An empty text means no file here too, as the loop looks at the first character only.
  const char* databaseIni;
  // The name asked for. It selects the section in Database.ini, and has no effect when Host wins.
  const char* dbName;
  Expect expect;
};

// Form 1 is the program INI's [Connection] section, used when Host is present and not "***"; it
// sets a server connection and overrides both the name asked for and Database.ini. Form 2 is the
// section of Database.ini with the asked name. A protected value may be sealed, in letter pairs or
// in clear. Values from [ConnectionDefaults] may be sealed too, but letter pairs there are taken
// literally: "BEBE" stays "BEBE", while the same text under [Connection] reads as "AA".
TEST_F(ConnSettingsTest, ReadDBSettingsFromEitherStoredForm) {
  // Every case starts from InitConn with Description "before" and DataPath
  // "before/", to see what a read leaves alone.
  const SettingsReadCase cases[] = {
      {"Host wins: form 1, protected user sealed, password in letter pairs",
       "[Connection]\nHost=db.example:5433\nData source=books\nUser name={seal:acct}\nPassword=BEBE\n",
       "[books]\nEngine=1\nDataPath=/elsewhere/\n", "books",
       {true, "books", "before", etSQLServer, dbctServer, false, "db.example:5433", "acct", "AA", "before/"}},
      {"Host wins whatever name is asked for",
       "[Connection]\nHost=srv\nData source=ledger\nUser name=clearuser\nPassword=clear pass\n",
       "[other]\nEngine=1\n", "other",
       {true, "ledger", "before", etSQLServer, dbctServer, false, "srv", "clearuser", "clear pass", "before/"}},
      {"Host without Data source gives a blank name",
       "[Connection]\nHost=srv\n", "", "",
       {true, "", "before", etSQLServer, dbctServer, false, "srv", "", "", "before/"}},
      {"missing user and password take the installation's defaults as written",
       "[Connection]\nHost=srv\nData source=b\n[ConnectionDefaults]\nUser name=BEBE\nPassword={seal:dflt}\n", "",
       "", {true, "b", "before", etSQLServer, dbctServer, false, "srv", "BEBE", "dflt", "before/"}},
      {"a clear default password is not decoded", "[Connection]\nHost=srv\n[ConnectionDefaults]\nPassword=BEBE\n",
       "", "", {true, "", "before", etSQLServer, dbctServer, false, "srv", "", "BEBE", "before/"}},
      {"Host *** means form 2",
       "[Connection]\nHost=***\n", "[Data Sources]\nbooks=0\n[books]\nDescription=Main\nEngine=1\nDataPath=/srv/x/\n",
       "books", {false, "books", "Main", etAccess, dbctNone, false, "", "", "", "/srv/x/"}},
      {"no program INI at all", "", "[books]\nEngine=1\nDataPath=/d/\n", "books",
       {false, "books", "", etAccess, dbctNone, false, "", "", "", "/d/"}},
      {"section missing: nothing changes", "", "[books]\nEngine=1\n", "ledger",
       {false, "", "before", etNone, dbctNone, false, "", "", "", "before/"}},
      {"no Database.ini", "", "", "books", {false, "", "before", etNone, dbctNone, false, "", "", "", "before/"}},
      {"empty name finds no section", "", "[]\nEngine=1\n", "",
       {false, "", "before", etNone, dbctNone, false, "", "", "", "before/"}},
      {"Engine missing reads as the file engine", "", "[books]\nDescription=d\nDataPath=/a/\n", "books",
       {false, "books", "d", etAccess, dbctNone, false, "", "", "", "/a/"}},
      {"file engine ignores server keys left from before", "",
       "[books]\nEngine=1\nServerName=BGCGDG\nSQLUsr=BEBE\npassword=BEBE\nDataPath=/a/\n", "books",
       {false, "books", "", etAccess, dbctNone, false, "", "", "", "/a/"}},
      {"server engine: letter-pair server, sealed user, letter-pair password", "",
       "[pg]\nDescription=Server\nEngine=2\nConnectionType=2\nPersist_Security_Info=0\nServerName=BGCGDG\n"
       "SQLUsr={seal:acct}\npassword=BE\nDataPath=/ignored/\n",
       "pg", {false, "pg", "Server", etSQLServer, dbctServer, false, "abc", "acct", "A", "before/"}},
      {"server engine: clear legacy values and defaults", "", "[pg]\nEngine=2\nSQLUsr=alice\npassword=s3cret!\n",
       "pg", {false, "pg", "", etSQLServer, dbctClient, false, "", "alice", "s3cret!", "before/"}},
      {"server engine: integrated security, server typed in clear", "",
       "[pg]\nEngine=2\nPersist_Security_Info=1\nServerName=localhost:5432\n", "pg",
       {false, "pg", "", etSQLServer, dbctClient, true, "localhost:5432", "", "", "before/"}},
      {"keys in any letter case", "",
       "[PG]\nENGINE=2\nconnectiontype=2\nSERVERNAME=BGCGDG\nsqlusr={seal:u}\nPASSWORD={seal:p}\n", "pg",
       {false, "pg", "", etSQLServer, dbctServer, false, "abc", "u", "p", "before/"}},
      {"a sealed value from another installation reads as empty", "",
       "[pg]\nEngine=2\npassword=enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n", "pg",
       {false, "pg", "", etSQLServer, dbctClient, false, "", "", "", "before/"}},
      {"an engine number of no engine reads as none", "", "[x]\nEngine=300\n", "x",
       {false, "x", "", etNone, dbctNone, false, "", "", "", ""}},
      {"Windows data path made ours", "", "[books]\nEngine=1\nDataPath=data\\books\\\n", "books",
       {false, "books", "", etAccess, dbctNone, false, "", "", "", "data/books/"}},
  };
  for (const SettingsReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share one folder, so both files go first. A Host left from an earlier case would
    // win over any Database.ini written later.
    fs::remove(ini());
    fs::remove(dbIni());
    if (*c.programIni) writeFile(ini(), c.programIni);
    if (*c.databaseIni) writeFile(dbIni(), c.databaseIni);

    TMMConnectionSettings s = fresh();
    // These marks come after fresh(), because InitConn would empty them again.
    s.Description = "before";
    s.DataPath = "before/";
    bool result = s.ReadDBSettings(c.dbName);
    EXPECT_EQ(result, c.expect.result);
    EXPECT_EQ(s.DatabaseName, c.expect.DatabaseName);
    EXPECT_EQ(s.Description, c.expect.Description);
    EXPECT_EQ(s.EngineType, c.expect.EngineType);
    EXPECT_EQ(s.ConnectionType, c.expect.ConnectionType);
    EXPECT_EQ(s.Persist_Security_Info, c.expect.Persist_Security_Info);
    EXPECT_EQ(s.ServerName, c.expect.ServerName);
    EXPECT_EQ(s.SQLUsr, c.expect.SQLUsr);
    EXPECT_EQ(s.SQlpasswrd, c.expect.SQlpasswrd);
    // The path separates three outcomes: the file engine replaces it, the server engine leaves
    // "before/", and an unknown engine number such as 300 empties it.
    EXPECT_EQ(s.DataPath, c.expect.DataPath);
  }
}

TEST_F(ConnSettingsTest, UnreadableDatabaseIniGivesFalseAndChangesNothing) {
  // A plain existence check would succeed on this folder while reading it as a file fails. Nothing
  // here catches exceptions, so a throw would fail the test as well.
  fs::create_directory(dbIni());  // a folder where the file should be
  TMMConnectionSettings s = fresh();
  EXPECT_FALSE(s.ReadDBSettings("books"));
  EXPECT_EQ(s.DatabaseName, "");
  EXPECT_EQ(s.EngineType, etNone);
}

// InitConn clears what a read fills in and keeps what the caller supplies: the administrator's
// name, the user data flag and the data folder. Code that sets those three before InitConn depends
// on this.
TEST_F(ConnSettingsTest, InitConnEmptiesStoredFieldsAndKeepsTheOthers) {
  TMMConnectionSettings s;
  s.DatabaseName = "n";
  s.Description = "d";
  s.EngineType = etSQLServer;
  s.DataPath = "/p/";
  s.ConnectionType = dbctServer;
  s.Persist_Security_Info = true;
  s.ServerName = "srv";
  s.SQLUsr = "u";
  s.SQlpasswrd = "p";
  s.AdminUserName = "Admin";
  s.InitUSerData = true;
  s.DataFolder = "/data";
  s.InitConn();
  // The joined text is empty only if all six fields are, so one comparison covers them.
  EXPECT_EQ(s.DatabaseName + s.Description + s.DataPath + s.ServerName + s.SQLUsr + s.SQlpasswrd, "");
  EXPECT_EQ(s.EngineType, etNone);
  EXPECT_EQ(s.ConnectionType, dbctNone);
  EXPECT_FALSE(s.Persist_Security_Info);
  EXPECT_EQ(s.AdminUserName, "Admin");
  EXPECT_TRUE(s.InitUSerData);
  EXPECT_EQ(s.DataFolder, fs::path("/data"));
}

// --- SaveDBSettings ------------------------------------------------------------

TEST_F(ConnSettingsTest, SaveWritesTheKeysOfEachEngine) {
  struct Case {
    const char* label;
    TMMDBEnginType engine;
    // Compared with the raw text in the file, before any decoding. The server name "abc" is
    // therefore expected as "BGCGDG": it is kept in letter pairs and, unlike the user and
    // password, not sealed.
    std::map<std::string, std::string> plainKeys;  // key -> exact stored text
    std::vector<std::string> sealedKeys;           // key -> sealed, opens to the field
    // Keys that belong to the other engine. Their fields are filled in as well, so a key written
    // regardless of the engine would be found.
    std::vector<std::string> absentKeys;
  };
  const Case cases[] = {
      {"file engine",
       etAccess,
       {{"Description", "Books"}, {"Engine", "1"}, {"DataPath", "/srv/data/"}},
       {},
       {"ConnectionType", "Persist_Security_Info", "ServerName", "SQLUsr", "password"}},
      {"server engine",
       etSQLServer,
       {{"Description", "Books"},
        {"Engine", "2"},
        {"ConnectionType", "2"},
        {"Persist_Security_Info", "1"},
        {"ServerName", "BGCGDG"}},
       {"SQLUsr", "password"},
       {"DataPath"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A save keeps keys of the other engine that are already in the file. Without this removal the
    // DataPath of the first case would survive into the second, where it must be absent.
    fs::remove(dbIni());
    TMMConnectionSettings s = fresh();
    s.DatabaseName = "books";
    s.Description = "Books";
    s.EngineType = c.engine;
    s.DataPath = "/srv/data/";
    s.ConnectionType = dbctServer;
    s.Persist_Security_Info = true;
    s.ServerName = "abc";
    s.SQLUsr = "acct";
    // The blank, the "=" and the non-ASCII letter would each show a value that was cut, split or
    // re-encoded on its way through the INI file.
    s.SQlpasswrd = "pa ss=wörd";
    ASSERT_TRUE(s.SaveDBSettings());

    IniFile f(dbIni());
    // Saving registers the name in two places: as a key with the value "0" under [Data Sources],
    // and as a section of its own.
    EXPECT_EQ(f.readString("Data Sources", "books", "missing"), "0");
    for (const auto& [key, value] : c.plainKeys) EXPECT_EQ(f.readString("books", key, "missing"), value) << key;
    for (const std::string& name : c.sealedKeys) {
      std::string stored = f.readString("books", name, "");
      EXPECT_TRUE(secrets::isSealed(stored)) << name;
      // Opened with the key rather than compared as text. A value that does not open becomes "?",
      // which matches neither expected secret.
      EXPECT_EQ(secrets::open(key(), stored).value_or("?"), name == "SQLUsr" ? "acct" : "pa ss=wörd") << name;
    }
    for (const std::string& key : c.absentKeys) EXPECT_FALSE(f.valueExists("books", key)) << key;
    // The password's key is written in lower case, and no credential in clear.
    std::string text = readFile(dbIni());
    if (c.engine == etSQLServer) {
      // The leading line break ties the match to the start of a line. Reading through the settings
      // would not show the spelling, because they accept keys in any letter case.
      EXPECT_NE(text.find("\npassword="), std::string::npos);
    }
    // Checked for the file engine too: it has no use for a login, so one left in the fields must
    // not reach the file in clear.
    EXPECT_EQ(text.find("acct"), std::string::npos);
    EXPECT_EQ(text.find("wörd"), std::string::npos);

    TMMConnectionSettings back = fresh();
    // A new object is used so that nothing can come from the fields just saved. The result is not
    // checked, since this form returns false even when the section is found.
    back.ReadDBSettings("books");
    EXPECT_EQ(back.EngineType, c.engine);
    EXPECT_EQ(back.Description, "Books");
    if (c.engine == etSQLServer) {
      EXPECT_EQ(back.ServerName, "abc");
      EXPECT_EQ(back.SQLUsr, "acct");
      EXPECT_EQ(back.SQlpasswrd, "pa ss=wörd");
      EXPECT_TRUE(back.Persist_Security_Info);
    } else {
      EXPECT_EQ(back.DataPath, "/srv/data/");
    }
  }
}

// The data source "books" changes from the server engine to the file engine. The save updates
// Engine and leaves ServerName behind, which is harmless on reading because the file engine
// ignores the server keys.
TEST_F(ConnSettingsTest, SaveLeavesOtherSectionsAndOtherEnginesKeysInPlace) {
  writeFile(dbIni(), "; kept\n[Data Sources]\nold=0\n[old]\nEngine=1\n[books]\nEngine=2\nServerName=BGCGDG\n");
  TMMConnectionSettings s = fresh();
  s.DatabaseName = "books";
  s.EngineType = etAccess;
  s.DataPath = "/d/";
  ASSERT_TRUE(s.SaveDBSettings());
  IniFile f(dbIni());
  EXPECT_EQ(f.readString("old", "Engine", ""), "1");
  EXPECT_EQ(f.readString("Data Sources", "old", ""), "0");
  EXPECT_EQ(f.readString("books", "ServerName", ""), "BGCGDG");
  EXPECT_EQ(f.readString("books", "Engine", ""), "1");
  // rfind with position 0 can match only at the very start, so this means that the file still
  // begins with its comment line.
  EXPECT_EQ(readFile(dbIni()).rfind("; kept\n", 0), 0u);
}

// The values themselves do not change between the read and the save, only their stored form is
// old. The save must therefore not skip a field merely because its decoded value is equal.
TEST_F(ConnSettingsTest, LegacyProtectedValuesAreSealedWhenSavedAgain) {
  writeFile(dbIni(), "[pg]\nEngine=2\nSQLUsr=alice\npassword=BE\n");
  TMMConnectionSettings s = fresh();
  s.ReadDBSettings("pg");
  // Checks the decoding first. Otherwise a wrongly read password would be sealed and only fail
  // further down.
  ASSERT_EQ(s.SQlpasswrd, "A");
  ASSERT_TRUE(s.SaveDBSettings());
  IniFile f(dbIni());
  for (const char* k : {"SQLUsr", "password"}) {
    std::string stored = f.readString("pg", k, "");
    EXPECT_TRUE(secrets::isSealed(stored)) << k;
  }
  EXPECT_EQ(secrets::open(key(), f.readString("pg", "password", "")).value_or("?"), "A");
  EXPECT_EQ(secrets::open(key(), f.readString("pg", "SQLUsr", "")).value_or("?"), "alice");
}

// The first save of each case sets the starting file and the second is the one under test. Writing
// nothing when nothing changed requires comparing against the stored secrets, not against newly
// sealed text.
TEST_F(ConnSettingsTest, SaveRewritesTheFileOnlyWhenSomethingChanged) {
  TMMConnectionSettings base = fresh();
  base.DatabaseName = "pg";
  base.Description = "Server";
  base.EngineType = etSQLServer;
  base.ConnectionType = dbctServer;
  base.ServerName = "srv";
  base.SQLUsr = "acct";
  base.SQlpasswrd = "pw";

  struct Case {
    const char* label;
    // Applied to a copy of base after base has been saved, so each case differs from the file by
    // this one field at most.
    std::function<void(TMMConnectionSettings&)> change;
    bool rewritten;
  };
  const Case cases[] = {
      {"nothing changed", [](TMMConnectionSettings&) {}, false},
      {"the password changed", [](TMMConnectionSettings& s) { s.SQlpasswrd = "pw2"; }, true},
      {"the user changed", [](TMMConnectionSettings& s) { s.SQLUsr = "other"; }, true},
      {"the description changed", [](TMMConnectionSettings& s) { s.Description = "New"; }, true},
      {"the server changed", [](TMMConnectionSettings& s) { s.ServerName = "srv2"; }, true},
      {"integrated security switched", [](TMMConnectionSettings& s) { s.Persist_Security_Info = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(dbIni());
    ASSERT_TRUE(base.SaveDBSettings());
    const std::string before = readFile(dbIni());
    const ino_t inode = inodeOf(dbIni());

    TMMConnectionSettings s = base;
    c.change(s);
    ASSERT_TRUE(s.SaveDBSettings());
    // The two checks complement each other: a new inode shows that the file was replaced even with
    // equal text, and the text shows that the change really arrived.
    EXPECT_EQ(inodeOf(dbIni()) != inode, c.rewritten);
    EXPECT_EQ(readFile(dbIni()) != before, c.rewritten);
    if (c.rewritten) {
      // Only the changed key: the sealed text of an unchanged secret is kept.
      IniFile f(dbIni());
      std::string user = f.readString("pg", "SQLUsr", "");
      // The stored user text occurs in the old file exactly when the user is the same. With only
      // the password changed, the user's sealed text must be carried over byte for byte; with user
      // "other", it must be new.
      EXPECT_EQ(before.find(user) != std::string::npos, s.SQLUsr == base.SQLUsr);
    }
  }
}

TEST_F(ConnSettingsTest, SaveFailsWithoutThrowing) {
  struct Case {
    const char* label;
    const char* name;
    // Puts a folder where Database.ini belongs, so that the write fails although the name is good.
    bool iniIsFolder;
  };
  // A data source name serves as a section name and as a key under [Data Sources], so it must be
  // valid as both. "a]b" breaks the first and "a=b" the second.
  const Case cases[] = {
      {"blank name", "  ", false},
      {"name that cannot be a section", "a]b", false},
      {"name with a line break", "a\nb", false},
      {"name with \"=\", which no key may hold", "a=b", false},
      {"name with blanks around it", " books", false},
      {"Database.ini cannot be written", "books", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // remove_all also clears a folder of that name, which the next case could not write over if
    // one were added after the last.
    fs::remove_all(dbIni());
    if (c.iniIsFolder) fs::create_directory(dbIni());
    TMMConnectionSettings s = fresh();
    s.DatabaseName = c.name;
    s.EngineType = etAccess;
    EXPECT_FALSE(s.SaveDBSettings());
    if (!c.iniIsFolder) {
      // The name has to be refused before the first write. Writing the section and then failing on
      // the key would leave a file behind.
      EXPECT_FALSE(fs::exists(dbIni())) << "a refused name left a half-saved data source";
    }
  }
}

// --- Preset administrator password --------------------------------------------

TEST_F(ConnSettingsTest, PresetAdminPasswordIsStoredSealed) {
  // No program INI exists yet, and a missing password reads as empty instead of failing.
  EXPECT_EQ(ReadPresetAdminPassword(), "");
  SavePresetAdminPassword("Xy-42_secret");
  EXPECT_EQ(ReadPresetAdminPassword(), "Xy-42_secret");
  // Read straight from the INI file, because ReadPresetAdminPassword would return the opened text
  // and hide how it is stored.
  std::string stored = IniFile(ini()).readString("NewDatabase", "AdminPassword", "");
  EXPECT_TRUE(secrets::isSealed(stored));
  EXPECT_EQ(readFile(ini()).find("Xy-42_secret"), std::string::npos);
  // Typed in clear by an administrator: read as it stands.
  IniFile(ini()).writeString("NewDatabase", "AdminPassword", "typed");
  // A value that is not sealed is returned unchanged, so an administrator can type the password
  // into the file by hand.
  EXPECT_EQ(ReadPresetAdminPassword(), "typed");
}

// --- Paths, names and connection parameters -------------------------------------

TEST_F(ConnSettingsTest, ParametersOfEachEngine) {
  struct Case {
    const char* label;
    TMMDBEnginType engine;
    // A port is split off only when it is unambiguous: "db.example:5433" gives host and port, and
    // "[::1]:6000" gives "::1" and 6000 with the brackets removed. "fe80::1" also ends in a colon
    // and a number, but having more than one colon and no brackets it stays whole.
    const char* server;
    bool integrated;
    const char* user;
    const char* password;
    // A keyword that should not be sent is simply left out: an empty server, user or password
    // gives no entry rather than an empty one.
    std::map<std::string, std::string> pg;  // expected keywords other than dbname and connect_timeout
  };
  const Case cases[] = {
      {"host alone", etSQLServer, "db.example", false, "u", "Pw#91", {{"host", "db.example"}, {"user", "u"}, {"password", "Pw#91"}}},
      {"host and port", etSQLServer, "db.example:5433", false, "u", "Pw#91",
       {{"host", "db.example"}, {"port", "5433"}, {"user", "u"}, {"password", "Pw#91"}}},
      {"bracketed IPv6 and port", etSQLServer, "[::1]:6000", false, "u", "", {{"host", "::1"}, {"port", "6000"}, {"user", "u"}}},
      {"bare IPv6 is all host", etSQLServer, "fe80::1", false, "", "", {{"host", "fe80::1"}}},
      {"no server: libpq's local default", etSQLServer, "", false, "u", "Pw#91", {{"user", "u"}, {"password", "Pw#91"}}},
      {"integrated security sends no login", etSQLServer, "srv", true, "u", "Pw#91", {{"host", "srv"}}},
      {"a colon without a port number is all host", etSQLServer, "srv:abc", false, "", "", {{"host", "srv:abc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TMMConnectionSettings s;
    s.EngineType = c.engine;
    s.DatabaseName = "Books";
    s.ServerName = c.server;
    s.Persist_Security_Info = c.integrated;
    s.SQLUsr = c.user;
    s.SQlpasswrd = c.password;
    db::ConnectParams p = AccountingConnectParams(s);
    EXPECT_EQ(p.engine, db::Engine::PostgreSQL);
    std::map<std::string, std::string> expected = c.pg;
    expected["dbname"] = "Books";
    // Every server connection carries this limit, which libpq takes as text in seconds, so an
    // unreachable server does not block the caller indefinitely.
    expected["connect_timeout"] = "10";
    // The whole map is compared, so a surplus keyword fails as well. This is how the integrated
    // security case shows that user and password are held back although both fields are set.
    EXPECT_EQ(p.pg, expected);
    // The second argument replaces the database name and leaves the settings alone, so the same
    // login can reach another database on that server.
    EXPECT_EQ(AccountingConnectParams(s, "postgres").pg.at("dbname"), "postgres");
    std::string described = DescribeConnection(s);
    // Searching for an empty text succeeds at position 0, so the check would fail for cases
    // without a password.
    if (*c.password) {
      EXPECT_EQ(described.find(c.password), std::string::npos);
    }
  }
}

// The file is the folder, the name and ".db", with a relative folder placed under DataFolder:
// "sub\x\" and "main" give "/data/sub/x/main.db". The name may not contain a path, or
// "../etc/passwd" would lead out of the folder.
TEST_F(ConnSettingsTest, SqliteFileStaysInItsFolder) {
  struct Case {
    const char* label;
    const char* dataPath;
    const char* name;
    std::optional<std::string> file;  // nullopt: refused
  };
  // Drive letters and UNC paths are refused instead of converted. With its backslashes turned
  // round, "C:\books\" would be an ordinary relative folder on this platform and end up inside the
  // data folder.
  const Case cases[] = {
      {"absolute folder", "/srv/books/", "main", "/srv/books/main.db"},
      {"absolute folder without the last slash", "/srv/books", "main", "/srv/books/main.db"},
      {"relative folder is inside the data folder", "sub/", "main", "/data/sub/main.db"},
      {"empty folder is the data folder", "", "main", "/data/main.db"},
      {"backslashes", "sub\\x\\", "main", "/data/sub/x/main.db"},
      {"drive letter refused", "C:\\books\\", "main", std::nullopt},
      {"UNC path refused", "\\\\server\\share\\", "main", std::nullopt},
      {"name with a slash refused", "/srv/", "../etc/passwd", std::nullopt},
      {"name \"..\" refused", "/srv/", "..", std::nullopt},
      {"empty name refused", "/srv/", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TMMConnectionSettings s;
    s.EngineType = etAccess;
    // Nothing is opened here, so the folder need not exist; only the path is worked out.
    s.DataFolder = "/data";
    s.DataPath = c.dataPath;
    s.DatabaseName = c.name;
    std::optional<fs::path> file = SqliteDatabaseFile(s);
    if (c.file) {
      // ASSERT ends the test at once, since the next line would otherwise dereference an empty
      // optional.
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->string(), *c.file);
      db::ConnectParams p = AccountingConnectParams(s);
      EXPECT_EQ(p.engine, db::Engine::SQLite);
      EXPECT_EQ(p.file.string(), *c.file);
      EXPECT_FALSE(p.create);
    } else {
      EXPECT_FALSE(file.has_value());
      // EXPECT_THROW could not look at the error's kind, hence the explicit catch. Returning
      // normally reaches ADD_FAILURE, and an exception of another type leaves the test and fails
      // it.
      try {
        AccountingConnectParams(s);
        ADD_FAILURE() << "expected a refusal";
      } catch (const db::Error& e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::Usage);
      }
    }
  }
}

// InitConn leaves the engine at etNone, so this is the state after a read that found nothing.
// Asking for parameters then has to fail loudly rather than return empty ones.
TEST_F(ConnSettingsTest, NoEngineHasNoParameters) {
  TMMConnectionSettings s;
  s.InitConn();
  EXPECT_THROW(AccountingConnectParams(s), db::Error);
}

TEST_F(ConnSettingsTest, EngineNamesAndNumbers) {
  // These numbers are stored as text under Engine in Database.ini. Renumbering the enum would make
  // existing files select a different engine.
  EXPECT_EQ(int(etNone), 0);
  EXPECT_EQ(int(etAccess), 1);
  EXPECT_EQ(int(etSQLServer), 2);
  EXPECT_EQ(EngineDisplayName(etAccess), "SQLite");
  EXPECT_EQ(EngineDisplayName(etSQLServer), "PostgreSQL");
  EXPECT_EQ(EngineDisplayName(etNone), "");
  EXPECT_EQ(ConnectionTypeCaption(dbctClient), "Client Computer");
  EXPECT_EQ(ConnectionTypeCaption(dbctServer), "Server Computer");
}

TEST_F(ConnSettingsTest, NewDatabaseNames) {
  struct Case {
    const char* label;
    std::string name;
    bool valid;
  };
  // Names are limited to 63 bytes, not letters. An Arabic letter takes two bytes in UTF-8, so at
  // most 31 of them fit. The accepted Arabic letters lie in two ranges, U+0621 to U+063A and
  // U+0641 to U+064A; tatweel, U+0640, falls just before the second one and is refused.
  const Case cases[] = {
      {"letters", "books", true},
      {"every allowed sign", "Books_2024(a)-b", true},
      {"Arabic letters", "\u062f\u0641\u062a\u0631_2024", true},
      {"first and last Arabic letters", "\u0621\u063a\u0641\u064a", true},
      {"63 bytes", std::string(63, 'a'), true},
      {"64 bytes: PostgreSQL would cut it", std::string(64, 'a'), false},
      {"empty", "", false},
      {"space", "my books", false},
      {"quote", "a\"b", false},
      {"bracket", "a]", false},
      {"semicolon", "a;b", false},
      {"slash", "a/b", false},
      {"dot", "a.b", false},
      {"Latin letters with accents", "caf\u00e9\u00c1", false},
      {"Arabic tatweel, not a letter", "\u0628\u0640", false},
      {"Arabic-Indic digit", "\u0661", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidNewDatabaseName(c.name), c.valid) << c.label;
  }
}

// --- Versions -------------------------------------------------------------------

TEST(VersionTest, ParsesThreeWholeNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<DatabaseVersion> v;
  };
  // Blanks are allowed around the whole text but not inside it, so " 4.0.2 " parses and "5. 0.5"
  // does not. Leading zeros carry no meaning: "05.00.05" equals 5.0.5. A sign, a missing or extra
  // part and a number too large to hold all give no version rather than a partial one.
  const Case cases[] = {
      {"5.0.5", DatabaseVersion{5, 0, 5}},
      {" 4.0.2 ", DatabaseVersion{4, 0, 2}},
      {"10.0.0", DatabaseVersion{10, 0, 0}},
      {"05.00.05", DatabaseVersion{5, 0, 5}},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"5.0", std::nullopt},
      {"5.0.5.1", std::nullopt},
      {"5..5", std::nullopt},
      {"5.0.x", std::nullopt},
      {"5.-1.0", std::nullopt},
      {"5. 0.5", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const Case& c : cases) {
    // Two empty optionals compare equal, so refused texts and parsed ones go through the same
    // check.
    EXPECT_EQ(ParseDatabaseVersion(c.text), c.v) << c.text;
  }
  // Numeric, not textual, order.
  EXPECT_LT(*ParseDatabaseVersion("5.0.5"), *ParseDatabaseVersion("10.0.0"));
  // As text "5.0.10" would sort before "5.0.9", which would make a newer database look older. Both
  // texts are known to parse, so the dereference is valid.
  EXPECT_LT(*ParseDatabaseVersion("5.0.9"), *ParseDatabaseVersion("5.0.10"));
}

}  // namespace
