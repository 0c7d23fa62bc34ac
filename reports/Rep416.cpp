// The outlay receipt; see Rep416.h.
#include "reports/Rep416.h"

namespace {

// Supplies the outlay side of the shared receipt print: voucher type 1, the Debits amount in words
// and one fixed template, handed to PrintReceipt together with the factory makeRep416.
constexpr MsgItem kRep416Fx[] = {
    {1, "dbx", ReceiptVoucherSql, MsgTexts::Sql},
    {100, ReceiptNotFoundArabic, ReceiptNotFoundEnglish},
};

constexpr CatalogueDecl kRep416Catalogues[] = {{"Fx", kRep416Fx}};

// The unused parameter only keeps the signature that ReceiptKind::templateFor requires.
std::string outlayReceiptTemplate(std::int64_t) { return "Rep416"; }

std::unique_ptr<TReceiptHolder> makeRep416(TUniMainModule& module) { return std::make_unique<TRep416>(module); }

}  // namespace

const ScreenDef TRep416::Def{
    .formClass = "TRep416",
    .right = OpenRight::None,
    .catalogues = kRep416Catalogues,
};

TRep416::TRep416(TUniMainModule& module) : TReceiptHolder(module, Def, "Trans. Debits") {}

void PrintOutlayReceipt(std::int32_t number) {
  // False keeps the holder for reuse, where TRep415 passes true.
  static const ReceiptKind outlay{TRep416::Def, 1, "Debits", false, outlayReceiptTemplate};
  PrintReceipt(outlay, makeRep416, number);
}
