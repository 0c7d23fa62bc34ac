// The hotel party forms: a hotel of GUESTS guests (and a few in a second
// hotel of the same database) from "Connect Db" to the first paint of the
// customer form (the reply that carries the grid's first window of rows),
// and saves with all their checks: a guest's name and account changed
// (the account checked against the books, the number's uniqueness and the
// renumber conditions inside the hotel database's transaction), and a new
// hotel bank (numbered per hotel under the lock). On a hotel database on
// SQLite and, when a server is configured, on PostgreSQL; the books are
// SQLite. The time is the whole request in-process (server time, no network).
//
//   bench_party_forms [GUESTS [SAVES]]   (default 100000 200)
//
// Targets: connect to first paint under 500 ms; a save under 20 ms (SQLite)
// and 40 ms (PostgreSQL).
#include "bench/BenchSupport.h"
#include "bench/ScratchDatabase.h"
#include "bench/ScreenBench.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "integration/SisterLinks.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The path is built from the source directory fixed at compile time, so the working directory
// doesn't matter. A file that can't be opened yields an empty string here, not an exception.
std::string readFixture(const char* name) {
  std::ifstream in(std::string(TALLORIX_SOURCE_DIR) + "/tests/fixtures/sister/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the fixture script first, then adds guests with ids from 3 up to the requested number, so
// 100000 means 99998 inserted rows. The inserts share one transaction, which spares a commit per
// row; a throw before commit() leaves none of them behind.
void fillHotel(db::Connection& hotel, std::int64_t guests) {
  if (!hotel.runScriptInTransaction(readFixture("hotel.sql")).ok) throw std::runtime_error("hotel fixture");
  db::Transaction tx(hotel);
  for (std::int64_t g = 3; g <= guests; ++g)
    hotel.exec("INSERT INTO Customers (Hotel_Id, Cust_id, Cust_name, Gender, National_id, Phone_1, ID_date, ID_dateH) "
               "VALUES (1, :G, :N, 1, 2, '0-555', 20240315, 14450905)",
               {{"G", g}, {"N", "Guest number " + std::to_string(g)}});
  tx.commit();
}

// One set of statistics per timed action. measure() fills all three together, after its last loop,
// so they mean something only when it returned true.
struct Figures {
  bench::Stats connect, guestSave, bankSave;
};

// Drives a headless browser through one session: link the hotel, open the guest form, time
// connects, time guest saves, then open the banks form and time new banks. Every step depends on
// the form state left by the one before, so any failed reply or open message box ends the run with
// false.
bool measure(const fs::path& dir, const db::ConnectParams& books, const TdbConnectionList& entry, int saves,
             Figures& out) {
  web::ApplicationConfig cfg = bench::LoggedInScreenApp(dir, books, 1, 0, [&](web::Form& form) {
    // This click has to come before the two form buttons, because it puts the hotel link and the
    // fiscal year into the session's main module. The entry and folder are captured by value, so
    // the handler holds its own copies.
    form.add<web::Button>("btnLink")->clicked().connect([entry, dir] {
      TUniMainModule& m = *UniMainModule();
      m.DataFolder = dir / "files";
      m.Setup.ISLinkToHotel = true;
      m.Setup.LinkToHotelConnStr = ConnListToText({{entry}});
      m.Setup.AccHFirm_id = 1, m.Setup.AccHYear_id = 1;
    });
    form.add<web::Button>("btnGuests")->clicked().connect([] { CallProc("HotelCustList", {}); });
    form.add<web::Button>("btnBanks")->clicked().connect([] { CallProc("ShowBanksList", {}); });
  });
  web::Application app(std::move(cfg));
  web::HeadlessBrowser b(app);
  if (!b.start().ok() || !b.click("btnLink").ok() || !b.click("btnGuests").ok() || b.box()) return false;
  std::vector<double> connect, guest, bank;
  // Negative rounds are warm-up: they run and are checked like the others but are not recorded.
  // With 200 saves there are 3 warm-up and 10 recorded connects; below 80 saves the minimum of 3
  // recorded connects applies.
  for (int i = -3; i < std::max(3, saves / 20); ++i) {
    const auto t0 = bench::Clock::now();
    const web::Reply r = b.click("x11SpeedButton1");
    const double ms = bench::msSince(t0);
    if (!r.ok() || b.box()) {
      std::fprintf(stderr, "connect failed: %s\n", b.box() ? b.box()->text.c_str() : r.body.c_str());
      return false;
    }
    if (i >= 0) connect.push_back(ms);
  }
  // The edits are made before the clock starts, so only the save request is timed. The name
  // differs every round and the account alternates between 99001, which main() puts in the books,
  // and 0, so each save has both fields changed. Odd negative rounds also pick 99001, since -9 % 2
  // is -1 and counts as true.
  for (int i = -10; i < saves; ++i) {
    if (!b.change("Cust_name", "Guest renamed " + std::to_string(i)).ok() ||
        !b.change("Acc_Cust_ID", i % 2 ? "99001" : "0").ok())
      return false;
    const auto t0 = bench::Clock::now();
    const web::Reply r = b.click("btnSave_db1");
    const double ms = bench::msSince(t0);
    if (!r.ok() || b.box()) {
      std::fprintf(stderr, "guest save failed: %s\n", b.box() ? b.box()->text.c_str() : r.body.c_str());
      return false;
    }
    if (i >= 0) guest.push_back(ms);
  }
  if (!b.click("btnBanks").ok() || !b.click("x11SpeedButton1").ok() || b.box()) return false;
  // Each round adds another bank under a new name, so the table grows by saves + 10 rows during
  // the run. Adding the record and typing its name stay outside the timing.
  for (int i = -10; i < saves; ++i) {
    if (!b.click("btnAdd_db").ok() || !b.change("Name_a", "Bank " + std::to_string(i)).ok()) return false;
    const auto t0 = bench::Clock::now();
    const web::Reply r = b.click("btnSave_db");
    const double ms = bench::msSince(t0);
    if (!r.ok() || b.box()) {
      std::fprintf(stderr, "bank save failed: %s\n", b.box() ? b.box()->text.c_str() : r.body.c_str());
      return false;
    }
    if (i >= 0) bank.push_back(ms);
  }
  out.connect = bench::statsOf(connect);
  out.guestSave = bench::statsOf(guest);
  out.bankSave = bench::statsOf(bank);
  return true;
}

// The verdict compares the mean with the target; p95 and max are printed for information only. The
// connect limit is the same for both engines, while the save limit comes from the caller.
void print(const char* engine, const Figures& f, double saveTarget) {
  std::printf("  %s connect to first paint: mean %.1f ms, p95 %.1f ms, max %.1f ms (target < 500 ms: %s)\n", engine,
              f.connect.mean, f.connect.p95, f.connect.max, f.connect.mean < 500 ? "met" : "MISSED");
  std::printf("  %s guest save: mean %.2f ms, p95 %.2f ms, max %.2f ms (target < %.0f ms: %s)\n", engine,
              f.guestSave.mean, f.guestSave.p95, f.guestSave.max, saveTarget,
              f.guestSave.mean < saveTarget ? "met" : "MISSED");
  std::printf("  %s new bank save: mean %.2f ms, p95 %.2f ms, max %.2f ms (target < %.0f ms: %s)\n", engine,
              f.bankSave.mean, f.bankSave.p95, f.bankSave.max, saveTarget,
              f.bankSave.mean < saveTarget ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number parses as 0 and is raised to the minimum, 3 guests here and 1 save
  // below.
  const std::int64_t guests = argc > 1 ? std::max<std::int64_t>(3, std::atoll(argv[1])) : 100000;
  const int saves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  auto home = bench::MakeScreenBenchHome("party");
  if (!home) return 1;
  const fs::path dir = home->dir;
  db::ConnectParams books = home->params;
  {
    auto c = OpenAccountingConnection(books);
    CreateAccountingSchema(*c);
    c->exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
            {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    c->exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
            "VALUES (1, 1, 990, '990', 0, 'Guests', 1, 1), (1, 1, 99001, '99001', 990, 'Guest one', 0, 1)");
  }
  // The books exist by now, so the later connections made from these parameters must open them and
  // not ask for creation.
  books.create = false;
  std::printf("party_forms: %lld guests, %d saves, %u cores, build %s\n", static_cast<long long>(guests), saves,
              std::thread::hardware_concurrency(), bench::buildType());
  int status = 0;
  try {
    {
      db::ConnectParams p;
      p.engine = db::Engine::SQLite;
      p.create = true;
      // Must lie in the folder that the btnLink handler sets as DataFolder, because the link entry
      // below carries only the bare file name.
      p.file = dir / "files" / "hotel.db";
      fillHotel(*db::Connection::open(p), guests);
      TdbConnectionList e;
      e.ID = 1;
      e.ConnName = "hotel";
      e.Hotel_ID = 1;
      e.IsAccess = true;
      e.AccessDBName = "hotel.db";
      Figures f;
      if (!measure(dir, books, e, saves, f)) throw std::runtime_error("SQLite run failed");
      print("SQLite", f, 20);
    }
    const bool ran = bench::withScratchPostgres("tallorix_bench_party_", [&](const db::ConnectParams& p) {
      fillHotel(*db::Connection::open(p), guests);
      TdbConnectionList e;
      e.ID = 1;
      e.ConnName = "hotel";
      e.Hotel_ID = 1;
      e.IsSQLServer = true;
      e.SQLServerName = p.pg.at("host") + ":" + p.pg.at("port");
      e.SQLDBName = p.pg.at("dbname");
      e.SQLUserName = p.pg.count("user") ? p.pg.at("user") : std::string();
      e.SQLPass = "0";
      Figures f;
      if (!measure(dir, books, e, saves, f)) throw std::runtime_error("PostgreSQL run failed");
      print("PostgreSQL", f, 40);
    });
    if (!ran) std::printf("  PostgreSQL: no server configured\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "party_forms: %s\n", e.what());
    status = 1;
  }
  // Reached after a failed run too. The error_code overload keeps a failed removal from throwing
  // or altering the exit status, which reports run failures and not missed targets.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
