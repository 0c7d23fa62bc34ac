// The report view form; see FormUrlView.h.
#include "core/FormUrlView.h"

TFormUrlView::TFormUrlView() : web::Form("FormUrlView", "TFormUrlView") {
  setCaption("Report");
  setSize(MinWidth, MinHeight);
  // A page must be readable: the view covers the whole browser window.
  setMaximized(true);
  // Laid out as designed in both languages: the close button stays at the right.
  setDirection(web::Direction::LeftToRight);

  TopPanel = add<web::Panel>("TopPanel");
  TopPanel->setAlign(web::Align::Top);
  btnClose = TopPanel->add<web::Button>("btnClose", "×");
  btnClose->setAlign(web::Align::End);
  btnClose->setHint("خروج [ESC]");
  btnClose->setCancel(true);
  btnClose->clicked().connect([this] { close(web::mrCancel); });

  URLFrame = add<web::UrlFrame>("URLFrame");
  URLFrame->setAlign(web::Align::Client);
}

void TFormUrlView::UniFormCreate(bool userLoggedIn) {
  if (!userLoggedIn) close(web::mrCancel);
}

void TFormUrlView::UniFormShow() {
  if (!isClosing()) show();
}
