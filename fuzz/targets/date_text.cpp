// Dates typed as text and the calendars behind them: TextToDateNum,
// StrToDateNum and the strict reading of date entry never fail, every date
// the strict reading accepts prints back to itself, and every real day
// converts to the other calendar and back unchanged.
#include <string>
#include <string_view>

#include "components/IntDate.h"
#include "core/session/Messages.h"
#include "fuzz/FuzzTarget.h"

namespace fuzzdatetext {

bool isRealDay(IntDate d) {
  if (d.month() < 1 || d.month() > 12 || d.day() < 1) return false;
  return d.day() <= d.daysInMonth();
}

// Gregorian 1900..2099 and the Hijri years of the same span are where both
// conversions are exact inverses.
bool inConvertibleRange(IntDate d) {
  return d.isHijri() ? d.year() >= 1317 && d.year() <= 1499 : d.year() >= 1900 && d.year() <= 2099;
}

// Hijri 1500 (Gregorian 2077) on reads as a Gregorian year in a date number,
// so only the parts can be checked there.
bool representable(int hijriYear) { return hijriYear <= 1499; }

}  // namespace fuzzdatetext

TALLORIX_FUZZ_TARGET(date_text) {
  using namespace fuzzdatetext;
  fuzz::Input in(data, size);
  const std::string_view text = in.part();
  const std::string_view steps = in.part();

  (void)TextToDateNum(text);
  (void)StrToDateNum(text);
  (void)DateNumTextToDate(text);
  const IntDate lenient = IntDate::parse(text);
  (void)lenient.isValid();

  const DateTextResult strict = IntDate::parseStrict(text);
  if (!strict.ok()) {
    FUZZ_CHECK(strict.date.isNull(), "a refused text left a date: " + fuzz::shown(text));
    return 0;
  }
  const IntDate d = strict.date;
  FUZZ_CHECK(!d.isNull() && d.day() >= 1 && d.day() <= 31 && d.month() >= 1 && d.month() <= 12,
             "strict reading gave " + std::to_string(d.number()) + " for " + fuzz::shown(text));
  // The printed form reads back to the same number, leniently and strictly.
  const std::string printed = d.text();
  FUZZ_CHECK(IntDate::parseStrict(printed).date == d && StrToDateNum(printed) == d.number() &&
                 TextToDateNum(printed) == d.number(),
             "the date " + printed + " does not read back, from " + fuzz::shown(text));

  if (!isRealDay(d)) return 0;
  FUZZ_CHECK(d.daysInMonth() >= (d.isHijri() ? 29 : 28) && d.daysInMonth() <= (d.isHijri() ? 30 : 31),
             "days in the month of " + printed);
  if (inConvertibleRange(d)) {
    int day = d.day(), month = d.month(), year = d.year();
    if (d.isHijri()) {
      HijriToGregorian(day, month, year);
      GregorianToHijri(day, month, year);
    } else {
      GregorianToHijri(day, month, year);
      HijriToGregorian(day, month, year);
    }
    FUZZ_CHECK(IntDate::fromParts(year, month, day) == d, "the calendars' conversions are not inverse for " + printed);
  }
  if (inConvertibleRange(d) && (d.isHijri() || representable(IntDate(ConvertDateNum(d.number())).year()))) {
    const IntDate other(ConvertDateNum(d.number()));
    FUZZ_CHECK(other.isHijri() != d.isHijri() && isRealDay(other),
               "conversion of " + printed + " gave " + std::to_string(other.number()));
    FUZZ_CHECK(ConvertDateNum(other.number()) == d.number(),
               "conversion of " + printed + " does not come back (via " + std::to_string(other.number()) + ")");
    if (!d.isHijri()) {
      const double dt = d.toDateTime();
      FUZZ_CHECK(dt > 0 && DateToDateNum(dt) == d.number(), "date-time round trip of " + printed);
    }
  }
  // Month steps land on real days of the same calendar's month arithmetic.
  for (char c : steps.substr(0, 4)) {
    const int months = static_cast<signed char>(c);
    const IntDate moved = d.addMonths(months);
    if (moved.isHijri() != d.isHijri()) continue;  // stepped out of the Hijri years
    FUZZ_CHECK(isRealDay(moved), printed + " moved by " + std::to_string(months) + " months gave " +
                                     std::to_string(moved.number()));
  }
  return 0;
}
