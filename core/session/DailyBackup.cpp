// The session's side of the daily backup (see DailyBackup.h).
#include "core/session/DailyBackup.h"

#include "components/Dialogs.h"
#include "components/IntDate.h"
#include "components/IniFile.h"
#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// Takes one session's request for the daily backup through cheap checks first, then the settings,
// the folder and the server's date, and ends by starting a job or returning nullptr. A refused
// folder is logged and told to a session once per day. The question about a date that went back is
// asked while the session's request is still running, and the answer travels to the job inside a
// BackupRequest. This definition names the job and gives it a database of its own to connect to.
JobDef BackupJobDef(const TMMConnectionSettings& settings) {
  JobDef def;
  def.kind = std::string(BackupJobKind);
  def.captionEnglish = "Daily backup";
  def.captionArabic = "النسخ الاحتياطي اليومي";
  def.exclusive = true;
  def.database = AccountingConnectParams(settings);
  return def;
}

namespace {
// The day whose first session was told that the backup folder was refused.
// Process-wide: the telling is once a day for the whole server.
std::atomic<std::int32_t> refusalToldOn{0};
}  // namespace

// The null check comes first so that a call without a session does not use up the day's one
// telling. The exchange reads and marks the day in one step, so of two sessions arriving together
// just one sees the older day and shows the box.
bool TellBackupFolderRefused(TUniMainModule& module, std::int32_t today) {
  if (module.session() == nullptr) return false;  // nobody to tell
  if (refusalToldOn.exchange(today) == today) return false;
  ShowMsg(nullptr, module.LangText(BackupFolderRefusedAr, BackupFolderRefusedEn));
  return true;
}

std::shared_ptr<Job> RunDailyBackup(TUniMainModule& module, JobManager& jobs) {
  const fs::path coreLog = module.CoreLogFile();
  auto log = [&](const std::string& line) { AppendCoreLog(coreLog, "RunDailyBackup: " + line); };
  if (!module.Conn.Connected()) return nullptr;

  module.LoadSettings(0);
  const TSetupDataRec& setup = module.Setup;
  // The setting is read after LoadSettings(0), so a change made since the session began counts
  // here.
  if (!setup.DoBackup) return nullptr;

  std::string refusal;
  std::optional<fs::path> folder = ResolveBackupFolder(setup.BackupPath, module.ServerFolder, module.DataFolder,
                                                       &refusal);
  if (!folder) {
    log(refusal);
    TellBackupFolderRefused(module, IntDate::today().number());
    return nullptr;
  }
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) {
    fs::create_directory(*folder, ec);  // one folder level, as configured
    if (ec) {
      log("cannot create the backup folder \"" + EscapeLogText(folder->string()) + "\": " + ec.message());
      return nullptr;
    }
  }
  // This compares the local day, without asking the server; DecideBackup below judges again by the
  // server's own date.
  if (IntDate::today().number() == setup.BackupLastDate) return nullptr;

  std::string dataSource;
  try {
    dataSource = ReadIni("Connection", "DataSource", "");
  } catch (const std::exception& e) {
    log(std::string("cannot read the data source setting: ") + EscapeLogText(e.what()));
    return nullptr;
  }
  if (IsBlank(dataSource)) return nullptr;
  TMMConnectionSettings settings;
  settings.InitConn();
  settings.DataFolder = module.DataFolder;
  settings.ReadDBSettings(dataSource);
  if (settings.EngineType != etSQLServer || IsBlank(settings.DatabaseName)) return nullptr;

  BackupRequest request;
  request.folder = *folder;
  request.count = setup.BackupCount;
  request.arabic = module.IsArabic;
  request.coreLog = coreLog;
  try {
    const std::int32_t today = GetSQLServerDate(module.Conn.Database());
    // No answer is passed yet, so a date that went back can come out as AskRollback. A yes is
    // stored in rollbackAnswer for the job; a no ends the run here.
    const BackupAction action =
        DecideBackup(today, setup.BackupLastDate, IsSQlFileExist(*folder / BackupFileName(today)), std::nullopt);
    if (action == BackupAction::Nothing) return nullptr;
    if (action == BackupAction::AskRollback) {
      // Asked here, in the request; the job starts with the answer.
      if (!Sure(module.LangText(DateRollbackQuestionAr, DateRollbackQuestionEn), false)) {
        log("the server's date lies before the last backup and the user kept the later backups; no backup");
        return nullptr;
      }
      request.rollbackAnswer = true;
    }
  } catch (const std::exception& e) {
    log(std::string("cannot read the server's date: ") + EscapeLogText(e.what()));
    return nullptr;
  }
  request.settings = settings;

  // The request is captured by value because the job can outlive this call; the log lambda holds
  // references to locals and must not be used inside.
  JobStart started = jobs.start(BackupJobDef(settings), [request](JobContext& ctx) {
    ctx.setTotal(4);
    const BackupOutcome out = BackUpSQLDataBase(
        request, ctx.connection(), [&ctx] { return ctx.isCancelRequested(); },
        [&ctx](int step, std::string_view text) {
          ctx.setStep(std::string(text));
          // Steps count from 1 and the position counts finished steps: entering step 3 shows 2 of
          // 4, and 4 is set after the engine returns.
          ctx.setPosition(step - 1);
        });
    if (!out.ok) {
      AppendCoreLog(request.coreLog, "RunDailyBackup: " + EscapeLogText(out.error));
      // A cancelled run also comes back as not ok, so the cancel request is tested before the
      // error is thrown as a failure.
      if (ctx.isCancelRequested()) throw JobCancelled();
      throw std::runtime_error(out.error);
    }
    if (out.action != BackupAction::Nothing)
      AppendCoreLog(request.coreLog, "RunDailyBackup: " + EscapeLogText(out.file.string()) + " written");
    ctx.setPosition(4);
  });
  if (!started.started()) {
    log(EscapeLogText(started.refusalEnglish));
    return nullptr;
  }
  return started.job;
}
