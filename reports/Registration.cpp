// The reports subsystem's registrations; see Registration.h.
#include "reports/Registration.h"

#include "core/session/Screen.h"
#include "ledger/Journals.h"
#include "reports/Rep415_CollectingReceipt.h"
#include "reports/Rep416.h"
#include "reports/Rep_400.h"
#include "reports/Rep_401.h"
#include "reports/Rep_402.h"
#include "reports/Rep_403.h"
#include "reports/Rep_404.h"
#include "reports/Rep_406.h"
#include "reports/Rep_408.h"
#include "reports/Rep_411.h"
#include "reports/Rep_405.h"
#include "reports/Rep_407.h"
#include "reports/Rep_410.h"
#include "reports/Rep_412.h"
#include "reports/Rep_413.h"
#include "reports/Rep_417.h"
#include "reports/Rep_Design.h"
#include "reports/ReportForm.h"

// Fills the registries in three ways: screen classes go through RegisterScreen, bare definitions
// with an action of their own or an empty one through RegisterScreenDef, and named print
// procedures through registerProcV. Each procedure receives two db::Value arguments, converts what
// it needs and hands over to a print function, so no printing logic lives here.
void RegisterReportsScreens(TRegistries& registries) {
  RegisterScreen<TRep400>(registries);
  RegisterScreen<TRep401>(registries);
  RegisterScreen<TRep402>(registries);
  RegisterScreen<TRep403>(registries);
  // The action calls the print function PrintRep404 directly, where the neighbouring lines name a
  // screen class.
  RegisterScreenDef(registries, TRep404::Def, [] { PrintRep404(); });
  RegisterScreen<TRep406>(registries);
  RegisterScreen<TRep408>(registries);
  RegisterScreen<TRep411>(registries);
  RegisterScreen<TRep405>(registries);
  RegisterScreen<TRep407>(registries);
  RegisterScreen<TRep410>(registries);
  RegisterScreen<TRep412>(registries);
  RegisterScreen<TRep413>(registries);
  RegisterScreen<TRep415>(registries);
  // TRep416::Def has neither key nor procedure, so its action is empty; what the entry brings is
  // the catalogue "Fx".
  RegisterScreenDef(registries, TRep416::Def, {});
  RegisterScreen<TRep417>(registries);
  RegisterScreenDef(registries, ReportFrameDef, {});
  RegisterScreen<TRepDesign>(registries);
  // The journal editor's F9 and F10: the journal as "firm;year;period;journal", then 1 print or 0 preview.
  registries.registerProcV("PrintJournalVoucher", [](const db::Value& journal, const db::Value& print) {
    // Text that does not parse as a journal key ends the procedure silently. The print flag goes
    // fourth, ahead of the journal number, which differs from the order in the key text.
    if (const auto j = ParseJournalKeyText(journal.toText()))
      PrintJournalVoucher(j->Firm_id, j->Year_id, j->Period_id, static_cast<int>(print.asInt()), j->Journal_id);
  });
  // The voucher screens' Print: the voucher number (the second value is not used).
  registries.registerProcV("PrintCollectingReceipt", [](const db::Value& number, const db::Value&) {
    PrintCollectingReceipt(static_cast<std::int32_t>(number.asInt()));
  });
  registries.registerProcV("PrintOutlayReceipt", [](const db::Value& number, const db::Value&) {
    PrintOutlayReceipt(static_cast<std::int32_t>(number.asInt()));
  });
}
