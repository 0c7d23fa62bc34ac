// TPharmacyVendorEdit: see Pharmacy_Vendor_Edit.h.
#include "integration/Pharmacy_Vendor_Edit.h"

// Binds the shared party frame to the pharmacy's vendors: the definition supplies the screen's
// key, titles and opening right, and the constructor adds the vendor table.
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
    : TPartyForm(module, Def, VendorTable(SisterSystem::Pharmacy)) {}
