// TPharmacyCustEdit: see Pharmacy_Cust_Edit.h.
#include "integration/Pharmacy_Cust_Edit.h"

// Binds the shared customer form to the pharmacy system: the definition supplies the key, titles
// and opening right, and the constructor names the system it works on.
const ScreenDef TPharmacyCustEdit::Def{
    .formClass = "TPharmacyCustEdit",
    .key = "Pharmacy_Cust_Edit",
    .english = "Customer details",
    .arabic = "بيانات عميل",
    .proc = "PharmacyCusTEdit",
    .right = OpenRight::EditSilent,
    .instances = Instances::PerCall,
    .catalogues = CustomerCatalogues(),
};

TPharmacyCustEdit::TPharmacyCustEdit(TUniMainModule& module)
    : TPartyCustEdit(module, Def, SisterSystem::Pharmacy, false) {}
