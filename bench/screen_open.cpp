// Opening a screen built on the screen kit: the reference currencies screen.
//
//   bench_screen_open [opens]
//
// A logged-in headless session on a SQLite accounting database opens the
// screen through its procedure name (rights check, form built and prepared,
// dataset opened, the create operation rendered for the browser) and closes
// it again, `opens` times (default 500) after 20 untimed rounds. The time is
// the whole request in-process, so it is server time with no network.
// Prints mean, p95 and max of the open and of the close; target: open under
// 30 ms.
#include "app/Registrations.h"
#include "bench/BenchSupport.h"
#include "bench/ScreenBench.h"
#include "components/Utils.h"
#include "core/session/ConnManager.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/store/Schema.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
  const int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  auto home = bench::MakeScreenBenchHome("screen");
  if (!home) return 1;
  const fs::path dir = home->dir;
  db::ConnectParams params = home->params;
  CreateAccountingSchema(*OpenAccountingConnection(params));
  params.create = false;

  web::ApplicationConfig cfg = bench::LoggedInScreenApp(dir, params, 1, 0, [](web::Form& form) {
    form.add<web::Button>("btnOpen")->clicked().connect([] { CallProc("CurrencyList", {}); });
  });
  int status = 0;
  {
    web::Application app(std::move(cfg));
    web::HeadlessBrowser b(app);
    if (!b.start().ok()) return 1;
    std::vector<double> openMs, closeMs;
    for (int i = -20; i < opens; ++i) {
      auto t0 = bench::Clock::now();
      const web::Reply opened = b.click("btnOpen");
      const double o = bench::msSince(t0);
      if (!opened.ok() || !b.form("TCurrencyList")) {
        std::fprintf(stderr, "the screen did not open: %s\n", opened.body.c_str());
        status = 1;
        break;
      }
      t0 = bench::Clock::now();
      b.click("btn_Close");
      const double c = bench::msSince(t0);
      if (i >= 0) {
        openMs.push_back(o);
        closeMs.push_back(c);
      }
    }
    const bench::Stats so = bench::statsOf(openMs), sc = bench::statsOf(closeMs);
    std::printf("screen_open: %d opens, %u cores, build %s\n", opens, std::thread::hardware_concurrency(),
                bench::buildType());
    std::printf("  open currencies screen: mean %.2f ms, p95 %.2f ms, max %.2f ms (target < 30 ms: %s)\n", so.mean,
                so.p95, so.max, so.mean < 30 ? "met" : "MISSED");
    std::printf("  close it: mean %.2f ms, p95 %.2f ms, max %.2f ms\n", sc.mean, sc.p95, sc.max);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
