// The collecting receipt; see Rep415_CollectingReceipt.h.
#include "reports/Rep415_CollectingReceipt.h"

#include <stdexcept>

#include "core/FormPrep.h"
#include "core/MainModule.h"
#include "core/Registry.h"
#include "core/RightsCheck.h"
#include "platform/web/Session.h"

namespace {

constexpr MsgItem kRep415Fx[] = {
    {1, "dbx", ReceiptVoucherSql, MsgTexts::Sql},
    {100, ReceiptNotFoundArabic, ReceiptNotFoundEnglish},
};

constexpr ReceiptKind kCollecting = {
    "Rep415", "TRep415", "Trans. Credits", Rep415ScreenKey, 0, "Credits", true, CollectingReceiptTemplate,
};

std::unique_ptr<TReceiptHolder> makeRep415() { return std::make_unique<TRep415>(); }

}  // namespace

TRep415::TRep415() : TReceiptHolder(kCollecting, kRep415Fx) {}

std::string CollectingReceiptTemplate(std::int64_t payMode) {
  switch (payMode) {
    case 0: return "Rep415-1";
    case 1: return "Rep415-2";
    case 2: return "Rep415-3";
    default: return {};
  }
}

void PrintCollectingReceipt(std::int32_t number) { PrintReceipt(kCollecting, makeRep415, number); }

void ShowRep415() {
  web::Session* session = web::Session::current();
  TUniMainModule* module = UniMainModule();
  if (!session || !module) throw std::logic_error("Rep415: not on a session's event");
  CheckCanOpen(*module, Rep415ScreenKey);
  auto* form = dynamic_cast<TRep415*>(session->findForm(kCollecting.formName));
  if (!form) form = session->createForm<TRep415>();
  Tx60MsgHolder* holders[] = {&form->Fx};
  PrepareForm(*form, false, holders);
  form->show();
}

void RegisterRep415(TRegistries& registries) { registries.registerProc("Rep415", ShowRep415); }

void ListRep415Catalogues(CatalogueList& list) { list.add("TRep415", "Fx", kRep415Fx); }
