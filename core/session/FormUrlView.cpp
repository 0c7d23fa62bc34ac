// The report view form; see FormUrlView.h.
#include "core/session/FormUrlView.h"

#include "platform/web/Session.h"

const ScreenDef TFormUrlView::Def{.formClass = "TFormUrlView", .right = OpenRight::None};

TFormUrlView::TFormUrlView(TUniMainModule& module) : ScreenForm(module, Def) {
  setCaption("Report");
  setSize(MinWidth, MinHeight);
  // A page must be readable: the view covers the whole browser window.
  setMaximized(true);

  TopPanel = addToolbar(*this, "TopPanel");
  btnClose = TopPanel->add<web::Button>("btnClose", "×");
  btnClose->setAlign(web::Align::End);
  btnClose->setHint(text("خروج [ESC]", "Close [ESC]"));
  btnClose->setCancel(true);
  btnClose->clicked().connect([this] { close(web::mrCancel); });

  URLFrame = addWorkArea(*this, "pnlFrame")->add<web::UrlFrame>("URLFrame");
  URLFrame->setAlign(web::Align::Client);
}

void TFormUrlView::UniFormCreate(bool userLoggedIn) {
  if (!userLoggedIn) close(web::mrCancel);
}

void TFormUrlView::UniFormShow() {
  if (isClosing()) return;
  // Laid out as designed in both languages: the close button stays at the
  // right. Set here because preparing the form gives it the session's.
  setDirection(web::Direction::LeftToRight);
  // Printed from a modal window (a report's parameter form), the view comes
  // in front of it as a modal window of its own: a modal window takes every
  // event and key until it closes, so a modeless view over it could neither
  // be closed nor take Escape, which went to the form underneath.
  if (session().topModal()) showModal();
  else show();
}
