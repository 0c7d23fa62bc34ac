// The data adjustment: every account's per-period balances of every firm and
// fiscal year rebuilt from the journal lines and the accounts' year
// openings. The repair for balances that journal writers without
// recomputation or interrupted saves have left stale.
//
// Invariants:
//  1. Each firm-year is rebuilt in a transaction of its own, under its
//     balance lock (LockFirmYear), reading its rows and lines only after the
//     lock: a line saved by another session either commits before the
//     year's rebuild reads (and is counted) or waits for it (and recomputes
//     its account afterwards). No figure is ever zeroed first, so a reader
//     sees a year's old figures or its new ones, never zeros.
//  2. Every row's movement is the sum of its lines in that period; the first
//     row of each account starts from the account's year opening netted (0
//     and 0 when the account is not in the chart); each later row starts
//     from the previous end; each end is start + movement netted. Lines
//     without a matching row add nothing. The rebuild marks are not touched.
//  3. A cancel is honoured between firm-years: the years done stay done, the
//     others keep their figures; no year is left half-written.
#pragma once

#include "platform/db/Connection.h"

#include <cstdint>
#include <functional>
#include <string>

struct DataAdjustmentProgress {
  // Called with each step text's catalogue number (10, 11, 13, then 12 with
  // the row count) as the run reaches it.
  std::function<void(int step, std::int64_t rowCount)> step;
  // Called after each firm-year with the rows done so far and the total.
  std::function<void(std::int64_t done, std::int64_t total)> rows;
  // Asked before each firm-year; true stops the run there.
  std::function<bool()> cancelled;
};

// Runs the adjustment over the whole database. Returns the rows written.
// Errors: db::Error from the engine (the firm-year under way rolled back).
// Stops early (returning normally) when progress.cancelled says so.
std::int64_t AdjustAllBalances(db::Connection& conn, const DataAdjustmentProgress& progress);
