// The receipts' shared print; see Receipts.h.
#include "reports/Receipts.h"

#include <stdexcept>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/RightsCheck.h"
#include "platform/report/Bidi.h"
#include "platform/web/Session.h"
#include "reports/AmountInWords.h"
#include "reports/ReportRoad.h"

TReceiptHolder::TReceiptHolder(const ReceiptKind& kind, std::span<const MsgItem> catalogue)
    : web::Form(std::string(kind.formName), std::string(kind.className)),
      Fx("Fx", std::string(kind.className), catalogue),
      kind_(kind) {
  setCaption(std::string(kind.caption));
}

void PrintReceipt(const ReceiptKind& kind, std::unique_ptr<TReceiptHolder> (*make)(), std::int32_t number) {
  web::Session* session = web::Session::current();
  TUniMainModule* module = UniMainModule();
  if (!session || !module) throw std::logic_error("PrintReceipt: not on a session's event");
  if (!kind.rightKey.empty()) CheckCanOpen(*module, kind.rightKey);

  auto* holder = dynamic_cast<TReceiptHolder*>(session->findForm(kind.formName));
  if (!holder) holder = session->addForm(make());
  holder->Fx.UseLanguage(module->IsArabic);

  holder->dbxView.reset();
  holder->dbx = OpenReportDataSet(
      *module, holder->Fx.GetSql(1),
      {{"Trans_type", kind.transType},
       {"Trans_id", number},
       {"Firm_id", module->CurrentFirm()},
       {"Year_id", module->CurrentYear()}});
  if (holder->dbx->recordCount() == 0) {
    const std::string shown = std::to_string(number);
    ShowMsgAndAbort(holder->Fx.GetItem(100, {module->IsArabic ? report::isolateLeftToRight(shown) : shown}));
  }
  const db::Money amount = FieldAsCurr(*holder->dbx, kind.amountField);
  const auto words = PrintedAmountText(amount, module->IsArabic, CurrencyNounsOf(module->Setup));
  if (!words) ShowMsgAndAbort(AmountInWordsRefusal(amount, module->IsArabic));

  const ReportSessionInfo info = ReportSessionOf(*module);
  const std::string templateName = kind.templateFor(FieldAsInt(*holder->dbx, "Pay_mode"));
  if (!LoadSessionReport(holder->Rep, templateName, info, Mirroring::ForEnglish)) return;
  holder->Rep.setVariable("_NumToWords", *words);
  holder->Rep.setVariable("_FirmName", ReportFirmName(*module, module->CurrentFirm()));
  holder->dbxView = std::make_unique<DataSetReportData>(*holder->dbx);
  holder->Rep.bindDataSet("dbx", *holder->dbxView);
  if (ShowReport(holder->Rep, info).empty()) return;
  if (kind.freeAfterPrint) holder->close();
}
