// The books check as a program: opens the accounting database the way the
// server finds it (the program folder's "Tallorix.ini" and the data sources
// of its data folder) and prints what it finds.
//
//   books_check [--home DIR] [--rebuild] [--all-years] [--rebuild-unchanged]
//               [--acknowledged FILE]
//
// --rebuild            run the program's rebuild first on years whose mark is set
// --all-years          check the balances of marked years too
// --rebuild-unchanged  afterwards run the program's rebuild on every year and
//                      count each balance row it changes as a fault
// --acknowledged FILE  the journals a soak saw acknowledged (bench/soak writes it)
// Exit status: 0 passed, 1 faults found, 2 bad arguments or no database.
#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "tests/tools/BooksCheck.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "usage: books_check [--home DIR] [--rebuild] [--all-years] [--rebuild-unchanged] [--acknowledged FILE]\n";

// The parameters of the data source the server would connect its sessions to.
db::ConnectParams configuredDatabase(const fs::path& programFolder) {
  InitLibraryPaths(programFolder);
  TMMConnectionSettings settings;
  settings.InitConn();
  settings.DataFolder = ConfiguredDataFolder(programFolder).folder;
  const std::string dataSource = ReadIni("Connection", "DataSource", "");
  settings.ReadDBSettings(dataSource);
  if (settings.DatabaseName.empty())
    throw std::runtime_error("no data source is configured in " + programFolder.string());
  return AccountingConnectParams(settings);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path home;
  if (const char* env = std::getenv("TALLORIX_HOME"); env && *env) home = env;
  else home = fs::current_path();
  bookscheck::Options options;
  std::string acknowledged;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--home" && i + 1 < argc) home = argv[++i];
    else if (arg == "--rebuild") options.rebuildFirst = true;
    else if (arg == "--all-years") options.allYears = true;
    else if (arg == "--rebuild-unchanged") options.rebuildUnchanged = true;
    else if (arg == "--acknowledged" && i + 1 < argc) acknowledged = argv[++i];
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  try {
    if (!acknowledged.empty()) {
      std::ifstream in(acknowledged);
      if (!in) throw std::runtime_error("cannot read " + acknowledged);
      options.acknowledged = bookscheck::ReadAcknowledged(in);
    }
    RegisterAccountingFunctions();
    const db::ConnectParams params = configuredDatabase(fs::absolute(home));
    auto conn = OpenAccountingConnection(params);
    const bookscheck::Report report = bookscheck::CheckBooks(*conn, options);
    bookscheck::PrintReport(std::cout, report);
    return report.ok() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "books_check: " << e.what() << '\n';
    return 2;
  }
}
