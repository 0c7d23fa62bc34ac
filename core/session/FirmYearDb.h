// The firm and fiscal-year helpers that read the database: whether a firm
// has a fiscal year, the criteria of the session's current firm and year,
// and the bilingual texts of a fiscal year or period with their dates.
//
// Invariants:
//  1. Criteria are built from integers only (core/FirmYear.h).
//  2. The helpers never raise: a closed connection or a failing statement
//     reads as "no row".
//  3. The only box shown is the illegal-year error of IsValidFiscalYear,
//     which does not end the event.
#pragma once

#include "components/X11AdoConnection.h"
#include "platform/db/DateTime.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <string>

class TUniMainModule;

// The server's short date text of a date-time: "dd/mm/yyyy".
std::string ShortDateText(const db::DateTime& date);

// "mm-dd-yyyy" of a date column; "" for Null.
std::string MonthDayYearText(const db::Value& date);
// The caption of a fiscal year or period in a combo, from its raw dates:
// " (mm-dd-yyyy) - (mm-dd-yyyy)", or " (mm-dd-yyyy)" when `end` is Null. In
// an Arabic session each date is isolated left to right, so that joined with
// Arabic text its digits and hyphens keep their order.
std::string DateRangeCaption(const db::Value& start, const db::Value& end, bool isArabic);

// True when Fiscal_Years has a row for the firm and year; otherwise shows
// the illegal-year error box (Arabic when isArabic) and returns false.
bool IsValidFiscalYear(Tx11AdoConnection& conn, bool isArabic, std::int32_t firm, std::int32_t year);
// The same on the module's connection and language.
bool IsValidFiscalYear(TUniMainModule& module, std::int32_t firm, std::int32_t year);
// IsValidFiscalYear of the module's current firm and year (its settings record).
bool IsValidCurrentFiscalYear(TUniMainModule& module);
// FirmYearCriteria of the module's current firm and year.
std::string CurrentFirmYearCriteria(const TUniMainModule& module);

// The fiscal-year text with the year's start and end dates in the short date
// form; both empty when the year has no row.
std::string GetFiscalYearText(Tx11AdoConnection& conn, bool isArabic, std::int32_t firm, std::int32_t year);
std::string GetFiscalYearText(TUniMainModule& module, std::int32_t firm, std::int32_t year);
// The fiscal-period text with the period number and its dates.
std::string GetFiscalPeriodText(Tx11AdoConnection& conn, bool isArabic, std::int32_t firm, std::int32_t year,
                                std::int32_t period);
std::string GetFiscalPeriodText(TUniMainModule& module, std::int32_t firm, std::int32_t year, std::int32_t period);
