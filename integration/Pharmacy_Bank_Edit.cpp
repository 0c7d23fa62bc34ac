// TPharmacyBankEdit: see Pharmacy_Bank_Edit.h.
#include "integration/Pharmacy_Bank_Edit.h"

// Binds the shared party frame to the pharmacy's banks: the definition supplies the screen's key,
// titles and opening right, and the constructor adds the bank table.
const ScreenDef TPharmacyBankEdit::Def{
    .formClass = "TPharmacyBankEdit",
    .key = "Pharmacy_Bank_Edit",
    .english = "Bank's list",
    .arabic = "قوائم البنوك",
    .proc = "PharmacyBankEdit",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = BankCatalogues(),
};

TPharmacyBankEdit::TPharmacyBankEdit(TUniMainModule& module)
    : TPartyForm(module, Def, BankTable(SisterSystem::Pharmacy)) {}
