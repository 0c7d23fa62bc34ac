// The ledger's registrations; see Registration.h.
#include "ledger/Registration.h"

#include "core/Screen.h"
#include "ledger/Currency_List.h"
#include "ledger/Firm_Allowed.h"
#include "ledger/Firm_List.h"
#include "ledger/Year_List.h"

void RegisterLedgerScreens(TRegistries& registries) {
  RegisterScreen<TCurrencyList>(registries);
  RegisterScreen<TFirmList>(registries);
  RegisterScreen<TFirmAllowed>(registries);
  RegisterScreen<TYearList>(registries);
}
