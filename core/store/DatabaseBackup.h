// The daily backup of a database on the server engine: one file per
// calendar month in the backup folder, "YYYYMM.bak" in pg_dump's custom
// format (pg_restore reads it), and old files beyond the configured count
// deleted.
//
// The server engine has no differential backup: every run writes a full
// backup into its month's file, replacing the earlier one of that month.
//
//   session (request, core/session/DailyBackup): settings loaded; DoBackup, folder, today's date,
//     data source and engine checked; the date-rollback question asked when
//     the server's date lies before the last backup's --> job started
//   job (own thread, own connection, exclusive per database):
//     the decision again on fresh values --> pg_dump into a temporary name
//     --> renamed over the month's file --> BackupLastDate stored
//     --> retention
//
// Invariants:
//  1. A failed run never destroys the last good backup: the dump goes to a
//     temporary name in the folder and replaces the month's file only after
//     pg_dump succeeded; a failed dump's file is deleted. After the date went
//     back, the later month's file is deleted only after the dump succeeded.
//  2. Retention deletes only regular files named six digits + ".bak" (or
//     ".zip"), oldest name first, and always keeps at least one.
//  3. The backup folder lies inside the program folder or the data folder
//     (after resolving); any other BackupPath is refused with a log line,
//     and the first session of the day is told so.
//  4. One backup per database at a time, across processes (the job kind is
//     exclusive), and the job decides again under its claim, so two sessions
//     starting on one day make one backup.
#pragma once

#include "core/store/ConnectionSettings.h"
#include "platform/db/Connection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view DateRollbackQuestionEn =
    "System date has been changed, To make a new backup every backups with future dates will be deleted";
inline constexpr std::string_view DateRollbackQuestionAr =
    "تم تعديل تاريخ النظام .لعمل نسخة إحتياطية جديدة  سيتم حذف النسخ الاحتياطية فى التواريخ المتقدمة ";

inline constexpr std::string_view BackupJobKind = "DailyBackup";
inline constexpr int BackupLastDateSettingId = 5;
inline constexpr std::string_view BackupLastDateSettingName = "BackupLastDate";

// ---- The decision --------------------------------------------------------------------

enum class BackupAction {
  Nothing,             // today's backup exists (T = L and the month's file is there)
  Full,                // back up into the month's file
  AskRollback,         // T < L and no answer yet: ask the date-rollback question
  Refused,             // T < L and the answer was No
  DeleteLastThenFull,  // T < L and Yes: back up, then delete the last backup's month file
};

// T: the server's date, L: the last backup's date (0: none), both yyyymmdd;
// monthFileExists: the file of T's month is there.
BackupAction DecideBackup(std::int32_t today, std::int32_t lastDate, bool monthFileExists,
                          std::optional<bool> rollbackAnswer);

// "YYYYMM.bak" of a date number.
std::string BackupFileName(std::int32_t date);

// ---- The pieces ---------------------------------------------------------------------------

// The server's current date as yyyymmdd. Errors: db::Error.
std::int32_t GetSQLServerDate(db::Connection& conn);

// Whether the month's file exists as a file (not a folder).
bool IsSQlFileExist(const std::filesystem::path& file);

// The backup folder that a stored BackupPath names: Windows separators made
// ours, a relative path taken inside the program folder, an empty one the
// program folder's "BackUp"; nullopt (with the reason) for a drive letter or
// UNC form, or a folder outside both the program and the data folder.
std::optional<std::filesystem::path> ResolveBackupFolder(std::string_view backupPath,
                                                         const std::filesystem::path& programFolder,
                                                         const std::filesystem::path& dataFolder,
                                                         std::string* refusal = nullptr);

struct DumpResult {
  bool ok = false;
  bool cancelled = false;
  std::string error;
};

// A full pg_dump (custom format) of the database of `settings` into `file`:
// written under a temporary name in the same folder and renamed over `file`
// only after success (invariant 1).
DumpResult SQLServerDBBackup(const TMMConnectionSettings& settings, const std::filesystem::path& file,
                             const std::function<bool()>& cancelled = {});

// Deletes, oldest name first (ascending, without letter case), the regular
// files of `folder` named six digits + `extension` (".bak", ".zip", any
// case) beyond `count` (a count below 1 counts as 1). Returns how many were
// deleted. Errors: std::filesystem::filesystem_error when a deletion fails
// (the files before it are gone).
int DeleteLocalExtraBackupFiles(int count, const std::filesystem::path& folder, std::string_view extension);

// ---- The job --------------------------------------------------------------------------------

struct BackupRequest {
  TMMConnectionSettings settings;  // the data source (server engine)
  std::filesystem::path folder;    // resolved and existing
  int count = 1;                   // BackupCount
  std::optional<bool> rollbackAnswer;
  bool arabic = false;             // language of the step texts and the failure
  std::filesystem::path coreLog;   // the data folder's log
};

struct BackupOutcome {
  BackupAction action = BackupAction::Nothing;
  bool ok = false;                 // the run did what the action asked (Nothing counts)
  std::int32_t serverDate = 0;
  std::filesystem::path file;      // the month's file written
  int filesDeleted = 0;            // by retention
  std::string error;
};

// BackUpSQLDataBase and the steps after it, on the job's connection `conn`:
// decides on the server's date, BackupLastDate as stored now and the month's
// file, backs up, stores the date, applies retention. `onStep` hears the
// steps (1..4 of 4). Never throws for a database, file or tool failure.
BackupOutcome BackUpSQLDataBase(const BackupRequest& request, db::Connection& conn,
                                const std::function<bool()>& cancelled = {},
                                const std::function<void(int step, std::string_view text)>& onStep = {});

// The texts shown when a daily backup job failed.
std::string BackupFailureText(std::string_view error, bool arabic);
