// Screen key Acc_Credits, procedure "AccCredits": the receipt vouchers
// (Trans_type 0, the amount in Credits), printed as collecting receipts.
// The screen's body, states and invariants: VoucherScreen.h.
#pragma once

#include "ledger/VoucherScreen.h"

class TAccCredits : public TVoucherScreen {
public:
  static const ScreenDef Def;

  explicit TAccCredits(TUniMainModule& module);
};
