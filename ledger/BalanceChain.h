// The one walk along accounts' period rows that every balance writer of the
// ledger shares (a line's recomputation, the rebuild, new rows for an account
// or a period), and the batched row update it writes with.
//
// Internal to the ledger: callers hold an open transaction and the
// firm-year's lock (Balances.h, invariant 4).
#pragma once

#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"
#include "platform/db/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ledger_chain {

// Which rows a walk re-chains and which movements it reads from the lines.
struct ChainScope {
  std::int32_t firm = 0;
  std::int32_t year = 0;
  std::optional<std::int64_t> account;  // none: every account that has rows
  bool leavesOnly = false;              // only accounts with Acc_main 0
  std::int32_t fromPeriod = 0;          // rows with Period_id >= fromPeriod
  // The first row of each account starts from the account's year opening
  // (Accounts.Debits, Credits netted; zeros without an Accounts row)
  // instead of keeping its stored start.
  bool startFromOpening = false;

  enum class Movement {
    Stored,     // every row keeps its stored movement
    FromLines,  // every row's movement is summed from its lines
    Listed,     // the rows of linePeriods only; the others keep theirs
  };
  Movement movement = Movement::Stored;
  std::vector<std::int32_t> linePeriods;  // ascending, for Listed
};

// Walks each account's rows of the scope in ascending Period_id: the first
// row keeps its stored start (or takes the opening, startFromOpening), every later row starts from the previous end,
// each movement as the scope says, each end the netted start + movement; then
// writes the rows that changed. Returns their number.
// Precondition: a transaction is open and the firm-year is locked.
std::size_t ChainBalances(db::Connection& conn, const ChainScope& scope);

// Adds the Acc_Periods rows missing for the accounts and periods of the
// year (one account, or every account of the chart; one period, or every
// period of Fiscal_Periods), then chains them into the accounts' rows: every
// row of the year is walked, the added periods' movements read from their
// lines. One transaction with the firm-year lock. Returns the rows added.
std::size_t AddMissingRows(db::Connection& conn, FirmYear book,
                           std::optional<std::int64_t> account, std::optional<std::int32_t> period);

// Appends the values of row i: its key values, then the new values of the
// set columns, in that order.
using RowValues = std::function<void(std::size_t i, std::vector<db::Value>& out)>;

// Updates rowCount rows of `table` of one firm-year found by the key
// columns. Written in statements of many rows each (a VALUES list joined by
// key), so the statement count grows with rows / batch, not with rows.
// Column names are written in the code.
void UpdateRowsByKey(db::Connection& conn, std::string_view table, FirmYear book,
                     const std::vector<std::string_view>& keyColumns, const std::vector<std::string_view>& setColumns,
                     std::size_t rowCount, const RowValues& valuesOf);

}  // namespace ledger_chain
