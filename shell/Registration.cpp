// The shell's registrations: one place, so that main() registers them all
// with a single call before FreezeRegistries. The main form itself runs
// procedures and registers none yet: its "DoRebuild" needs the ledger's
// rebuild routine.
#include "shell/Registration.h"

#include "core/Registry.h"

void RegisterShellProcedures(TRegistries& registries) { (void)registries; }

void RegisterShellProcedures() { RegisterShellProcedures(ProcessRegistries()); }
