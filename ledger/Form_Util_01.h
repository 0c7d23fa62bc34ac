// Screen key Form_Util_01, procedure "FormUtil01": the data adjustment. It
// rebuilds the per-period balances of every account of every firm and
// fiscal year from the journal lines (AdjustAllBalances) as a background
// job, and follows the job with a timer.
//
//   idle --Ok--> running (job started; Ok disabled, Cancel stops the job)
//    ^             | timer: memo <- step texts, L <- rows done, Bar <- rows of total
//    +--- job ended (finished, cancelled or failed: the end is shown) <--+
//
// Invariants:
//  1. Rights: Open of Form_Util_01, checked by the open routine and again by Ok.
//  2. One run at a time per database, whatever the session or process (an
//     exclusive job kind); a refused start starts nothing.
//  3. The job works on a connection of its own and never touches this form;
//     the form only reads its progress. Closing the form leaves the job
//     running to its end.
#pragma once

#include "core/session/Jobs.h"
#include "core/session/Screen.h"
#include "platform/web/Timer.h"

#include <memory>

// The job kind of the data adjustment (exclusive per database).
inline constexpr std::string_view DataAdjustmentJobKind = "data-adjustment";

class TUniFormUtil01 : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TUniFormUtil01(TUniMainModule& module);

  void FxOpen() override;
  void btn_OkClick();
  void btn_CancelClick();
  // One poll of the running job, as the timer does it.
  void tmrPollTimer();
  const std::shared_ptr<Job>& job() const { return job_; }

private:
  Tx60MsgHolder& Msg_;
  web::Memo* M_ = nullptr;
  web::Label* L_ = nullptr;
  web::ProgressBar* Bar_ = nullptr;
  web::Button* btn_Ok_ = nullptr;
  web::Button* btn_Cancel_ = nullptr;
  web::Timer* tmrPoll_ = nullptr;
  std::shared_ptr<Job> job_;
};
