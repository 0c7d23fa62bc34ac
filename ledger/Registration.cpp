// The ledger's registrations; see Registration.h.
#include "ledger/Registration.h"

#include "core/session/Screen.h"
#include "ledger/Acc_Change.h"
#include "ledger/Acc_Close.h"
#include "ledger/Acc_Credits.h"
#include "ledger/Acc_Debits.h"
#include "ledger/Acc_Starting.h"
#include "ledger/Acc_Tree.h"
#include "ledger/BS_Design.h"
#include "ledger/Centers_Allow.h"
#include "ledger/Centers_List.h"
#include "ledger/Currency_List.h"
#include "ledger/Doc_List.h"
#include "ledger/Firm_Allowed.h"
#include "ledger/Firm_List.h"
#include "ledger/Form_Util_01.h"
#include "ledger/Journal_Edit.h"
#include "ledger/Journal_Find.h"
#include "ledger/Journal_List.h"
#include "ledger/Journal_Post.h"
#include "ledger/Period_Close.h"
#include "ledger/Year_Close.h"
#include "ledger/Year_Kill.h"
#include "ledger/Year_List.h"

// Enters the ledger's screens in the registries it is given, one call a screen. RegisterScreen
// needs nothing but the screen's class, while the journal search is entered through
// RegisterScreenDef with its definition and an opening routine of its own. No call here uses the
// result of another. A further ledger screen needs its header included above and its own line in
// this list.
void RegisterLedgerScreens(TRegistries& registries) {
  RegisterScreen<TAccChange>(registries);
  RegisterScreen<TAccClose>(registries);
  RegisterScreen<TAccTree>(registries);
  RegisterScreen<TBSDesign>(registries);
  RegisterScreen<TCentersAllow>(registries);
  RegisterScreen<TCentersList>(registries);
  RegisterScreen<TCurrencyList>(registries);
  RegisterScreen<TDocList>(registries);
  RegisterScreen<TFirmList>(registries);
  RegisterScreen<TFirmAllowed>(registries);
  RegisterScreen<TYearList>(registries);
  RegisterScreen<TJournalEdit>(registries);
  RegisterScreen<TJournalList>(registries);
  RegisterScreen<TJournalPost>(registries);
  RegisterScreen<TAccStarting>(registries);
  RegisterScreen<TAccCredits>(registries);
  RegisterScreen<TAccDebits>(registries);
  // Opening this entry runs FindJournal with an empty first argument and true, in place of the
  // opening that RegisterScreen sets up from a class.
  RegisterScreenDef(registries, TJournalFind::Def, [] { FindJournal({}, true); });
  RegisterScreen<TPeriodClose>(registries);
  RegisterScreen<TYearClose>(registries);
  RegisterScreen<TYearKill>(registries);
  RegisterScreen<TUniFormUtil01>(registries);
}
