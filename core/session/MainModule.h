// The session module TUniMainModule: everything one browser session owns
// (language, data folder, session connection, settings record, the
// logged-in user and rights, current firm and year, sister connections),
// and the accessor UniMainModule() through which forms reach it.
//
//   created (UniGUIMainModuleCreate: data folder, language)
//     --connection manager opens Conn--> connected
//     --login fills UserInfo and UserRights--> logged in
//   any --SetLanguage / RestartSession / time-out--> freed with its session
//
// Invariants:
//  1. One module per session, made by CreateUniMainModule (the factory the
//     web application calls) and freed with the session; only the thread
//     serving that session's event touches it, so it takes no lock.
//  2. Conn starts closed; the connection manager sets its data source (the
//     pool of its data source) and opens it. Until then the data helpers
//     answer their neutral values. Conn holds a pooled connection only while
//     an event runs: afterEvent gives it back (rolling back, with a log line,
//     a transaction left open). A handler that waits for the answer to a
//     question keeps its lease, so a connection it took before asking is
//     still its own afterwards (the pool has a connection per handler
//     thread, so parked handlers never starve the others).
//  3. UserInfo is all zero (User_id 0) and UserRights empty until a login
//     fills them.
//  4. DataFolder and ServerFolder are absolute and end with a separator;
//     DataFolder comes from "DatabasePath.ini" of the program folder
//     (ResolveDataFolder) and is never a drive-letter or UNC form.
//  5. The language key of a session is "RTL_" + client address + "_0_0_0"
//     under [Lang] of "Tallorix.ini"; SetLanguage writes it and restarts, so
//     every later session from that address opens in that language.
//  6. A logged-in session's rights follow the stored ones: a save of users,
//     groups or rights anywhere in the process (NoteRightsChanged) makes
//     every logged-in session reload its user and rights at its next event,
//     before the event acts; a session whose user no longer may log in
//     (deleted, turned into a group, expired) ends at that event instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/MsgHolder.h"
#include "components/X11AdoConnection.h"
#include "core/session/Rights.h"
#include "core/session/Settings.h"
#include "platform/web/Session.h"

// Defined by the connection manager, the report routines and the shell; the
// module only holds them.
class TQELAdoConnection;
class TDataFrTools;
class TUserSecurity;
class Job;

// The translation dispatcher of the module: two languages, the active one
// chosen by the session language.
struct TLangDispatcher {
  static constexpr std::string_view LanguageNames[2] = {"English", "Arabic"};
  int ActiveLanguage = 0;  // index into LanguageNames
  std::string_view ActiveLanguageName() const { return LanguageNames[ActiveLanguage]; }
};

// The outcome of resolving the stored data-folder value.
struct DataFolderResolution {
  std::filesystem::path folder;  // absolute, with a trailing separator
  // Why the stored value was refused and the default taken instead; empty
  // when the value was used.
  std::string refusal;
};

// The data folder that the stored value `current` names, resolved against
// `programFolder` (absolute). Backslashes count as separators. "" gives the
// program folder; ".\x" and "x" a folder under it; each leading "..\" one
// folder up; "/abs" (or a single leading "\") that absolute folder. A drive
// letter ("C:") or UNC ("\\server") form cannot name a folder here: it is
// refused and the default "files" under the program folder taken.
DataFolderResolution ResolveDataFolder(std::string_view current, const std::filesystem::path& programFolder);
// The data folder that "DatabasePath.ini" of the program folder names
// (section "path", key "current", default "files"), resolved as above.
DataFolderResolution ConfiguredDataFolder(const std::filesystem::path& programFolder);

// "RTL_" + address + "_" + part2 + "_" + part3 + "_" + part4.
std::string LanguageKeyText(std::string_view address, std::string_view part2, std::string_view part3,
                            std::string_view part4);

inline constexpr std::string_view ResetRefusedBooksEn =
    "The database holds journals, balances or vouchers; it cannot be reset.";
inline constexpr std::string_view ResetRefusedBooksAr =
    "قاعدة البيانات تحتوي على قيود أو أرصدة أو سندات، ولا يمكن إعادة ضبطها.";

class TUniMainModule : public web::SessionModule {
public:
  // A module for `session` (nullptr: no browser session, as for a worker or
  // a test; the client address is then "127.0.0.1"). Conn is closed and the
  // module not yet created: call UniGUIMainModuleCreate.
  explicit TUniMainModule(web::Session* session = nullptr);
  ~TUniMainModule() override;
  TUniMainModule(const TUniMainModule&) = delete;
  TUniMainModule& operator=(const TUniMainModule&) = delete;

  // The create handler: data folder from "DatabasePath.ini", ServerFolder,
  // then the language of the client address. Never throws for a missing or
  // odd INI file (defaults, and a log line for a refused folder value).
  void UniGUIMainModuleCreate();

  // The session this module belongs to; nullptr for a module without one.
  web::Session* session() const { return session_; }

  // ---- event boundaries (web::SessionModule) -------------------------------
  // After each event: Conn's lease goes back to the pool; a transaction still
  // open is rolled back first and logged (no transaction spans a round trip).
  void afterEvent() override;
  // Invariant 6: reloads the rights through RightsReload when a save has
  // happened since they were read; false (and a restart) when the user can
  // no longer log in or the reload failed.
  bool beforeEvent() override;

  // ---- language ------------------------------------------------------------
  // Reads the language of the key of these four parts and switches the
  // dispatcher and the session's page direction.
  void LoadLanguage(std::string_view address, std::string_view part2, std::string_view part3,
                    std::string_view part4);
  // The key of the four parts; keeps them in LangKeyPart1..LangKeyPart4.
  std::string LanguageKey(std::string_view address, std::string_view part2, std::string_view part3,
                          std::string_view part4);
  // Stores the choice under the session's key ("1" Arabic, "0" English) and
  // restarts the session. Errors: what the INI write throws (the session is
  // then not restarted).
  void SetLanguage(bool arabic);
  // Ends the session after the current event; the browser reloads and a new
  // session (with a new module) starts.
  void RestartSession();
  // The text of the session language.
  std::string LangText(std::string_view arabicText, std::string_view englishText) const;

  // ---- database ------------------------------------------------------------
  // The schema upgrade on Conn (after the connection manager connected it),
  // run at once. False when Conn is closed or the upgrade failed (LastError
  // says why).
  bool UpgradeDatabase();
  // The same, shown: when the database needs an upgrade and this module's
  // session is serving an event, the session shows the upgrade form
  // TDBUpgrade, the upgrade runs in the form's next event, and `then` gets
  // its result afterwards; otherwise the upgrade runs at once and `then` gets
  // the result before this returns.
  void UpgradeDatabase(std::function<void(bool ok)> then);
  // UpgradeDatabase() with its progress (0..100) reported to `progress`.
  bool RunSchemaUpgrade(const std::function<void(int percent)>& progress);
  // Deletes the default rows (accounts, firm, finals, lists, ...) and inserts
  // the seed rows again, in one transaction; fiscal years, users, rights and
  // settings stay. Only for a database without books: while any journal
  // line, period balance or voucher exists (they refer to the accounts and
  // firms it deletes) it is refused, with ResetRefusedBooks* in the session
  // language as LastError. True when every statement ran and the transaction
  // committed; false (with LastError) and nothing changed otherwise, also
  // when Conn is closed.
  bool ResetDatabase();
  // The refusal text ResetDatabase would give now because the database holds
  // books; nullopt when it holds none (or Conn cannot tell; the reset itself
  // checks again).
  std::optional<std::string> ResetRefusal();
  // The daily backup of the main form's first show (core/DatabaseBackup.h):
  // the checks and the date-rollback question here, the backup itself as a
  // job of the process. The job, or nullptr when none was started.
  std::shared_ptr<Job> RunDailyBackup();
  // The guard of the query openers: always true.
  bool CanOpenData() const { return true; }

  // ---- settings ------------------------------------------------------------
  // LoadSettings / SaveSettings of core/Settings.h on Conn and Setup, with
  // this session's program folder, key, core log and language.
  void LoadSettings(std::int32_t userId, std::int32_t deptId = 0);
  void SaveSettings(std::int32_t userId, std::int32_t deptId = 0);
  // Writes `setup` whole, in one transaction, and makes it Setup. False with
  // the error in `error` (nothing written, Setup unchanged) on any failure.
  bool SaveSettingsWhole(const TSetupDataRec& setup, std::int32_t userId, std::int32_t deptId, std::string& error);
  SettingsContext SettingsContextOf() const;

  // ---- current firm and fiscal year ----------------------------------------
  std::int32_t CurrentFirm() const { return Setup.Firm_id; }
  std::int32_t CurrentYear() const { return Setup.Year_id; }

  // ---- fields ----------------------------------------------------------------
  bool IsArabic = false;
  std::string LastError;
  std::int32_t DeptID = 0;
  std::string LangKeyPart1, LangKeyPart2, LangKeyPart3, LangKeyPart4;
  std::shared_ptr<TUserSecurity> UserSecurity;  // made by the login form
  TzSecUserInfo UserInfo;
  std::vector<TzSecUsersFormPreviliges> UserRights;
  // Set by the login: reads this session's user and rights again into
  // UserInfo and UserRights; false when the user can no longer log in.
  std::function<bool(TUniMainModule&)> RightsReload;
  // The RightsGeneration() that the rights in UserRights were read under.
  std::uint64_t RightsReadAt = 0;
  std::filesystem::path DataFolder;    // invariant 4
  std::filesystem::path ServerFolder;  // the program folder, with a separator
  TSetupDataRec Setup;
  std::shared_ptr<TQELAdoConnection> ConnManager;  // made on the first show of the main or login form
  std::unique_ptr<Tx11AdoConnection> HotelConn, PharmacyConn, StockConn;  // opened on demand
  std::int32_t HotelID = 0;

  // ---- components ----------------------------------------------------------
  Tx11AdoConnection Conn{"Conn"};
  TLangDispatcher siLangDispatcher1;
  Tx60MsgHolder Msg2{"Msg2", "UniMainModule"};  // hotel posting notes
  Tx60MsgHolder Fx{"Fx", "UniMainModule"};      // stock and pharmacy posting texts

  // The statement of the query dF: debit and credit totals (D, C) of the
  // closing columns of one period's rows of the leaf accounts of one type,
  // parameters :FirmID, :YearID, :PeriodID, :AccType.
  static std::string_view dFSql();
  // Opens dF on Conn for these values; none on a closed connection or a
  // failure (LastError then holds the error).
  std::unique_ptr<db::DataSet> OpenDF(std::int32_t firmId, std::int32_t yearId, std::int32_t periodId,
                                      std::int32_t accType);
  // The insert-only header and line queries of the voucher journal writer:
  // Journals_1 and Journals_2 rows with Journal_id 0 (none exist), editable.
  std::unique_ptr<db::DataSet> OpenJ1();
  std::unique_ptr<db::DataSet> OpenJ2();

  // The core log of this session's data folder: DataFolder/"Tallorix.LOG".
  std::filesystem::path CoreLogFile() const;

  // The session's report tools (DataFrTools()), made on first use.
  TDataFrTools& FrTools();

private:
  void logFault(const std::string& line) const;

  web::Session* session_ = nullptr;
  std::string clientAddress_;
  std::unique_ptr<TDataFrTools> frTools_;
};

// A counter of saves of users, groups and rights in this process; it only
// grows. NoteRightsChanged is called after such a save has committed.
std::uint64_t RightsGeneration();
void NoteRightsChanged();

// The module of the session whose event (or start, or teardown) the calling
// thread serves; nullptr on any other thread or when that session has no
// TUniMainModule.
TUniMainModule* UniMainModule();

// The factory for web::ApplicationConfig::moduleFactory: a new module for the
// session, its create handler run.
std::unique_ptr<web::SessionModule> CreateUniMainModule(web::Session& session);
