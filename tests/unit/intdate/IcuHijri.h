// ICU's tabular Hijri calendar ("islamic-tbla") as an independent oracle for
// the date-number conversions and month arithmetic.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

// Drives one ICU calendar to convert between Hijri dates and days since 1970-01-01, to measure
// months and to step by months. Each operation first loads the shared calendar, through set or
// setTime, and then reads the result back, so no call depends on the one before it. An ICU failure
// in any of them ends as a std::runtime_error. Because every call changes the calendar, one object
// must not be used by two threads at once.
struct Ymd {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
  friend bool operator==(const Ymd&, const Ymd&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Ymd& v) {
    return os << v.day << "-" << v.month << "-" << v.year;
  }
};

class IcuHijri {
public:
  IcuHijri() {
    UErrorCode status = U_ZERO_ERROR;
    calendar_.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                  icu::Locale("en@calendar=islamic-tbla"), status));
    // A good status does not prove which calendar was made, as ICU can fall back to another type;
    // the type name is therefore compared too.
    if (U_FAILURE(status) || !calendar_ || std::string(calendar_->getType()) != "islamic-tbla")
      throw std::runtime_error("ICU islamic-tbla calendar not available");
    // With lenient off, a month 13 or a day 31 makes the later ICU call report an error instead of
    // rolling over into the next month.
    calendar_->setLenient(false);
  }

  Ymd fromDays(std::chrono::sys_days day) {
    UErrorCode status = U_ZERO_ERROR;
    // UDate counts milliseconds since 1970 as a double, so day 1 becomes 86400000.
    calendar_->setTime(static_cast<UDate>(day.time_since_epoch().count()) * U_MILLIS_PER_DAY, status);
    return read(status);
  }

  std::chrono::sys_days toDays(Ymd h) {
    set(h);
    UErrorCode status = U_ZERO_ERROR;
    UDate t = calendar_->getTime(status);
    check(status);
    // set leaves the time of day at zero and the zone is GMT, so the quotient is whole and the
    // cast cuts nothing, also before 1970: -86400000 gives -1.
    return std::chrono::sys_days(std::chrono::days(static_cast<long>(t / U_MILLIS_PER_DAY)));
  }

  int monthLength(int year, int month) {
    set({year, month, 1});
    UErrorCode status = U_ZERO_ERROR;
    int days = calendar_->getActualMaximum(UCAL_DATE, status);
    check(status);
    return days;
  }

  // ICU pins the day to the target month's length, as a month step should.
  Ymd addMonths(Ymd h, int months) {
    set(h);
    UErrorCode status = U_ZERO_ERROR;
    calendar_->add(UCAL_MONTH, months, status);
    return read(status);
  }

private:
  void set(Ymd h) {
    // Clearing drops the time of day and the fields left by the previous call, which could
    // otherwise take part in the new date.
    calendar_->clear();
    // ICU counts months from 0, so month 1 is passed as 0; read adds the 1 back.
    calendar_->set(h.year, h.month - 1, h.day);
  }
  // ICU calls return at once when status already holds a failure, so the single check at the end
  // also covers the caller's setTime or add.
  Ymd read(UErrorCode& status) {
    Ymd h;
    h.year = calendar_->get(UCAL_YEAR, status);
    h.month = calendar_->get(UCAL_MONTH, status) + 1;
    h.day = calendar_->get(UCAL_DATE, status);
    check(status);
    return h;
  }
  static void check(UErrorCode status) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  }

  std::unique_ptr<icu::Calendar> calendar_;
};
