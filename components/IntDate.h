// Integer dates and the tabular Hijri calendar.
//
// Vouchers, report ranges, posting runs and logs keep a date as one 32-bit
// integer, a "date number": year * 10000 + month * 100 + day.
//
// Invariants and conventions:
//  1. 0 is "no date".  Parts are read with truncating division, so a number
//     is decoded the same way whatever it holds.
//  2. A year from 1300 to 1499 marks a date of the tabular (arithmetic) Hijri
//     calendar; every other year is Gregorian.  The calendar travels inside
//     the number, never beside it.
//  3. A "valid" number has a year 1900..2099 or 1300..1499, a month 1..12 and
//     a day 1..31; the day is deliberately not checked against the month, so
//     20190231 counts as valid.  Callers that need a real day use
//     DateNumToDate or DaysInDateNumMonth.
//  4. None of these routines fail or throw: bad input gives 0, the zero
//     date-time or a number the caller tests with IsValidDateNum.
//  5. The date-time value is the day count of the older desktop platform:
//     a double with day 0 on 30 December 1899 and the time of day as the
//     fraction.
//
// The free functions carry the names the rest of the system calls; IntDate
// wraps them for code that wants a type rather than a bare int.
#pragma once

#include "platform/db/DateTime.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// --- Date numbers ------------------------------------------------------------

// Date number of a date-time value (its day, the time dropped); 0 when the
// value is not above 0 or lies outside years 1..9999 (or is not a number).
std::int32_t DateToDateNum(double dateTime);

// Midnight of a date number read as a Gregorian day; 0.0 (the zero date)
// when the parts are not a real day of years 1..9999 (20190230, 0, ...).
double DateNumToDate(std::int32_t dateNum);

// "d-m-y" with any of the separators - . / : \ into third*10000 +
// second*100 + first.  Nothing is checked: "1-2-19" gives 190201, a token
// that is not an integer counts as 0.
std::int32_t StrToDateNum(std::string_view text);

std::int32_t MakeDateNum(int year, int month, int day);
void DecodeDateNum(std::int32_t dateNum, int& year, int& month, int& day);
int DateNumYear(std::int32_t dateNum);
int DateNumMonth(std::int32_t dateNum);
int DateNumDay(std::int32_t dateNum);

bool IsValidDateNum(std::int32_t dateNum);
// True when the year is 1300..1499, whether or not the rest is valid.
bool IsHijriDateNum(std::int32_t dateNum);

// --- Calendar conversion -----------------------------------------------------

// The same day in the tabular Hijri calendar (months of 30 and 29 days in
// turn, the twelfth month 30 days in 11 years of each 30).  Exact inverses
// of each other for every day of 1900..2099.
void GregorianToHijri(int& day, int& month, int& year);
void HijriToGregorian(int& day, int& month, int& year);

// The same day in the other calendar.  A Hijri day 30 of a 29-day month
// becomes the day after the month's last day.  Only numbers IsValidDateNum
// accepts give a meaningful answer.
std::int32_t ConvertDateNum(std::int32_t dateNum);

// --- Month arithmetic --------------------------------------------------------

// Replaces the day part.
void SetDateNumDay(std::int32_t& dateNum, int day);

// Days of the number's month in its own calendar: 28..31 Gregorian, 29 or
// 30 Hijri.  0 when the month is not 1..12.
int DaysInDateNumMonth(std::int32_t dateNum);

// Moves by whole months of the number's own calendar; a day past the end of
// the target month is cut to its last day (31 January + 1 month = 28 or
// 29 February; 30 Muharram + 1 month = 29 Safar).  0 and numbers whose month
// is not 1..12 or whose day is below 1 come back unchanged.  A Hijri date
// stepped past 1499 lands in a year that reads as Gregorian; callers keep
// inside the range.
std::int32_t IncDateNumMonth(std::int32_t dateNum, int months);
std::int32_t IncDateNumYear(std::int32_t dateNum, int years);

// --- The type ------------------------------------------------------------------

// Why ParseStrict refused a text.
enum class DateTextError {
  None,
  InvalidDate,       // not three parts, day or month out of range, unknown
                     // year, or a Gregorian day that does not exist
  InvalidHijriDate,  // a Hijri day above 30
  NotANumber,        // a part that is not an integer
};

// A date number with its operations.  Ordering compares the numbers, which
// is the calendar order for two dates of the same calendar.
struct DateTextResult;

class IntDate {
public:
  constexpr IntDate() = default;
  constexpr explicit IntDate(std::int32_t number) : number_(number) {}

  static IntDate fromParts(int year, int month, int day) { return IntDate(MakeDateNum(year, month, day)); }
  static IntDate fromDateTime(double dateTime) { return IntDate(DateToDateNum(dateTime)); }
  static IntDate fromSysDays(std::chrono::sys_days day);
  // Today's Gregorian date: the server's calendar day, in its local time.
  static IntDate today();

  // Lenient reading of a typed text, as StrToDateNum.
  static IntDate parse(std::string_view text) { return IntDate(StrToDateNum(text)); }
  // Strict reading of a typed "d-m-yyyy" text for date entry: exactly three
  // parts, day 1..31, month 1..12, year 1900..2100 (Gregorian, the day must
  // exist) or 1300..1500 (Hijri, day at most 30).  Note that a year 1500 or
  // 2100 is accepted here although IsValidDateNum refuses it.
  static DateTextResult parseStrict(std::string_view text);

  constexpr std::int32_t number() const { return number_; }
  constexpr bool isNull() const { return number_ == 0; }
  int year() const { return DateNumYear(number_); }
  int month() const { return DateNumMonth(number_); }
  int day() const { return DateNumDay(number_); }
  bool isValid() const { return IsValidDateNum(number_); }
  bool isHijri() const { return IsHijriDateNum(number_); }

  // The same day in a given calendar (unchanged when already in it).
  IntDate toGregorian() const { return isHijri() ? IntDate(ConvertDateNum(number_)) : *this; }
  IntDate toHijri() const { return isHijri() ? *this : IntDate(ConvertDateNum(number_)); }
  // The Gregorian day; precondition: the Gregorian date exists.
  std::chrono::sys_days toSysDays() const;
  double toDateTime() const { return DateNumToDate(number_); }

  IntDate withDay(int day) const {
    std::int32_t n = number_;
    SetDateNumDay(n, day);
    return IntDate(n);
  }
  int daysInMonth() const { return DaysInDateNumMonth(number_); }
  IntDate addMonths(int months) const { return IntDate(IncDateNumMonth(number_, months)); }
  IntDate addYears(int years) const { return IntDate(IncDateNumYear(number_, years)); }
  // Day of the week of the day itself (a Hijri date is converted first);
  // precondition: a real day of either calendar.
  std::chrono::weekday weekday() const { return std::chrono::weekday(toGregorian().toSysDays()); }

  // "d-m-yyyy" (day and month without padding, the year to four digits),
  // "" for no date.
  std::string text() const;

  // The number read as a Gregorian day, at 00:00 in the data layer's
  // date-time; nullopt when it is no real Gregorian day (no date included).
  std::optional<db::DateTime> toDbDate() const {
    return db::DateTime::fromParts(DateNumYear(number_), DateNumMonth(number_), DateNumDay(number_));
  }
  // The Gregorian day after this one; precondition: a real Gregorian day.
  IntDate nextDay() const { return fromSysDays(toSysDays() + std::chrono::days(1)); }

  friend constexpr auto operator<=>(IntDate, IntDate) = default;

private:
  std::int32_t number_ = 0;
};

struct DateTextResult {
  IntDate date;  // no date unless accepted
  DateTextError error = DateTextError::None;
  bool ok() const { return error == DateTextError::None; }
};
