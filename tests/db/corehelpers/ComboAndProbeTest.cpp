// Combos filled from a statement in the session language, their codes read
// back; and the engine probe that writes its INI keys at login.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include "components/Utils.h"
#include "core/session/ComboFill.h"
#include "core/store/ConnectionSettings.h"

#include <string>
#include <vector>

namespace corehelpers {
namespace {

class HelperComboTest : public HelpersTest {};

// The expected items are built from the same statement as the combo, so the test does not depend
// on the names in the sample data. Each item is the code, a colon with a space, and the name in
// the chosen language.
TEST_P(HelperComboTest, ItemsTakeTheNameOfTheSessionLanguage) {
  const char* sql = "Select Item_id, Name_a, Name_e From LCCard Where Item_id In (1, 2) Order By Item_id";
  auto rs = db().query(sql);
  ASSERT_EQ(rs.size(), 2u);
  for (bool arabic : {true, false}) {
    SCOPED_TRACE(arabic ? "Arabic" : "English");
    web::ComboBox combo("cb");
    // The old item shows that filling replaces the list and does not add to it.
    combo.setItems({"stale"});
    ASSERT_TRUE(FillCombo(conn(), arabic, combo, sql, "Item_id", "Name_a", "Name_e"));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < rs.size(); ++i)
      expected.push_back(rs.value(i, "Item_id").toText() + ": " + rs.value(i, arabic ? "Name_a" : "Name_e").toText());
    EXPECT_EQ(combo.items(), expected);
  }
  web::ComboBox combo("cb");
  combo.setItems({"stale"});
  // A failing statement returns false and still empties the list, so a combo never offers items
  // left from an earlier fill.
  EXPECT_FALSE(FillCombo(conn(), false, combo, "Select Nope From NoSuchTable", "A", "B", "C"));
  EXPECT_EQ(combo.count(), 0);
}

TEST_ON_BOTH_ENGINES(HelperComboTest);

// The code is the text up to the first colon. A colon at the very start is skipped, so ":7: Lead"
// gives "7", and a text without one is its own code.
TEST(ComboCodes, CodeIsTheTextBeforeTheColon) {
  struct Case {
    const char* item;
    const char* code;
  };
  const std::vector<Case> cases = {{"12: Cash", "12"}, {":7: Lead", "7"}, {"no colon", "no colon"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(ComboItemCode(c.item), c.code);
  }
  web::ComboBox combo("cb");
  EXPECT_EQ(GetComboCode(combo), "0");  // nothing selected
  // "12: Twelve" stands before "2: Two" on purpose: a search for "2" that accepted any item
  // containing it would stop at the wrong one.
  combo.setItems({"1: One", "12: Twelve", "2: Two"});
  EXPECT_EQ(SelectComboCode(combo, "2"), 2);
  EXPECT_EQ(GetComboCode(combo), "2");
  // No such code: 0 and the selection stays.
  EXPECT_EQ(SelectComboCode(combo, "3"), 0);
  EXPECT_EQ(GetComboCode(combo), "2");
}

// The probe reads the program folder's INI, so each case runs in a program
// folder of its own.
class EngineProbeTest : public ::testing::Test {
protected:
  testsupport::TempDir home;
  testsupport::TempDir data;
  // Sends the program folder's INI to this test's own folder. It has to happen before the first
  // INI access, which would otherwise go to another folder.
  void SetUp() override { InitLibraryPaths(home.path()); }

  // Two writes are needed: the settings go to the data folder under the name "books", and the
  // program's INI then names "books" as the data source. Without the second, the probe finds
  // nothing configured.
  void configure(TMMDBEnginType engine) {
    TMMConnectionSettings s;
    s.DataFolder = data.path();
    s.DatabaseName = "books";
    s.EngineType = engine;
    s.ConnectionType = dbctServer;
    s.ServerName = "localhost";
    s.DataPath = "db/";
    ASSERT_TRUE(s.SaveDBSettings());
    WriteIni("Connection", "DataSource", "books");
  }
};

TEST_F(EngineProbeTest, ConfiguredEngineOverrulesTheStoredKeys) {
  struct Case {
    const char* label;
    std::optional<TMMDBEnginType> engine;  // nullopt: no data source configured
    const char* storedIsAccess;            // "" when the key is missing
    bool isAccess;
    const char* dbType;
  };
  const std::vector<Case> cases = {
      {"file engine configured", etAccess, "0", true, "1"},
      {"server engine configured", etSQLServer, "1", false, "2"},
      {"nothing configured: the stored flag stands", std::nullopt, "1", true, "1"},
      {"nothing configured and nothing stored", std::nullopt, "", false, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both files are removed so that neither the flags nor the data source of the row before can
    // decide this one.
    std::filesystem::remove(IniFileName());
    std::filesystem::remove(data.path() / "Database.ini");
    if (c.engine) configure(*c.engine);
    // Tests the first character, so an empty text writes nothing and the key stays missing.
    if (*c.storedIsAccess) WriteIni("AppDBType", "IsAccess", c.storedIsAccess);
    // The probe has three results: true, false, or no value when nothing is configured. It must
    // give no value even when the stored flag is "1", since only InitDBType falls back to that
    // flag.
    EXPECT_EQ(ProbeDBType(data.path()), c.engine ? std::optional<bool>(*c.engine == etAccess) : std::nullopt);
    // This call settles the engine and writes the keys read below. With a server engine configured
    // and "1" stored, it returns false and leaves DBType "2" and IsAccess "0". With nothing known
    // it also ends at the server engine.
    EXPECT_EQ(InitDBType(data.path()), c.isAccess);
    EXPECT_EQ(IsAccessDatabase(), c.isAccess);
    EXPECT_EQ(ReadIni("AppDBType", "DBType", ""), c.dbType);
    EXPECT_EQ(ReadIni("AppDBType", "IsAccess", ""), c.isAccess ? "1" : "0");
  }
}

}  // namespace
}  // namespace corehelpers
