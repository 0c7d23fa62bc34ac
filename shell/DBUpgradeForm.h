// The upgrade form TDBUpgrade ("DBUpgrade", one per session while it runs):
// the page shows it, its progress bar Prog filling it, while the session's
// database is brought to the current schema.
//
//   shown (Prog at 0, TimerRun on) --first tick--> RunUpgrade: Prog follows
//   the work --> closed --> the continuation gets the result
//
// An event's reply reaches the page only when the event ends, so the form is
// shown by one event and the upgrade runs in the next, the tick of TimerRun
// that the page sends at once: the form stays on the page (under the busy
// mask) for as long as the upgrade takes.
//
// Invariants:
//  1. The upgrade runs once: the tick switches the timer off before it starts.
//  2. The form cannot be closed by the user (close button, Escape) before
//     the upgrade has run; it closes itself afterwards, and only then does
//     the continuation run.
#pragma once

#include <functional>

#include "platform/web/Form.h"
#include "platform/web/Timer.h"

class TUniMainModule;

class TDBUpgrade : public web::Form {
public:
  // Receives whether the upgrade succeeded (TUniMainModule::UpgradeDatabase).
  using Done = std::function<void(bool ok)>;

  // A form for `module`'s session (the module must outlive it).
  TDBUpgrade(TUniMainModule& module, Done done);

  // Shows the form modally; the upgrade starts with the timer's first tick.
  void ShowUpgrade();
  // Runs the upgrade on the module's Conn now, Prog following it, then closes
  // the form; the continuation then hands the result to `done`.
  void RunUpgrade();

  web::ProgressBar* Prog = nullptr;
  web::Timer* TimerRun = nullptr;

protected:
  void closeRequested() override;
  void defaultKeyAction(web::KeyEvent& key) override;

private:
  TUniMainModule& module_;
  Done done_;
  bool ok_ = false;
};
