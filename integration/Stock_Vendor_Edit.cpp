// TStockVendorEdit: see Stock_Vendor_Edit.h.
#include "integration/Stock_Vendor_Edit.h"

// Declares the stock vendor list screen; the constructor only hands the shared party form this
// definition and the stock system's vendor table.
const ScreenDef TStockVendorEdit::Def{
    .formClass = "TStockVendorEdit",
    .key = "Stock_Vendor_Edit",
    .english = "Vendor's list",
    .arabic = "قوائم الموردين",
    .proc = "StockVendorEdit",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = VendorCatalogues(),
};

TStockVendorEdit::TStockVendorEdit(TUniMainModule& module)
    : TPartyForm(module, Def, VendorTable(SisterSystem::Stock)) {}
