// The posting screens of the three sister systems share this form: the
// document kinds, an optional date range, Ok that starts a posting run as a
// background job, and a progress bar that a timer moves.
//
//   ready --Ok (link on, a kind ticked, the system's run not going
//   |          here or in another process)--> running (Ok disabled, Poll on)
//   |                                           | Poll: Bar <- the job's progress
//   |                                           v
//   |                         finished (Poll off; the run's closing text:
//   |                         all posted, the counts left by reason, or the failure)
//   +--Cancel (any state)--> closed; a running job goes on to its end.
//
// Invariants:
//  1. Rights: Open of the screen key, checked by the open routine and again
//     by Ok on the server.
//  2. One run per system and accounting database at a time, across
//     processes (an exclusive job kind); a refused start starts nothing and
//     leaves no reservation; the job releases its claim at every end.
//  3. The screen only reads the job; the job keeps copies of everything it
//     needs and never touches the session, its settings or its firm.
#pragma once

#include "core/session/Jobs.h"
#include "core/session/Screen.h"
#include "integration/SisterPosting.h"
#include "platform/web/Timer.h"

#include <memory>
#include <vector>

class TSisterPostScreen : public ScreenForm {
public:
  TSisterPostScreen(TUniMainModule& module, const ScreenDef& def, SisterSystem system);

  void Button_Click(bool ok);
  void CALL_Click();
  void Check_Click();
  void DateRangeClick();
  void btn_From_OnButtonClick();
  void btn_fromH_OnButtonClick();
  void btn_to_OnButtonClick();
  void btn_ToH_OnButtonClick();
  // One poll of the running job, as the timer does it.
  void PollTimer();
  // Fills the run record (the start routine's first steps).
  TTreadRec RunRecord();
  void StartPosting();

  const std::shared_ptr<Job>& worker() const { return worker_; }
  SisterSystem system() const { return system_; }
  // The dates the buttons keep (0: none chosen).
  std::int32_t dateFrom() const { return from_; }
  std::int32_t dateTo() const { return to_; }
  // Knobs of the runs this screen starts (tests).
  WorkerOptions workerOptions;

private:
  struct KindBox {
    web::CheckBox* box;
    bool TTreadRec::*field;
  };
  void chooseDate(bool to, bool hijri);

  SisterSystem system_;
  Tx60MsgHolder& Fx_;
  TSetupDataRec setupCopy_;  // the hotel screen's copy, taken at create
  web::CheckBox* DateRange_ = nullptr;
  web::Panel* PF_Date_ = nullptr;
  web::Button *btn_From_ = nullptr, *btn_to_ = nullptr, *btn_fromH_ = nullptr, *btn_ToH_ = nullptr;
  web::Label *XFrom_ = nullptr, *XTo_ = nullptr, *XFromH_ = nullptr, *XToH_ = nullptr;
  web::Panel* P0_ = nullptr;
  web::CheckBox* CAll_ = nullptr;
  std::vector<KindBox> kinds_;
  web::ProgressBar* Bar_ = nullptr;
  web::Button* btnOk_ = nullptr;
  web::Button* btnCancel_ = nullptr;
  web::Timer* Poll_ = nullptr;
  std::int32_t from_ = 0, to_ = 0;  // Gregorian date numbers
  std::shared_ptr<Job> worker_;
};

// The posting screens' catalogue ("Fx") items.
std::span<const CatalogueDecl> SisterPostCatalogues();
