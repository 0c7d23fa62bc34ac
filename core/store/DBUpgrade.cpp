// The schema upgrade and the system settings rows it reads and writes.
#include "core/store/DBUpgrade.h"

#include "components/LogFile.h"
#include "core/store/Schema.h"
#include "platform/db/Error.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace {

constexpr int kVersionSettingId = 1;
constexpr std::string_view kVersionSettingName = "Version";

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<long> parseWhole(std::string_view s) {
  s = trimBlanks(s);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool isBlankName(const db::Value& v) { return v.isNull() || v.toText().empty(); }

// The rows that can be setting `name`: by name first, then the nameless row
// of the fixed id.
db::RecordSet findSettingRows(db::Connection& conn, int fixedId, std::string_view name) {
  std::string sql =
      "SELECT Setting_id, Setting_name, Setting_value FROM Settings WHERE Dept_ID = 0 AND User_ID = 0 "
      "AND (lower(Setting_name) = lower(:name)";
  db::Params p{{"name", std::string(name)}};
  if (fixedId > 0) {
    sql += " OR (Setting_id = :id AND COALESCE(Setting_name, '') = '')";
    p.set("id", fixedId);
  }
  sql += ")";
  return conn.query(sql, p);
}

// Index of the row that is the setting: a named row wins over a nameless one.
std::optional<std::size_t> pickSettingRow(const db::RecordSet& rs, std::string_view name) {
  std::optional<std::size_t> nameless;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    const db::Value& n = rs.value(i, "Setting_name");
    if (!isBlankName(n) && db::equalsIgnoreCase(n.toText(), name)) return i;
    if (isBlankName(n) && !nameless) nameless = i;
  }
  return nameless;
}

}  // namespace

std::optional<DatabaseVersion> ParseDatabaseVersion(std::string_view text) {
  text = trimBlanks(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  DatabaseVersion v;
  long* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    // Blanks only around the whole text, not inside it.
    if (parts[i] != trimBlanks(parts[i])) return std::nullopt;
    std::optional<long> n = parseWhole(parts[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  return v;
}

std::string ReadSystemSetting(db::Connection& conn, int fixedId, std::string_view name,
                              std::string_view defaultValue) {
  db::RecordSet rs = findSettingRows(conn, fixedId, name);
  std::optional<std::size_t> row = pickSettingRow(rs, name);
  if (!row) {
    SaveSystemSetting(conn, fixedId, name, defaultValue);
    return std::string(defaultValue);
  }
  std::string value = rs.value(*row, "Setting_value").toText();
  return value.empty() ? std::string(defaultValue) : value;
}

void SaveSystemSetting(db::Connection& conn, int fixedId, std::string_view name, std::string_view value) {
  const db::Params named{{"name", std::string(name)}, {"value", std::string(value)}};
  // Two writers inserting the same setting, or taking the same highest id, at
  // one moment: the loser's insert breaks a unique index, and it tries again.
  for (int attempt = 1;; ++attempt) {
    db::Transaction tx(conn);
    try {
      std::int64_t n = conn.exec(
          "UPDATE Settings SET Setting_value = :value WHERE Dept_ID = 0 AND User_ID = 0 "
          "AND lower(Setting_name) = lower(:name)",
          named);
      if (n == 0 && fixedId > 0) {
        db::Params p = named;
        p.set("id", fixedId);
        n = conn.exec(
            "UPDATE Settings SET Setting_value = :value, Setting_name = :name WHERE Dept_ID = 0 AND User_ID = 0 "
            "AND Setting_id = :id AND COALESCE(Setting_name, '') = ''",
            p);
      }
      if (n == 0) {
        db::Params p = named;
        p.set("id", fixedId);
        conn.exec(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "SELECT CASE WHEN :id > 0 AND NOT EXISTS (SELECT 1 FROM Settings WHERE Setting_id = :id "
            "AND Dept_ID = 0 AND User_ID = 0) THEN :id "
            "ELSE (SELECT COALESCE(MAX(Setting_id), 0) + 1 FROM Settings) END, :name, :value, 0, 0",
            p);
      }
      tx.commit();
      return;
    } catch (const db::Error& e) {
      tx.rollback();
      if (e.kind() != db::ErrorKind::Constraint || attempt >= 3) throw;
    }
  }
}

SchemaUpgrade::SchemaUpgrade(db::Connection& conn, Progress progress, Log log)
    : conn_(conn), progress_(std::move(progress)), log_(std::move(log)) {}

void SchemaUpgrade::report(int percent) {
  if (progress_) progress_(percent);
}

void SchemaUpgrade::log(const std::string& line) {
  if (log_) log_(line);
}

// Our own steps, from revision `from` + 1 up to the current one.
void SchemaUpgrade::applyRevisions(int from) {
  if (from < 1 && conn_.engine() == db::Engine::PostgreSQL) {
    // Revision 1: room for password hashes and long settings. SQLite does
    // not hold a text to its declared length, so there is nothing to do.
    db::RecordSet cols = conn_.query(
        "SELECT table_name, column_name, data_type, character_maximum_length FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND ((table_name = 'secusers' AND column_name = 'user_pass') "
        "OR (table_name = 'settings' AND column_name = 'setting_value'))");
    for (auto row : cols) {
      const std::string table = row["table_name"].asText();
      const bool isVarchar = row["data_type"].asText() == "character varying";
      const db::Value& length = row["character_maximum_length"];
      if (table == "secusers" && isVarchar && !length.isNull() && length.asInt() < 255)
        conn_.execRaw("ALTER TABLE secUsers ALTER COLUMN User_pass TYPE VARCHAR(255)");
      else if (table == "settings" && isVarchar)
        conn_.execRaw("ALTER TABLE Settings ALTER COLUMN Setting_value TYPE TEXT");
    }
  }
  if (from < 2) {
    // Revision 2: the index by firm, year, period and account carries the
    // amounts, so balances are summed from the index alone.
    conn_.execRaw("DROP INDEX IF EXISTS Journals_2Key_3");
    conn_.execRaw(AccountingIndexStatement(conn_.engine(), "Journals_2Key_3"));
  }
  if (from < 3) {
    // Revision 3: where exclusive background jobs claim their kind.
    CreateJobClaimsTable(conn_);
  }
  if (from < 4) {
    // Revision 4: the functions list, with the shipped reports.
    CreateFunctionsList(conn_);
  }
  if (from < 5) {
    // Revision 5: what the sister-system posting booked.
    CreateSisterPostingsTable(conn_);
  }
  if (from < 6) {
    // Revision 6: the index by firm, year, account and date carries the
    // amounts too, so the ledgers sum an account's range from the index.
    conn_.execRaw("DROP INDEX IF EXISTS Journals_2Key_1");
    conn_.execRaw(AccountingIndexStatement(conn_.engine(), "Journals_2Key_1"));
  }
}

namespace {

// What the settings rows say of a database.
struct StoredSchema {
  bool versionRowMissing = false;
  std::string storedVersion;  // as found
  std::string versionText;    // the version to judge by: a missing or empty one counts as current
  int storedRevision = 0;     // 0 when there is no row or it is no number
  std::optional<std::string> malformedRevision;
  std::optional<DatabaseVersion> version;  // nullopt: malformed
  bool isNewer = false;
  bool versionIsOld = false;
  bool revisionIsOld = false;
};

StoredSchema readStoredSchema(db::Connection& conn) {
  static const DatabaseVersion current = *ParseDatabaseVersion(CurrentDatabaseVersion);
  StoredSchema st;
  // The one lookup of a current database: both rows at once.
  db::RecordSet rs = conn.query(
      "SELECT Setting_id, Setting_name, Setting_value FROM Settings WHERE Dept_ID = 0 AND User_ID = 0 "
      "AND (lower(Setting_name) IN (lower(:version), lower(:revision)) "
      "OR (Setting_id = :id AND COALESCE(Setting_name, '') = ''))",
      {{"version", std::string(kVersionSettingName)},
       {"revision", std::string(SchemaRevisionSettingName)},
       {"id", kVersionSettingId}});
  if (std::optional<std::size_t> row = pickSettingRow(rs, kVersionSettingName)) {
    st.storedVersion = rs.value(*row, "Setting_value").toText();
    st.versionText = st.storedVersion.empty() ? std::string(CurrentDatabaseVersion) : st.storedVersion;
  } else {
    st.versionRowMissing = true;
    st.versionText = std::string(CurrentDatabaseVersion);
  }
  for (std::size_t i = 0; i < rs.size(); ++i) {
    const db::Value& n = rs.value(i, "Setting_name");
    if (isBlankName(n) || !db::equalsIgnoreCase(n.toText(), SchemaRevisionSettingName)) continue;
    std::string text = rs.value(i, "Setting_value").toText();
    std::optional<long> r = parseWhole(text);
    if (r && *r <= 1000000)
      st.storedRevision = static_cast<int>(*r);
    else
      st.malformedRevision = std::move(text);
    break;
  }
  st.version = ParseDatabaseVersion(st.versionText);
  st.isNewer = (st.version && *st.version > current) || st.storedRevision > CurrentSchemaRevision;
  st.versionIsOld = !st.version || *st.version < current;
  st.revisionIsOld = st.storedRevision < CurrentSchemaRevision;
  return st;
}

}  // namespace

bool UpgradeDue(db::Connection& conn) {
  const StoredSchema st = readStoredSchema(conn);
  return !st.isNewer && (st.versionIsOld || st.revisionIsOld);
}

UpgradeOutcome SchemaUpgrade::RunUpgrade() {
  UpgradeOutcome out;
  const StoredSchema st = readStoredSchema(conn_);
  out.storedVersion = st.storedVersion;
  out.storedRevision = st.storedRevision;
  const std::string& versionText = st.versionText;
  if (st.versionRowMissing) {
    // As a read of the setting does: the missing row is made with the default.
    SaveSystemSetting(conn_, kVersionSettingId, kVersionSettingName, CurrentDatabaseVersion);
    out.versionRowCreated = true;
  }
  if (st.malformedRevision)
    log("Database upgrade: the schema revision \"" + EscapeLogText(*st.malformedRevision) +
        "\" is not a number; the database is taken to have none");
  if (!st.version) {
    out.versionMalformed = true;
    log("Database upgrade: the stored version \"" + EscapeLogText(versionText) +
        "\" is not a version number; the database is upgraded as an older one");
  }
  out.databaseIsNewer = st.isNewer;
  if (out.databaseIsNewer) {
    log("Database upgrade: the database (version \"" + EscapeLogText(versionText) + "\", revision " +
        std::to_string(out.storedRevision) + ") is newer than this program (version " +
        std::string(CurrentDatabaseVersion) + ", revision " + std::to_string(CurrentSchemaRevision) +
        "); it is left as it is");
    return out;
  }
  const bool versionIsOld = st.versionIsOld;
  const bool revisionIsOld = st.revisionIsOld;
  if (!versionIsOld && !revisionIsOld) return out;

  report(0);
  db::Transaction tx(conn_);
  if (versionIsOld) {
    out.routinesRun = true;
    out.routinesOk = InstallAccountingRoutines(conn_);
    if (!out.routinesOk) log("Database upgrade: the routine script failed: " + EscapeLogText(conn_.lastError()));
    report(40);
  }
  if (revisionIsOld) {
    applyRevisions(out.storedRevision);
    SaveSystemSetting(conn_, 0, SchemaRevisionSettingName, std::to_string(CurrentSchemaRevision));
    out.revisionsApplied = true;
    report(70);
  }
  if (versionIsOld) SaveSystemSetting(conn_, kVersionSettingId, kVersionSettingName, CurrentDatabaseVersion);
  tx.commit();
  report(100);
  return out;
}

UpgradeOutcome UpgradeDB(db::Connection& conn, SchemaUpgrade::Progress progress, SchemaUpgrade::Log log) {
  return SchemaUpgrade(conn, std::move(progress), std::move(log)).RunUpgrade();
}
