// The ledger's registrations; see Registration.h.
#include "ledger/Registration.h"

#include "core/Screen.h"
#include "ledger/Acc_Starting.h"
#include "ledger/Currency_List.h"
#include "ledger/Firm_Allowed.h"
#include "ledger/Firm_List.h"
#include "ledger/Journal_Edit.h"
#include "ledger/Journal_Find.h"
#include "ledger/Journal_List.h"
#include "ledger/Journal_Post.h"

void RegisterLedgerScreens(TRegistries& registries) {
  RegisterScreen<TCurrencyList>(registries);
  RegisterScreen<TFirmList>(registries);
  RegisterScreen<TFirmAllowed>(registries);
  RegisterScreen<TJournalEdit>(registries);
  RegisterScreen<TJournalList>(registries);
  RegisterScreen<TJournalPost>(registries);
  RegisterScreen<TAccStarting>(registries);
  RegisterScreenDef(registries, TJournalFind::Def, [] { FindJournal({}, true); });
}
