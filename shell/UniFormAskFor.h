// The value prompt TUniFormAskFor (no screen key, no procedure): one edit
// under a caption and a prompt, for a required text (AskForText) or an
// integer within bounds (AskForInteger).
//
//   AskForInteger([](TUniFormAskFor& ask, int result) {
//     if (result == web::mrOk) use(ask.IntegerValue);
//   }, caption, prompt, 1, 1, 12);
//
//   shown --OK, text refused--> shown (message 1 or 2)
//         --OK, text accepted-> closed OK
//         --Cancel / Escape---> closed Cancel
//
// Invariants:
//  1. OK of an integer prompt closes only with a number within the bounds,
//     kept in IntegerValue: the caller never parses the text again.
//  2. OK of a text prompt without AllowEmpty closes only with a text that
//     is not blank.
//  3. Without a logged-in user the prompt closes at once (Cancel).
#pragma once

#include <cstdint>
#include <string>

#include "core/session/Screen.h"
#include "platform/web/Controls.h"
#include "shell/DialogKit.h"

class TUniFormAskFor : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TUniFormAskFor(TUniMainModule& module);

  void btnOkClick();

  // The text of F1 (what the continuation of AskForText reads).
  const std::string& Text() const { return F1_->text(); }
  void SetPrompt(std::string prompt);
  void SetText(std::string text);

  bool AllowEmpty = false;
  bool IsText = false;
  bool IsInteger = false;
  double MinValue = 0;
  double MaxValue = 0;
  // The number OK accepted (integer prompts).
  std::int64_t IntegerValue = 0;

private:
  Tx60MsgHolder& Fx_;
  web::Label* Prompt_1_ = nullptr;
  web::Edit* F1_ = nullptr;
};

using AskForDone = DialogDone<TUniFormAskFor>;

// A required text (or any text when `allowEmpty`), F1 starting with `text`.
void AskForText(AskForDone done, std::string caption, std::string prompt, bool allowEmpty, std::string text);
// An integer from `minimum` to `maximum`, F1 starting with `value`.
void AskForInteger(AskForDone done, std::string caption, std::string prompt, std::int32_t value,
                   std::int32_t minimum, std::int32_t maximum);
