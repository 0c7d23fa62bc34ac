// The irreversible operations of the books: closing a fiscal period, closing
// a fiscal year into the next one, and erasing a fiscal year.
//
// Invariants:
//  1. Each writer is all or nothing: one transaction (a savepoint inside the
//     caller's) that takes the firm-years' balance locks (LockFirmYear, in
//     ascending order) before it reads what it checks, checks again under
//     them, and writes only when every check passes. A refusal writes
//     nothing; a db::Error rolls everything back and reaches the caller.
//  2. The checks read sets, never one row per account: their outcome names
//     the first offending account (by Acc_code, then Acc_id) and how far the
//     checked list got, which the year-close screen shows on its bars.
//  3. A closed year stays closed: a second close of the same year is
//     refused, so the year's result is never added twice.
#pragma once

#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <functional>

// ---- Period close ------------------------------------------------------------------

enum class PeriodCloseOutcome {
  Closed,
  NoSuchPeriod,  // not a period of the year, or closed already
  NotBalanced,   // the period's headers' Debits and Credits differ in total
  NotFinalized,  // a header of the period has Posted 0
};

// The refusal a close of the period would meet now; Closed when none. Reads only.
PeriodCloseOutcome CheckPeriodClose(db::Connection& conn, FirmYearPeriod at);
// Sets Closed of the period when CheckPeriodClose finds nothing against it
// under the year's lock; returns what it found.
PeriodCloseOutcome ClosePeriod(db::Connection& conn, FirmYearPeriod at);

// ---- Year close ----------------------------------------------------------------------

// Why a year close is refused. The screen's messages carry these numbers.
enum class YearCloseRefusal {
  None = 0,
  NoSuchYear = 101,           // Y1 or Y2 is not a year of the firm
  SameYear = 102,             // Y1 equals Y2
  OpenPeriods = 103,          // a period of Y1 is not closed
  BadClosingAccount = 104,    // a result leaf of Y1 closes into no balance-sheet leaf of Y2
  MissingInNewYear = 106,     // a balance-sheet account of Y1 is not in Y2
  AlreadyClosed = 108,        // Y1 is closed already
  NewYearNotAfter = 109,      // Y2 does not start after Y1 ends
  NewYearClosed = 110,        // Y2, or its first period, is closed
};

struct YearCloseCheck {
  YearCloseRefusal refusal = YearCloseRefusal::None;
  std::int64_t account = 0;  // the offending account for 104 and 106
  bool ok() const { return refusal == YearCloseRefusal::None; }
};

// Where the two account checks got: bar 1 the closing accounts of the
// result leaves, bar 2 the balance-sheet accounts looked up in Y2; position
// of total (the whole list when it passed, the offending account's place
// when it did not).
using YearCloseBars = std::function<void(int bar, std::int64_t position, std::int64_t total)>;

// The checks of a close of firm's year y1 into y2, in this order: both years
// exist (101), they differ (102), y1 is not closed (108), y2 starts after y1
// ends (109), neither y2 nor its first period is closed (110: a close would
// rewrite a closed year's openings), every period of y1 is closed (103), every leaf of y1 of type
// 3, 4 or 5 has an Acc_close that is a leaf of y2 of type 1 or 2 (104),
// every account of y1 of type 1 or 2 exists in y2 (106). Reads only.
YearCloseCheck CheckYearClose(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2,
                              const YearCloseBars& bars = {});

// Closes y1 into y2 in one transaction, after CheckYearClose passes again
// under both years' locks:
//   y1 rebuilt from its lines ("DoRebuild") and marked closed;
//   y2's balance-sheet accounts open with their y1 end balances of y1's last
//   period; each closing account adds the netted sum of the end balances of
//   the result leaves that close into it;
//   y2's period rows start (and end) at their account's opening, main
//   accounts are rolled up, y2 is rebuilt from its lines;
//   y1's cost centres that y2 lacks are copied (user, date `today`).
// Returns the refusal when a check failed (nothing written).
YearCloseCheck CloseFiscalYear(db::Connection& conn, std::int32_t firm, std::int32_t y1, std::int32_t y2,
                               std::int32_t user, const db::DateTime& today);

// ---- Year delete -----------------------------------------------------------------------

// Deletes every row of the firm and year from Accounts, Acc_Periods, the three
// journal tables, Finals, Fiscal_Periods, Fiscal_Years and the cost-centre and
// balance-sheet tables (Table_02, Table_03), in one transaction. Returns the
// rows deleted.
std::int64_t DeleteFiscalYear(db::Connection& conn, FirmYear book);

// The message, in the session's language, for a failure that is a sum of
// money leaving the range of the money type in the books of that firm-year
// (the engine's overflow, or the money type's own); nullopt for any other
// failure, which keeps its own text.
std::optional<std::string> AmountOverflowMessage(const std::exception& failure, FirmYear book, bool arabic);
