// The ledger's screens, registered by one explicit call that the program
// makes on its start-up thread before the registries are frozen.
#pragma once

class TRegistries;

// Registers every screen of the ledger in `registries` (keys, procedures,
// catalogues), one line per screen.
void RegisterLedgerScreens(TRegistries& registries);
