// The collecting receipt; see Rep415_CollectingReceipt.h.
#include "reports/Rep415_CollectingReceipt.h"

namespace {

// Supplies the collecting side of the shared receipt print: catalogue, holder class, template
// choice and voucher type. PrintCollectingReceipt packs these into a ReceiptKind and passes it to
// PrintReceipt, which calls makeRep415 when the session has no holder.
constexpr MsgItem kRep415Fx[] = {
    {1, "dbx", ReceiptVoucherSql, MsgTexts::Sql},
    {100, ReceiptNotFoundArabic, ReceiptNotFoundEnglish},
};

constexpr CatalogueDecl kRep415Catalogues[] = {{"Fx", kRep415Fx}};

std::unique_ptr<TReceiptHolder> makeRep415(TUniMainModule& module) { return std::make_unique<TRep415>(module); }

}  // namespace

const ScreenDef TRep415::Def{
    .formClass = "TRep415",
    .key = "Rep415_CollectingReceipt",
    .english = "Trans. Credits Report",
    .arabic = "تقرير سندات القبض",
    .proc = "Rep415",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = kRep415Catalogues,
};

TRep415::TRep415(TUniMainModule& module) : TReceiptHolder(module, Def, "Trans. Credits") {}

std::string CollectingReceiptTemplate(std::int64_t payMode) {
  // Modes count from 0 and template names from 1: mode 2 gives Rep415-3, while mode 3 or -1 gives
  // the empty name.
  switch (payMode) {
    case 0: return "Rep415-1";
    case 1: return "Rep415-2";
    case 2: return "Rep415-3";
    default: return {};
  }
}

void PrintCollectingReceipt(std::int32_t number) {
  // Type 0 selects receipt vouchers, and true frees the holder after printing.
  static const ReceiptKind collecting{TRep415::Def, 0, "Credits", true, CollectingReceiptTemplate};
  PrintReceipt(collecting, makeRep415, number);
}
