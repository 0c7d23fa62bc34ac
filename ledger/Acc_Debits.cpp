// TAccDebits: see Acc_Debits.h.
#include "ledger/Acc_Debits.h"

namespace {

// Supplies the shared voucher screen with the SQL, definition and print procedure for vouchers of
// Trans_type 1, while the behaviour comes from the base class.
constexpr MsgItem kAccDebitsFx[] = {
    {1, "Acc_Debitsdb", "Select * From Vouchers Where Trans_type = 1 Order By Trans_id", MsgTexts::Sql},
    {2, "Acc_DebitsQ", VoucherCostCentersSql, MsgTexts::Sql},
    {3, "Acc_DebitsQ2", VoucherAccountsSql, MsgTexts::Sql},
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

// The voucher type must agree with the literal Trans_type in query 1; change both together.
TAccDebits::TAccDebits(TUniMainModule& module)
    : TVoucherScreen(module, Def, VoucherType::Payment, "PrintOutlayReceipt") {}
