// The shell's named procedures, registered by one explicit call that the
// program makes on its start-up thread before the registries are frozen.
#pragma once

#include <cstdint>
#include <functional>

class TRegistries;
class TUniMainModule;

// A procedure of the calling session on one firm and fiscal year.
using FirmYearProcedure = std::function<void(TUniMainModule& module, std::int32_t firm, std::int32_t year)>;

// Registers every procedure of the shell's screens in `registries`, and the
// main form's two-argument "DoRebuild", which runs `doRebuild` (the ledger's
// balance rebuild: the shell comes before the ledger, so the program hands
// it in) for the session whose event calls it.
void RegisterShellProcedures(TRegistries& registries, FirmYearProcedure doRebuild);
