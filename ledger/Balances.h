// Per-period balances (Acc_Periods) and the year's final balances (Finals):
// the netting rule, the firm-year lock, the recomputation of one account
// after a line is written, the set-based rebuild of whole years, the roll-up
// of main accounts, the result totals and the rebuild mark.
//
// Every function works on the connection it is given, so the screens (on the
// session connection), year close, the data adjustment and the posting worker
// (on connections of their own) share this code.
//
// Invariants:
//  1. A stored start or end balance is a debit and credit pair netted to one
//     side (NetBalance); the first period of an account keeps the start it
//     was given (the opening). Money is exact: sums and differences only.
//  2. The movement of a leaf account in a period is the sum of its
//     Journals_2 lines there; start(p+1) = end(p) along the account's rows
//     in ascending Period_id, whatever gaps the period numbers have.
//  3. Only leaf accounts' rows follow journal changes. A main account's
//     figures are the sums over the leaf accounts below it by Parent_id.
//  4. Every writer of a firm-year's balances takes that firm-year's lock
//     first, inside its transaction, and reads what it recomputes only
//     afterwards, so no writer writes figures from an older snapshot. On
//     SQLite the single writer (BEGIN IMMEDIATE) serialises already. On
//     PostgreSQL the lock is held in one of two modes:
//      - exclusive (LockFirmYear): every writer that needs the whole year
//        (rebuild, year close, closing, finalizing, opening balances, a
//        journal's header, delete or drop, a posting); two of them serialise;
//      - shared (LockFirmYearForLine): the journal editor's save and delete
//        of one line, which then lock the rows they change themselves: the
//        journal's header row, then the accounts' period rows from the
//        journal's period on, in account order, so that two line writers
//        never deadlock and the later one reads the earlier one's line.
//        Line writers of other journals and accounts run side by side.
//     The server queues the waiters in the order they came, so a writer of
//     the whole year is not starved by a stream of line saves.
//     A caller that writes Acc_Periods rows itself (an opening balance, year
//     close) takes the lock before that write, so that it never holds a row
//     that a lock holder is waiting to write.
//  5. Writers run in one transaction (a savepoint inside the caller's), so a
//     failure leaves nothing of them behind. Errors: db::Error from the
//     engine, db::MoneyOverflow for a sum out of range; both after rolling
//     back what the function wrote.
#pragma once

#include "ledger/FirmYear.h"
#include "ledger/Journals.h"
#include "platform/db/Connection.h"
#include "platform/db/Money.h"

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ---- The netting rule ------------------------------------------------------------

// A debit and a credit amount.
struct DebitCredit {
  db::Money debit;
  db::Money credit;
  friend bool operator==(const DebitCredit&, const DebitCredit&) = default;
};

// The pair netted to one side: when credit >= debit, debit 0 and credit
// credit - debit; otherwise debit debit - credit and credit 0.
DebitCredit NetBalance(db::Money debit, db::Money credit);
// The pair a + b, debit with debit and credit with credit.
DebitCredit operator+(const DebitCredit& a, const DebitCredit& b);

// ---- Firm-years and their lock ---------------------------------------------------

// Takes the lock of a firm-year's balances until the open transaction ends.
// PostgreSQL: the firm-year's advisory transaction lock in exclusive mode
// (invariant 4). SQLite: nothing to do, the write transaction holds the
// database.
// Precondition: a transaction is open on conn.
void LockFirmYear(db::Connection& conn, FirmYear book);
// LockFirmYear, and whether the year's rebuild mark was set once the lock
// was held (false without a Finals row): a writer that sets the mark skips
// that write when it is set already, so the row is not rewritten at every
// save.
bool LockFirmYearReadingMark(db::Connection& conn, FirmYear book);
// The lock of a line writer (invariant 4). PostgreSQL: the firm-year's lock
// in shared mode, then the row of `journal`'s header, then the period rows
// of `accounts` (0 and repeats skipped) from the journal's period on,
// ascending by account and period; one statement. SQLite: nothing to do.
// The caller reads what it checks and recomputes only in later statements,
// which see what the writers before it committed. A transaction that holds
// this lock takes the exclusive one only if it held that first.
// Precondition: a transaction is open on conn.
void LockFirmYearForLine(db::Connection& conn, const JournalRecType& journal, std::span<const std::int64_t> accounts);

// ---- Recomputing one account ------------------------------------------------------

// Recomputes the account's rows from the period to the end of the year: the
// movement of the period from its lines, the later periods' stored movement
// kept; the row of the period keeps its start, every later row starts from
// the previous end. An account without rows there changes nothing. Takes
// the firm-year lock; one transaction.
void UpdateAccountBalances(db::Connection& conn, FirmYearPeriod at, std::int64_t account);

// ---- The rebuild ----------------------------------------------------------------

// Recomputes every leaf account's rows of each firm-year from the lines (the
// first row keeps its start; every movement from the lines; start(p+1) =
// end(p)) and clears the years' rebuild marks, in one transaction, with the
// years locked in ascending order. One pass per year: the lines are summed
// per account and period in one statement, the rows read in one, and the
// changed rows written in batches, so the work grows with lines + rows.
// Returns the number of rows written.
std::size_t RebuildBalances(db::Connection& conn, std::span<const FirmYear> years);
// RebuildBalances of one firm-year, whatever its mark.
std::size_t DoRebuild(db::Connection& conn, FirmYear book);
// The firm-years whose rebuild mark is set, in ascending order.
std::vector<FirmYear> MarkedFirmYears(db::Connection& conn);

// ---- The rebuild mark -------------------------------------------------------------

// Sets the year's Rebuild to 1 when mark, else 0; no Finals row, no effect.
void SetFinalsRebuild(db::Connection& conn, FirmYear book, bool mark);
// The year's Rebuild; false when there is no Finals row.
bool IsFinalsRebuildNeeded(db::Connection& conn, FirmYear book);

// ---- Main accounts ---------------------------------------------------------------

// Sets the opening balance (Accounts.Debits, Credits) of every main account
// of the year to the sums over the leaf accounts below it by Parent_id
// (debits with debits, credits with credits); a main account without leaf
// descendants gets 0 and 0. Leaf accounts are not changed. One transaction.
void RollUpMainAccounts(db::Connection& conn, FirmYear book);

// One account's figures in one period, as the trial balance shows them.
struct AccountPeriodBalance {
  std::int64_t account = 0;
  std::string code;
  std::string name;
  std::int64_t parent = 0;
  bool isMain = false;
  std::int32_t level = 0;
  std::int32_t type = 0;
  DebitCredit start, movement, end;
};

// Every account of the year with its start, movement and end in the period,
// ordered by Acc_code: a leaf account's stored row (zeros when it has none),
// a main account's the sums over the leaf accounts below it by Parent_id.
std::vector<AccountPeriodBalance> ReadPeriodBalances(db::Connection& conn, FirmYearPeriod at);

// ---- Result totals ----------------------------------------------------------------

// The closing totals of the leaf accounts of one type in one period: the sums
// of Debits_2 (D) and Credits_2 (C); zeros when there is none.
DebitCredit ClosingTotalsOfType(db::Connection& conn, FirmYearPeriod at, std::int32_t accType);

// The year's net loss (debit) or net profit (credit) from the closing totals
// of expenses (type 3) and income (type 4): expenses E = D - C, income
// I = C - D; I >= E gives profit I - E, else loss E - I.
DebitCredit NetResult(const DebitCredit& expenses, const DebitCredit& income);

// Writes the result into the year's Finals row: Debits_1 the loss,
// Credits_1 the profit, Debits_2 and Credits_2 zero.
void WriteFinals(db::Connection& conn, FirmYear book, const DebitCredit& result);

// The period's result computed from its closing totals and written into
// Finals (ClosingTotalsOfType, NetResult, WriteFinals).
void UpdateFinals(db::Connection& conn, FirmYearPeriod at);
