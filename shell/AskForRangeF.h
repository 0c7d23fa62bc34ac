// The date-range dialog TAskForRangeF (no screen key, no procedure): two
// dates, from and to, each chosen with the calendar dialog.
//
//   AskForDateRange([](TAskForRangeF& range, int result) {
//     if (result == web::mrOk) run(range.DateFrom, range.DateTo);
//   });
//
// Invariants:
//  1. DateFrom and DateTo are date numbers the calendar returned (or today's
//     at the start); the edits only show them, "yyyy/mm/dd" in a right-to-left
//     session and "dd/mm/yyyy" otherwise, a Hijri date with its Hijri year.
//  2. The range is returned as chosen: a from date after the to date is not
//     refused.
//  3. Without a logged-in user the dialog closes at once (Cancel).
#pragma once

#include <cstdint>
#include <string>

#include "core/session/Screen.h"
#include "platform/web/Controls.h"
#include "shell/DialogKit.h"

class TAskForRangeF : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TAskForRangeF(TUniMainModule& module);

  void btnDateFromClick();
  void BtnDateToClick();

  // The text an edit shows for a date number (invariant 1).
  std::string DateText(std::int32_t dateNumber) const;
  void SetDates(std::int32_t from, std::int32_t to);

  std::int32_t DateFrom = 0;
  std::int32_t DateTo = 0;

private:
  web::Panel* FormCap_ = nullptr;
  web::Edit* xDateFrom_ = nullptr;
  web::Edit* xDateTo_ = nullptr;
};

using DateRangeDone = DialogDone<TAskForRangeF>;

// A date number as the session's date edits show it (invariant 1).
std::string SessionDateText(bool isArabic, std::int32_t dateNumber);

// Both dates start as today.
void AskForDateRange(DateRangeDone done);
