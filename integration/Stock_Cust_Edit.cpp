// TStockCustEdit: see Stock_Cust_Edit.h.
#include "integration/Stock_Cust_Edit.h"

// Declares the stock customer screen; the constructor only passes this definition, the stock
// system and a flag to the shared customer form.
const ScreenDef TStockCustEdit::Def{
    .formClass = "TStockCustEdit",
    .key = "Stock_Cust_Edit",
    .english = "Customer details",
    .arabic = "بيانات عميل",
    .proc = "StockCusTEdit",
    .right = OpenRight::EditSilent,
    .instances = Instances::PerCall,
    .catalogues = CustomerCatalogues(),
};

TStockCustEdit::TStockCustEdit(TUniMainModule& module) : TPartyCustEdit(module, Def, SisterSystem::Stock, true) {}
