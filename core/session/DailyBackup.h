// The session's side of the daily backup: the checks of a session's request,
// the question when the server's date went back, and the job that runs the
// backup engine (core/store/DatabaseBackup.h) on its own thread and
// connection.
#pragma once

#include "core/session/Jobs.h"
#include "core/store/DatabaseBackup.h"

#include <cstdint>
#include <memory>
#include <string_view>

class TUniMainModule;

// The job's definition: kind DailyBackup, exclusive, on the data source's database.
JobDef BackupJobDef(const TMMConnectionSettings& settings);

inline constexpr std::string_view BackupFolderRefusedEn =
    "The daily backup did not run: its backup folder (BackupPath) lies outside the program folder and the data "
    "folder. Choose a folder inside one of them in the general options.";
inline constexpr std::string_view BackupFolderRefusedAr =
    "لم يتم النسخ الاحتياطي اليومي: مجلد النسخ الاحتياطي (BackupPath) يقع خارج مجلد البرنامج ومجلد البيانات. "
    "اختر مجلداً داخل أحدهما في الخيارات العامة.";

// Tells the session (an error box, in its language) that the daily backup did
// not run because its folder was refused, when no session has been told on
// the day `today` yet. True when it told this one.
bool TellBackupFolderRefused(TUniMainModule& module, std::int32_t today);

// The daily run of a session (TUniMainModule::RunDailyBackup): the checks of
// the request, the question when the date went back, then the job on
// `jobs`. Returns the job, or nullptr when nothing is due or it could not
// start (logged in the core log).
std::shared_ptr<Job> RunDailyBackup(TUniMainModule& module, JobManager& jobs);
