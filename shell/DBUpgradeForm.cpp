// The upgrade form; see DBUpgradeForm.h.
#include "shell/DBUpgradeForm.h"

#include <utility>

#include "core/session/MainModule.h"

namespace {

// The page sends the first tick as soon as it has shown the form.
constexpr int kStartDelayMs = 50;

}  // namespace

TDBUpgrade::TDBUpgrade(TUniMainModule& module, Done done)
    : web::Form("DBUpgrade", "TDBUpgrade"), module_(module), done_(std::move(done)) {
  setCaption("DBUpgrade");
  Prog = add<web::ProgressBar>("Prog");
  Prog->setAlign(web::Align::Client);
  Prog->setRange(0, 100);
  TimerRun = add<web::Timer>("TimerRun", kStartDelayMs);
  TimerRun->ticked().connect([this] {
    TimerRun->setEnabled(false);
    RunUpgrade();
  });
}

void TDBUpgrade::ShowUpgrade() {
  Prog->setPosition(0);
  showModal([this](web::Form&, int) {
    if (done_) done_(ok_);
  });
}

void TDBUpgrade::RunUpgrade() {
  Prog->setPosition(0);
  ok_ = module_.RunSchemaUpgrade([this](int percent) { Prog->setPosition(percent); });
  close(web::mrOk);
}

void TDBUpgrade::closeRequested() {}

void TDBUpgrade::defaultKeyAction(web::KeyEvent& key) { key.handled = true; }
