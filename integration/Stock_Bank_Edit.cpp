// TStockBankEdit: see Stock_Bank_Edit.h.
#include "integration/Stock_Bank_Edit.h"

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
    : TPartyForm(module, Def,
                 PartyTableDef{.system = SisterSystem::Stock,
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
