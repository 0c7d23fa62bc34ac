// The server module: the one object per process that carries the web
// server's configuration (page title, HTTP port, files and temporary folders,
// connection-failure texts), and the process-wide values derived from the
// program folder.
//
// Invariants:
//  1. At most one module is the process's (UniServerModule()); main() creates
//     it on the start-up thread before the server runs and frees it after the
//     server has stopped. Request threads only read it.
//  2. A module's values are fixed by UniGUIServerModuleCreate and never change
//     afterwards, so reading them needs no lock.
//  3. The port is what "Tallorix.ini" says in section "Port", key "HTTP"
//     (8049 when missing), and after a successful create the file holds it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>


// Product titles, the same in every session.
inline constexpr std::string_view EnglishProgramTitle = "Quorvane  Accounting System";
inline constexpr std::string_view ArabicProgramTitle = "نظام  الحسابات المالية";

// Derived from the program folder (ProgramFolder() of the component library),
// so they are fixed as soon as InitLibraryPaths has run.
// ProgramFolder()/"Tallorix": base of "Tallorix.ini" and the report variable AppName.
std::filesystem::path ProgramBasePath();
// "Tallorix": the data folder's log is named after it.
std::string ProgramBaseName();
// ProgramFolder()/"files/Reports/", with its trailing separator.
std::filesystem::path ReportsFolder();

class TUniServerModule {
public:
  static constexpr int DefaultPort = 8049;

  // A module with its stored configuration; UniGUIServerModuleCreate completes it.
  TUniServerModule();

  // The create handler: sets the page title, reads the port from
  // "Tallorix.ini" ([Port] HTTP, default 8049) and writes it back at once,
  // and sets the files and temporary folders.
  // Throws std::runtime_error when the value read is not an integer, and
  // whatever WriteIni throws when the file cannot be written; the module is
  // then not fit to serve.
  void UniGUIServerModuleCreate();

  const std::string& title() const { return title_; }
  int port() const { return port_; }
  // Relative to the program folder, with a trailing separator.
  const std::string& filesFolder() const { return filesFolder_; }
  const std::string& tempFolder() const { return tempFolder_; }
  // The program folder: the folder sessions start from.
  std::filesystem::path startPath() const;
  // Shown by the browser when it loses the server, and while it retries.
  const std::string& connectionErrorText() const { return connectionErrorText_; }
  const std::string& retryingText() const { return retryingText_; }


private:
  std::string title_ = "New Application";
  int port_ = DefaultPort;
  std::string filesFolder_;
  std::string tempFolder_;
  std::string connectionErrorText_ = "Connection Error";
  std::string retryingText_ = "Retrying...";
};

// Creates the process's server module and runs its create handler. On an
// exception from the handler no module is installed. Throws std::logic_error
// when a module already exists.
TUniServerModule& CreateUniServerModule();

// The process's server module; nullptr before CreateUniServerModule and after
// FreeUniServerModule.
TUniServerModule* UniServerModule();

// Frees the process's server module at process end.
void FreeUniServerModule();
