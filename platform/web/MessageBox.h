// Message boxes shown in a session's browser.
//
// A box is plain data: the session sends it with the reply to the current
// event and the browser shows it over everything else. A box that someone
// waits for (a callback, or a question that parks its handler) is answered by
// a request of its own; the answer is the result of the button pressed, or
// BoxResult::Closed when the box was closed any other way (Escape, its close
// button).
#pragma once

#include <string>
#include <vector>

namespace web {

enum class BoxKind { Error, Information, Question, Warning };

// The numbers follow the platform's modal results, so they can be compared
// with a form's modal result where that is convenient.
enum class BoxResult : int { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, Closed = 8 };

struct BoxButton {
  BoxResult result = BoxResult::Ok;
  std::string caption;
};

struct MessageBox {
  BoxKind kind = BoxKind::Information;
  std::string caption;
  std::string text;                 // line breaks (CR LF or LF) are kept
  std::vector<BoxButton> buttons;   // empty: one "OK" button
  BoxResult defaultButton = BoxResult::None;  // None: the first button
  bool rightToLeft = false;         // layout, and right-aligned text
  bool boldText = false;
};

// The result Enter gives: the default button when the box has it, else the
// first button.
BoxResult defaultResult(const MessageBox& box);

}  // namespace web
