// The calendar dialog TTUniFormCalendar, opened by ShowCalendar (no screen
// key, no procedure): a month page of the Gregorian or the Hijri calendar,
// Saturday first, with edits for the day, the month and the year and buttons
// that step the month and the year. OK hands the chosen date number to the
// caller's continuation:
//
//   ShowCalendar([edit](TTUniFormCalendar& calendar, int result) {
//     if (result == web::mrOk && calendar.CalDate != 0) ... calendar.CalDate ...
//   });
//
//   shown (today, or the date given) --day / step / type / typed part--> shown
//     --OK on a day the month has--> closed OK (CalDate)
//     --OK on anything else--------> shown, "Invalid date value."
//     --Cancel / Escape------------> closed Cancel
//
// Invariants:
//  1. CalDate is a real day of the page's calendar (Hijri when CalHijri), and
//     CalYear, CalMonth, CalDay, the page and the tool bar show it; a typed
//     part that would name a day the month lacks leaves CalDate as it was.
//  2. OK returns only a date that exists: the edits' day, month and year in
//     the page's calendar.
//  3. The month and year steps move by months of the page's own calendar
//     (a Hijri page by Hijri months) and never leave it.
//  4. The page is drawn in the browser from the column of the month's first
//     day, the days of the month and the chosen day; choosing a day there is
//     one request.
//  5. Every caller may open it, logged in or not: it reads no data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/session/Screen.h"
#include "platform/web/Controls.h"
#include "platform/web/MonthGrid.h"
#include "shell/DialogKit.h"

class TTUniFormCalendar : public ScreenForm {
public:
  static const ScreenDef Def;
  // The years the typed year must lie in, by calendar.
  static constexpr int HijriYearFirst = 1334, HijriYearLast = 1482;
  static constexpr int GregorianYearFirst = 1911, GregorianYearLast = 2049;

  explicit TTUniFormCalendar(TUniMainModule& module);

  // Initialises the page: the calendar type, today for a CalDate of 0, the
  // parts, the edits, the tool bar and the page.
  void FxOpen() override;

  // ---- handlers ------------------------------------------------------------
  void DayClick();  // a day chosen in the page
  void btnMonthPriorClick() { stepMonths(-1); }
  void btnMonthNextClick() { stepMonths(1); }
  void btnYearPriorClick() { stepMonths(-12); }
  void btnYearNextClick() { stepMonths(12); }
  void GClick();  // the calendar type
  void edtDayChange();
  void edtMonthChange();
  void edtYearChange();
  void btnOkClick();

  // ---- fields ----------------------------------------------------------------
  std::int32_t CalDate = 0;  // the chosen date
  int CalYear = 0, CalMonth = 0, CalDay = 0;
  bool CalHijri = false;  // the page shows Hijri dates
  std::int32_t CallerTag = 0;
  std::string CallerText;

private:
  // Makes `date` the chosen one and shows it everywhere (invariant 1).
  void setDate(std::int32_t date);
  void drawPage();
  void stepMonths(int months);
  // The edits' day, month and year taken into CalDate when they name a day
  // of the page's calendar (an edit that holds no number keeps its part).
  void takeTypedParts();
  // Once `edit` holds `width` digits: a value outside low..high is replaced
  // by `replacement`, a valid one moves the focus to `next`. Then the typed
  // parts are taken.
  void checkFullPart(web::Edit& edit, std::size_t width, int low, int high, int replacement, web::Control* next);
  bool isDayOfPage(std::int32_t date) const;

  web::Panel* ToolBar_ = nullptr;
  web::RadioGroup* G_ = nullptr;
  web::Edit* edtDay_ = nullptr;
  web::Edit* edtMonth_ = nullptr;
  web::Edit* edtYear_ = nullptr;
  web::MonthGrid* days_ = nullptr;
};

using CalendarDone = DialogDone<TTUniFormCalendar>;

// Opens the calendar in the calling session on today's date (converted to
// Hijri when `hijri`); `tag` and `text` are kept for the caller.
void ShowCalendar(CalendarDone done, bool hijri = false, std::int32_t tag = 0, std::string text = {});
