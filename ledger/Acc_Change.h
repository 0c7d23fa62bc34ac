// Screen key Acc_Change, procedure "AccChange": gives a leaf account of a
// chosen firm and fiscal year a new number, and carries along everything of
// that year that names it (ChangeAccountNumber of ledger/Chart.h).
//
//   shown --firm chosen--> years refilled --year chosen--> accounts refilled
//   shown --OK: checks, question 103, the change--> closed OK
//         --Cancel--> closed Cancel
//
// Invariants:
//  1. The typed number is read as an integer in the account-number range and
//     reaches SQL only as a bound parameter.
//  2. The new number begins with the parent's number and is no other
//     account's of the year; the change is one transaction.
//  3. Rights: Open to see the screen; the firms offered are the user's.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/DataControls.h"

class TAccChange : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TAccChange(TUniMainModule& module);

  void FxOpen() override;
  void Firm_idChange();
  void Year_idChange();
  void btn_OkClick();
  void btn_CancelClick() { close(web::mrCancel); }

private:
  std::int32_t chosenFirm() const;
  std::int32_t chosenYear() const;

  Tx60MsgHolder& Msg_;
  web::ComboBox* Firm_id_ = nullptr;
  web::ComboBox* Year_id_ = nullptr;
  web::ComboBox* F1_ = nullptr;
  web::NumberEdit* F2_ = nullptr;
};
