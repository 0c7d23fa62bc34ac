// Screen key Year_Kill, procedure "YearKill": erases one fiscal year of a
// firm with everything that belongs to it (chart, balances, journals,
// finals, periods, cost centres, balance-sheet items).
//
// Invariants:
//  1. Rights: Open of Year_Kill, checked by the open routine and again by Ok.
//  2. After question 102 the erase is one transaction (DeleteFiscalYear): a
//     failure leaves the whole year in place, never half of it.
#pragma once

#include "core/session/Screen.h"

class TYearKill : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TYearKill(TUniMainModule& module);

  void FxOpen() override;
  void Firm_idChange();
  void btn_OkClick();

private:
  Tx60MsgHolder& Msg_;
  web::ComboBox* Firm_id_ = nullptr;
  web::ComboBox* Year_id_ = nullptr;
};
