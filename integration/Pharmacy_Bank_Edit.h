// Screen key Pharmacy_Bank_Edit: the banks of the linked pharmacy databases, each
// linked to an account; the party frame (PartyForm.h) on table Banks, a bank
// in use while vouchers name it.
#pragma once

#include "integration/PartyForm.h"

class TPharmacyBankEdit : public TPartyForm {
public:
  static const ScreenDef Def;
  explicit TPharmacyBankEdit(TUniMainModule& module);
};
