// The daily backup (see DatabaseBackup.h).
#include "core/store/DatabaseBackup.h"

#include "components/IntDate.h"
#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/store/DBUpgrade.h"
#include "core/store/PgTools.h"
#include "platform/db/Error.h"
#include "platform/secrets/Random.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Inside `base` or `base` itself; both already resolved.
bool liesWithin(const fs::path& p, const fs::path& base) {
  // The comparison works on the path text alone: "/srv/app/BackUp" against "/srv/app" gives
  // "BackUp", the base itself gives ".", and "/srv/other" gives "../other". Only the first
  // component needs a look, because a path that leaves the base starts with "..".
  const fs::path rel = p.lexically_relative(base);
  // An empty result means that no relative path joins the two, for example one absolute and one
  // relative path; that counts as outside.
  if (rel.empty()) return false;
  const std::string first = rel.begin()->string();
  return first != "..";
}

// Resolves links in the part of the path that exists and keeps the rest as written, so a folder
// not yet created can be judged too, and a link is judged by its target.
fs::path resolvedFolder(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  if (ec) r = p.lexically_normal();
  // No trailing separator, so a relative path compares by components.
  if (!r.has_filename() && r.has_parent_path() && r != r.root_path()) r = r.parent_path();
  return r;
}

// The length test comes first, so the index and the substr below stay in range. "202405.bak"
// passes with 6 + 4 characters; the digits are not checked to be a real month.
bool isBackupName(const std::string& name, std::string_view extension) {
  if (name.size() != 6 + extension.size()) return false;
  for (std::size_t i = 0; i < 6; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return db::equalsIgnoreCase(std::string_view(name).substr(6), extension);
}

// The whole text must be one number: "20240531" gives 20240531, while "2024-05-31", an empty text
// or a number too large gives 0, which DecideBackup takes as "no backup yet".
std::int32_t dateOfText(const std::string& text) {
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

std::string pick(bool arabic, std::string_view ar, std::string_view en) { return std::string(arabic ? ar : en); }

}  // namespace

// ---- The decision ------------------------------------------------------------------------

BackupAction DecideBackup(std::int32_t today, std::int32_t lastDate, bool monthFileExists,
                          std::optional<bool> rollbackAnswer) {
  // A day already recorded is backed up again when its month's file has gone. Otherwise a later
  // date is enough: last 20240531 and today 20240601 give Full.
  if (lastDate == 0 || today > lastDate || (today == lastDate && !monthFileExists)) return BackupAction::Full;
  if (today == lastDate) return BackupAction::Nothing;
  // Only today < lastDate gets here, so an answer passed in for any other case has no effect.
  if (!rollbackAnswer) return BackupAction::AskRollback;
  return *rollbackAnswer ? BackupAction::DeleteLastThenFull : BackupAction::Refused;
}

std::string BackupFileName(std::int32_t date) {
  char buf[16];
  // For 20240531: 20240531 / 10000 is 2024, and 20240531 / 100 % 100 is 5, padded to "05", which
  // gives "202405.bak".
  std::snprintf(buf, sizeof buf, "%04d%02d.bak", date / 10000, date / 100 % 100);
  return buf;
}

// ---- The pieces --------------------------------------------------------------------------

std::int32_t GetSQLServerDate(db::Connection& conn) {
  // Both forms build the date as digits and cast them, so dates compare as plain integers. SQLite
  // needs 'localtime', as its 'now' is UTC and would name the wrong day around midnight.
  const char* sql = conn.engine() == db::Engine::PostgreSQL
                        ? "SELECT CAST(to_char(CURRENT_DATE, 'YYYYMMDD') AS INTEGER)"
                        : "SELECT CAST(strftime('%Y%m%d', 'now', 'localtime') AS INTEGER)";
  return static_cast<std::int32_t>(conn.queryRaw(sql).scalar().asInt());
}

bool IsSQlFileExist(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

std::optional<fs::path> ResolveBackupFolder(std::string_view backupPath, const fs::path& programFolder,
                                            const fs::path& dataFolder, std::string* refusal) {
  std::optional<std::string> normal = NormalizeStoredPath(backupPath);
  if (!normal) {
    if (refusal)
      *refusal = "the backup folder \"" + EscapeLogText(backupPath) + "\" is a drive-letter or UNC path";
    return std::nullopt;
  }
  // A relative path is joined to the program folder before it is resolved, so one such as
  // "../../other" is judged by where it really ends.
  fs::path p = IsBlank(*normal) ? fs::path("BackUp") : fs::path(*normal);
  if (p.is_relative()) p = programFolder / p;
  p = resolvedFolder(p);
  if (liesWithin(p, resolvedFolder(programFolder)) || liesWithin(p, resolvedFolder(dataFolder))) return p;
  if (refusal)
    *refusal = "the backup folder \"" + EscapeLogText(p.string()) +
               "\" lies outside the program folder and the data folder";
  return std::nullopt;
}

DumpResult SQLServerDBBackup(const TMMConnectionSettings& settings, const fs::path& file,
                             const std::function<bool()>& cancelled) {
  DumpResult r;
  // "202405.bak" is dumped as ".202405.bak.part-" plus random digits. That name fails
  // isBackupName, so retention neither counts nor deletes it, and two runs do not share a
  // temporary file.
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + ".part-" + secrets::randomHex(6));
  try {
    // With --no-password pg_dump fails when a password is missing; a prompt would leave the job
    // waiting for input nobody can give.
    PgToolResult run =
        RunPgTool("pg_dump", {"--format=custom", "--no-password", "--file=" + temp.string()},
                  AccountingConnectParams(settings), cancelled);
    if (run.ok && !IsSQlFileExist(temp)) run = PgToolResult{.error = "pg_dump wrote no file"};
    if (!run.ok) {
      // The error_code form keeps a failed clean-up from throwing, so the caller sees the dump's
      // own error.
      std::error_code ec;
      fs::remove(temp, ec);
      r.cancelled = run.cancelled;
      r.error = run.error;
      return r;
    }
    fs::rename(temp, file);  // same folder: the old file is replaced in one step
    r.ok = true;
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temp, ec);
    r.error = e.what();
  }
  return r;
}

int DeleteLocalExtraBackupFiles(int count, const fs::path& folder, std::string_view extension) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file follows links, so a link to a file needs the separate test to be left out.
    if (entry.is_regular_file() && !entry.is_symlink() && isBackupName(name, extension)) names.push_back(name);
  }
  // The six digits have a fixed width with the year first, so text order is date order.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return db::toLowerAscii(a) < db::toLowerAscii(b); });
  // The count is raised to 1 before the cast; a negative one would turn into a huge unsigned
  // number.
  const std::size_t keep = static_cast<std::size_t>(std::max(count, 1));
  int deleted = 0;
  // Adding to i avoids an unsigned subtraction that would wrap when there are fewer names than
  // keep. Five names with keep 2 delete indexes 0 to 2 and leave the newest two.
  for (std::size_t i = 0; i + keep < names.size(); ++i) {
    fs::remove(folder / names[i]);
    ++deleted;
  }
  return deleted;
}

// ---- The job ------------------------------------------------------------------------------

BackupOutcome BackUpSQLDataBase(const BackupRequest& request, db::Connection& conn,
                                const std::function<bool()>& cancelled,
                                const std::function<void(int, std::string_view)>& onStep) {
  BackupOutcome out;
  const bool ar = request.arabic;
  auto step = [&](int n, std::string_view arabic, std::string_view english) {
    if (onStep) onStep(n, ar ? arabic : english);
  };
  try {
    step(1, "مراجعة آخر نسخة احتياطية", "Checking the last backup");
    out.serverDate = GetSQLServerDate(conn);
    const std::int32_t last =
        dateOfText(ReadSystemSetting(conn, BackupLastDateSettingId, BackupLastDateSettingName, "0"));
    // The file checked is that of today's month; the month of the last backup matters only after a
    // rollback.
    out.file = request.folder / BackupFileName(out.serverDate);
    out.action = DecideBackup(out.serverDate, last, IsSQlFileExist(out.file), request.rollbackAnswer);

    switch (out.action) {
      // Both leave before the date is stored, so the next run meets the same question again.
      case BackupAction::AskRollback:
      case BackupAction::Refused:
        out.error = pick(ar, "تاريخ الخادم يسبق تاريخ آخر نسخة احتياطية؛ لم تؤخذ نسخة.",
                         "The server's date lies before the last backup; no backup was made.");
        return out;
      case BackupAction::DeleteLastThenFull:
      case BackupAction::Full: {
        step(2, "نسخ قاعدة البيانات", "Backing up the database");
        DumpResult dump = SQLServerDBBackup(request.settings, out.file, cancelled);
        if (!dump.ok) {
          out.error = dump.error;
          return out;
        }
        // The file of the last backup's month holds backups "from the future";
        // it goes only now that a new backup exists (of the same month it was
        // just replaced by the rename).
        if (out.action == BackupAction::DeleteLastThenFull && BackupFileName(last) != BackupFileName(out.serverDate)) {
          // Last 20240615 and today 20240520 remove "202406.bak". A file already missing is no
          // error; a real failure returns before the new date is stored, so the rollback is still
          // seen next time.
          std::error_code ec;
          fs::remove(request.folder / BackupFileName(last), ec);
          if (ec) {
            out.error = ec.message();
            return out;
          }
        }
        break;
      }
      // Nothing skips only the dump: the date is stored again and retention still runs.
      case BackupAction::Nothing: break;
    }

    step(3, "حفظ تاريخ النسخة", "Storing the backup date");
    // Stored only after the dump is in place; a run that stops earlier leaves the old date, and
    // the next one backs up again.
    SaveSystemSetting(conn, BackupLastDateSettingId, BackupLastDateSettingName, std::to_string(out.serverDate));
    step(4, "حذف النسخ القديمة", "Deleting old backups");
    // Each extension is counted on its own, so a count of 3 can keep three ".bak" and three ".zip"
    // files.
    out.filesDeleted = DeleteLocalExtraBackupFiles(request.count, request.folder, ".bak");
    out.filesDeleted += DeleteLocalExtraBackupFiles(request.count, request.folder, ".zip");
    // Set last, so a failed deletion reports the run as failed although the new backup and its
    // date are already stored.
    out.ok = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

std::string BackupFailureText(std::string_view error, bool arabic) {
  return pick(arabic, "فشل النسخ الاحتياطي اليومي: ", "The daily backup failed: ") + std::string(error);
}
