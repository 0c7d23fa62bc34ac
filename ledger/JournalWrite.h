// Writing journals: numbering, the totals and counter accounts a journal's
// header and lines carry, the balances a line change moves, re-pricing the
// lines after a header change, and the closed-period test.
//
// Every function works on the connection it is given, so the journal
// editor (session connection) and the journal writers of other screens and
// workers share this code.
//
// Invariants:
//  1. Each writer runs in one transaction (a savepoint inside the caller's):
//     a failure at any statement leaves the journal, its lines and the
//     balances as they were. Errors: db::Error, db::MoneyOverflow, after
//     rolling back.
//  2. Writers take the firm-year lock (Balances.h, invariant 4) before they
//     read what they write, so two sessions numbering or totalling one
//     firm-year serialise.
//  3. Local amounts are the journal-currency amounts times Factor, rounded
//     half to even to four decimals in C++ (never in SQL).
#pragma once

#include "core/session/DataHelpers.h"
#include "ledger/Journals.h"
#include "platform/db/Connection.h"
#include "platform/db/Money.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Local amount of a journal-currency amount at `factor`: rounded half-even.
db::Money LocalAmount(db::Money foreign, db::Money factor);

// True when the period or its fiscal year is closed, or the period does not
// exist: no journal may be written there.
bool IsJournalPeriodClosed(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period);

// The next journal number: the highest Journal_id of the firm and year plus
// 1, of the period only when `perPeriod`; 1 when there is none. Call it
// inside the transaction that writes the number, after LockFirmYear.
std::int32_t NextJournalNumber(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period,
                               bool perPeriod);

// What the header carries after RecomputeJournalTotals.
struct JournalTotals {
  db::Money fDebits, fCredits;  // sums of the lines' journal-currency amounts
  db::Money debits, credits;    // those sums times Factor
  std::int32_t dCount = 0, cCount = 0;
  friend bool operator==(const JournalTotals&, const JournalTotals&) = default;
};

// Walks the journal's lines in the editor's order (Credits, Acc_id,
// Cost_id): counts and sums the debit and credit lines, gives each debit
// line the first credit line's account as Acc_2 and each credit line the
// first debit line's (0 when there is none), and writes the counts, the
// sums and the sums times the header's Factor into the header. A journal
// without lines keeps its header as it is. Returns the totals.
JournalTotals RecomputeJournalTotals(db::Connection& conn, const JournalRecType& journal);

// After a line of the journal was inserted, changed or deleted in the
// caller's transaction: the totals, the balances of `account` and of
// `previousAccount` (when not 0 and different) from the journal's period
// on, and the year's rebuild mark.
void AfterJournalLineChange(db::Connection& conn, const JournalRecType& journal, std::int64_t account,
                            std::int64_t previousAccount);

// After the header's currency, rate or date changed: every line takes the
// header's Curr_id and Journal_date and its local amounts at the header's
// Factor, the totals are recomputed, every account the lines touch has its
// balances recomputed, and the rebuild mark is set.
void RepriceJournalLines(db::Connection& conn, const JournalRecType& journal);

// The lines and documents of journal `from` take the number `to` (the
// header's number changed). Returns the number of lines moved.
std::int64_t RenumberJournalLines(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period,
                                  std::int32_t from, std::int32_t to);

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
JournalStateChange ChangeJournalsState(db::Connection& conn, std::int32_t firm, std::int32_t year,
                                       const JournalSelection& selection, bool finalize, std::int64_t* changed = nullptr);

// ---- Two-line journals of vouchers and postings ---------------------------------

// How a written journal is numbered: within its period, or through the
// year (a posting user whose Journal_id setting is 0).
enum class JournalNumbering { PerPeriod, PerYear };
// How the balances follow it: both accounts recomputed in the journal's
// transaction, or only the year's rebuild mark set there (a batch whose
// set-based rebuild runs once at its end).
enum class BalanceUpkeep { Recompute, MarkOnly };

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
