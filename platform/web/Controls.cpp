// The basic controls (see Controls.h).
#include "platform/web/Controls.h"

#include <algorithm>
#include <charconv>

#include "platform/web/Form.h"

namespace web {

namespace {


// Implements the basic controls: what each stores, what it sends to the browser and what it
// accepts back. Code changes a control through setters, which normalise the value, return early
// when nothing changes and otherwise mark the property for writeProps(). Browser input takes
// another path: applyClientValue() normalises and checks the value, stores it without marking it,
// since the browser already shows it, and returns whether it changed; a refused or shortened value
// goes through resendValue(). Clicks and keys arrive in handleEvent() and end in the control's
// signal. The text helpers above the controls work on UTF-8, so that lengths and cuts count
// characters and not bytes.
const char* textAlignName(TextAlign a) {
  switch (a) {
    case TextAlign::Center: return "center";
    case TextAlign::End: return "end";
    case TextAlign::Start: break;
  }
  return "start";
}

// The names are shared with the browser runtime; an empty name means that no filter applies.
const char* filterName(InputFilter f) {
  switch (f) {
    case InputFilter::Digits: return "digits";
    case InputFilter::Integer: return "integer";
    case InputFilter::Decimal: return "decimal";
    case InputFilter::Name: return "name";
    case InputFilter::Any: break;
  }
  return "";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Parses an item index sent by the browser; nullopt when it is no integer.
std::optional<int> parseIndex(std::string_view value) {
  // from_chars takes no leading space or plus sign and reports overflow as an error. The end check
  // refuses trailing text, so "3" gives 3, while "3x" and an empty value give nullopt.
  int index = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return index;
}

// Makes a lone CR and a CR LF pair both one LF: "a\r\nb\rc" becomes "a\nb\nc".
std::string withoutCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // The CR of a pair is dropped here; the next round copies its LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Strips CR and LF, which a one-line edit cannot hold.
std::string oneLine(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Indexed by a six-bit value, so the order of the characters matters.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Compares whole UTF-8 characters, not bytes. An empty `allowed` means no restriction, and an
// empty text passes any list.
bool onlyAllowedChars(std::string_view text, std::string_view allowed) {
  if (allowed.empty()) return true;
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    // The lead byte tells the length of the character: 0x41 gives 1 byte, 0xC3 gives 2. The limit
    // to text.size() keeps remove_prefix() below within the text when the last character is cut
    // short.
    const std::size_t n = std::min<std::size_t>(c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4, text.size());
    const std::string_view ch = text.substr(0, n);
    // A whole character of `allowed`, never the tail of a longer one.
    bool found = false;
    // A match that starts on a continuation byte lies inside another character, so the search goes
    // on one byte further instead of giving up.
    for (std::size_t at = allowed.find(ch); at != std::string_view::npos; at = allowed.find(ch, at + 1)) {
      const unsigned char lead = static_cast<unsigned char>(allowed[at]);
      if ((lead & 0xC0) != 0x80) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    text.remove_prefix(n);
  }
  return true;
}

// Looks at the characters only, not at whether the text is a complete number: an empty text passes
// every filter, and "-" passes Integer and Decimal. Code that needs a number must still parse the
// text.
bool passesFilter(std::string_view text, InputFilter filter) {
  std::size_t i = 0;
  switch (filter) {
    case InputFilter::Any:
      return true;
    case InputFilter::Digits:
      for (char c : text)
        if (!isDigit(c)) return false;
      return true;
    case InputFilter::Integer:
      // A minus sign counts only in first place: "-12" passes, "1-2" does not.
      if (!text.empty() && text[0] == '-') i = 1;
      for (; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
      return true;
    case InputFilter::Decimal: {
      if (!text.empty() && text[0] == '-') i = 1;
      bool dot = false;
      for (; i < text.size(); ++i) {
        // The first dot is taken; a second one falls through to the digit test and fails, so "1.5"
        // passes and "1.2.3" does not.
        if (text[i] == '.' && !dot) {
          dot = true;
        } else if (!isDigit(text[i])) {
          return false;
        }
      }
      return true;
    }
    case InputFilter::Name:
      for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(text[i]) || c == '_' || c == '(' ||
            c == ')' || c == '-')
          continue;
        // U+0621..U+063A is D8 A1..D8 BA in UTF-8, U+0641..U+064A is D9 81..D9 8A.
        const unsigned char d = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // At the end of the text d is 0, which lies in neither range, so a lone lead byte is
        // refused.
        if ((c == 0xD8 && d >= 0xA1 && d <= 0xBA) || (c == 0xD9 && d >= 0x81 && d <= 0x8A)) {
          // Steps over the second byte, which would fail the test if it were looked at by itself.
          ++i;
          continue;
        }
        return false;
      }
      return true;
  }
  // Reached only by a value that is none of the enumerators; such a filter lets nothing through.
  return false;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which is one per character in valid
// UTF-8: "é" has two bytes and counts as 1.
std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts only where a character starts. For "aéb" and a count of 2 the loop has seen two characters
// when it meets "b" at byte 3, and returns the first three bytes, "aé". A shorter text comes back
// whole, and a count of 0 gives an empty one.
std::string firstCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

// ---- Label -----------------------------------------------------------------

Label::Label(std::string name, std::string caption) : Control(std::move(name)), caption_(std::move(caption)) {}

void Label::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void Label::setTextAlign(TextAlign align) {
  setProp(textAlign_, align, kPropTextAlign);
}

void Label::setWordWrap(bool wrap) {
  setProp(wordWrap_, wrap, kPropWrap);
}

void Label::setBold(bool bold) {
  setProp(bold_, bold, kPropBold);
}

void Label::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropCaption)) out.text("caption", caption_);
  if (Control::hasProp(mask, kPropTextAlign)) out.text("textAlign", textAlignName(textAlign_));
  if (Control::hasProp(mask, kPropWrap)) out.flag("wrap", wordWrap_);
  if (Control::hasProp(mask, kPropBold)) out.flag("bold", bold_);
}

// Only a label with a connected handler asks for clicks at once, which spares a request for each
// click on a plain caption.
std::string Label::liveEvents() const { return clicked_.isConnected() ? "click" : ""; }

bool Label::acceptsEvent(std::string_view type) const { return type == "click"; }

void Label::handleEvent(const ClientEvent&) { clicked_.emit(); }

// ---- ImageSource -----------------------------------------------------------

ImageSource ImageSource::fromBytes(std::string_view bytes, std::string_view mimeType) {
  // Builds a data URL, so the image travels inside the property and needs no request of its own.
  // The MIME type goes in as given. Empty bytes leave just the header, with no data after the
  // comma.
  std::string url = "data:";
  url += mimeType;
  url += ";base64,";
  std::size_t i = 0;
  // Three bytes become four characters of six bits each: "Man" is 0x4D616E and gives "TWFu".
  // Testing i + 2 instead of size() - 2 keeps the unsigned arithmetic from wrapping for inputs
  // below two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    url += kBase64[(v >> 18) & 63];
    url += kBase64[(v >> 12) & 63];
    url += kBase64[(v >> 6) & 63];
    url += kBase64[v & 63];
  }
  // One or two bytes are left over. Missing bits count as zero and "=" fills the group up to four
  // characters: "Ma" gives "TWE=", "M" gives "TQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    url += kBase64[(v >> 18) & 63];
    url += kBase64[(v >> 12) & 63];
    url += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    url += '=';
  }
  return ImageSource{std::move(url)};
}

// ---- Button ----------------------------------------------------------------

Button::Button(std::string name, std::string caption) : Control(std::move(name)), caption_(std::move(caption)) {}

void Button::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void Button::setImage(ImageSource image) {
  // Two images are the same when their URLs are; for an embedded image this compares the whole
  // encoded data.
  if (image_.url == image.url) return;
  image_ = std::move(image);
  markDirty(kPropImage);
}

void Button::setDefault(bool isDefault) {
  setProp(default_, isDefault, kPropDefault);
}

void Button::setCancel(bool isCancel) {
  // Shares its bit with setDefault(): the browser gets both flags together whenever either
  // changes.
  setProp(cancel_, isCancel, kPropDefault);
}

// Browser clicks come through here too, by way of handleEvent(). The state is checked again, so a
// click made by code on a hidden, disabled or detached button does nothing.
void Button::click() {
  if (!isEffectivelyVisible() || !isEffectivelyEnabled()) return;
  clicked_.emit();
  // Read after the handlers ran, so a handler can still set modalResult_, or clear it to keep the
  // form open. Zero means that the button closes nothing; the form test covers a handler that took
  // the button off its form.
  if (modalResult_ != 0 && form()) form()->close(modalResult_);
}

void Button::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropCaption)) out.text("caption", caption_);
  if (Control::hasProp(mask, kPropImage)) out.text("image", image_.url);
  if (Control::hasProp(mask, kPropDefault)) {
    out.flag("default", default_);
    out.flag("cancel", cancel_);
  }
}

bool Button::acceptsEvent(std::string_view type) const { return type == "click"; }

void Button::handleEvent(const ClientEvent&) { click(); }

// ---- Panel -----------------------------------------------------------------

Panel::Panel(std::string name, std::string caption) : Container(std::move(name)), caption_(std::move(caption)) {}

void Panel::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void Panel::setBorder(bool border) {
  setProp(border_, border, kPropBorder);
}

void Panel::writeProps(PropWriter& out, Props mask) const {
  // The base is Container, not Control: it also writes flow and spacing, which the panel's
  // children are laid out by.
  Container::writeProps(out, mask);
  if (Control::hasProp(mask, kPropCaption)) out.text("caption", caption_);
  if (Control::hasProp(mask, kPropBorder)) out.flag("border", border_);
}

std::string Panel::liveEvents() const { return clicked_.isConnected() ? "click" : ""; }

bool Panel::acceptsEvent(std::string_view type) const { return type == "click"; }

void Panel::handleEvent(const ClientEvent&) { clicked_.emit(); }

// ---- Edit ------------------------------------------------------------------

Edit::Edit(std::string name, std::string text) : Control(std::move(name)), text_(oneLine(text)) {}

void Edit::setText(std::string text) {
  // The text is brought to its stored form before it is compared. Otherwise "ab\n" would differ
  // from a stored "ab" and mark a change that the browser cannot see.
  text = oneLine(text);
  if (maxLength_ > 0) text = firstCodePoints(text, static_cast<std::size_t>(maxLength_));
  if (text_ == text) return;
  text_ = std::move(text);
  markDirty(kPropText);
}

void Edit::setMaxLength(int length) {
  if (maxLength_ == length) return;
  maxLength_ = length;
  markDirty(kPropMaxLength);
  // A new limit also applies to the text already held: "abcdef" with a limit of 4 becomes "abcd"
  // and is sent again. Zero or less means no limit.
  if (maxLength_ > 0 && codePointCount(text_) > static_cast<std::size_t>(maxLength_)) {
    text_ = firstCodePoints(text_, static_cast<std::size_t>(maxLength_));
    markDirty(kPropText);
  }
}

void Edit::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

void Edit::setPassword(bool password) {
  if (password_ == password) return;
  password_ = password;
  markDirty(kPropPassword);
  // The rendered value depends on password_, so the text must be rendered again although text_
  // itself did not change.
  markDirty(kPropText);
}

void Edit::setFilter(InputFilter filter) {
  setProp(filter_, filter, kPropFilter);
}

void Edit::setAllowedChars(std::string chars) { setProp(allowed_, std::move(chars), kPropAllowed); }

void Edit::setTextAlign(TextAlign align) {
  setProp(textAlign_, align, kPropTextAlign);
}

void Edit::setSubmitWhenFull(bool submit) { setProp(submitWhenFull_, submit, kPropSubmitFull); }

void Edit::setSentKeys(std::vector<std::string> keys) { setProp(sentKeys_, std::move(keys), kPropKeys); }

// A listed key matches by name whatever modifiers are held. AnyCharacter stands for keys whose
// name is a single character, so "a" or "é" match but "Enter" does not; with Ctrl or Alt held it
// matches nothing, which leaves shortcuts alone.
bool Edit::sends(const KeyEvent& key) const {
  for (const std::string& k : sentKeys_) {
    if (k == key.key) return true;
    if (k == AnyCharacter && !key.ctrl && !key.alt && codePointCount(key.key) == 1) return true;
  }
  return false;
}

void Edit::setPlaceholder(std::string placeholder) {
  setProp(placeholder_, std::move(placeholder), kPropPlaceholder);
}

void Edit::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  // A password never leaves the server: the browser's field is emptied.
  if (Control::hasProp(mask, kPropText)) out.text("value", password_ ? std::string_view{} : std::string_view{text_});
  if (Control::hasProp(mask, kPropMaxLength)) out.integer("maxLength", maxLength_);
  if (Control::hasProp(mask, kPropReadOnly)) out.flag("readOnly", readOnly_);
  if (Control::hasProp(mask, kPropPassword)) out.flag("password", password_);
  if (Control::hasProp(mask, kPropFilter)) out.text("filter", filterName(filter_));
  if (Control::hasProp(mask, kPropTextAlign)) out.text("textAlign", textAlignName(textAlign_));
  if (Control::hasProp(mask, kPropPlaceholder)) out.text("placeholder", placeholder_);
  if (Control::hasProp(mask, kPropSubmitFull)) out.flag("submitFull", submitWhenFull_);
  if (Control::hasProp(mask, kPropKeys)) out.texts("keys", sentKeys_);
  if (Control::hasProp(mask, kPropAllowed)) out.text("allowed", allowed_);
}

// Gives "change", "keys", "change,keys" or nothing. The list says "keys", while each event arrives
// with the type "key".
std::string Edit::liveEvents() const {
  std::string live = changed_.isConnected() ? "change" : "";
  if (keyPressed_.isConnected()) live += live.empty() ? "keys" : ",keys";
  return live;
}

void Edit::handleEvent(const ClientEvent& event) {
  // The browser is told which keys to send, but the list is checked again here; a key outside it
  // reaches no handler.
  if (event.type != "key" || !sends(event.key)) return;
  KeyEvent key = event.key;
  // Handlers get a copy that starts as not handled, whatever the event carried.
  key.handled = false;
  keyPressed_.emit(key);
}

bool Edit::applyClientValue(std::string_view value) {
  std::string text = oneLine(value);
  // Refused as a whole: the old text stays and is sent back, so the field does not keep showing
  // what the server did not take.
  if (!passesFilter(text, filter_) || !onlyAllowedChars(text, allowed_)) {
    resendValue();
    return false;
  }
  if (maxLength_ > 0 && codePointCount(text) > static_cast<std::size_t>(maxLength_)) {
    text = firstCodePoints(text, static_cast<std::size_t>(maxLength_));
    // The browser still shows the longer text, so the shortened one must be sent. This holds even
    // when it equals text_ and the method returns false: with a limit of 4 and "abcd" stored,
    // typing "abcde" changes nothing here but must be undone on the screen.
    resendValue();
  }
  if (text == text_) return false;
  text_ = std::move(text);
  return true;
}

// ---- Memo ------------------------------------------------------------------

Memo::Memo(std::string name, std::string text) : Control(std::move(name)), text_(withoutCarriageReturns(text)) {}

void Memo::setText(std::string text) {
  // Line ends are made uniform before the limit is applied, so a CR LF pair counts as one
  // character.
  text = withoutCarriageReturns(text);
  if (maxLength_ > 0) text = firstCodePoints(text, static_cast<std::size_t>(maxLength_));
  if (text_ == text) return;
  text_ = std::move(text);
  markDirty(kPropText);
}

std::vector<std::string> Memo::lines() const {
  std::vector<std::string> out;
  // An empty memo has no lines, whereas the loop would return one empty line.
  if (text_.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text_.find('\n', start);
    // For the last line nl is npos and the count becomes very large; substr() stops at the end of
    // the text. A text ending in LF yields a last empty line: "a\n" gives "a" and "".
    out.push_back(text_.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

void Memo::setMaxLength(int length) {
  setProp(maxLength_, length, kPropMaxLength);
}

void Memo::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

void Memo::setWordWrap(bool wrap) {
  setProp(wordWrap_, wrap, kPropWrap);
}

void Memo::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropText)) out.text("value", text_);
  if (Control::hasProp(mask, kPropMaxLength)) out.integer("maxLength", maxLength_);
  if (Control::hasProp(mask, kPropReadOnly)) out.flag("readOnly", readOnly_);
  if (Control::hasProp(mask, kPropWrap)) out.flag("wrap", wordWrap_);
}

std::string Memo::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

bool Memo::applyClientValue(std::string_view value) {
  // Without this, a browser that sends CR LF would seem to change a text that is stored with LF.
  std::string text = withoutCarriageReturns(value);
  if (maxLength_ > 0 && codePointCount(text) > static_cast<std::size_t>(maxLength_)) {
    text = firstCodePoints(text, static_cast<std::size_t>(maxLength_));
    resendValue();
  }
  if (text == text_) return false;
  text_ = std::move(text);
  return true;
}

// ---- CheckBox --------------------------------------------------------------

CheckBox::CheckBox(std::string name, std::string caption, bool checked)
    : Control(std::move(name)), caption_(std::move(caption)), checked_(checked) {}

void CheckBox::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void CheckBox::setChecked(bool checked) {
  setProp(checked_, checked, kPropChecked);
}

void CheckBox::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

void CheckBox::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropCaption)) out.text("caption", caption_);
  if (Control::hasProp(mask, kPropChecked)) out.flag("checked", checked_);
  if (Control::hasProp(mask, kPropReadOnly)) out.flag("readOnly", readOnly_);
}

std::string CheckBox::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

bool CheckBox::applyClientValue(std::string_view value) {
  bool checked;
  if (value == "1" || value == "true") {
    checked = true;
  } else if (value == "0" || value == "false") {
    checked = false;
  } else {
    // Any other spelling is refused rather than read as unchecked.
    resendValue();
    return false;
  }
  if (checked == checked_) return false;
  checked_ = checked;
  return true;
}

// ---- RadioGroup ------------------------------------------------------------

RadioGroup::RadioGroup(std::string name, std::string caption) : Control(std::move(name)), caption_(std::move(caption)) {}

void RadioGroup::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void RadioGroup::setItems(std::vector<std::string> items) {
  // The same items are still a change while something is selected, because setting the items also
  // clears the selection.
  if (items_ == items && itemIndex_ == -1) return;
  items_ = std::move(items);
  markDirty(kPropItems);
  // Comes after the new items are in place. An old index would otherwise point at an unrelated
  // item or past the end.
  setItemIndex(-1);
}

void RadioGroup::setItemIndex(int index) {
  // Every index without an item becomes -1, no selection: with three items, 3 and -5 both end as
  // -1. An index from the browser is treated more strictly in applyClientValue(), which refuses it
  // and keeps the present choice.
  if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
  if (itemIndex_ == index) return;
  itemIndex_ = index;
  markDirty(kPropIndex);
}

void RadioGroup::setColumns(int columns) {
  // There is at least one column, so 0 and negative numbers act as 1.
  if (columns < 1) columns = 1;
  if (columns_ == columns) return;
  columns_ = columns;
  markDirty(kPropColumns);
}

void RadioGroup::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropCaption)) out.text("caption", caption_);
  if (Control::hasProp(mask, kPropItems)) out.texts("items", items_);
  if (Control::hasProp(mask, kPropIndex)) out.integer("index", itemIndex_);
  if (Control::hasProp(mask, kPropColumns)) out.integer("columns", columns_);
}

std::string RadioGroup::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

bool RadioGroup::applyClientValue(std::string_view value) {
  const auto index = parseIndex(value);
  // -1 is a valid answer and means that nothing is chosen.
  if (!index || *index < -1 || *index >= static_cast<int>(items_.size())) {
    resendValue();
    return false;
  }
  if (*index == itemIndex_) return false;
  itemIndex_ = *index;
  return true;
}

// ---- ComboBox --------------------------------------------------------------

ComboBox::ComboBox(std::string name) : Control(std::move(name)) {}

void ComboBox::clearItems() {
  if (items_.empty() && itemIndex_ == -1) return;
  items_.clear();
  // codes_ runs parallel to items_ and must keep the same length, because itemCode() uses one
  // index for both.
  codes_.clear();
  markDirty(kPropItems);
  setItemIndex(-1);
}

void ComboBox::addItem(std::string text) {
  items_.push_back(std::move(text));
  // An empty entry keeps the two lists in step and tells itemCode() to read the code from the
  // text.
  codes_.emplace_back();
  markDirty(kPropItems);
}

void ComboBox::addItem(long long code, std::string_view name) {
  // Code 12 with the name "North" is shown as "12: North". The code is also stored as a number, so
  // looking it up needs no parsing.
  items_.push_back(std::to_string(code) + ": " + std::string(name));
  codes_.emplace_back(code);
  markDirty(kPropItems);
}

void ComboBox::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  codes_.assign(items_.size(), std::nullopt);
  markDirty(kPropItems);
  // The selection is kept by position, not by text: with index 1 selected, a new list of three
  // items keeps 1, while a list of one item clears it.
  if (itemIndex_ >= count()) setItemIndex(-1);
}

// Uses the stored code, or else the number before the first colon: "12: North" gives 12, and a
// text without a colon must be a number as a whole. The result is 0 for an index out of range and
// for a text without a readable number, so 0 does not tell these apart from a real code 0.
long long ComboBox::itemCode(int index) const {
  if (index < 0 || index >= count()) return 0;
  if (codes_[static_cast<std::size_t>(index)]) return *codes_[static_cast<std::size_t>(index)];
  const std::string& text = items_[static_cast<std::size_t>(index)];
  const std::size_t colon = text.find(':');
  std::string_view head = std::string_view(text).substr(0, colon);
  while (!head.empty() && head.front() == ' ') head.remove_prefix(1);
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  long long code = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), code);
  if (ec != std::errc() || end != head.data() + head.size()) return 0;
  return code;
}

// With duplicate codes the first item wins. When none matches, the present selection stays.
bool ComboBox::selectCode(long long code) {
  for (int i = 0; i < count(); ++i) {
    if (itemCode(i) == code) {
      setItemIndex(i);
      return true;
    }
  }
  return false;
}

void ComboBox::setItemIndex(int index) {
  if (index < 0 || index >= count()) index = -1;
  if (itemIndex_ == index) return;
  itemIndex_ = index;
  // Free text and a selected item exclude each other; text() would ignore the free text while an
  // item is selected, and it would come back once the selection is cleared.
  freeText_.clear();
  markDirty(kPropIndex);
  markDirty(kPropText);
}

// A selected item decides the text; free text counts only in an editable combo without a
// selection.
std::string ComboBox::text() const {
  if (itemIndex_ >= 0) return items_[static_cast<std::size_t>(itemIndex_)];
  return editable_ ? freeText_ : std::string();
}

void ComboBox::setText(std::string text) {
  text = oneLine(text);
  // A text equal to an item selects that item, the first one if several are equal, in both kinds
  // of combo. The comparison is exact, letter case included.
  for (int i = 0; i < count(); ++i) {
    if (items_[static_cast<std::size_t>(i)] == text) {
      setItemIndex(i);
      return;
    }
  }
  if (!editable_) {
    // A list combo cannot hold a text outside its list, so an unknown one clears the selection.
    setItemIndex(-1);
    return;
  }
  if (itemIndex_ == -1 && freeText_ == text) return;
  itemIndex_ = -1;
  freeText_ = std::move(text);
  markDirty(kPropIndex);
  markDirty(kPropText);
}

void ComboBox::setEditable(bool editable) {
  if (editable_ == editable) return;
  editable_ = editable;
  // A list combo has no use for free text, and a later switch back to editable must not bring an
  // old one up again.
  if (!editable_) freeText_.clear();
  markDirty(kPropEditable);
  markDirty(kPropText);
}

void ComboBox::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

void ComboBox::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropItems)) out.texts("items", items_);
  if (Control::hasProp(mask, kPropIndex)) out.integer("index", itemIndex_);
  if (Control::hasProp(mask, kPropText)) out.text("value", text());
  if (Control::hasProp(mask, kPropEditable)) out.flag("editable", editable_);
  if (Control::hasProp(mask, kPropReadOnly)) out.flag("readOnly", readOnly_);
}

std::string ComboBox::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

// A list combo sends the chosen index; an editable one sends its text.
bool ComboBox::applyClientValue(std::string_view value) {
  // The old state is saved first because both branches overwrite it before the comparison at the
  // end.
  const int oldIndex = itemIndex_;
  const std::string oldText = text();
  if (editable_) {
    std::string text = oneLine(value);
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
      if (items_[static_cast<std::size_t>(i)] == text) found = i;
    // Typing the exact text of an item selects it and leaves freeText_ empty; any other text gives
    // -1 and is kept as free text.
    itemIndex_ = found;
    freeText_ = found >= 0 ? std::string() : std::move(text);
  } else {
    const auto index = parseIndex(value);
    if (!index || *index < -1 || *index >= count()) {
      resendValue();
      return false;
    }
    itemIndex_ = *index;
  }
  // Both parts count. Moving between two items with equal text changes only the index, and typing
  // one free text over another changes only the text, since the index stays -1.
  return itemIndex_ != oldIndex || text() != oldText;
}

// ---- Image -----------------------------------------------------------------

Image::Image(std::string name, ImageSource source) : Control(std::move(name)), source_(std::move(source)) {}

void Image::setSource(ImageSource source) {
  // Setting the same source again sends nothing, which matters for embedded images, whose URL
  // holds all their data.
  if (source_.url == source.url) return;
  source_ = std::move(source);
  markDirty(kPropSource);
}

void Image::setStretch(bool stretch) {
  setProp(stretch_, stretch, kPropStretch);
}

void Image::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropSource)) out.text("src", source_.url);
  if (Control::hasProp(mask, kPropStretch)) out.flag("stretch", stretch_);
}

std::string Image::liveEvents() const { return clicked_.isConnected() ? "click" : ""; }

// Says which kind of event fits an image, whether or not a handler is connected; liveEvents() is
// what depends on the handler.
bool Image::acceptsEvent(std::string_view type) const { return type == "click"; }

void Image::handleEvent(const ClientEvent&) { clicked_.emit(); }

}  // namespace web
