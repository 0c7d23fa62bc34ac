// The sister-system integration's registrations; see Registration.h.
#include "integration/Registration.h"

#include "core/session/Screen.h"
#include "integration/Acc_Pharmacy_Post.h"
#include "integration/Acc_Post.h"
#include "integration/Acc_Stock_Post.h"
#include "integration/General_Backup_Option.h"

void RegisterIntegrationScreens(TRegistries& registries) {
  RegisterScreen<TAccHotelPost>(registries);
  RegisterScreen<TAccPharmacyPost>(registries);
  RegisterScreen<TAccStockPost>(registries);
  RegisterScreen<TBackupDBOptions>(registries);
}
