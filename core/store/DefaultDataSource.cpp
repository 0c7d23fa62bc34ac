// The default data source of a new installation.
#include "core/store/DefaultDataSource.h"

#include "components/IniFile.h"
#include "components/Utils.h"
#include "platform/secrets/Random.h"

#include <exception>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Gives an installation its first data source, unless the INI file already names one or a host.
// CreateDefaultDataSource creates the database first, then saves its settings and a newly made
// password, and writes "DataSource" last, because that entry makes a later start return early.
// From the moment the database exists, an Undo object tracks what to take back, and it runs before
// a failed save is reported.
constexpr std::string_view kConnectionSection = "Connection";

// What a failed start must take back.
struct Undo {
  fs::path databaseFile;
  fs::path databaseIni;
  bool presetWritten = false;

  // Best effort, each step on its own: what stays is named in the error the
  // caller reports.
  void run() const noexcept {
    if (!databaseFile.empty())
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        // SQLite keeps these side files next to a database; a leftover one could be taken for part
        // of a new default.db. Removing a file that does not exist is no error.
        std::error_code ec;
        fs::remove(fs::path(databaseFile.string() + suffix), ec);
      }
    if (!databaseIni.empty()) {
      attempt([&] { IniFile(databaseIni).deleteKey("Data Sources", DefaultDataSourceName); });
      attempt([&] { IniFile(databaseIni).eraseSection(DefaultDataSourceName); });
    }
    if (presetWritten) attempt([] { IniFile(IniFileName()).deleteKey("NewDatabase", "AdminPassword"); });
  }

  // Swallows the failure of one step so that the next still runs; run is noexcept, so an exception
  // leaving it would end the program.
  template <class F>
  static void attempt(F&& f) noexcept {
    try {
      f();
    } catch (const std::exception&) {
    }
  }
};

}  // namespace

DefaultDataSourceResult CreateDefaultDataSource(const fs::path& dataFolder, const DatabaseCreationOptions& options) {
  DefaultDataSourceResult result;
  const IniFile programIni(IniFileName());
  std::string configured = programIni.readString(kConnectionSection, "DataSource", "");
  std::string host = programIni.readString(kConnectionSection, "Host", "***");
  if (!IsBlank(configured) || host != "***") {
    result.dataSource = !IsBlank(configured) ? configured : programIni.readString(kConnectionSection, "Data source", "");
    return result;
  }

  std::error_code ec;
  fs::path folder = fs::absolute(dataFolder, ec).lexically_normal();
  if (ec) throw std::runtime_error("The data folder " + dataFolder.string() + " cannot be used: " + ec.message());

  std::string password = ReadPresetAdminPassword();
  const bool isNewPassword = password.empty();
  if (isNewPassword) password = secrets::randomToken(15);

  TMMConnectionSettings settings;
  settings.InitConn();
  settings.DataFolder = folder;
  settings.DatabaseName = std::string(DefaultDataSourceName);
  settings.Description = "Default database";
  settings.EngineType = etAccess;
  settings.DataPath = folder.string() + "/";
  settings.InitUSerData = true;
  settings.AdminGroupName = std::string(DefaultAdminGroupName);
  settings.AdminUserName = std::string(DefaultAdminUserName);
  settings.AdminUserPass = password;

  DatabaseCreationResult created = CreateNewDatabase(settings, options);
  // Cleared before SaveDBSettings works on the same object.
  settings.AdminUserPass.clear();
  if (!created.ok) {
    std::string why = CreationFailureMessage(created, false);
    if (created.alreadyExists)
      why = "The file " + (folder / "default.db").string() +
            " exists but no data source is configured: name it in \"DataSource\" of section \"Connection\" of "
            "\"Tallorix.ini\" or move it away.";
    throw std::runtime_error("Cannot create the default database: " + why);
  }

  // Built after the creation check, so a failed creation throws without deleting a default.db that
  // was there before.
  Undo undo{folder / "default.db", settings.DatabaseIniPath(), false};
  try {
    if (!settings.SaveDBSettings()) throw std::runtime_error("cannot write " + settings.DatabaseIniPath().string());
    if (isNewPassword) {
      // Set before the save, so that a save failing halfway is undone too.
      undo.presetWritten = true;
      SavePresetAdminPassword(password);
    }
    programIni.writeString(kConnectionSection, "DataSource", settings.DatabaseName);
  } catch (const std::exception& e) {
    undo.run();
    throw std::runtime_error(std::string("Cannot save the default data source: ") + e.what());
  }
  if (options.log) options.log("Created the default data source: " + created.connectionString);

  result.created = true;
  result.dataSource = settings.DatabaseName;
  result.adminUser = std::string(DefaultAdminUserName);
  // Handed back only when generated here; a preset password that was already configured is not
  // returned.
  if (isNewPassword) result.adminPassword = std::move(password);
  return result;
}
