// The basic controls: label, button, panel, edit, memo, check box, radio group,
// combo box and image.
//
// Each follows Control.h: setX/x pairs, events named for what the user did
// (clicked(), changed()), values set by code fire no event, the server checks
// again what the browser's filters already checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Control.h"

namespace web {

class Label : public Control {
public:
  explicit Label(std::string name, std::string caption = {});
  const char* typeName() const override { return "label"; }

  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  void setTextAlign(TextAlign align);
  TextAlign textAlign() const { return textAlign_; }
  void setWordWrap(bool wrap);
  bool wordWrap() const { return wordWrap_; }
  void setBold(bool bold);
  bool isBold() const { return bold_; }

  Signal<>& clicked() { return clicked_; }

protected:
  enum : unsigned { kPropCaption = kFirstOwnProp, kPropTextAlign, kPropWrap, kPropBold, kLabelNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;

private:
  std::string caption_;
  TextAlign textAlign_ = TextAlign::Start;
  bool wordWrap_ = false;
  bool bold_ = false;
  EventSignal<> clicked_{this};
};

// An image given to the browser inline (data URL) or by a URL of our own.
// Images from the program folder go inline: that folder is never served.
struct ImageSource {
  std::string url;  // "data:image/png;base64,..." or a URL such as a cache URL

  // A data URL of `bytes` (any binary) with the MIME type `mimeType`.
  static ImageSource fromBytes(std::string_view bytes, std::string_view mimeType);
  bool empty() const { return url.empty(); }
};

class Button : public Control {
public:
  explicit Button(std::string name, std::string caption = {});
  const char* typeName() const override { return "button"; }

  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  void setImage(ImageSource image);
  const ImageSource& image() const { return image_; }
  // Enter on the form clicks the default button; Escape the cancel button.
  void setDefault(bool isDefault);
  bool isDefault() const { return default_; }
  void setCancel(bool isCancel);
  bool isCancel() const { return cancel_; }
  // A non-zero modal result closes the button's form with it after the click
  // handlers ran.
  void setModalResult(int result) { modalResult_ = result; }
  int modalResult() const { return modalResult_; }
  // A tool button (navigator, toolbar): form preparation gives it the image
  // its name calls for. Server-side only.
  void setSpeed(bool speed) { speed_ = speed; }
  bool isSpeed() const { return speed_; }

  Signal<>& clicked() { return clicked_; }
  // Clicks the button as the user would (handlers, then the modal result).
  // Refused silently when it is hidden or disabled.
  void click();

protected:
  enum : unsigned { kPropCaption = kFirstOwnProp, kPropImage, kPropDefault, kButtonNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override { return "click"; }
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;

private:
  std::string caption_;
  ImageSource image_;
  bool default_ = false;
  bool cancel_ = false;
  bool speed_ = false;
  int modalResult_ = 0;
  EventSignal<> clicked_{this};
};

class Panel : public Container {
public:
  explicit Panel(std::string name, std::string caption = {});
  const char* typeName() const override { return "panel"; }

  // A caption shows as the panel's title line (and as its text when it has
  // no children, like a title panel).
  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  void setBorder(bool border);
  bool hasBorder() const { return border_; }

  Signal<>& clicked() { return clicked_; }

protected:
  enum : unsigned { kPropCaption = kContainerNextProp, kPropBorder, kPanelNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;

private:
  std::string caption_;
  bool border_ = false;
  EventSignal<> clicked_{this};
};

// What an edit accepts from the keyboard (the browser filters as a help; the
// server checks every value again).
enum class InputFilter {
  Any,
  Digits,   // 0-9 only
  Integer,  // an optional leading "-", then digits
  Decimal,  // an optional leading "-", digits, at most one "."
  Name,     // a plain name: Latin and Arabic letters (U+0621..U+063A, U+0641..U+064A), digits, "_", "(", ")", "-"
};

// Whether `text` passes `filter` (the empty text always does).
bool passesFilter(std::string_view text, InputFilter filter);
// Whether every character of UTF-8 `text` is one of UTF-8 `allowed` (an
// empty `allowed` takes any text).
bool onlyAllowedChars(std::string_view text, std::string_view allowed);
// Length of UTF-8 `text` in code points.
std::size_t codePointCount(std::string_view text);
// The first `count` code points of UTF-8 `text`.
std::string firstCodePoints(std::string_view text, std::size_t count);

class Edit : public Control {
public:
  explicit Edit(std::string name, std::string text = {});
  const char* typeName() const override { return "edit"; }

  void setText(std::string text);
  const std::string& text() const { return text_; }
  // 0: no limit. Counted in characters; longer input is cut.
  void setMaxLength(int length);
  int maxLength() const { return maxLength_; }
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  // A password edit never sends its value to the browser; the browser shows
  // what the user typed since the last time the server set the value.
  void setPassword(bool password);
  bool isPassword() const { return password_; }
  void setFilter(InputFilter filter);
  InputFilter filter() const { return filter_; }
  // The characters (UTF-8) the edit accepts, empty for any: the browser drops
  // the others as they are typed or pasted, and the server refuses a text
  // with one. With a filter, a text must pass both.
  void setAllowedChars(std::string chars);
  const std::string& allowedChars() const { return allowed_; }
  void setTextAlign(TextAlign align);
  void setPlaceholder(std::string placeholder);
  // With a maximum length: the browser sends the text as soon as typing
  // fills the edit, not only when the user leaves it (entry in fixed-width
  // parts, such as a day, a month and a year).
  void setSubmitWhenFull(bool submit);
  bool submitsWhenFull() const { return submitWhenFull_; }

  // The user changed the text (fired when the change reaches the server).
  Signal<>& changed() { return changed_; }
  // A key of sentKeys() pressed in the edit, also a read-only one: while a
  // handler is connected, the browser sends these keys here instead of
  // editing the text. A key the edit did not ask for is never emitted.
  Signal<KeyEvent&>& keyPressed() { return keyPressed_; }
  // Stands in sentKeys() for every key that types one character (a letter,
  // a digit, Space, ...) without Ctrl or Alt.
  static constexpr std::string_view AnyCharacter = "char";
  // The keys keyPressed() takes, named as the browser names them
  // ("Backspace", " " for Space, "F2") or AnyCharacter. Default: Backspace
  // and Delete.
  void setSentKeys(std::vector<std::string> keys);
  const std::vector<std::string>& sentKeys() const { return sentKeys_; }
  bool sends(const KeyEvent& key) const;

protected:
  enum : unsigned {
    kPropText = kFirstOwnProp, kPropMaxLength, kPropReadOnly, kPropPassword, kPropFilter,
    kPropTextAlign, kPropPlaceholder, kPropSubmitFull, kPropKeys, kPropAllowed, kEditNextProp
  };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override { return type == "key"; }
  void handleEvent(const ClientEvent& event) override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return !readOnly_; }
  void resendValue() override { markDirty(kPropText); }

private:
  std::string text_;
  std::string placeholder_;
  std::string allowed_;
  int maxLength_ = 0;
  bool readOnly_ = false;
  bool password_ = false;
  bool submitWhenFull_ = false;
  InputFilter filter_ = InputFilter::Any;
  TextAlign textAlign_ = TextAlign::Start;
  std::vector<std::string> sentKeys_{"Backspace", "Delete"};
  EventSignal<> changed_{this};
  EventSignal<KeyEvent&> keyPressed_{this};
};

class Memo : public Control {
public:
  explicit Memo(std::string name, std::string text = {});
  const char* typeName() const override { return "memo"; }

  // Lines are separated by "\n"; a "\r\n" from the browser becomes "\n".
  void setText(std::string text);
  const std::string& text() const { return text_; }
  std::vector<std::string> lines() const;
  void setMaxLength(int length);
  int maxLength() const { return maxLength_; }
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  void setWordWrap(bool wrap);
  bool wordWrap() const { return wordWrap_; }

  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropText = kFirstOwnProp, kPropMaxLength, kPropReadOnly, kPropWrap, kMemoNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return !readOnly_; }
  void resendValue() override { markDirty(kPropText); }

private:
  std::string text_;
  int maxLength_ = 0;
  bool readOnly_ = false;
  bool wordWrap_ = true;
  EventSignal<> changed_{this};
};

class CheckBox : public Control {
public:
  explicit CheckBox(std::string name, std::string caption = {}, bool checked = false);
  const char* typeName() const override { return "check"; }

  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  void setChecked(bool checked);
  bool isChecked() const { return checked_; }
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropCaption = kFirstOwnProp, kPropChecked, kPropReadOnly, kCheckNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return !readOnly_; }
  void resendValue() override { markDirty(kPropChecked); }

private:
  std::string caption_;
  bool checked_ = false;
  bool readOnly_ = false;
  EventSignal<> changed_{this};
};

class RadioGroup : public Control {
public:
  explicit RadioGroup(std::string name, std::string caption = {});
  const char* typeName() const override { return "radiogroup"; }

  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  void setItems(std::vector<std::string> items);  // the index becomes -1
  const std::vector<std::string>& items() const { return items_; }
  // -1: none chosen. Out-of-range values become -1.
  void setItemIndex(int index);
  int itemIndex() const { return itemIndex_; }
  void setColumns(int columns);
  int columns() const { return columns_; }

  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropCaption = kFirstOwnProp, kPropItems, kPropIndex, kPropColumns, kRadioNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return true; }
  void resendValue() override { markDirty(kPropIndex); }

private:
  std::string caption_;
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  int columns_ = 1;
  EventSignal<> changed_{this};
};

// A drop-down list. Items may carry a code: addItem(7, "Cash") shows
// "7: Cash" and itemCode() gives 7 back. An editable combo also takes free
// text, which selects the item of equal text when there is one.
class ComboBox : public Control {
public:
  explicit ComboBox(std::string name);
  const char* typeName() const override { return "combo"; }

  void clearItems();
  // Appends an item shown as `text`.
  void addItem(std::string text);
  // Appends an item shown as code + ": " + name.
  void addItem(long long code, std::string_view name);
  void setItems(std::vector<std::string> items);
  const std::vector<std::string>& items() const { return items_; }
  int count() const { return static_cast<int>(items_.size()); }
  // The code of item `index`: the one given to addItem(code, name), else the
  // leading integer of its text up to ":"; 0 when it has none.
  long long itemCode(int index) const;
  // Selects the first item with this code; false (selection unchanged) when
  // there is none.
  bool selectCode(long long code);

  // -1: nothing chosen. Out-of-range values become -1.
  void setItemIndex(int index);
  int itemIndex() const { return itemIndex_; }
  // The chosen item's text, or the free text of an editable combo.
  std::string text() const;
  void setText(std::string text);
  void setEditable(bool editable);
  bool isEditable() const { return editable_; }
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropItems = kFirstOwnProp, kPropIndex, kPropText, kPropEditable, kPropReadOnly, kComboNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return !readOnly_; }
  void resendValue() override { markDirty(kPropIndex); markDirty(kPropText); }

private:
  std::vector<std::string> items_;
  std::vector<std::optional<long long>> codes_;
  int itemIndex_ = -1;
  std::string freeText_;
  bool editable_ = false;
  bool readOnly_ = false;
  EventSignal<> changed_{this};
};

class Image : public Control {
public:
  explicit Image(std::string name, ImageSource source = {});
  const char* typeName() const override { return "image"; }

  void setSource(ImageSource source);
  const ImageSource& source() const { return source_; }
  // Scale the picture to the control's box keeping its proportions.
  void setStretch(bool stretch);
  bool stretch() const { return stretch_; }

  Signal<>& clicked() { return clicked_; }

protected:
  enum : unsigned { kPropSource = kFirstOwnProp, kPropStretch, kImageNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;

private:
  ImageSource source_;
  bool stretch_ = false;
  EventSignal<> clicked_{this};
};

}  // namespace web
