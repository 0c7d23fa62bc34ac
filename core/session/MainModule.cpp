// The session module (see MainModule.h).
#include "core/session/MainModule.h"

#include <atomic>
#include <cctype>
#include <exception>
#include <optional>
#include <utility>

#include "components/IniFile.h"
#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/store/DBUpgrade.h"
#include "core/session/Registry.h"
#include "core/session/DailyBackup.h"
#include "core/session/Jobs.h"
#include "core/session/Messages.h"
#include "core/session/ReportLoader.h"
#include "core/store/Schema.h"
#include "core/session/ServerModule.h"
#include "platform/secrets/SecretKey.h"
#include "platform/web/Application.h"

namespace fs = std::filesystem;

namespace {

// Gives one browser session its folders, language, settings and database work. The factory creates
// the module and runs its create handler, which resolves the data folder and loads the language
// stored for the client's address. beforeEvent re-reads the user's rights when the process-wide
// rights counter has moved, and afterEvent releases the session connection. Upgrade, reset and the
// data set openers catch exceptions and leave the text in LastError, while loading and saving
// settings show database errors as a message.
constexpr std::string_view kDefaultDataFolder = "files";
constexpr std::string_view kNoSessionAddress = "127.0.0.1";

// A log line must never stop a session from starting.
void traceLineQuietly(std::string_view line) {
  try {
    TraceLog(line);
  } catch (const std::exception&) {
  }
}

// Purely textual: "/srv/app" becomes "/srv/app/", and the folder need not exist.
fs::path withTrailingSeparator(fs::path p) {
  p = p.lexically_normal();
  if (!p.has_filename()) return p;  // already ends with a separator
  return p / "";
}

// The installation's key, loaded when a credential is first read or written.
struct ModuleKey {
  std::optional<secrets::SecretKey> key;
};

// Joins on account, year and firm together, so the same account number in another year or firm
// adds nothing. With no matching row the query still returns one row, with both sums null.
constexpr std::string_view kDFSql =
    "SELECT SUM(Acc_Periods.Debits_2) AS D, SUM(Acc_Periods.Credits_2) AS C "
    "FROM Accounts INNER JOIN Acc_Periods ON Accounts.Acc_id = Acc_Periods.Acc_id "
    "AND Accounts.Year_id = Acc_Periods.Year_id AND Accounts.Firm_id = Acc_Periods.Firm_id "
    "WHERE Accounts.Firm_id = :FirmID AND Accounts.Year_id = :YearID AND Accounts.Acc_type = :AccType "
    "AND Accounts.Acc_main = 0 AND Acc_Periods.Period_id = :PeriodID";

// The tables the reset empties, in this order, before the seed rows go in again.
constexpr std::string_view kResetDeletes[] = {
    "Delete From Accounts", "Delete From Finals",  "Delete From Firms",    "Delete From LCCard",
    "Delete From List_Names", "Delete From Lists", "Delete From LPayMethod", "Delete From LVType",
    "Delete From Table_01", "Delete From Table_04", "Delete From Lists where list_Id in (6,8,9) ",
};

// Rows that refer to the accounts and firms the reset deletes.
bool holdsBooks(db::Connection& c) {
  for (std::string_view table : {"Journals_2", "Acc_Periods", "Vouchers"})
    if (!c.query("SELECT 1 FROM " + std::string(table) + " LIMIT 1").empty()) return true;
  return false;
}

}  // namespace

// ---- Pure parts ---------------------------------------------------------------------------

DataFolderResolution ResolveDataFolder(std::string_view current, const fs::path& programFolder) {
  DataFolderResolution r;
  std::string v(current);
  for (char& c : v)
    if (c == '\\') c = '/';
  // Surrounding blanks are never part of a folder name in this file.
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();

  // Tested after the slash change, so "D:\books" arrives as "D:/books" and a UNC path begins with
  // "//". Both tests come before the one for a leading "/", which would take a UNC path for an
  // absolute one.
  const bool drive = v.size() >= 2 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':';
  const bool unc = v.rfind("//", 0) == 0;
  if (drive || unc) {
    r.refusal = std::string("the data folder \"") + EscapeLogText(current) + "\" is a " +
                (drive ? "drive-letter" : "UNC") + " path, which this server cannot reach; \"" +
                std::string(kDefaultDataFolder) + "\" in the program folder is used";
    r.folder = withTrailingSeparator(programFolder / kDefaultDataFolder);
    return r;
  }
  // An empty entry means the program folder itself. It has to leave here, as front() below needs a
  // character.
  if (v.empty()) {
    r.folder = withTrailingSeparator(programFolder);
    return r;
  }
  if (v.front() == '/') {
    r.folder = withTrailingSeparator(fs::path(v));
    return r;
  }
  fs::path base = programFolder;
  if (v.rfind("./", 0) == 0) {
    v.erase(0, 2);
  } else {
    // Each leading "../" drops one folder: "../data" with the program in "/srv/app/" gives
    // "/srv/data/". A base that ends in a separator needs parent_path() twice, since the first
    // call removes just the separator. A bare ".." has 2 characters, hence the min.
    while (v.rfind("../", 0) == 0 || v == "..") {
      base = base.lexically_normal();
      if (!base.has_filename()) base = base.parent_path();
      base = base.parent_path();
      v.erase(0, std::min<std::size_t>(3, v.size()));
    }
  }
  r.folder = withTrailingSeparator(base / v);
  return r;
}

// With no entry in the file, the folder is "files" below the program folder.
DataFolderResolution ConfiguredDataFolder(const fs::path& programFolder) {
  const IniFile paths(programFolder / "DatabasePath.ini");
  return ResolveDataFolder(paths.readString("path", "current", kDefaultDataFolder), programFolder);
}

std::string LanguageKeyText(std::string_view address, std::string_view part2, std::string_view part3,
                            std::string_view part4) {
  return "RTL_" + std::string(address) + "_" + std::string(part2) + "_" + std::string(part3) + "_" +
         std::string(part4);
}

// ---- The module -----------------------------------------------------------------------------

TUniMainModule::TUniMainModule(web::Session* session)
    : session_(session),
      clientAddress_(session ? session->clientAddress() : std::string(kNoSessionAddress)) {}

TUniMainModule::~TUniMainModule() = default;

void TUniMainModule::UniGUIMainModuleCreate() {
  const fs::path program = fs::absolute(ProgramFolder().empty() ? fs::current_path() : ProgramFolder());
  DataFolderResolution data = ConfiguredDataFolder(program);
  // A refused folder is logged and does not stop the session, since the result already holds the
  // default folder.
  if (!data.refusal.empty()) traceLineQuietly("UniMainModule: " + data.refusal);
  DataFolder = std::move(data.folder);
  ServerFolder = withTrailingSeparator(program);
  LoadLanguage(clientAddress_.empty() ? kNoSessionAddress : clientAddress_, "0", "0", "0");
}

void TUniMainModule::afterEvent() {
  if (Conn.ReleaseAfterEvent())
    logFault("UniMainModule: a transaction of the session connection was still open at the end of an event; "
             "it was rolled back");
}

namespace {
// Process-wide by nature: a save in one session must reach every other.
std::atomic<std::uint64_t> rightsGeneration{0};
}  // namespace

std::uint64_t RightsGeneration() { return rightsGeneration.load(); }
// Sessions compare this counter at their next event, so an idle session notices a change only when
// it next acts.
void NoteRightsChanged() { rightsGeneration.fetch_add(1); }

bool TUniMainModule::beforeEvent() {
  if (!RightsReload || !IsUserLoggedIn(UserInfo)) return true;
  // Read before the reload: a change that lands while the rights are being read leaves
  // RightsReadAt behind the counter, so the next event reads them again.
  const std::uint64_t now = RightsGeneration();
  if (now == RightsReadAt) return true;
  // Stays false when the reload throws, so rights that cannot be read end the login instead of
  // leaving the old ones in force.
  bool allowed = false;
  try {
    allowed = RightsReload(*this);
  } catch (const std::exception& e) {
    logFault(std::string("UniMainModule: the user's rights could not be read again: ") + e.what());
  }
  if (allowed) {
    RightsReadAt = now;
    return true;
  }
  // Back to the login: nothing of the old user's rights is left to act on.
  UserInfo = TzSecUserInfo{};
  UserRights.clear();
  RightsReload = nullptr;
  RestartSession();
  return false;
}

void TUniMainModule::logFault(const std::string& line) const {
  if (session_)
    session_->application().logLine(line);
  else
    traceLineQuietly(line);
}

std::string TUniMainModule::LanguageKey(std::string_view address, std::string_view part2, std::string_view part3,
                                        std::string_view part4) {
  LangKeyPart1 = std::string(address);
  LangKeyPart2 = std::string(part2);
  LangKeyPart3 = std::string(part3);
  LangKeyPart4 = std::string(part4);
  return LanguageKeyText(address, part2, part3, part4);
}

void TUniMainModule::LoadLanguage(std::string_view address, std::string_view part2, std::string_view part3,
                                  std::string_view part4) {
  const std::string key = LanguageKey(address, part2, part3, part4);
  IsArabic = IniFile(IniFileName()).readBool("Lang", key, false);
  siLangDispatcher1.ActiveLanguage = IsArabic ? 1 : 0;
  if (session_) session_->setLanguage(IsArabic ? "ar" : "en", IsArabic);
}

// Needs the key parts of an earlier LoadLanguage. IsArabic does not change here; the new value
// counts once LoadLanguage reads the file again.
void TUniMainModule::SetLanguage(bool arabic) {
  const std::string key = LanguageKeyText(LangKeyPart1, LangKeyPart2, LangKeyPart3, LangKeyPart4);
  IniFile(IniFileName()).writeBool("Lang", key, arabic);
  RestartSession();
}

void TUniMainModule::RestartSession() {
  if (session_) session_->restart();
}

std::string TUniMainModule::LangText(std::string_view arabicText, std::string_view englishText) const {
  return std::string(IsArabic ? arabicText : englishText);
}

bool TUniMainModule::UpgradeDatabase() { return RunSchemaUpgrade({}); }

// Runs the upgrade through the registered form when one is due and this session is the current
// one; otherwise it runs at once and `then` is called before this returns. A caller must therefore
// be ready for `then` on either path, and may pass an empty one.
void TUniMainModule::UpgradeDatabase(std::function<void(bool ok)> then) {
  bool shown = false;
  if (session_ && web::Session::current() == session_ && Conn.Connected()) {
    try {
      // Asked first so that no form opens over a database that needs no upgrade.
      shown = UpgradeDue(Conn.Database());
    } catch (const std::exception&) {
      // The upgrade itself meets the fault again and reports it.
    }
  }
  // The upgrade form is the shell's, registered there.
  if (UpgradeForm form = shown ? ProcessRegistries().upgradeForm() : UpgradeForm{}) {
    form(*this, std::move(then));
    return;
  }
  const bool ok = UpgradeDatabase();
  if (then) then(ok);
}

bool TUniMainModule::RunSchemaUpgrade(const std::function<void(int percent)>& progress) {
  LastError.clear();
  if (!Conn.Connected()) {
    LastError = "the session connection is closed";
    return false;
  }
  try {
    const fs::path log = CoreLogFile();
    UpgradeDB(Conn.Database(), progress, [log](std::string_view line) {
      // A log that cannot be written must not break off an upgrade halfway, so its exception ends
      // here.
      try {
        AppendLogLine(log, EscapeLogText(line));
      } catch (const std::exception&) {
      }
    });
    return true;
  } catch (const std::exception& e) {
    LastError = e.what();
    return false;
  }
}

bool TUniMainModule::ResetDatabase() {
  LastError.clear();
  if (!Conn.Connected()) {
    LastError = "the session connection is closed";
    return false;
  }
  try {
    // A database with books is refused before anything changes.
    if (std::optional<std::string> refusal = ResetRefusal()) {
      LastError = std::move(*refusal);
      return false;
    }
    db::Connection& c = Conn.Database();
    // The routines are replaced idempotently; their failure leaves them as
    // they were and is no reason to keep the old default rows.
    InstallAccountingRoutines(c);
    db::Transaction tx(c);
    // No book may appear between the check and the commit (SQLite's write
    // transaction already keeps other writers out).
    if (c.engine() == db::Engine::PostgreSQL) c.execRaw("LOCK TABLE Journals_2, Acc_Periods, Vouchers IN SHARE MODE");
    // The check is repeated inside the transaction, because ResetRefusal ran before it and rows
    // could have been added since.
    if (holdsBooks(c)) {
      LastError = LangText(ResetRefusedBooksAr, ResetRefusedBooksEn);
      tx.rollback();
      return false;
    }
    // Deletes and seed rows share the transaction, so a failing seed script brings the old rows
    // back instead of leaving empty tables.
    for (std::string_view sql : kResetDeletes) c.exec(sql);
    db::ScriptResult seeded = c.runScript(AccountingSeedScript(c.engine(), false));
    if (!seeded.ok) {
      LastError = seeded.error;
      tx.rollback();
      return false;
    }
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    LastError = e.what();
    return false;
  }
}

// An empty result also covers a closed connection and a check that failed, so it means no known
// reason to refuse, not that a reset will succeed.
std::optional<std::string> TUniMainModule::ResetRefusal() {
  if (!Conn.Connected()) return std::nullopt;
  try {
    if (holdsBooks(Conn.Database())) return LangText(ResetRefusedBooksAr, ResetRefusedBooksEn);
  } catch (const std::exception&) {
    // The reset meets the fault again and reports it.
  }
  return std::nullopt;
}

// The leading :: picks the free function; an unqualified call would find this member instead.
std::shared_ptr<Job> TUniMainModule::RunDailyBackup() { return ::RunDailyBackup(*this, ProcessJobs()); }

SettingsContext TUniMainModule::SettingsContextOf() const {
  SettingsContext ctx;
  ctx.programFolder = ServerFolder.empty() ? ProgramFolder() : ServerFolder;
  // The key is loaded on the first credential the session reads or writes.
  auto key = std::make_shared<ModuleKey>();
  fs::path program = ctx.programFolder;
  // Captures a share of the key holder and a copy of the folder, so the callback does not depend
  // on this module's lifetime. Copies of the context use the same holder and load the key once; if
  // loading throws, the holder stays empty and the next call tries again.
  ctx.secretKey = [key, program]() -> const secrets::SecretKey& {
    if (!key->key) key->key.emplace(secrets::SecretKey::loadOrCreate(program));
    return *key->key;
  };
  const fs::path log = CoreLogFile();
  ctx.log = [log](std::string_view line) { AppendCoreLog(log, line); };
  ctx.isArabic = IsArabic;
  return ctx;
}

// Only db::Error becomes a message; other exceptions reach the caller. The same holds for
// SaveSettings.
void TUniMainModule::LoadSettings(std::int32_t userId, std::int32_t deptId) {
  try {
    ::LoadSettings(Conn, Setup, userId, deptId, SettingsContextOf());
  } catch (const db::Error& e) {
    ShowMsg(nullptr, std::string(e.what()) + "\r\n" + std::string(SettingsSelectAll));
  }
}

void TUniMainModule::SaveSettings(std::int32_t userId, std::int32_t deptId) {
  try {
    ::SaveSettings(Conn, Setup, userId, deptId, SettingsContextOf());
  } catch (const db::Error& e) {
    ShowMsg(nullptr, std::string(e.what()) + "\r\n" + std::string(SettingsSelectAll));
  }
}

// Saves first and takes the record into Setup only on success, so a failure leaves the session's
// settings as they were. It shows no message: the caller gets the text in error, which is written
// just on failure.
bool TUniMainModule::SaveSettingsWhole(const TSetupDataRec& setup, std::int32_t userId, std::int32_t deptId,
                                       std::string& error) {
  try {
    ::SaveSettings(Conn, setup, userId, deptId, SettingsContextOf(), true);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  Setup = setup;
  return true;
}

std::string_view TUniMainModule::dFSql() { return kDFSql; }

// Returns an open, read-only data set that the caller owns, or null. Null with an empty LastError
// means the connection was closed; otherwise LastError says what failed.
std::unique_ptr<db::DataSet> TUniMainModule::OpenDF(std::int32_t firmId, std::int32_t yearId, std::int32_t periodId,
                                                    std::int32_t accType) {
  LastError.clear();
  if (!Conn.Connected()) return nullptr;
  try {
    auto ds = std::make_unique<db::DataSet>(Conn.Source());
    ds->setCommandText(std::string(kDFSql));
    // D and C are sums, not table columns, so their type is stated here.
    ds->setFieldTypes({{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
    ds->setReadOnly(true);
    ds->params() = db::Params{{"FirmID", firmId}, {"YearID", yearId}, {"PeriodID", periodId}, {"AccType", accType}};
    ds->open();
    return ds;
  } catch (const std::exception& e) {
    LastError = e.what();
    return nullptr;
  }
}

namespace {

std::unique_ptr<db::DataSet> openInsertOnly(Tx11AdoConnection& conn, std::string& lastError, std::string_view table) {
  lastError.clear();
  if (!conn.Connected()) return nullptr;
  try {
    auto ds = std::make_unique<db::DataSet>(conn.Source());
    // The condition keeps journal rows with any other id out, so the set brings the table's
    // columns without loading its entries.
    ds->setCommandText("SELECT * FROM " + std::string(table) + " WHERE Journal_id = 0");
    ds->open();
    return ds;
  } catch (const std::exception& e) {
    lastError = e.what();
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<db::DataSet> TUniMainModule::OpenJ1() { return openInsertOnly(Conn, LastError, "Journals_1"); }
std::unique_ptr<db::DataSet> TUniMainModule::OpenJ2() { return openInsertOnly(Conn, LastError, "Journals_2"); }

fs::path TUniMainModule::CoreLogFile() const { return DataFolder / (ProgramBaseName() + ".LOG"); }

TDataFrTools& TUniMainModule::FrTools() {
  if (!frTools_) frTools_ = std::make_unique<TDataFrTools>();
  return *frTools_;
}

// ---- Accessor and factory -----------------------------------------------------------------

TUniMainModule* UniMainModule() {
  // Null when no session is current, so callers outside a session's event have to check the
  // result.
  web::Session* s = web::Session::current();
  return s ? s->moduleAs<TUniMainModule>() : nullptr;
}

std::unique_ptr<web::SessionModule> CreateUniMainModule(web::Session& session) {
  auto module = std::make_unique<TUniMainModule>(&session);
  // Run before the module is handed over, so its folders and language are set by the time the
  // session gets it.
  module->UniGUIMainModuleCreate();
  return module;
}
