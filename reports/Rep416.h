// The outlay receipt of a payment voucher (Vouchers.Trans_type 1), printed by
// the payment-voucher screen on template Rep416 whatever the pay mode. It has
// no screen key, no procedure and no right of its own; the holder form stays
// in the session and the next outlay print reuses it. See reports/Receipts.h
// for the road.
#pragma once

#include <cstdint>

#include "reports/Receipts.h"

class TRep416 : public TReceiptHolder {
public:
  static const ScreenDef Def;

  explicit TRep416(TUniMainModule& module);
};

// Prints the outlay receipt of payment voucher `number`.
void PrintOutlayReceipt(std::int32_t number);
