// TFormUrlView: the form that shows a report's PDF in the browser (no screen
// key, no procedure: ShowReport opens it). A URL frame fills the form under a
// top panel with a close button at the right (Escape presses it).
//
//   created --UniFormCreate(no user)--> closing (freed at the end of the event)
//   created --UniFormCreate(user)--> ready --UniFormShow--> shown --btnClose / Escape--> freed
//
// The view fills the browser window (a maximized window), so the PDF's pages
// are read at the size of the page behind it and never overflow it; the
// minimum size is what it keeps where a runtime cannot maximize.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Controls.h"
#include "platform/web/UrlFrame.h"

class TFormUrlView : public ScreenForm {
public:
  static const ScreenDef Def;
  static constexpr int MinWidth = 800;
  static constexpr int MinHeight = 426;

  explicit TFormUrlView(TUniMainModule& module);

  // The create handler: closes the form at once when no user is logged in.
  // Precondition: the form was added to its session.
  void UniFormCreate(bool userLoggedIn);
  // Shows the form left to right in both languages; not modal (the page
  // behind stays usable) unless a modal window is open, in front of which it
  // shows as a modal window of its own.
  void UniFormShow();

  web::Panel* TopPanel = nullptr;
  web::Button* btnClose = nullptr;
  web::UrlFrame* URLFrame = nullptr;
};
