// The ledger's registrations; see Registration.h.
#include "ledger/Registration.h"

#include "core/Screen.h"
#include "ledger/Currency_List.h"
#include "ledger/Firm_Allowed.h"

void RegisterLedgerScreens(TRegistries& registries) {
  RegisterScreen<TCurrencyList>(registries);
  RegisterScreen<TFirmAllowed>(registries);
}
