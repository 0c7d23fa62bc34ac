// Screen key Pharmacy_Cust_Edit: the customers of the linked pharmacy
// databases, each linked to an account through the picker only; the
// customer form of PartyCustomers.h on the pharmacy system.
#pragma once

#include "integration/PartyCustomers.h"

class TPharmacyCustEdit : public TPartyCustEdit {
public:
  static const ScreenDef Def;
  explicit TPharmacyCustEdit(TUniMainModule& module);
};
