// The new-connection wizard's server-side work (see NewConnection.h).
#include "core/NewConnection.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/ConnManager.h"
#include "core/DatabaseCreation.h"
#include "core/DatabaseMigration.h"
#include "core/DefaultDataSource.h"
#include "core/ServerModule.h"
#include "platform/db/Error.h"
#include "platform/secrets/Random.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Connections that must work before the program's own database exists, or before one is chosen, go
// to this database.
constexpr std::string_view kMaintenanceDatabase = "postgres";
constexpr std::string_view kMigrationJobKind = "Migration";

// The numbers are what refuse and WizardCheckServer use to name a message. Lookup is by number,
// not by position, so rows may be reordered but not renumbered.
const std::vector<TDBDQLFxItem> kDBDQLFx = {
    {1, "Please choose the SQL Server :", " من فضلك قم بتحديد الخادم :"},
    {2, "There is no available Local SQL server.", "لا يوجد اى خادم قاعدة بيانات متاح على الجهاز. "},
    {3, "Please Select SQL Server.", "من فضلك قم بتحديد خادم قاعدة البيانات."},
    {4, "Invalid user name.", "اسم المستخدم غير صحيح. "},
    {5, "No connection authority to the server.", "لا توجد صلاحية للاتصال بالخادم."},
    {6, "Invalid user name or password", "اسم المستخدم او كلمة السر غير صحيحة "},
    {7, "Specify database location", "حدد مسار قاعدة البيانات"},
    {8, "Please Fill The Database Description.", "من فضلك قم بإدخال وصف قاعدة البيانات."},
    {9, "Please Fill The Database Name.", "من فضلك قم بإدخال اسم قاعدة البيانات."},
    {10, "Please Fill The Database Path.", "من فضلك قم بإدخال مسار قاعدة البيانات."},
    {11, "File Already Exists.", "الملف موجود."},
    {12, "Please Specify the Database.", "من فضلك قم بتحديد قاعدة البيانات"},
    {13, "The Specified File doesn't Exist.", "الملف المحدد غير موجود."},
    {14, "MDF File Already Exists.", "ملف (MDF) موجود."},
    {15, "LDF File Already Exists.", "ملف (LDF) موجود."},
    {16, "Please Fill The MDF File Name.", "من فضلك قم بإدخال اسم ملف (MDF)."},
    {17, "Please Fill The LDF File Name.", "من فضلك قم بإدخال اسم ملف (LDF)."},
    {18, "The Specified Database doesn't Exist.", "قاعدة البيانات المحددة غير موجودة."},
    {19, "Error While Attaching Database.", "خطأ عند ربط قاعدة البيانات."},
    {20, "Please Fill The Access Database Name.", "من فضلك قم بإدخال اسم قاعدة بيانات Access."},
    {21, "Invalid Admin Password.", "خطأ فى كلمة مرور مدير النظام."},
    {22, "Invalid admin User Name", "اسم مستخدم مرور النظام غير صحيح"},
};

// Gives both the catalogue number and its text in the user's language. Extra detail, such as the
// name rule, goes on a line of its own.
WizardOutcome refuse(int item, bool arabic, std::string more = {}) {
  WizardOutcome o;
  o.item = item;
  o.message = DBDQLFxText(item, arabic);
  if (!more.empty()) o.message += "\n" + more;
  return o;
}

// For messages from outside the catalogue: item is left at its default, so no catalogue number is
// reported.
WizardOutcome failure(std::string message) {
  WizardOutcome o;
  o.message = std::move(message);
  return o;
}

// Strips spaces and control characters at both ends. The cast matters for Arabic names: a UTF-8
// byte such as 0xD8 is -40 as a signed char, would compare below a space, and would be cut off.
std::string trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string nameRuleText(bool arabic) {
  return arabic ? "يقبل الاسم الحروف العربية واللاتينية والأرقام و\"_\" و\"(\" و\")\" و\"-\" فقط، حتى 63 بايت."
                : "A name holds only Arabic and Latin letters, digits, \"_\", \"(\", \")\" and \"-\", up to 63 bytes.";
}

fs::path coreLogOf(const TMMConnectionSettings& settings) {
  return settings.DataFolder / (ProgramBaseName() + ".LOG");
}

// True when the server has a database of that name; nullopt when it cannot be asked.
std::optional<bool> databaseExists(const TMMConnectionSettings& settings, std::string_view name) {
  // A failed connection or query becomes nullopt instead of false. The callers here read it as
  // "not known to exist" and go on, leaving the creation or migration step to report the server's
  // trouble.
  try {
    std::unique_ptr<db::Connection> conn =
        db::Connection::open(AccountingConnectParams(settings, std::string(kMaintenanceDatabase)));
    // The name is bound as a parameter and compared exactly, so "Shop" and "shop" are different
    // databases. A single row is enough to answer.
    return !conn->query("SELECT 1 FROM pg_database WHERE datname = :name", {{"name", std::string(name)}}).empty();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Used on paths that already have an error to report: the error_code form keeps a failed removal
// from replacing it with an exception.
void removeQuietly(const fs::path& p) {
  std::error_code ec;
  if (!p.empty()) fs::remove(p, ec);
}

}  // namespace

// ---- Catalogue ------------------------------------------------------------------------------

const std::vector<TDBDQLFxItem>& DBDQLFxItems() { return kDBDQLFx; }

// An unknown number gives an empty text, so a caller passing a wrong one shows a blank message.
std::string DBDQLFxText(int number, bool arabic) {
  for (const TDBDQLFxItem& item : kDBDQLFx)
    if (item.number == number) return std::string(arabic ? item.arabic : item.english);
  return {};
}

// ---- Who may run it ---------------------------------------------------------------------------

bool IsLoopbackAddress(std::string_view address) {
  // "[::1]" becomes "::1". With a port behind the bracket the last character is not "]", so
  // nothing is stripped and the address is refused below.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address == "::1" || address == "0:0:0:0:0:0:0:1") return true;
  for (std::string_view mapped : {"::ffff:", "::FFFF:"})
    if (address.rfind(mapped, 0) == 0) address.remove_prefix(mapped.size());
  if (address.rfind("127.", 0) != 0) return false;
  // The rest must be a dotted IPv4 address: 127.a.b.c.
  int dots = 0;
  // The prefix alone would accept a host name such as "127.example.com", which stops here at the
  // "e". The dot count refuses short forms: "127.1" has one dot, not three.
  for (char c : address) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

bool IsDataSourceConfigured() {
  try {
    if (!IsBlank(ReadIni("Connection", "DataSource", ""))) return true;
    // "***" is the default handed to ReadIni, so a missing Host and a Host holding just that mark
    // both count as not configured.
    const std::string host = ReadIni("Connection", "Host", "***");
    return host != "***" && !IsBlank(host);
  } catch (const std::exception&) {
    return true;  // unreadable settings: treat as configured, the safer side
  }
}

// A client on the server's own machine is let in at any time, without reading the settings. Others
// are let in just while no data source is configured, which ends once SaveWizardDataSource has
// stored one.
bool ConnectionWizardAllowed(std::string_view clientAddress) {
  return IsLoopbackAddress(clientAddress) || !IsDataSourceConfigured();
}

// ---- Pages ------------------------------------------------------------------------------------

void WizardTakeAdministrator(TMMConnectionSettings& settings) {
  settings.AdminGroupName = std::string(DefaultAdminGroupName);
  settings.AdminUserName = std::string(DefaultAdminUserName);
  settings.AdminUserPass = ReadPresetAdminPassword();
}

// Returns 0 when the server accepts the login, otherwise the catalogue number of the message to
// show. Blank fields are refused first, so no connection is tried with an incomplete login.
int WizardCheckServer(const TMMConnectionSettings& settings) {
  if (IsBlank(settings.ServerName)) return 3;
  // With Persist_Security_Info set no user name is asked for, so a failed login below is reported
  // as missing authority (5) and not as a wrong name or password (6).
  if (!settings.Persist_Security_Info && IsBlank(settings.SQLUsr)) return 4;
  std::unique_ptr<Tx11AdoConnection> test = TQELAdoConnection::GetSQLADOConnection(
      settings.ServerName, settings.SQLUsr, settings.Persist_Security_Info, kMaintenanceDatabase,
      settings.SQlpasswrd);
  if (!test) return settings.Persist_Security_Info ? 5 : 6;
  test->Close();
  return 0;
}

std::vector<std::string> WizardDatabaseList(const TMMConnectionSettings& settings) {
  std::vector<std::string> names;
  // A failure leaves the list empty, so the caller cannot tell an unreachable server from one with
  // nothing to offer.
  try {
    std::unique_ptr<db::Connection> conn =
        db::Connection::open(AccountingConnectParams(settings, std::string(kMaintenanceDatabase)));
    // Templates and databases that refuse connections are left out, since WizardChooseDatabase has
    // to connect to the one picked.
    const db::RecordSet rs =
        conn->queryRaw("SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate ORDER BY datname");
    for (const db::Row& row : rs.rows()) names.push_back(row[0].asText());
  } catch (const std::exception&) {
  }
  return names;
}

// ---- Finish -----------------------------------------------------------------------------------

bool SaveWizardDataSource(TMMConnectionSettings& settings) {
  // Both stores are tried even when the first fails, and the result is true when neither failed.
  // IsDataSourceConfigured reads the DataSource key written here.
  bool ok = settings.SaveDBSettings();
  if (!IsBlank(settings.DatabaseName)) {
    try {
      WriteIni("Connection", "DataSource", settings.DatabaseName);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  return ok;
}

// Checks come first and settings change after them, so a refusal by a field check or by the
// existence test leaves the caller's settings untouched. From the first assignment on they hold
// the new database, even if creating it fails.
WizardOutcome WizardCreateDatabase(TMMConnectionSettings& settings, std::string_view description,
                                   std::string_view name, bool arabic) {
  if (IsBlank(description)) return refuse(8, arabic);
  const std::string dbName = trimmed(name);
  if (dbName.empty()) return refuse(9, arabic);
  if (!IsValidNewDatabaseName(dbName)) return refuse(9, arabic, nameRuleText(arabic));
  // An early answer for the common case. The name can still be taken between this query and the
  // creation, which is why created.alreadyExists is tested again below.
  if (databaseExists(settings, dbName).value_or(false)) return refuse(11, arabic);

  settings.UseSQLAnotherDBPath = false;
  settings.Description = std::string(description);
  // The file names follow the database name: "Shop" gives "Shop.mdf" and "Shop.ldf".
  settings.SQLDataPath = dbName + ".mdf";
  settings.SQLLogPath = dbName + ".ldf";
  settings.DatabaseName = dbName;
  settings.InitUSerData = true;
  // An empty password means no administrator was entered. The preset then replaces the group and
  // user name too, so the three values stay together.
  if (settings.AdminUserPass.empty()) WizardTakeAdministrator(settings);

  DatabaseCreationOptions options;
  const fs::path log = coreLogOf(settings);
  // The log path is captured by value, so the callback does not depend on settings, which
  // CreateNewDatabase also receives.
  options.log = [log](std::string_view line) { AppendCoreLog(log, line); };
  DatabaseCreationResult created = CreateNewDatabase(settings, options);
  if (!created.ok) {
    if (created.alreadyExists) return refuse(11, arabic);
    return failure(CreationFailureMessage(created, arabic));
  }
  settings.ConnectionString = created.connectionString;
  WizardOutcome o;
  // The database already exists at this point and is kept when saving fails; the outcome is then
  // not ok and its message tells both facts.
  o.ok = SaveWizardDataSource(settings);
  if (!o.ok)
    o.message = arabic ? "أنشئت قاعدة البيانات لكن تعذر حفظ مصدر البيانات."
                       : "The database was created, but the data source could not be saved.";
  return o;
}

WizardOutcome WizardChooseDatabase(TMMConnectionSettings& settings, std::string_view description,
                                   std::string_view name, const std::vector<std::string>& offered, bool arabic) {
  if (IsBlank(description)) return refuse(8, arabic);
  const std::string dbName = trimmed(name);
  if (dbName.empty()) return refuse(12, arabic);
  // Compared exactly, letter case included, with the list that was offered, so a typed name
  // outside that list is refused before any connection is made.
  if (std::find(offered.begin(), offered.end(), dbName) == offered.end()) return refuse(18, arabic);

  settings.Description = std::string(description);
  settings.DatabaseName = dbName;
  std::unique_ptr<Tx11AdoConnection> test = TQELAdoConnection::GetSQLADOConnection(
      settings.ServerName, settings.SQLUsr, settings.Persist_Security_Info, dbName, settings.SQlpasswrd);
  if (!test) return refuse(19, arabic);
  // The validity is kept in a variable so that the connection is closed on both paths before the
  // outcome is built.
  const bool valid = TQELAdoConnection::ValidateApplicationDatabase(*test);
  test->Close();
  if (!valid)
    return refuse(19, arabic,
                  arabic ? "قاعدة البيانات لا تحتوي على جداول هذا النظام." : "The database holds no tables of this system.");
  WizardOutcome o;
  o.ok = SaveWizardDataSource(settings);
  if (!o.ok)
    o.message = arabic ? "تعذر حفظ مصدر البيانات." : "The data source could not be saved.";
  return o;
}

// Checks the request on the calling thread, then hands the copying to a background job. An ok
// outcome therefore means that the job was started; its own result is reported through the job.
WizardOutcome WizardMigrate(TMMConnectionSettings& settings, const WizardMigration& request, bool arabic,
                            JobManager& jobs) {
  if (IsBlank(request.description)) return refuse(8, arabic);
  if (request.source.empty()) return refuse(20, arabic);
  if (request.adminNameTicked && IsBlank(request.adminName)) return refuse(22, arabic);
  std::string stored;
  // The name defaults to "Admin" unless the user ticked the box to give another. The password is
  // read from the source file, so the user must know the administrator's password of the data
  // being moved.
  GetAppAdminPasswordForAccessDB(request.source, "", request.adminNameTicked ? trimmed(request.adminName) : "Admin",
                                 stored);
  if (!VerifyStoredPassword(stored, trimmed(request.adminPassword))) return refuse(21, arabic);
  const std::string dbName = trimmed(request.databaseName);
  if (dbName.empty()) return refuse(9, arabic);
  if (!IsValidNewDatabaseName(dbName)) return refuse(9, arabic, nameRuleText(arabic));
  if (databaseExists(settings, dbName).value_or(false)) return refuse(11, arabic);

  settings.Description = request.description;
  settings.SQLDataPath = dbName + ".mdf";
  settings.SQLLogPath = dbName + ".ldf";
  settings.DatabaseName = dbName;
  settings.UseSQLAnotherDBPath = false;
  if (settings.AdminUserPass.empty()) WizardTakeAdministrator(settings);

  JobSpec spec;
  spec.kind = std::string(kMigrationJobKind);
  spec.captionEnglish = "Migration";
  spec.captionArabic = "نقل البيانات";
  const fs::path log = request.coreLog.empty() ? coreLogOf(settings) : request.coreLog;
  const fs::path source = request.source;
  // The job can outlive this call, so it works on its own copy. The copy has to be taken after the
  // assignments above, or the job would miss the new database name and administrator.
  TMMConnectionSettings target = settings;
  // mutable is needed because the captured copy is passed on as a non-const reference, for example
  // to SaveWizardDataSource.
  JobStart started = jobs.start(spec, [target, source, log, arabic](JobContext& ctx) mutable {
    MigrationOptions o;
    o.log = [log](std::string_view line) { AppendCoreLog(log, line); };
    // Polled by the migration, so a cancel request takes effect at its next poll and not at once.
    o.cancelled = [&ctx] { return ctx.isCancelRequested(); };
    o.progress = [&ctx, arabic](const MigrationProgress& p) {
      ctx.setTotal(p.rowsTotal);
      ctx.setPosition(p.rowsDone);
      if (!p.table.empty()) ctx.setStep((arabic ? "نقل الجدول " : "Filling table ") + p.table);
    };
    const MigrationResult r = MigrateAccessToSQL(target.DatabaseName, target, source, target.AdminUserPass, o);
    // Tested before r.ok so that a cancelled run ends as cancelled and is not reported as a failed
    // migration.
    if (r.cancelled) throw JobCancelled();
    if (!r.ok)
      throw std::runtime_error(std::string(arabic ? MigrationFailedTextAr : MigrationFailedTextEn) + "\n" + r.error);
    // The data source is switched after the migration has succeeded; a failed or cancelled run
    // leaves the program on its previous one.
    if (!SaveWizardDataSource(target))
      throw std::runtime_error(arabic ? "نقلت البيانات لكن تعذر حفظ مصدر البيانات."
                                      : "The data was migrated, but the data source could not be saved.");
    std::string done(arabic ? MigrationCompletedTextAr : MigrationCompletedTextEn);
    // Users that could not be moved do not fail the job; their number is added to the completion
    // text. With 2 skipped it ends in "2 users could not be moved (see the log)."
    if (r.users.usersSkipped > 0)
      done += arabic ? "\nتعذر نقل " + std::to_string(r.users.usersSkipped) + " من المستخدمين (انظر السجل)."
                     : "\n" + std::to_string(r.users.usersSkipped) + " users could not be moved (see the log).";
    ctx.setResultMessage(std::move(done));
  });
  // A refused job never runs its body, so the uploaded source is removed here before the refusal
  // is returned.
  if (!started.started()) {
    removeQuietly(source);
    return failure(started.refusal(arabic));
  }
  WizardOutcome o;
  o.ok = true;
  o.job = started.job;
  return o;
}

// ---- The upload ---------------------------------------------------------------------------------

fs::path TakeMigrationUpload(const fs::path& uploaded, const fs::path& programFolder, std::string& error) {
  // Cleared first because the caller may reuse the string. Failure is signalled by an empty path
  // together with a text in error.
  error.clear();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(uploaded, ec);
  // On failure file_size returns the largest possible value, which also exceeds the limit, so ec
  // decides which of the two messages is given.
  if (ec || size > MigrationUploadLimit) {
    removeQuietly(uploaded);
    error = ec ? "The uploaded file cannot be read." : "The file is larger than 10485760 bytes.";
    return {};
  }
  const fs::path folder = programFolder / "temp" / "migration";
  fs::create_directories(folder, ec);
  // The uploaded file holds a whole database, so the folder is opened to the owner alone; replace
  // also drops wider rights left on an existing folder.
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    removeQuietly(uploaded);
    // removeQuietly uses an error_code of its own, so ec still holds the reason for the failure
    // here.
    error = "The upload folder cannot be made: " + ec.message();
    return {};
  }
  // A random name keeps simultaneous uploads apart and takes nothing from the name of the uploaded
  // file.
  const fs::path target = folder / (secrets::randomHex(16) + ".db");
  fs::rename(uploaded, target, ec);
  if (ec) {
    // Another file system: copy, then drop the session's file.
    ec.clear();
    fs::copy_file(uploaded, target, ec);
    // Runs whether or not the copy succeeded, so the session's file does not stay behind; ec keeps
    // the result of the copy.
    removeQuietly(uploaded);
  }
  if (!ec) fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  // Catches a failed copy as well as failed permissions. In both cases a partly made target is
  // removed, so a returned path names a complete file with owner-only rights.
  if (ec) {
    removeQuietly(target);
    error = "The uploaded file cannot be kept: " + ec.message();
    return {};
  }
  return target;
}
