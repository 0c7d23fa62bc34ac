// The library's message routines (see Dialogs.h).
#include "components/Dialogs.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/web/Abandon.h"
#include "platform/web/Form.h"
#include "platform/web/Session.h"

namespace {

// Compared without regard to case and as the whole text: "OPERATION ABORTED" matches, while
// "Operation aborted." with its full stop is 18 characters against 17 and is shown like any other
// error.
constexpr std::string_view kSilentAbort = "Operation aborted";

bool isSilentAbortText(std::string_view text) {
  // The size test must come first: std::equal gets no end for the second range and would read past
  // kSilentAbort on a longer text.
  return text.size() == kSilentAbort.size() &&
         std::equal(text.begin(), text.end(), kSilentAbort.begin(), [](char a, char b) {
           // std::tolower is undefined for negative values other than EOF, and the bytes of UTF-8
           // Arabic text are negative where char is signed, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

web::BoxKind boxKind(TxMsgKind kind) {
  switch (kind) {
    case TxMsgKind::Question: return web::BoxKind::Question;
    case TxMsgKind::Error: return web::BoxKind::Error;
    // Leaves the switch for the shared return, which also gives any value outside the enumerators
    // the information icon.
    case TxMsgKind::Information: break;
  }
  return web::BoxKind::Information;
}

web::MessageBox makeBox(TxMsgKind kind, std::string_view caption, std::string_view text, bool yesNo, bool defaultYes,
                        bool rightToLeft) {
  web::MessageBox box;
  box.kind = boxKind(kind);
  box.caption = std::string(caption);
  box.text = std::string(text);
  box.rightToLeft = rightToLeft;
  // `defaultYes` counts only for a question; with OK alone it is ignored, so the `true` passed by
  // the error routines has no effect.
  if (yesNo) {
    box.buttons = {{web::BoxResult::Yes, rightToLeft ? "نعم" : "Yes"}, {web::BoxResult::No, rightToLeft ? "لا" : "No"}};
    box.defaultButton = defaultYes ? web::BoxResult::Yes : web::BoxResult::No;
  } else {
    box.buttons = {{web::BoxResult::Ok, rightToLeft ? "موافق" : "Ok"}};
    box.defaultButton = web::BoxResult::Ok;
  }
  return box;
}

void show(web::MessageBox box) {
  if (web::Session* s = web::Session::current()) s->showBox(std::move(box));
}

// True only when the browser answered Yes.
bool askYes(web::MessageBox box) {
  web::Session* s = web::Session::current();
  // Without a session the answer is No even when `defaultYes` is true, so callers must treat false
  // as "not confirmed" rather than "the user refused".
  if (!s) return false;
  return s->ask(std::move(box)) == web::BoxResult::Yes;
}

}  // namespace

web::MessageBox T11FormMsgBox(TxMsgKind kind, std::string_view caption, std::string_view text, bool yesNo,
                              bool defaultYes, BiDiMode mode) {
  const bool rtl = mode == BiDiMode::RightToLeft;
  web::MessageBox box = makeBox(kind, caption, text, yesNo, defaultYes, rtl);
  // Set only here, so a right-to-left box from ScriptBox does not get bold text from this code.
  box.boldText = rtl;
  return box;
}

web::MessageBox ScriptBox(TxMsgKind kind, std::string_view arabicCaption, std::string_view otherCaption,
                          std::string_view text, bool yesNo, bool defaultYes) {
  // Only `text` is examined, so one Arabic letter in it switches the caption, the buttons and the
  // layout together.
  const bool arabic = HasArabicLetters(text);
  return makeBox(kind, arabic ? arabicCaption : otherCaption, text, yesNo, defaultYes, arabic);
}

// ---- dialog routines -------------------------------------------------------

void ShowError(std::string_view message, web::Control* focusTarget) {
  // Only the dialog routines filter this text; ErrorBox shows it.
  if (isSilentAbortText(message)) return;
  web::Session* s = web::Session::current();
  if (!s) return;
  web::MessageBox box = T11FormMsgBox(TxMsgKind::Error, BiDiText("خطأ", "Error"), message, false, true, LibraryBiDiMode);
  // A control without a form has no form id to be found by later, so its box is shown without a
  // focus step.
  if (!focusTarget || !focusTarget->form()) {
    s->showBox(std::move(box));
    return;
  }
  // The target is found again by its ids when the box closes: its form may
  // have been freed meanwhile, and then nothing gets the focus.
  const std::string formId = focusTarget->form()->id();
  const std::string controlId = focusTarget->id();
  s->showBox(std::move(box), [s, formId, controlId](web::BoxResult) {
    web::Form* form = s->findFormById(formId);
    if (web::Control* target = form ? form->findById(controlId) : nullptr) target->setFocus();
  });
}

void ShowErrorAbort(std::string_view message, web::Control* focusTarget) {
  ShowError(message, focusTarget);
  // Thrown even when ShowError showed nothing, so the silent abort text still ends the event.
  throw web::Abandon();
}

bool Sure(std::string_view message, bool defaultYes) {
  // With English fixed texts, "Delete the file?" is asked as "Delete the file? Are you sure?".
  const std::string text = std::string(message) + " " + BiDiText("هل أنت متأكد؟", "Are you sure?");
  return askYes(T11FormMsgBox(TxMsgKind::Question, BiDiText("تنبيه", "Alert"), text, true, defaultYes, LibraryBiDiMode));
}

bool SelectYes(std::string_view message, bool defaultYes) {
  return askYes(
      T11FormMsgBox(TxMsgKind::Question, BiDiText("تنبيه", "Alert"), message, true, defaultYes, LibraryBiDiMode));
}

// ---- box routines ----------------------------------------------------------

void ErrorBox(std::string_view message) { show(ScriptBox(TxMsgKind::Error, " خطأ ", " Error ", message, false, true)); }

void ErrorBoxAbort(std::string_view message) {
  ErrorBox(message);
  throw web::Abandon();
}

bool SureBox(std::string_view message, bool defaultYes) {
  // The suffix is in the message's own script, so ScriptBox, which tests the joined text again,
  // reaches the same result and the caption matches the question.
  const bool arabic = HasArabicLetters(message);
  const std::string text = std::string(message) + "\r\n" + (arabic ? "هل أنت متأكد ؟" : "Are you sure ?");
  return askYes(ScriptBox(TxMsgKind::Question, " تنبيه ", " Alert ", text, true, defaultYes));
}

bool SelectYesBox(std::string_view message, bool defaultYes) {
  return askYes(ScriptBox(TxMsgKind::Question, " تنبيه ", " Alert ", message, true, defaultYes));
}

void BiDiErrorBox(std::string_view arabicText, std::string_view englishText, BiDiMode readingOrder) {
  // `readingOrder` only picks the text; the caption and layout still follow the script of the
  // picked text, so an `arabicText` without Arabic letters appears in an English box.
  ErrorBox(readingOrder == BiDiMode::RightToLeft ? arabicText : englishText);
}

void BiDiErrorBoxAbort(std::string_view arabicText, std::string_view englishText, BiDiMode readingOrder) {
  BiDiErrorBox(arabicText, englishText, readingOrder);
  throw web::Abandon();
}
