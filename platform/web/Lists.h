// List box, check list and popup menu.
//
// Each follows Control.h: values set by code fire no event, the browser's
// input is checked again (an index out of range, a flag list of the wrong
// length, a hidden or disabled menu item are refused and the browser gets the
// server's state back).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web/Control.h"

namespace web {

class ListBox : public Control {
public:
  explicit ListBox(std::string name);
  const char* typeName() const override { return "listbox"; }

  void setItems(std::vector<std::string> items);  // the index becomes -1
  void addItem(std::string item);
  void clear() { setItems({}); }
  const std::vector<std::string>& items() const { return items_; }
  int count() const { return static_cast<int>(items_.size()); }
  // -1: none chosen. Out-of-range values become -1.
  void setItemIndex(int index);
  int itemIndex() const { return itemIndex_; }
  // The chosen item's text, empty when none.
  std::string text() const;

  Signal<>& changed() { return changed_; }
  // The user double-clicked an item; it is chosen first.
  Signal<>& doubleClicked() { return doubleClicked_; }

protected:
  enum : unsigned { kPropItems = kFirstOwnProp, kPropIndex, kListBoxNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return true; }
  void resendValue() override { markDirty(kPropIndex); }
  bool acceptsEvent(std::string_view type) const override { return type == "dblclick"; }
  void handleEvent(const ClientEvent& event) override;

private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  EventSignal<> changed_{this};
  EventSignal<> doubleClicked_{this};
};

// A list whose items each carry a check box. The browser sends the whole
// state as one flag per item ("0110").
class CheckList : public Control {
public:
  explicit CheckList(std::string name);
  const char* typeName() const override { return "checklist"; }

  void setItems(std::vector<std::string> items);  // all unchecked
  void addItem(std::string item, bool checked = false);
  void clear() { setItems({}); }
  const std::vector<std::string>& items() const { return items_; }
  int count() const { return static_cast<int>(items_.size()); }
  void setChecked(int index, bool checked);  // out of range: ignored
  bool isChecked(int index) const;
  int checkedCount() const;
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }

  // The user checked or unchecked items.
  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropItems = kFirstOwnProp, kPropChecked, kPropReadOnly, kCheckListNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return !readOnly_; }
  void resendValue() override { markDirty(kPropChecked); }

private:
  std::string flags() const;

  std::vector<std::string> items_;
  std::vector<bool> checked_;
  bool readOnly_ = false;
  EventSignal<> changed_{this};
};

// A menu that pops up under a control (usually a button) when the server
// asks; it closes when an item is clicked or the user clicks elsewhere.
class PopupMenu : public Control {
public:
  class Item {
  public:
    Item(std::string name, std::string caption) : name_(std::move(name)), caption_(std::move(caption)) {}
    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    bool isVisible() const { return visible_; }
    bool isEnabled() const { return enabled_; }
    Signal<>& clicked() { return clicked_; }

  private:
    friend class PopupMenu;
    std::string name_;
    std::string caption_;
    bool visible_ = true;
    bool enabled_ = true;
    Signal<> clicked_;
  };

  explicit PopupMenu(std::string name);
  const char* typeName() const override { return "popupmenu"; }

  // Appends an item; a caption of "-" is a separator.
  Item* addItem(std::string name, std::string caption);
  int count() const { return static_cast<int>(items_.size()); }
  Item* item(int index) const;
  Item* findItem(std::string_view name) const;
  void setItemCaption(Item* item, std::string caption);
  void setItemVisible(Item* item, bool visible);
  void setItemEnabled(Item* item, bool enabled);

  // Opens the menu under `anchor`, aligned with its start edge (the right
  // edge in a right-to-left page). `anchor` must be on the same form.
  void popupUnder(const Control& anchor);
  // Every item's clicks, with the clicked item, after the item's own handlers.
  Signal<Item&>& itemClicked() { return itemClicked_; }

protected:
  enum : unsigned { kPropItems = kFirstOwnProp, kPropPopup, kPopupNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override { return "click"; }
  bool acceptsEvent(std::string_view type) const override { return type == "click"; }
  void handleEvent(const ClientEvent& event) override;

private:
  std::vector<std::unique_ptr<Item>> items_;
  std::string anchorId_;
  long long popupCount_ = 0;  // each popup is a new value, so the same one can repeat
  Signal<Item&> itemClicked_;
};

}  // namespace web
