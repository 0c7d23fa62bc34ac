// TPharmacyVendorEdit: see Pharmacy_Vendor_Edit.h.
#include "integration/Pharmacy_Vendor_Edit.h"

const ScreenDef TPharmacyVendorEdit::Def{
    .formClass = "TPharmacyVendorEdit",
    .key = "Pharmacy_Vendor_Edit",
    .english = "Vendor's list",
    .arabic = "قوائم الموردين",
    .proc = "PharmacyVendorEdit",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = VendorCatalogues(),
};

TPharmacyVendorEdit::TPharmacyVendorEdit(TUniMainModule& module)
    : TPartyForm(module, Def,
                 PartyTableDef{.system = SisterSystem::Pharmacy,
                               .table = "Vendors",
                               .number = "Vendor_id",
                               .code = "Vendor_Code",
                               .nameA = "Vendor_name",
                               .nameE = "Vendor_nameE",
                               .account = "Acc_Vendor_ID",
                               .accountButton = "BtnAccVendor",
                               .uses = {{"Purchase_a", "Vendor_id"},
                                        {"Purchase_Offers_Vend_Req", "Vendor_id"},
                                        {"Trans_a", "Vendor_id"},
                                        {"Vouchers", "Vendor_id"}},
                               .cleanUp = {"DELETE FROM Vendors_ledger WHERE Vendor_id = :V",
                                           "UPDATE Items SET Vendor_id = NULL WHERE Vendor_id = :V"},
                               .protectedNumber = 0,
                               .protectedItem = 14,
                               .numberEveryNew = true,
                               .userOnNew = true,
                               .zeroOnNew = {"Debits", "Credits"}}) {}
