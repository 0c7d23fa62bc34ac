// Account helpers of the ledger: an account's period rows, its child count,
// whether journals use it, and its name path.
//
// Invariants:
//  1. An account gets one Acc_Periods row for each Period_id its year
//     actually has (period numbers may have gaps); rows it already has stay,
//     missing ones are added and chained into the rows around them
//     (Balances.h, invariants 1 and 2).
//  2. Writers take the firm-year lock and run in one transaction (a
//     savepoint inside the caller's). Errors: db::Error, after rolling back.
#pragma once

#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"

#include <cstdint>
#include <string>

// Adds the account's missing rows, one for each Period_id of the year's
// Fiscal_Periods that it has no row for, with a zero movement unless lines
// exist there, chained from the account's earlier rows. Returns the number
// of rows added.
std::size_t CreateAccountPeriods(db::Connection& conn, FirmYear book, std::int64_t account);

// The same for every account of the year and every period: used after a
// chart is brought into a year. Returns the number of rows added.
std::size_t CreateAllAccountPeriods(db::Connection& conn, FirmYear book);

// Stores in the account's Acc_count the number of accounts of the year whose
// Parent_id is the account, sets Acc_main to 1 when that is above 0, else 0,
// then gives the account its period rows (CreateAccountPeriods). One
// transaction.
void UpdateAccountChildCount(db::Connection& conn, FirmYear book, std::int64_t account);

// True when a Journals_2 line of the firm and year uses the account.
bool IsAccountUsedInJournals(db::Connection& conn, FirmYear book, std::int64_t account);

// The account's names (Name_a), the root first, joined by " >> ", found by
// walking Parent_id up to a parent of 0. A root gives its own name; an
// unknown account gives "". A parent missing from the chart ends the walk,
// and so does a Parent_id chain that comes back to an account already named.
std::string GetAccountPathName(db::Connection& conn, FirmYear book, std::int64_t account);
