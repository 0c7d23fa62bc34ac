// TJournalPost: see Journal_Post.h.
#include "ledger/Journal_Post.h"

#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/JournalWrite.h"
#include "platform/web/Abandon.h"
#include "shell/DialogKit.h"
#include "shell/UniFormAskForFirmYear.h"
#include "shell/UniFormCalendar.h"

namespace {

// Puts a chosen set of one firm and year's journals under revision or makes them final. Opening
// asks for the firm and year, which fill the period list and stay fixed while the user picks a
// state and one of five scopes; ScopeClick leaves visible only the inputs of that scope. Ok checks
// the right, turns those inputs into a JournalSelection and hands it to ChangeJournalsState, whose
// outcome either becomes a message or closes the screen with mrOk. ShowJournalPost passes that
// result on as a bool. Dates are held as yyyymmdd integers, with 0 for none chosen.
constexpr MsgItem kJournalPostMsg[] = {
    {100, "هناك بعض القيود ضمن المجال المحدد غير متزنة.", "Some journals within the specified criteria are not balanced."},
    // Our own: the closed-period guard and the inputs.
    {101, "لايمكن تغيير حالة قيود فترة مالية أو عام مالي مقفل.",
     "Journals of a closed fiscal period or year can't change their state."},
    {102, "رقم القيد غير صحيح.", "Incorrect journal number."},
    {103, "التاريخ غير صحيح.", "Incorrect date."},
};

constexpr CatalogueDecl kJournalPostCatalogues[] = {{"Msg", kJournalPostMsg}};

// The values are the positions of the items given to rgScope in the constructor, so both lists
// must keep the same order: item 3, the date range, is kDates.
enum JournalPostScope { kAll, kOne, kNumbers, kDates, kPeriod };

// Takes the yyyymmdd number apart by division: 20240315 gives day 15, month 202403 % 100 = 3 and
// year 2024, shown as 15/03/2024. Zero, no date, gives an empty text.
std::string journalPostDateText(std::int32_t n) {
  if (n == 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", n % 100, n / 100 % 100, n / 10000);
  return text;
}

}  // namespace

const ScreenDef TJournalPost::Def{
    .formClass = "TJournalPost",
    .key = "Journal_Post",
    .english = "Journals revision state",
    .arabic = "إتاحة / إنهاء مراجعة قيد",
    .proc = "JournalPost",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .showing = Showing::Modal,
    .catalogues = kJournalPostCatalogues,
};

TJournalPost::TJournalPost(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(text("إتاحة / إنهاء مراجعة قيد", "Journals revision state"));
  setSize(520, 420);
  web::Panel* body = addWorkArea(*this, "pnlBody");
  State_ = body->add<web::RadioGroup>("rgState");
  State_->setCaption(text("  حالة القيد  ", "  Journal state  "));
  // The order counts: btnOkClick reads item 1 as finalize and anything else as back under
  // revision.
  State_->setItems({text("تحت المراجعة", "Under revision"), text("نهائي", "Finalized")});
  State_->setItemIndex(0);
  Scope_ = body->add<web::RadioGroup>("rgScope");
  Scope_->setItems({text("كل القيود", "All journals"), text("قيد محدد", "Specific journal"),
                    text("مجموعة قيود", "Group of journals"), text("فترة زمنية محددة", "Specific date range"),
                    text("فترة مالية", "Fiscal period")});
  // Set before the handler is connected, so that no change signal can reach ScopeClick while the
  // input pointers it uses are still null. The call at the end of the constructor does the first
  // layout.
  Scope_->setItemIndex(kAll);
  Scope_->changed().connect([this] { ScopeClick(); });
  // One scope a row, its caption beside its own inputs; the rows of the other
  // scopes hide whole, captions included.
  web::FieldGrid* inputs = addFieldGrid(*body, "gridInputs", 1);
  // Records the caption and panel in rows_, so that ScopeClick can hide them together, and returns
  // the panel for the caller to fill. A scope may own several rows: kDates has two.
  auto row = [this, inputs](int scope, std::string label, std::string caption, std::string panel) {
    ScopeRow r{scope, inputs->add<web::Label>(std::move(label), std::move(caption)),
               inputs->add<web::Panel>(std::move(panel))};
    r.inputs->setFlow(web::Flow::Row);
    rows_.push_back(r);
    return r.inputs;
  };
  web::Panel* one = row(kOne, "lblJournal", text("رقم القيد", "Journal no."), "pnlJournal");
  edtJournal_ = one->add<web::Edit>("edtJournal");
  web::Panel* numbers = row(kNumbers, "lblFrom", text("من قيد", "From journal"), "pnlNumbers");
  edtFrom_ = numbers->add<web::Edit>("edtFrom");
  numbers->add<web::Label>("lblTo", text("إلى قيد", "To journal"));
  edtTo_ = numbers->add<web::Edit>("edtTo");
  // The filter only limits what is typed; a box can still be empty, so btnOkClick parses the text
  // itself.
  for (web::Edit* e : {edtJournal_, edtFrom_, edtTo_}) {
    e->setFilter(web::InputFilter::Digits);
    e->setWidth(110);
  }
  web::Panel* from = row(kDates, "lblDateFrom", text("من تاريخ", "From date"), "pnlDateFrom");
  edtDateFrom_ = from->add<web::Edit>("edtDateFrom");
  btnDateFrom_ = from->add<web::Button>("btnDateFrom", text("التقويم", "Calendar"));
  web::Panel* to = row(kDates, "lblDateTo", text("إلى تاريخ", "To date"), "pnlDateTo");
  edtDateTo_ = to->add<web::Edit>("edtDateTo");
  btnDateTo_ = to->add<web::Button>("btnDateTo", text("التقويم", "Calendar"));
  // Read-only because Ok reads dateFrom_ and dateTo_, not these texts. The calendar handlers set
  // the number and the text together; typing would change the text alone.
  for (web::Edit* e : {edtDateFrom_, edtDateTo_}) {
    e->setReadOnly(true);
    e->setWidth(110);
  }
  btnDateFrom_->clicked().connect([this] { btnDateFromClick(); });
  btnDateTo_->clicked().connect([this] { btnDateToClick(); });
  web::Panel* period = row(kPeriod, "lblPeriod", text("الفترة المالية", "Fiscal period"), "pnlPeriod");
  cbPeriod_ = period->add<web::ComboBox>("cbPeriod");
  cbPeriod_->setWidth(260);
  AddOkCancelButtons(*this, "btnOk", text("موافق", "Ok"), "btnCancel", text("إهمال", "Cancel"),
                     [this] { btnOkClick(); });
  ScopeClick();
}

// The answer arrives in a callback, so firm_ and year_ stay 0 until then and btnOkClick does
// nothing while they are. An Ok without a firm or a year counts as a cancel.
void TJournalPost::FxOpen() {
  AskForFirmYear([this](TUniFormAskForFirmYear& ask, int result) {
    if (result != web::mrOk || ask.FirmCode() == 0 || ask.YearCode() == 0) {
      close(web::mrCancel);
      return;
    }
    firm_ = ask.FirmCode();
    year_ = ask.YearCode();
    fillPeriods();
    ScopeClick();
  });
}

// Each item's code is its Period_id, which btnOkClick reads back. The text is the number and the
// dates, such as "3  01/03/2024 - 31/03/2024"; when either date is null the number stands alone.
void TJournalPost::fillPeriods() {
  cbPeriod_->clearItems();
  const db::RecordSet rs = module().Conn.Database().query(
      "SELECT Period_id, Date_start, Date_end FROM Fiscal_Periods WHERE Firm_id = :F AND Year_id = :Y ORDER BY Period_id",
      {{"F", firm_}, {"Y", year_}});
  for (const db::Row& r : rs.rows()) {
    const std::string dates = r[1].isNull() || r[2].isNull()
                                  ? std::string()
                                  : journalPostDateText(r[1].asDateTime().dateNumber()) + " - " +
                                        journalPostDateText(r[2].asDateTime().dateNumber());
    cbPeriod_->addItem(r[0].asInt(), r[0].toText() + "  " + dates);
  }
}

// Sets every input on each call, so it needs no memory of the scope before; with kAll nothing
// matches and all rows are hidden. Nothing is cleared here, and btnOkClick reads only the inputs
// of the chosen scope.
void TJournalPost::ScopeClick() {
  const int scope = Scope_->itemIndex();
  auto show = [](web::Control* c, bool on) { c->setVisible(on); };
  show(edtJournal_, scope == kOne);
  for (web::Control* c : {static_cast<web::Control*>(edtFrom_), static_cast<web::Control*>(edtTo_)})
    show(c, scope == kNumbers);
  for (web::Control* c : {static_cast<web::Control*>(edtDateFrom_), static_cast<web::Control*>(edtDateTo_),
                          static_cast<web::Control*>(btnDateFrom_), static_cast<web::Control*>(btnDateTo_)})
    show(c, scope == kDates);
  show(cbPeriod_, scope == kPeriod);
  for (const ScopeRow& r : rows_) {
    show(r.caption, scope == r.scope);
    show(r.inputs, scope == r.scope);
  }
}

void TJournalPost::btnDateFromClick() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    // An Ok without a date is treated as a cancel: the date chosen earlier stays.
    if (result != web::mrOk || calendar.CalDate == 0) return;
    dateFrom_ = calendar.CalDate;
    edtDateFrom_->setText(journalPostDateText(dateFrom_));
  });
}

void TJournalPost::btnDateToClick() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    if (result != web::mrOk || calendar.CalDate == 0) return;
    dateTo_ = calendar.CalDate;
    edtDateTo_->setText(journalPostDateText(dateTo_));
  });
}

void TJournalPost::btnOkClick() {
  // The right again at the write: it may have been taken away since the screen opened.
  CheckCanOpen(module(), Def.key);
  if (firm_ == 0 || year_ == 0) return;
  JournalSelection selection;
  // Relies on ShowMsgAndAbort not returning: *n is reached only when the trimmed text was a
  // number.
  auto number = [this](web::Edit* e) {
    const auto n = TryStrToInt(TrimBlanks(e->text()));
    if (!n) ShowMsgAndAbort(Msg_.GetItem(102), this);
    return *n;
  };
  switch (Scope_->itemIndex()) {
    case kOne:
      selection.scope = JournalSelection::Scope::One;
      selection.from = number(edtJournal_);
      break;
    case kNumbers:
      selection.scope = JournalSelection::Scope::Numbers;
      selection.from = number(edtFrom_);
      selection.to = number(edtTo_);
      break;
    case kDates:
      // 0 means that the calendar has not set this end yet; the range needs both.
      if (dateFrom_ == 0 || dateTo_ == 0) ShowMsgAndAbort(Msg_.GetItem(103), this);
      selection.scope = JournalSelection::Scope::Dates;
      selection.dateFrom = dateFrom_;
      selection.dateTo = dateTo_;
      break;
    case kPeriod:
      // With no period selected the click ends without a message, and the screen stays as it is.
      if (cbPeriod_->itemIndex() < 0) return;
      selection.scope = JournalSelection::Scope::Period;
      selection.period = static_cast<std::int32_t>(cbPeriod_->itemCode(cbPeriod_->itemIndex()));
      break;
    // kAll lands here: the selection goes on as it was constructed, with no number, date or period
    // set.
    default: break;
  }
  JournalStateChange outcome = JournalStateChange::Changed;
  try {
    outcome = ChangeJournalsState(module().Conn.Database(), {firm_, year_}, selection, State_->itemIndex() == 1);
  } catch (const std::exception& e) {
    ShowMsgAndAbort(e.what(), this);
  }
  // Tested after the try block, so that its handler deals only with failures of the change itself.
  // Closing with mrOk is what tells the caller that journals were changed.
  if (outcome == JournalStateChange::Unbalanced) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (outcome == JournalStateChange::ClosedPeriod) ShowMsgAndAbort(Msg_.GetItem(101), this);
  close(web::mrOk);
}

// The callback keeps its own copy of done, since it may run after this function has returned. An
// empty done is allowed.
void ShowJournalPost(std::function<void(bool changed)> done) {
  OpenScreen<TJournalPost>({}, [done](TJournalPost*, int result) {
    if (done) done(result == web::mrOk);
  });
}
