// Screen key Acc_Debits, procedure "AccDebits": the payment vouchers
// (Trans_type 1, the amount in Debits), printed as outlay receipts.
// The screen's body, states and invariants: VoucherScreen.h.
#pragma once

#include "ledger/VoucherScreen.h"

class TAccDebits : public TVoucherScreen {
public:
  static const ScreenDef Def;

  explicit TAccDebits(TUniMainModule& module);
};
