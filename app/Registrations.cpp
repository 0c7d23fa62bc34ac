#include "app/Registrations.h"

#include "core/Registration.h"
#include "core/Registry.h"
#include "ledger/Registration.h"
#include "shell/Registration.h"

void RegisterAllScreens(TRegistries& registries) {
  RegisterShellProcedures(registries);
  RegisterLedgerScreens(registries);
  RegisterRemainingScreenKeys(registries);
}

void RegisterAllScreens() { RegisterAllScreens(ProcessRegistries()); }
