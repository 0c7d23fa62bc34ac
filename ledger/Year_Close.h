// Screen key Year_Close, procedure "YearClose": closes one fiscal year of a
// firm (Year1) into a later year of the same firm (Year2).
//
//   choosing --Ok--> checks (Bar1: closing accounts, Bar2: accounts in the
//      ^              new year) --refused--> message, choosing
//      |                        --passed--> question 107 --No--> choosing
//      +--------- failure shown <--Yes--> close (one transaction) --> closed (mrOk)
//
// Invariants:
//  1. Rights: Open of Year_Close, checked by the open routine and again by Ok.
//  2. The close is one transaction (CloseFiscalYear): it runs the checks
//     again under the years' locks and writes everything or nothing. No
//     connection is held across the question.
//  3. A closed year is never closed again, so its result is added once.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Timer.h"

class TYearClose : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TYearClose(TUniMainModule& module);

  void FxOpen() override;
  void Firm_idChange();
  void btn_OkClick();

private:
  void fillYears();

  Tx60MsgHolder& Msg_;
  web::ComboBox* Firm_id_ = nullptr;
  web::ComboBox* Year1_ = nullptr;
  web::ComboBox* Year2_ = nullptr;
  web::ProgressBar* Bar1_ = nullptr;
  web::ProgressBar* Bar2_ = nullptr;
};
