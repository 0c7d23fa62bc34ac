// The session's side of the daily backup: the checks of a session's request,
// the question when the server's date went back, and the job that runs the
// backup engine (core/store/DatabaseBackup.h) on its own thread and
// connection.
#pragma once

#include "core/session/Jobs.h"
#include "core/store/DatabaseBackup.h"

#include <memory>

class TUniMainModule;

// The job's definition: kind DailyBackup, exclusive, on the data source's database.
JobDef BackupJobDef(const TMMConnectionSettings& settings);

// The daily run of a session (TUniMainModule::RunDailyBackup): the checks of
// the request, the question when the date went back, then the job on
// `jobs`. Returns the job, or nullptr when nothing is due or it could not
// start (logged in the core log).
std::shared_ptr<Job> RunDailyBackup(TUniMainModule& module, JobManager& jobs);
