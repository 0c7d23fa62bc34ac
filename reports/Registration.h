// The reports subsystem's registrations: one place, so that main() registers
// them with a single call before the registries are frozen, and the catalogue
// walk finds every catalogue of the subsystem.
#pragma once

class CatalogueList;
class TRegistries;

// Registers every procedure of the reports subsystem in `registries`.
void RegisterReportsProcedures(TRegistries& registries);
// The same on the process registries.
void RegisterReportsProcedures();

// Adds the catalogue tables of the subsystem's forms and prints.
void ListReportsCatalogues(CatalogueList& list);
