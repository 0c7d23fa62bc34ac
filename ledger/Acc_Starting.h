// Screen key Acc_Starting, procedure "AccStarting": the opening balance of
// every balance-sheet leaf account (types 1 and 2) of the session's current
// firm and fiscal year, edited in place.
//
//   opened --first period closed--> message 103, no rows
//          --otherwise--> rows loaded --typing--> editing --Save--> saved
//
// Invariants:
//  1. A saved row commits with the account's first-period start balance, the
//     recomputation of its periods, the roll-up of the main accounts and the
//     rebuild mark, in one transaction; nothing is written when the year's
//     first period is closed (checked again inside that transaction).
//  2. Rows are only edited: inserts and deletes are refused without a message.
//  3. Money is exact: the totals are sums of four-decimal amounts.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

#include <cstdint>

class TAccStarting : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TAccStarting(TUniMainModule& module);

  void FxOpen() override;
  void dbBeforePost();
  void dbBeforeWrite(db::Connection& conn);
  void dbAfterWrite(db::Connection& conn);
  void btnFirmClick();
  void btnPrintClick();
  // Reads TD and TC again and colours the greater one.
  void ShowTotals();

private:
  void checkAndLoad();

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  web::Label* TD_ = nullptr;
  web::Label* TC_ = nullptr;
  std::int32_t firstPeriod_ = 0;
};
