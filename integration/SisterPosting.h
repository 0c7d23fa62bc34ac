// The posting worker: turns the unposted documents of one sister system's
// linked databases into journals of the accounting database, exactly once.
//
//   StartSisterPosting --refused (the system's run is going, here or in
//        |               another process)--> no job
//        v
//   pass --link off / list unreadable / books unreachable--> wait, retry
//        |   (bounded: then Failed with the reason)
//        v
//   per linked database: read documents --> batches --> set-based rebuild
//        |                                              once per firm-year
//        v
//   Finished (closing text: all posted, or the counts left by reason)
//
// A batch, for each document in turn:
//   1. one accounting transaction writes, per document not yet recorded,
//      its journals (through the ledger's journal writer and its checks,
//      which it reads once per batch under the firm-year lock) and its
//      Sister_Postings rows, and the year's rebuild mark; a document that
//      is refused or whose journal the writer refuses leaves nothing (the
//      writer checks all its journals before it writes one) and is counted
//      by reason; a document another run recorded meanwhile (its record
//      takes no row) has the batch made again, where it is only marked;
//   2. one short transaction of the sister database then marks Posted
//      every document of the batch that is recorded.
// A run broken off between 1 and 2 leaves recorded, unmarked documents:
// the next run only marks them. A document already recorded writes nothing.
//
// Invariants:
//  1. A document's journals and its record commit together or not at all;
//     the record's key (system, database, kind, document key, part) is
//     unique, so two runs that overlap (the guard off) still book once.
//  2. The worker touches no session: it gets the run record by value and
//     opens its own connections.
//  3. Cancel is seen between batches; the rebuild still runs for what was
//     written, and the job's claim is released at every end.
#pragma once

#include "core/session/Jobs.h"
#include "core/session/Settings.h"
#include "integration/SisterLinks.h"
#include "integration/SisterRules.h"
#include "ledger/JournalWrite.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The run record a posting screen fills.
struct TTreadRec {
  bool AOwner = false;
  std::int32_t puser_ID_ = 0;
  TSetupDataRec Setup_Options;
  std::filesystem::path StartPath;   // the program folder: the worker log
  std::filesystem::path DataFolder;  // where linked database files must lie
  bool IsArabic = false;             // the language of the closing text
  // Hotel kinds.
  bool Sales_Invoices = false, Customers_outlay = false, Customers_payment = false, Customers_adjust = false;
  std::int32_t DateFrom = 0, DateTo = 0;
  // Stock and pharmacy.
  bool C0Daterange = false;
  bool C1Sales_Invoices = false, C2Sales_rejections = false, c3Customers_payment = false, c4Customers_outlay = false,
       c5Customers_adjust = false, c10Vendors_adjust = false, c8Vendors_outlay = false, c9Vendors_payment = false,
       c7Purchase_rejections = false, c6Purchase_Invoices = false;
  bool IsStock = false, ISPharmacy = false, IsHotel = false;
};

// The system a run record names (stock first, then pharmacy, then hotel);
// nullopt when none is set.
std::optional<SisterSystem> SystemOf(const TTreadRec& rec);

// Why a document was left unposted.
enum class LeftReason { NoAccount, SameAccount, NegativeAmount, NotLeafAccount, NoPeriod, ClosedPeriod };
std::string LeftReasonText(LeftReason reason, bool arabic);

// What a run did.
struct SisterPostingReport {
  std::int64_t found = 0;     // documents selected (unposted in their database)
  std::int64_t booked = 0;    // documents recorded by this run
  std::int64_t marked = 0;    // documents marked posted by this run
  std::int64_t markOnly = 0;  // of those, recorded before (a run broken off)
  std::map<LeftReason, std::int64_t> left;
  std::int64_t skippedDatabases = 0;  // linked databases that could not be opened
  std::int64_t rebuilds = 0;          // firm-years rebuilt at the end
  bool allPosted() const { return left.empty() && skippedDatabases == 0 && marked == found; }
};

// Knobs for tests and the benchmark; the defaults are the program's.
struct WorkerOptions {
  std::size_t batchSize = 500;
  int attempts = 3;  // a pass that cannot start, or a batch that fails, is tried this often
  std::chrono::milliseconds retryWait{20000};
  // Given to the sister connections (fault injection).
  db::StatementHook sisterHook;
};

// Progress and cancellation, as the job facility offers them.
struct WorkerHooks {
  std::function<void(std::int64_t total, std::int64_t position)> progress;
  std::function<bool()> cancelled;
};

class TWorker {
public:
  TWorker(TTreadRec rec, WorkerOptions options = {});

  // The whole run on the given accounting connection. Throws JobCancelled
  // when cancelled (after the rebuild), std::runtime_error with the reason
  // when the attempts ran out.
  SisterPostingReport Execute(db::Connection& books, const WorkerHooks& hooks = {});

  // The closing text of a finished run: "Records posted successfully" when
  // everything found was posted, else the counts.
  static std::string ClosingText(const SisterPostingReport& report, bool arabic);

private:
  struct Pass;
  SisterPostingReport runPass(db::Connection& books, const WorkerHooks& hooks);
  void WriteLog(const std::string& line) const;

  TTreadRec rec_;
  WorkerOptions options_;
};

// The job kind of a system's runs: one at a time per accounting database,
// across processes.
std::string SisterJobKind(SisterSystem system);

// Starts a run as a background job on `jobs`, working on the accounting
// database `books`. The job's closing message is ClosingText.
JobStart StartSisterPosting(JobManager& jobs, TTreadRec rec, db::ConnectParams books, WorkerOptions options = {});
