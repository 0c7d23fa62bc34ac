/*
 * Hands one set of registries to each subsystem in turn and joins the shell to the ledger through
 * a callback.
 */
#include "app/Registrations.h"

#include "core/session/Registration.h"
#include "core/session/Registry.h"
#include "integration/Registration.h"
#include "ledger/Registration.h"
#include "ledger/SessionLedger.h"
#include "reports/Registration.h"
#include "shell/Registration.h"

void RegisterAllScreens(TRegistries& registries) {
  // The main form's "DoRebuild" runs the ledger's rebuild for the calling session.
  RegisterShellProcedures(registries, [](TUniMainModule& session, std::int32_t firm, std::int32_t year) {
    // Both values are std::int32_t, so swapping them would still compile; firm goes first.
    DoRebuild(session, {firm, year});
  });
  RegisterLedgerScreens(registries);
  RegisterReportsScreens(registries);
  RegisterIntegrationScreens(registries);
  // Stays last, since it fills in keys the calls above left unregistered.
  RegisterRemainingScreenKeys(registries);
}

void RegisterAllScreens() { RegisterAllScreens(ProcessRegistries()); }
