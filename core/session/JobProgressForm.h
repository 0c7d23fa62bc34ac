// A small window that follows one background job: its step text and a
// progress bar, moved by a timer that reads the job's progress, and a
// "Cancel" button. When the job ends the window closes and hands the end
// state to its caller, on the session's own thread.
//
//   shown --tick (job running)--> bar and step updated
//         --tick (job ended)--> closed (mrOk finished, mrCancel otherwise)
//                               --> onEnded(progress)
//
// Invariants:
//  1. The window only reads the job (under the job's lock); the job never
//     touches the window, so the job goes on when the window or its session
//     is gone.
//  2. onEnded runs exactly once, from a timer tick of a live window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/session/Jobs.h"
#include "platform/web/Controls.h"
#include "platform/web/Form.h"
#include "platform/web/Timer.h"

class TJobProgressForm : public web::Form {
public:
  using Ended = std::function<void(const JobProgress& end)>;

  TJobProgressForm(std::shared_ptr<Job> job, std::string caption, bool isArabic, Ended onEnded);

  const std::shared_ptr<Job>& job() const { return job_; }
  // One poll of the job, as the timer does it.
  void Refresh();

private:
  void btnCancelClick();

  std::shared_ptr<Job> job_;
  Ended onEnded_;
  bool ended_ = false;
  web::Label* lblStep_ = nullptr;
  web::ProgressBar* Prog_ = nullptr;
  web::Button* btnCancel_ = nullptr;
  web::Timer* tmrPoll_ = nullptr;
};

// Shows the window for `job` over the session's page (modal when asked).
TJobProgressForm& ShowJobProgress(web::Session& session, std::shared_ptr<Job> job, std::string caption,
                                  bool isArabic, TJobProgressForm::Ended onEnded, bool modal = false);
