// The reports subsystem's registrations; see Registration.h.
#include "reports/Registration.h"

#include "core/Registry.h"
#include "reports/Rep415_CollectingReceipt.h"
#include "reports/Rep416.h"
#include "reports/Rep_403.h"
#include "reports/Rep_417.h"

void RegisterReportsProcedures(TRegistries& registries) {
  RegisterRep403(registries);
  RegisterRep415(registries);
}

void RegisterReportsProcedures() { RegisterReportsProcedures(ProcessRegistries()); }

void ListReportsCatalogues(CatalogueList& list) {
  ListRep403Catalogues(list);
  ListRep415Catalogues(list);
  ListRep416Catalogues(list);
  ListRep417Catalogues(list);
}
