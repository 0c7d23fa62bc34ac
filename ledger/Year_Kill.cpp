// TYearKill: see Year_Kill.h.
#include "ledger/Year_Kill.h"

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/Closing.h"
#include "ledger/ClosingLists.h"
#include "platform/web/Session.h"
#include "shell/DialogKit.h"

#include <exception>

namespace {
namespace yearkill {

// Items 100 and 101, asked for by btn_OkClick, come from the two shared entries at the top. Item
// 102 is the question put before the erase, not a refusal.
constexpr MsgItem kMsg[] = {
    IncorrectFirmMsg,
    IncorrectYearMsg,
    {102, "سيتم إلغاء العام المالي وجميع الحركات الخاصة به لهذه المنشأة.",
     "Attemp to erase the specified fiscal year with all related data."},
    {900, "", FirmYearsListSql, MsgTexts::Sql},
    {902, "", UserFirmsListSql, MsgTexts::Sql},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

}  // namespace yearkill
}  // namespace

const ScreenDef TYearKill::Def{
    .formClass = "TYearKill",
    .key = "Year_Kill",
    .english = "Erase Fiscal Year",
    .arabic = "إلغاء عام مالي",
    .proc = "YearKill",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = yearkill::kCatalogues,
};

TYearKill::TYearKill(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(text(Def.arabic, Def.english));
  setWidth(480);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlFields");
  Firm_id_ = addField<web::ComboBox>(*fields, "lblFirm", text("الشركة أو المنشأة", "Firm"), "Firm_id");
  Year_id_ = addField<web::ComboBox>(*fields, "lblYear", text("العام المالي", "Fiscal year"), "Year_id");
  Firm_id_->changed().connect([this] { Firm_idChange(); });
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

// Fills the firm list only; the years follow from Firm_idChange once a firm is chosen.
void TYearKill::FxOpen() { FillFirmList(*this, *Firm_id_, Msg_.GetSql(902, {module().UserInfo.User_id})); }

// The years are cleared first, so a year number of the previous firm cannot be paired with the new
// one. This matters because years are numbered per firm and the same number may exist in both.
void TYearKill::Firm_idChange() {
  Year_id_->clearItems();
  const std::int32_t firm = ChosenCode(*Firm_id_);
  if (firm != 0) FillYearList(*this, *Year_id_, Msg_.GetSql(900, {firm}));
}

void TYearKill::btn_OkClick() {
  CheckCanOpen(module(), Def.key);
  // Read once, before the question, so the pair that passed the tests is the pair that is erased.
  const std::int32_t firm = ChosenCode(*Firm_id_), year = ChosenCode(*Year_id_);
  if (firm == 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (year == 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  // The question in the session language, No by default: there is no way back.
  if (session().ask(YesNoQuestion(Msg_.GetItem(102), module().IsArabic)) != web::BoxResult::Yes) return;
  try {
    // The first write of the handler: a missing choice, or an answer other than Yes, has ended it
    // before this point.
    DeleteFiscalYear(module().Conn.Database(), {firm, year});
  } catch (const std::exception& e) {
    AppendLog(std::string("YearKill: ") + e.what());
    // Leaves the handler, so close() below is not reached after a failure and the screen stays
    // open with its choices.
    ShowMsgAndAbort(e.what(), this);
  }
  close(web::mrOk);
}
