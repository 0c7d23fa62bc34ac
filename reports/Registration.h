// The reports subsystem's registrations, made by one explicit call on the
// start-up thread before the registries are frozen (app/Registrations.cpp).
#pragma once

class TRegistries;

// Registers every screen and print of the reports subsystem in `registries`
// (keys, procedures, catalogues), one line each.
void RegisterReportsScreens(TRegistries& registries);
