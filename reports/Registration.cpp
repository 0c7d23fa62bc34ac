// The reports subsystem's registrations; see Registration.h.
#include "reports/Registration.h"

#include "core/Screen.h"
#include "reports/Rep415_CollectingReceipt.h"
#include "reports/Rep416.h"
#include "reports/Rep_403.h"
#include "reports/Rep_417.h"
#include "reports/Rep_Design.h"
#include "reports/ReportForm.h"

void RegisterReportsScreens(TRegistries& registries) {
  RegisterScreen<TRep403>(registries);
  RegisterScreen<TRep415>(registries);
  RegisterScreenDef(registries, TRep416::Def, {});
  RegisterScreen<TRep417>(registries);
  RegisterScreenDef(registries, ReportFrameDef, {});
  RegisterScreen<TRepDesign>(registries);
}
