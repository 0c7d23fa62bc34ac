// The connection manager (see ConnManager.h).
#include "core/session/ConnManager.h"

#include "components/Dialogs.h"
#include "components/LogFile.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/store/Schema.h"
#include "core/session/Registry.h"
#include "platform/db/Error.h"
#include "platform/web/Application.h"
#include "platform/web/Session.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace {

// The wizard is a form of the shell, registered there.
void OfferConnectionWizard(TUniMainModule& module, BiDiMode mode) {
  // With no wizard registered the pointer-like value tests false and nothing is shown.
  if (ConnectionWizard wizard = ProcessRegistries().connectionWizard()) wizard(module, mode);
}

constexpr std::string_view kConnectionIniSection = "Connection";
constexpr std::string_view kDataSource = "DataSource";

std::mutex engineValuesMutex;
TDBEngineValues engineValues;  // guarded by engineValuesMutex

// Program-folder log; a log line never stops a connect.
void traceQuietly(std::string_view line) {
  try {
    TraceLog(EscapeLogText(line));
  } catch (const std::exception&) {
  }
}

// Blank means empty or made only of characters up to 0x20, so tabs and line breaks count too. The
// cast matters where char is signed: the bytes of a UTF-8 Arabic name would be negative and pass
// for blanks.
bool isBlankText(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x20) return false;
  return true;
}

std::string pickText(BiDiMode mode, std::string_view arabic, std::string_view english) {
  return std::string(mode == BiDiMode::RightToLeft ? arabic : english);
}

// Any standard exception from the set-up or the open becomes nullptr, and the unique_ptr has by
// then destroyed the connection that failed.
std::unique_ptr<Tx11AdoConnection> openOwn(db::ConnectParams params, std::string_view name) {
  try {
    auto conn = std::make_unique<Tx11AdoConnection>(std::string(name));
    conn->SetConnectParams(std::move(params));
    conn->Open();
    return conn;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// ---- Engine values -----------------------------------------------------------------

TDBEngineValues DBEngineValues() {
  // The caller gets a copy made under the lock, so the three values belong together even if
  // another session connects meanwhile.
  std::lock_guard lock(engineValuesMutex);
  return engineValues;
}

void SetDBEngineValues(TMMDBEnginType engine) {
  if (engine != etAccess && engine != etSQLServer) return;
  std::lock_guard lock(engineValuesMutex);
  engineValues.EngineType = engine;
  engineValues.SQLTrue = 1;
  engineValues.SQLFalse = 0;
}

// ---- Session connection pools ------------------------------------------------------

db::PoolRegistry& SessionPools() {
  // Its own lock guards it.
  static db::PoolRegistry pools(db::PoolOptions{.maxSize = web::ApplicationConfig{}.handlerThreads});
  return pools;
}

std::shared_ptr<db::Pool> SessionPool(const db::ConnectParams& params) {
  if (params.engine == db::Engine::SQLite) RegisterAccountingFunctions();
  // This is a copy, so a size set below applies to this request and leaves the registry's own
  // options alone. A configured thread count of 0 becomes 1.
  db::PoolOptions options = SessionPools().options();
  // As many connections as the serving application has handler threads: a
  // handler holds at most one of a pool's connections, parked or not, so a
  // running event never waits for one.
  if (web::Session* session = web::Session::current())
    options.maxSize = std::max<std::size_t>(1, session->application().config().handlerThreads);
  return SessionPools().poolFor(params, options);
}

// ---- The manager -------------------------------------------------------------------

TQELAdoConnection::TQELAdoConnection(TUniMainModule& module, ::BiDiMode mode) : BiDiMode(mode), module_(module) {}

std::string TQELAdoConnection::text(std::string_view arabic, std::string_view english) const {
  return pickText(BiDiMode, arabic, english);
}

// Goes to the log of this manager's module; code that has no module at hand, such as
// ResetLastLanguage, uses traceQuietly.
void TQELAdoConnection::logLine(std::string_view line) const {
  AppendCoreLog(module_.CoreLogFile(), line);
}

// Settles on a data source name first, then reads its settings, then opens. A name that cannot be
// read from the ini file is treated like a blank one, so the start goes on with the "Host" lookup.
bool TQELAdoConnection::DoConnectDB() {
  std::string dataSource;
  try {
    dataSource = ReadIni(kConnectionIniSection, kDataSource, "");
  } catch (const std::exception& e) {
    traceQuietly(std::string("DoConnectDB: cannot read the data source setting: ") + e.what());
  }
  // Each call starts from new settings, so nothing of an earlier attempt carries over.
  ConnectionSettings = std::make_unique<TMMConnectionSettings>();
  ConnectionSettings->InitConn();
  ConnectionSettings->DataFolder = module_.DataFolder;

  if (isBlankText(dataSource)) {
    // Only a server configured in "Host" is found without a name.
    ConnectionSettings->ReadDBSettings("");
    if (!isBlankText(ConnectionSettings->DatabaseName)) {
      dataSource = ConnectionSettings->DatabaseName;
      // The settings are saved before the ini file names them, and they are read again by that
      // name below. A failure of either write is only logged, and the connect goes on.
      if (!ConnectionSettings->SaveDBSettings())
        logLine("DoConnectDB: the data source \"" + EscapeLogText(dataSource) + "\" could not be saved");
      try {
        WriteIni(kConnectionIniSection, kDataSource, dataSource);
      } catch (const std::exception& e) {
        logLine(std::string("DoConnectDB: cannot write the data source setting: ") + EscapeLogText(e.what()));
      }
    }
  }
  // Both ways meet here: the name came from the ini file or was just found through "Host".
  if (!isBlankText(dataSource)) ConnectionSettings->ReadDBSettings(dataSource);

  // Without a database name there is nothing to open, so the wizard is offered at once, with no
  // error box and no question before it.
  if (isBlankText(ConnectionSettings->DatabaseName)) {
    ResetLastLanguage();
    ConnectionSettings.reset();
    ConnectionSettings = CreateNewConn();
    return false;
  }

  const bool opened = OpenMainModuleSpecificConnection();
  // The question follows the error box that the failed open has already shown.
  if (!opened) askForNewConnection();
  return opened;
}

void TQELAdoConnection::askForNewConnection() {
  web::Session* session = web::Session::current();
  // The question needs a session to appear in; outside of one it is dropped.
  if (!session) return;
  web::MessageBox box = T11FormMsgBox(TxMsgKind::Question, text("تنبيه", "Alert"),
                                      text(CreateNewConnTextAr, CreateNewConnTextEn), true, true, BiDiMode);
  // The answer comes as an event of its own, maybe after this manager was
  // replaced: a manager that is gone by then is not brought back.
  std::weak_ptr<TQELAdoConnection> weak = weak_from_this();
  // The mode is copied because the answer may arrive when this object no longer exists.
  const ::BiDiMode mode = BiDiMode;
  try {
    session->showBox(std::move(box), [weak, mode](web::BoxResult answer) {
      // Any answer but Yes changes nothing, so the settings of the failed attempt stay in place.
      if (answer != web::BoxResult::Yes) return;
      ResetLastLanguage();
      // Locking keeps the manager alive until the block ends, even if the module lets go of it
      // meanwhile. If it is already gone, the wizard is offered directly on the module that
      // UniMainModule returns, if there is one.
      if (auto self = weak.lock()) {
        self->ConnectionSettings.reset();
        self->ConnectionSettings = self->CreateNewConn();
      } else if (TUniMainModule* module = UniMainModule()) {
        OfferConnectionWizard(*module, mode);
      }
    });
  } catch (const std::exception&) {
  }
}

std::unique_ptr<TMMConnectionSettings> TQELAdoConnection::CreateNewConn() {
  OfferConnectionWizard(module_, BiDiMode);
  return nullptr;
}

bool TQELAdoConnection::OpenMainModuleSpecificConnection() {
  Tx11AdoConnection& conn = module_.Conn;
  // Closing comes first, so each early exit below leaves Conn closed and the new pool is never set
  // on an open connection.
  conn.Close();
  if (!ConnectionSettings || ConnectionSettings->EngineType == etNone) {
    reportOpenFailure("the data source has no database engine");
    return false;
  }
  try {
    // The pool must be set before Open, which leases from it.
    conn.SetPool(SessionPool(AccountingConnectParams(*ConnectionSettings)));
    SetDBEngineValues(ConnectionSettings->EngineType);
    // Lease once to prove the database answers, then let the lease go: the
    // session holds a connection only while one of its events runs.
    conn.Open();
    // A ping that answers false is turned into an exception, so it takes the same path as a failed
    // open: close, log, error box.
    if (!conn.Database().ping()) throw db::Error(db::ErrorKind::ConnectionLost, "the database does not answer");
    conn.ReleaseConnection();
  } catch (const std::exception& e) {
    conn.Close();
    reportOpenFailure(e.what());
  }
  // This ends the failure path, since the handler above has closed Conn. After a good open Conn
  // still counts as connected although its lease has been given back.
  if (!conn.Connected()) return false;
  rememberDataSource(DescribeConnection(*ConnectionSettings));
  return true;
}

bool TQELAdoConnection::OpenSpecificConnection() {
  if (!ConnectionSettings || ConnectionSettings->EngineType == etNone) {
    reportOpenFailure("the data source has no database engine");
    return false;
  }
  try {
    // A local connection does the test, so the module's Conn and the engine values stay as they
    // are.
    Tx11AdoConnection probe("MyConn");
    probe.SetConnectParams(AccountingConnectParams(*ConnectionSettings));
    probe.Open();
    rememberDataSource(DescribeConnection(*ConnectionSettings));
    probe.Close();
    return true;
  } catch (const std::exception& e) {
    reportOpenFailure(e.what());
    return false;
  }
}

void TQELAdoConnection::reportOpenFailure(std::string_view why) {
  // The engine's message names host, database and user at most; the
  // parameters themselves are never written.
  logLine("DoConnectDB: " + GetSpecificConnection() + ": " + EscapeLogText(why));
  // The user sees only this fixed text; the reason is in the log line above.
  ShowMsg2(nullptr, text(ConnectErrorTextAr, ConnectErrorTextEn));
}

// ConnectionSettings must not be null here; both open routines check that before they call. Failed
// writes are logged and not reported, because the database did open and the session can use it.
void TQELAdoConnection::rememberDataSource(const std::string& description) {
  if (!ConnectionSettings->SaveDBSettings())
    logLine("DoConnectDB: the data source \"" + EscapeLogText(ConnectionSettings->DatabaseName) +
            "\" could not be saved");
  try {
    WriteIni(kConnectionIniSection, kDataSource, ConnectionSettings->DatabaseName);
  } catch (const std::exception& e) {
    logLine(std::string("DoConnectDB: cannot write the data source setting: ") + EscapeLogText(e.what()));
  }
  ConnectionSettings->ConnectionString = description;
}

std::string TQELAdoConnection::GetSpecificConnection() const {
  return ConnectionSettings ? DescribeConnection(*ConnectionSettings) : std::string();
}

db::ConnectParams TQELAdoConnection::GetSQLConnectionStr(std::string_view server, std::string_view user,
                                                         bool integrated, std::string_view database,
                                                         std::string_view password) {
  return PostgresConnectParams(server, user, integrated, database, password);
}

std::unique_ptr<Tx11AdoConnection> TQELAdoConnection::GetSQLADOConnection(std::string_view server,
                                                                          std::string_view user, bool integrated,
                                                                          std::string_view database,
                                                                          std::string_view password) {
  db::ConnectParams params = GetSQLConnectionStr(server, user, integrated, database, password);
  // libpq passes this text to the server when the connection starts, so the limit holds for every
  // statement on it unless one changes the setting.
  params.pg["options"] = "-c statement_timeout=100s";
  return openOwn(std::move(params), "ADOConnection");
}

std::unique_ptr<Tx11AdoConnection> TQELAdoConnection::GetAccessADOConnection(const std::filesystem::path& file,
                                                                             std::string_view /*password*/) {
  db::ConnectParams params;
  params.engine = db::Engine::SQLite;
  params.file = file;
  params.create = false;  // an existing database only
  return openOwn(std::move(params), "ADOConnection");
}

// Only table names are compared: further tables do no harm, one missing table is enough for false,
// and columns are not looked at. An exception during the check also counts as false.
bool TQELAdoConnection::ValidateApplicationDatabase(Tx11AdoConnection& connection) {
  if (!connection.Connected()) return false;
  try {
    db::Connection& c = connection.Database();
    for (const std::string& table : AccountingTableNames())
      if (!c.tableExists(table)) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> TQELAdoConnection::FillTableList(Tx11AdoConnection& connection) {
  if (!connection.Connected()) return {};
  try {
    return connection.Database().tables();
  } catch (const std::exception&) {
    return {};
  }
}

std::string TQELAdoConnection::GetTableFields(std::string_view table, Tx11AdoConnection& connection) {
  if (!connection.Connected()) return {};
  try {
    std::string fields;
    for (const db::Column& c : connection.Database().columns(table)) {
      // The comma goes before each name but the first, giving "Acc_id,Parent_id" with none at the
      // end.
      if (!fields.empty()) fields += ",";
      fields += c.name;
    }
    return fields;
  } catch (const std::exception&) {
    return {};
  }
}

// ---- Free routines ------------------------------------------------------------------

void ResetLastLanguage() {
  try {
    WriteIni("Language", "LastLanguage", "0");
  } catch (const std::exception& e) {
    traceQuietly(std::string("DoConnectDB: cannot write the language setting: ") + e.what());
  }
}

bool ConnectSessionDatabase(TUniMainModule& module, BiDiMode mode) {
  if (module.Conn.Connected()) return true;
  // The manager must be owned by a shared_ptr, because askForNewConnection takes a weak pointer to
  // itself. An existing manager is kept together with its own reading order; `mode` counts only
  // when one is made here.
  if (!module.ConnManager) module.ConnManager = std::make_shared<TQELAdoConnection>(module, mode);
  return module.ConnManager->DoConnectDB();
}

std::string StripSQLComments(std::string_view script) {
  std::string s(script);
  // Block comments, first opening through the first closing after it.
  for (;;) {
    const std::size_t open = s.find("/*");
    if (open == std::string::npos) break;
    const std::size_t close = s.find("*/", open + 1);
    // An opening without a closing stays in the text and must end the loop, since the next search
    // would find the same one again.
    if (close == std::string::npos) break;
    s.erase(open, close + 2 - open);
  }
  // Line comments, up to the line break.
  std::size_t at = 0;
  // The position is not moved on after an erase: it then points at the line break or the end of
  // the text. "a//b\nc" has the slashes at 1 and the break at 4, so 3 characters go and "a\nc" is
  // left.
  while ((at = s.find("//", at)) != std::string::npos) {
    // Stopping at either character keeps a CR LF pair whole.
    std::size_t end = s.find_first_of("\r\n", at);
    if (end == std::string::npos) end = s.size();
    s.erase(at, end - at);
  }
  return s;
}
