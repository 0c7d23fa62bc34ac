// Date-times read from stored texts (SQLite columns, migrated files):
// DateTime::parse, its canonical print, and the parts round trip.
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/db/DateTime.h"

TALLORIX_FUZZ_TARGET(datetime) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<db::DateTime> t = db::DateTime::parse(text);
  if (!t) return 0;
  const db::DateTime::Parts p = t->parts();
  FUZZ_CHECK(p.year >= 1 && p.year <= 9999, "a year outside 1..9999 from " + fuzz::shown(text));

  // The text names these parts: the date exactly, the time when given.
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", p.year, p.month, p.day);
  FUZZ_CHECK(text.substr(0, 10) == date, "the date part read as " + std::string(date) + " from " + fuzz::shown(text));

  const std::string iso = t->toIso();
  const std::optional<db::DateTime> again = db::DateTime::parse(iso);
  FUZZ_CHECK(again && *again == *t, "toIso then parse changed " + fuzz::shown(text) + " (" + iso + ")");
  const auto rebuilt = db::DateTime::fromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
  FUZZ_CHECK(rebuilt && *rebuilt == *t, "parts do not rebuild " + fuzz::shown(text));
  FUZZ_CHECK(t->dateOnly() <= *t && t->dateOnly().parts().hour == 0, "dateOnly of " + fuzz::shown(text));
  FUZZ_CHECK(t->dateNumber() == p.year * 10000 + p.month * 100 + p.day, "dateNumber of " + fuzz::shown(text));
  return 0;
}
