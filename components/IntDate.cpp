// Integer dates and the tabular Hijri calendar (see IntDate.h).
//
// The calendar conversion works on two day counts, one per calendar, with a
// fixed offset between them.  Every term is the truncated value of a small
// real formula; each is computed here in exact integer arithmetic (C++
// division truncates toward zero, as the formulas do), so no rounding of
// 30.6 or 29.5 in binary can shift a day.  Intermediate values are 64-bit
// so that nonsense input cannot overflow.

#include "components/IntDate.h"

#include "components/Utils.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>

namespace {

using i64 = std::int64_t;

constexpr int kFirstHijriYear = 1300;
constexpr int kLastHijriYear = 1499;

// Offset from the Hijri day count to the Gregorian one.
constexpr i64 kEpochOffset = 227015;

// Gregorian days before year Y, counting the year from 1 March:
// trunc(365.25 * Y - 365) + 2 - Y div 100 + Y div 400 - Y div 4000.
i64 gregorianYearTerm(i64 y) {
  return (1461 * y - 1460) / 4 + 2 - y / 100 + y / 400 - y / 4000;
}

// Days before month M of a year counted from March (January and February
// are 13 and 14): trunc(30.6 * M - 32.4).
i64 gregorianMonthTerm(i64 m) { return (306 * m - 324) / 10; }

// Days before Hijri year Y: trunc(((Y - 1) * 10631 + 14) / 30).
i64 hijriYearTerm(i64 y) { return ((y - 1) * 10631 + 14) / 30; }

// Days before month M of a Hijri year: trunc((M - 1) * 29.5 + 0.5).
i64 hijriMonthTerm(i64 m) { return ((m - 1) * 59 + 1) / 2; }

bool isGregorianLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int gregorianMonthDays(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isGregorianLeap(y) ? 29 : kDays[m - 1];
}

// Straight from the tabular rule; the conversions agree with it.
int hijriMonthDays(int y, int m) {
  if (m < 12) return static_cast<int>(hijriMonthTerm(m + 1) - hijriMonthTerm(m));
  return static_cast<int>(hijriYearTerm(y + 1) - hijriYearTerm(y) - hijriMonthTerm(12));
}

// Joins parts that may be out of range; wraps instead of overflowing.
std::int32_t joinParts(i64 year, i64 month, i64 day) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(year * 10000 + month * 100 + day));
}

// Day 0 of the date-time value.
constexpr std::chrono::sys_days kDateTimeEpoch = std::chrono::sys_days(std::chrono::year(1899) / 12 / 30);
// First day after 31 December 9999 as a date-time value.
constexpr double kDateTimeEnd =
    (std::chrono::sys_days(std::chrono::year(10000) / 1 / 1) - kDateTimeEpoch).count();

}  // namespace

std::int32_t DateToDateNum(double dateTime) {
  if (!(dateTime > 0) || !(dateTime < kDateTimeEnd)) return 0;
  auto day = kDateTimeEpoch + std::chrono::days(static_cast<int>(std::floor(dateTime)));
  return IntDate::fromSysDays(day).number();
}

double DateNumToDate(std::int32_t dateNum) {
  int y, m, d;
  DecodeDateNum(dateNum, y, m, d);
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > gregorianMonthDays(y, m)) return 0.0;
  auto day = std::chrono::sys_days(std::chrono::year(y) / m / d);
  return static_cast<double>((day - kDateTimeEpoch).count());
}

std::int32_t StrToDateNum(std::string_view text) {
  std::string rest(text);
  i64 first = GetTokenInt(rest, DateFieldSeparators);
  i64 second = GetTokenInt(rest, DateFieldSeparators);
  i64 third = GetTokenInt(rest, DateFieldSeparators);
  return joinParts(third, second, first);
}

std::int32_t MakeDateNum(int year, int month, int day) { return joinParts(year, month, day); }

void DecodeDateNum(std::int32_t dateNum, int& year, int& month, int& day) {
  year = dateNum / 10000;
  month = dateNum % 10000 / 100;
  day = dateNum % 100;
}

int DateNumYear(std::int32_t dateNum) { return dateNum / 10000; }
int DateNumMonth(std::int32_t dateNum) { return dateNum % 10000 / 100; }
int DateNumDay(std::int32_t dateNum) { return dateNum % 100; }

bool IsValidDateNum(std::int32_t dateNum) {
  if (dateNum < 1) return false;
  int y, m, d;
  DecodeDateNum(dateNum, y, m, d);
  bool yearOk = (y >= 1900 && y <= 2099) || (y >= kFirstHijriYear && y <= kLastHijriYear);
  return yearOk && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

bool IsHijriDateNum(std::int32_t dateNum) {
  int y = DateNumYear(dateNum);
  return y >= kFirstHijriYear && y <= kLastHijriYear;
}

void GregorianToHijri(int& day, int& month, int& year) {
  i64 d = day, m = month, y = year;
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  const i64 n = gregorianYearTerm(y) + d + gregorianMonthTerm(m) - kEpochOffset;
  y = n * 100 / 35436 + 3;  // trunc(n / 354.36) + 3, above the answer
  do --y;
  while (hijriYearTerm(y) >= n);
  d = n - hijriYearTerm(y);
  m = d / 29 + 3;
  do --m;
  while (hijriMonthTerm(m) >= d);
  d -= hijriMonthTerm(m);
  if (m > 12) {  // day 355 of a year
    m = 12;
    d += 29;
  }
  day = static_cast<int>(d);
  month = static_cast<int>(m);
  year = static_cast<int>(y);
}

void HijriToGregorian(int& day, int& month, int& year) {
  const i64 n = hijriYearTerm(year) + day + hijriMonthTerm(month) + kEpochOffset;
  i64 y = n * 4 / 1461 + 3;  // trunc(n / 365.25) + 3, above the answer
  i64 r = 0;
  do {
    --y;
    r = n - gregorianYearTerm(y);
  } while (r < 60);
  i64 m = r * 10 / 306 + 3;  // trunc(r / 30.6) + 3
  do --m;
  while (gregorianMonthTerm(m) >= r);
  i64 d = r - gregorianMonthTerm(m);
  if (m > 12) {
    m -= 12;
    y += 1;
  }
  day = static_cast<int>(d);
  month = static_cast<int>(m);
  year = static_cast<int>(y);
}

std::int32_t ConvertDateNum(std::int32_t dateNum) {
  int y, m, d;
  DecodeDateNum(dateNum, y, m, d);
  if (IsHijriDateNum(dateNum))
    HijriToGregorian(d, m, y);
  else
    GregorianToHijri(d, m, y);
  return joinParts(y, m, d);
}

void SetDateNumDay(std::int32_t& dateNum, int day) {
  dateNum = static_cast<std::int32_t>(static_cast<std::uint32_t>(i64{dateNum} - DateNumDay(dateNum) + day));
}

int DaysInDateNumMonth(std::int32_t dateNum) {
  int y, m, d;
  DecodeDateNum(dateNum, y, m, d);
  if (m < 1 || m > 12) return 0;
  return IsHijriDateNum(dateNum) ? hijriMonthDays(y, m) : gregorianMonthDays(y, m);
}

std::int32_t IncDateNumMonth(std::int32_t dateNum, int months) {
  int y, m, d;
  DecodeDateNum(dateNum, y, m, d);
  if (dateNum == 0 || m < 1 || m > 12 || d < 1) return dateNum;
  const bool hijri = IsHijriDateNum(dateNum);
  // Months counted from year 0, floor-divided back so steps below January work.
  i64 total = i64{y} * 12 + (m - 1) + months;
  i64 ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
  int nm = static_cast<int>(total - ny * 12) + 1;
  int last = hijri ? hijriMonthDays(static_cast<int>(ny), nm) : gregorianMonthDays(static_cast<int>(ny), nm);
  return joinParts(ny, nm, std::min(d, last));
}

std::int32_t IncDateNumYear(std::int32_t dateNum, int years) {
  return IncDateNumMonth(dateNum, static_cast<int>(std::clamp<i64>(i64{years} * 12, INT32_MIN, INT32_MAX)));
}

IntDate IntDate::fromSysDays(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  return fromParts(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())));
}

IntDate IntDate::today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::chrono::sys_days IntDate::toSysDays() const {
  return std::chrono::sys_days(std::chrono::year(year()) / month() / day());
}

DateTextResult IntDate::parseStrict(std::string_view text) {
  if (TokenCount(text, DateFieldSeparators) != 3) return {IntDate(), DateTextError::InvalidDate};
  std::string rest(text);
  std::int32_t parts[3] = {0, 0, 0};
  for (std::int32_t& part : parts) {
    std::optional<std::int32_t> value = TryStrToInt(GetToken(rest, DateFieldSeparators));
    if (!value) return {IntDate(), DateTextError::NotANumber};
    part = *value;
  }
  const int d = parts[0], m = parts[1], y = parts[2];
  if (d < 1 || d > 31 || m < 1 || m > 12) return {IntDate(), DateTextError::InvalidDate};
  const bool gregorian = y >= 1900 && y <= 2100;
  const bool hijri = y >= 1300 && y <= 1500;
  if (!gregorian && !hijri) return {IntDate(), DateTextError::InvalidDate};
  if (hijri && d > 30) return {IntDate(), DateTextError::InvalidHijriDate};
  if (gregorian && d > gregorianMonthDays(y, m)) return {IntDate(), DateTextError::InvalidDate};
  return {fromParts(y, m, d), DateTextError::None};
}

std::string IntDate::text() const {
  if (isNull()) return {};
  return std::to_string(day()) + "-" + std::to_string(month()) + "-" + IntToStrPadZ(4, year());
}
