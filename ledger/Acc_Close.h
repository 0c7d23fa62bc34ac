// Screen key Acc_Close, procedure "AccClose": the closing account of every
// result leaf (types 3 to 5) of the session's current firm and fiscal year,
// edited in place in a grid.
//
//   browsing --typing a closing account--> editing --Save/Cancel--> browsing
//
// Invariants:
//  1. The list holds exactly the result leaves: rows are neither added nor
//     deleted here.
//  2. A closing account is 0 (none) or a balance-sheet leaf (types 1 and 2)
//     of the same firm and year (message 100).
//  3. Rights: Open to see the screen, Edit for a change (the dataset's guard).
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TAccClose : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TAccClose(TUniMainModule& module);

  void FxOpen() override;
  void dbBeforePost();

private:
  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& Q_;
  Tx60ADODataSet& db_;
  web::Label* FirmName_ = nullptr;
};
