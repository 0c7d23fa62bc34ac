// TAccCredits: see Acc_Credits.h.
#include "ledger/Acc_Credits.h"

namespace {

constexpr MsgItem kAccCreditsFx[] = {
    {1, "Acc_Creditsdb", "Select * From Vouchers Where Trans_type = 0 Order By Trans_id", MsgTexts::Sql},
    {2, "Acc_CreditsQ",
     "Select Cost_id, Name_a As CostName From Table_02 Where Firm_id = :Firm_id And Year_id = :Year_id "
     "Order By Cost_id",
     MsgTexts::Sql},
    {3, "Acc_CreditsQ2",
     "Select Acc_id, Acc_code, Name_a From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id Order By Acc_code",
     MsgTexts::Sql},
};

const CatalogueDecl kAccCreditsCatalogues[] = {{"Msg", VoucherMessages}, {"Fx", kAccCreditsFx}};

}  // namespace

const ScreenDef TAccCredits::Def{
    .formClass = "TAccCredits",
    .key = "Acc_Credits",
    .english = "Trans. Credits",
    .arabic = "سندات القبض",
    .proc = "AccCredits",
    .right = OpenRight::Open,
    .firmYear = true,
    .instances = Instances::Single,
    .catalogues = kAccCreditsCatalogues,
};

TAccCredits::TAccCredits(TUniMainModule& module)
    : TVoucherScreen(module, Def, VoucherType::Receipt, "PrintCollectingReceipt") {}
