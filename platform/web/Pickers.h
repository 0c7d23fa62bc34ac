// Date and time pickers, and the display formats they are given.
//
// Screens give display formats the way the settings store them: "dd/mm/yyyy",
// "hh:nn", "HH:mm AM". parseDateFormat() turns such a text into tokens once;
// the picker formats its value with them and reads typed text back with them.
//
// Format letters (case-insensitive, as the settings write them):
//   d dd ddd dddd    day, two-digit day, short and long weekday name
//   m mm mmm mmmm    month, two-digit month, short and long month name;
//                    m or mm right after an hour letter (h or hh, literal
//                    characters between them do not count) means minutes
//   yy yyyy          two- or four-digit year (y counts as yy, yyy as yyyy)
//   h hh             hour; 12-hour when the format holds an AM/PM marker
//   n nn, s ss       minutes, seconds
//   z zzz            milliseconds
//   am/pm a/p ampm   AM/PM marker; a lone word "AM" (as in "HH:mm AM") is the
//                    session language's marker as well
//   "..." '...'      literal text; every other character is literal
//
// Invariants:
//  1. A picker always holds a valid date and a valid time of day; text from the
//     browser that does not read as one under the format leaves the value as
//     it was and the browser gets the server's text back.
//  2. The browser is sent both the formatted text and the ISO value; it
//     answers with typed text or, from its calendar, "iso:" + ISO value.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Control.h"

namespace web {

struct TimeOfDay {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int millisecond = 0;

  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

enum class DateToken {
  Literal,
  Day, Day2, DayShortName, DayLongName,
  Month, Month2, MonthShortName, MonthLongName,
  Year2, Year4,
  Hour, Hour2,
  Minute, Minute2,
  Second, Second2,
  Milli, Milli3,
  AmPmLower, AmPmUpper,  // "am/pm" as written: lower or upper case letters
  APLower, APUpper,      // "a/p"
  AmPmLocale,            // "ampm" or a lone "AM": the language's markers
};

struct DateFormatPart {
  DateToken token = DateToken::Literal;
  std::string literal;  // Literal only
  friend bool operator==(const DateFormatPart&, const DateFormatPart&) = default;
};

// The tokens of a display format (see the file comment).
std::vector<DateFormatPart> parseDateFormat(std::string_view format);

// `date` and `time` written in `format`; month and weekday names and AM/PM
// markers in language `lang` ("ar" Arabic, anything else English).
std::string formatDateTime(std::string_view format, std::chrono::year_month_day date, TimeOfDay time,
                           std::string_view lang = "en");

// Reads text typed under `format`. Digits may be ASCII or Arabic-Indic;
// literal characters may differ from the format's; a two-digit year is
// 2000..2049 or 1950..1999. Fields the format lacks keep the values of
// `date`/`time`. nullopt when a field is missing or out of range.
struct DateTimeValue {
  std::chrono::year_month_day date;
  TimeOfDay time;
};
std::optional<DateTimeValue> parseDateTime(std::string_view format, std::string_view text,
                                           std::chrono::year_month_day date, TimeOfDay time,
                                           std::string_view lang = "en");

enum class PickerKind { Date, Time };

class DateTimePicker : public Control {
public:
  explicit DateTimePicker(std::string name, PickerKind kind = PickerKind::Date);
  const char* typeName() const override { return "datetime"; }

  void setKind(PickerKind kind);
  PickerKind kind() const { return kind_; }
  // A display format as above; empty means "dd/mm/yyyy" for dates and
  // "hh:nn" for times.
  void setFormat(std::string format);
  const std::string& format() const { return format_; }

  // The value starts at today's local date and midnight.
  void setDate(std::chrono::year_month_day date);  // an invalid date is ignored
  std::chrono::year_month_day date() const { return date_; }
  void setTime(TimeOfDay time);  // out-of-range fields are ignored
  TimeOfDay time() const { return time_; }
  // The value as the browser shows it.
  std::string text() const;

  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropKind = kFirstOwnProp, kPropValue, kPropReadOnly, kPickerNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return !readOnly_; }
  void resendValue() override { markDirty(kPropValue); }

private:
  std::string effectiveFormat() const;
  std::string language() const;

  PickerKind kind_;
  std::string format_;
  std::chrono::year_month_day date_;
  TimeOfDay time_;
  bool readOnly_ = false;
  EventSignal<> changed_{this};
};

class DatePicker : public DateTimePicker {
public:
  explicit DatePicker(std::string name) : DateTimePicker(std::move(name), PickerKind::Date) {}
};

class TimePicker : public DateTimePicker {
public:
  explicit TimePicker(std::string name) : DateTimePicker(std::move(name), PickerKind::Time) {}
};

}  // namespace web
