// Screen key User_Log (no procedure; opened from the groups and users screen
// with a user's number): the activity-log rows (secLog) of one user within
// an optional date range; prints them and deletes a range of them.
//
// Invariants:
//  1. Opening, searching and printing need the logged-in user's
//     CanViewUserLog (checked on the server, not only by the button that
//     opens the screen); "Clear Log" needs the Delete right of User_Log too.
//  2. Bounds picked on a Hijri calendar page are kept as their Gregorian
//     days: secLog.Log_date holds Gregorian date numbers.
//  3. "Clear Log" deletes only the shown user's rows of the range.
//  4. The screen reads and deletes secLog rows; it writes none.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TUserLog : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TUserLog(TUniMainModule& module);

  void FxOpen() override;
  void btnSearchClick();
  void btnDateFromClick();
  void BtnDateToClick();
  void btnPRintClick();
  void btnClearLogClick();

  std::int32_t UserNo = 0;
  std::int32_t DateFrom = 0;
  std::int32_t DateTo = 0;

private:
  void requireViewRight();
  void showBounds();

  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  web::Label* lblUser_ = nullptr;
  web::Edit* xDateFrom_ = nullptr;
  web::Edit* xDateTo_ = nullptr;
  web::Grid* G_ = nullptr;
};

// Opens the log of user `userNo` when the logged-in user holds the Open
// right of User_Log and CanViewUserLog.
void ShowUserLog(std::int32_t userNo);
