// The headless application of the screen benchmarks: every session is
// connected to one SQLite accounting database and has a user logged in, and
// its main form holds the buttons the benchmark clicks.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/Registrations.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "platform/web/Application.h"
#include "platform/web/Form.h"

namespace bench {

// A program folder of its own under /tmp (with its data folder) and the
// SQLite books file in it, still to be created (`params.create` is set); the
// accounting routines and every screen are registered for the process.
struct ScreenBenchHome {
  std::filesystem::path dir;
  db::ConnectParams params;
};

inline std::optional<ScreenBenchHome> MakeScreenBenchHome(const std::string& name) {
  std::string tmpl = "/tmp/bench-" + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return std::nullopt;
  ScreenBenchHome home{tmpl, {}};
  std::filesystem::create_directories(home.dir / "files");
  InitLibraryPaths(home.dir);
  RegisterAccountingFunctions();
  RegisterAllScreens(ProcessRegistries());
  home.params.engine = db::Engine::SQLite;
  home.params.file = home.dir / "books.db";
  home.params.create = true;
  return home;
}

inline web::ApplicationConfig LoggedInScreenApp(const std::filesystem::path& dir, const db::ConnectParams& params,
                                                std::int32_t userId, std::int32_t adminFeatures,
                                                std::function<void(web::Form& main)> buildMain) {
  web::ApplicationConfig cfg;
  cfg.title = "bench";
  cfg.cacheRoot = dir / "cache";
  cfg.handlerThreads = 2;
  cfg.moduleFactory = CreateUniMainModule;
  cfg.onSessionStart = [params, userId, adminFeatures, buildMain = std::move(buildMain)](web::Session& s) {
    auto* module = s.moduleAs<TUniMainModule>();
    module->Conn.SetPool(SessionPool(params));
    SetDBEngineValues(etAccess);
    module->Conn.Open();
    module->UserInfo.User_id = userId;
    module->UserInfo.User_name = "Bench";
    DecodeAdminRights(adminFeatures, module->UserInfo);
    auto* main = s.createForm<web::Form>("MainForm", "TMainForm");
    buildMain(*main);
    main->showMain();
  };
  return cfg;
}

// The headless application of the report benchmarks: every session is the
// administrator (user 1) on the books of `params` with the stored settings,
// firm `firm` and year `year` chosen, in Arabic or English; its main form
// holds the buttons the benchmark clicks. No session ends while idle.
inline web::ApplicationConfig AdminReportApp(const std::filesystem::path& dir, const db::ConnectParams& params,
                                             bool arabic, std::int32_t firm, std::int32_t year,
                                             std::function<void(web::Form& main)> buildMain) {
  web::ApplicationConfig cfg;
  cfg.title = "bench";
  cfg.idleTimeout = std::chrono::hours(1);
  cfg.sweepInterval = std::chrono::milliseconds(0);
  cfg.cacheRoot = dir / "cache";
  cfg.log = [](const std::string&) {};
  cfg.moduleFactory = CreateUniMainModule;
  cfg.onSessionStart = [params, arabic, firm, year, buildMain = std::move(buildMain)](web::Session& s) {
    auto* module = s.moduleAs<TUniMainModule>();
    module->Conn.SetConnectParams(params);
    module->Conn.Open();
    module->IsArabic = arabic;
    module->LoadSettings(0);
    module->Setup.Firm_id = firm;
    module->Setup.Year_id = year;
    module->UserInfo.User_id = 1;
    module->UserInfo.User_name = "Admin";
    auto* main = s.createForm<web::Form>("MainForm", "TMainForm");
    buildMain(*main);
    main->showMain();
  };
  return cfg;
}

}  // namespace bench
