// The settings record on both engines: a first load on an empty table, values
// that do not convert, names in any case, user rows against system rows after
// a save, sealed credentials and their older forms, and the derived firm and
// fiscal year.
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/BooksDb.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "components/Utils.h"
#include "core/session/Settings.h"
#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"

namespace {

using db::Value;
using x11test::X11ConnTest;

// Runs LoadSettings and SaveSettings on the Settings table and checks both the record and the rows
// left behind. A row belongs to a user number, with 0 for the system: a load creates the rows it
// misses and lets a user's value replace the system one, and a save keeps the two kinds apart.
// context() supplies the program folder, the secret key and the log, all held by the fixture, so
// separate loads and saves in one test share one key and one list of log lines.
class SettingsRecordTest : public X11ConnTest {
protected:
  SettingsContext context() {
    SettingsContext ctx;
    ctx.programFolder = program_.path();
    // The key is made on first use and then kept in key_. Contexts built later return the same
    // key, so a value sealed by one save can be opened by the next load.
    ctx.secretKey = [this]() -> const secrets::SecretKey& {
      if (!key_) key_.emplace(secrets::SecretKey::loadOrCreate(program_.path()));
      return *key_;
    };
    // Copies the line into a string, as the view need not stay valid after the call.
    ctx.log = [this](std::string_view line) { log_.emplace_back(line); };
    return ctx;
  }
  // Calls the provider for its side effect: key_ may still be empty, and dereferencing it then
  // would be undefined.
  const secrets::SecretKey& key() {
    context().secretKey();
    return *key_;
  }

  // User 0 makes a system row. Dept_ID is fixed at 0, the value stored() looks for as well.
  void insertRow(int id, const std::string& name, const std::string& value, int user = 0) {
    db().exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
              "VALUES (:Id, :Name, :Value, 0, :UserId)",
              {{"Id", id}, {"Name", name}, {"Value", value}, {"UserId", user}});
  }
  // The stored value of one row; nullopt when there is none.
  std::optional<std::string> stored(const std::string& name, int user) {
    // Both sides are lowered because rows created by a load carry upper-case names, while the
    // tests insert and ask for mixed case.
    db::RecordSet rs = db().query(
        "SELECT Setting_value FROM Settings WHERE lower(Setting_name) = lower(:N) AND User_ID = :U AND Dept_ID = 0",
        {{"N", name}, {"U", user}});
    if (rs.empty()) return std::nullopt;
    return rs.value(0, 0).toText();
  }
  std::int64_t rowCount() { return count("SELECT COUNT(*) FROM Settings"); }

  // Starts from a fresh record, so what it holds came from the table or a default and not from an
  // earlier load.
  TSetupDataRec load(int user) {
    TSetupDataRec rec;
    LoadSettings(conn(), rec, user, 0, context());
    return rec;
  }

  testsupport::TempDir program_;
  std::optional<secrets::SecretKey> key_;
  std::vector<std::string> log_;
};
TEST_ON_BOTH_ENGINES(SettingsRecordTest);

TEST_P(SettingsRecordTest, FirstLoadOnAnEmptyTableCreatesEveryRowWithItsDefault) {
  ASSERT_EQ(rowCount(), 0);
  const TSetupDataRec rec = load(7);

  // Row per read key: system keys under 0, user keys under 7, upper-cased.
  struct Row {
    const char* label;
    const char* name;
    int user;
    std::string value;
  };
  const std::string program = program_.path().string();
  // The system folder ends in BackUp and the user folder in Backup. That one letter is how the
  // record below shows which of the two it took.
  const std::vector<Row> rows = {
      {"version", "VERSION", 0, "5.0.5"},
      {"system backup switch", "DOBACKUP", 0, "False"},
      {"system backup folder", "BACKUPPATH", 0, program + "/BackUp/"},
      {"user backup folder", "BACKUPPATH", 7, program + "/Backup/"},
      {"system backup count", "BACKUPCOUNT", 0, "10"},
      {"user backup count", "BACKUPCOUNT", 7, "10"},
      {"firm of the user", "FIRM_ID", 7, "0"},
      {"currency noun", "CURR[2]", 7, "ريالات"},
      {"signature caption", "AUDITOR[1]", 7, "أعده"},
      {"mail port", "MAIL_PORT", 0, "587"},
      {"date format", "DATEFORMAT", 0, "dd/mm/yyyy"},
      {"pharmacy cash account", "ACCPHCASH", 0, "0"},
  };
  for (const Row& r : rows) {
    // Compares the name exactly, without lower(), which is what proves that the rows are created
    // in upper case.
    db::RecordSet rs = db().query("SELECT Setting_name, Setting_value FROM Settings WHERE Setting_name = :N AND "
                                  "User_ID = :U AND Dept_ID = 0",
                                  {{"N", std::string(r.name)}, {"U", r.user}});
    ASSERT_EQ(rs.size(), 1u) << r.label;
    EXPECT_EQ(rs.value(0, 1).toText(), r.value) << r.label;
  }
  // 3 + 4 + 3 + 3 = 13. A system key wrongly created for the user as well would raise the count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings WHERE User_ID = 7"), 13)
      << "Firm_id, Year_id, Journal_id, four nouns, three backup keys, three captions";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings WHERE User_ID NOT IN (0, 7)"), 0);
  EXPECT_EQ(count("SELECT MIN(Setting_id) FROM Settings"), 1);
  // With distinct ids starting at 1, a highest id equal to the number of rows leaves no room for a
  // gap: five rows could only be 1 to 5.
  EXPECT_EQ(count("SELECT MAX(Setting_id) FROM Settings"), rowCount()) << "ids ascend from 1 without gaps";
  EXPECT_EQ(count("SELECT Setting_id FROM Settings WHERE Setting_name = 'VERSION'"), 1) << "first key read, first id";

  EXPECT_EQ(rec.Version, "5.0.5");
  EXPECT_EQ(rec.BackupPath, program + "/Backup/") << "the user's value replaces the system one";
  EXPECT_EQ(rec.BackupCount, 10);
  EXPECT_EQ(rec.Mail_Port, 587);
  EXPECT_EQ(rec.Mail_SenderPassword, "0");
  EXPECT_EQ(rec.Curr[3], "ريالاً");
  EXPECT_EQ(rec.Auditor[2], "يعتمد ،،\r\nالمدير المالي");
  // The defaults for firm and year are 0, which name no row, so the derived fields stay empty.
  EXPECT_EQ(rec.FirmName, "") << "no firm chosen";
  EXPECT_FALSE(rec.YearStart.has_value());

  const std::int64_t before = rowCount();
  const TSetupDataRec again = load(7);
  EXPECT_EQ(rowCount(), before) << "a second load creates nothing";
  EXPECT_EQ(again, rec);
}

TEST_P(SettingsRecordTest, AValueThatDoesNotConvertTakesItsDefaultAndTheLoadGoesOn) {
  struct Case {
    const char* label;
    const char* name;
    int user;
    const char* value;
  };
  // "2x" would pass as 2 in a reader that stops at the first bad character, and 99999999999 is
  // above 2147483647, the largest 32-bit int. Both have to be refused whole.
  const Case bad[] = {
      {"port that is no number", "Mail_Port", 0, "five-eight-seven"},
      {"flag that is no flag", "DoBackup", 7, "maybe"},
      {"firm with trailing text", "Firm_id", 7, "2x"},
      {"count out of range", "BackupCount", 0, "99999999999"},
  };
  int id = 100;
  for (const Case& c : bad) insertRow(++id, c.name, c.value, c.user);
  // These three good rows sit among the bad ones, to show that a failed conversion does not end
  // the load.
  insertRow(++id, "Mail_BCC", "audit@books.example");  // read after the bad port
  insertRow(++id, "AccPhCash", "4101");                 // the last key of the load
  insertRow(++id, "TimeAM_PM", "1");                    // a number reads as a flag

  const TSetupDataRec rec = load(7);
  EXPECT_EQ(rec.Mail_Port, 587);
  EXPECT_FALSE(rec.DoBackup);
  EXPECT_EQ(rec.Firm_id, 0);
  EXPECT_EQ(rec.Mail_BCC, "audit@books.example");
  EXPECT_EQ(rec.AccPhCash, 4101);
  EXPECT_TRUE(rec.TimeAM_PM);
  for (const Case& c : bad) {
    // Looks for a line that names the key and does not hold the value, since a setting's text may
    // be private.
    const bool logged = std::any_of(log_.begin(), log_.end(), [&](const std::string& l) {
      return l.find(c.name) != std::string::npos && l.find(c.value) == std::string::npos;
    });
    EXPECT_TRUE(logged) << c.label << ": the key is logged, never the value";
    // Falling back to a default changes the record only. Writing it to the table would destroy
    // what the user had typed.
    EXPECT_EQ(stored(c.name, c.user), c.value) << c.label << ": the stored text is left as it was";
  }
}

TEST_P(SettingsRecordTest, NamesAreFoundInAnyCase) {
  insertRow(1, "dateformat", "yyyy/mm/dd");
  insertRow(2, "MAIL_host", "mail.books.example");
  const TSetupDataRec rec = load(0);
  EXPECT_EQ(rec.DateFormat, "yyyy/mm/dd");
  EXPECT_EQ(rec.Mail_Host, "mail.books.example");
  // Still one row: a lookup that missed the lower-case name would have created an upper-case
  // DATEFORMAT beside it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings WHERE lower(Setting_name) = 'dateformat'"), 1);
}

TEST_P(SettingsRecordTest, SavingAUsersRecordLeavesTheSystemRowsAlone) {
  // User 7 has a switch and a folder of its own but no count, so the load has to supply that row
  // before the save can fill it.
  insertRow(1, "DoBackup", "False");
  insertRow(2, "BackupPath", "/books/system-backups/");
  insertRow(3, "BackupCount", "4");
  insertRow(4, "DoBackup", "True", 7);
  insertRow(5, "BackupPath", "/books/user7/", 7);
  // Differs from the name in Firms on purpose: the record shows the derived name, and the save
  // must not write that over this row.
  insertRow(6, "FirmName", "Stored firm name");
  insertRow(7, "Firm_id", "1", 7);

  TSetupDataRec rec = load(7);
  EXPECT_TRUE(rec.DoBackup);
  EXPECT_EQ(rec.BackupPath, "/books/user7/");
  EXPECT_EQ(rec.FirmName, "اسم المنشأة") << "derived from firm 1";

  // Three fields kept per user and one, Mail_Host, kept for the whole system, so a single save has
  // to write to both kinds of row.
  rec.BackupPath = "/books/user7-new/";
  rec.BackupCount = 9;
  rec.Mail_Host = "smtp.books.example";
  rec.Year_id = 2;
  SaveSettings(conn(), rec, 7, 0, context());

  struct Row {
    const char* label;
    const char* name;
    int user;
    const char* value;
  };
  const Row rows[] = {
      {"system backup switch untouched", "DoBackup", 0, "False"},
      {"system backup folder untouched", "BackupPath", 0, "/books/system-backups/"},
      {"system backup count untouched", "BackupCount", 0, "4"},
      {"stored firm name not replaced by the user's firm", "FirmName", 0, "Stored firm name"},
      {"user backup switch", "DoBackup", 7, "True"},
      {"user backup folder", "BackupPath", 7, "/books/user7-new/"},
      {"user backup count", "BackupCount", 7, "9"},
      {"user fiscal year", "Year_id", 7, "2"},
      {"a system-wide field goes to the system row", "Mail_Host", 0, "smtp.books.example"},
  };
  for (const Row& r : rows) EXPECT_EQ(stored(r.name, r.user), r.value) << r.label;
  EXPECT_EQ(stored("Mail_Host", 7), std::nullopt) << "no user row for a system field";

  const TSetupDataRec next = load(7);
  EXPECT_EQ(next.Mail_Host, "smtp.books.example") << "a saved Mail_Host is read back";
  EXPECT_EQ(next.BackupPath, "/books/user7-new/");
  // A load for user 0 sees no user rows, so the folder chosen by user 7 must not appear here.
  EXPECT_EQ(load(0).BackupPath, "/books/system-backups/");
}

// For user 0 the per-user keys and the system keys are the same rows, so here the backup fields do
// reach the system values that a save for user 7 leaves alone.
TEST_P(SettingsRecordTest, SavingForUserZeroWritesTheSystemRows) {
  TSetupDataRec rec = load(0);
  rec.DoBackup = true;
  rec.BackupCount = 3;
  SaveSettings(conn(), rec, 0, 0, context());
  EXPECT_EQ(stored("DoBackup", 0), "True");
  EXPECT_EQ(stored("BackupCount", 0), "3");
  EXPECT_TRUE(load(0).DoBackup);
}

TEST_P(SettingsRecordTest, CredentialsAreStoredSealedAndOlderFormsStillRead) {
  TSetupDataRec rec = load(0);
  rec.Mail_SenderPassword = "s3cret-mail";
  // The connection string contains a password, so the whole text is sealed and not just a part of
  // it.
  rec.LinkToHotelConnStr = "Server=h;Password=hotel-pw";
  SaveSettings(conn(), rec, 0, 0, context());

  struct Sealed {
    const char* name;
    const char* plain;
  };
  for (const Sealed& s : {Sealed{"Mail_SenderPassword", "s3cret-mail"}, Sealed{"LinkToHotelConnStr", "Server=h;Password=hotel-pw"}}) {
    const std::optional<std::string> text = stored(s.name, 0);
    ASSERT_TRUE(text.has_value()) << s.name;
    EXPECT_TRUE(secrets::isSealed(*text)) << s.name << " stored as " << *text;
    // A text can carry the sealed mark and still hold the secret in clear, so this is checked
    // apart from isSealed.
    EXPECT_EQ(text->find(s.plain), std::string::npos) << s.name;
    EXPECT_EQ(secrets::open(key(), *text), s.plain) << s.name;
  }
  EXPECT_EQ(load(0).Mail_SenderPassword, "s3cret-mail");

  // Values saved by older versions.
  db().exec("UPDATE Settings SET Setting_value = :V WHERE Setting_name = 'SP_PASSWORD' AND User_ID = 0",
            {{"V", EncodeLetterPairs("pair-pw")}});
  // Neither sealed nor letter-paired: such a value has to come back exactly as it stands, blanks
  // included.
  db().exec("UPDATE Settings SET Setting_value = :V WHERE Setting_name = 'MAIL_SENDERPASSWORD' AND User_ID = 0",
            {{"V", std::string("plain pw 1")}});
  const TSetupDataRec legacy = load(0);
  EXPECT_EQ(legacy.SP_PASSWORD, "pair-pw");
  EXPECT_EQ(legacy.Mail_SenderPassword, "plain pw 1");
  // The hotel, pair and plain secrets all contain "pw" and key names such as SP_PASSWORD do not,
  // so one search covers the three.
  for (const std::string& line : log_) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
}

TEST_P(SettingsRecordTest, FirmNameAndFiscalYearAreDerived) {
  // Both firms have a year 3. A lookup by year number alone could return 2019, so the firm has to
  // be part of the match.
  run("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Stores [North] branch');"
      "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) "
      "VALUES (1, 3, '2019-01-01 00:00:00', '2019-12-31 00:00:00', 0);"
      "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) "
      "VALUES (2, 3, '2023-07-01 00:00:00', '2024-06-30 00:00:00', 0)");
  insertRow(1, "Firm_id", "2", 5);
  insertRow(2, "Year_id", "3", 5);
  const TSetupDataRec rec = load(5);
  // Square brackets in the firm's name become round ones in the record.
  EXPECT_EQ(rec.FirmName, "Stores (North) branch");
  ASSERT_TRUE(rec.YearStart.has_value());
  ASSERT_TRUE(rec.YearEnd.has_value());
  EXPECT_EQ(*rec.YearStart, *db::DateTime::fromParts(2023, 7, 1));
  EXPECT_EQ(*rec.YearEnd, *db::DateTime::fromParts(2024, 6, 30));
  // 30/06/2024 can only be read with the day first, which fixes the order of the parts.
  EXPECT_EQ(rec.YearName, "Fiscal year starts from (01/07/2023) to (30/06/2024)");
}

TEST_P(SettingsRecordTest, AClosedConnectionLoadsNothing) {
  TSetupDataRec rec;
  // A value set before the call shows that the record is left as it was, and not reset to defaults
  // when nothing can be read.
  rec.Mail_Host = "kept";
  conn().Close();
  LoadSettings(conn(), rec, 7, 0, context());
  EXPECT_EQ(rec.Mail_Host, "kept");
}

}  // namespace
