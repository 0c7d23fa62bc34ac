// Bringing an accounting database to the schema this program expects, and
// the system-wide settings rows that record where a database stands.
//
// Two numbers describe a database:
//  - the version, setting "Version" (fixed id 1), "major.minor.patch",
//    currently "5.0.5"; a database below it gets the routine script again;
//  - our own schema revision, setting "SchemaRevision", a whole number;
//    each revision is one step of ours (revision 1 widens secUsers.User_pass
//    to VARCHAR(255) and Settings.Setting_value to TEXT, for password hashes
//    and long settings, in databases made before; revision 2 rebuilds
//    Journals_2Key_3 so that it carries the amounts, and balances are summed
//    from the index alone; revision 3 adds the job claims; revision 4 the
//    functions list sec_Functions with the shipped reports; revision 5
//    Sister_Postings, the records of the sister-system posting).
//
// Invariants:
//  1. Versions compare numerically; a database that is newer than this
//     program (by version or by revision) is never moved down: nothing of it
//     is changed. A stored version that is not "n.n.n" is logged and treated
//     as older than every version.
//  2. A current database costs one settings lookup and writes nothing
//     (except the version row of a database that has none).
//  3. The steps of one upgrade and the rows that record them are written in
//     one transaction: a failure leaves the database as it was.
//  4. Settings rows are found by name (any case) under department 0 and user
//     0; a row with the fixed id and no name counts as that setting too.
#pragma once

#include "platform/db/Connection.h"

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view CurrentDatabaseVersion = "5.0.5";
inline constexpr int CurrentSchemaRevision = 6;
inline constexpr std::string_view SchemaRevisionSettingName = "SchemaRevision";

// --- Versions ------------------------------------------------------------------

struct DatabaseVersion {
  long major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const DatabaseVersion&, const DatabaseVersion&) = default;
};

// "5.0.5" -> {5, 0, 5}: exactly three parts of decimal digits (surrounding
// blanks allowed); nullopt for anything else.
std::optional<DatabaseVersion> ParseDatabaseVersion(std::string_view text);

// --- System settings rows --------------------------------------------------------

// The value of setting `name` (department 0, user 0). A missing row is
// inserted with the default, and the default is returned; a null or empty
// value gives the default. Errors: db::Error from the database.
std::string ReadSystemSetting(db::Connection& conn, int fixedId, std::string_view name,
                              std::string_view defaultValue);

// Updates the row of setting `name` (giving a nameless row its name), or
// inserts one: with Setting_id `fixedId` when that id is free (0: none
// fixed), else the highest id + 1, retried when another writer took it.
// Runs in a transaction of its own (a savepoint inside one).
void SaveSystemSetting(db::Connection& conn, int fixedId, std::string_view name, std::string_view value);

// --- The upgrade -------------------------------------------------------------------

struct UpgradeOutcome {
  std::string storedVersion;        // as found ("" when there was no row)
  int storedRevision = 0;           // as found (0 when there was no row)
  bool versionRowCreated = false;   // the lookup added the missing row
  bool versionMalformed = false;
  bool databaseIsNewer = false;     // left untouched
  bool routinesRun = false;         // the routine script ran
  bool routinesOk = true;           // ... and succeeded (its failure is only logged)
  bool revisionsApplied = false;    // our own steps ran
  bool changed() const { return routinesRun || revisionsApplied; }
};

// The upgrade of one connection's database (the work the upgrade form
// TDBUpgrade shows). Progress goes 0 .. 100 while work is done (nothing is
// reported for a current database); log lines say what was found odd (never
// a value of a secret).
class SchemaUpgrade {
public:
  using Progress = std::function<void(int percent)>;
  using Log = std::function<void(std::string_view line)>;

  explicit SchemaUpgrade(db::Connection& conn, Progress progress = {}, Log log = {});

  // Runs the upgrade as the invariants above say. Errors: db::Error when the
  // database refuses a read or a write of the upgrade (the transaction is
  // then rolled back); the routine script's own failure is logged, not thrown.
  UpgradeOutcome RunUpgrade();

private:
  void report(int percent);
  void log(const std::string& line);
  void applyRevisions(int from);

  db::Connection& conn_;
  Progress progress_;
  Log log_;
};

// Runs SchemaUpgrade on the connection.
UpgradeOutcome UpgradeDB(db::Connection& conn, SchemaUpgrade::Progress progress = {}, SchemaUpgrade::Log log = {});

// Whether UpgradeDB would change the database: its version or schema
// revision is below this program's (a malformed version counts as below) and
// it is not newer. Reads only. Errors: db::Error from the database.
bool UpgradeDue(db::Connection& conn);
