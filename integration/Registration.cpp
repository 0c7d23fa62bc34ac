// The sister-system integration's registrations; see Registration.h.
#include "integration/Registration.h"

#include "core/session/Screen.h"
#include "integration/Acc_Pharmacy_Post.h"
#include "integration/Acc_Post.h"
#include "integration/Acc_Stock_Post.h"
#include "integration/General_Backup_Option.h"
#include "integration/HotelBanks_List.h"
#include "integration/Hotel_Cust_Edit.h"
#include "integration/Pharmacy_Bank_Edit.h"
#include "integration/Pharmacy_Cust_Edit.h"
#include "integration/Pharmacy_Vendor_Edit.h"
#include "integration/Stock_Bank_Edit.h"
#include "integration/Stock_Cust_Edit.h"
#include "integration/Stock_Vendor_Edit.h"

// Enters the integration's screens in the registries it is given. The posting and backup option
// screens go through the general RegisterScreen, which needs only the form's type. The bank,
// vendor and customer forms go through RegisterPartyScreen, which also takes the sister system and
// a routine that opens the form when it is called, so no form is made here.
void RegisterIntegrationScreens(TRegistries& registries) {
  RegisterScreen<TAccHotelPost>(registries);
  RegisterScreen<TAccPharmacyPost>(registries);
  RegisterScreen<TAccStockPost>(registries);
  RegisterScreen<TBackupDBOptions>(registries);
  // The system named here must be the one the form's own constructor uses, since the link switch
  // tested at opening is chosen by this argument.
  RegisterPartyScreen(registries, TStockBankEdit::Def, SisterSystem::Stock, [] { OpenScreen<TStockBankEdit>(); });
  RegisterPartyScreen(registries, TPharmacyBankEdit::Def, SisterSystem::Pharmacy,
                      [] { OpenScreen<TPharmacyBankEdit>(); });
  RegisterPartyScreen(registries, TStockVendorEdit::Def, SisterSystem::Stock, [] { OpenScreen<TStockVendorEdit>(); });
  RegisterPartyScreen(registries, TPharmacyVendorEdit::Def, SisterSystem::Pharmacy,
                      [] { OpenScreen<TPharmacyVendorEdit>(); });
  RegisterPartyScreen(registries, TBanksList::Def, SisterSystem::Hotel, [] { OpenScreen<TBanksList>(); });
  RegisterPartyScreen(registries, THotelCustEdit::Def, SisterSystem::Hotel, [] { OpenScreen<THotelCustEdit>(); });
  RegisterPartyScreen(registries, TStockCustEdit::Def, SisterSystem::Stock, [] { OpenScreen<TStockCustEdit>(); });
  RegisterPartyScreen(registries, TPharmacyCustEdit::Def, SisterSystem::Pharmacy,
                      [] { OpenScreen<TPharmacyCustEdit>(); });
}
