// The connection manager TQELAdoConnection: connects a session to its
// accounting database at the session's start, opens private connections for
// database creation and migration, and strips comments from SQL scripts.
//
//   made (settings empty)
//     --DoConnectDB--> settings read --OpenMainModuleSpecificConnection-->
//        connected (true)  |  not connected (false; error box, then the
//        "Create new connection " question, answered later)
//     --CreateNewConn--> settings released (the wizard takes over)
//
// Invariants:
//  1. Connections open from db::ConnectParams built from the settings
//     (AccountingConnectParams), never from a text put together from values.
//     The "connection string" kept in the settings is DescribeConnection:
//     engine and place, never a user or a password (it is shown and logged).
//  2. The SQLite file engine has no database password: the password argument
//     of GetAccessADOConnection and the installation's database password of
//     the file engine are not used.
//  3. The manager belongs to its session module (ConnManager) and refers to
//     that module, which outlives it; only the thread serving the session
//     touches it. The process-wide state here is the engine values and the
//     session pools, each under a lock of its own.
//  4. CreateNewConn shows the new-connection wizard and returns no settings
//     (the wizard saves what it makes); a client that may not run the
//     wizard (NewConnection.h) is told so instead.
//  5. Nothing here throws towards the caller of DoConnectDB or of the open
//     routines: a failure is shown, logged without credentials, and reported
//     by the result.
//  6. The session connection Conn is pooled: it leases from the pool of its
//     data source (SessionPool) while an event runs, and the session module
//     gives the lease back after each event. Private connections (MyConn,
//     the probes, GetSQLADOConnection, GetAccessADOConnection, creation,
//     migration, workers) open their own.
#pragma once

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/store/ConnectionSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Pool.h"
#include "platform/db/PoolRegistry.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TUniMainModule;

// ---- Process-wide engine values -------------------------------------------------

// The engine of the session connection opened last, and its SQL truth
// literals. Flags are 0/1 on both engines, so TRUE is 1 for SQLite too.
struct TDBEngineValues {
  int EngineType = 0;  // 1 SQLite (file engine), 2 PostgreSQL (server engine), 0 none yet
  int SQLTrue = 1;
  int SQLFalse = 0;
};
TDBEngineValues DBEngineValues();
// Sets the values of `engine` (etNone changes nothing).
void SetDBEngineValues(TMMDBEnginType engine);

// ---- Session connection pools -------------------------------------------------

// The process-wide pools of the session connections, one per data source,
// with a wait of up to 15 seconds for a connection to come back
// (PoolOptions' default).
db::PoolRegistry& SessionPools();
// The pool of the data source that `params` name; on SQLite the accounting
// routines are registered first, so every pooled connection has them. A new
// pool has room for one connection per handler thread of the application
// whose event the calling thread serves (off an event: the registry's 32).
// Throws db::Error (Usage for parameters without an engine).
std::shared_ptr<db::Pool> SessionPool(const db::ConnectParams& params);

// ---- Texts ------------------------------------------------------------------------

inline constexpr std::string_view ConnectErrorTextEn = "Error in Datbase Connecttion.";
inline constexpr std::string_view ConnectErrorTextAr = "خطأ فى الإتصال بقاعدة البيانات.";
inline constexpr std::string_view CreateNewConnTextEn = "Create new connection ";
inline constexpr std::string_view CreateNewConnTextAr = "انشاء اتصال جديد";
// ---- The manager --------------------------------------------------------------------

class TQELAdoConnection : public std::enable_shared_from_this<TQELAdoConnection> {
public:
  // A manager of `module`'s Conn. `mode` is the reading order of the form
  // that makes it: right to left picks the Arabic texts of its messages.
  explicit TQELAdoConnection(TUniMainModule& module, ::BiDiMode mode = ::BiDiMode::LeftToRight);
  TQELAdoConnection(const TQELAdoConnection&) = delete;
  TQELAdoConnection& operator=(const TQELAdoConnection&) = delete;

  ::BiDiMode BiDiMode;
  // The settings of the session's database; none after CreateNewConn.
  std::unique_ptr<TMMConnectionSettings> ConnectionSettings;
  // A private connection slot; nothing here fills it.
  Tx11AdoConnection MyConn{"MyConn"};

  // Connects the session at its start: the data source named by "DataSource"
  // of [Connection] in "Tallorix.ini" (or the server of "Host", which then
  // becomes the data source), opened on the module's Conn. True when Conn is
  // open. With no data source found: "LastLanguage" = 0 in [Language],
  // CreateNewConn, false. When the open fails: the error box, then the
  // question "Create new connection " whose Yes runs CreateNewConn later;
  // the result does not wait for the answer.
  bool DoConnectDB();

  // Shows the new-connection wizard of the session (OfferNewConnectionWizard)
  // and returns at once with no settings.
  std::unique_ptr<TMMConnectionSettings> CreateNewConn();

  // (Re)opens the module's Conn on the pool of ConnectionSettings' data
  // source and sets the engine values. The open leases a connection, checks
  // that the database answers and gives the lease back. On success saves the
  // settings to "Database.ini", writes "DataSource" and fills
  // ConnectionSettings->ConnectionString. A failure shows "Error in Datbase
  // Connecttion." and gives false, with Conn closed.
  bool OpenMainModuleSpecificConnection();

  // DescribeConnection of ConnectionSettings (engine and place, no
  // credentials); "" for etNone or no settings.
  std::string GetSpecificConnection() const;

  // Opens a private connection from ConnectionSettings; on success saves the
  // settings as OpenMainModuleSpecificConnection does and closes it again.
  // Its failure message is the same.
  bool OpenSpecificConnection();

  // The parameters of a PostgreSQL database: server "host" or "host:port";
  // with `integrated` no user and no password (libpq's own defaults: peer
  // login, .pgpass); an empty user or password is left out as well.
  static db::ConnectParams GetSQLConnectionStr(std::string_view server, std::string_view user, bool integrated,
                                               std::string_view database, std::string_view password);

  // A new own-mode connection opened on that PostgreSQL database, its
  // statements limited to 100 seconds; nullptr on any failure (silent: the
  // caller reports).
  static std::unique_ptr<Tx11AdoConnection> GetSQLADOConnection(std::string_view server, std::string_view user,
                                                                bool integrated, std::string_view database,
                                                                std::string_view password);
  // The same for an existing SQLite file (invariant 2: `password` unused).
  static std::unique_ptr<Tx11AdoConnection> GetAccessADOConnection(const std::filesystem::path& file,
                                                                   std::string_view password = {});

  // Whether an opened database belongs to the system: it holds every table
  // of the accounting schema.
  static bool ValidateApplicationDatabase(Tx11AdoConnection& connection);
  // The user tables of the connection, sorted; empty on a closed connection
  // or a failure.
  static std::vector<std::string> FillTableList(Tx11AdoConnection& connection);
  // The column names of `table` joined by "," (identifiers stay unquoted, as
  // every statement of the system writes them); "" for a table that is no
  // plain identifier, a closed connection or a failure.
  static std::string GetTableFields(std::string_view table, Tx11AdoConnection& connection);

private:
  // Shows the error box of a failed open and logs why (never a credential).
  void reportOpenFailure(std::string_view why);
  // Step 6 of a successful open: settings saved, "DataSource" written.
  void rememberDataSource(const std::string& description);
  // Asks "Create new connection " without waiting; Yes runs CreateNewConn.
  void askForNewConnection();
  void logLine(std::string_view line) const;
  std::string text(std::string_view arabic, std::string_view english) const;

  TUniMainModule& module_;
};

// Writes "LastLanguage" = 0 in [Language] of "Tallorix.ini"; a failure to
// write is logged and otherwise ignored.
void ResetLastLanguage();

// The session start's step: when the module's Conn is closed, makes the
// module's manager (with `mode`, when it has none) and runs DoConnectDB.
// True when Conn is open afterwards.
bool ConnectSessionDatabase(TUniMainModule& module, BiDiMode mode);

// The script without its comments: first, while it holds "/*" and a later
// "*/", the text from the first "/*" through the first "*/" that closes it;
// then every "//" up to (not including) the next CR or LF, or to the end.
// "--" comments and quoted texts get no special treatment.
std::string StripSQLComments(std::string_view script);
