// The posting screens' shared form: see SisterPostScreen.h.
#include "integration/SisterPostScreen.h"

#include "components/IntDate.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"
#include "shell/UniFormCalendar.h"

namespace {
namespace sisterpost {

// Lets the user choose a period and the kinds of vouchers of a sister system, then runs the
// posting as a background job and follows it. The constructor builds the controls from a table of
// kinds, each tied to a flag of the run record. Ok leads through Button_Click's checks to
// StartPosting, which fills the record with RunRecord and starts the job. From then on worker_
// holds the job and the timer drives PollTimer, which moves the bar and, when the job ends, drops
// it and shows the result.
constexpr MsgItem kFx[] = {
    {5, "تم ترحيل السجلات بنجاح", "Records posted successfully"},
    {6, "قم باختيار نوع واحد على الاقل", "Please check one type at least"},
    {7, "من فضلك راجع (خيارات الربط بالمحاسبة) في شاشة الخيارات العامة", "Please check [link to accounts] options"},
};
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

constexpr int kPollMs = 500;
constexpr std::string_view kFinished = "تمت العمليةProcess finished";

struct KindDef {
  const char* name;
  const char* english;
  const char* arabic;
  // A pointer to the flag this kind raises, so RunRecord can set it through the table without a
  // branch per kind.
  bool TTreadRec::*field;
};

// The order matters here and in the stock table: the constructor puts the first half in the left
// column and the rest in the right one.
constexpr KindDef kHotelKinds[] = {
    {"C2", "Sales Invoices", "فواتير المبيعات", &TTreadRec::Sales_Invoices},
    {"c3", "Customers payment", "سندات قبض العملاء", &TTreadRec::Customers_payment},
    {"c4", "Customers outlay", "سندات صرف العملاء", &TTreadRec::Customers_outlay},
    {"c5", "Customers adjust", "سندات تسوية العملاء", &TTreadRec::Customers_adjust},
};
constexpr KindDef kStockKinds[] = {
    {"C1", "Sales Invoices", "فواتير المبيعات", &TTreadRec::C1Sales_Invoices},
    {"C2", "Sales rejections", "مرتجع المبيعات", &TTreadRec::C2Sales_rejections},
    {"c3", "Customers payment", "سندات قبض العملاء", &TTreadRec::c3Customers_payment},
    {"c4", "Customers outlay", "سندات صرف العملاء", &TTreadRec::c4Customers_outlay},
    {"c5", "Customers adjust", "سندات تسوية العملاء", &TTreadRec::c5Customers_adjust},
    {"c6", "Purchase Invoices", "فواتير المشتريات", &TTreadRec::c6Purchase_Invoices},
    {"c7", "Purchase Rejections", "مرتجع المشتريات", &TTreadRec::c7Purchase_rejections},
    {"c8", "Vendors outlay", "سندات صرف الموردين", &TTreadRec::c8Vendors_outlay},
    {"c9", "Vendors payment", "سندات قبض الموردين", &TTreadRec::c9Vendors_payment},
    {"c10", "Vendors adjust", "سندات تسوية الموردين", &TTreadRec::c10Vendors_adjust},
};

bool linkOf(const TSetupDataRec& s, SisterSystem system) {
  switch (system) {
    case SisterSystem::Hotel: return s.ISLinkToHotel;
    case SisterSystem::Stock: return s.ISLinkToStock;
    case SisterSystem::Pharmacy: break;
  }
  return s.ISLinkToPharmacy;
}

// A box in the calling session that does not end the event.
void showBox(std::string_view text, bool error, bool arabic) {
  // Without a current session there is nowhere to show the box, and the text is dropped.
  if (web::Session* s = web::Session::current())
    s->showBox(error ? ErrorMessageBox(text, arabic) : InfoMessageBox(text, arabic));
}

}  // namespace sisterpost
}  // namespace

std::span<const CatalogueDecl> SisterPostCatalogues() { return sisterpost::kCatalogues; }

TSisterPostScreen::TSisterPostScreen(TUniMainModule& module, const ScreenDef& def, SisterSystem system)
    : ScreenForm(module, def), system_(system), Fx_(catalogue("Fx")) {
  using namespace sisterpost;
  setCaption(text(def.arabic, def.english));
  setSize(520, 460);
  // The hotel screen checks its link against the record as it was when it opened.
  if (system_ == SisterSystem::Hotel) setupCopy_ = module.Setup;
  web::Panel* work = addWorkArea(*this, "pnlWork");
  work->setFlow(web::Flow::Column);
  // The hotel's kinds start at C2 and leave C1 free for this box; the other systems use C1 for a
  // kind, so their range box is C0.
  DateRange_ = work->add<web::CheckBox>(system_ == SisterSystem::Hotel ? "C1" : "C0", text("فترة", "Date range"));
  DateRange_->changed().connect([this] { DateRangeClick(); });
  PF_Date_ = work->add<web::Panel>("PF_Date");
  web::FieldGrid* dates = addFieldGrid(*PF_Date_, "grdDates", 2);
  btn_From_ = dates->add<web::Button>("btn_From", text("من", "From"));
  XFrom_ = dates->add<web::Label>("XFrom");
  btn_fromH_ = dates->add<web::Button>("btn_fromH", "H");
  XFromH_ = dates->add<web::Label>("XFromH");
  btn_to_ = dates->add<web::Button>("btn_to", text("إلى", "To"));
  XTo_ = dates->add<web::Label>("XTo");
  btn_ToH_ = dates->add<web::Button>("btn_ToH", "H");
  XToH_ = dates->add<web::Label>("XToH");
  btn_From_->clicked().connect([this] { btn_From_OnButtonClick(); });
  btn_fromH_->clicked().connect([this] { btn_fromH_OnButtonClick(); });
  btn_to_->clicked().connect([this] { btn_to_OnButtonClick(); });
  btn_ToH_->clicked().connect([this] { btn_ToH_OnButtonClick(); });
  // Matches the unticked range box; DateRangeClick keeps the two in step afterwards.
  PF_Date_->setEnabled(false);

  P0_ = work->add<web::Panel>("P0");
  P0_->setFlow(web::Flow::Column);
  CAll_ = P0_->add<web::CheckBox>("CAll", text("اختيار الكل", "Select all"));
  CAll_->setHint("اختيار الكل");
  CAll_->changed().connect([this] { CALL_Click(); });
  const std::span<const KindDef> kinds =
      system_ == SisterSystem::Hotel ? std::span<const KindDef>(kHotelKinds) : std::span<const KindDef>(kStockKinds);
  // Two columns, so that every kind shows: the customers' kinds, then the
  // vendors' (the hotel's four split alike).
  web::Panel* columns = P0_->add<web::Panel>("pnlKinds");
  columns->setFlow(web::Flow::Row);
  web::Panel* column[] = {columns->add<web::Panel>("pnlKinds1"), columns->add<web::Panel>("pnlKinds2")};
  for (web::Panel* c : column) c->setFlow(web::Flow::Column);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const KindDef& k = kinds[i];
    // The added 1 gives the left column the extra box of an odd count. Ten stock kinds give (10 +
    // 1) / 2 = 5, so boxes 0 to 4 go left and 5 to 9 right; four hotel kinds give 2 and 2.
    web::CheckBox* box = column[i < (kinds.size() + 1) / 2 ? 0 : 1]->add<web::CheckBox>(k.name, text(k.arabic, k.english));
    box->setHint(k.arabic);
    // Outside the hotel screen, a change to a single kind takes back "Select all", which would
    // otherwise still count for every kind in RunRecord.
    if (system_ != SisterSystem::Hotel) box->changed().connect([this] { Check_Click(); });
    kinds_.push_back({box, k.field});
  }
  Bar_ = work->add<web::ProgressBar>("Bar");
  Bar_->setRange(0, 0);
  Bar_->setPosition(0);

  web::Panel* bar = addButtonBar();
  btnCancel_ = bar->add<web::Button>("btnCancel", text("إهمال", "Cancel"));
  btnCancel_->setCancel(true);
  btnCancel_->clicked().connect([this] { Button_Click(false); });
  btnOk_ = bar->add<web::Button>("btnOk", text("موافق", "Ok"));
  btnOk_->setDefault(true);
  btnOk_->clicked().connect([this] { Button_Click(true); });
  Poll_ = add<web::Timer>("Poll", kPollMs);
  // Stays off until StartPosting has a job to follow.
  Poll_->setEnabled(false);
  Poll_->ticked().connect([this] { PollTimer(); });
}

void TSisterPostScreen::DateRangeClick() { PF_Date_->setEnabled(DateRange_->isChecked()); }

void TSisterPostScreen::CALL_Click() {
  // Copies the state both ways: ticking "Select all" ticks each kind, unticking it clears them.
  for (KindBox& k : kinds_) k.box->setChecked(CAll_->isChecked());
}

void TSisterPostScreen::Check_Click() { CAll_->setChecked(false); }

// Serves the four date buttons: `to` picks the end of the period, `hijri` the calendar shown. The
// choice arrives later in the callback, not when this method returns.
void TSisterPostScreen::chooseDate(bool to, bool hijri) {
  ShowCalendar(
      [this, to](TTUniFormCalendar& calendar, int result) {
        // A cancelled calendar or an empty date leaves the earlier choice and its labels as they
        // were.
        if (result != web::mrOk || calendar.CalDate == 0) return;
        const IntDate chosen(calendar.CalDate);
        // Whichever calendar was used, the date is converted to both: the Gregorian number is kept
        // for the run, and both labels of that end are updated together.
        const std::int32_t gregorian = chosen.toGregorian().number(), hijriDate = chosen.toHijri().number();
        (to ? to_ : from_) = gregorian;
        (to ? XTo_ : XFrom_)->setCaption(DateNumToText(gregorian));
        (to ? XToH_ : XFromH_)->setCaption(DateNumToText(hijriDate));
      },
      hijri);
}

void TSisterPostScreen::btn_From_OnButtonClick() { chooseDate(false, false); }
void TSisterPostScreen::btn_fromH_OnButtonClick() { chooseDate(false, true); }
void TSisterPostScreen::btn_to_OnButtonClick() { chooseDate(true, false); }
void TSisterPostScreen::btn_ToH_OnButtonClick() { chooseDate(true, true); }

// Collects what the run needs from the form and the session into one record. It can end the event
// with a message, so it must run before anything is started.
TTreadRec TSisterPostScreen::RunRecord() {
  TTreadRec r;
  r.AOwner = false;
  r.puser_ID_ = module().UserInfo.User_id;
  r.Setup_Options = system_ == SisterSystem::Hotel ? setupCopy_ : module().Setup;
  r.StartPath = module().ServerFolder;
  r.DataFolder = module().DataFolder;
  r.IsArabic = isArabic();
  const std::int32_t today = IntDate::today().number();
  // Without a range, the period is today alone, both ends set to the same number.
  r.DateFrom = today;
  r.DateTo = today;
  if (DateRange_->isChecked()) {
    // A date button never confirmed holds no date.
    if (from_ == 0 || to_ == 0) ShowMsgAndAbort(text("التاريخ غير صحيح.", "Incorrect date."), this);
    r.DateFrom = from_;
    r.DateTo = to_;
    // The hotel's record carries the dates without this flag.
    if (system_ != SisterSystem::Hotel) r.C0Daterange = true;
  }
  for (const KindBox& k : kinds_)
    if (k.box->isChecked() || CAll_->isChecked()) r.*(k.field) = true;
  r.IsStock = system_ == SisterSystem::Stock;
  r.ISPharmacy = system_ == SisterSystem::Pharmacy;
  r.IsHotel = system_ == SisterSystem::Hotel;
  return r;
}

void TSisterPostScreen::Button_Click(bool ok) {
  if (!ok) {
    close(web::mrCancel);
    return;
  }
  // The right is checked at each Ok, before the options are looked at, and not at Cancel, which
  // has already returned.
  CheckCanOpen(module(), def().key);
  // A job is still being followed, so a further Ok does nothing instead of starting a second
  // posting.
  if (worker_) return;
  // Must be the same record that RunRecord hands to the job; otherwise the link would be checked
  // against one set of options and the posting run with another.
  const TSetupDataRec& setup = system_ == SisterSystem::Hotel ? setupCopy_ : module().Setup;
  if (!sisterpost::linkOf(setup, system_)) ShowInfoAndAbort(Fx_.GetItem(7), this);
  const bool anyKind =
      CAll_->isChecked() || std::any_of(kinds_.begin(), kinds_.end(), [](const KindBox& k) { return k.box->isChecked(); });
  if (!anyKind) ShowInfoAndAbort(Fx_.GetItem(6), this);
  StartPosting();
}

void TSisterPostScreen::StartPosting() {
  const TTreadRec rec = RunRecord();
  const std::optional<db::ConnectParams> books = module().Conn.DataSourceParams();
  // The code below relies on this call not returning, since it dereferences books.
  if (!books) ShowMsgAndAbort(text("لا يوجد اتصال بقاعدة البيانات.", "There is no connection to the database."), this);
  Bar_->setRange(0, 0);
  Bar_->setPosition(0);
  JobStart started = StartSisterPosting(ProcessJobs(), rec, *books, workerOptions);
  if (!started.started()) {
    // The log gets the refusal in English whatever the user's language; the box follows the
    // user's.
    AppendLog("PostTrans:" + started.refusal(false));
    ShowMsgAndAbort(started.refusal(isArabic()), this);
  }
  // Set only once the job has really started, since Button_Click and PollTimer take a non-null
  // worker_ as a posting in progress.
  worker_ = std::move(started.job);
  btnOk_->setEnabled(false);
  btnCancel_->setEnabled(true);
  Poll_->setEnabled(true);
}

void TSisterPostScreen::PollTimer() {
  // A tick that arrives after the job was dropped has nothing to read.
  if (!worker_) return;
  // Kept as a local value because its state and message are still read after worker_ has been
  // released below.
  const JobProgress p = worker_->progress();
  Bar_->setRange(0, p.total);
  Bar_->setPosition(p.position);
  // Tested after the bar is updated, so the last position shows even when the job has ended.
  if (!p.ended()) return;
  // The timer stops and the job is released before any box is shown, so the end of a job is
  // reported once.
  Poll_->setEnabled(false);
  worker_.reset();
  switch (p.state) {
    case JobState::Finished:
      sisterpost::showBox(std::string(sisterpost::kFinished) + "\n" + p.message, false, isArabic());
      break;
    case JobState::Failed:
      AppendLog("PostTrans:" + p.message);
      sisterpost::showBox(p.message, true, isArabic());
      break;
    // A cancelled job ends without a box or a log line.
    case JobState::Cancelled:
    case JobState::Running: break;
  }
}
