// The component library's edit and label controls (see X11Controls.h).
#include "components/X11Controls.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/Dialogs.h"
#include "components/X60DataStore.h"
#include "platform/web/Form.h"

namespace {

// Shown in place of a value that cannot be written out: a number that is not finite, or a date
// outside the years 1 to 9999.
constexpr const char* kErrorText = "#Error#";
// Days from 1899-12-30 (the day count's zero) to 1970-01-01.
constexpr double kEpochDays = 25569.0;
// 24 * 60 * 60 * 1000. Divides milliseconds into the day count, whose whole part is the day and
// whose fraction is the time of day.
constexpr double kMsPerDay = 86400000.0;

// `b` is a bit position, not a mask: the kProp... constants passed here are bit numbers.
bool bit(web::Control::Props mask, unsigned b) { return (mask >> b) & 1u; }

// Widths of the fixed sizes 1..6; 0 for a free width.
int fixedWidth(std::int32_t size) { return size >= 1 && size <= 6 ? 101 + 104 * (size - 1) : 0; }

// Line style for the label's frame. CSS has no dash-dot borders, so psDashDot falls back to dashed
// and psDashDotDot to dotted. psSolid leaves the switch and shares the final return with a value
// outside the enumeration.
const char* penName(TxPenStyle s) {
  switch (s) {
    case psDash: return "dashed";
    case psDot: return "dotted";
    case psDashDot: return "dashed";
    case psDashDotDot: return "dotted";
    case psClear: return "none";
    case psSolid: break;
  }
  return "solid";
}

// Strips spaces only; tabs and line breaks stay. A text of spaces comes back empty, which the
// callers use as their test for blank.
std::string trimmedText(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return std::string(t);
}

// The "hh:nn" format unless only a date is wanted.
std::string_view dateFormat(bool withTime) { return withTime ? "dd/mm/yyyy hh:nn:ss" : "dd/mm/yyyy"; }

// Parses "Ctrl+Shift+F3" into a key and its modifiers.
web::KeyEvent parseHotKey(std::string_view text) {
  // Each pass cuts one modifier off the front: "Ctrl+Shift+F3" sets ctrl, then shift, and leaves
  // "F3" as the key.
  web::KeyEvent k;
  while (true) {
    const std::size_t plus = text.find('+');
    // A "+" at the very end belongs to the key, not to a modifier: "Ctrl++" loses "Ctrl+" in the
    // first pass and stops here with "+" as the key.
    if (plus == std::string_view::npos || plus + 1 >= text.size()) break;
    const std::string_view mod = text.substr(0, plus);
    // The spelling must match exactly, letter case included; another word before a "+" is dropped
    // without setting anything.
    if (mod == "Ctrl") k.ctrl = true;
    else if (mod == "Shift") k.shift = true;
    else if (mod == "Alt") k.alt = true;
    text.remove_prefix(plus + 1);
  }
  k.key = std::string(text);
  return k;
}

}  // namespace

// The lowest byte is red, then green, then blue, the reverse of the CSS order: 255 gives "#ff0000"
// and 16711680 gives "#0000ff". The top byte is ignored. The buffer holds exactly "#", six digits
// and the closing zero.
std::string ColorToCss(std::int32_t color) {
  const auto c = static_cast<std::uint32_t>(color);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// ---- typed readings ------------------------------------------------------------

std::int64_t TextAsInteger(std::string_view text) {
  const std::string t = trimmedText(web::asciiNumber(text));
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be one integer that fits 64 bits. "12a" stops at the "a" and gives 0, as
  // do an empty text and an overflow, so the caller cannot tell these from a typed 0.
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return v;
}

// A text that does not parse and a Null both read as 0.0.
double TextAsFloat(std::string_view text) {
  const auto v = web::parseFieldText(text, db::FieldType::Float);
  return v && !v->isNull() ? v->asDouble() : 0.0;
}

// Turns the text into days since 1899-12-30. 1970-01-02 12:00 is 129600000 ms, so 1.5 + 25569 =
// 25570.5 with the time and 25570 without. Text that is empty or no date gives 0.0, the value
// DateTimeAsText writes as an empty text.
double TextAsDateTime(std::string_view text, bool withTime) {
  const auto v = web::parseFieldText(text, db::FieldType::DateTime, dateFormat(withTime));
  if (!v || v->isNull()) return 0.0;
  const double days = static_cast<double>(v->asDateTime().millis()) / kMsPerDay + kEpochDays;
  // Rounds down rather than toward zero, so that a moment before 1899-12-30, whose count is
  // negative, still falls on its own day: -0.25 becomes -1.
  return withTime ? days : std::floor(days);
}

std::string DateTimeAsText(double value, bool withTime) {
  // 0.0 stands for "no date", so the day 1899-12-30 at midnight cannot be shown.
  if (value == 0.0) return {};
  if (!std::isfinite(value)) return kErrorText;
  // Rounds to the nearest millisecond because a day fraction is seldom exact in binary; cutting it
  // off could show a time one second early.
  const double ms = std::round((value - kEpochDays) * kMsPerDay);
  const auto dt = db::DateTime::fromMillis(static_cast<std::int64_t>(ms));
  const db::DateTime::Parts p = dt.parts();
  if (p.year < 1 || p.year > 9999 || std::fabs(ms) > 9.0e15) return kErrorText;
  return web::formatFieldValue(db::Value(withTime ? dt : dt.dateOnly()), db::FieldType::DateTime,
                               withTime ? "dd/mm/yyyy hh:nn:ss" : "dd/mm/yyyy");
}

// ---- Tx11CustomLabel ---------------------------------------------------------------

Tx11CustomLabel::Tx11CustomLabel(std::string name) : web::Label(std::move(name)) {
  setSize(101, 21);
  fontE_.Charset = ARABIC_CHARSET;
}

// Both languages' captions are kept, but only the one for the current direction is shown; the
// other waits until SetBiDiMode switches to it. The fonts work the same way.
void Tx11CustomLabel::Set_Caption_a(std::string caption) {
  captionA_ = std::move(caption);
  if (bidi_ == BiDiMode::RightToLeft) setCaption(captionA_);
}

void Tx11CustomLabel::Set_Caption_e(std::string caption) {
  captionE_ = std::move(caption);
  if (bidi_ == BiDiMode::LeftToRight) setCaption(captionE_);
}

void Tx11CustomLabel::Set_Font_a(TxFont font) {
  fontA_ = std::move(font);
  if (bidi_ == BiDiMode::RightToLeft) SetFont(fontA_);
}

void Tx11CustomLabel::Set_Font_e(TxFont font) {
  fontE_ = std::move(font);
  if (bidi_ == BiDiMode::LeftToRight) SetFont(fontE_);
}

void Tx11CustomLabel::SetFont(TxFont font) {
  setProp(font_, std::move(font), kPropLook);
}

// Chooses by the library-wide direction, not by the label's own bidi_, which follows the form in
// syncBeforeRender.
void Tx11CustomLabel::Loaded() { SetFont(LibraryBiDiMode == BiDiMode::RightToLeft ? fontA_ : fontE_); }

void Tx11CustomLabel::SetBiDiMode(BiDiMode mode) {
  bidi_ = mode;
  // Marked here because the early return below may skip the caption and font, while the "dir"
  // property must still reach the browser.
  markDirty(kPropLook);
  const bool rtl = mode == BiDiMode::RightToLeft;
  const std::string& caption = rtl ? captionA_ : captionE_;
  // A label without a caption for this direction keeps the caption and font it already shows.
  if (trimmedText(caption).empty()) return;
  setCaption(caption);
  SetFont(rtl ? fontA_ : fontE_);
}

// Follows the form's direction. The comparison keeps an unchanged label from being marked dirty at
// every render.
void Tx11CustomLabel::syncBeforeRender() {
  if (!form()) return;
  const BiDiMode mode = form()->isRightToLeft() ? BiDiMode::RightToLeft : BiDiMode::LeftToRight;
  if (mode != bidi_) SetBiDiMode(mode);
}

// Defines a setter that marks the look dirty only when the value really changes. The parameter
// takes its type from the member, so the two cannot drift apart.
#define X11_SETTER(Name, member)             \
  void Tx11CustomLabel::Name(decltype(member) v) { \
    if (member == v) return;                 \
    member = v;                              \
    markDirty(kPropLook);                    \
  }
X11_SETTER(Set_TextStyle, textStyle_)
X11_SETTER(Set_TextShade, textShade_)
X11_SETTER(Set_TextShadowPos, shadowPos_)
X11_SETTER(Set_Rectangle, rectangle_)
X11_SETTER(Set_RectColor, rectColor_)
X11_SETTER(Set_RectStyle, rectStyle_)
X11_SETTER(SetColor, color_)
X11_SETTER(SetTransparent, transparent_)
X11_SETTER(SetLayout, layout_)
X11_SETTER(SetAutoSize, autoSize_)
X11_SETTER(SetShowAccelChar, showAccel_)
#undef X11_SETTER

void Tx11CustomLabel::writeProps(web::PropWriter& out, Props mask) const {
  web::Label::writeProps(out, mask);
  // The look travels as one group: a change to one of these properties writes them all again.
  if (!bit(mask, kPropLook)) return;
  out.text("dir", bidi_ == BiDiMode::RightToLeft ? "rtl" : "ltr");
  out.text("font", font_.Name);
  out.integer("fontSize", font_.Size);
  out.text("color", ColorToCss(font_.Color));
  out.flag("fontBold", font_.Bold);
  out.flag("fontItalic", font_.Italic);
  // An empty text means no background of its own.
  out.text("bg", transparent_ ? "" : ColorToCss(color_));
  out.text("textStyle", textStyle_ == Tx3D ? "3d" : (textStyle_ == TxShadow ? "shadow" : ""));
  out.text("shade", ColorToCss(textShade_));
  out.integer("shadowPos", shadowPos_);
  // Style and colour in one text, such as "dashed #ff0000"; empty when no frame is wanted.
  out.text("frame", rectangle_ ? std::string(penName(rectStyle_)) + " " + ColorToCss(rectColor_) : "");
  out.text("layout", layout_ == tlTop ? "top" : (layout_ == tlBottom ? "bottom" : "center"));
  out.flag("autoSize", autoSize_);
}

// ---- Tx11dbText ------------------------------------------------------------------------

Tx11dbText::Tx11dbText(std::string name) : Tx11CustomLabel(std::move(name)) {
  SetAutoSize(false);
  SetShowAccelChar(false);
}

// Keeps the pointer and reads through it at each render, so the dataset must outlive its use here.
void Tx11dbText::SetDataSource(db::DataSet* dataSet) { dataSet_ = dataSet; }

void Tx11dbText::Set_DataField_a(std::string field) {
  fieldA_ = std::move(field);
  if (GetBiDiMode() == BiDiMode::RightToLeft) field_ = fieldA_;
}

void Tx11dbText::Set_DataField_e(std::string field) {
  fieldE_ = std::move(field);
  if (GetBiDiMode() == BiDiMode::LeftToRight) field_ = fieldE_;
}

void Tx11dbText::SetBiDiMode(BiDiMode mode) {
  Tx11CustomLabel::SetBiDiMode(mode);
  const std::string& field = mode == BiDiMode::RightToLeft ? fieldA_ : fieldE_;
  // A blank field name for this direction leaves the current field in use, as a blank caption does
  // in the base class.
  if (!trimmedText(field).empty()) field_ = field;
}

void Tx11dbText::syncBeforeRender() {
  // Must run first: a change of direction may set the language caption, which would overwrite the
  // field's value if it came after.
  Tx11CustomLabel::syncBeforeRender();
  web::FieldLink link;
  link.bind(dataSet_, field_);
  setCaption(web::formatFieldValue(link.value(), link.type()));
}

// ---- Tx11Edit -----------------------------------------------------------------------

Tx11Edit::Tx11Edit(std::string name) : web::NumberEdit(std::move(name)) {
  // Starts as a plain text edit; Set_DataEntry turns number entry on.
  setNumeric(false);
  setSize(101, 21);
}

// Sizes 1 to 6 impose a width, for example 2 gives 101 + 104 = 205. Another value leaves the
// present width and lets SetWidth work freely again.
void Tx11Edit::Set_FixedSize(std::int32_t size) {
  fixedSize_ = size;
  if (const int w = fixedWidth(size)) setWidth(w);
}

// While a fixed size is in force the requested width is ignored.
void Tx11Edit::SetWidth(int width) { setWidth(fixedWidth(fixedSize_) ? fixedWidth(fixedSize_) : width); }

void Tx11Edit::Set_ColorEnabled(std::int32_t color) {
  setProp(colorEnabled_, color, kPropLook);
}

void Tx11Edit::Set_ColorDisabled(std::int32_t color) {
  setProp(colorDisabled_, color, kPropLook);
}

void Tx11Edit::Set_DataEntry(TxDataEntry entry) {
  dataEntry_ = entry;
  setFilter(entry == DeInteger ? web::InputFilter::Integer
                               : (entry == DeFloat ? web::InputFilter::Decimal : web::InputFilter::Any));
  setNumeric(entry != DeAnything);
  // liveEvents() depends on the entry kind, so the browser's list of events has to be sent again.
  markDirty(kPropEvents);
}

void Tx11Edit::writeProps(web::PropWriter& out, Props mask) const {
  web::NumberEdit::writeProps(out, mask);
  // The background depends on the enabled state too, so it is also written when only that has
  // changed.
  if (bit(mask, kPropLook) || bit(mask, kPropEnabled))
    out.text("bg", ColorToCss(isEnabled() ? colorEnabled_ : colorDisabled_));
  if (bit(mask, kPropLook)) {
    out.flag("nav", true);
    out.text("font", "Microsoft Sans Serif");
    out.integer("fontSize", 8);
  }
}

// A typed edit checks its number when the user leaves it.
std::string Tx11Edit::liveEvents() const {
  return dataEntry_ != DeAnything ? "change" : web::NumberEdit::liveEvents();
}

// Checks a typed number before the change is announced. A blank text passes, since an empty edit
// is allowed.
void Tx11Edit::fireChanged() {
  const std::string t = trimmedText(text());
  if (!t.empty() && dataEntry_ != DeAnything) {
    bool ok;
    if (dataEntry_ == DeInteger) {
      std::int64_t v = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      ok = ec == std::errc() && end == t.data() + t.size();
    } else {
      ok = web::parseFieldText(t, db::FieldType::Float).has_value();
    }
    if (!ok) {
      ShowError(BiDiText("الرقم غير صحيح.", "Incorrect number."), this);
      // Leaves without calling the base class, so the change is not passed on; the wrong text
      // stays in the edit for the user to correct.
      return;
    }
  }
  web::NumberEdit::fireChanged();
}

std::int64_t Tx11Edit::AsInteger() const { return TextAsInteger(text()); }
void Tx11Edit::SetAsInteger(std::int64_t value) { setText(std::to_string(value)); }
double Tx11Edit::AsFloat() const { return TextAsFloat(text()); }
void Tx11Edit::SetAsFloat(double value) { setText(std::isfinite(value) ? FloatToText(value) : kErrorText); }
double Tx11Edit::AsDate() const { return TextAsDateTime(text(), false); }
// A value of 0.0 empties the edit.
void Tx11Edit::SetAsDate(double value) { setText(DateTimeAsText(value, false)); }
double Tx11Edit::AsDateTime() const { return TextAsDateTime(text(), true); }
void Tx11Edit::SetAsDateTime(double value) { setText(DateTimeAsText(value, true)); }
bool Tx11Edit::IsEmpty() const { return trimmedText(text()).empty(); }

// ---- Tx11dbEdit ---------------------------------------------------------------------

Tx11dbEdit::Tx11dbEdit(std::string name, db::DataSet* dataSet, std::string field)
    : web::DBEdit(std::move(name), dataSet, std::move(field)) {
  setSize(101, 21);
  // The field's text starts at the reading side: right in a right-to-left
  // edit, left otherwise.
  setTextAlign(web::TextAlign::Start);
}

void Tx11dbEdit::Set_FixedSize(std::int32_t size) {
  fixedSize_ = size;
  if (const int w = fixedWidth(size)) setWidth(w);
}

// Same rule as Tx11Edit: a fixed size of 1 to 6 wins over the requested width.
void Tx11dbEdit::SetWidth(int width) { setWidth(fixedWidth(fixedSize_) ? fixedWidth(fixedSize_) : width); }

void Tx11dbEdit::Set_ColorEnabled(std::int32_t color) {
  setProp(colorEnabled_, color, kPropLook);
}

void Tx11dbEdit::Set_ColorDisabled(std::int32_t color) {
  setProp(colorDisabled_, color, kPropLook);
}

void Tx11dbEdit::writeProps(web::PropWriter& out, Props mask) const {
  web::DBEdit::writeProps(out, mask);
  // Written on either bit, because enabling or disabling the edit switches between the two
  // colours.
  if (bit(mask, kPropLook) || bit(mask, kPropEnabled))
    out.text("bg", ColorToCss(isEnabled() ? colorEnabled_ : colorDisabled_));
  if (bit(mask, kPropLook)) {
    out.flag("nav", true);
    out.text("font", "Microsoft Sans Serif");
    out.integer("fontSize", 8);
  }
}

// ---- Tx60Edit ---------------------------------------------------------------------

Tx60Edit::Tx60Edit(std::string name) : web::NumberEdit(std::move(name)) {
  setNumeric(false);
  setSize(93, 21);
}

void Tx60Edit::writeProps(web::PropWriter& out, Props mask) const {
  web::NumberEdit::writeProps(out, mask);
  if (bit(mask, kPropLook)) {
    // 16777215 is 0xFFFFFF, white. Unlike Tx11Edit, the colour does not depend on the enabled
    // state.
    out.text("bg", ColorToCss(16777215));
    out.flag("nav", true);
    out.text("font", "Tahoma");
    out.integer("fontSize", 8);
  }
}

std::int64_t Tx60Edit::AsInteger() const { return TextAsInteger(text()); }
void Tx60Edit::SetAsInteger(std::int64_t value) { setText(std::to_string(value)); }
double Tx60Edit::AsFloat() const { return TextAsFloat(text()); }
void Tx60Edit::SetAsFloat(double value) { setText(std::isfinite(value) ? FloatToText(value) : kErrorText); }
double Tx60Edit::AsDate() const { return TextAsDateTime(text(), false); }
void Tx60Edit::SetAsDate(double value) { setText(DateTimeAsText(value, false)); }
double Tx60Edit::AsDateTime() const { return TextAsDateTime(text(), true); }
void Tx60Edit::SetAsDateTime(double value) { setText(DateTimeAsText(value, true)); }
bool Tx60Edit::IsEmpty() const { return trimmedText(text()).empty(); }

// A negative number appears in two's complement with 16 digits: -1 gives "FFFFFFFFFFFFFFFF". Text
// that is no integer gives "0".
std::string Tx60Edit::AsHex() const {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(AsInteger()));
  return buf;
}

// The edit itself holds the number in decimal; hexadecimal is only a way to read and set it.
void Tx60Edit::SetAsHex(std::string_view hex) { setText(std::to_string(HexToInt(hex))); }

// Registers the edit with the store under its "Text" property. A null store only clears the
// pointer.
void Tx60Edit::Set_DataStore(Tx60DataStore* store) {
  dataStore_ = store;
  if (store) store->AddControl(this, "Text");
}

// ---- Tx60ComboEdit -------------------------------------------------------------------

Tx60ComboEdit::Tx60ComboEdit(std::string name) : Tx60Edit(std::move(name)) {}

void Tx60ComboEdit::Set_HotKey(std::string key) {
  setProp(hotKey_, std::move(key), kPropHotKey);
}

// The common end of both ways to press the button: the browser's event and the hot key.
void Tx60ComboEdit::ButtonClick() { buttonClick_.emit(); }

void Tx60ComboEdit::writeProps(web::PropWriter& out, Props mask) const {
  Tx60Edit::writeProps(out, mask);
  if (bit(mask, kPropHotKey)) out.text("hotKey", hotKey_);
}

bool Tx60ComboEdit::acceptsEvent(std::string_view type) const { return type == "button"; }

// Does not look at the event's type; it relies on acceptsEvent admitting "button" alone.
void Tx60ComboEdit::handleEvent(const web::ClientEvent&) { ButtonClick(); }

// The hot key works as a form key, so a hidden combo edit still answers it.
// The handler finds the control by id: after the control is gone it does
// nothing.
void Tx60ComboEdit::syncBeforeRender() {
  Tx60Edit::syncBeforeRender();
  web::Form* f = form();
  // hookedForm_ keeps repeated renders from connecting a second handler, which would stay on the
  // form. Without a hot key nothing is connected yet; a later render does it once one is set.
  if (!f || f == hookedForm_ || hotKey_.empty()) return;
  hookedForm_ = f;
  f->keyPressed().connect([f, id = id()](web::KeyEvent& key) {
    auto* self = dynamic_cast<Tx60ComboEdit*>(f->findById(id));
    // The hot key is read at the time of the key press, so a later Set_HotKey takes effect without
    // connecting again, and clearing it switches the handler off.
    if (!self || key.handled || self->hotKey_.empty()) return;
    const web::KeyEvent hot = parseHotKey(self->hotKey_);
    if (!key.is(hot.key, hot.shift, hot.ctrl, hot.alt)) return;
    // Set before the click, so that other combo edits on the form with the same hot key leave this
    // key press alone.
    key.handled = true;
    self->ButtonClick();
  });
}
