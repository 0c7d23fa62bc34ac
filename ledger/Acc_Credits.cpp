// TAccCredits: see Acc_Credits.h.
#include "ledger/Acc_Credits.h"

namespace {

// Supplies the shared voucher screen with the SQL, definition and print procedure for vouchers of
// Trans_type 0, while the behaviour comes from the base class.
constexpr MsgItem kAccCreditsFx[] = {
    {1, "Acc_Creditsdb", "Select * From Vouchers Where Trans_type = 0 Order By Trans_id", MsgTexts::Sql},
    {2, "Acc_CreditsQ", VoucherCostCentersSql, MsgTexts::Sql},
    {3, "Acc_CreditsQ2", VoucherAccountsSql, MsgTexts::Sql},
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

// The voucher type passed here must stay in step with the literal Trans_type in query 1.
TAccCredits::TAccCredits(TUniMainModule& module)
    : TVoucherScreen(module, Def, VoucherType::Receipt, "PrintCollectingReceipt") {}
