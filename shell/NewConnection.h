// The server-side work of the new-connection wizard: who may run it, the
// checks of its pages, and the three ways to finish (a new database, an
// existing one, the migration of an uploaded SQLite file), each ending with
// the data source saved for the next session.
//
// Invariants:
//  1. Only a session from the server machine itself (a loopback address),
//     or any session while no data source is configured, may run the wizard.
//  2. Every check of a page is made here again, whatever the browser
//     checked: the name filter, the required fields, the size of an upload.
//  3. The uploaded file is moved out of the session into a private folder of
//     the program ("temp/migration", mode 0700; the file 0600, a name of
//     ours) and deleted by the migration, whatever its outcome.
//  4. The migration runs as a job; the data source is saved by the job when
//     it succeeds, so a wizard or session that is gone by then loses nothing.
//  5. No password is kept or logged; integrated security stores no user and
//     no password.
#pragma once

#include "components/MsgHolder.h"
#include "core/store/ConnectionSettings.h"
#include "core/session/Jobs.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- The catalogue DBDQLFx ------------------------------------------------------------

// Items 1 to 22, in order; engine names as this system's (PostgreSQL for
// the server engine, SQLite for the file engine).
std::span<const MsgItem> DBDQLFxItems();
// The text of item `number` in the language; "" for a number it lacks.
std::string DBDQLFxText(int number, bool arabic);

// ---- Who may run it --------------------------------------------------------------------

inline constexpr std::string_view WizardRefusedTextEn =
    "A new connection can only be made from the server machine itself.";
inline constexpr std::string_view WizardRefusedTextAr = "لا يمكن إنشاء اتصال جديد إلا من جهاز الخادم نفسه.";

// 127.0.0.0/8, ::1 and their IPv4-mapped forms.
bool IsLoopbackAddress(std::string_view address);
// "DataSource" of [Connection] in "Tallorix.ini" names one, or "Host" names a server.
bool IsDataSourceConfigured();
// Invariant 1.
bool ConnectionWizardAllowed(std::string_view clientAddress);

// ---- Pages -------------------------------------------------------------------------------

// The administrator account that a new database receives: the group
// "Administrators المديرين", the user "Admin" and the preset administrator
// password (entering page 2).
void WizardTakeAdministrator(TMMConnectionSettings& settings);

// Page 2 "Next": 0 when the server answers with this login on its
// maintenance database; else the item to show: 3 no server name, 4 no user
// name with a specific login, 5 (integrated security) or 6 (specific login)
// when the connection fails.
int WizardCheckServer(const TMMConnectionSettings& settings);

// The databases that "Choose Existed Database" offers: those of the server
// that take connections and are no templates, by name. Empty when the
// server cannot be reached.
std::vector<std::string> WizardDatabaseList(const TMMConnectionSettings& settings);

// ---- Finish ------------------------------------------------------------------------------

struct WizardOutcome {
  bool ok = false;
  int item = 0;                // the catalogue item shown, 0 for none
  std::string message;         // what to show (the item's text, and more)
  std::shared_ptr<Job> job;    // the migration, when one was started
};

// "Create New Database": 8 without a description, 9 without a name (or a
// name the filter refuses), 11 when a database of that name exists; then the
// creation with the administrator account, and on success the data source
// saved. A failed creation's message is the server's with the creation text.
WizardOutcome WizardCreateDatabase(TMMConnectionSettings& settings, std::string_view description,
                                   std::string_view name, bool arabic);

// "Choose Existed Database": 8, 12 without a choice, 18 for a name not in
// `offered`, 19 when it cannot be opened or holds no accounting tables; on
// success the data source saved.
WizardOutcome WizardChooseDatabase(TMMConnectionSettings& settings, std::string_view description,
                                   std::string_view name, const std::vector<std::string>& offered, bool arabic);

struct WizardMigration {
  std::string description;
  std::filesystem::path source;      // TakeMigrationUpload's file ("" none)
  std::string adminPassword;         // as typed
  bool adminNameTicked = false;
  std::string adminName;             // used when ticked, else "Admin"
  std::string databaseName;          // the new PostgreSQL database
  std::filesystem::path coreLog;     // the data folder's log
};

// "Migration existed Access DB to SQL DB": 8, 20 without a source, 22 with
// the box ticked and no name, 21 when the typed password is not the
// source's administrator password, 9, 11; then the migration job on `jobs`
// (ok, with the job; its end message says how it went).
WizardOutcome WizardMigrate(TMMConnectionSettings& settings, const WizardMigration& request, bool arabic,
                            JobManager& jobs);

// Step 5 of Finish: the settings into "Database.ini" and "DataSource" of
// [Connection] in "Tallorix.ini". False when a write failed.
bool SaveWizardDataSource(TMMConnectionSettings& settings);

// ---- The upload ------------------------------------------------------------------------

inline constexpr std::uintmax_t MigrationUploadLimit = 10485760;

// Moves an uploaded file into the program's private migration folder
// (invariant 3). Empty path and `error` (in the language) set when it is
// larger than the limit or cannot be moved (the upload is deleted then too).
std::filesystem::path TakeMigrationUpload(const std::filesystem::path& uploaded,
                                          const std::filesystem::path& programFolder, std::string& error,
                                          bool arabic = false);
