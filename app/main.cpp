// The program: fixes the program folder, answers the encrypt-secret command,
// or creates the server module and serves HTTP on its port until SIGTERM or
// SIGINT.
//
//   tallorix [--home DIR] [--create-default]  serve
//   tallorix [--home DIR] encrypt-secret      seal one line of stdin for an INI file
//
// --create-default: when no data source is configured, first create the
// embedded default (an SQLite database with the administrator "Admin") and
// print its first login once.
//
// Program folder: --home DIR, else $TALLORIX_HOME, else the current folder.
// Exit codes: 0 after a clean stop, 1 when start-up fails, 2 for bad arguments.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "components/Utils.h"
#include "core/store/DefaultDataSource.h"
#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "app/Registrations.h"
#include "core/session/ReportLoader.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "core/session/ServerModule.h"
#include "platform/secrets/EncryptSecretCommand.h"
#include "shell/Main_Form.h"
#include "platform/web/Application.h"
#include "platform/web/HeapArenas.h"
#include "platform/web/HttpServer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "usage: tallorix [--home DIR] [--create-default | encrypt-secret]\n"
    "  --home DIR       program folder (default: $TALLORIX_HOME, else the current folder)\n"
    "  --create-default create the embedded SQLite database when no data source is configured\n"
    "  encrypt-secret   read one line from stdin and print its stored (encrypted) form\n";

struct Arguments {
  std::optional<fs::path> home;
  bool isEncryptSecret = false;
  bool isCreateDefault = false;
  bool isHelp = false;
};

// Returns std::nullopt (after printing why) for arguments it does not know.
std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      args.home = fs::path(argv[++i]);
    } else if (arg.rfind("--home=", 0) == 0 && arg.size() > 7) {
      args.home = fs::path(std::string(arg.substr(7)));
    } else if (arg == "encrypt-secret" && !args.isEncryptSecret) {
      args.isEncryptSecret = true;
    } else if (arg == "--create-default") {
      args.isCreateDefault = true;
    } else if (arg == "--help" || arg == "-h") {
      args.isHelp = true;
    } else {
      std::cerr << "tallorix: unexpected argument \"" << arg << "\"\n" << kUsage;
      return std::nullopt;
    }
  }
  return args;
}

fs::path chooseProgramFolder(const Arguments& args) {
  if (args.home) return *args.home;
  if (const char* env = std::getenv("TALLORIX_HOME"); env && *env) return fs::path(env);
  return fs::current_path();
}

// Makes the program folder absolute and creates it with "files/" and "temp/".
bool prepareProgramFolder(fs::path& folder) {
  std::error_code ec;
  folder = fs::absolute(folder, ec).lexically_normal();
  if (ec) {
    std::cerr << "tallorix: program folder " << folder << ": " << ec.message() << '\n';
    return false;
  }
  for (const fs::path& dir : {folder, folder / "files", folder / "temp"}) {
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      std::cerr << "tallorix: cannot create folder " << dir << ": "
                << (ec ? ec.message() : std::string("not a folder")) << '\n';
      return false;
    }
  }
  return true;
}

// Creates the embedded default data source when none is configured and prints
// its first login; the password is shown here once and kept nowhere in clear.
bool createDefaultDataSource(const fs::path& programFolder) {
  try {
    DefaultDataSourceResult result = CreateDefaultDataSource(programFolder / "files");
    if (result.created) {
      std::cout << "Created the data source \"" << result.dataSource << "\" (SQLite)\n"
                << "User: " << result.adminUser << '\n';
      if (!result.adminPassword.empty()) std::cout << "Password: " << result.adminPassword << '\n';
      std::cout.flush();
    }
    return true;
  } catch (const std::exception& e) {
    std::cerr << "tallorix: cannot create the default database: " << e.what() << '\n';
    return false;
  }
}

int serve(const fs::path& programFolder) {
  TUniServerModule* module = nullptr;
  try {
    module = &CreateUniServerModule();
  } catch (const std::exception& e) {
    std::cerr << "tallorix: cannot start: " << e.what() << '\n';
    return 1;
  }
  int port = module->port();
  if (port < 1 || port > 65535) {
    std::cerr << "tallorix: cannot start: the HTTP port " << port
              << " in \"Tallorix.ini\" (section \"Port\", key \"HTTP\") is not between 1 and 65535\n";
    FreeUniServerModule();
    return 1;
  }

  // The shipped report templates go into the data folder before the first
  // session asks for one; a template that is there already (perhaps edited by
  // its users) stays. Reports still run without them, so a failure is told
  // and the server starts.
  try {
    InstallShippedReportTemplates(ShippedReportFiles(), ConfiguredDataFolder(programFolder).folder);
    // The activity-log print reads its templates from the program folder's Reports.
    std::vector<ShippedReportFile> userLog;
    for (const ShippedReportFile& f : ShippedReportFiles())
      if (f.name == "UserLog.xml" || f.name == "eUserLog.xml") userLog.push_back(f);
    InstallShippedReportTemplates(userLog, programFolder);
  } catch (const std::exception& e) {
    std::cerr << "tallorix: cannot install the report templates: " << e.what() << '\n';
  }

  // Every registration runs here, on the start-up thread, before the first
  // session; afterwards the registries are only read.
  RegisterAllScreens();
  FreezeRegistries();

  web::ApplicationConfig config;
  config.title = module->title();
  config.cacheRoot = programFolder / module->tempFolder() / "cache";
  config.moduleFactory = CreateUniMainModule;
  config.onSessionStart = [](web::Session& session) { ShowMainForm(session); };
  config.log = [](const std::string& line) {
    try {
      TraceLog(line);
    } catch (const std::exception&) {
      std::cerr << line << '\n';
    }
  };

  web::HttpServerOptions options;
  options.port = static_cast<unsigned short>(port);
  options.ioThreads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  options.stopOnSignals = true;
  int exitCode = 0;
  {
    // The application outlives the server, whose requests refer to it.
    web::Application application(std::move(config));
    web::HttpServer server(options, application.handler());
    std::string error;
    if (!server.listen(error)) {
      std::cerr << "tallorix: cannot start the HTTP server on port " << port << ": " << error << '\n';
      exitCode = 1;
    } else {
      std::cout << "Tallorix serving on http://127.0.0.1:" << server.port() << "/ (program folder "
                << programFolder.string() << ")" << std::endl;
      server.run();
    }
  }
  // Background jobs (a backup, a migration) end before the process does.
  ProcessJobs().shutdown();
  FreeUniServerModule();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  web::limitHeapArenas();
  std::optional<Arguments> args = parseArguments(argc, argv);
  if (!args) return 2;
  if (args->isHelp) {
    std::cout << kUsage;
    return 0;
  }
  fs::path programFolder = chooseProgramFolder(*args);
  if (!prepareProgramFolder(programFolder)) return 1;
  InitLibraryPaths(programFolder);

  if (args->isEncryptSecret) return secrets::encryptSecretCommand(programFolder, std::cin, std::cout, std::cerr);
  RegisterAccountingFunctions();
  if (args->isCreateDefault && !createDefaultDataSource(programFolder)) return 1;
  return serve(programFolder);
}
