// The books check: whether a set of books is whole after load and crashes.
// It reads the tables directly and recomputes what it compares from the
// journal lines itself, never through the ledger's routines, so a fault in
// those routines cannot hide itself.
//
// What counts as a fault:
//  - SQLite's own integrity check reports anything but "ok";
//  - a header whose foreign totals or line counts differ from its lines, or
//    whose local totals are not its foreign totals times its Factor (rounded
//    half to even);
//  - a line without a header; a (firm, year, period, number) held twice;
//  - a leaf account's period row whose movement is not the sum of its lines,
//    whose start is not the previous period's end, whose end is not the netted
//    start plus movement, or a line on a leaf account with no row for its
//    period (years whose rebuild mark is set are skipped unless asked: their
//    balances may be stale by design until the rebuild runs);
//  - a journal the soak saw acknowledged that is missing, present twice, or
//    whose lines differ from what was typed;
//  - with rebuildUnchanged, a balance row that the program's own rebuild
//    changes.
// Headers without lines and one-line journals are what a journal being
// typed leaves when the server dies; they are counted apart, never a fault.
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Money.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace bookscheck {

enum class FaultKind {
  Integrity,
  HeaderTotals,
  LineWithoutHeader,
  NumberTwice,
  Balance,
  AcknowledgedMissing,
  AcknowledgedTwice,
  AcknowledgedChanged,
  RebuildChanged,
};
const char* KindName(FaultKind kind);

struct Fault {
  FaultKind kind;
  std::string where;
};

// One line as it was typed: account, amount on the debit or the credit side.
struct TypedLine {
  std::int64_t account = 0;
  db::Money debit, credit;
  friend auto operator<=>(const TypedLine&, const TypedLine&) = default;
};

// A journal the soak saw acknowledged: every line carries `marker` in its
// remarks, so the journal is found whatever number it was given.
struct AcknowledgedJournal {
  std::string marker;
  std::vector<TypedLine> lines;
};

// The acknowledged-journals file, one journal a line:
//   <marker> <account>:<debit>:<credit> ...
// Amounts in the "-12.3400" form. Throws std::runtime_error on a malformed line.
std::vector<AcknowledgedJournal> ReadAcknowledged(std::istream& in);
void WriteAcknowledged(std::ostream& out, const AcknowledgedJournal& journal);

struct Options {
  // Runs the program's rebuild first for the years whose mark is set.
  bool rebuildFirst = false;
  // Checks the balances of marked years too.
  bool allYears = false;
  // After the checks, runs the program's rebuild on every year and reports
  // every balance row it changed.
  bool rebuildUnchanged = false;
  std::vector<AcknowledgedJournal> acknowledged;
};

struct Report {
  std::vector<Fault> faults;
  long long headers = 0, lines = 0;
  long long emptyHeaders = 0, oneLineJournals = 0;
  long long yearsChecked = 0, yearsSkipped = 0, balanceRows = 0;
  long long acknowledgedFound = 0;
  bool ok() const { return faults.empty(); }
  // How many faults of that kind.
  std::size_t count(FaultKind kind) const;
};

// Never throws for what it finds; a database error while reading throws
// db::Error.
Report CheckBooks(db::Connection& conn, const Options& options);

// The report as the program prints it: figures, then every fault (at most
// `maxFaults` of them, with the count of the rest).
void PrintReport(std::ostream& out, const Report& report, std::size_t maxFaults = 50);

}  // namespace bookscheck
