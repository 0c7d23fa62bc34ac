// Screen key Stock_Vendor_Edit: the vendors of the linked stock databases,
// each linked to an account; the party frame (PartyForm.h) on table Vendors.
// A new vendor's code is its number; the general vendor 0 is neither edited
// nor deleted; a vendor's ledger rows go with it and its items lose it.
#pragma once

#include "integration/PartyForm.h"

class TStockVendorEdit : public TPartyForm {
public:
  static const ScreenDef Def;
  explicit TStockVendorEdit(TUniMainModule& module);
};
