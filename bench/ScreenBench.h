// The headless application of the screen benchmarks: every session is
// connected to one SQLite accounting database and has a user logged in, and
// its main form holds the buttons the benchmark clicks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/ConnManager.h"
#include "core/MainModule.h"
#include "platform/web/Application.h"
#include "platform/web/Form.h"

namespace bench {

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

}  // namespace bench
