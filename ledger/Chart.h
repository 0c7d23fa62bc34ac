// The chart of accounts of one firm-year (table Accounts): the five roots of
// an empty chart, the number proposed for a new account, what a saved
// account brings along, the delete of a leaf, the import of another year's
// chart, and the change of a leaf's number with everything that names it.
//
// Invariants:
//  1. An account's Acc_code is its number written in decimal; a child's
//     number begins with its parent's and is longer. A parent's Acc_count is
//     its number of children and its Acc_main is 1 exactly when that count
//     is above 0; a main account carries balance-sheet item 0.
//  2. Every account has one Acc_Periods row per period of its year; a main
//     account's opening (Debits, Credits) is the sum over its leaves.
//  3. A leaf that has journal lines or an opening balance never becomes a
//     main account: a main account's figures are sums over its leaves, so
//     the leaf's own lines and opening would drop out of every balance.
//  4. Each writer is one transaction (a savepoint inside the caller's) that
//     takes the firm-year's lock before it writes (Balances.h, invariant 4).
//     Values reach SQL as bound parameters. Errors: db::Error, after rolling
//     back.
#pragma once

#include "components/X11AdoConnection.h"
#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// The greatest account number: account numbers are 64-bit integers.
inline constexpr std::int64_t kMaxAccountNumber = std::numeric_limits<std::int64_t>::max();

// A typed account number: ASCII decimal digits, blanks around it ignored,
// from 1 to kMaxAccountNumber; nullopt for anything else (signs, letters,
// SQL, numbers out of range).
std::optional<std::int64_t> ParseAccountNumber(std::string_view text);

// Whether `account`'s number begins with `parent`'s and is longer; true for
// every number when parent is 0 (a root).
bool NumberBeginsWithParent(std::int64_t account, std::int64_t parent);

// When the firm-year has no account: inserts the five roots, root i numbered
// i, named names[i - 1], of type i, main, level 1, with their period rows.
// Returns whether it made them.
bool CreateRootAccounts(db::Connection& conn, FirmYear book, const std::array<std::string, 5>& names);

// The number proposed for a new child of `parent`: the greatest number among
// the parent's children raised at its last digit (GetNextID of Acc_code:
// after 19 comes 110), or the parent's number followed by 1 for its first
// child. 0 when no number can be proposed (the lookup failed, its error kept
// by the connection, or the number would pass kMaxAccountNumber).
std::int64_t ProposeAccountNumber(Tx11AdoConnection& conn, FirmYear book, std::int64_t parent);

// Whether a child may be added under the account: a main account always; a
// leaf only while it has neither journal lines in the year nor an opening
// balance (invariant 3). False for an account that does not exist.
bool CanHaveSubAccounts(db::Connection& conn, FirmYear book, std::int64_t account);

// An account row as it was just inserted or updated.
struct SavedAccount {
  std::int32_t firm = 0;
  std::int32_t year = 0;
  std::int64_t account = 0;
  // The number before an edit that changed it (a leaf without lines); 0
  // when the number stayed or the account is new.
  std::int64_t previousNumber = 0;
  std::int64_t parent = 0;
  std::int32_t type = 0;
  bool isMain = false;
  std::int32_t item = 0;
};

// What follows the save of an account row, inside the caller's transaction
// when there is one: a renumbered leaf takes its period rows and the
// references to it along (MoveAccountReferences); the parent's child count
// and main flag are stored and the parent's item cleared; the account gets
// its period rows; main accounts are rolled up (types 1 and 2); the year is
// marked for rebuild; a balance-sheet leaf (types 1 and 2) whose item is
// above 0 and missing on its side gets that item, named after the parent.
void AccountSaved(db::Connection& conn, const SavedAccount& saved);

enum class DeleteAccountResult { Deleted, NotFound, MainAccount, UsedInJournals };

// Deletes a leaf that no journal line uses, with its period rows; then rolls
// the main accounts up and stores the parent's child count (a parent left
// without children becomes a leaf again, its opening 0). Roots and main
// accounts are refused.
DeleteAccountResult DeleteAccount(db::Connection& conn, FirmYear book, std::int64_t account);

// Whether a chart may be brought into the firm-year: at most the five roots
// and no journal lines in the year.
bool IsChartEmpty(db::Connection& conn, FirmYear book);

enum class ImportChartResult { Imported, NotEmpty };

// Replaces an empty chart (IsChartEmpty) by the accounts of the source
// firm-year: number, code, parent, name, main flag, cost flag, type, child
// count and level (no closing accounts, items, natures, notes or amounts),
// each with its period rows. A source without accounts leaves the chart
// empty. Returns the number of accounts brought in through `imported`.
ImportChartResult ImportChart(db::Connection& conn, FirmYear book, std::int32_t sourceFirm,
                              std::int32_t sourceYear, std::int64_t* imported = nullptr);

// Within the firm-year, makes every reference to account `from` name `to`:
// its period rows, the journal lines' counter account (Acc_2) and the
// closing account (Acc_close) of the accounts that close into it. The
// Accounts row and the account's own lines are the caller's.
// Precondition: inside the caller's transaction, the firm-year locked.
void MoveAccountReferences(db::Connection& conn, FirmYear book, std::int64_t from,
                           std::int64_t to);

enum class AccountNumberChange { Changed, NotALeaf, Taken, OutsideParent };

// Gives leaf `from` of the firm-year the number `to` (1..kMaxAccountNumber):
// its Accounts row (number and code), its lines and MoveAccountReferences,
// and the year marked for rebuild. Refused, with nothing written, when
// `from` is no leaf of the year, `to` is another account's number or code,
// or `to` does not begin with the parent's number.
// What ChangeAccountNumber would answer, without writing: Changed when the
// change is allowed.
AccountNumberChange CheckAccountNumberChange(db::Connection& conn, FirmYear book, std::int64_t from, std::int64_t to);

AccountNumberChange ChangeAccountNumber(db::Connection& conn, FirmYear book, std::int64_t from,
                                        std::int64_t to);
