// The schema upgrade on both engines: which stored versions are upgraded,
// which are left alone, our own revision step, and what a current database
// costs.
#include "core/store/DBUpgrade.h"
#include "core/store/Schema.h"
#include "core/session/ShippedReports.h"
#include "tests/support/BooksDb.h"
#include "core/store/DatabaseCreation.h"
#include "platform/secrets/Password.h"
#include "tests/db/connection/ConnFixture.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

using conntest::EngineFixture;

// Runs UpgradeDB on databases made to look old, current, newer or damaged, and checks the settings
// rows, routines, columns, tables and indexes afterwards. database() creates a complete database
// and empties Settings; a test then writes the Version and SchemaRevision rows it needs and may
// drop or narrow objects before the upgrade reads them. A dropped object serves as a probe: if it
// is back, the step that makes it has run. Where the engines keep such facts in different places,
// the helpers ask each in its own way.
class UpgradeTest : public EngineFixture {
protected:
  // A database with the schema and the administrators, and then its
  // Settings rows replaced by the test's.
  std::unique_ptr<db::Connection> database() {
    // newName also notes the name for TearDown, which drops the database on PostgreSQL.
    const std::string name = newName();
    TMMConnectionSettings s = settingsFor(name);
    // The user data is needed later: the revision test stores a password in the secUsers row with
    // User_id 2.
    s.InitUSerData = true;
    s.AdminGroupName = "Admins";
    s.AdminUserName = "Admin";
    s.AdminUserPass = "pw";
    DatabaseCreationResult r = CreateNewDatabase(s);
    // An ASSERT cannot be used here, because it returns without a value and this method returns a
    // connection.
    EXPECT_TRUE(r.ok) << r.error;
    auto conn = open(s);
    // Tests insert rows under fixed numbers such as 1 and 2 and count them afterwards, so the
    // table has to start empty.
    conn->execRaw("DELETE FROM Settings");
    return conn;
  }

  // Department 0 and user 0 are the pair that row() filters on, so rows written here can be found
  // there.
  static void setRow(db::Connection& c, int id, const std::string& name, const std::string& value) {
    c.exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
           "VALUES (:id, :name, :value, 0, 0)",
           {{"id", id}, {"name", name}, {"value", value}});
  }

  // The value of the row named `name` (any case), nullopt when there is none.
  static std::optional<std::string> row(db::Connection& c, const std::string& name) {
    db::RecordSet rs = c.query("SELECT Setting_value FROM Settings WHERE lower(Setting_name) = lower(:n) "
                               "AND Dept_ID = 0 AND User_ID = 0",
                               {{"n", name}});
    if (rs.empty()) return std::nullopt;
    // A duplicate that differs only in case is reported as a failure, and the first row is still
    // returned.
    EXPECT_EQ(rs.size(), 1u) << "one row per setting";
    return rs.value(0, "Setting_value").toText();
  }

  static std::int64_t rowCount(db::Connection& c) { return c.queryRaw("SELECT COUNT(*) FROM Settings").scalar().asInt(); }

  // On PostgreSQL the routines are objects of the database: one dropped
  // before shows whether the upgrade installed them again.
  bool dayNameExists(db::Connection& c) const {
    // pg_proc exists on PostgreSQL alone, so callers check the engine first. The name is in lower
    // case because PostgreSQL folds unquoted names.
    return !c.queryRaw("SELECT 1 FROM pg_proc WHERE proname = 'dayname'").empty();
  }

  // The declared size of secUsers.User_pass, and whether Setting_value is TEXT (PostgreSQL).
  static std::pair<std::int64_t, bool> widths(db::Connection& c) {
    db::RecordSet rs = c.queryRaw(
        "SELECT table_name, data_type, character_maximum_length FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND ((table_name = 'secusers' AND column_name = 'user_pass') "
        "OR (table_name = 'settings' AND column_name = 'setting_value'))");
    // A column that is not found leaves 0 or false, which then fails the comparison with a width
    // of 255 or 30.
    std::pair<std::int64_t, bool> out{0, false};
    for (auto r : rs) {
      if (r["table_name"].asText() == "secusers") out.first = r["character_maximum_length"].asInt();
      else out.second = r["data_type"].asText() == "text";
    }
    return out;
  }

  // Whether the line index `index` holds Debits and Credits (trailing
  // columns on SQLite, INCLUDE on PostgreSQL).
  bool carriesAmounts(db::Connection& c, const std::string& index) const {
    if (isPostgres()) {
      std::string def = c.query("SELECT indexdef FROM pg_indexes WHERE indexname = lower(:i)", {{"i", index}})
                            .scalar()
                            .asText();
      // PostgreSQL rebuilds the definition as text, with its names in lower case and the included
      // columns in this form.
      return def.find("INCLUDE (debits, credits)") != std::string::npos;
    }
    // SQLite has no INCLUDE, so the amounts are ordinary columns of the index; both must be
    // listed, which makes the count 2.
    return c.query("SELECT COUNT(*) AS n FROM pragma_index_info(:i) WHERE name IN ('Debits', 'Credits')",
                   {{"i", index}})
               .scalar()
               .asInt() == 2;
  }

  // Makes the database look as one made before our revisions.
  void narrowColumns(db::Connection& c) const {
    // SQLite does not enforce declared lengths, so there is nothing to narrow on it.
    if (isPostgres()) {
      c.execRaw("UPDATE secUsers SET User_pass = NULL");  // a hash is longer than the old width
      c.execRaw("ALTER TABLE secUsers ALTER COLUMN User_pass TYPE VARCHAR(30)");
      c.execRaw("ALTER TABLE Settings ALTER COLUMN Setting_value TYPE VARCHAR(500)");
    }
  }
};

TEST_P(UpgradeTest, StoredVersionDecidesWhatHappens) {
  struct Case {
    const char* label;
    std::optional<std::string> stored;  // nullopt: no Version row
    std::string after;                  // the Version row afterwards
    bool upgraded;                      // routines installed again, version written
    bool logged;                        // a line says what was odd
  };
  // Versions compare number by number: 10.0.0 is above 5.0.5 although it sorts before it as text,
  // and 05.0.05 equals it and keeps its spelling. Text that does not give three numbers counts as
  // old.
  const Case cases[] = {
      {"current", "5.0.5", "5.0.5", false, false},
      {"missing: the row is made, nothing else", std::nullopt, "5.0.5", false, false},
      {"empty value reads as the current version", "", "", false, false},
      {"older", "4.0.2", "5.0.5", true, false},
      {"one patch older", "5.0.4", "5.0.5", true, false},
      {"newer: never moved down", "5.0.6", "5.0.6", false, true},
      {"newer by number, older by text", "10.0.0", "10.0.0", false, true},
      {"the same number written differently", "05.0.05", "05.0.05", false, false},
      {"not a version: logged and taken as old", "abc", "5.0.5", true, true},
      {"two parts only: taken as old", "5.0", "5.0.5", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto conn = database();
    if (c.stored) setRow(*conn, 1, "Version", *c.stored);
    // With the revision already current, whatever the upgrade does here comes from the version
    // alone.
    setRow(*conn, 2, "SchemaRevision", std::to_string(CurrentSchemaRevision));
    // Dropped so that its return shows whether the routines were installed.
    if (isPostgres()) conn->execRaw("DROP FUNCTION DayName(bigint, bigint)");

    std::vector<int> progress;
    std::vector<std::string> lines;
    UpgradeOutcome out = UpgradeDB(
        *conn, [&](int p) { progress.push_back(p); }, [&](std::string_view l) { lines.emplace_back(l); });

    EXPECT_EQ(row(*conn, "Version"), c.after);
    EXPECT_EQ(row(*conn, "SchemaRevision"), std::to_string(CurrentSchemaRevision));
    // Two rows also when Version was missing at first: the upgrade made it beside the revision
    // row, and no case gains a third.
    EXPECT_EQ(rowCount(*conn), 2);
    if (isPostgres()) {
      EXPECT_EQ(dayNameExists(*conn), c.upgraded);
    }
    EXPECT_EQ(out.routinesRun, c.upgraded);
    EXPECT_EQ(!lines.empty(), c.logged);
    // The log line must quote the odd value as it was stored, so that a reader can tell what was
    // found.
    if (c.logged && c.stored) {
      EXPECT_NE(lines.front().find(*c.stored), std::string::npos) << lines.front();
    }
    if (c.upgraded) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.front(), 0);
      EXPECT_EQ(progress.back(), 100);
      // Progress may repeat a value but may not go back between 0 and 100.
      EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    } else {
      EXPECT_TRUE(progress.empty());
    }

    // The next connect finds nothing to do.
    UpgradeOutcome again = UpgradeDB(*conn);
    EXPECT_FALSE(again.changed());
    // Checked apart from changed(), since the first run over a database without the row makes it
    // and yet does not count as an upgrade.
    EXPECT_FALSE(again.versionRowCreated);
    EXPECT_EQ(row(*conn, "Version"), c.after);
  }
}

TEST_P(UpgradeTest, NamelessRowOfTheFixedIdIsTheVersion) {
  // Older databases made the row by id before giving it a name.
  auto conn = database();
  setRow(*conn, 1, "", "4.0.2");
  setRow(*conn, 2, "SchemaRevision", std::to_string(CurrentSchemaRevision));
  UpgradeDB(*conn);
  db::RecordSet rs = conn->queryRaw("SELECT Setting_id, Setting_name, Setting_value FROM Settings ORDER BY Setting_id");
  // Still two rows: the nameless one was given its name and no second Version was added.
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs.value(0, "Setting_id").asInt(), 1);
  EXPECT_EQ(rs.value(0, "Setting_name").asText(), "Version");
  EXPECT_EQ(rs.value(0, "Setting_value").asText(), "5.0.5");
}

TEST_P(UpgradeTest, CurrentDatabaseCostsOneLookup) {
  auto conn = database();
  setRow(*conn, 1, "VERSION", "5.0.5");  // names match in any case
  setRow(*conn, 2, "schemarevision", std::to_string(CurrentSchemaRevision));
  std::vector<std::string> statements;
  // Logging starts after the rows are written, so the list holds the statements of UpgradeDB and
  // not those of the setup.
  conn->setLog([&](std::string_view line) { statements.emplace_back(line); }, db::LogLevel::Statements);
  UpgradeOutcome out = UpgradeDB(*conn);
  // Switched off before rowCount, whose query would otherwise be added to the list.
  conn->setLog({}, db::LogLevel::None);
  EXPECT_FALSE(out.changed());
  // Version and revision are read by one statement, whichever case their names are in.
  EXPECT_EQ(statements.size(), 1u);
  EXPECT_EQ(rowCount(*conn), 2);
}

TEST_P(UpgradeTest, OwnRevisionWidensColumnsOfOlderDatabases) {
  const std::string current = std::to_string(CurrentSchemaRevision);
  // One above the current number stands for a database that a later program has already upgraded.
  const std::string newer = std::to_string(CurrentSchemaRevision + 1);
  struct Case {
    const char* label;
    std::optional<std::string> revision;  // nullopt: no row
    std::string version;
    bool applied;
    std::string revisionAfter;
    std::string versionAfter;
  };
  // In the last case the old version stays as well: a revision above our own stops the version
  // step too, not just the column changes.
  const Case cases[] = {
      {"made before our revisions", std::nullopt, "5.0.5", true, current, "5.0.5"},
      {"made before, and of an older version", std::nullopt, "4.0.2", true, current, "5.0.5"},
      {"revision not a number: taken as none", "x", "5.0.5", true, current, "5.0.5"},
      {"a newer program's revision: left alone", newer, "4.0.2", false, newer, "4.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto conn = database();
    narrowColumns(*conn);
    setRow(*conn, 1, "Version", c.version);
    if (c.revision) setRow(*conn, 2, "SchemaRevision", *c.revision);
    // A password of the old width, stored before.
    conn->exec("UPDATE secUsers SET User_pass = :p WHERE User_id = 2", {{"p", std::string(30, 'B')}});

    UpgradeOutcome out = UpgradeDB(*conn);
    EXPECT_EQ(out.revisionsApplied, c.applied);
    EXPECT_EQ(row(*conn, "SchemaRevision"), c.revisionAfter);
    EXPECT_EQ(row(*conn, "Version"), c.versionAfter);
    EXPECT_EQ(conn->queryRaw("SELECT User_pass FROM secUsers WHERE User_id = 2").scalar().asText(),
              std::string(30, 'B'));
    if (isPostgres()) {
      auto [passWidth, settingIsText] = widths(*conn);
      // The width tells the two outcomes apart: 255 once the revision has run, 30 where it was
      // left alone.
      EXPECT_EQ(passWidth, c.applied ? 255 : 30);
      EXPECT_EQ(settingIsText, c.applied);
    }
    // Both values are too long for the narrowed columns, 2,000 characters against 500 for the
    // setting, so on PostgreSQL these writes fail unless the columns were widened.
    if (c.applied) {
      // A hash fits now, and so does a long setting.
      std::string hash = secrets::hashPassword("pw");
      conn->exec("UPDATE secUsers SET User_pass = :p WHERE User_id = 2", {{"p", hash}});
      SaveSystemSetting(*conn, 0, "LongText", std::string(2000, 'x'));
      EXPECT_EQ(row(*conn, "LongText"), std::string(2000, 'x'));
    }
  }
}

TEST_P(UpgradeTest, LineIndexesCarryAmountsAfterUpgrade) {
  struct Case {
    const char* label;
    std::string index;
    std::string keysOnly;  // the index as databases before its revision have it
    std::string revision;
    bool rebuilt;
  };
  const std::string key3 = "CREATE INDEX Journals_2Key_3 ON Journals_2 (Firm_id, Year_id, Period_id, Acc_id)";
  const std::string key1 = "CREATE INDEX Journals_2Key_1 ON Journals_2 (Firm_id, Year_id, Acc_id, Journal_date)";
  // Each index is tried twice with the same keys-only form. With the current revision it stays
  // that way, which shows that the stored number decides and not the look of the index.
  const Case cases[] = {
      {"balances, revision 1: rebuilt", "Journals_2Key_3", key3, "1", true},
      {"balances, current revision: left as it is", "Journals_2Key_3", key3, std::to_string(CurrentSchemaRevision),
       false},
      {"ledger ranges, revision 5: rebuilt", "Journals_2Key_1", key1, "5", true},
      {"ledger ranges, current revision: left as it is", "Journals_2Key_1", key1,
       std::to_string(CurrentSchemaRevision), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto conn = database();
    conn->execRaw("DROP INDEX " + c.index);
    // Made again under the same name but without the amounts, as the starting point that the
    // upgrade has to recognise.
    conn->execRaw(c.keysOnly);
    setRow(*conn, 1, "Version", "5.0.5");
    setRow(*conn, 2, "SchemaRevision", c.revision);
    // A line present before the rebuild lets the sum below show that the data came through it.
    conn->exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Debits, Credits) "
               "VALUES (1, 1, 1, 1, 1101, 0, :d, 0)",
               {{"d", db::Money::fromRaw(12345)}});

    UpgradeOutcome out = UpgradeDB(*conn);
    EXPECT_EQ(out.revisionsApplied, c.rebuilt);
    EXPECT_EQ(carriesAmounts(*conn, c.index), c.rebuilt);
    // Still one index of that name, and the line is summed the same.
    EXPECT_EQ(conn->query("SELECT SUM(Debits) AS s FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1",
                          {}, {{"s", db::FieldType::Money}})
                  .scalar()
                  .asMoney(),
              db::Money::fromRaw(12345));
  }
}

TEST_P(UpgradeTest, Revision3BringsTheJobClaimsOfTheFileEngine) {
  for (const char* revision : {"2", "3"}) {
    SCOPED_TRACE(revision);
    auto conn = database();
    conn->execRaw("DROP TABLE IF EXISTS Job_Claims");
    setRow(*conn, 1, "Version", "5.0.5");
    setRow(*conn, 2, "SchemaRevision", revision);
    UpgradeDB(*conn);
    // Starting from 2 the step for revision 3 still has to run and makes the table on SQLite.
    // Starting from 3 it counts as done, so the dropped table stays away although the revision
    // moves on.
    const bool expected = !isPostgres() && std::string(revision) == "2";
    EXPECT_EQ(conn->tableExists("Job_Claims"), expected) << "only the file engine keeps claims in a table";
    EXPECT_EQ(row(*conn, "SchemaRevision"), std::to_string(CurrentSchemaRevision));
  }
}

TEST_P(UpgradeTest, Revision4BringsTheFunctionsListWithTheShippedReports) {
  // Every shipped Rep<number> template, not the English variants nor Rep415-1.
  std::vector<std::int64_t> shipped;
  for (const ShippedReportFile& f : ShippedReportFiles()) {
    const std::string name(f.name);
    // "Rep" and ".xml" take 7 characters, so a longer name leaves something between them, and that
    // must be digits alone. Rep417.xml gives 417; Rep415-1.xml is passed over for its hyphen.
    if (name.size() > 7 && name.rfind("Rep", 0) == 0 && name.ends_with(".xml") &&
        name.substr(3, name.size() - 7).find_first_not_of("0123456789") == std::string::npos)
      shipped.push_back(std::stoll(name.substr(3, name.size() - 7)));
  }
  std::sort(shipped.begin(), shipped.end());
  // Keeps the comparison below from passing on an empty or nearly empty list.
  ASSERT_GE(shipped.size(), 5u);
  for (const char* revision : {"3", "4"}) {
    SCOPED_TRACE(revision);
    auto conn = database();
    conn->execRaw("DROP TABLE IF EXISTS sec_Functions");
    setRow(*conn, 1, "Version", "5.0.5");
    setRow(*conn, 2, "SchemaRevision", revision);
    UpgradeDB(*conn);
    EXPECT_EQ(row(*conn, "SchemaRevision"), std::to_string(CurrentSchemaRevision));
    if (std::string(revision) == "4") {
      EXPECT_FALSE(conn->tableExists("sec_Functions")) << "a current database is left as it is";
      continue;
    }
    ASSERT_TRUE(conn->tableExists("sec_Functions"));
    std::vector<std::string> columns;
    for (const db::Column& c : conn->columns("sec_Functions")) {
      std::string n = c.name;
      // PostgreSQL reports the names in lower case and SQLite as they were written, so both are
      // lowered before comparing. The cast is needed because tolower is undefined for negative
      // values.
      for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      columns.push_back(n);
    }
    EXPECT_EQ(columns, (std::vector<std::string>{"func_id", "type_id", "desc_a", "desc_e", "comp_name"}))
        << "readers take the columns by position";
    std::vector<std::int64_t> listed;
    for (auto r : conn->query("SELECT Func_id FROM sec_Functions WHERE Type_id = 2 ORDER BY Func_id"))
      listed.push_back(r[0].asInt());
    // Both lists are sorted by number, so a missing, extra or doubled report shows up as a
    // difference.
    EXPECT_EQ(listed, shipped);
    EXPECT_EQ(conn->query("SELECT Desc_e FROM sec_Functions WHERE Func_id = 417").scalar().asText(), "Vouchers");

    // Run again over a row a user renamed: that row stays, nothing doubles.
    conn->exec("UPDATE sec_Functions SET Desc_e = 'Our vouchers' WHERE Func_id = 417");
    // Called directly, because UpgradeDB would skip this step now that the revision is current.
    CreateFunctionsList(*conn);
    // Counted without a type filter, so the reports must be the only entries in the table.
    EXPECT_EQ(conn->query("SELECT COUNT(*) FROM sec_Functions").scalar().asInt(),
              static_cast<std::int64_t>(shipped.size()));
    EXPECT_EQ(conn->query("SELECT Desc_e FROM sec_Functions WHERE Func_id = 417").scalar().asText(), "Our vouchers");
  }
}

TEST_P(UpgradeTest, UpgradeIsAllOrNothing) {
  // A step late in the upgrade fails; nothing of the earlier steps may stay.
  auto conn = database();
  narrowColumns(*conn);
  // An old version and no revision row: both parts of the upgrade have work to do, so there are
  // earlier steps to undo.
  setRow(*conn, 1, "Version", "4.0.2");
  // Each engine needs its own obstacle, one that lets the upgrade begin and stops it late.
  if (isPostgres()) {
    // A view over User_pass stops PostgreSQL from changing the column's
    // type: the revision step fails after the routines were installed.
    conn->execRaw("CREATE VIEW pass_view AS SELECT User_pass FROM secUsers");
    conn->execRaw("DROP FUNCTION DayName(bigint, bigint)");
  } else {
    // The version is written last, after the revision row.
    conn->execRaw(
        "CREATE TRIGGER refuse_version BEFORE UPDATE ON Settings WHEN lower(NEW.Setting_name) = 'version' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // The error must reach the caller; a failure that was merely logged would leave the program
  // working on an old schema.
  EXPECT_THROW(UpgradeDB(*conn), db::Error);
  EXPECT_EQ(row(*conn, "Version"), "4.0.2");
  // No revision row may remain, or the next upgrade would take the undone steps as finished.
  EXPECT_EQ(row(*conn, "SchemaRevision"), std::nullopt);
  if (isPostgres()) {
    // The routine dropped above was installed again during the upgrade, so its absence shows that
    // the rollback covers routines too.
    EXPECT_FALSE(dayNameExists(*conn));
    EXPECT_EQ(widths(*conn).first, 30);
  }
}

TEST_P(UpgradeTest, SystemSettingsAreFoundByNameAndMadeWhenMissing) {
  auto conn = database();
  // Rows 4 and 9 are there beforehand: one to be found under another spelling, the other to occupy
  // a number that a missing setting will ask for.
  setRow(*conn, 4, "backuppath", "/b/");
  setRow(*conn, 9, "Other", "o");
  struct Case {
    const char* label;
    int id;
    const char* name;
    const char* def;
    const char* expected;
  };
  // The cases share one database and run in order, so each sees the rows made before it.
  const Case cases[] = {
      {"found by name in another case", 4, "BackupPath", "dflt", "/b/"},
      {"missing: made with the default under its free fixed id", 3, "DoBackup", "False", "False"},
      {"missing, fixed id taken: the next id", 9, "BackupCount", "1", "1"},
      {"missing, no fixed id", 0, "Extra", "e", "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadSystemSetting(*conn, c.id, c.name, c.def), c.expected);
    // Reading a missing setting also stores it, so the default must now be found in the table.
    EXPECT_EQ(row(*conn, c.name), c.expected);
  }
  db::RecordSet ids = conn->queryRaw("SELECT Setting_id, Setting_name FROM Settings ORDER BY Setting_id");
  std::vector<std::pair<std::int64_t, std::string>> got;
  for (auto r : ids) got.emplace_back(r["Setting_id"].asInt(), r["Setting_name"].asText());
  // DoBackup gets its free number 3. BackupCount finds 9 taken and gets 10, one above the highest;
  // Extra asks for no number and gets 11.
  std::vector<std::pair<std::int64_t, std::string>> want = {
      {3, "DoBackup"}, {4, "backuppath"}, {9, "Other"}, {10, "BackupCount"}, {11, "Extra"}};
  EXPECT_EQ(got, want);

  SaveSystemSetting(*conn, 4, "BACKUPPATH", "/c/");
  EXPECT_EQ(row(*conn, "BackupPath"), "/c/");
  // Saving under a third spelling changed the existing row, so the count stays at 5.
  EXPECT_EQ(rowCount(*conn), 5);
}

TEST_ON_BOTH_ENGINES(UpgradeTest);

}  // namespace
