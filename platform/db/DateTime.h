// A calendar date and time of day to the millisecond, without a time zone.
//
// This is the C++ side of the date-time columns (PostgreSQL TIMESTAMP(3),
// SQLite ISO text). It counts milliseconds from 1970-01-01 00:00:00.000 on the
// proleptic Gregorian calendar, so values compare and order as instants.
//
// Invariants:
//  1. Years 1..9999 only; fromParts and parse refuse anything else.
//  2. toIso() is the one text form written to SQLite: "YYYY-MM-DD HH:MM:SS",
//     followed by ".mmm" only when the milliseconds are not zero. Text forms
//     of different values order the same way as the values.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

class DateTime {
public:
  struct Parts {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  };

  constexpr DateTime() = default;  // 1970-01-01 00:00:00

  // nullopt when a part is out of range or the day does not exist.
  static std::optional<DateTime> fromParts(int year, int month, int day, int hour = 0,
                                           int minute = 0, int second = 0, int millisecond = 0);
  // "YYYY-MM-DD", optionally followed by " " or "T" and "HH:MM", ":SS" and a
  // fraction of 1..9 digits (cut to milliseconds), optionally followed by a
  // zone offset ("+03", "Z"), which is ignored. nullopt when malformed.
  static std::optional<DateTime> parse(std::string_view text);
  static constexpr DateTime fromMillis(std::int64_t msSinceEpoch) { return DateTime(msSinceEpoch); }

  std::int64_t millis() const { return ms_; }
  Parts parts() const;
  int year() const { return parts().year; }
  int month() const { return parts().month; }
  int day() const { return parts().day; }
  // year * 10000 + month * 100 + day.
  std::int32_t dateNumber() const;
  // The same day at 00:00.
  DateTime dateOnly() const;
  std::string toIso() const;

  friend constexpr bool operator==(DateTime, DateTime) = default;
  friend constexpr std::strong_ordering operator<=>(DateTime a, DateTime b) { return a.ms_ <=> b.ms_; }

private:
  constexpr explicit DateTime(std::int64_t ms) : ms_(ms) {}
  std::int64_t ms_ = 0;
};

}  // namespace db
