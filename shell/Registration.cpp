// The shell's registrations: one place, so that main() registers them all
// with a single call before FreezeRegistries.
#include "shell/Registration.h"

#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/session/Screen.h"
#include "shell/AccSelect.h"
#include "shell/AskForRangeF.h"
#include "shell/CentersSelect.h"
#include "shell/DBUpgradeForm.h"
#include "shell/DocSelect.h"
#include "shell/FirmSelect.h"
#include "shell/GeneralSearch.h"
#include "shell/Group_Details.h"
#include "shell/Group_Sec.h"
#include "shell/L_Dap_Manager.h"
#include "shell/ListsSearch.h"
#include "shell/SelectNewConnection.h"
#include "shell/Settings_General.h"
#include "shell/UniFormAskFor.h"
#include "shell/UniFormAskForFirmYear.h"
#include "shell/UniFormCalendar.h"
#include "shell/User_Details.h"
#include "shell/User_Log.h"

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
  // The shared dialogs register no procedure; their catalogues join the
  // catalogue walk.
  for (const ScreenDef* def : {&TTUniFormCalendar::Def, &TUniFormAskFor::Def, &TAskForRangeF::Def,
                               &TGeneralSearch::Def, &TListsSearch::Def, &TFirmSelect::Def, &TAccSelect::Def,
                               &TCentersSelect::Def, &TDocSelect::Def})
    RegisterScreenDef(registries, *def, {});
  // "SelectFirmYear" of the main menu, and the dialog every screen that
  // needs a current firm and year opens first.
  RegisterScreenDef(registries, TUniFormAskForFirmYear::Def, ShowSelectFirmYear);
  // Users, groups and rights: the administration screen opens the others,
  // whose keys the table of screen keys registers with their captions.
  RegisterScreen<TGroupsUsersSec>(registries);
  RegisterScreen<TGeneralOptions>(registries);
  for (const ScreenDef* def : {&TGroupDetails::Def, &TUserDetails::Def, &TUserLog::Def, &TfrmLDapManager::Def}) RegisterScreenDef(registries, *def, {});
  registries.setConnectionWizard(OfferNewConnectionWizard);
  registries.setUpgradeForm([](TUniMainModule& module, std::function<void(bool ok)> then) {
    module.session()->createForm<TDBUpgrade>(module, std::move(then))->ShowUpgrade();
  });
  registries.setFirmYearDialog([](std::function<void()> chosen) {
    SelectCurrentFirmYear([chosen = std::move(chosen)](TUniFormAskForFirmYear&, int result) {
      if (result == web::mrOk && chosen) chosen();
    });
  });
}
