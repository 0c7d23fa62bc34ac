// The firm and fiscal-year helpers that read the database (see FirmYearDb.h).
#include "core/session/FirmYearDb.h"

#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/report/Bidi.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace {

// The start and end texts of the one row the statement selects; both empty
// when there is none.
std::pair<std::string, std::string> dateTexts(Tx11AdoConnection& conn, const std::string& sql) {
  // The try covers the connection test, the query and the reading of the dates, so each failure
  // ends as two empty texts and the caller's caption shows empty brackets.
  try {
    if (!conn.Connected()) return {};
    auto rs = conn.Database().tryQuery(sql);
    if (!rs || rs->empty()) return {};
    // Null is tested before asDateTime, so a row with only one date filled still yields that date.
    // The column number follows the order of the Select list.
    auto text = [&](std::size_t col) {
      const db::Value& v = rs->value(0, col);
      return v.isNull() ? std::string() : ShortDateText(v.asDateTime());
    };
    return {text(0), text(1)};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Day first with slashes, unlike MonthDayYearText, which puts the month first with hyphens: 5
// March 2024 is "05/03/2024" here and "03-05-2024" there. Two digits, two digits and four digits
// with separators take 10 characters plus the terminator.
std::string ShortDateText(const db::DateTime& date) {
  const db::DateTime::Parts p = date.parts();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.day, p.month, p.year);
  return buf;
}

std::string MonthDayYearText(const db::Value& date) {
  if (date.isNull()) return {};
  const db::DateTime::Parts p = date.asDateTime().parts();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", p.month, p.day, p.year);
  return buf;
}

// The two Nulls are treated differently: a Null start keeps its pair of brackets around an empty
// text, while a Null end drops its whole part, hyphen included.
std::string DateRangeCaption(const db::Value& start, const db::Value& end, bool isArabic) {
  auto date = [isArabic](const db::Value& v) {
    const std::string text = MonthDayYearText(v);
    return isArabic ? report::isolateLeftToRight(text) : text;
  };
  std::string caption = " (" + date(start) + ")";
  if (!end.isNull()) caption += " - (" + date(end) + ")";
  return caption;
}

bool IsValidFiscalYear(Tx11AdoConnection& conn, bool isArabic, std::int32_t firm, std::int32_t year) {
  std::int32_t rows = 0;
  try {
    // A count that raises is taken as 0 rows, so a failed read also shows the illegal-year box and
    // returns false.
    rows = conn.DCount("Fiscal_Years", FirmYearCriteria(firm, year));
  } catch (const std::exception&) {
    rows = 0;
  }
  if (rows > 0) return true;
  ShowMsg(nullptr, isArabic ? IllegalFiscalYearArabic : IllegalFiscalYearEnglish);
  return false;
}

bool IsValidFiscalYear(TUniMainModule& module, std::int32_t firm, std::int32_t year) {
  return IsValidFiscalYear(module.Conn, module.IsArabic, firm, year);
}

// The firm and year are read from Setup at each call, so a change of the current year takes effect
// at the next check.
bool IsValidCurrentFiscalYear(TUniMainModule& module) {
  return IsValidFiscalYear(module, module.Setup.Firm_id, module.Setup.Year_id);
}

std::string CurrentFirmYearCriteria(const TUniMainModule& module) {
  return FirmYearCriteria(module.Setup.Firm_id, module.Setup.Year_id);
}

// The Select list must name the start before the end, because the pair from dateTexts is unpacked
// by position.
std::string GetFiscalYearText(Tx11AdoConnection& conn, bool isArabic, std::int32_t firm, std::int32_t year) {
  auto [start, end] =
      dateTexts(conn, "Select Date_Start, Date_End From Fiscal_Years Where " + FirmYearCriteria(firm, year));
  return FiscalYearText(isArabic, start, end);
}

std::string GetFiscalYearText(TUniMainModule& module, std::int32_t firm, std::int32_t year) {
  return GetFiscalYearText(module.Conn, module.IsArabic, firm, year);
}

// The period number comes from the argument, not from the row, so it is shown even when no such
// period exists; only the two dates are then empty.
std::string GetFiscalPeriodText(Tx11AdoConnection& conn, bool isArabic, std::int32_t firm, std::int32_t year,
                                std::int32_t period) {
  auto [start, end] = dateTexts(
      conn, "Select Date_Start, Date_End From Fiscal_Periods Where " + FirmYearPeriodCriteria(firm, year, period));
  return FiscalPeriodText(isArabic, period, start, end);
}

std::string GetFiscalPeriodText(TUniMainModule& module, std::int32_t firm, std::int32_t year, std::int32_t period) {
  return GetFiscalPeriodText(module.Conn, module.IsArabic, firm, year, period);
}
