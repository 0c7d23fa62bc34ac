// TYearClose: see Year_Close.h.
#include "ledger/Year_Close.h"

#include "components/IntDate.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/Closing.h"
#include "ledger/ClosingLists.h"
#include "platform/web/Session.h"
#include "shell/DialogKit.h"

#include <algorithm>
#include <exception>

namespace {
namespace yearclose {

// The numbers are part of the logic: btn_OkClick turns a YearCloseRefusal value straight into an
// item number, so renumbering an item here without the enumeration shows the wrong message. Items
// 104 and 106 end in a space or colon because the account number is appended to them.
constexpr MsgItem kMsg[] = {
    IncorrectFirmMsg,
    IncorrectYearMsg,
    {102, "يجب أن يختلف العام المالي المراد إقفاله عن العام المالي الجديد.",
     "Fiscal year to be closed must differ from the new fiscal year."},
    {103, "هناك بعض الفترات المالية لم يتم إقفالها بعد.", "Some fiscal periods still not closed."},
    {104, "حساب الإقفال غير صحيح للحساب رقم ", "Incorrect close account for account number "},
    {106, "رقم الحساب التالي غير موجود في العام المالي الجديد: ",
     "The following account number doesn't exist in the new fiscal year: "},
    {107, "سيتم الآن تنفيذ إقفال السنة المالية.", "Attempt to close the fiscal year."},
    {108, "العام المالي المراد إقفاله مقفل من قبل.", "The fiscal year to be closed is already closed."},
    {109, "يجب أن يبدأ العام المالي الجديد بعد نهاية العام المالي المراد إقفاله.",
     "The new fiscal year must start after the end of the fiscal year to be closed."},
    // Our own: a close never rewrites the openings of a closed year.
    {110, "العام المالي الجديد أو فترته المالية الأولى مقفل.", "The new fiscal year or its first fiscal period is closed."},
    {900, "", FirmYearsListSql, MsgTexts::Sql},
    {901, "", UserFirmsListSql, MsgTexts::Sql},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

}  // namespace yearclose
}  // namespace

const ScreenDef TYearClose::Def{
    .formClass = "TYearClose",
    .key = "Year_Close",
    .english = "Close Fiscal Year",
    .arabic = "Close Fiscal Year",
    .proc = "YearClose",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = yearclose::kCatalogues,
};

TYearClose::TYearClose(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption("Close Fiscal Year");
  setWidth(520);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlFields");
  Firm_id_ = addField<web::ComboBox>(*fields, "lblFirm", text("الشركة أو المنشأة", "Firm"), "Firm_id");
  Year1_ = addField<web::ComboBox>(*fields, "lblYear1", text("العام المالي الحالي", "Current fiscal year"), "Year1");
  Year2_ = addField<web::ComboBox>(*fields, "lblYear2", text("العام المالي الجديد", "new fiscal year"), "Year2");
  Bar1_ = addField<web::ProgressBar>(*fields, "lblBar1", text("حسابات الإقفال", "Closing accounts"), "Bar1");
  Bar2_ = addField<web::ProgressBar>(*fields, "lblBar2", text("حسابات العام الجديد", "New-year accounts"), "Bar2");
  Firm_id_->changed().connect([this] { Firm_idChange(); });
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

// The current firm must be selected before fillYears, which reads its firm from the combo box. The
// bars go back to 0 so that no progress of an earlier check is left showing.
void TYearClose::FxOpen() {
  FillFirmList(*this, *Firm_id_, Msg_.GetSql(901, {module().UserInfo.User_id}));
  Firm_id_->selectCode(module().CurrentFirm());
  fillYears();
  Bar1_->setPosition(0);
  Bar2_->setPosition(0);
}

void TYearClose::Firm_idChange() { fillYears(); }

// Both lists are emptied before the firm is tested, so a change of firm, or no firm at all, cannot
// leave years of the previous firm to choose from.
void TYearClose::fillYears() {
  const std::int32_t firm = ChosenCode(*Firm_id_);
  Year1_->clearItems();
  Year2_->clearItems();
  if (firm == 0) return;
  const CatalogueSql years = Msg_.GetSql(900, {firm});
  FillYearList(*this, *Year1_, years);
  FillYearList(*this, *Year2_, years);
}

// Works in two rounds: CheckYearClose finds the refusals and moves the bars before the question is
// asked, then CloseFiscalYear does the work and reports refusals of its own. Each ShowMsgAndAbort
// leaves the handler, so later steps can rely on the earlier tests having passed.
void TYearClose::btn_OkClick() {
  CheckCanOpen(module(), Def.key);
  // The choices are read once into locals, so the check, the question and the close all work on
  // the same firm and years.
  const std::int32_t firm = ChosenCode(*Firm_id_);
  const std::int32_t y1 = ChosenCode(*Year1_), y2 = ChosenCode(*Year2_);
  if (firm == 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (y1 == 0 || y2 == 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  if (y1 == y2) ShowMsgAndAbort(Msg_.GetItem(102), this);

  auto refuse = [this](const YearCloseCheck& check) {
    const auto number = static_cast<std::int32_t>(check.refusal);
    std::string message = Msg_.GetItem(number);
    // These two refusals concern one account, so its number completes the sentence: for account
    // 1201 the text ends in "1201".
    if (check.refusal == YearCloseRefusal::BadClosingAccount || check.refusal == YearCloseRefusal::MissingInNewYear)
      message += std::to_string(check.account);
    ShowMsgAndAbort(message, this);
  };
  YearCloseCheck check;
  try {
    check = CheckYearClose(module().Conn.Database(), firm, y1, y2, [this](int bar, std::int64_t at, std::int64_t of) {
      web::ProgressBar* b = bar == 1 ? Bar1_ : Bar2_;
      // The upper end is at least 1, so a step with nothing to count still gets a usable range: 0
      // of 0 becomes the range 0..1 at position 0, while 50 of 200 stands at a quarter.
      b->setRange(0, std::max<std::int64_t>(of, 1));
      b->setPosition(at);
    });
  } catch (const std::exception& e) {
    AppendLog(std::string("YearClose: ") + e.what());
    // An amount overflow gets its own message in the session language; for other errors
    // AmountOverflowMessage yields nothing and the exception's text is shown.
    ShowMsgAndAbort(AmountOverflowMessage(e, {firm, y1}, module().IsArabic).value_or(e.what()), this);
  }
  if (!check.ok()) refuse(check);
  // The question in the session language, No by default: there is no way back.
  if (session().ask(YesNoQuestion(Msg_.GetItem(107), module().IsArabic)) != web::BoxResult::Yes) return;

  try {
    const db::DateTime today =
        *db::DateTime::fromParts(IntDate::today().year(), IntDate::today().month(), IntDate::today().day());
    // The result replaces that of the first check, because the books may have changed while the
    // question stood open.
    check = CloseFiscalYear(module().Conn.Database(), firm, y1, y2, module().UserInfo.User_id, today);
  } catch (const std::exception& e) {
    AppendLog(std::string("YearClose: ") + e.what());
    ShowMsgAndAbort(AmountOverflowMessage(e, {firm, y1}, module().IsArabic).value_or(e.what()), this);
  }
  // A refusal at this point keeps the screen open for another choice; the screen closes with mrOk
  // only after a close that passed.
  if (!check.ok()) refuse(check);
  close(web::mrOk);
}
