// The server module and the process-wide values derived from the program
// folder (ServerModule.h).
#include "core/session/ServerModule.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "components/Utils.h"

namespace {

constexpr std::string_view kPageTitle = "Quorvane  Accounting Web  System ";
constexpr std::string_view kPortSection = "Port";
constexpr std::string_view kPortKey = "HTTP";

// The process's module: written by main() on the start-up thread, read by
// request threads; the lock keeps the pointer itself coherent.
std::mutex moduleMutex;
std::unique_ptr<TUniServerModule> processModule;

}  // namespace

std::filesystem::path ProgramBasePath() { return ProgramFolder() / ProgramBaseName(); }

std::string ProgramBaseName() { return "Tallorix"; }

std::filesystem::path ReportsFolder() { return ProgramFolder() / "files" / "Reports" / ""; }

TUniServerModule::TUniServerModule() = default;

void TUniServerModule::UniGUIServerModuleCreate() {
  title_ = std::string(kPageTitle);

  std::string text = ReadIni(kPortSection, kPortKey, DefaultPort);
  std::optional<int32_t> port = TryStrToInt(text);
  if (!port)
    throw std::runtime_error("\"Tallorix.ini\", section \"Port\", key \"HTTP\": '" + text +
                             "' is not a valid integer value");
  port_ = *port;
  // Written back at once, so the file always names the port of the last start.
  WriteIni(kPortSection, kPortKey, port_);

  filesFolder_ = "files/";
  tempFolder_ = "temp/";
}

std::filesystem::path TUniServerModule::startPath() const { return ProgramFolder(); }

TUniServerModule& CreateUniServerModule() {
  std::lock_guard lock(moduleMutex);
  if (processModule) throw std::logic_error("the server module exists already");
  auto module = std::make_unique<TUniServerModule>();
  module->UniGUIServerModuleCreate();
  processModule = std::move(module);
  return *processModule;
}

TUniServerModule* UniServerModule() {
  std::lock_guard lock(moduleMutex);
  return processModule.get();
}

void FreeUniServerModule() {
  std::lock_guard lock(moduleMutex);
  processModule.reset();
}
