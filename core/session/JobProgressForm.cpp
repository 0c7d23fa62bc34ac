// The job progress window (see JobProgressForm.h).
#include "core/session/JobProgressForm.h"

#include "platform/web/Session.h"

#include <algorithm>

namespace {
// Lets a session watch a background job by polling it every 500 ms and copying its progress into a
// label and a bar. The first poll that finds the job over stops the timer, closes the window and
// then calls the ended callback. Cancelling only asks the job to stop; the window stays until a
// later poll sees the end.
constexpr int kPollMs = 500;
}

TJobProgressForm::TJobProgressForm(std::shared_ptr<Job> job, std::string caption, bool isArabic, Ended onEnded)
    : web::Form("JobProgress", "TJobProgressForm"), job_(std::move(job)), onEnded_(std::move(onEnded)) {
  setCaption(std::move(caption));
  setFlow(web::Flow::Column);
  lblStep_ = add<web::Label>("lblStep");
  lblStep_->setWordWrap(true);
  Prog_ = add<web::ProgressBar>("Prog");
  Prog_->setWidth(320);
  btnCancel_ = add<web::Button>("btnCancel", isArabic ? "إلغاء" : "Cancel");
  btnCancel_->setCancel(true);
  btnCancel_->clicked().connect([this] { btnCancelClick(); });
  tmrPoll_ = add<web::Timer>("tmrPoll", kPollMs);
  tmrPoll_->ticked().connect([this] { Refresh(); });
}

void TJobProgressForm::btnCancelClick() {
  job_->cancel();
  btnCancel_->setEnabled(false);
}

void TJobProgressForm::Refresh() {
  if (ended_) return;
  // One snapshot serves the whole poll, so the text, the bar and the end state belong together.
  const JobProgress p = job_->progress();
  lblStep_->setCaption(p.step);
  // An unknown total shows as an empty bar until the job names one.
  Prog_->setRange(0, std::max<std::int64_t>(p.total, 1));
  Prog_->setPosition(p.total > 0 ? p.position : 0);
  if (!p.ended()) return;
  // Set before close() and the callback, so a Refresh reached from either returns at once and the
  // callback runs once.
  ended_ = true;
  tmrPoll_->setEnabled(false);
  close(p.state == JobState::Finished ? web::mrOk : web::mrCancel);
  if (onEnded_) onEnded_(p);
}

TJobProgressForm& ShowJobProgress(web::Session& session, std::shared_ptr<Job> job, std::string caption,
                                  bool isArabic, TJobProgressForm::Ended onEnded, bool modal) {
  auto* form = session.createForm<TJobProgressForm>(std::move(job), std::move(caption), isArabic, std::move(onEnded));
  if (modal)
    form->showModal();
  else
    form->show();
  form->Refresh();  // a job that is already over closes the window at once
  return *form;
}
