// The shell's registrations: one place, so that main() registers them all
// with a single call before FreezeRegistries.
#include "shell/Registration.h"

#include "core/MainModule.h"
#include "core/Registry.h"

#include <utility>

void RegisterShellProcedures(TRegistries& registries, FirmYearProcedure doRebuild) {
  // The callers pass the firm and the fiscal year as integers; a call from
  // outside a session's event has no session to rebuild for.
  registries.registerProcV("DoRebuild", [doRebuild = std::move(doRebuild)](const db::Value& firm,
                                                                          const db::Value& year) {
    TUniMainModule* module = UniMainModule();
    if (module == nullptr || !doRebuild) return;
    doRebuild(*module, static_cast<std::int32_t>(firm.asInt()), static_cast<std::int32_t>(year.asInt()));
  });
}
