// TAppAbout: see App_About.h.
#include "shell/App_About.h"

#include <stdexcept>
#include <string>

#include "core/session/MainModule.h"
#include "core/session/ServerModule.h"
#include "platform/web/Session.h"

// Builds a small modal box with the program title and version and shows it for a session. The
// constructor lays out the labels and connects the two ways of closing: the button gives mrOk, a
// plain Escape gives mrCancel. ShowAppAbout finds the session's module, creates the form on it,
// then calls prepare and showModal in that order.
const ScreenDef TAppAbout::Def{.formClass = "TAppAbout", .right = OpenRight::None, .showing = Showing::Modal};

TAppAbout::TAppAbout(TUniMainModule& module) : ScreenForm(module, Def) {
  setCaption(text("معلومات", "About"));
  add<web::Panel>("UniPanel1", text("معلومات", "About"))->setAlign(web::Align::Top);
  web::Panel* body = add<web::Panel>("pnlBody");
  body->setFlow(web::Flow::Column);
  auto* product = body->add<web::Label>("lblProductName", std::string(EnglishProgramTitle));
  // The label is the English title in both session languages; the Arabic one is carried by the
  // hint.
  product->setHint(std::string(ArabicProgramTitle));
  product->setBold(true);
  auto* title2 = body->add<web::Label>("lblTitle2", std::string(EnglishProgramTitle));
  title2->setHint(std::string(ArabicProgramTitle));
  auto* version = body->add<web::Label>("lblVersion", "Ver: " + std::string(AppVersionText));
  version->setHint("الإصدار: " + std::string(AppVersionText));
  btnOk_ = addButtonBar()->add<web::Button>("btnOk", text("موافق", "Ok"));
  btnOk_->setDefault(true);
  btnOk_->clicked().connect([this] { close(web::mrOk); });
  keyPressed().connect([this](web::KeyEvent& key) {
    if (key.key == "Escape" && !key.shift && !key.ctrl && !key.alt) {
      key.handled = true;
      close(web::mrCancel);
    } else if (key.key == "Escape") {
      // Marked as handled although nothing closes, so Shift+Escape, for example, is consumed here.
      key.handled = true;  // Escape with a modifier leaves the box open
    }
  });
}

TAppAbout& ShowAppAbout(web::Session& session) {
  TUniMainModule* module = session.moduleAs<TUniMainModule>();
  // Checked before the form is created, because its constructor takes the module by reference.
  if (module == nullptr) throw std::logic_error("the about box needs the session module");
  TAppAbout* about = session.createForm<TAppAbout>(*module);
  about->prepare();
  about->showModal();
  return *about;
}
