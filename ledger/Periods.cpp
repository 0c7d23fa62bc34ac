// Fiscal periods (see Periods.h).
#include "ledger/Periods.h"

#include "ledger/BalanceChain.h"

namespace {

// Makes, counts, tests and deletes the fiscal periods of a firm's year. For a new year
// GenerateFiscalPeriods reads the year's dates, lets MonthlyPeriods cut them into whole months,
// inserts those and then has ledger_chain add the account rows that belong to them. The month
// length used for the cutting knows leap years and needs a month from 1 to 12, because it indexes
// a table. The writers of several tables wrap their steps in one transaction; the questions are
// single queries, and the first and last period share periodBound.
int daysInPeriodMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The aggregate's name is joined into the text because SQL can't bind a function name; the callers
// pass the literals MIN and MAX. Over no rows the result is NULL, returned as 0.
std::int32_t periodBound(db::Connection& conn, const char* aggregate, std::int32_t firm, std::int32_t year) {
  const db::Value v = conn.query(std::string("SELECT ") + aggregate +
                                     "(Period_id) AS Bound FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year",
                                 {{"Firm", firm}, {"Year", year}})
                          .scalar();
  return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt());
}

}  // namespace

// The end is tested after a month is added, so the first month is made whatever yearEnd is. A year
// from 15/01/2024 to 30/03/2024 gives January from its first day and February to the 29th; March
// ends on the 31st, past the 30th, and is left out.
std::vector<FiscalPeriodDates> MonthlyPeriods(const db::DateTime& yearStart, const db::DateTime& yearEnd) {
  std::vector<FiscalPeriodDates> periods;
  int year = yearStart.year(), month = yearStart.month();
  const std::int32_t lastDay = yearEnd.dateNumber();
  for (std::int32_t number = 1;; ++number) {
    const auto first = db::DateTime::fromParts(year, month, 1);
    const auto last = db::DateTime::fromParts(year, month, daysInPeriodMonth(year, month));
    if (!first || !last) break;  // past the calendar's last year
    periods.push_back({number, *first, *last});
    // December turns into January of the next year before the test below, which needs a month from
    // 1 to 12.
    if (++month > 12) {
      month = 1;
      ++year;
    }
    // Numbers of the form yyyymmdd sort like the dates themselves, so one integer comparison is
    // enough: 20240331 > 20240330 ends the loop.
    if (year * 10000 + month * 100 + daysInPeriodMonth(year, month) > lastDay) break;
  }
  return periods;
}

std::size_t GenerateFiscalPeriods(db::Connection& conn, FirmYear book) {
  const db::Params key{{"Firm", book.firm}, {"Year", book.year}};
  db::Transaction tx(conn);
  std::size_t made = 0;
  if (conn.query("SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year", key)
          .scalar()
          .asInt() == 0) {
    const db::RecordSet dates =
        conn.query("SELECT Date_start, Date_end FROM Fiscal_Years WHERE Firm_id = :Firm AND Year_id = :Year", key);
    // A missing year row or a null date gives no periods, but the Finals step below still runs.
    if (!dates.empty() && !dates.value(0, 0).isNull() && !dates.value(0, 1).isNull()) {
      for (const FiscalPeriodDates& p : MonthlyPeriods(dates.value(0, 0).asDateTime(), dates.value(0, 1).asDateTime())) {
        conn.exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end, Closed) "
                  "VALUES (:Firm, :Year, :Period, :Start, :End, 0)",
                  {{"Firm", book.firm}, {"Year", book.year}, {"Period", p.period}, {"Start", p.start}, {"End", p.end}});
        ++made;
      }
      // Must follow the inserts, since the account rows are for the periods just made. The last
      // argument, one period in CreatePeriodAccountRows, is left open here because all of the
      // year's periods are new.
      ledger_chain::AddMissingRows(conn, book, std::nullopt, std::nullopt);
    }
  }
  if (conn.query("SELECT COUNT(*) FROM Finals WHERE Firm_id = :Firm AND Year_id = :Year", key).scalar().asInt() == 0)
    conn.exec("INSERT INTO Finals (Firm_id, Year_id) VALUES (:Firm, :Year)", key);
  tx.commit();
  return made;
}

std::size_t CreatePeriodAccountRows(db::Connection& conn, FirmYearPeriod at) {
  return ledger_chain::AddMissingRows(conn, at, std::nullopt, at.period);
}

// A period of 0 or below counts the whole year.
std::int64_t CountYearJournals(db::Connection& conn, FirmYear book, std::int32_t period) {
  std::string sql = "SELECT COUNT(*) FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year";
  db::Params params{{"Firm", book.firm}, {"Year", book.year}};
  if (period > 0) {
    sql += " AND Period_id = :Period";
    params.set("Period", period);
  }
  return conn.query(sql, params).scalar().asInt();
}

// The periods go before the year they belong to, and the shared transaction keeps a failure
// between the two deletes from leaving a year without its periods. Only the year rows are counted
// in the result.
std::int64_t DeleteEmptyFiscalYear(db::Connection& conn, FirmYear book) {
  const db::Params key{{"Firm", book.firm}, {"Year", book.year}};
  db::Transaction tx(conn);
  conn.exec("DELETE FROM Fiscal_Periods WHERE Year_id = :Year AND Firm_id = :Firm", key);
  const std::int64_t deleted = conn.exec("DELETE FROM Fiscal_Years WHERE Year_id = :Year AND Firm_id = :Firm", key);
  tx.commit();
  return deleted;
}

std::int64_t DeleteFiscalPeriod(db::Connection& conn, FirmYearPeriod at) {
  return conn.exec("DELETE FROM Fiscal_Periods WHERE Year_id = :Year AND Firm_id = :Firm AND Period_id = :Period",
                   {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
}

// Both ends are reduced to yyyymmdd numbers, so a time of day in Date_end does not matter: for
// 20240301 to 20240331, 20240331 is inside and 20240401 is not. A period with a null date holds no
// date.
bool IsDateInPeriod(db::Connection& conn, FirmYearPeriod at, std::int32_t dateNumber) {
  const db::RecordSet rs = conn.query(
      "SELECT Date_start, Date_end FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period",
      {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
  if (rs.empty() || rs.value(0, 0).isNull() || rs.value(0, 1).isNull()) return false;
  return rs.value(0, 0).asDateTime().dateNumber() <= dateNumber && dateNumber <= rs.value(0, 1).asDateTime().dateNumber();
}

std::int32_t GetFirstPeriodId(db::Connection& conn, FirmYear book) {
  return periodBound(conn, "MIN", book.firm, book.year);
}

std::int32_t GetLastPeriodId(db::Connection& conn, FirmYear book) {
  return periodBound(conn, "MAX", book.firm, book.year);
}
