// Date and time pickers and their display formats (see Pickers.h).
#include "platform/web/Pickers.h"

#include <array>
#include <cctype>
#include <ctime>

#include "platform/web/Form.h"
#include "platform/web/Session.h"

namespace web {

namespace {

using namespace std::chrono;

// English names are plain ASCII and at least three letters long, which shortName() relies on when
// it takes the first three bytes.
constexpr std::array<const char*, 12> kMonthsEn = {"January", "February", "March",     "April",   "May",      "June",
                                                   "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kMonthsAr = {"يناير",  "فبراير", "مارس",   "أبريل",  "مايو",   "يونيو",
                                                   "يوليو", "أغسطس", "سبتمبر", "أكتوبر", "نوفمبر", "ديسمبر"};
// Sunday first, as std::chrono::weekday::c_encoding() counts.
constexpr std::array<const char*, 7> kDaysEn = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 7> kDaysAr = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"};

// Only the first two characters count, so "ar" and "ar-EG" both match; the test is case-sensitive.
bool isArabic(std::string_view lang) { return lang.substr(0, 2) == "ar"; }

// The detour through unsigned char is required: std::tolower is undefined for negative values,
// which UTF-8 bytes can be where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

// The sign is put in front after padding and is not counted in the width: -5 with width 4 gives
// "-0005". Longer numbers are not cut.
std::string zeroPadded(long long value, int width) {
  std::string s = std::to_string(value < 0 ? -value : value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return value < 0 ? "-" + s : s;
}

// Three bytes would cut an Arabic name in the middle of a letter, since its letters take two bytes
// each in UTF-8.
std::string shortName(const char* name, bool arabic) {
  // Arabic has no customary short forms: the full name serves.
  return arabic ? std::string(name) : std::string(name, 3);
}

bool hasAmPm(const std::vector<DateFormatPart>& parts) {
  // Relies on the order of DateToken: a token that compares at or above AmPmLower counts as an
  // am/pm marker, so a new token placed there would switch formats to the 12-hour clock.
  for (const auto& p : parts)
    if (p.token >= DateToken::AmPmLower) return true;
  return false;
}

// Arabic-Indic (U+0660..U+0669) and Eastern Arabic-Indic (U+06F0..U+06F9)
// digits become ASCII digits; everything else stays.
std::string asciiDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Both digit ranges are two bytes long in UTF-8, so the last byte of the text cannot start
    // one. D9 A3 becomes '3', and the extra ++i steps over the second byte.
    if (i + 1 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if (b0 == 0xD9 && b1 >= 0xA0 && b1 <= 0xA9) {
        out += static_cast<char>('0' + (b1 - 0xA0));
        ++i;
        continue;
      }
      if (b0 == 0xDB && b1 >= 0xB0 && b1 <= 0xB9) {
        out += static_cast<char>('0' + (b1 - 0xB0));
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Characters a reader passes over between fields: blanks and ASCII punctuation.
bool isSkippable(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are not skipped, so Arabic names and markers stay in place for name() and
  // word(). A minus sign is skipped, so numbers are read without a sign.
  return u < 0x80 && !isAsciiLetter(c) && !isDecimalDigit(c);
}

// A cursor over the typed text. Each read first skips blanks and punctuation, then moves on past
// what it took; a failed read leaves the position after the skipped characters, so another read
// can be tried at the same spot.
class Reader {
public:
  explicit Reader(std::string text) : text_(std::move(text)) {}

  void skip() {
    while (pos_ < text_.size() && isSkippable(text_[pos_])) ++pos_;
  }
  // Up to `maxDigits` digits; nullopt when none is there.
  std::optional<int> number(std::size_t maxDigits, std::size_t* digits = nullptr) {
    skip();
    std::size_t n = 0;
    int value = 0;
    // The digit limit lets fields stand without separators: "05032024" read as 2, 2 and 4 digits
    // gives 5, 3 and 2024. It also keeps value far from overflowing.
    while (n < maxDigits && pos_ < text_.size() && isDecimalDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++n;
    }
    if (digits) *digits = n;
    if (n == 0) return std::nullopt;
    return value;
  }
  // Index of the first of `names` the text continues with (case-insensitive).
  template <std::size_t N>
  std::optional<int> name(const std::array<const char*, N>& names, bool shortForms) {
    skip();
    for (std::size_t i = 0; i < N; ++i) {
      std::string candidate = shortForms ? shortName(names[i], false) : std::string(names[i]);
      if (startsWithNoCase(std::string_view(text_).substr(pos_), candidate)) {
        pos_ += candidate.size();
        return static_cast<int>(i);
      }
    }
    return std::nullopt;
  }
  bool word(std::string_view w) {
    skip();
    if (!startsWithNoCase(std::string_view(text_).substr(pos_), w)) return false;
    pos_ += w.size();
    return true;
  }
  bool atEnd() {
    skip();
    return pos_ == text_.size();
  }

private:
  std::string text_;
  std::size_t pos_ = 0;
};

// The pivot is 50: 49 becomes 2049 and 50 becomes 1950.
int twoDigitYear(int yy) { return yy < 50 ? 2000 + yy : 1900 + yy; }

}  // namespace

// Splits a format into fields and literal text. A run of the same letter, in either case, is one
// field whose length picks the variant: "dd/mm/yyyy" gives Day2, "/", Month2, "/", Year4. Unknown
// letters become literal text, so no format is rejected.
std::vector<DateFormatPart> parseDateFormat(std::string_view f) {
  std::vector<DateFormatPart> out;
  // Neighbouring literal pieces are joined into one part.
  auto literal = [&out](std::string_view s) {
    if (!out.empty() && out.back().token == DateToken::Literal)
      out.back().literal += s;
    else
      out.push_back({DateToken::Literal, std::string(s)});
  };
  auto push = [&out](DateToken t) { out.push_back({t, {}}); };

  // Literals between fields leave this unchanged, which is how the "mm" in "hh:mm" is still
  // recognised as minutes.
  char last = 0;  // the last format letter taken, lower case ('n' for minutes)
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      std::size_t end = f.find(c, i + 1);
      // A quote without a partner takes the rest of the format as literal text.
      if (end == std::string_view::npos) end = f.size();
      literal(f.substr(i + 1, end - i - 1));
      i = end == f.size() ? end : end + 1;
      continue;
    }
    if (!isAsciiLetter(c)) {
      literal(f.substr(i, 1));
      ++i;
      continue;
    }
    const char lc = lower(c);
    std::size_t n = 0;
    while (i + n < f.size() && lower(f[i + n]) == lc) ++n;
    char taken = lc;
    switch (lc) {
      // One or two letters give the two-digit year; three or more give the long one.
      case 'y': push(n <= 2 ? DateToken::Year2 : DateToken::Year4); break;
      case 'm':
        if (last == 'h') {
          push(n == 1 ? DateToken::Minute : DateToken::Minute2);
          // Recording 'n' instead of 'm' ends the effect of the hour: in "hh:mm mm" the first "mm"
          // is minutes and the second is the month.
          taken = 'n';
        } else {
          push(n == 1 ? DateToken::Month : n == 2 ? DateToken::Month2 : n == 3 ? DateToken::MonthShortName
                                                                             : DateToken::MonthLongName);
        }
        break;
      case 'd':
        push(n == 1 ? DateToken::Day : n == 2 ? DateToken::Day2 : n == 3 ? DateToken::DayShortName
                                                                         : DateToken::DayLongName);
        break;
      case 'h': push(n == 1 ? DateToken::Hour : DateToken::Hour2); break;
      case 'n': push(n == 1 ? DateToken::Minute : DateToken::Minute2); break;
      case 's': push(n == 1 ? DateToken::Second : DateToken::Second2); break;
      case 'z': push(n == 1 ? DateToken::Milli : DateToken::Milli3); break;
      case 'a': {
        const std::string_view rest = f.substr(i);
        const bool upper = c == 'A';
        // The longer spellings are tested first and n is set to the length matched, because the
        // run counted above covers only the letter "a" itself. The case of the first letter
        // decides between "AM" and "am".
        if (startsWithNoCase(rest, "am/pm")) {
          push(upper ? DateToken::AmPmUpper : DateToken::AmPmLower);
          n = 5;
        } else if (startsWithNoCase(rest, "a/p")) {
          push(upper ? DateToken::APUpper : DateToken::APLower);
          n = 3;
        } else if (startsWithNoCase(rest, "ampm")) {
          push(DateToken::AmPmLocale);
          // A bare "am" counts only if no letter follows, so a word that merely begins with it is
          // not taken for a marker.
          n = 4;
        } else if (startsWithNoCase(rest, "am") && (rest.size() == 2 || !isAsciiLetter(rest[2]))) {
          push(DateToken::AmPmLocale);
          n = 2;
        } else {
          literal(f.substr(i, 1));
          n = 1;
        }
        break;
      }
      default:
        literal(f.substr(i, n));
        break;
    }
    last = taken;
    i += n;
  }
  return out;
}

// Writes the parts of the format one after another. A single am/pm marker anywhere in the format
// turns all its hour fields to the 12-hour clock, so the parts are scanned before any is written.
std::string formatDateTime(std::string_view format, year_month_day date, TimeOfDay time, std::string_view lang) {
  const auto parts = parseDateFormat(format);
  const bool arabic = isArabic(lang);
  const bool twelve = hasAmPm(parts);
  const int y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  // An invalid date has no weekday; index 0 keeps the lookup in the day names within the array.
  const unsigned wd = date.ok() ? weekday(sys_days(date)).c_encoding() : 0;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int h12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  const int hour = twelve ? h12 : time.hour;
  const bool pm = time.hour >= 12;
  const auto& months = arabic ? kMonthsAr : kMonthsEn;
  const auto& days = arabic ? kDaysAr : kDaysEn;

  std::string out;
  for (const auto& p : parts) {
    switch (p.token) {
      case DateToken::Literal: out += p.literal; break;
      case DateToken::Day: out += std::to_string(d); break;
      case DateToken::Day2: out += zeroPadded(d, 2); break;
      case DateToken::DayShortName: out += shortName(days[wd], arabic); break;
      case DateToken::DayLongName: out += days[wd]; break;
      case DateToken::Month: out += std::to_string(m); break;
      case DateToken::Month2: out += zeroPadded(m, 2); break;
      // A month outside 1..12 writes nothing instead of reading past the array of names.
      case DateToken::MonthShortName: out += m >= 1 && m <= 12 ? shortName(months[m - 1], arabic) : ""; break;
      case DateToken::MonthLongName: out += m >= 1 && m <= 12 ? months[m - 1] : ""; break;
      // The double remainder keeps the result in 0..99 for negative years too: -5 gives 95, 2024
      // gives 24.
      case DateToken::Year2: out += zeroPadded(((y % 100) + 100) % 100, 2); break;
      case DateToken::Year4: out += zeroPadded(y, 4); break;
      case DateToken::Hour: out += std::to_string(hour); break;
      case DateToken::Hour2: out += zeroPadded(hour, 2); break;
      case DateToken::Minute: out += std::to_string(time.minute); break;
      case DateToken::Minute2: out += zeroPadded(time.minute, 2); break;
      case DateToken::Second: out += std::to_string(time.second); break;
      case DateToken::Second2: out += zeroPadded(time.second, 2); break;
      case DateToken::Milli: out += std::to_string(time.millisecond); break;
      case DateToken::Milli3: out += zeroPadded(time.millisecond, 3); break;
      case DateToken::AmPmLower: out += pm ? "pm" : "am"; break;
      case DateToken::AmPmUpper: out += pm ? "PM" : "AM"; break;
      case DateToken::APLower: out += pm ? "p" : "a"; break;
      case DateToken::APUpper: out += pm ? "P" : "A"; break;
      case DateToken::AmPmLocale: out += arabic ? (pm ? "م" : "ص") : (pm ? "PM" : "AM"); break;
    }
  }
  return out;
}

// Reads text by the fields of the format, in their order, and gives nullopt as soon as one is
// missing. The date and time passed in are the starting values, so a field the format lacks keeps
// its old value; range checks wait until all fields are read.
std::optional<DateTimeValue> parseDateTime(std::string_view format, std::string_view text, year_month_day date,
                                           TimeOfDay time, std::string_view lang) {
  const auto parts = parseDateFormat(format);
  const bool twelve = hasAmPm(parts);
  // Digits are converted before reading, so the Reader needs to know ASCII digits only.
  Reader in(asciiDigits(text));
  int y = static_cast<int>(date.year());
  int m = static_cast<int>(static_cast<unsigned>(date.month()));
  int d = static_cast<int>(static_cast<unsigned>(date.day()));
  TimeOfDay t = time;
  // Empty means that no marker was read, which is different from "am".
  std::optional<bool> pm;

  for (const auto& p : parts) {
    std::optional<int> v;
    std::size_t digits = 0;
    switch (p.token) {
      case DateToken::Literal: continue;  // separators are read leniently
      case DateToken::Day:
      case DateToken::Day2:
        // One or two digits are accepted whether the format says "d" or "dd".
        if (!(v = in.number(2))) return std::nullopt;
        d = *v;
        break;
      case DateToken::DayShortName:
      case DateToken::DayLongName:
        // The weekday follows from the date; a name is read and passed over.
        if (!in.name(kDaysEn, false) && !in.name(kDaysEn, true) && !in.name(kDaysAr, false)) return std::nullopt;
        break;
      case DateToken::Month:
      case DateToken::Month2:
        if (!(v = in.number(2))) return std::nullopt;
        m = *v;
        break;
      case DateToken::MonthShortName:
      case DateToken::MonthLongName:
        // Full names come before short ones. If "Jan" were tried first on "January", it would
        // match and leave "uary" behind, and the next field or the end check would fail.
        if (!(v = in.name(kMonthsEn, false)) && !(v = in.name(kMonthsEn, true)) && !(v = in.name(kMonthsAr, false)))
          return std::nullopt;
        // The name index starts at 0, months at 1.
        m = *v + 1;
        break;
      case DateToken::Year2:
      case DateToken::Year4:
        if (!(v = in.number(4, &digits))) return std::nullopt;
        // The number of digits typed decides, not the format: "24" becomes 2024 even under "yyyy",
        // while "0024" stays year 24.
        y = digits <= 2 ? twoDigitYear(*v) : *v;
        break;
      case DateToken::Hour:
      case DateToken::Hour2:
        if (!(v = in.number(2))) return std::nullopt;
        t.hour = *v;
        break;
      case DateToken::Minute:
      case DateToken::Minute2:
        if (!(v = in.number(2))) return std::nullopt;
        t.minute = *v;
        break;
      case DateToken::Second:
      case DateToken::Second2:
        if (!(v = in.number(2))) return std::nullopt;
        t.second = *v;
        break;
      case DateToken::Milli:
      case DateToken::Milli3:
        if (!(v = in.number(3))) return std::nullopt;
        t.millisecond = *v;
        break;
      case DateToken::AmPmLower:
      case DateToken::AmPmUpper:
      case DateToken::APLower:
      case DateToken::APUpper:
      case DateToken::AmPmLocale:
        // "pm" must be tried before "p", else the "m" would be left over and atEnd() would refuse
        // the text. The same holds for "am" and "a".
        if (in.word("pm") || in.word("p") || in.word("م")) pm = true;
        else if (in.word("am") || in.word("a") || in.word("ص")) pm = false;
        else return std::nullopt;
        break;
    }
  }
  // Trailing blanks or punctuation are accepted; further letters or digits refuse the whole text.
  if (!in.atEnd()) return std::nullopt;
  if (twelve) {
    if (!pm || t.hour < 1 || t.hour > 12) return std::nullopt;
    // The remainder turns 12 into 0 first: 12 am gives 0, 12 pm gives 12 and 3 pm gives 15.
    t.hour = t.hour % 12 + (*pm ? 12 : 0);
  }
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) return std::nullopt;
  if (y < 1 || y > 9999 || m < 1 || m > 12) return std::nullopt;
  const year_month_day result{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // Catches days the month does not have, such as 31 April or 29 February outside a leap year.
  if (!result.ok()) return std::nullopt;
  (void)lang;  // names of both languages are read whatever the session's
  return DateTimeValue{result, t};
}

// ---- DateTimePicker ----------------------------------------------------------

namespace {

// Today in the server's local time zone. localtime_r fills the caller's own struct, so sessions on
// different threads do not share a buffer. tm_year counts from 1900 and tm_mon from 0, hence the
// additions.
year_month_day today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
         day{static_cast<unsigned>(local.tm_mday)};
}

bool validTime(const TimeOfDay& t) {
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
         t.millisecond >= 0 && t.millisecond <= 999;
}

// Reads exactly count digits at pos. A text that is too short, a sign or a blank gives nullopt, so
// "2024-3-05" cannot pass as an ISO date.
std::optional<int> digitsAt(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!isDecimalDigit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

DateTimePicker::DateTimePicker(std::string name, PickerKind kind)
    : Control(std::move(name)), kind_(kind), date_(today()) {}

// Date and time are both kept when the kind changes. The value is marked too, because the default
// format and the ISO text depend on the kind.
void DateTimePicker::setKind(PickerKind kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  markDirty(kPropKind);
  markDirty(kPropValue);
}

void DateTimePicker::setFormat(std::string format) {
  // The format is not sent as a property of its own; a new one shows up as a newly written value.
  setProp(format_, std::move(format), kPropValue);
}

void DateTimePicker::setDate(year_month_day date) {
  // Invalid dates are ignored, so date_ stays a real calendar date that can be formatted.
  if (!date.ok() || date == date_) return;
  date_ = date;
  markDirty(kPropValue);
}

void DateTimePicker::setTime(TimeOfDay time) {
  if (!validTime(time) || time == time_) return;
  time_ = time;
  markDirty(kPropValue);
}

void DateTimePicker::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

// Used for writing as well as for reading typed text, so what the browser shows can be typed back
// under the same rules. The default depends on the kind.
std::string DateTimePicker::effectiveFormat() const {
  if (!format_.empty()) return format_;
  return kind_ == PickerKind::Date ? "dd/mm/yyyy" : "hh:nn";
}

std::string DateTimePicker::language() const {
  const Session* s = session();
  // A picker that has no session yet formats in English.
  return s ? s->language() : std::string("en");
}

std::string DateTimePicker::text() const { return formatDateTime(effectiveFormat(), date_, time_, language()); }

void DateTimePicker::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  auto has = [mask](unsigned b) { return (mask >> b) & 1u; };
  if (has(kPropKind)) out.text("kind", kind_ == PickerKind::Date ? "date" : "time");
  // The value goes out twice: as text in the chosen format and language, and in a fixed form that
  // depends on neither. 5 March 2024 gives "2024-03-05" and five past nine gives "09:05:00".
  if (has(kPropValue)) {
    out.text("value", text());
    out.text("iso", kind_ == PickerKind::Date
                        ? zeroPadded(static_cast<int>(date_.year()), 4) + "-" +
                              zeroPadded(static_cast<unsigned>(date_.month()), 2) + "-" +
                              zeroPadded(static_cast<unsigned>(date_.day()), 2)
                        : zeroPadded(time_.hour, 2) + ":" + zeroPadded(time_.minute, 2) + ":" + zeroPadded(time_.second, 2));
  }
  if (has(kPropReadOnly)) out.flag("readOnly", readOnly_);
}

std::string DateTimePicker::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

// Takes either "iso:" followed by the fixed form or text typed in the display format. Both paths
// fill read, which stays empty on bad input; nothing is stored before that is checked.
bool DateTimePicker::applyClientValue(std::string_view value) {
  std::optional<DateTimeValue> read;
  if (value.substr(0, 4) == "iso:") {
    const std::string_view iso = value.substr(4);
    // The length is tested first, so the dashes can be looked up by position.
    if (kind_ == PickerKind::Date && iso.size() == 10 && iso[4] == '-' && iso[7] == '-') {
      const auto y = digitsAt(iso, 0, 4), m = digitsAt(iso, 5, 2), d = digitsAt(iso, 8, 2);
      if (y && m && d) {
        const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
        // Year 0 is a valid chrono year but is refused, in line with the lower limit of
        // parseDateTime().
        if (ymd.ok() && *y >= 1) read = DateTimeValue{ymd, time_};
      }
    } else if (kind_ == PickerKind::Time && (iso.size() == 5 || iso.size() == 8) && iso[2] == ':') {
      const auto h = digitsAt(iso, 0, 2), mi = digitsAt(iso, 3, 2);
      const auto s = iso.size() == 8 && iso[5] == ':' ? digitsAt(iso, 6, 2) : std::optional<int>(0);
      if (h && mi && s) {
        // This form carries no milliseconds, so they become 0.
        const TimeOfDay t{*h, *mi, *s, 0};
        if (validTime(t)) read = DateTimeValue{date_, t};
      }
    }
  } else {
    // Passing the current values keeps what the format does not show. With "hh:nn" and 10:30:45
    // stored, "10:30" is read back as 10:30:45 and counts as no change.
    read = parseDateTime(effectiveFormat(), value, date_, time_, language());
  }
  // The browser shows the server's text again: the old value when the input
  // was refused, the canonical writing of the new one otherwise.
  markDirty(kPropValue);
  if (!read) return false;
  // Compared before the assignment below, and only for the half this kind of picker edits. The
  // other half is not stored, even if the format has fields for it.
  const bool changed = kind_ == PickerKind::Date ? read->date != date_ : !(read->time == time_);
  if (kind_ == PickerKind::Date)
    date_ = read->date;
  else
    time_ = read->time;
  return changed;
}

}  // namespace web
