// TAccDebits: see Acc_Debits.h.
#include "ledger/Acc_Debits.h"

namespace {

constexpr MsgItem kAccDebitsFx[] = {
    {1, "Acc_Debitsdb", "Select * From Vouchers Where Trans_type = 1 Order By Trans_id", MsgTexts::Sql},
    {2, "Acc_DebitsQ",
     "Select Cost_id, Name_a As CostName From Table_02 Where Firm_id = :Firm_id And Year_id = :Year_id "
     "Order By Cost_id",
     MsgTexts::Sql},
    {3, "Acc_DebitsQ2",
     "Select Acc_id, Acc_code, Name_a From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id Order By Acc_code",
     MsgTexts::Sql},
};

const CatalogueDecl kAccDebitsCatalogues[] = {{"Msg", VoucherMessages}, {"Fx", kAccDebitsFx}};

}  // namespace

const ScreenDef TAccDebits::Def{
    .formClass = "TAccDebits",
    .key = "Acc_Debits",
    .english = "Trans. Debits",
    .arabic = "سندات الصرف",
    .proc = "AccDebits",
    .right = OpenRight::Open,
    .firmYear = true,
    .instances = Instances::Single,
    .catalogues = kAccDebitsCatalogues,
};

TAccDebits::TAccDebits(TUniMainModule& module)
    : TVoucherScreen(module, Def, VoucherType::Payment, "PrintOutlayReceipt") {}
