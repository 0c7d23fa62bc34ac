// Date-time to and from its parts and its ISO text, on the proleptic
// Gregorian calendar (days counted from 1970-01-01 in 400-year eras).
#include "platform/db/DateTime.h"

#include <cstdio>

namespace db {
namespace {

// Date-times are stored as one signed millisecond count, and this code turns that count into
// calendar parts and text and back. Text goes through parse, which checks only its shape, then
// fromParts, which checks ranges and builds the count through daysFromCivil. The other direction
// starts in parts(), which splits off the time of day and gives the days to civilFromDays;
// dateNumber, dateOnly and toIso build on it. The two day conversions must stay exact inverses.
constexpr std::int64_t kMsPerDay = 86400000;

std::int64_t daysFromCivil(int y, int m, int d) {
  // Years run from March here, so the leap day falls at the end and no later month shifts. January
  // and February count as months 10 and 11 of the year before: 1970-01-01 becomes year 1969, day
  // 306, and the result is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates toward zero, so negative values are shifted first to round down: z = -1
  // gives era -1 and doe 146096, keeping doe within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out before dividing by 365. On the last day of an era, doe 146096,
  // this gives 145999 / 365 = 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// The month must already be 1..12, since it indexes the table; fromParts tests it before calling.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

// Reads exactly n digits at text[i]; advances i.
bool digits(std::string_view text, std::size_t& i, int n, int& out) {
  // On failure both i and out keep their old values.
  if (i + n > text.size()) return false;
  int v = 0;
  for (int k = 0; k < n; ++k) {
    char c = text[i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  i += n;
  out = v;
  return true;
}

}  // namespace

std::optional<DateTime> DateTime::fromParts(int year, int month, int day, int hour, int minute, int second,
                                            int millisecond) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return {};
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return {};
  std::int64_t ms = daysFromCivil(year, month, day) * kMsPerDay +
                    ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return DateTime(ms);
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
  std::size_t i = 0;
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (!digits(text, i, 4, y) || i >= text.size() || text[i++] != '-' || !digits(text, i, 2, mo) ||
      i >= text.size() || text[i++] != '-' || !digits(text, i, 2, d))
    return {};
  if (i < text.size() && (text[i] == ' ' || text[i] == 'T')) {
    ++i;
    if (!digits(text, i, 2, h) || i >= text.size() || text[i++] != ':' || !digits(text, i, 2, mi)) return {};
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!digits(text, i, 2, s)) return {};
      if (i < text.size() && text[i] == '.') {
        ++i;
        int n = 0;
        int scale = 100;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          // Digits weigh 100, 10 and 1, so ".5" gives 500 and ".1239" gives 123; later digits are
          // only counted.
          if (n < 3) ms += (text[i] - '0') * scale;
          scale /= 10;
          ++n;
          ++i;
        }
        if (n == 0 || n > 9) return {};
      }
    }
  }
  // A zone offset ("+03", "-05:30", "Z") is ignored: values are local.
  if (i < text.size()) {
    char c = text[i];
    if (c == 'Z' && i + 1 == text.size()) {
    } else if (c == '+' || c == '-') {
      std::size_t j = i + 1;
      int oh, om;
      if (!digits(text, j, 2, oh)) return {};
      if (j < text.size() && text[j] == ':') ++j;
      if (j < text.size() && !digits(text, j, 2, om)) return {};
      if (j != text.size()) return {};
    } else {
      return {};
    }
  }
  // Ranges are checked here: "2023-02-29" has the right shape but is refused.
  return fromParts(y, mo, d, h, mi, s, ms);
}

DateTime::Parts DateTime::parts() const {
  std::int64_t days = ms_ / kMsPerDay;
  std::int64_t rem = ms_ % kMsPerDay;
  // Before 1970 the remainder is negative, so a day is borrowed: -1 ms becomes day -1 with
  // 86399999 ms, which is 1969-12-31 23:59:59.999.
  if (rem < 0) {
    rem += kMsPerDay;
    --days;
  }
  Parts p;
  civilFromDays(days, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(rem % 1000);
  rem /= 1000;
  p.second = static_cast<int>(rem % 60);
  rem /= 60;
  p.minute = static_cast<int>(rem % 60);
  p.hour = static_cast<int>(rem / 60);
  return p;
}

std::int32_t DateTime::dateNumber() const {
  Parts p = parts();
  return p.year * 10000 + p.month * 100 + p.day;
}

DateTime DateTime::dateOnly() const {
  // Going through parts() rounds down before 1970 too, where cutting off the remainder would land
  // on the following midnight.
  Parts p = parts();
  return DateTime(daysFromCivil(p.year, p.month, p.day) * kMsPerDay);
}

std::string DateTime::toIso() const {
  Parts p = parts();
  char buf[48];  // room for any value the compiler cannot rule out
  if (p.millisecond == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.millisecond);
  return buf;
}

}  // namespace db
