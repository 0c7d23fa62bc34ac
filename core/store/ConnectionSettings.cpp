// Connection settings: reading and writing the two stored forms, and the
// connection parameters of a data source.
#include "core/store/ConnectionSettings.h"

#include "components/IniFile.h"
#include "components/LogFile.h"
#include "components/Utils.h"
#include "platform/db/Error.h"
#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/Sodium.h"
#include "platform/secrets/StoredSecret.h"

#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Turns a data source into the parameters a database connection needs, and moves its settings
// between memory and two INI files. Reading tries the program's own INI file first and falls back
// to the data source's section in the data folder's file; saving goes to that section alone. The
// user name and password pass through the readProtected and writeProtected pair, which share a key
// loaded once per operation. The connect methods take a filled settings object and either split
// its server text for PostgreSQL or build a file path for SQLite. DataFolder must be set before
// reading, saving or resolving a relative path.
constexpr std::string_view kConnection = "Connection";
constexpr std::string_view kConnectionDefaults = "ConnectionDefaults";
constexpr std::string_view kDataSources = "Data Sources";
constexpr std::string_view kNewDatabase = "NewDatabase";
// Doubles as the default for a missing "Host" key, so a missing key and a stored "***" take the
// same branch in ReadDBSettings.
constexpr std::string_view kNoHost = "***";

// A log line must never stop a connect.
void logLine(std::string_view line) {
  // ReadDBSettings, SaveDBSettings and ReadPresetAdminPassword log from inside their catch blocks,
  // where an exception thrown here would escape to callers that expect none.
  try {
    TraceLog(line);
  } catch (const std::exception&) {
  }
}

// The installation's key, loaded on first need: an installation whose stored
// values are all legacy ones needs none to read them.
class LazyKey {
public:
  const secrets::SecretKey& get() {
    // The key is loaded at most once per LazyKey. If loading throws, key_ stays empty and the
    // exception reaches the caller, so the next call tries again.
    if (!key_) key_.emplace(secrets::SecretKey::loadOrCreate(ProgramFolder()));
    return *key_;
  }

private:
  std::optional<secrets::SecretKey> key_;
};

// A protected value in whichever form it is stored; the default when the key
// is missing.
std::string readProtected(const IniFile& ini, std::string_view section, std::string_view key, LazyKey& lazyKey,
                          std::string_view defaultValue = "") {
  // Only a missing key gives the default; a key that is present with an empty value gives an empty
  // text.
  if (!ini.valueExists(section, key)) return std::string(defaultValue);
  std::string stored = ini.readString(section, key, "");
  // An empty value returns before the key is asked for, so a data source without credentials can
  // be read with no key.
  if (stored.empty()) return {};
  secrets::StoredSecretRead r = secrets::readStoredSecret(lazyKey.get(), stored);
  // The log line names the key, the section and the file, but not the stored text, which may be a
  // credential.
  if (!r.isReadable())
    logLine("Connection settings: the value of \"" + EscapeLogText(key) + "\" in section \"" +
            EscapeLogText(section) + "\" of " + ini.path().filename().string() +
            " does not open with this installation's key; it is taken as empty");
  return r.value;
}

// Writes a protected value unless the stored one already is sealed and opens
// to the same text.
void writeProtected(const IniFile& ini, std::string_view section, std::string_view key, std::string_view value,
                    LazyKey& lazyKey) {
  // The key is fetched before the comparison, so even an unchanged value needs it, and a key
  // failure throws before anything is written.
  const secrets::SecretKey& k = lazyKey.get();
  if (ini.valueExists(section, key)) {
    std::string stored = ini.readString(section, key, "");
    // A value stored in an older form skips the comparison and is sealed again even when its text
    // is the same; this is how old files are converted. A sealed value that does not open is
    // replaced too.
    if (secrets::isSealed(stored)) {
      std::optional<std::string> plain = secrets::open(k, stored);
      if (plain && *plain == value) return;
    }
  }
  ini.writeString(section, key, secrets::seal(k, value));
}

bool isAsciiDigits(std::string_view s) {
  // Without this test "host:" would count as having a port; as it is, the text stays whole as the
  // host.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// ServerName as host and port: "host", "host:port", "[v6]:port", "[v6]";
// anything else with colons (a bare IPv6 address) is all host.
std::pair<std::string, std::string> splitServer(std::string_view server) {
  // "[::1]:5433" gives host "::1" and port "5433". Without a valid port after the bracket the host
  // is still taken from inside it and the port stays empty. With no closing bracket the text falls
  // through to the colon test below.
  if (!server.empty() && server.front() == '[') {
    auto close = server.find(']');
    if (close != std::string_view::npos) {
      std::string host(server.substr(1, close - 1));
      std::string_view rest = server.substr(close + 1);
      if (rest.size() > 1 && rest.front() == ':' && isAsciiDigits(rest.substr(1)))
        return {host, std::string(rest.substr(1))};
      return {host, {}};
    }
  }
  // A port is split off only at a single colon followed by digits: "db1:5433" gives "db1" and
  // "5433", while "fe80::1" has two colons and "db1:abc" has no digits, so both stay whole.
  auto colon = server.find(':');
  if (colon != std::string_view::npos && server.find(':', colon + 1) == std::string_view::npos &&
      isAsciiDigits(server.substr(colon + 1)))
    return {std::string(server.substr(0, colon)), std::string(server.substr(colon + 1))};
  return {std::string(server), {}};
}

// A single component of a file name: the data source's file stays in its folder.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The cast matters where char is signed: UTF-8 bytes above 0x7F would be negative, fall below
  // 0x20 and make every Arabic name fail.
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Stored numbers outside the enumerations read as "none".
TMMDBEnginType engineOf(int n) {
  // The test runs on the int, before narrowing to the one-byte enumeration; a stored 257 cast
  // directly would become 1 and pass for etAccess.
  return n == etAccess || n == etSQLServer ? static_cast<TMMDBEnginType>(n) : etNone;
}
TMMDBConnectionType connectionTypeOf(int n) {
  return n == dbctClient || n == dbctServer ? static_cast<TMMDBConnectionType>(n) : dbctNone;
}

// A name that is both a key of "Data Sources" and a section name, and reads
// back as written: checked before anything is written, so a refused name
// leaves no half-saved data source.
bool isUsableSectionName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t')
    return false;
  // At the start of a line these characters mark a comment or a section header in an INI file, and
  // the name is written as a key at the start of a line.
  if (name.front() == ';' || name.front() == '[') return false;
  for (char c : name)
    if (c == ']' || c == '=' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

std::string_view EngineDisplayName(TMMDBEnginType engine) {
  switch (engine) {
    case etAccess: return "SQLite";
    case etSQLServer: return "PostgreSQL";
    default: return "";
  }
}

std::string_view ConnectionTypeCaption(TMMDBConnectionType type) {
  switch (type) {
    case dbctClient: return "Client Computer";
    case dbctServer: return "Server Computer";
    default: return "";
  }
}

void TMMConnectionSettings::InitConn() {
  DatabaseName.clear();
  Description.clear();
  DataPath.clear();
  ServerName.clear();
  SQLUsr.clear();
  SQlpasswrd.clear();
  EngineType = etNone;
  ConnectionType = dbctNone;
  Persist_Security_Info = false;
}

// The result tells which stored form was used, not whether reading worked: false covers a section
// that was read, a missing one and a failure. To detect "nothing found" by a blank DatabaseName,
// the caller must have blanked it first, for instance with InitConn.
bool TMMConnectionSettings::ReadDBSettings(std::string_view DbName) {
  try {
    LazyKey key;
    const IniFile programIni(IniFileName());
    std::string host = programIni.readString(kConnection, "Host", kNoHost);
    if (host != kNoHost) {
      EngineType = etSQLServer;
      ConnectionType = dbctServer;
      Persist_Security_Info = false;
      ServerName = host;
      DatabaseName = programIni.readString(kConnection, "Data source", "");
      // The installation's defaults apply as written (sealed ones opened).
      SQLUsr = programIni.valueExists(kConnection, "User name")
                   ? readProtected(programIni, kConnection, "User name", key)
                   : programIni.readString(kConnectionDefaults, "User name", "");
      // The presence of the key decides, not its content: an empty "Password" under "Connection"
      // still overrides the default.
      if (programIni.valueExists(kConnection, "Password")) {
        SQlpasswrd = readProtected(programIni, kConnection, "Password", key);
      } else {
        std::string d = programIni.readString(kConnectionDefaults, "Password", "");
        // Only a sealed default goes through readProtected. That method also decodes letter pairs,
        // which would alter a clear password that happens to look like them.
        SQlpasswrd = secrets::isSealed(d) ? readProtected(programIni, kConnectionDefaults, "Password", key) : d;
      }
      return true;
    }

    if (DbName.empty()) return false;
    const IniFile ini(DatabaseIniPath());
    if (!ini.sectionExists(DbName)) return false;
    // Read everything before changing the instance, so a failure leaves it as it was.
    TMMConnectionSettings read = *this;
    read.DatabaseName = std::string(DbName);
    read.Description = ini.readString(DbName, "Description", "");
    // A section without "Engine" is read as SQLite. An unknown number such as 7 becomes etNone,
    // and AccountingConnectParams later refuses it.
    read.EngineType = engineOf(ini.readInteger(DbName, "Engine", etAccess));
    // Only the keys of the chosen engine are read; the fields of the other engine keep what the
    // instance held before.
    if (read.EngineType == etSQLServer) {
      read.ConnectionType = connectionTypeOf(ini.readInteger(DbName, "ConnectionType", dbctClient));
      read.Persist_Security_Info = ini.readBool(DbName, "Persist_Security_Info", false);
      // Written in letter pairs; a name an administrator typed in clear is taken as it is.
      std::string server = ini.readString(DbName, "ServerName", "");
      read.ServerName = secrets::isLetterPairs(server) ? secrets::decodeLetterPairs(server) : server;
      read.SQLUsr = readProtected(ini, DbName, "SQLUsr", key);
      read.SQlpasswrd = readProtected(ini, DbName, "password", key);
    } else {
      // For example, "books\2024\" is held as "books/2024/".
      std::string path = ini.readString(DbName, "DataPath", "");
      // Backslashes become "/"; a drive or UNC path is refused where it is used.
      for (char& c : path)
        if (c == '\\') c = '/';
      read.DataPath = std::move(path);
    }
    *this = std::move(read);
    return false;
  } catch (const std::exception& e) {
    logLine(std::string("Connection settings: cannot read the data source: ") + EscapeLogText(e.what()));
    return false;
  }
}

bool TMMConnectionSettings::SaveDBSettings() {
  if (!isUsableSectionName(DatabaseName)) {
    logLine("Connection settings: \"" + EscapeLogText(DatabaseName) + "\" cannot name a data source");
    return false;
  }
  try {
    LazyKey key;
    const IniFile ini(DatabaseIniPath());
    const std::string& section = DatabaseName;
    // The name is the key here and the value is always "0"; the list is made of the keys.
    ini.writeString(kDataSources, section, "0");
    ini.writeString(section, "Description", Description);
    ini.writeInteger(section, "Engine", EngineType);
    // Only this engine's keys are written. After a change of engine the old engine's keys remain
    // in the section, and ReadDBSettings passes over them because it goes by "Engine".
    if (EngineType == etSQLServer) {
      ini.writeInteger(section, "ConnectionType", ConnectionType);
      ini.writeBool(section, "Persist_Security_Info", Persist_Security_Info);
      ini.writeString(section, "ServerName", secrets::encodeLetterPairs(ServerName));
      writeProtected(ini, section, "SQLUsr", SQLUsr, key);
      writeProtected(ini, section, "password", SQlpasswrd, key);
    } else {
      ini.writeString(section, "DataPath", DataPath);
    }
    return true;
  } catch (const std::exception& e) {
    logLine("Connection settings: cannot save the data source \"" + EscapeLogText(DatabaseName) +
            "\": " + EscapeLogText(e.what()));
    return false;
  }
}

std::optional<std::string> NormalizeStoredPath(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  // Both tests rely on the replacement above: "\\srv\share" has become "//srv/share" by now, so
  // one pattern covers either slash. "C:data" without a slash is refused as well.
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') return std::nullopt;
  if (p.size() >= 2 && p[0] == '/' && p[1] == '/') return std::nullopt;
  return p;
}

std::optional<fs::path> ResolveDataPath(const TMMConnectionSettings& settings) {
  std::optional<std::string> p = NormalizeStoredPath(settings.DataPath);
  if (!p) {
    logLine("Connection settings: the data path of \"" + EscapeLogText(settings.DatabaseName) +
            "\" is a Windows drive or network path and is refused: " + EscapeLogText(settings.DataPath));
    return std::nullopt;
  }
  fs::path folder(*p);
  // The path is normalized as text only: the disk is not touched, links are not followed, and the
  // folder need not exist.
  if (folder.is_absolute()) return folder.lexically_normal();
  return (settings.DataFolder / folder).lexically_normal();
}

std::optional<fs::path> SqliteDatabaseFile(const TMMConnectionSettings& settings) {
  // The name is tested before the path is built, since a separator in it would move the file to
  // another folder.
  if (!isPlainFileName(settings.DatabaseName)) {
    logLine("Connection settings: the data source name \"" + EscapeLogText(settings.DatabaseName) +
            "\" cannot name a database file");
    return std::nullopt;
  }
  std::optional<fs::path> folder = ResolveDataPath(settings);
  if (!folder) return std::nullopt;
  // The ending is appended to the name, not set as an extension, so "firm.2024" gives
  // "firm.2024.db" and keeps its last part.
  return *folder / (settings.DatabaseName + ".db");
}

// The limit of 63 counts bytes, as PostgreSQL does for identifiers. An Arabic letter takes two, so
// 31 of them fit (62 bytes) and 32 do not.
bool IsValidNewDatabaseName(std::string_view name) {
  // The wizard's name filter, checked again here: ASCII letters, digits,
  // "_", "(", ")", "-" and the Arabic letters U+0621..U+063A (D8 A1..D8 BA in
  // UTF-8) and U+0641..U+064A (D9 81..D9 8A).
  if (name.empty() || name.size() > 63) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '(' || c == ')' || c == '-') continue;
    // A lead byte at the very end of the name gets 0 as its partner, which lies in neither range,
    // so a cut-off letter is refused without reading past the end.
    const unsigned char d = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (!((c == 0xD8 && d >= 0xA1 && d <= 0xBA) || (c == 0xD9 && d >= 0x81 && d <= 0x8A))) return false;
    // Steps over the second byte of the letter. For U+0628 (D8 A8) the loop would otherwise test
    // A8 as a character of its own and refuse the name.
    ++i;
  }
  return true;
}

// Goes through a temporary settings object so that the server splitting and the rules for left-out
// keywords exist only in AccountingConnectParams.
db::ConnectParams PostgresConnectParams(std::string_view server, std::string_view user, bool integrated,
                                        std::string_view database, std::string_view password) {
  TMMConnectionSettings s;
  s.InitConn();
  s.EngineType = etSQLServer;
  s.ServerName = std::string(server);
  s.SQLUsr = std::string(user);
  s.SQlpasswrd = std::string(password);
  s.Persist_Security_Info = integrated;
  s.DatabaseName = std::string(database);
  return AccountingConnectParams(s);
}

db::ConnectParams AccountingConnectParams(const TMMConnectionSettings& settings,
                                          std::optional<std::string> databaseOverride) {
  db::ConnectParams params;
  switch (settings.EngineType) {
    case etAccess: {
      std::optional<fs::path> file = SqliteDatabaseFile(settings);
      if (!file) throw db::Error(db::ErrorKind::Usage, "the data source's database file is not usable");
      params.engine = db::Engine::SQLite;
      params.file = *file;
      return params;
    }
    case etSQLServer: {
      params.engine = db::Engine::PostgreSQL;
      auto [host, port] = splitServer(settings.ServerName);
      // With no "host" keyword libpq picks its own default, so an empty ServerName means the local
      // server, shown as "(local)" by DescribeConnection.
      if (!host.empty()) params.pg["host"] = host;
      if (!port.empty()) params.pg["port"] = port;
      // An override that is present is used even when it is empty; only nullopt selects
      // DatabaseName.
      params.pg["dbname"] = databaseOverride ? *databaseOverride : settings.DatabaseName;
      // Integrated security wins over stored credentials: a filled SQLUsr or SQlpasswrd is then
      // ignored.
      if (!settings.Persist_Security_Info) {
        if (!settings.SQLUsr.empty()) params.pg["user"] = settings.SQLUsr;
        if (!settings.SQlpasswrd.empty()) params.pg["password"] = settings.SQlpasswrd;
      }
      // libpq counts this in seconds; without it a connect to a host that does not answer could
      // wait indefinitely.
      params.pg["connect_timeout"] = "10";
      return params;
    }
    default: throw db::Error(db::ErrorKind::Usage, "the data source has no database engine");
  }
}

std::string DescribeConnection(const TMMConnectionSettings& settings) {
  switch (settings.EngineType) {
    case etAccess: {
      // Calls NormalizeStoredPath directly, so a refused path adds no log line here and a relative
      // one is shown as stored, without DataFolder.
      std::optional<std::string> p = NormalizeStoredPath(settings.DataPath);
      if (!p) return "SQLite: (refused path)";
      return "SQLite: " + (fs::path(*p) / (settings.DatabaseName + ".db")).string();
    }
    case etSQLServer:
      // ServerName is shown unsplit: "db1:5433" with database "books" gives "PostgreSQL:
      // db1:5433/books".
      return "PostgreSQL: " + (settings.ServerName.empty() ? std::string("(local)") : settings.ServerName) + "/" +
             settings.DatabaseName + (settings.Persist_Security_Info ? " (integrated security)" : "");
    default: return "";
  }
}

std::string ReadPresetAdminPassword() {
  try {
    LazyKey key;
    return readProtected(IniFile(IniFileName()), kNewDatabase, "AdminPassword", key);
  } catch (const std::exception& e) {
    // The caller gets an empty text both for a failure and for a password that is not configured;
    // only this log line tells them apart.
    logLine(std::string("Connection settings: cannot read the preset administrator password: ") +
            EscapeLogText(e.what()));
    return {};
  }
}

// Unlike the read, this catches nothing, so the caller learns that the password was not stored.
// Saving the password already held in sealed form leaves the file untouched.
void SavePresetAdminPassword(std::string_view password) {
  LazyKey key;
  writeProtected(IniFile(IniFileName()), kNewDatabase, "AdminPassword", password, key);
}
