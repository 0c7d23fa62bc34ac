// The outlay receipt; see Rep416.h.
#include "reports/Rep416.h"

namespace {

constexpr MsgItem kRep416Fx[] = {
    {1, "dbx", ReceiptVoucherSql, MsgTexts::Sql},
    {100, ReceiptNotFoundArabic, ReceiptNotFoundEnglish},
};

std::string outlayReceiptTemplate(std::int64_t) { return "Rep416"; }

constexpr ReceiptKind kOutlay = {
    "Rep416", "TRep416", "Trans. Debits", "", 1, "Debits", false, outlayReceiptTemplate,
};

std::unique_ptr<TReceiptHolder> makeRep416() { return std::make_unique<TRep416>(); }

}  // namespace

TRep416::TRep416() : TReceiptHolder(kOutlay, kRep416Fx) {}

void PrintOutlayReceipt(std::int32_t number) { PrintReceipt(kOutlay, makeRep416, number); }

void ListRep416Catalogues(CatalogueList& list) { list.add("TRep416", "Fx", kRep416Fx); }
