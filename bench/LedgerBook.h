// The ledger benchmarks' book: one firm-year of twelve monthly periods, a
// chart, and two-line journals made from their index alone (any journal can
// be produced again, so a benchmark checks or exports the book without
// keeping it), and its writing into a database of this system. The peak
// resident memory of a run is read here too.
//
// The chart of the default shape has four levels: 4 roots, 5 and 10 main
// accounts below each, then the leaves (leaf l3 * 1000 + k under main
// account l3). The journals are spread period after period; the first
// `hotLines` of them debit the first leaf (the busy ledger).
#pragma once

#include "bench/BenchSupport.h"
#include "bench/BulkInsert.h"
#include "core/store/Schema.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

constexpr int kBookFirm = 1, kBookYear = 1, kBookPeriods = 12;

// --- Memory -------------------------------------------------------------------------

// Starts a new peak of resident memory (Linux: "5" into clear_refs); false
// when the kernel refuses, and the peak then counts from the process start.
inline bool resetPeakMemory() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

// A line of /proc/self/status in MB ("VmHWM:" the peak, "VmRSS:" now); 0
// when unknown.
inline double statusMemoryMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return 0;
}

// The peak resident memory in MB (VmHWM); 0 when unknown.
inline double peakMemoryMb() { return statusMemoryMb("VmHWM:"); }

// The resident memory now in MB (VmRSS); 0 when unknown.
inline double residentMemoryMb() { return statusMemoryMb("VmRSS:"); }

// --- The book -----------------------------------------------------------------------

inline std::uint64_t mix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// What differs from the default book, one thing at a time.
struct BookShape {
  bool flat = false;      // the leaves under five main accounts (two levels)
  bool openings = false;  // stored openings on a third of the leaves, balanced
  bool shuffled = false;  // journals' periods at random (the busy ledger's excepted)
};

struct BookAccount {
  std::int64_t id, parent;
  int level, type;
  bool main;
  db::Money debit, credit;  // the stored opening
};

struct BookJournal {
  int period, number, day;
  std::int64_t debit, credit;  // leaf accounts
  db::Money amount;
};

class LedgerBook {
public:
  LedgerBook(const BookShape& shape, long leaves, long journals, long hotLines)
      : shape_(shape), journals_(journals), hotLines_(hotLines) {
    if (shape.flat) {
      for (int r = 1; r <= 5; ++r) accounts_.push_back({r, 0, 1, r, true, {}, {}});
      for (long k = 0; k < leaves; ++k) {
        const int root = 1 + static_cast<int>(k % 5);
        addLeaf(root * 100000 + k, root, 2, root);
      }
    } else {
      const long perMain3 = std::max(1L, leaves / (4 * 5 * 10));
      for (int r = 1; r <= 4; ++r) {
        accounts_.push_back({r, 0, 1, r, true, {}, {}});
        for (int i = 1; i <= 5; ++i) {
          const std::int64_t l2 = r * 100 + i;
          accounts_.push_back({l2, r, 2, r, true, {}, {}});
          for (int j = 1; j <= 10; ++j) {
            const std::int64_t l3 = l2 * 100 + j;
            accounts_.push_back({l3, l2, 3, r, true, {}, {}});
            for (long k = 1; k <= perMain3; ++k) addLeaf(l3 * 1000 + k, l3, 4, r);
          }
        }
      }
    }
    if (shape.openings) {
      // Balanced: every third leaf a debit or a credit, the last leaf the rest.
      db::Money net;
      for (std::size_t i = 0; i + 1 < leaves_.size(); i += 3) {
        const std::uint64_t h = mix(0xABCDEF + i);
        const db::Money m = db::Money::fromRaw(static_cast<std::int64_t>(h % 50'000'000ull) + 1);
        BookAccount& a = accounts_[leafIndex_[i]];
        if (h & 1) {
          a.debit = m;
          net += m;
        } else {
          a.credit = m;
          net -= m;
        }
      }
      BookAccount& last = accounts_[leafIndex_.back()];
      if (net >= db::Money()) last.credit += net;
      else last.debit -= net;
    }
  }

  const std::vector<BookAccount>& accounts() const { return accounts_; }
  const std::vector<std::int64_t>& leaves() const { return leaves_; }
  long journalCount() const { return journals_; }
  // The leaf of the busy ledger: the debit of the first `hotLines` journals.
  std::int64_t hotLeaf() const { return leaves_.front(); }
  long hotLines() const { return std::min(hotLines_, journals_); }

  // The index of the first journal of a period (1..12; 13 gives the count).
  long firstOf(int period) const {
    return static_cast<long>((period - 1) * static_cast<long long>(journals_) / kBookPeriods);
  }

  BookJournal journal(long j) const {
    const std::uint64_t h = mix(static_cast<std::uint64_t>(j));
    int period;
    int number;
    if (shape_.shuffled && j >= hotLines_) {
      period = 1 + static_cast<int>((h >> 48) % kBookPeriods);
      number = static_cast<int>(j + 1);  // unique in every period
    } else {
      period = static_cast<int>(static_cast<long long>(j) * kBookPeriods / journals_) + 1;
      while (firstOf(period + 1) <= j) ++period;
      while (firstOf(period) > j) --period;
      number = static_cast<int>(j - firstOf(period) + 1);
    }
    const std::size_t n = leaves_.size();
    std::size_t debit = h % n, credit = (h >> 24) % n;
    if (j < hotLines_) debit = 0;
    if (credit == debit) credit = (credit + 1) % n;
    return {period, number, 1 + static_cast<int>((h >> 40) % 28), leaves_[debit], leaves_[credit],
            db::Money::fromRaw(static_cast<std::int64_t>((h >> 8) % 100'000'000ull) + 1)};
  }

private:
  void addLeaf(std::int64_t id, std::int64_t parent, int level, int type) {
    leafIndex_.push_back(accounts_.size());
    accounts_.push_back({id, parent, level, type, false, {}, {}});
    leaves_.push_back(id);
  }

  BookShape shape_;
  long journals_, hotLines_;
  std::vector<BookAccount> accounts_;
  std::vector<std::size_t> leafIndex_;
  std::vector<std::int64_t> leaves_;
};

// How long the bulk load of the journals took (not part of any figure).
struct BookWritten {
  double headerMs = 0, lineMs = 0;
};

// Writes the book into the database: the schema, the chart, the year (its
// periods and balance rows), the openings, the journals and their lines,
// then the engine's own statistics (unless `analyze` is false: a book grown
// by the program has none), and marks the year for a rebuild, as the
// voucher screens leave it.
inline BookWritten WriteLedgerBook(db::Connection& conn, const LedgerBook& book, bool analyze = true) {
  CreateAccountingSchema(conn);
  {
    db::Transaction tx(conn);
    conn.exec("DELETE FROM Accounts");
    conn.exec("DELETE FROM Finals");
    for (const BookAccount& a : book.accounts())
      conn.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
                "Acc_level, Debits, Credits) VALUES (:F, :Y, :A, :Code, :P, :Name, :Main, :Type, :Level, :D, :C)",
                {{"F", kBookFirm}, {"Y", kBookYear}, {"A", a.id}, {"Code", std::to_string(a.id)}, {"P", a.parent},
                 {"Name", "حساب Account " + std::to_string(a.id)}, {"Main", a.main ? 1 : 0}, {"Type", a.type},
                 {"Level", a.level}, {"D", a.debit}, {"C", a.credit}});
    conn.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (:F, :Y, :S, :E)",
              {{"F", kBookFirm}, {"Y", kBookYear}, {"S", *db::DateTime::fromParts(2024, 1, 1)},
               {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    GenerateFiscalPeriods(conn, {kBookFirm, kBookYear});
    // The stored opening is the start of each leaf's first period.
    conn.exec("UPDATE Acc_Periods SET Debits_1 = (SELECT a.Debits FROM Accounts a WHERE a.Firm_id = Acc_Periods.Firm_id "
              "AND a.Year_id = Acc_Periods.Year_id AND a.Acc_id = Acc_Periods.Acc_id), Credits_1 = (SELECT a.Credits "
              "FROM Accounts a WHERE a.Firm_id = Acc_Periods.Firm_id AND a.Year_id = Acc_Periods.Year_id "
              "AND a.Acc_id = Acc_Periods.Acc_id) WHERE Firm_id = :F AND Year_id = :Y AND Period_id = 1",
              {{"F", kBookFirm}, {"Y", kBookYear}});
    tx.commit();
  }
  const std::size_t journals = static_cast<std::size_t>(book.journalCount());
  BookWritten written;
  written.headerMs = insertRows(conn, "Journals_1",
                                {{"Firm_id", "smallint[]"},
                                 {"Year_id", "smallint[]"},
                                 {"Period_id", "smallint[]"},
                                 {"Journal_id", "integer[]"},
                                 {"Journal_date", "timestamp[]"},
                                 {"Notes", "text[]"},
                                 {"Curr_id", "smallint[]"},
                                 {"Factor", "numeric[]"},
                                 {"FDebits", "numeric[]"},
                                 {"FCredits", "numeric[]"},
                                 {"Debits", "numeric[]"},
                                 {"Credits", "numeric[]"},
                                 {"DCount", "integer[]"},
                                 {"CCount", "integer[]"},
                                 {"Posted", "smallint[]"}},
                                journals, 10000, 60, [&](std::size_t i, std::vector<db::Value>& v) {
                                  const BookJournal j = book.journal(static_cast<long>(i));
                                  v.insert(v.end(), {kBookFirm, kBookYear, j.period, j.number,
                                                     *db::DateTime::fromParts(2024, j.period, j.day),
                                                     "قيد Journal " + std::to_string(i + 1), 1,
                                                     db::Money::fromUnits(1), j.amount, j.amount, j.amount, j.amount,
                                                     1, 1, 1});
                                });
  written.lineMs = insertRows(conn, "Journals_2", journalLineColumns(), journals * 2, 10000, 70,
                              [&](std::size_t i, std::vector<db::Value>& v) {
                                const BookJournal j = book.journal(static_cast<long>(i / 2));
                                const bool debit = i % 2 == 0;
                                const db::Money d = debit ? j.amount : db::Money(), c = debit ? db::Money() : j.amount;
                                v.insert(v.end(), {kBookFirm, kBookYear, j.period, j.number,
                                                   *db::DateTime::fromParts(2024, j.period, j.day), 1,
                                                   debit ? j.debit : j.credit, 1, d, c, d, c, 0});
                              });
  if (analyze) conn.execRaw(conn.engine() == db::Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
  SetFinalsRebuild(conn, {kBookFirm, kBookYear}, true);
  return written;
}

}  // namespace bench
