// Screen key Stock_Cust_Edit: the customers of the linked stock databases,
// each linked to an account; the customer form of PartyCustomers.h on the
// stock system, whose account edit also takes a typed number.
#pragma once

#include "integration/PartyCustomers.h"

class TStockCustEdit : public TPartyCustEdit {
public:
  static const ScreenDef Def;
  explicit TStockCustEdit(TUniMainModule& module);
};
