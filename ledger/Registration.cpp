// The ledger's registrations; see Registration.h.
#include "ledger/Registration.h"

#include "core/Screen.h"
#include "ledger/Currency_List.h"
#include "ledger/Firm_Allowed.h"
#include "ledger/Firm_List.h"
#include "ledger/Form_Util_01.h"
#include "ledger/Period_Close.h"
#include "ledger/Year_Close.h"
#include "ledger/Year_Kill.h"

void RegisterLedgerScreens(TRegistries& registries) {
  RegisterScreen<TCurrencyList>(registries);
  RegisterScreen<TFirmList>(registries);
  RegisterScreen<TFirmAllowed>(registries);
  RegisterScreen<TPeriodClose>(registries);
  RegisterScreen<TYearClose>(registries);
  RegisterScreen<TYearKill>(registries);
  RegisterScreen<TUniFormUtil01>(registries);
}
