// The component library's message routines: the dialog routines (ShowError,
// ShowErrorAbort, Sure, SelectYes), whose box is the library's message dialog
// TT11FormMsg, and the box routines (ErrorBox, ..., BiDiErrorBoxAbort).
//
// Every routine shows its box in the browser of the session whose event the
// calling thread serves (web::Session::current()); nothing is ever shown on
// the server. A question parks the handler until the browser answers and
// returns true only for Yes; any other way of closing the box gives false.
//
// Invariants:
//  1. The routines keep no state; a box belongs to the session that raised it.
//  2. Off a session's event (a worker, start-up) nothing is shown and a
//     question answers false: no Yes was given.
//  3. The abandoning variants always end the event with web::Abandon after
//     queueing their box, so the box still reaches the browser.
//  4. The dialog routines take their fixed texts from LibraryBiDiMode (English
//     in every session); the box routines from the script of their text.
#pragma once

#include <string_view>

#include "components/Utils.h"
#include "platform/web/MessageBox.h"

namespace web {
class Control;
}

// The icon kinds of TT11FormMsg.
enum class TxMsgKind { Question = 0, Error = 1, Information = 2 };

// ---- dialog routines (fixed texts by LibraryBiDiMode) ----------------------

// An error box with an OK button. The text "Operation aborted" (any letter
// case), the platform's silent abort, shows nothing. When the box has been
// closed, `focusTarget` (when given and still on its form) gets the focus.
void ShowError(std::string_view message, web::Control* focusTarget = nullptr);
// ShowError, then abandons the event.
[[noreturn]] void ShowErrorAbort(std::string_view message, web::Control* focusTarget = nullptr);
// Asks message + " Are you sure?" with Yes and No; Enter answers Yes when
// `defaultYes`, else No. True only on Yes.
bool Sure(std::string_view message, bool defaultYes = true);
// Asks the message itself with Yes and No; as Sure otherwise.
bool SelectYes(std::string_view message, bool defaultYes = true);

// ---- box routines (language by the script of the text) ---------------------

void ErrorBox(std::string_view message);
[[noreturn]] void ErrorBoxAbort(std::string_view message);
// Asks message + CR LF + "Are you sure ?" (Arabic text: "هل أنت متأكد ؟").
bool SureBox(std::string_view message, bool defaultYes = true);
bool SelectYesBox(std::string_view message, bool defaultYes = true);
// An error box with the Arabic text when `readingOrder` is right to left,
// else the English text.
void BiDiErrorBox(std::string_view arabicText, std::string_view englishText, BiDiMode readingOrder);
[[noreturn]] void BiDiErrorBoxAbort(std::string_view arabicText, std::string_view englishText, BiDiMode readingOrder);

// ---- the boxes themselves ---------------------------------------------------

// The box of TT11FormMsg: `kind`'s icon; OK alone, or Yes and No with the
// default chosen by `defaultYes`; captions and layout of `mode` (right to
// left: Arabic button captions, bold text).
web::MessageBox T11FormMsgBox(TxMsgKind kind, std::string_view caption, std::string_view text, bool yesNo,
                              bool defaultYes, BiDiMode mode);
// The box of the box routines: captioned and laid out by the script of
// `text` (`arabicCaption` when it holds Arabic letters, else `otherCaption`).
web::MessageBox ScriptBox(TxMsgKind kind, std::string_view arabicCaption, std::string_view otherCaption,
                          std::string_view text, bool yesNo, bool defaultYes);
