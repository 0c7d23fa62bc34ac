// TUniFormAskFor: see UniFormAskFor.h.
#include "shell/UniFormAskFor.h"

#include "components/Utils.h"
#include "core/session/Messages.h"

namespace {
namespace askfor {

// Asks for one value in a modal dialog and hands the outcome to the caller's continuation.
// AskForText and AskForInteger set up the same form with a prompt, a starting text and flags, and
// btnOkClick later judges the text by those flags. A refused text brings up a message from this
// table and leaves the dialog open; an accepted one closes it with mrOk.
constexpr MsgItem kFx[] = {
    {1, "من فضلك أدخل البيانات المطلوبة أو إضغط مفتاح [إهمال].",
     "Please enter specified data or press [Cancel] button."},
    {2, "القيمة المدخلة غير صحيحة. من فضلك أدخل رقم بين @1 و @2.",
     "Incorrect number. Please enter number between @1 and @2."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

// "1" rather than "1.0": the bounds are whole numbers.
std::string boundText(double value) { return IntToText(static_cast<std::int64_t>(value)); }

// The first occurrence of `marker` replaced by `value`.
std::string replaceFirst(std::string text, std::string_view marker, std::string_view value) {
  // A text without the marker comes back unchanged.
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

}  // namespace askfor
}  // namespace

const ScreenDef TUniFormAskFor::Def{
    .formClass = "TUniFormAskFor",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = askfor::kCatalogues,
};

TUniFormAskFor::TUniFormAskFor(TUniMainModule& module) : ScreenForm(module, Def), Fx_(catalogue("Fx")) {
  setWidth(420);
  auto* body = add<web::Panel>("pnlBody");
  body->setFlow(web::Flow::Column);
  Prompt_1_ = body->add<web::Label>("Prompt_1");
  Prompt_1_->setWordWrap(true);
  F1_ = body->add<web::Edit>("F1");
  AddOkCancelButtons(*this, "btnOk", text("موافق", "Ok"), "btnCancel", text("إهمال", "Cancel"),
                     [this] { btnOkClick(); });
}

void TUniFormAskFor::SetPrompt(std::string prompt) { Prompt_1_->setCaption(PlainCaption(prompt)); }

void TUniFormAskFor::SetText(std::string text) { F1_->setText(std::move(text)); }

void TUniFormAskFor::btnOkClick() {
  // Focus moves first, so that after a refusal the user is back in the edit.
  F1_->setFocus();
  // Runs before the number check, so a blank integer prompt gets message 1 and not the range
  // message. The steps below rely on ShowMsgAndAbort not returning.
  if (!AllowEmpty && IsBlank(F1_->text())) ShowMsgAndAbort(Fx_.GetItem(1), this);
  if (IsInteger) {
    const std::int64_t value = VarToInt(db::Value(F1_->text()));
    // Both bounds are themselves accepted. With 1 and 12, an entry of 13 is refused and the
    // message ends "between 1 and 12". The 32-bit bounds of AskForInteger are exact as doubles.
    if (!(MinValue <= static_cast<double>(value) && static_cast<double>(value) <= MaxValue)) {
      std::string message = Fx_.GetItem(2);
      message = askfor::replaceFirst(std::move(message), "@1", askfor::boundText(MinValue));
      message = askfor::replaceFirst(std::move(message), "@2", askfor::boundText(MaxValue));
      ShowLocalizedErrorAndAbort(message, this);
    }
    IntegerValue = value;
  }
  close(web::mrOk);
}

void AskForText(AskForDone done, std::string caption, std::string prompt, bool allowEmpty, std::string text) {
  // The setup lambda holds the parameters by reference, so it may run only while this call lasts.
  OpenDialog<TUniFormAskFor>(
      [&](TUniFormAskFor& ask) {
        ask.setCaption(PlainCaption(caption));
        ask.SetPrompt(std::move(prompt));
        ask.AllowEmpty = allowEmpty;
        ask.SetText(std::move(text));
        ask.IsText = true;
      },
      std::move(done));
}

void AskForInteger(AskForDone done, std::string caption, std::string prompt, std::int32_t value,
                   std::int32_t minimum, std::int32_t maximum) {
  OpenDialog<TUniFormAskFor>(
      [&](TUniFormAskFor& ask) {
        ask.setCaption(PlainCaption(caption));
        ask.SetPrompt(std::move(prompt));
        ask.AllowEmpty = false;
        // The starting value is not compared with the bounds here; OK judges it like typed text.
        ask.SetText(std::to_string(value));
        ask.IsInteger = true;
        ask.MinValue = minimum;
        ask.MaxValue = maximum;
      },
      std::move(done));
}
