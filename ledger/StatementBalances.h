// The figures the balance reports print: the trial balance's rows, the result
// accounts' rows, the preparation of a year's balances before a report reads
// them, and the balance-sheet item totals (Table_03) with the year's assets
// and liabilities (Finals).
//
// Invariants:
//  1. A main account's figures are the sums over the leaf accounts below it
//     by Parent_id; its start and end are netted (one side), its movement
//     keeps both sides.
//  2. A row "counts" for the totals at level L when its level is L, or when
//     it is a leaf of a smaller level; at all levels when it is a leaf. So
//     the counting rows cover every leaf exactly once, and at every level
//     start, movement and end totals balance as the journals do.
//  3. The writers here (PrepareStatementBalances, WriteBalanceSheetItems) run
//     inside the caller's transaction, after it has locked the firm-year
//     (LockFirmYear): the caller commits them together with the read of what
//     they wrote, or nothing.
#pragma once

#include "ledger/Balances.h"
#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"

#include <cstdint>
#include <vector>

// The level rule: which rows are shown and which count for the totals.
struct LevelRule {
  bool allLevels = false;
  std::int32_t level = 0;  // with !allLevels, the deepest level shown

  bool shows(const AccountPeriodBalance& row) const { return allLevels || row.level <= level; }
  bool counts(const AccountPeriodBalance& row) const {
    if (allLevels) return !row.isMain;
    return row.level == level || (!row.isMain && row.level < level);
  }
};

// One row of a balance report: the account's figures in the period (main
// accounts rolled up and netted, invariant 1) and whether it counts.
struct StatementRow {
  AccountPeriodBalance figures;
  bool counts = false;
};

// The accounts of the year shown by `rule`, in Acc_code order, with their
// start, movement and end in the period (ReadPeriodBalances, main rows netted).
// `types` empty: every type; otherwise only the accounts of those types.
std::vector<StatementRow> ReadStatementRows(db::Connection& conn, FirmYearPeriod at, const LevelRule& rule,
                                            const std::vector<std::int32_t>& types = {});

// The deepest Acc_level of the year's accounts; 0 without accounts.
std::int32_t DeepestAccountLevel(db::Connection& conn, FirmYear book);

// Rebuilds every firm-year whose rebuild mark is set, each by DoRebuild in a
// transaction of its own under its lock (one year's failure leaves that year
// as it was, marked). Returns the firm-year that failed, if any, after the
// others were done; its error text in `error`.
std::vector<FirmYear> RebuildMarkedYears(db::Connection& conn, std::string* error);

// Inside the caller's transaction, with the firm-year locked: DoRebuild when
// the year is marked, then UpdateFinals for the period.
void PrepareStatementBalances(db::Connection& conn, FirmYearPeriod at);

// The leaf asset and liability accounts of the year that have no
// balance-sheet item (Item_id null or 0).
std::int64_t AccountsWithoutItem(db::Connection& conn, FirmYear book);

// Inside the caller's transaction, with the firm-year locked and its Finals
// prepared (PrepareStatementBalances): every item of the year's Table_03
// gets the sums of the period's closing balances of the leaf accounts
// assigned to it, and the year's Finals row its assets (Debits_2, the sum of
// Debits - Credits of the asset items) and liabilities (Credits_2, the sum
// of Credits - Debits of the liability items).
void WriteBalanceSheetItems(db::Connection& conn, FirmYearPeriod at);

// The year's Finals row: the result (Debits_1 loss, Credits_1 profit), the
// sides (Debits_2 assets, Credits_2 liabilities) and the rebuild mark; all
// zero without a row, a null amount as zero.
struct FinalsFigures {
  DebitCredit result;
  DebitCredit sides;
  bool rebuild = false;
};
FinalsFigures ReadFinals(db::Connection& conn, FirmYear book);
