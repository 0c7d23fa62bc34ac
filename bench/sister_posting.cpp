// Sister-system posting: the first pass over unposted documents of a stock
// database and a hotel database of two hotels (journals, records, marks and
// the set-based rebuild), against the same documents posted one
// transaction per document; then a second pass over the posted documents,
// and a pass that only marks (documents recorded but unmarked, as a run
// broken off leaves them). On SQLite and, when a server is configured, on
// PostgreSQL books; the sister databases are SQLite files. The books hold a
// year of work before the first pass: BOOKED journal lines (two-line
// journals over the twelve periods, balances rebuilt; not timed).
// Targets: first pass at least 2,000 documents/s on SQLite and 1,000 on
// PostgreSQL; second pass under 1 s; marks only under 10 s.
//
//   bench_sister_posting [--engine sqlite|pg|both] [DOCUMENTS [LINES_PER_INVOICE [BOOKED]]]
//   (default both 100000 10 1000000; one engine at a time keeps a full-size run short)
#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "bench/ScratchDatabase.h"
#include "core/store/Schema.h"
#include "integration/SisterPosting.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Figures {
  double firstMs = 0, perDocumentMs = 0, secondMs = 0, marksOnlyMs = 0;
  std::int64_t documents = 0, baselineDocuments = 0, lines = 0;
};

void makeBooks(db::Connection& c) {
  CreateAccountingSchema(c);
  CreateSisterPostingsTable(c);
  c.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
         {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
  GenerateFiscalPeriods(c, {1, 1});
}

// `lines` journal lines already booked in the year: two-line journals
// numbered through the year (as the posting numbers its own), spread evenly
// over the periods, between leaf accounts of the default chart.
void preload(db::Connection& c, std::int64_t lines) {
  const std::int64_t journals = lines / 2;
  if (journals == 0) return;
  auto period = [journals](std::int64_t i) { return static_cast<int>(1 + i * 12 / journals); };
  auto amount = [](std::int64_t i) { return db::Money::fromRaw(10000 + i % 977 * 100); };
  bench::insertRows(c, "Journals_1",
                    {{"Firm_id", "smallint[]"}, {"Year_id", "smallint[]"}, {"Period_id", "smallint[]"},
                     {"Journal_id", "integer[]"}, {"Journal_date", "timestamp[]"}, {"Curr_id", "smallint[]"},
                     {"Factor", "numeric[]"}, {"FDebits", "numeric[]"}, {"FCredits", "numeric[]"},
                     {"Debits", "numeric[]"}, {"Credits", "numeric[]"}, {"DCount", "smallint[]"},
                     {"CCount", "smallint[]"}, {"User_id", "smallint[]"}},
                    static_cast<std::size_t>(journals), 10000, 100, [&](std::size_t i, std::vector<db::Value>& v) {
                      const auto j = static_cast<std::int64_t>(i);
                      const db::Money m = amount(j);
                      v.insert(v.end(), {1, 1, period(j), static_cast<std::int32_t>(j + 1),
                                         *db::DateTime::fromParts(2024, period(j), 1 + j % 28), 1,
                                         db::Money::fromUnits(1), m, m, m, m, 1, 1, 1});
                    });
  bench::insertRows(c, "Journals_2", bench::journalLineColumns(), static_cast<std::size_t>(journals * 2), 10000, 100,
                    [&](std::size_t i, std::vector<db::Value>& v) {
                      const auto j = static_cast<std::int64_t>(i / 2);
                      const bool debit = i % 2 == 0;
                      const db::Money m = amount(j), d = debit ? m : db::Money(), cr = debit ? db::Money() : m;
                      v.insert(v.end(), {1, 1, period(j), static_cast<std::int32_t>(j + 1),
                                         *db::DateTime::fromParts(2024, period(j), 1 + j % 28), 1,
                                         static_cast<std::int64_t>(debit ? 10201 : 20101), 1, d, cr, d, cr, 0});
                    });
  c.execRaw(c.engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
  DoRebuild(c, {1, 1});
}

std::string readFixture(const char* name) {
  std::ifstream in(std::string(TALLORIX_SOURCE_DIR) + "/tests/fixtures/sister/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stock database with `invoices` sales invoices of `lines` lines and a hotel
// database with `bills` bills in each of hotels 1 and 2.
void makeSisters(const std::filesystem::path& dir, std::int64_t invoices, int lines, std::int64_t bills,
                 std::int64_t& lineCount) {
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.create = true;
  p.file = dir / "stock.db";
  auto stock = db::Connection::open(p);
  if (!stock->runScriptInTransaction(readFixture("stock.sql")).ok) throw std::runtime_error("stock fixture");
  {
    db::Transaction tx(*stock);
    for (std::int64_t i = 1; i <= invoices; ++i)
      for (int l = 1; l <= lines; ++l) {
        stock->exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
                    "VALUES (7, :I, :L, :D, :C, 0, :N)",
                    {{"I", i}, {"L", l}, {"D", 20240101 + (i % 12) * 100 + i % 28}, {"C", 1 + i % 2},
                     {"N", db::Money::fromRaw(10000 + i + l)}});
        ++lineCount;
      }
    tx.commit();
  }
  p.file = dir / "hotel.db";
  auto hotel = db::Connection::open(p);
  if (!hotel->runScriptInTransaction(readFixture("hotel.sql")).ok) throw std::runtime_error("hotel fixture");
  db::Transaction tx(*hotel);
  for (int h = 1; h <= 2; ++h)
    for (std::int64_t i = 1; i <= bills; ++i) {
      hotel->exec("INSERT INTO Bills_a (Hotel_Id, Bill_id, Cust_id, Bill_date, Total_Cost, Checked_out) "
                  "VALUES (:H, :I, 1, :D, :T, 1)",
                  {{"H", h}, {"I", i}, {"D", 20240101 + (i % 12) * 100 + i % 28}, {"T", db::Money::fromRaw(5000 + i)}});
      ++lineCount;
    }
  tx.commit();
}

TTreadRec runRecord(SisterSystem system, const std::filesystem::path& dir) {
  TTreadRec r;
  r.StartPath = dir;
  r.DataFolder = dir;
  TSetupDataRec& s = r.Setup_Options;
  TdbConnectionList e;
  e.ID = 1;
  e.IsAccess = true;
  if (system == SisterSystem::Stock) {
    e.AccessDBName = "stock.db";
    r.IsStock = true;
    r.C1Sales_Invoices = true;
    s.ISLinkToStock = true;
    s.LinkTostockConnStr = ConnListToText({{e}});
    s.AccSTFirm_id = 1, s.AccSTYear_id = 1, s.AccSTUser = 1;
    s.AccStCust = 10204, s.AccStSales = 401, s.AccStCash = 10201, s.AccStBank = 10202;
  } else {
    e.AccessDBName = "hotel.db";
    e.Hotel_ID = 1;
    TdbConnectionList second = e;
    second.ID = 2;
    second.Hotel_ID = 2;
    r.IsHotel = true;
    r.Sales_Invoices = true;
    s.ISLinkToHotel = true;
    s.LinkToHotelConnStr = ConnListToText({{e, second}});
    s.AccHFirm_id = 1, s.AccHYear_id = 1, s.AccHUser = 1;
    s.AccHCust = 10204, s.AccHSales = 401, s.AccHCash = 10201, s.AccHBank = 10202;
  }
  return r;
}

std::int64_t postBoth(db::Connection& books, const std::filesystem::path& dir, std::size_t batch) {
  WorkerOptions o;
  o.batchSize = batch;
  std::int64_t found = 0;
  for (SisterSystem s : {SisterSystem::Stock, SisterSystem::Hotel})
    found += TWorker(runRecord(s, dir), o).Execute(books).found;
  return found;
}

Figures measure(const db::ConnectParams& booksParams, const std::filesystem::path& dir, std::int64_t documents,
                int lines, std::int64_t booked) {
  Figures f;
  const std::int64_t invoices = documents / 2, bills = documents / 4;
  makeSisters(dir, invoices, lines, bills, f.lines);
  auto books = OpenAccountingConnection(booksParams);
  makeBooks(*books);
  preload(*books, booked);
  auto start = bench::Clock::now();
  f.documents = postBoth(*books, dir, 500);
  f.firstMs = bench::msSince(start);
  start = bench::Clock::now();
  postBoth(*books, dir, 500);
  f.secondMs = bench::msSince(start);
  // Recorded, unmarked: only the marks are left to make.
  for (const char* file : {"stock.db", "hotel.db"}) {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir / file;
    auto c = db::Connection::open(p);
    c->execRaw(std::string(file) == "stock.db" ? "UPDATE Trans_a SET Posted = 0" : "UPDATE Bills_a SET Posted = 0");
  }
  start = bench::Clock::now();
  postBoth(*books, dir, 500);
  f.marksOnlyMs = bench::msSince(start);
  // The baseline: a tenth of the documents again, one transaction each.
  books->execRaw("DELETE FROM Sister_Postings");
  for (const char* file : {"stock.db", "hotel.db"}) {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir / file;
    auto c = db::Connection::open(p);
    const std::int64_t keep = std::max<std::int64_t>(1, std::string(file) == "stock.db" ? invoices / 10 : bills / 10);
    c->exec(std::string(file) == "stock.db" ? "UPDATE Trans_a SET Posted = CASE WHEN Trans_id <= :K THEN 0 ELSE 1 END"
                                            : "UPDATE Bills_a SET Posted = CASE WHEN Bill_id <= :K THEN 0 ELSE 1 END",
            {{"K", keep}});
  }
  start = bench::Clock::now();
  f.baselineDocuments = postBoth(*books, dir, 1);
  f.perDocumentMs = bench::msSince(start);
  return f;
}

void print(const char* engine, const Figures& f, std::int64_t booked) {
  const double first = f.documents / (f.firstMs / 1000.0), base = f.baselineDocuments / (f.perDocumentMs / 1000.0);
  const bool pg = std::string_view(engine) == "PostgreSQL";
  std::printf("%s: %lld documents (%lld source lines) on books of %lld lines:\n"
              "  first pass %.0f ms, %.0f documents/s (target >= %d); one transaction per document %.0f documents/s "
              "(ratio %.1f)\n  second pass %.0f ms (target < 1000); marks only %.0f ms (target < 10000)\n",
              engine, static_cast<long long>(f.documents), static_cast<long long>(f.lines),
              static_cast<long long>(booked), f.firstMs, first, pg ? 1000 : 2000, base, base > 0 ? first / base : 0.0,
              f.secondMs, f.marksOnlyMs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string engine = "both";
  std::vector<std::string> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--engine" && i + 1 < argc) engine = argv[++i];
    else sizes.push_back(a);
  }
  if (engine != "sqlite" && engine != "pg" && engine != "both") {
    std::fprintf(stderr, "sister_posting: --engine takes sqlite, pg or both\n");
    return 2;
  }
  const std::int64_t documents = sizes.size() > 0 ? std::atoll(sizes[0].c_str()) : 100000;
  const int lines = sizes.size() > 1 ? std::atoi(sizes[1].c_str()) : 10;
  const std::int64_t booked = sizes.size() > 2 ? std::atoll(sizes[2].c_str()) : 1000000;
  std::printf("sister_posting: %u cores, build %s\n", std::thread::hardware_concurrency(), bench::buildType());
  try {
    RegisterAccountingFunctions();
    if (engine != "pg")
      bench::withScratchSqlite("tallorix-bench-sister-", [&](const db::ConnectParams& p, const std::filesystem::path& dir) {
        print("SQLite", measure(p, dir, documents, lines, booked), booked);
      });
    if (engine == "sqlite") return 0;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tallorix-bench-sister-pg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const bool ran = bench::withScratchPostgres("tallorix_bench_sister_", [&](const db::ConnectParams& p) {
      print("PostgreSQL", measure(p, dir, documents, lines, booked), booked);
    });
    fs::remove_all(dir);
    if (!ran) std::printf("PostgreSQL: no server configured\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sister_posting: %s\n", e.what());
    return 1;
  }
  return 0;
}
