// Fiscal periods: the monthly periods a new fiscal year gets, the rows a new
// period gives every account, and the period questions the journal screens
// and the closings ask.
//
// Invariants:
//  1. Period dates are compared by calendar day (integer dates), except where
//     a caller compares full date-time values itself.
//  2. Writers run in one transaction (a savepoint inside the caller's);
//     errors: db::Error, after rolling back.
#pragma once

#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"

#include <cstdint>
#include <vector>

// One generated period: its number and its first and last day (no time).
struct FiscalPeriodDates {
  std::int32_t period = 0;
  db::DateTime start;
  db::DateTime end;
  friend bool operator==(const FiscalPeriodDates&, const FiscalPeriodDates&) = default;
};

// The monthly periods of a fiscal year: period 1 is the whole month of
// yearStart (from its first day, wherever in the month the year starts);
// each further month follows while its last day is on or before yearEnd's
// day, so a last month that the year does not reach to its end gets no
// period. At least one period is always made.
std::vector<FiscalPeriodDates> MonthlyPeriods(const db::DateTime& yearStart, const db::DateTime& yearEnd);

// After a fiscal year row is saved: when the year has no Fiscal_Periods row,
// inserts its MonthlyPeriods (Closed 0) and gives the year's accounts, if it
// has any, their rows for them; when Finals has no row for the firm and
// year, inserts one with only the key (the rebuild mark clear). A year that
// has periods keeps them, even when its dates changed. One transaction.
// Returns the number of periods inserted.
std::size_t GenerateFiscalPeriods(db::Connection& conn, FirmYear book);

// After a period is added to a year: every account of the year without a row
// for that period gets one, its start the end of the account's period
// before, its movement from the period's lines, and the later periods
// chained on. Returns the rows added.
std::size_t CreatePeriodAccountRows(db::Connection& conn, FirmYearPeriod at);

// The journal headers of a year, or of one of its periods (period above 0).
std::int64_t CountYearJournals(db::Connection& conn, FirmYear book, std::int32_t period = 0);

// Deletes a fiscal year with its periods (one transaction); its Finals row
// stays. The caller has made sure that the year has no accounts and no
// journals. Returns the year rows deleted (0 or 1).
std::int64_t DeleteEmptyFiscalYear(db::Connection& conn, FirmYear book);
// Deletes one period of a year; returns the rows deleted (0 or 1).
std::int64_t DeleteFiscalPeriod(db::Connection& conn, FirmYearPeriod at);

// True when the date number lies between the period's Date_start and
// Date_end by calendar day, both ends included; false for a period that
// does not exist.
bool IsDateInPeriod(db::Connection& conn, FirmYearPeriod at, std::int32_t dateNumber);

// The period of a date: PeriodOfDateNumber (core/DataHelpers.h).

// The lowest and the highest Period_id of the year's Fiscal_Periods; 0 when
// the year has none.
std::int32_t GetFirstPeriodId(db::Connection& conn, FirmYear book);
std::int32_t GetLastPeriodId(db::Connection& conn, FirmYear book);
