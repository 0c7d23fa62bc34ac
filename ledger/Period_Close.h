// Screen key Period_Close, procedure "PeriodClose": closes one fiscal period
// of a firm's year once its journals balance and are all finalized. There is
// no way back on this screen.
//
// Invariants:
//  1. Rights: Open of Period_Close, checked by the open routine and again by Ok.
//  2. The checks and the close are one transaction under the year's balance
//     lock (ClosePeriod): a journal saved between the question and the
//     close is seen by the checks.
//  3. Only periods still open are offered.
#pragma once

#include "core/session/Screen.h"

class TPeriodClose : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TPeriodClose(TUniMainModule& module);

  void FxOpen() override;
  void Firm_idChange();
  void Year_idChange();
  void btn_OkClick();

private:
  void fillYears();
  void fillPeriods();

  Tx60MsgHolder& Msg_;
  web::ComboBox* Firm_id_ = nullptr;
  web::ComboBox* Year_id_ = nullptr;
  web::ComboBox* Period_id_ = nullptr;
};
