// The users-and-groups administration at size: opening the groups-and-users
// tree over many users, and saving one user's rights (no password change).
//
//   bench_users_admin [users] [rounds]
//
// A logged-in headless session on a SQLite accounting database with `users`
// users (default 2,000) in 20 groups opens the administration screen through
// its procedure name and closes it, `rounds` times (default 30) after 3
// untimed rounds: the whole request in-process (tree filled, first window of
// rows rendered). Then the user details of one user are opened once and its
// save (row, head and one rights row per registered screen, one transaction)
// is timed `rounds` times. Targets: open under 300 ms, save under 50 ms.
#include "app/Registrations.h"
#include "bench/BenchSupport.h"
#include "bench/ScreenBench.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"
#include "shell/User_Details.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int users = argc > 1 ? std::max(2, std::atoi(argv[1])) : 2000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  auto home = bench::MakeScreenBenchHome("users");
  if (!home) return 1;
  const fs::path dir = home->dir;
  db::ConnectParams params = home->params;
  {
    auto conn = OpenAccountingConnection(params);
    CreateAccountingSchema(*conn);
    db::Transaction tx(*conn);
    constexpr int kGroups = 20;
    for (int g = 1; g <= kGroups; ++g)
      conn->exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (:Id, 0, :N, 4095)",
                 {{"Id", g}, {"N", "Group " + std::to_string(g)}});
    for (int u = 0; u < users; ++u)
      conn->exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (:Id, :P, :N, 63)",
                 {{"Id", kGroups + 1 + u}, {"P", 1 + u % kGroups}, {"N", "user" + std::to_string(u)}});
    tx.commit();
  }
  params.create = false;

  web::ApplicationConfig cfg = bench::LoggedInScreenApp(dir, params, 21, 63, [](web::Form& form) {
    form.add<web::Button>("btnOpen")->clicked().connect([] { CallProc("ShowGroupSec", {}); });
    form.add<web::Button>("btnDetails")->clicked().connect([] { ShowUserDetails(21, 1, 0, {}); });
  });
  int status = 0;
  {
    web::Application app(std::move(cfg));
    web::HeadlessBrowser b(app);
    if (!b.start().ok()) return 1;
    std::vector<double> openMs, saveMs;
    for (int i = -3; i < rounds && status == 0; ++i) {
      const auto t0 = bench::Clock::now();
      const web::Reply opened = b.click("btnOpen");
      const double o = bench::msSince(t0);
      if (!opened.ok() || !b.form("TGroupsUsersSec")) {
        std::fprintf(stderr, "the screen did not open: %s\n", opened.body.c_str());
        status = 1;
      }
      b.click("btn_close");
      if (i >= 0) openMs.push_back(o);
    }
    for (int i = -3; i < rounds && status == 0; ++i) {
      b.click("btnDetails");
      if (!b.form("TUserDetails")) {
        std::fprintf(stderr, "the user details did not open\n");
        status = 1;
        break;
      }
      const auto t0 = bench::Clock::now();
      const web::Reply saved = b.click("btnSave");
      const double s = bench::msSince(t0);
      if (!saved.ok() || b.form("TUserDetails") || b.box()) {
        std::fprintf(stderr, "the save failed: %s\n", b.box() ? b.box()->text.c_str() : saved.body.c_str());
        status = 1;
      }
      if (i >= 0) saveMs.push_back(s);
    }
    if (status == 0) {
      const bench::Stats so = bench::statsOf(openMs), ss = bench::statsOf(saveMs);
      std::printf("users_admin: %d users, %d rounds, %zu screens, %u cores, build %s\n", users, rounds,
                  ProcessRegistries().screens().size(), std::thread::hardware_concurrency(), bench::buildType());
      std::printf("  open the groups-and-users tree: mean %.2f ms, p95 %.2f ms, max %.2f ms (target < 300 ms: %s)\n",
                  so.mean, so.p95, so.max, so.mean < 300 ? "met" : "MISSED");
      std::printf("  save one user's rights: mean %.2f ms, p95 %.2f ms, max %.2f ms (target < 50 ms: %s)\n", ss.mean,
                  ss.p95, ss.max, ss.mean < 50 ? "met" : "MISSED");
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
