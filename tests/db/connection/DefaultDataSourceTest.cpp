// The default data source of a new installation: made once with a password
// that is shown once and kept only sealed, found again at the next start, and
// never half made.
#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/store/Schema.h"
#include "core/store/DefaultDataSource.h"
#include "platform/secrets/Password.h"
#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Calls CreateDefaultDataSource on a temporary program folder and judges it by what is on disk
// afterwards. "Tallorix.ini" in the program folder names the data source and holds the preset
// password, "Database.ini" in the data folder describes the source, and default.db is the database
// itself. SetUp has to set the library paths before a test touches the settings. The tests go from
// a first and a repeated start, through existing configuration and a preset password, to failures
// at each step and a file that was already there.
class DefaultSourceTest : public ::testing::Test {
protected:
  // The data folder lies inside the program folder, so a search of the latter covers both.
  // InitLibraryPaths is what ties the preset password functions to this folder, since they are
  // given no path.
  void SetUp() override {
    program_ = tmp_.path() / "program";
    data_ = program_ / "files";
    fs::create_directories(data_);
    InitLibraryPaths(program_);
  }

  // A new IniFile is built on every call, so a check does not reuse an object made before the
  // creation ran.
  IniFile programIni() const { return IniFile(program_ / "Tallorix.ini"); }
  IniFile databaseIni() const { return IniFile(data_ / "Database.ini"); }
  fs::path dbFile() const { return data_ / "default.db"; }

  // Reads the bytes unchanged; a file that cannot be opened gives an empty string.
  static std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Every file under the program folder holding `text`.
  std::vector<std::string> filesHolding(const std::string& text) const {
    std::vector<std::string> found;
    // Directories are skipped before any read. The search works on raw bytes, so it covers the
    // database file as well as the ini files.
    for (const auto& e : fs::recursive_directory_iterator(program_))
      if (e.is_regular_file() && readFile(e.path()).find(text) != std::string::npos)
        found.push_back(e.path().string());
    return found;
  }

  // Nothing of a default data source exists.
  void expectNothingMade() const {
    EXPECT_FALSE(fs::exists(dbFile()));
    EXPECT_FALSE(databaseIni().sectionExists("default"));
    EXPECT_FALSE(databaseIni().valueExists("Data Sources", "default"));
    EXPECT_EQ(programIni().readString("Connection", "DataSource", ""), "");
    EXPECT_FALSE(programIni().valueExists("NewDatabase", "AdminPassword"));
  }

  // Opens the database through the saved settings and not by its path, so each call also proves
  // that "Database.ini" leads to it.
  std::string adminHash() const {
    TMMConnectionSettings s;
    s.InitConn();
    s.DataFolder = data_;
    s.ReadDBSettings("default");
    auto conn = OpenAccountingConnection(AccountingConnectParams(s));
    // The table is joined to itself: u is the user's row and g the row whose User_id is u's
    // Parent_id. A user without a group therefore gives no row at all.
    db::RecordSet rs = conn->query("SELECT g.User_name AS grp, u.User_pass FROM secUsers u "
                                   "JOIN secUsers g ON g.User_id = u.Parent_id WHERE u.User_name = :n",
                                   {{"n", "Admin"}});
    EXPECT_EQ(rs.size(), 1u);
    // The EXPECT above does not stop the function, so this keeps a missing row from being read;
    // the empty result then fails the caller's password check.
    if (rs.empty()) return {};
    EXPECT_EQ(rs.value(0, "grp").asText(), "Administrators المديرين");
    return rs.value(0, "User_pass").asText();
  }

  testsupport::TempDir tmp_;
  fs::path program_;
  fs::path data_;
};

TEST_F(DefaultSourceTest, FirstStartMakesItAndTheSecondFindsIt) {
  DefaultDataSourceResult first = CreateDefaultDataSource(data_);
  ASSERT_TRUE(first.created);
  EXPECT_EQ(first.dataSource, "default");
  EXPECT_EQ(first.adminUser, "Admin");
  // The length matters for filesHolding below too: an empty password would be found in every file.
  ASSERT_GE(first.adminPassword.size(), 16u);

  // Configured in both files, as a connecting session reads them.
  EXPECT_EQ(programIni().readString("Connection", "DataSource", ""), "default");
  EXPECT_EQ(databaseIni().readString("Data Sources", "default", ""), "0");
  TMMConnectionSettings s;
  s.InitConn();
  // Set before ReadDBSettings, which is passed only the source's name and needs the folder to find
  // "Database.ini".
  s.DataFolder = data_;
  EXPECT_FALSE(s.ReadDBSettings("default"));
  EXPECT_EQ(s.DatabaseName, "default");
  EXPECT_EQ(s.EngineType, etAccess);
  EXPECT_EQ(SqliteDatabaseFile(s), dbFile());

  // The administrator's password opens the account; the preset setting
  // holds it sealed; no file holds it in clear.
  EXPECT_TRUE(secrets::verifyPassword(adminHash(), first.adminPassword));
  // Two forms of one password are kept: the hash in the database can only verify it, while the
  // sealed setting can be opened again, as ReadPresetAdminPassword shows.
  std::string preset = programIni().readString("NewDatabase", "AdminPassword", "");
  EXPECT_TRUE(secrets::isSealed(preset));
  EXPECT_EQ(ReadPresetAdminPassword(), first.adminPassword);
  EXPECT_EQ(filesHolding(first.adminPassword), std::vector<std::string>{});

  // Taken around the second start: a replaced file would normally show another inode, and one
  // written in place another modification time.
  struct stat before {};
  ::stat(dbFile().c_str(), &before);
  DefaultDataSourceResult second = CreateDefaultDataSource(data_);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.dataSource, "default");
  EXPECT_EQ(second.adminPassword, "");
  // The sealed text must be identical, so the second start neither made a new password nor sealed
  // the old one again.
  EXPECT_EQ(programIni().readString("NewDatabase", "AdminPassword", ""), preset);
  struct stat after {};
  ::stat(dbFile().c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(secrets::verifyPassword(adminHash(), first.adminPassword));
}

TEST_F(DefaultSourceTest, NothingIsMadeWhenADataSourceIsConfigured) {
  struct Case {
    const char* label;
    const char* key;
    const char* value;
    const char* found;
  };
  // Either key alone counts as configured. With only Host set there is no source name to report,
  // so the expected name is empty.
  const Case cases[] = {
      {"a data source named", "DataSource", "ledger", "ledger"},
      {"a server in Host", "Host", "db.example", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this the DataSource written by the first case would still be there in the second and
    // decide it.
    fs::remove(program_ / "Tallorix.ini");
    programIni().writeString("Connection", c.key, c.value);
    DefaultDataSourceResult r = CreateDefaultDataSource(data_);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(r.dataSource, c.found);
    EXPECT_EQ(r.adminPassword, "");
    EXPECT_FALSE(fs::exists(dbFile()));
    EXPECT_FALSE(fs::exists(data_ / "Database.ini"));
  }
}

TEST_F(DefaultSourceTest, ConfiguredPresetPasswordIsUsedAndNotShown) {
  SavePresetAdminPassword("Chosen by the operator");
  const std::string preset = programIni().readString("NewDatabase", "AdminPassword", "");
  DefaultDataSourceResult r = CreateDefaultDataSource(data_);
  ASSERT_TRUE(r.created);
  // The source was created, yet no password is returned, because only a generated one has to be
  // shown.
  EXPECT_EQ(r.adminPassword, "");
  EXPECT_TRUE(secrets::verifyPassword(adminHash(), "Chosen by the operator"));
  EXPECT_EQ(programIni().readString("NewDatabase", "AdminPassword", ""), preset);
}

TEST_F(DefaultSourceTest, FailureAtAnyStepLeavesNoDataSource) {
  struct Case {
    const char* label;
    // Empty means the hook never throws, which leaves the blocked "Database.ini" as the cause of
    // failure.
    std::optional<CreationStage> failAt;  // a stage of the database's creation
    bool databaseIniBlocked;              // or saving the data source fails
  };
  const Case cases[] = {
      {"database just made", CreationStage::DatabaseCreated, false},
      {"after the schema", CreationStage::SchemaCreated, false},
      {"after the administrators", CreationStage::UsersAdded, false},
      {"after the settings rows", CreationStage::SettingsWritten, false},
      {"after the commit", CreationStage::Committed, false},
      {"Database.ini cannot be written", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the data folder is renewed. "Tallorix.ini" carries over between cases, so anything a
    // failed attempt wrote there would also show in the next ones.
    fs::remove_all(data_);
    fs::create_directories(data_);
    // A directory under the file's name stops it from being written whatever rights the process
    // has, which file permissions would not do for root.
    if (c.databaseIniBlocked) fs::create_directory(data_ / "Database.ini");
    DatabaseCreationOptions options;
    options.afterStage = [&](CreationStage st) {
      if (c.failAt && st == *c.failAt) throw std::runtime_error("injected failure");
    };
    // Failure arrives here as an exception, unlike CreateNewDatabase, which returns it in its
    // result.
    EXPECT_THROW(CreateDefaultDataSource(data_, options), std::runtime_error);
    EXPECT_FALSE(fs::exists(dbFile()));
    EXPECT_EQ(programIni().readString("Connection", "DataSource", ""), "");
    EXPECT_FALSE(programIni().valueExists("NewDatabase", "AdminPassword"));
    if (!c.databaseIniBlocked) {
      EXPECT_FALSE(fs::exists(data_ / "Database.ini"));
    }
    // Only what the test put there.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(data_)) ++left;
    // The one entry allowed in the blocked case is the directory made above.
    EXPECT_EQ(left, c.databaseIniBlocked ? 1u : 0u);
  }
  // A later start that can succeed does.
  fs::remove_all(data_);
  fs::create_directories(data_);
  // Runs with the program folder as the six failures left it, so success shows that none of them
  // blocks a later start.
  DefaultDataSourceResult r = CreateDefaultDataSource(data_);
  EXPECT_TRUE(r.created);
  EXPECT_TRUE(secrets::verifyPassword(adminHash(), r.adminPassword));
}

TEST_F(DefaultSourceTest, UnnamedExistingFileIsNeverReplaced) {
  std::ofstream(dbFile()) << "an older database";
  // Caught by hand because the message is examined: it has to name the file in the way.
  // ADD_FAILURE throws nothing by default, so the handler does not swallow it.
  try {
    CreateDefaultDataSource(data_);
    ADD_FAILURE() << "expected a refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("default.db"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(dbFile()), "an older database");
  // The refusal must also leave the settings untouched, or the next start would take the old file
  // for a configured source.
  EXPECT_EQ(programIni().readString("Connection", "DataSource", ""), "");
  EXPECT_FALSE(programIni().valueExists("NewDatabase", "AdminPassword"));
}

}  // namespace
