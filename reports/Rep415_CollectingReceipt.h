// Rep415_CollectingReceipt, procedure "Rep415": the collecting receipt of a
// receipt voucher (Vouchers.Trans_type 0), printed by the receipt-voucher
// screen. The template follows the voucher's pay mode: Rep415-1 cash,
// Rep415-2 cheque, Rep415-3 credit card. See reports/Receipts.h for the road.
//
// Invariants: the Open right of Rep415_CollectingReceipt is checked on the
// server at every print; the holder form is freed after each print.
#pragma once

#include <cstdint>
#include <string>

#include "reports/Receipts.h"

class TRep415 : public TReceiptHolder {
public:
  static const ScreenDef Def;

  explicit TRep415(TUniMainModule& module);
};

// Template of a collecting receipt by pay mode; empty for an unknown mode.
std::string CollectingReceiptTemplate(std::int64_t payMode);

// Prints the collecting receipt of receipt voucher `number`.
void PrintCollectingReceipt(std::int32_t number);
