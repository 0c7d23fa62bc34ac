// TUniFormUtil01: see Form_Util_01.h.
#include "ledger/Form_Util_01.h"

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/DataAdjustment.h"

#include <algorithm>
#include <string>

namespace {
namespace formutil01 {

// Runs AdjustAllBalances as a background job and shows how far it has got. btn_OkClick starts the
// job and a timer; the job publishes its text and position through JobContext, and tmrPollTimer
// reads them back through job_ until the job has ended. The job's code never touches the form or
// its controls. btn_CancelClick asks a running job to stop and leaves it to the timer to report
// the outcome.
constexpr MsgItem kMsg[] = {
    {10, "تصفير جميع الأرصدة لجميع الحسابات", "تصفير جميع الأرصدة لجميع الحسابات"},
    {11, "تجميع الحركات المدينة والدائنة من قيود اليومية وتحديث جدول الأرصدة",
     "تجميع الحركات المدينة والدائنة من قيود اليومية وتحديث جدول الأرصدة"},
    {12, "عدد السجلات الإجمالي = ", "عدد السجلات الإجمالي = "},
    {13, "حساب رصيد أول المدة وآخر المدة لجميع الحسابات", "حساب رصيد أول المدة وآخر المدة لجميع الحسابات"},
    {14, "تم ضبط البيانات.", "The data adjustment has finished."},
    {15, "تم إيقاف ضبط البيانات؛ الأعوام التي لم يصلها بقيت أرصدتها كما كانت.",
     "The data adjustment was stopped; the years it did not reach keep their balances."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

constexpr int kPollMs = 500;

}  // namespace formutil01
}  // namespace

const ScreenDef TUniFormUtil01::Def{
    .formClass = "TUniFormUtil01",
    .key = "Form_Util_01",
    .english = " Adjust data",
    .arabic = " ضبط البيانات",
    .proc = "FormUtil01",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = formutil01::kCatalogues,
};

TUniFormUtil01::TUniFormUtil01(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(" ضبط البيانات");
  setSize(560, 380);
  web::Panel* work = addWorkArea(*this, "pnlWork");
  work->setFlow(web::Flow::Column);
  M_ = work->add<web::Memo>("M");
  M_->setReadOnly(true);
  M_->setAlign(web::Align::Client);
  // The step texts are Arabic in both languages and the end line follows the
  // session: each line takes its own direction.
  M_->setStyleClass("w-line-dir");
  // The row number and the bar under the steps, the bar across the form.
  web::Panel* progress = work->add<web::Panel>("pnlProgress");
  progress->setAlign(web::Align::Bottom);
  progress->setFlow(web::Flow::Column);
  L_ = progress->add<web::Label>("L");
  Bar_ = progress->add<web::ProgressBar>("Bar");
  Bar_->setVisible(false);
  web::Panel* bar = addButtonBar();
  btn_Cancel_ = bar->add<web::Button>("btn_Cancel", text("إهمال", "Cancel"));
  btn_Cancel_->setCancel(true);
  btn_Cancel_->clicked().connect([this] { btn_CancelClick(); });
  btn_Ok_ = bar->add<web::Button>("btn_Ok", text("موافق", "Ok"));
  btn_Ok_->setDefault(true);
  btn_Ok_->clicked().connect([this] { btn_OkClick(); });
  tmrPoll_ = add<web::Timer>("tmrPoll", formutil01::kPollMs);
  // Stays off while there is nothing to poll: btn_OkClick turns it on and tmrPollTimer turns it
  // off when the job has ended.
  tmrPoll_->setEnabled(false);
  tmrPoll_->ticked().connect([this] { tmrPollTimer(); });
}

void TUniFormUtil01::FxOpen() {
  M_->setText({});
  Bar_->setVisible(false);
}

void TUniFormUtil01::btn_OkClick() {
  CheckCanOpen(module(), Def.key);
  // A job that has ended may be replaced by a new one; while one is running a further click does
  // nothing.
  if (job_ && !job_->isEnded()) return;
  const std::optional<db::ConnectParams> database = module().Conn.DataSourceParams();
  if (!database) return;

  JobDef def;
  def.kind = std::string(DataAdjustmentJobKind);
  def.captionEnglish = "Adjust data";
  def.captionArabic = "ضبط البيانات";
  def.exclusive = true;
  def.database = *database;
  // The job keeps copies of the texts: the form may be gone before it ends.
  const std::string texts[] = {Msg_.GetItem(10), Msg_.GetItem(11), Msg_.GetItem(12), Msg_.GetItem(13)};
  JobStart started = ProcessJobs().start(def, [t10 = texts[0], t11 = texts[1], t12 = texts[2],
                                               t13 = texts[3]](JobContext& ctx) {
    std::string memo;
    DataAdjustmentProgress progress;
    // Each step adds a line and publishes the whole text, because the form replaces the memo's
    // content at each poll. Only step 12 carries a number: a total of 36 is appended to its text
    // as 36.
    progress.step = [&](int step, std::int64_t count) {
      const std::string& line = step == 10 ? t10 : step == 11 ? t11 : step == 13 ? t13 : t12;
      memo += (memo.empty() ? "" : "\n") + line + (step == 12 ? std::to_string(count) : std::string());
      ctx.setStep(memo);
    };
    progress.rows = [&](std::int64_t done, std::int64_t total) {
      ctx.setTotal(total);
      ctx.setPosition(done);
    };
    bool stopped = false;
    // The assignment is intended: it keeps the last answer, since AdjustAllBalances returns
    // normally after a cancel and its result does not tell the two endings apart.
    progress.cancelled = [&] { return stopped = ctx.isCancelRequested(); };
    AdjustAllBalances(ctx.connection(), progress);
    // The exception marks the job as cancelled. A cancel that comes after the last firm-year was
    // asked about leaves stopped false, so nothing is thrown for a run that did all its work.
    if (stopped) throw JobCancelled();
  });
  // A refused start leaves job_, the Ok button and the timer as they were, so the user can try
  // again.
  if (!started.started()) {
    ShowMsg(this, started.refusal(isArabic()));
    return;
  }
  job_ = std::move(started.job);
  btn_Ok_->setEnabled(false);
  M_->setText({});
  L_->setCaption({});
  tmrPoll_->setEnabled(true);
  // Polls once at once, so that the first text does not wait 500 ms for the timer.
  tmrPollTimer();
}

// During a run the form stays open, so the user sees the job wind up; once the job has ended, or
// if none was started, the same button closes the form.
void TUniFormUtil01::btn_CancelClick() {
  if (job_ && !job_->isEnded()) {
    job_->cancel();
    return;
  }
  close(web::mrCancel);
}

void TUniFormUtil01::tmrPollTimer() {
  if (!job_) return;
  const JobProgress p = job_->progress();
  M_->setText(p.step);
  // The total is unknown until the rows have been counted, and 0 on an empty table; in both cases
  // the bar stays hidden instead of getting a range from 0 to 0.
  if (p.total > 0) {
    Bar_->setVisible(true);
    Bar_->setRange(0, p.total);
    Bar_->setPosition(p.position);
    L_->setCaption(std::to_string(p.position));
  }
  if (!p.ended()) return;
  // Turned off before the outcome is shown, so that a later tick does not report the same ending
  // again.
  tmrPoll_->setEnabled(false);
  Bar_->setVisible(false);
  btn_Ok_->setEnabled(true);
  switch (p.state) {
    case JobState::Finished: M_->setText(p.step + "\n" + Msg_.GetItem(14)); break;
    case JobState::Cancelled: M_->setText(p.step + "\n" + Msg_.GetItem(15)); break;
    case JobState::Failed:
      AppendLog("FormUtil01: " + p.message);
      ShowMsg(this, p.message);
      break;
    // Listed to complete the switch; a running job has already left at the ended() test.
    case JobState::Running: break;
  }
}
