// TPeriodClose: see Period_Close.h.
#include "ledger/Period_Close.h"

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/Closing.h"
#include "ledger/ClosingLists.h"
#include "platform/web/Session.h"
#include "shell/DialogKit.h"

#include <exception>

namespace {
namespace periodclose {

// Closes one fiscal period after a check and a question. Firm, year and period are dependent
// lists: a new firm refills the years and then the periods, a new year refills the periods. Ok
// reads the three codes, lets CheckPeriodClose refuse first, asks the user, and then calls
// ClosePeriod, whose outcome goes through the same refusals. The queries of the lists are kept in
// the message catalogue beside the texts, and GetSql takes their values in the order of the @
// marks.
constexpr MsgItem kMsg[] = {
    IncorrectFirmMsg,
    IncorrectYearMsg,
    {102, "بيانات الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "هناك بعض القيود غير متزنة في الفترة المالية المحددة.",
     "Some journals are not balanced in the specified fiscal period."},
    {104, "هناك بعض القيود التي مازالت تحت المراجعةلهذه الفترة المالية.",
     "Some journals not finalized in the specified fiscal period."},
    {105, "سيتم إقفال الفترة المالية ولن يمكن إضافة أي قيود جديدة لها.",
     "Attempt to close the specified fiscal period. If you continue you won't be able to add any journals to it."},
    {900, "", FirmYearsListSql, MsgTexts::Sql},
    {901, "",
     "Select Period_id, Date_start From Fiscal_Periods Where Firm_id = @ And Year_id = @ And Closed = 0 "
     "Order By Period_id",
     MsgTexts::Sql},
    {902, "", UserFirmsListSql, MsgTexts::Sql},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

}  // namespace periodclose
}  // namespace

const ScreenDef TPeriodClose::Def{
    .formClass = "TPeriodClose",
    .key = "Period_Close",
    .english = "Close Fiscal Period",
    .arabic = "إقفال الفترة المالية",
    .proc = "PeriodClose",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = periodclose::kCatalogues,
};

TPeriodClose::TPeriodClose(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(text(Def.arabic, Def.english));
  setWidth(480);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlFields");
  Firm_id_ = addField<web::ComboBox>(*fields, "lblFirm", text("الشركة أو المنشأة", "Firm"), "Firm_id");
  Year_id_ = addField<web::ComboBox>(*fields, "lblYear", text("العام المالي", "Fiscal year"), "Year_id");
  Period_id_ = addField<web::ComboBox>(*fields, "lblPeriod", text("الفترة المالية", "Fiscal period"), "Period_id");
  Firm_id_->changed().connect([this] { Firm_idChange(); });
  Year_id_->changed().connect([this] { Year_idChange(); });
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

// Works from the top down because each fill reads the choice above it: the firm must be selected
// before fillYears and the year before fillPeriods. The session's current firm and year are only
// the starting choice.
void TPeriodClose::FxOpen() {
  FillFirmList(*this, *Firm_id_, Msg_.GetSql(902, {module().UserInfo.User_id}));
  Firm_id_->selectCode(module().CurrentFirm());
  fillYears();
  Year_id_->selectCode(module().CurrentYear());
  fillPeriods();
}

// Years first: fillPeriods reads the chosen year from the list that fillYears has just rebuilt.
void TPeriodClose::Firm_idChange() {
  fillYears();
  fillPeriods();
}

void TPeriodClose::Year_idChange() { fillPeriods(); }

// Clears before testing the firm, so that with none chosen (code 0) the list ends empty and does
// not keep the years of the firm before.
void TPeriodClose::fillYears() {
  Year_id_->clearItems();
  const std::int32_t firm = ChosenCode(*Firm_id_);
  if (firm != 0) FillYearList(*this, *Year_id_, Msg_.GetSql(900, {firm}));
}

void TPeriodClose::fillPeriods() {
  Period_id_->clearItems();
  const std::int32_t firm = ChosenCode(*Firm_id_), year = ChosenCode(*Year_id_);
  // Firm, then year: the order of the two marks in query 901.
  if (firm != 0 && year != 0) FillPeriodList(*this, *Period_id_, Msg_.GetSql(901, {firm, year}));
}

void TPeriodClose::btn_OkClick() {
  CheckCanOpen(module(), Def.key);
  const std::int32_t firm = ChosenCode(*Firm_id_), year = ChosenCode(*Year_id_), period = ChosenCode(*Period_id_);
  // Code 0 means nothing chosen. Each message ends the click, so the calls below get three nonzero
  // codes.
  if (firm == 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (year == 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  if (period == 0) ShowMsgAndAbort(Msg_.GetItem(102), this);

  // Serves both the check and the close. The refusing cases need no break because ShowMsgAndAbort
  // does not return; only Closed comes back and lets the click go on.
  auto refuse = [this](PeriodCloseOutcome outcome) {
    switch (outcome) {
      case PeriodCloseOutcome::NoSuchPeriod: ShowMsgAndAbort(Msg_.GetItem(102), this);
      case PeriodCloseOutcome::NotBalanced: ShowMsgAndAbort(Msg_.GetItem(103), this);
      case PeriodCloseOutcome::NotFinalized: ShowMsgAndAbort(Msg_.GetItem(104), this);
      case PeriodCloseOutcome::Closed: break;
    }
  };
  PeriodCloseOutcome outcome = PeriodCloseOutcome::Closed;
  try {
    // Runs ahead of the question, so that nobody is asked to confirm a close that would be
    // refused. At this step Closed means only that nothing stands in the way.
    outcome = CheckPeriodClose(module().Conn.Database(), {firm, year, period});
  } catch (const std::exception& e) {
    AppendLog(std::string("PeriodClose: ") + e.what());
    // An amount overflow gets its own text in the session language; for other failures the
    // exception's text is shown.
    ShowMsgAndAbort(AmountOverflowMessage(e, {firm, year}, module().IsArabic).value_or(e.what()), this);
  }
  refuse(outcome);
  // The question in the session language, No by default: there is no way back.
  if (session().ask(YesNoQuestion(Msg_.GetItem(105), module().IsArabic)) != web::BoxResult::Yes) return;
  try {
    outcome = ClosePeriod(module().Conn.Database(), {firm, year, period});
  } catch (const std::exception& e) {
    AppendLog(std::string("PeriodClose: ") + e.what());
    ShowMsgAndAbort(AmountOverflowMessage(e, {firm, year}, module().IsArabic).value_or(e.what()), this);
  }
  // This outcome can differ from the first: a journal saved while the question was open may be
  // unbalanced or not final, and then the screen does not close with mrOk.
  refuse(outcome);
  close(web::mrOk);
}
