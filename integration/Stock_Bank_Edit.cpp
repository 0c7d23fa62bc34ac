// TStockBankEdit: see Stock_Bank_Edit.h.
#include "integration/Stock_Bank_Edit.h"

// Declares the stock bank list screen; the constructor only hands the shared party form this
// definition and the stock system's bank table.
const ScreenDef TStockBankEdit::Def{
    .formClass = "TStockBankEdit",
    .key = "Stock_Bank_Edit",
    .english = "Bank's list",
    .arabic = "قوائم البنوك",
    .proc = "StockBankEdit",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = BankCatalogues(),
};

TStockBankEdit::TStockBankEdit(TUniMainModule& module)
    : TPartyForm(module, Def, BankTable(SisterSystem::Stock)) {}
