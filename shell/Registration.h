// The shell's named procedures, registered by one explicit call that the
// program makes on its start-up thread before the registries are frozen.
#pragma once

class TRegistries;

// Registers every procedure of the shell's screens in `registries`.
void RegisterShellProcedures(TRegistries& registries);
// The same on the process registries.
void RegisterShellProcedures();
