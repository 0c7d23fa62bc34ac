// Forms: the windows of a session, each the root of a control tree.
//
// A screen derives from Form, builds its controls in its constructor and is
// handed to its session (Session::addForm / createForm), which owns it. Its
// lifecycle:
//
//   created --show()/showModal()/showMain()--> shown --close(result)--> closing
//      |                                                                 |
//      '---------------------- close() (never shown) --------------------+--> freed
//
// Invariants:
//  1. A form is freed only after the handler that closed it has returned:
//     closing runs the closed() handlers and then the modal continuation (once)
//     at the end of the current handler, and only then the session frees the
//     form. So a form may close itself from its own handler, and the
//     continuation receives a live form whose fields it can read.
//  2. The continuation of a modal form runs at most once; a form freed with its
//     session runs none.
//  3. The browser gets a form once ("create" with the whole tree) and after
//     that only its changes: properties that changed, children added or
//     removed, and finally "destroy".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/web/Control.h"

namespace web {

class Session;

// Modal results the platform hands to continuations.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A form's reading order: the session's, or fixed.
enum class Direction { Inherit, LeftToRight, RightToLeft };

class Form : public Container {
public:
  using Continuation = std::function<void(Form& form, int modalResult)>;

  // `className` is what the browser renders as data-form (the screen's class,
  // such as "TLoginForm").
  Form(std::string name, std::string className);
  ~Form() override;

  const char* typeName() const override { return "form"; }
  const std::string& className() const { return className_; }

  // The owning session. Precondition: the form was added to a session.
  Session& session() const;
  bool hasSession() const { return session_ != nullptr; }

  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  void setDirection(Direction direction);
  Direction direction() const { return direction_; }
  // A window that fills the browser's viewport whatever its size, for views
  // that need every pixel (a report's pages). The main form always does.
  void setMaximized(bool maximized);
  bool isMaximized() const { return maximized_; }
  // Right to left after resolving Inherit against the session.
  bool isRightToLeft() const;

  // Shows the form as a window over the page.
  void show();
  // Shows the form modally: the forms under it take no events until it
  // closes; then `continuation` receives the form and its modal result.
  void showModal(Continuation continuation = {});
  // Shows the form as the whole page (the session's main form).
  void showMain();
  // Closes the form with `modalResult` (see invariant 1). A form that was
  // never shown is freed at the end of the event as well. Closing twice, or
  // closing the main form, does nothing.
  void close(int modalResult = mrCancel);

  int modalResult() const { return modalResult_; }
  bool isShown() const { return shown_; }
  bool isModal() const { return modal_; }
  bool isMain() const { return main_; }
  bool isClosing() const { return closing_; }

  // A key of the browser's form-level keys (Enter, Escape, F1..F12, with their
  // modifiers). A handler that takes the key sets KeyEvent::handled; else
  // Enter clicks the default button, Escape the cancel button, or closes a
  // modal form with mrCancel.
  Signal<KeyEvent&>& keyPressed() { return keyPressed_; }
  // Fired when the form closes, before the continuation.
  Signal<int>& closed() { return closed_; }
  // The form came to the front again: the user returned to it from another
  // window, or the window in front of it closed and handed the keyboard
  // back. Not fired when it is first shown. While a handler is connected the
  // browser reports it.
  Signal<>& activated() { return activated_; }

  // The control with this id on this form, nullptr when there is none.
  Control* findById(std::string_view id) const;

protected:
  enum : unsigned { kPropCaption = kContainerNextProp, kPropDirection, kPropMaximized, kFormNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  // The browser's close button was pressed. Default: close(mrCancel).
  virtual void closeRequested();
  // A form-level key that no keyPressed() handler took.
  virtual void defaultKeyAction(KeyEvent& key);

private:
  friend class Container;
  friend class Control;
  friend class Session;
  friend class Renderer;
  friend class Dispatcher;

  struct StructureChange {
    bool added;             // true: child added, false: removed
    Control* control;       // added: the child (still attached when rendered)
    std::string removedId;  // removed: its id
  };

  void attachSubtree(Control& root);
  void detachSubtree(Control& root);
  void noteDirty(Control& control);
  void takeKey(KeyEvent& key);

  std::string className_;
  std::string caption_;
  Direction direction_ = Direction::Inherit;
  bool maximized_ = false;
  Session* session_ = nullptr;
  long long nextControlId_ = 0;
  std::unordered_map<std::string, Control*> byId_;
  std::vector<Control*> dirtyList_;
  std::vector<StructureChange> structure_;

  bool shown_ = false;
  bool modal_ = false;
  bool main_ = false;
  bool closing_ = false;
  bool createdOnClient_ = false;
  int modalResult_ = mrNone;
  long long shownSeq_ = 0;  // order of showing, for the topmost modal
  Continuation continuation_;
  EventSignal<KeyEvent&> keyPressed_{this};
  EventSignal<> activated_{this};
  Signal<int> closed_;
};

}  // namespace web
