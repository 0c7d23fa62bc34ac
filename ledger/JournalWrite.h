// Writing journals: the journal editor's saves of a header and of a line,
// its delete of a line and its drop of an empty journal; the journal list's
// delete and finalizing; the two-line journals of vouchers and postings;
// and the steps they share (the rows, the totals and counter accounts, the
// balances a line change moves and the rebuild mark).
//
// Every function works on the connection it is given, so the journal
// editor (session connection), the benchmark, the tests and the posting
// worker share this code.
//
// Invariants:
//  1. Each writer runs in one transaction (a savepoint inside the caller's):
//     a failure at any statement leaves the journal, its lines and the
//     balances as they were.
//  2. Writers take the firm-year lock (Balances.h, invariant 4) once, before
//     they read what they check or write, and check everything under it: a
//     journal finalized, a period closed or a number taken by another session
//     meanwhile is seen. The save and delete of one line take it shared,
//     with the journal's header row and their accounts' period rows; every
//     other writer takes it exclusive.
//  3. Local amounts are the journal-currency amounts times Factor, rounded
//     half to even to four decimals in C++ (never in SQL).
//  4. The editor's writers never raise: they return an outcome, and a
//     database failure keeps its text in the sink's LastError.
#pragma once

#include "core/session/DataHelpers.h"
#include "ledger/FirmYear.h"
#include "ledger/Journals.h"
#include "platform/db/Connection.h"
#include "platform/db/Money.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Local amount of a journal-currency amount at `factor`: rounded half-even.
db::Money LocalAmount(db::Money foreign, db::Money factor);

// True when the period or its fiscal year is closed, or the period does not
// exist: no journal may be written there.
bool IsJournalPeriodClosed(db::Connection& conn, FirmYearPeriod at);

// The highest journal number a journal can have: the column holds 32 bits
// on the server engine, so both engines stop there.
inline constexpr std::int64_t kMaxJournalNumber = std::numeric_limits<std::int32_t>::max();

// ---- The journal editor's writers ------------------------------------------------------

// Why a writer refused. The numbered ones are the journal editor's messages
// of the same number; the others name a text the screen has elsewhere.
enum class JournalRefusal : int {
  None = 0,
  BadNumber = 100,         // below 0, or above kMaxJournalNumber
  BadCurrency = 101,       // Curr_id 0
  BadFactor = 102,         // the rate not above 0
  BadAccount = 103,        // 0 or no account of the firm-year
  BadAmount = 104,         // a negative amount, or neither side
  BothSides = 105,         // a debit and a credit on one line
  CostNeeded = 106,        // the account requires a cost centre
  CostNotAllowed = 107,    // the account takes none
  MainAccount = 108,       // no leaf account
  Finalized = 110,         // a line of a finalized journal
  AccountTwice = 114,      // the journal has a line of that account already
  NumberTaken = 115,       // another journal of the period has the number
  ClosedPeriod = 116,      // the period or the year is closed (or gone)
  DateOutOfPeriod = 1001,  // "The specified date is out of fiscal period."
  HeaderFinalized = 1002,  // the header's finalized guard text
  HasLines = 1003,         // (drop) the journal has lines
};

// What a writer did: Done, Refused (nothing written; `refusal` says why) or
// Failed (nothing written; the database's text is in the sink's LastError).
struct JournalOutcome {
  enum class Status { Done, Refused, Failed };
  Status status = Status::Failed;
  JournalRefusal refusal = JournalRefusal::None;
  // Done: the journal as written (a header save gives the number it took).
  JournalRecType journal;
  bool done() const { return status == Status::Done; }
};

// A header as the editor holds it.
struct JournalHeader {
  std::int64_t number = 0;  // Journal_id as typed; 0 takes the next number
  db::Value date;           // Journal_date (a date-time; null is out of every period)
  std::int32_t currency = 0;
  db::Money factor;
  db::Value notes;          // text or null
  std::int32_t user = 0;    // User_id; 0 takes `rules.user` and today
  db::Value userDate;
};

struct JournalHeaderRules {
  std::int32_t user = 0;      // the logged-in user
  bool perPeriod = false;     // numbers restart in every period (the user's Journal_id setting)
  // A new header's number as the editor offered it: still this number at the
  // save, the number is allocated afresh, like 0.
  std::int64_t offeredNumber = 0;
};

// Saves the header of `journal` (its Journal_id: the stored number, 0 for a
// new header) in one transaction under the firm-year lock: checks in the
// order 100, finalized guard, 116, numbering (0 or the offered number of a
// new header: the next number) and 115, the date in the journal's period,
// 101, 102; writes the row; a changed number moves the lines and documents
// along; a changed currency, rate or date re-prices the lines (Curr_id,
// Journal_date and local amounts), recomputes the totals and the balances
// of every account the lines touch and sets the rebuild mark. Done: the
// outcome's journal carries the number saved.
JournalOutcome SaveJournalHeader(db::Connection& conn, const JournalRecType& journal, const JournalHeader& header,
                                 const JournalHeaderRules& rules, HelperSink& sink);

// A line as the editor holds it (the journal-currency amounts; the local
// ones follow from the header's rate).
struct JournalLine {
  std::int64_t account = 0;
  std::int32_t cost = 0;
  db::Money fDebits, fCredits;
  db::Value doc, docSerial, remarks;  // Doc_id, Doc_serial, Remarks, or null
};

// A stored line's identity within its journal (the unique line key).
struct JournalLineKey {
  std::int64_t account = 0;
  std::int32_t cost = 0;
};

// Saves a line of `journal`: inserts `after` when `before` is empty, else
// rewrites the stored line `before` as `after`; in one transaction under the
// line writers' lock (LockFirmYearForLine) of both accounts: checks 110 (and a missing header), 116, then 114, 103,
// 104, 104, 105, 106, 107, 108; writes the row with the header's date,
// currency and local amounts, the journal's totals and counter accounts,
// the balances of the line's account and of the account it had before,
// and the rebuild mark (when it is not set already).
// The header's totals move by the difference of the line's stored and new
// amounts (from zero when the journal had no lines), so a save costs the
// same at the 500th line as at the first; they equal what
// WriteJournalTotals computes from all lines as long as the header carried
// its lines' totals before.
JournalOutcome SaveJournalLine(db::Connection& conn, const JournalRecType& journal,
                               const std::optional<JournalLineKey>& before, const JournalLine& after, HelperSink& sink);

// Deletes the stored line `line` of `journal` under the same lock and with
// the same guards (110, 116), then the totals (by difference; the header of a journal left
// without lines keeps what it carried, as WriteJournalTotals leaves it),
// the balances of its account and the rebuild mark; one transaction.
JournalOutcome DeleteJournalLine(db::Connection& conn, const JournalRecType& journal, const JournalLineKey& line,
                                 HelperSink& sink);

// Drops the header of `journal` when, under the lock, it has no lines, is
// not finalized and lies in an open period (refused otherwise: HasLines,
// HeaderFinalized, ClosedPeriod; nothing written). The caller checks the
// user's Delete right first. A journal that is not there counts as dropped.
JournalOutcome DropEmptyJournal(db::Connection& conn, const JournalRecType& journal, HelperSink& sink);

// ---- Steps inside a caller's transaction ---------------------------------------------
//
// The steps the writers above and CheckOutJournal are made of, for writers
// that put many journals into one transaction of their own (the posting
// worker). Contract of every step:
//  - Precondition: a transaction is open on conn and the caller has taken
//    LockFirmYear for the journal's firm-year in it, and has made its own
//    checks (leaf accounts, open period, a free number) under that lock.
//  - It runs plain statements, no transaction or savepoint of its own: a
//    failure throws db::Error (or db::MoneyOverflow) and leaves the caller's
//    transaction to roll back; on PostgreSQL that transaction is then aborted.

// A header row as written.
struct JournalHeaderRow {
  db::DateTime date;
  std::int32_t currency = 1;
  db::Money factor = db::Money::fromUnits(1);
  db::Money fDebits, fCredits, debits, credits;
  std::int32_t dCount = 0, cCount = 0;
  std::int32_t user = 0;
  db::DateTime userDate;
  db::Value notes;
};
void WriteJournalHeaderRow(db::Connection& conn, const JournalRecType& journal, const JournalHeaderRow& row);

// A line row as written: the local amounts are given (LocalAmount).
struct JournalLineRow {
  db::DateTime date;
  std::int32_t currency = 1;
  std::int64_t account = 0;
  std::int32_t cost = 0;
  db::Money fDebits, fCredits, debits, credits;
  db::Value doc, docSerial, remarks;  // or null
  std::int64_t acc2 = 0;
};
void WriteJournalLineRow(db::Connection& conn, const JournalRecType& journal, const JournalLineRow& row);

// What the header carries after WriteJournalTotals.
struct JournalTotals {
  db::Money fDebits, fCredits;  // sums of the lines' journal-currency amounts
  db::Money debits, credits;    // those sums times Factor
  std::int32_t dCount = 0, cCount = 0;
  friend bool operator==(const JournalTotals&, const JournalTotals&) = default;
};

// Walks the journal's lines: counts and sums the debit and credit lines,
// gives each debit line the first credit line's account (in the editor's
// order: Credits, Acc_id, Cost_id) as Acc_2 and each credit line the first
// debit line's (0 when there is none; one statement, rewriting only the
// lines whose Acc_2 changes), and writes the counts, the sums and the sums
// times the header's Factor into the header. A journal without lines keeps
// its header as it is. Returns the totals.
JournalTotals WriteJournalTotals(db::Connection& conn, const JournalRecType& journal);

// How the balances follow a written journal: the accounts recomputed from
// the journal's period on, or only the year's rebuild mark set (a batch
// whose set-based rebuild runs once at its end).
enum class BalanceUpkeep { Recompute, MarkOnly };

// The balances of `accounts` (0 and repeats skipped) from the journal's
// period on, as `upkeep` says, and the year's rebuild mark.
void FollowJournalBalances(db::Connection& conn, const JournalRecType& journal, std::span<const std::int64_t> accounts,
                           BalanceUpkeep upkeep = BalanceUpkeep::Recompute);

// Every line takes the header's Curr_id and Journal_date and its local
// amounts at the header's Factor; then the totals, every account the lines
// touch, and the rebuild mark.
void RepriceJournalRows(db::Connection& conn, const JournalRecType& journal);

// A journal writer refused: the period or year is closed, or the journal is
// finalized. Nothing was written.
struct JournalRefused : std::runtime_error {
  explicit JournalRefused(bool closed)
      : std::runtime_error(closed ? "the fiscal period is closed" : "the journal is finalized"), closedPeriod(closed) {}
  bool closedPeriod;
};

// Deletes a journal as the journal list does: its lines, documents and
// header, the balances its lines touched and the year's rebuild mark, in one
// transaction. Throws JournalRefused for a closed period or year or a
// finalized journal. Returns the number of headers deleted (0: none there).
std::int64_t DeleteJournalEntry(db::Connection& conn, const JournalRecType& journal);

// Which journals of a firm and year a finalizing change selects.
struct JournalSelection {
  enum class Scope { All, One, Numbers, Dates, Period } scope = Scope::All;
  std::int32_t from = 0, to = 0;          // One: from; Numbers: from..to (journal numbers)
  std::int32_t dateFrom = 0, dateTo = 0;  // Dates: integer dates, both included
  std::int32_t period = 0;                // Period: the period's dates
};

enum class JournalStateChange { Changed, Unbalanced, ClosedPeriod };

// Finalizes (finalize true: Posted 0 -> 1) or returns to revision (1 -> 0)
// the selected journals that are not yet in the target state, in one
// transaction: refused (nothing changes) when the selected journals' local
// debits and credits do not sum to the same amount (all of them together),
// or when any of them lies in a closed period or year. A selection without
// journals passes and changes nothing. `changed` gets the number of headers
// switched.
JournalStateChange ChangeJournalsState(db::Connection& conn, FirmYear book,
                                       const JournalSelection& selection, bool finalize, std::int64_t* changed = nullptr);

// ---- Two-line journals of vouchers and postings ---------------------------------

// How a written journal is numbered: within its period, or through the
// year (a posting user whose Journal_id setting is 0).
enum class JournalNumbering { PerPeriod, PerYear };

// Where and by whom a journal is written.
struct CheckOutRules {
  std::int32_t firm = 0;
  std::int32_t year = 0;
  std::int32_t user = 0;
  JournalNumbering numbering = JournalNumbering::PerPeriod;
  BalanceUpkeep balances = BalanceUpkeep::Recompute;
};

// One balanced journal of two lines: `amount` from the debit account to the
// credit account.
struct CheckOutEntry {
  std::int32_t date = 0;  // integer date yyyymmdd
  std::int32_t cost = 0;  // cost centre of both lines, 0 for none
  std::string notes;
  std::int64_t debitAccount = 0;
  std::int64_t creditAccount = 0;
  db::Money amount;
};

enum class CheckOutOutcome {
  Written,
  BadAmount,       // the amount is not above 0
  SameAccount,     // both lines would name one account
  NotLeafAccount,  // an account is no leaf account of the year
  NoPeriod,        // the date lies in no period of the year
  ClosedPeriod,    // that period or the year is closed
  NotPostable,     // (vouchers) deleted, posted already or gone
  Failed,          // the database refused a statement
};

struct CheckOutResult {
  CheckOutOutcome outcome = CheckOutOutcome::Failed;
  JournalRecType journal;  // the journal written (Written only)
};

// Writes `entry` as one journal of the rules' firm and year: a header
// (currency 1, rate 1, totals the amount, one debit and one credit line,
// not finalized, the rules' user, notes) numbered by the rules' numbering
// under the firm-year lock, its debit line and its credit line (Acc_2 0),
// and then the balances as the rules' upkeep says plus the rebuild mark; in
// one transaction (a savepoint inside the caller's). The checks run inside
// that transaction in the order of CheckOutOutcome. Never throws: false
// with nothing written, the reason in `result` and its text in the sink's
// LastError (logged as "CheckOutJournal: " text).
bool CheckOutJournal(db::Connection& conn, const CheckOutRules& rules, const CheckOutEntry& entry, HelperSink& sink,
                     CheckOutResult* result = nullptr);

// What a run of CheckOutJournals calls inside one transaction of its caller
// reads once and reuses: the firm-year lock taken, whether the rebuild mark
// is set, the year's periods with their closed flags, which accounts are
// leaf accounts of the year, and the next journal number of each period (or
// of the year). All of it holds while the caller's transaction holds the
// lock: every writer of journals, periods and accounts of the firm-year
// takes it first (Balances.h, invariant 4). One batch serves one
// transaction and one CheckOutRules; make a new one for the next.
class CheckOutBatch {
public:
  CheckOutBatch() = default;
  CheckOutBatch(const CheckOutBatch&) = delete;
  CheckOutBatch& operator=(const CheckOutBatch&) = delete;

private:
  friend struct CheckOutBatchAccess;
  struct Period {
    std::int32_t id = 0;
    std::int32_t from = 0, to = 0;  // integer dates, both included
    bool closed = false;            // the period or its year
  };
  bool locked_ = false;
  bool markSet_ = false;
  bool periodsRead_ = false;
  std::vector<Period> periods_;
  std::vector<std::pair<std::int64_t, bool>> leaf_;            // account, leaf of the year
  std::vector<std::pair<std::int32_t, std::int64_t>> next_;    // period (0: the year), next number
  bool spoilt_ = false;  // a write failed: the caller's transaction must roll back
};

// The journals of one document, all or none, inside the caller's
// transaction: each entry is checked as CheckOutJournal checks it (in the
// order of CheckOutOutcome) before any is written, then each is written as
// CheckOutJournal writes it (header, its two lines in one statement, the
// balances as the rules' upkeep says, the rebuild mark once per batch), with
// no savepoint of its own.
//  - Precondition: a transaction is open on conn; `batch` was made for it
//    and for these rules.
//  - Refused: false, nothing written, the first refusing entry's outcome in
//    `refusal` and its text in the sink's LastError; the transaction goes on.
//  - Failed (a statement failed): false with CheckOutOutcome::Failed, the
//    text in LastError; part of the journals may stand in the transaction,
//    which the caller must roll back (a later call on the batch fails too).
//  - Written: true; `written` gets each entry's journal, in order.
bool CheckOutJournals(db::Connection& conn, const CheckOutRules& rules, std::span<const CheckOutEntry> entries,
                      HelperSink& sink, CheckOutBatch& batch, std::vector<JournalRecType>& written,
                      CheckOutOutcome* refusal = nullptr);
