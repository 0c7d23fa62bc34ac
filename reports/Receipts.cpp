// The receipts' shared print; see Receipts.h.
#include "reports/Receipts.h"

#include <stdexcept>

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "platform/report/Bidi.h"
#include "platform/web/Session.h"
#include "reports/AmountInWords.h"
#include "reports/ReportRoad.h"

// Prints one receipt through a holder form that carries the data set, its report view and the
// report. PrintReceipt finds or creates the holder, loads the receipt, puts its amount into words,
// and only then loads the template and shows the report. A missing receipt or an amount without
// words ends the event with a message before any template is loaded.
TReceiptHolder::TReceiptHolder(TUniMainModule& module, const ScreenDef& def, std::string_view caption)
    : ScreenForm(module, def), Fx(catalogue("Fx")) {
  setCaption(std::string(caption));
}

void PrintReceipt(const ReceiptKind& kind, ReceiptHolderFactory make, std::int32_t number) {
  TUniMainModule* module = UniMainModule();
  if (!module || !module->session()) throw std::logic_error("PrintReceipt: not on a session's event");
  if (kind.def.right == OpenRight::Open) CheckCanOpen(*module, kind.def.key);

  web::Session& session = *module->session();
  auto* holder = dynamic_cast<TReceiptHolder*>(session.findForm(ScreenFormName(kind.def)));
  // An open holder is reused for the next print; one already closing is replaced by a new form,
  // which the session takes over.
  if (!holder || holder->isClosing()) holder = session.addForm(make(*module));

  // The view is built over the data set, so it is released before that data set is replaced.
  holder->dbxView.reset();
  holder->dbx = OpenReportDataSet(
      *module, holder->Fx.GetSql(1),
      {{"Trans_type", kind.transType},
       {"Trans_id", number},
       {"Firm_id", module->CurrentFirm()},
       {"Year_id", module->CurrentYear()}});
  if (holder->dbx->recordCount() == 0) {
    const std::string shown = std::to_string(number);
    // In Arabic the number is isolated to keep its left-to-right order within the right-to-left
    // message.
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
  // An empty result leaves the holder open, even for kinds that close it after printing.
  if (ShowReport(holder->Rep, info).empty()) return;
  if (kind.freeAfterPrint) holder->close();
}
