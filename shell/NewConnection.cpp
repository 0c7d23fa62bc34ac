// The new-connection wizard's server-side work (see NewConnection.h).
#include "shell/NewConnection.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/store/DatabaseCreation.h"
#include "core/store/DatabaseMigration.h"
#include "core/store/DefaultDataSource.h"
#include "core/session/ServerModule.h"
#include "platform/db/Error.h"
#include "platform/secrets/Random.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The server checks, the existence query and the database list connect here, because a new
// database cannot be connected to before it has been created.
constexpr std::string_view kMaintenanceDatabase = "postgres";
constexpr std::string_view kMigrationJobKind = "Migration";

// DBDQLFxText finds entries by the id field, not by array position. The wizard functions pass
// these ids as literals, such as 8 for a blank description, so renumbering an entry changes which
// text a refusal shows.
constexpr MsgItem kDBDQLFx[] = {
    {1, " من فضلك قم بتحديد الخادم :", "Please choose the PostgreSQL Server :"},
    {2, "لا يوجد اى خادم قاعدة بيانات متاح على الجهاز. ", "There is no available Local PostgreSQL server."},
    {3, "من فضلك قم بتحديد خادم قاعدة البيانات.", "Please Select PostgreSQL Server."},
    {4, "اسم المستخدم غير صحيح. ", "Invalid user name."},
    {5, "لا توجد صلاحية للاتصال بالخادم.", "No connection authority to the server."},
    {6, "اسم المستخدم او كلمة السر غير صحيحة ", "Invalid user name or password"},
    {7, "حدد مسار قاعدة البيانات", "Specify database location"},
    {8, "من فضلك قم بإدخال وصف قاعدة البيانات.", "Please Fill The Database Description."},
    {9, "من فضلك قم بإدخال اسم قاعدة البيانات.", "Please Fill The Database Name."},
    {10, "من فضلك قم بإدخال مسار قاعدة البيانات.", "Please Fill The Database Path."},
    {11, "الملف موجود.", "File Already Exists."},
    {12, "من فضلك قم بتحديد قاعدة البيانات", "Please Specify the Database."},
    {13, "الملف المحدد غير موجود.", "The Specified File doesn't Exist."},
    {14, "ملف (MDF) موجود.", "MDF File Already Exists."},
    {15, "ملف (LDF) موجود.", "LDF File Already Exists."},
    {16, "من فضلك قم بإدخال اسم ملف (MDF).", "Please Fill The MDF File Name."},
    {17, "من فضلك قم بإدخال اسم ملف (LDF).", "Please Fill The LDF File Name."},
    {18, "قاعدة البيانات المحددة غير موجودة.", "The Specified Database doesn't Exist."},
    {19, "خطأ عند ربط قاعدة البيانات.", "Error While Attaching Database."},
    {20, "من فضلك قم بإدخال اسم قاعدة بيانات SQLite.", "Please Fill The SQLite Database Name."},
    {21, "خطأ فى كلمة مرور مدير النظام.", "Invalid Admin Password."},
    {22, "اسم مستخدم مرور النظام غير صحيح", "Invalid admin User Name"},
};

// A refusal carries a catalogue number, and ok keeps its default of false. The text in more goes
// on a second line below the catalogue text, as the name rule does for item 9.
WizardOutcome wizardRefusal(int item, bool arabic, std::string more = {}) {
  WizardOutcome o;
  o.item = item;
  o.message = DBDQLFxText(item, arabic);
  if (!more.empty()) o.message += "\n" + more;
  return o;
}

// For failures without a catalogue entry: item stays 0 and the message is the whole explanation.
WizardOutcome wizardFailure(std::string message) {
  WizardOutcome o;
  o.message = std::move(message);
  return o;
}

// Shown under item 9 when IsValidNewDatabaseName refuses a name. The text and that filter must
// agree, so a change to one needs the other. The limit counts bytes, and an Arabic letter takes
// two in UTF-8, so a purely Arabic name reaches 63 bytes after 31 letters.
std::string nameRuleText(bool arabic) {
  return arabic ? "يقبل الاسم الحروف العربية واللاتينية والأرقام و\"_\" و\"(\" و\")\" و\"-\" فقط، حتى 63 بايت."
                : "A name holds only Arabic and Latin letters, digits, \"_\", \"(\", \")\" and \"-\", up to 63 bytes.";
}

fs::path coreLogOf(const TMMConnectionSettings& settings) {
  return settings.DataFolder / (ProgramBaseName() + ".LOG");
}

// True when the server has a database of that name; nullopt when it cannot be asked.
std::optional<bool> databaseExists(const TMMConnectionSettings& settings, std::string_view name) {
  // The try covers both opening the connection and running the query, so a failed login and a
  // failed query both end as nullopt rather than as "no such database".
  try {
    std::unique_ptr<db::Connection> conn =
        db::Connection::open(AccountingConnectParams(settings, std::string(kMaintenanceDatabase)));
    // The name is bound as a parameter, so quotes or other special characters in it cannot change
    // the statement.
    return !conn->query("SELECT 1 FROM pg_database WHERE datname = :name", {{"name", std::string(name)}}).empty();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Items 9 and 11 for the name of a new database; nullopt when it may be made.
std::optional<WizardOutcome> checkNewName(const TMMConnectionSettings& settings, const std::string& name,
                                          bool arabic) {
  // An empty name and a name with forbidden characters share item 9, but the second also gets the
  // rule text. Callers pass the name already trimmed, so a name of blanks arrives here as empty.
  if (name.empty()) return wizardRefusal(9, arabic);
  if (!IsValidNewDatabaseName(name)) return wizardRefusal(9, arabic, nameRuleText(arabic));
  // When the server cannot be asked, the name passes this check. In WizardCreateDatabase the
  // creation step then reports the real problem, including alreadyExists, which maps to the same
  // item 11.
  if (databaseExists(settings, name).value_or(false)) return wizardRefusal(11, arabic);
  return std::nullopt;
}

// The fields a new database sets (the file names mean nothing to the server
// engine, but the settings keep what the wizard derives).
void takeNewDatabase(TMMConnectionSettings& settings, std::string_view description, const std::string& name) {
  // The caller's settings change here, before the database exists, and are not rolled back if
  // creation fails. For the name "books" the derived files are "books.mdf" and "books.ldf".
  settings.UseSQLAnotherDBPath = false;
  settings.Description = std::string(description);
  settings.SQLDataPath = name + ".mdf";
  settings.SQLLogPath = name + ".ldf";
  settings.DatabaseName = name;
  // An administrator password already in the settings is kept; otherwise the group, user and
  // preset password are filled in together.
  if (settings.AdminUserPass.empty()) WizardTakeAdministrator(settings);
}

// Meant for cleanup paths: the error_code overload reports failure without throwing, so a file
// that cannot be deleted does not hide the error being reported. A missing file is no error, and
// an empty path is skipped.
void removeQuietly(const fs::path& p) {
  std::error_code ec;
  if (!p.empty()) fs::remove(p, ec);
}

}  // namespace

// ---- Catalogue ------------------------------------------------------------------------------

std::span<const MsgItem> DBDQLFxItems() { return kDBDQLFx; }

std::string DBDQLFxText(int number, bool arabic) {
  for (const MsgItem& item : kDBDQLFx)
    if (item.id == number) return std::string(arabic ? item.arabic : item.english);
  return {};
}

// ---- Who may run it ---------------------------------------------------------------------------

bool IsLoopbackAddress(std::string_view address) {
  // Brackets come off first, so that "[::1]" matches the literal forms below. The size test leaves
  // "[]" unchanged, and it then fails the later tests.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address == "::1" || address == "0:0:0:0:0:0:0:1") return true;
  for (std::string_view mapped : {"::ffff:", "::FFFF:"})
    if (address.rfind(mapped, 0) == 0) address.remove_prefix(mapped.size());
  if (address.rfind("127.", 0) != 0) return false;
  // The rest must be a dotted IPv4 address: 127.a.b.c.
  int dots = 0;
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
    // DataSource decides first, and Host is read just when DataSource is blank. A Host that is
    // absent, blank or still "***" does not count as a server.
    if (!IsBlank(ReadIni("Connection", "DataSource", ""))) return true;
    const std::string host = ReadIni("Connection", "Host", "***");
    return host != "***" && !IsBlank(host);
  } catch (const std::exception&) {
    return true;  // unreadable settings: treat as configured, the safer side
  }
}

// The loopback test comes first, so a session on the server machine gets in without the settings
// file being read. A remote session loses access once SaveWizardDataSource has written a
// DataSource.
bool ConnectionWizardAllowed(std::string_view clientAddress) {
  return IsLoopbackAddress(clientAddress) || !IsDataSourceConfigured();
}

// ---- Pages ------------------------------------------------------------------------------------

void WizardTakeAdministrator(TMMConnectionSettings& settings) {
  settings.AdminGroupName = std::string(DefaultAdminGroupName);
  settings.AdminUserName = std::string(DefaultAdminUserName);
  settings.AdminUserPass = ReadPresetAdminPassword();
}

int WizardCheckServer(const TMMConnectionSettings& settings) {
  // The field checks run before the connection attempt, so a missing name gives its own item
  // instead of a general connection failure. Integrated security skips the user name check because
  // no user name is entered for it.
  if (IsBlank(settings.ServerName)) return 3;
  if (!settings.Persist_Security_Info && IsBlank(settings.SQLUsr)) return 4;
  std::unique_ptr<Tx11AdoConnection> test = TQELAdoConnection::GetSQLADOConnection(
      settings.ServerName, settings.SQLUsr, settings.Persist_Security_Info, kMaintenanceDatabase,
      settings.SQlpasswrd);
  if (!test) return settings.Persist_Security_Info ? 5 : 6;
  // The connection serves purely as a test and is closed at once; later steps open their own.
  test->Close();
  return 0;
}

std::vector<std::string> WizardDatabaseList(const TMMConnectionSettings& settings) {
  std::vector<std::string> names;
  try {
    std::unique_ptr<db::Connection> conn =
        db::Connection::open(AccountingConnectParams(settings, std::string(kMaintenanceDatabase)));
    // The maintenance database can appear in this list too, since it normally takes connections
    // and is no template. WizardChooseDatabase turns it down later if it lacks the application's
    // tables.
    const db::RecordSet rs =
        conn->queryRaw("SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate ORDER BY datname");
    for (const db::Row& row : rs.rows()) names.push_back(row[0].asText());
  } catch (const std::exception&) {
  }
  return names;
}

// ---- Finish -----------------------------------------------------------------------------------

bool SaveWizardDataSource(TMMConnectionSettings& settings) {
  // A failed settings save does not stop the DataSource write: both are attempted, and the result
  // is true when neither failed. With a blank database name, DataSource keeps its previous value.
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

WizardOutcome WizardCreateDatabase(TMMConnectionSettings& settings, std::string_view description,
                                   std::string_view name, bool arabic) {
  if (IsBlank(description)) return wizardRefusal(8, arabic);
  // The trimmed name is used from here on, for the checks, the settings and the creation, so the
  // name checked is the name created.
  const std::string dbName = TrimBlanks(name);
  if (std::optional<WizardOutcome> refused = checkNewName(settings, dbName, arabic)) return *refused;
  takeNewDatabase(settings, description, dbName);
  settings.InitUSerData = true;

  DatabaseCreationOptions options;
  const fs::path log = coreLogOf(settings);
  options.log = [log](std::string_view line) { AppendCoreLog(log, line); };
  DatabaseCreationResult created = CreateNewDatabase(settings, options);
  if (!created.ok) {
    // Reached when the earlier existence check got no answer, or when another session created the
    // same name in between.
    if (created.alreadyExists) return wizardRefusal(11, arabic);
    return wizardFailure(CreationFailureMessage(created, arabic));
  }
  settings.ConnectionString = created.connectionString;
  WizardOutcome o;
  // A failed save turns ok to false although the database now exists, which is why the message
  // says so. Running the wizard again with the same name ends in item 11.
  o.ok = SaveWizardDataSource(settings);
  if (!o.ok)
    o.message = arabic ? "أنشئت قاعدة البيانات لكن تعذر حفظ مصدر البيانات."
                       : "The database was created, but the data source could not be saved.";
  return o;
}

WizardOutcome WizardChooseDatabase(TMMConnectionSettings& settings, std::string_view description,
                                   std::string_view name, const std::vector<std::string>& offered, bool arabic) {
  if (IsBlank(description)) return wizardRefusal(8, arabic);
  const std::string dbName = TrimBlanks(name);
  if (dbName.empty()) return wizardRefusal(12, arabic);
  // The comparison is exact, including letter case, and an empty offered list refuses any name.
  // This keeps a request from naming a database that the page did not show.
  if (std::find(offered.begin(), offered.end(), dbName) == offered.end()) return wizardRefusal(18, arabic);

  settings.Description = std::string(description);
  settings.DatabaseName = dbName;
  // This opens the chosen database itself, not the maintenance database, so it also proves that
  // this login may connect to it. Description and DatabaseName are already set in the settings and
  // stay so after a refusal.
  std::unique_ptr<Tx11AdoConnection> test = TQELAdoConnection::GetSQLADOConnection(
      settings.ServerName, settings.SQLUsr, settings.Persist_Security_Info, dbName, settings.SQlpasswrd);
  if (!test) return wizardRefusal(19, arabic);
  const bool valid = TQELAdoConnection::ValidateApplicationDatabase(*test);
  // Closed before the verdict is examined, so both outcomes release the connection.
  test->Close();
  if (!valid)
    return wizardRefusal(19, arabic,
                  arabic ? "قاعدة البيانات لا تحتوي على جداول هذا النظام." : "The database holds no tables of this system.");
  WizardOutcome o;
  o.ok = SaveWizardDataSource(settings);
  if (!o.ok)
    o.message = arabic ? "تعذر حفظ مصدر البيانات." : "The data source could not be saved.";
  return o;
}

WizardOutcome WizardMigrate(TMMConnectionSettings& settings, const WizardMigration& request, bool arabic,
                            JobManager& jobs) {
  if (IsBlank(request.description)) return wizardRefusal(8, arabic);
  if (request.source.empty()) return wizardRefusal(20, arabic);
  if (request.adminNameTicked && IsBlank(request.adminName)) return wizardRefusal(22, arabic);
  std::string stored;
  // The password kept in the uploaded file is read for the chosen administrator: with the box
  // ticked and " Sara " typed the lookup is for "Sara", and without the tick it is for "Admin".
  GetAppAdminPasswordForAccessDB(request.source, "", request.adminNameTicked ? TrimBlanks(request.adminName) : "Admin",
                                 stored);
  // Whoever uploads a file must know its administrator password before a database is made from it.
  // This runs before the name checks, so a wrong password is reported first even when the name is
  // also bad.
  if (!VerifyStoredPassword(stored, TrimBlanks(request.adminPassword))) return wizardRefusal(21, arabic);
  const std::string dbName = TrimBlanks(request.databaseName);
  if (std::optional<WizardOutcome> refused = checkNewName(settings, dbName, arabic)) return *refused;
  takeNewDatabase(settings, request.description, dbName);

  JobDef def;
  def.kind = std::string(kMigrationJobKind);
  def.captionEnglish = "Migration";
  def.captionArabic = "نقل البيانات";
  const fs::path log = request.coreLog.empty() ? coreLogOf(settings) : request.coreLog;
  const fs::path source = request.source;
  // The job works on its own copies of the settings, path, log name and language, because it can
  // outlive the wizard and its session. Changes it makes to target do not reach the caller's
  // settings.
  TMMConnectionSettings target = settings;
  JobStart started = jobs.start(def, [target, source, log, arabic](JobContext& ctx) mutable {
    // The callbacks hold a reference to ctx, which is valid because these options live no longer
    // than this job function.
    MigrationOptions o;
    o.log = [log](std::string_view line) { AppendCoreLog(log, line); };
    o.cancelled = [&ctx] { return ctx.isCancelRequested(); };
    o.progress = [&ctx, arabic](const MigrationProgress& p) {
      ctx.setTotal(p.rowsTotal);
      ctx.setPosition(p.rowsDone);
      if (!p.table.empty()) ctx.setStep((arabic ? "نقل الجدول " : "Filling table ") + p.table);
    };
    const MigrationResult r = MigrateAccessToSQL(target.DatabaseName, target, source, target.AdminUserPass, o);
    // A cancel that left the new database behind is told like a failure.
    if (r.cancelled && !r.targetLeftBehind) throw JobCancelled();
    // The exception text becomes the job's failure message. A cancelled run gets here when its new
    // database could not be removed, so the user learns of the leftover instead of seeing a plain
    // cancel.
    if (!r.ok) throw std::runtime_error(MigrationFailureText(r, arabic));
    if (!SaveWizardDataSource(target))
      throw std::runtime_error(arabic ? "نقلت البيانات لكن تعذر حفظ مصدر البيانات."
                                      : "The data was migrated, but the data source could not be saved.");
    std::string done(arabic ? MigrationCompletedTextAr : MigrationCompletedTextEn);
    // Skipped users do not fail the migration. With 2 skipped, the completion text gains the line
    // "2 users could not be moved (see the log)."
    if (r.users.usersSkipped > 0)
      done += arabic ? "\nتعذر نقل " + std::to_string(r.users.usersSkipped) + " من المستخدمين (انظر السجل)."
                     : "\n" + std::to_string(r.users.usersSkipped) + " users could not be moved (see the log).";
    ctx.setResultMessage(std::move(done));
  });
  if (!started.started()) {
    // The job that would have consumed the upload never starts, so the file is deleted here.
    removeQuietly(source);
    return wizardFailure(started.refusal(arabic));
  }
  WizardOutcome o;
  o.ok = true;
  o.job = started.job;
  return o;
}

// ---- The upload ---------------------------------------------------------------------------------

fs::path TakeMigrationUpload(const fs::path& uploaded, const fs::path& programFolder, std::string& error,
                             bool arabic) {
  error.clear();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(uploaded, ec);
  // A file of exactly 10485760 bytes is accepted; one byte more is refused. On a read error the
  // size is the largest possible value, so ec is tested again below to choose the right message.
  if (ec || size > MigrationUploadLimit) {
    removeQuietly(uploaded);
    if (ec)
      error = arabic ? "تعذرت قراءة الملف المرفوع." : "The uploaded file cannot be read.";
    else
      error = arabic ? "حجم الملف أكبر من 10485760 بايت." : "The file is larger than 10485760 bytes.";
    return {};
  }
  const fs::path folder = programFolder / "temp" / "migration";
  fs::create_directories(folder, ec);
  // Permissions are set even when the folder already existed, so neither the umask nor an earlier
  // change leaves it open to other accounts.
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    removeQuietly(uploaded);
    error = (arabic ? "تعذر إنشاء مجلد الملفات المرفوعة: " : "The upload folder cannot be made: ") + ec.message();
    return {};
  }
  // A random name keeps parallel uploads from colliding, and nothing of the uploaded file's own
  // name reaches the path.
  const fs::path target = folder / (secrets::randomHex(16) + ".db");
  fs::rename(uploaded, target, ec);
  if (ec) {
    // Another file system: copy, then drop the session's file.
    ec.clear();
    // copy_file refuses to overwrite an existing target. The upload is removed whether or not the
    // copy worked, so a failure leaves no file behind in the session.
    fs::copy_file(uploaded, target, ec);
    removeQuietly(uploaded);
  }
  // The same ec carries the rename or copy result, so permissions are changed just when the file
  // has arrived. If any of these steps failed, the block below deletes the target, which may be a
  // partial copy.
  if (!ec) fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) {
    removeQuietly(target);
    error = (arabic ? "تعذر حفظ الملف المرفوع: " : "The uploaded file cannot be kept: ") + ec.message();
    return {};
  }
  return target;
}
