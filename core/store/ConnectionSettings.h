// The settings of one accounting-database connection (a "data source") and
// their two stored forms.
//
// Engines: etAccess (1) is the SQLite file engine, the database being the file
// DataPath + DatabaseName + ".db"; etSQLServer (2) is the PostgreSQL server
// engine, ServerName being "host" or "host:port" ("[v6 address]:port" too)
// and DatabaseName the database. The numbers are those stored in
// "Database.ini", so they never change.
//
// Stored forms:
//  1. Section "Connection" of "Tallorix.ini" in the program folder: "Host",
//     "Data source", "User name", "Password". Written by the administrator,
//     never by the program; when "Host" is present (and not "***") it wins.
//     The user and password that apply when those keys are missing are the
//     installation's own settings, section "ConnectionDefaults" of
//     "Tallorix.ini" ("User name", "Password"); nothing is built in.
//  2. "Database.ini" in the data folder: section "Data Sources" lists the
//     names; one section per data source holds its keys.
//
// Invariants:
//  1. Protected values (the server user and password) are always written
//     sealed (platform/secrets); they are read sealed, in the older
//     letter-pair encoding, or as clear text. A sealed value that does not
//     open under this installation's key reads as empty, with a log line.
//  2. Saving rewrites a file only for a key whose value changed, or whose
//     protected value is not yet sealed: protected values are compared after
//     decryption, because every sealing gives a different text.
//  3. Every write goes through IniFile, so it takes the file's process-wide
//     lock and replaces the file atomically.
//  4. Nothing here logs a credential or a connection parameter's value.
#pragma once

#include "platform/db/Connection.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

enum TMMDBEnginType : std::uint8_t { etNone = 0, etAccess = 1, etSQLServer = 2 };

enum TMMDBConnectionType : std::uint8_t { dbctNone = 0, dbctClient = 1, dbctServer = 2 };

// "SQLite", "PostgreSQL", or "" for etNone and unknown values.
std::string_view EngineDisplayName(TMMDBEnginType engine);
// "Client Computer", "Server Computer", or "".
std::string_view ConnectionTypeCaption(TMMDBConnectionType type);

class TMMConnectionSettings {
public:
  // Stored fields.
  std::string DatabaseName;  // data source name; the PostgreSQL database or the SQLite file's stem
  std::string Description;
  TMMDBEnginType EngineType = etNone;
  std::string DataPath;  // SQLite: folder of the file, "/" at the end; relative to DataFolder when relative
  TMMDBConnectionType ConnectionType = dbctNone;
  bool Persist_Security_Info = false;  // PostgreSQL: log in as libpq's defaults give (peer, .pgpass)
  std::string ServerName;
  std::string SQLUsr;
  std::string SQlpasswrd;

  // Fields that live only while a session or the wizard holds the instance.
  std::string SQLLogPath;
  std::string SQLDataPath;
  std::string ConnectionString;  // what the last open used, with no password in it
  std::string AdminGroupName;
  std::string AdminUserName;
  std::string AdminUserPass;
  bool UseSQLAnotherDBPath = false;
  bool InitUSerData = false;

  // The data folder that holds "Database.ini" (and, by default, SQLite
  // files). Set by the owner; InitConn keeps it.
  std::filesystem::path DataFolder;

  // Empties the stored fields: names, paths, credentials; engine etNone,
  // connection type dbctNone, integrated security off. The other fields stay.
  void InitConn();

  // Fills the instance from stored form 1 when "Host" is configured (result
  // true, DbName ignored), else from section DbName of "Database.ini" (result
  // false). A blank DatabaseName afterwards means that nothing was found; a
  // missing section changes nothing. Never throws.
  bool ReadDBSettings(std::string_view DbName);

  // Writes the instance into "Database.ini" (form 1 is never written): the
  // name under "Data Sources", then its section with the keys of its engine.
  // True when every value was written; false (nothing thrown) when a value
  // cannot be written or DatabaseName is blank or not a usable section name.
  bool SaveDBSettings();

  // "Database.ini" of the data folder.
  std::filesystem::path DatabaseIniPath() const { return DataFolder / "Database.ini"; }
};

// Windows forms of a stored path made ours: every "\" becomes "/". Drive
// letters ("C:...") and UNC paths ("//server/share") have no meaning here:
// nullopt, and the caller refuses them with a log line.
std::optional<std::string> NormalizeStoredPath(std::string_view path);

// The folder of an SQLite data source: DataPath when absolute, else inside
// DataFolder (an empty DataPath is the data folder itself). nullopt (with a
// log line) for a Windows drive or UNC path.
std::optional<std::filesystem::path> ResolveDataPath(const TMMConnectionSettings& settings);

// The SQLite file of a data source, or nullopt (logged) when DataPath is
// refused or DatabaseName is not a plain file name.
std::optional<std::filesystem::path> SqliteDatabaseFile(const TMMConnectionSettings& settings);

// True for a name that a new database may take: 1..63 bytes of ASCII letters
// and digits, "_", "(", ")", "-", and Arabic letters (U+0621..U+063A,
// U+0641..U+064A; the wizard's name filter). Such a name is a plain file name and, quoted, a
// PostgreSQL identifier that the server keeps unchanged.
bool IsValidNewDatabaseName(std::string_view name);

// The parameters of a PostgreSQL database: server "host" or "host:port";
// with `integrated` no user and no password (libpq's own defaults: peer
// login, .pgpass); an empty user or password is left out as well.
db::ConnectParams PostgresConnectParams(std::string_view server, std::string_view user, bool integrated,
                                        std::string_view database, std::string_view password);

// Connection parameters of the settings' database (PQconnectdbParams
// keywords / the SQLite file). For PostgreSQL the database can be replaced
// (the maintenance database "postgres" for CREATE DATABASE). With integrated
// security, and for an empty user or password, the keyword is left out so
// libpq's own defaults apply. Throws db::Error (Usage) for etNone or an
// unusable SQLite path.
db::ConnectParams AccountingConnectParams(const TMMConnectionSettings& settings,
                                          std::optional<std::string> databaseOverride = std::nullopt);

// A description of the connection for ConnectionString and logs: engine and
// where, never a user or password.
std::string DescribeConnection(const TMMConnectionSettings& settings);

// The preset administrator password that new databases give their first
// administrator: section "NewDatabase", key "AdminPassword" of "Tallorix.ini",
// stored sealed (clear text written there by hand is read too). Empty when
// not configured or unreadable.
std::string ReadPresetAdminPassword();
// Stores it sealed. Throws on a write failure (IniFile's errors,
// secrets::SecretError when the key cannot be had).
void SavePresetAdminPassword(std::string_view password);
