// TAppAbout: see App_About.h.
#include "shell/App_About.h"

#include <string>

#include "core/MainModule.h"
#include "core/ServerModule.h"
#include "platform/web/Session.h"

TAppAbout::TAppAbout(bool isArabic) : web::Form("AppAbout", "TAppAbout") {
  setCaption(isArabic ? "معلومات" : "About");
  setFlow(web::Flow::Column);
  add<web::Label>("UniPanel1", isArabic ? "معلومات" : "About");
  auto* product = add<web::Label>("lblProductName", std::string(EnglishProgramTitle));
  product->setHint(std::string(ArabicProgramTitle));
  auto* title2 = add<web::Label>("lblTitle2", std::string(EnglishProgramTitle));
  title2->setHint(std::string(ArabicProgramTitle));
  auto* version = add<web::Label>("lblVersion", "Ver: " + std::string(AppVersionText));
  version->setHint("الإصدار: " + std::string(AppVersionText));
  btnOk_ = add<web::Button>("btnOk", isArabic ? "موافق" : "Ok");
  btnOk_->setDefault(true);
  btnOk_->clicked().connect([this] { close(web::mrOk); });
  keyPressed().connect([this](web::KeyEvent& key) {
    if (key.key == "Escape" && !key.shift && !key.ctrl && !key.alt) {
      key.handled = true;
      close(web::mrCancel);
    } else if (key.key == "Escape") {
      key.handled = true;  // Escape with a modifier leaves the box open
    }
  });
}

TAppAbout& ShowAppAbout(web::Session& session) {
  const TUniMainModule* module = session.moduleAs<TUniMainModule>();
  TAppAbout* about = session.createForm<TAppAbout>(module ? module->IsArabic : session.isRightToLeft());
  about->showModal();
  return *about;
}
