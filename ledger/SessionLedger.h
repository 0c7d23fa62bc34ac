// The ledger routines as a session runs them: on the session connection of
// its module, with the session's way of reporting a failure.
//
// Invariants:
//  1. These never raise a database error: a failure is rolled back by the
//     routine (Balances.h, invariant 5), its text kept in the module's
//     LastError, appended to the session's core log and shown in an error box
//     of the session; the routine then returns false (or its neutral value).
//     Only CheckDateInPeriod ends the event, as its message requires.
//  2. The routines that recompute or test balances for a user action
//     (UpdateAccountPeriods, RollUpMainAccounts, DeleteJournals,
//     AreJournalsBalanced, UpdateFinals) reload the user's settings record
//     first, before any transaction of theirs opens. Each is a user action
//     of its own: a screen that writes more inside the same transaction
//     loads the settings, opens its transaction and calls the functions of
//     Balances.h, Journals.h and Periods.h on the connection instead.
#pragma once

#include "ledger/FirmYear.h"
#include "platform/db/DateTime.h"

#include <cstdint>
#include <string_view>

class TUniMainModule;

inline constexpr std::string_view DateOutOfPeriodEnglish = "The specified date is out of fiscal period.";
inline constexpr std::string_view DateOutOfPeriodArabic = "هذا التاريخ خارج نطاق الفترة المالية.";

// UpdateAccountBalances of Balances.h on the session connection.
bool UpdateAccountPeriods(TUniMainModule& module, FirmYearPeriod at, std::int64_t account);
// RollUpMainAccounts of Balances.h on the session connection.
bool RollUpMainAccounts(TUniMainModule& module, FirmYear book);
// DeleteJournals of Journals.h on the session connection.
bool DeleteJournals(TUniMainModule& module, FirmYearPeriod at, std::int32_t journal);
// AreJournalsBalanced of Journals.h; false when the sums cannot be read.
bool AreJournalsBalanced(TUniMainModule& module, FirmYearPeriod at);
// The period's result into Finals through the module's query dF: when either
// total cannot be read, its error text is shown and Finals is not written.
bool UpdateFinals(TUniMainModule& module, FirmYearPeriod at);
// "DoRebuild" for the session: the year's balances rebuilt and its mark
// cleared (Balances.h), whatever the mark.
bool DoRebuild(TUniMainModule& module, FirmYear book);

// True when the date lies in the period (IsDateInPeriod of Periods.h);
// otherwise shows "The specified date is out of fiscal period." in the
// session language and abandons the event (web::Abandon).
bool CheckDateInPeriod(TUniMainModule& module, FirmYearPeriod at, const db::DateTime& date);
