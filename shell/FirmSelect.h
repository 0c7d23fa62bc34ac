// The firm picker TFirmSelect (no screen key, no procedure): a grid of the
// firms the logged-in user may use (User_Firms); OK returns the chosen firm.
//
//   SelectFirm([](TFirmSelect& firms, int result) {
//     if (result == web::mrOk) use(firms.SelectedFirm);
//   });
//
// Invariants:
//  1. Only the firms of the session user's User_Firms rows are listed,
//     ordered by firm number; the user id is bound.
//  2. A user without firms sees message 100 and an empty grid.
//  3. Without a logged-in user the picker closes at once (Cancel).
#pragma once

#include <cstdint>

#include "core/session/Screen.h"
#include "shell/DialogKit.h"

class TFirmSelect : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TFirmSelect(TUniMainModule& module);

  void FxOpen() override;
  void btn_OkClick();

  std::int32_t SelectedFirm = 0;

private:
  Tx60MsgHolder& Fx_;
  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& DB_;
};

using FirmSelectDone = DialogDone<TFirmSelect>;

void SelectFirm(FirmSelectDone done);
