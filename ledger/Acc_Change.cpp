// TAccChange: see Acc_Change.h.
#include "ledger/Acc_Change.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "ledger/Chart.h"
#include "platform/web/DataControls.h"
#include "platform/web/Session.h"
#include "shell/DialogKit.h"

namespace {
namespace accchange {

// Runs the dialog that gives an account of a chosen firm and year a new number. Its lists form a
// chain: the firm fills the years and the year fills the accounts, so each change handler clears
// and refills what hangs on it. Ok validates the choices, checks the change, asks the user and
// only then makes the change, reading the same kind of answer from both ledger calls. Firm and
// year are read from the combos whenever needed, not kept in fields of their own.
constexpr MsgItem kMsg[] = {
    {99, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {100, "رقم الحساب الحالي غير صحيح.", "Current account is incorrect."},
    {101, "رقم الحساب الجديد غير صحيح.", "New account code is incorrect."},
    {102, "رقم الحساب الجديد مستخدم حالياً.", "New account code already used."},
    {103, "سيتم تغيير رقم الحساب (@).", "Attempt to change account code (@)."},
    {104, "رقم الحساب الجديد يجب أن يبدأ برقم الحساب الرئيسي.",
     "New account code must begin with the main account number."},
    {900, "", "Select Year_id, Date_start, Date_end From Fiscal_Years Where Firm_id = @ Order By Year_id",
     MsgTexts::Sql},
    {901, "",
     "Select Acc_id, Name_a From Accounts Where Firm_id = :FirmID And Year_id = :YearID And Acc_main = 0 "
     "Order By Acc_id",
     MsgTexts::Sql},
    {902, "",
     "Select User_Firms.Firm_id, Firms.Name_a As FirmName From User_Firms Inner Join Firms "
     "On User_Firms.Firm_id = Firms.Firm_id Where User_Firms.User_id = @ Order By User_Firms.Firm_id",
     MsgTexts::Sql},
};

// The constructor looks this catalogue up by the name "Msg", so the two must agree.
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

// Gives 5 March 2024 as "03-05-2024"; a null date gives an empty text, leaving empty brackets in
// the year list.
std::string monthDayYear(const db::Value& value) {
  if (value.isNull()) return {};
  const db::DateTime::Parts p = value.asDateTime().parts();
  return IntToStrPadZ(2, p.month) + "-" + IntToStrPadZ(2, p.day) + "-" + IntToStrPadZ(4, p.year);
}

// Fills a combo from a statement's rows; a failure leaves it empty (logged).
template <class AddRow>
void fillFrom(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& q, AddRow add) {
  // Cleared before the connection test, so a lost session or a failed query never leaves rows of
  // an earlier choice on offer.
  combo.clearItems();
  if (!IsSessionConnected(module)) return;
  db::Connection& c = module.Conn.Database();
  const auto rows = c.tryQuery(q.sql, q.params);
  if (!rows) {
    AppendLog(combo.name() + ": " + c.lastError());
    return;
  }
  for (std::size_t i = 0; i < rows->size(); ++i) add(*rows, i);
}

}  // namespace accchange
}  // namespace

const ScreenDef TAccChange::Def{
    .formClass = "TAccChange",
    .key = "Acc_Change",
    .english = "Change account code",
    .arabic = "تغيير رقم حساب",
    .proc = "AccChange",
    .right = OpenRight::OpenSilent,
    .catalogues = accchange::kCatalogues,
};

TAccChange::TAccChange(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(text(Def.arabic, Def.english));
  setSize(560, 260);
  web::FieldGrid* grid = addFieldGrid(*this, "pnlFields");
  Firm_id_ = addField<web::ComboBox>(*grid, "labFirm", text("الشركة", "Firm"), "Firm_id");
  Firm_id_->changed().connect([this] { Firm_idChange(); });
  Year_id_ = addField<web::ComboBox>(*grid, "labYear", text("العام المالي", "Fiscal year"), "Year_id");
  Year_id_->changed().connect([this] { Year_idChange(); });
  F1_ = addField<web::ComboBox>(*grid, "labF1", text("الحساب الحالي", "Current account"), "F1");
  F2_ = addField<web::NumberEdit>(*grid, "labF2", text("الرقم الجديد", "New code"), "F2");
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

// Runs from firm to year to account because each list depends on the one before. The handlers are
// called directly, so the lists are right whether or not selectCode raises a change itself.
void TAccChange::FxOpen() {
  accchange::fillFrom(module(), *Firm_id_, Msg_.GetSql(902, {module().UserInfo.User_id}),
                      [this](const db::RecordSet& rows, std::size_t i) {
                        Firm_id_->addItem(rows.value(i, "Firm_id").asInt(),
                                          rows.value(i, "FirmName").toText());
                      });
  Firm_id_->selectCode(module().CurrentFirm());
  Firm_idChange();
  // Must follow Firm_idChange, which refills the years and selects the first one; a year selected
  // earlier would be lost.
  Year_id_->selectCode(module().CurrentYear());
  Year_idChange();
  F2_->setText("");
  // The session's firm and year are the usual ones: the account comes first.
  if (Year_id_->itemIndex() >= 0) F1_->setFocus();
}

// Gives 0 when nothing is selected, which the handlers and btn_OkClick treat as no choice.
std::int32_t TAccChange::chosenFirm() const {
  const int i = Firm_id_->itemIndex();
  return i < 0 ? 0 : static_cast<std::int32_t>(Firm_id_->itemCode(i));
}

std::int32_t TAccChange::chosenYear() const {
  const int i = Year_id_->itemIndex();
  return i < 0 ? 0 : static_cast<std::int32_t>(Year_id_->itemCode(i));
}

void TAccChange::Firm_idChange() {
  Year_id_->clearItems();
  if (chosenFirm() != 0)
    accchange::fillFrom(module(), *Year_id_, Msg_.GetSql(900, {chosenFirm()}),
                        [this](const db::RecordSet& rows, std::size_t i) {
                          Year_id_->addItem(rows.value(i, "Year_id").asInt(),
                                            " (" + accchange::monthDayYear(rows.value(i, "Date_start")) + ") - (" +
                                                accchange::monthDayYear(rows.value(i, "Date_end")) + ")");
                        });
  // Query 900 sorts by Year_id, so this preselects the firm's lowest year.
  if (Year_id_->count() > 0) Year_id_->setItemIndex(0);
  // Called even when the firm has no years, since that is what empties the account list of the
  // previous firm.
  Year_idChange();
}

// Clears first, so an early return for a missing firm or year leaves no accounts to pick.
void TAccChange::Year_idChange() {
  F1_->clearItems();
  if (chosenFirm() == 0 || chosenYear() == 0) return;
  CatalogueSql q = Msg_.GetSql(901);
  q.params.set("FirmID", chosenFirm()).set("YearID", chosenYear());
  accchange::fillFrom(module(), *F1_, q, [this](const db::RecordSet& rows, std::size_t i) {
    F1_->addItem(rows.value(i, "Acc_id").asInt(), rows.value(i, "Name_a").toText());
  });
}

// The checks rely on ShowMsgAndAbort not returning: later lines use the selected item and *to
// without testing them again, and the cases in refuse have no break.
void TAccChange::btn_OkClick() {
  const std::int32_t firm = chosenFirm(), year = chosenYear();
  if (firm == 0 || year == 0) ShowMsgAndAbort(Msg_.GetItem(99), this);
  if (F1_->itemIndex() < 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
  const std::int64_t from = F1_->itemCode(F1_->itemIndex());
  const std::optional<std::int64_t> to = ParseAccountNumber(F2_->text());
  if (!to) ShowMsgAndAbort(Msg_.GetItem(101), this);
  // Serves both the check and the change. Changed is the one answer that lets the click go on;
  // after the check it means only that nothing stands against the change.
  auto refuse = [this](AccountNumberChange answer) {
    switch (answer) {
      case AccountNumberChange::Changed: return;
      case AccountNumberChange::NotALeaf: ShowMsgAndAbort(Msg_.GetItem(100), this);
      case AccountNumberChange::Taken: ShowMsgAndAbort(Msg_.GetItem(102), this);
      case AccountNumberChange::OutsideParent: ShowMsgAndAbort(Msg_.GetItem(104), this);
    }
  };
  // Checked before the question, so the user is not asked to confirm a number that would be
  // refused anyway.
  refuse(CheckAccountNumberChange(module().Conn.Database(), {firm, year}, from, *to));
  const std::string question = StrReplace(Msg_.GetItem(103), "@", F1_->text(), ReplaceFlags::None);
  // Any answer but Yes returns with the dialog still open and its entries kept.
  if (session().ask(YesNoQuestion(question, module().IsArabic)) != web::BoxResult::Yes) return;
  // Checked again inside the change's transaction: the answer took time.
  refuse(ChangeAccountNumber(module().Conn.Database(), {firm, year}, from, *to));
  // Reached only when the change itself answered Changed; a refusal leaves the dialog open for
  // another number.
  close(web::mrOk);
}
