// TPharmacyBankEdit: see Pharmacy_Bank_Edit.h.
#include "integration/Pharmacy_Bank_Edit.h"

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
    : TPartyForm(module, Def,
                 PartyTableDef{.system = SisterSystem::Pharmacy,
                               .table = "Banks",
                               .number = "Bank_id",
                               .code = "Bank_Code",
                               .nameA = "Bank_name",
                               .nameE = "Bank_nameE",
                               .account = "Acc_Bank_ID",
                               .accountButton = "BtnAccBank",
                               .uses = {{"Vouchers", "Bank_id"}},
                               .cleanUp = {},
                               .protectedNumber = -1,
                               .protectedItem = 0,
                               .numberEveryNew = false,
                               .userOnNew = false,
                               .zeroOnNew = {}}) {}
