// List box, check list and popup menu (see Lists.h).
#include "platform/web/Lists.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/web/JsonText.h"

namespace web {

namespace {


// The whole text must be one decimal integer. Empty text, "3x", a leading blank or plus sign and a
// number too big for int give nullopt; "-1" is read, so callers check the range themselves.
std::optional<int> parseItemIndex(std::string_view value) {
  int index = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return index;
}

}  // namespace

// ---- ListBox -------------------------------------------------------------------

ListBox::ListBox(std::string name) : Control(std::move(name)) {}

// The old index would point at an unrelated item in the new list, so it is dropped and both
// properties are marked.
void ListBox::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  itemIndex_ = -1;
  markDirty(kPropItems);
  markDirty(kPropIndex);
}

// Appending moves no earlier item, so the chosen index stays valid and is left alone.
void ListBox::addItem(std::string item) {
  items_.push_back(std::move(item));
  markDirty(kPropItems);
}

void ListBox::setItemIndex(int index) {
  // Normalising comes before the comparison: index 7 in a list of three becomes -1, and nothing is
  // sent if none was chosen already.
  if (index < 0 || index >= count()) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  markDirty(kPropIndex);
}

// No upper bound check is needed here, because each place that sets itemIndex_ keeps it between -1
// and count() - 1.
std::string ListBox::text() const { return itemIndex_ >= 0 ? items_[itemIndex_] : std::string(); }

void ListBox::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropItems)) out.texts("items", items_);
  // The index goes out with the items even when only the items were marked, as addItem() does.
  if (Control::hasProp(mask, kPropIndex) || Control::hasProp(mask, kPropItems)) out.integer("index", itemIndex_);
}

std::string ListBox::liveEvents() const {
  std::string events;
  if (changed_.isConnected()) events = "change";
  if (doubleClicked_.isConnected()) events += events.empty() ? "dblclick" : ",dblclick";
  return events;
}

// -1 is accepted and clears the choice. True means the index really changed; the signal is left to
// fireChanged().
bool ListBox::applyClientValue(std::string_view value) {
  const auto index = parseItemIndex(value);
  if (!index || *index < -1 || *index >= count()) {
    markDirty(kPropIndex);
    return false;
  }
  if (*index == itemIndex_) return false;
  itemIndex_ = *index;
  return true;
}

void ListBox::handleEvent(const ClientEvent& event) {
  // The range is checked before the cast to int, so a huge index cannot wrap round to a valid one.
  if (event.index < 0 || event.index >= count()) {
    markDirty(kPropIndex);
    return;
  }
  // changed() fires before doubleClicked(), and only if the choice moved, so both kinds of handler
  // already see the clicked item in itemIndex().
  if (event.index != itemIndex_) {
    itemIndex_ = static_cast<int>(event.index);
    changed_.emit();
  }
  doubleClicked_.emit();
}

// ---- CheckList -------------------------------------------------------------------

CheckList::CheckList(std::string name) : Control(std::move(name)) {}

void CheckList::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // checked_ must stay as long as items_: the index checks use count() and then read checked_.
  checked_.assign(items_.size(), false);
  markDirty(kPropItems);
  markDirty(kPropChecked);
}

void CheckList::addItem(std::string item, bool checked) {
  items_.push_back(std::move(item));
  checked_.push_back(checked);
  markDirty(kPropItems);
  markDirty(kPropChecked);
}

void CheckList::setChecked(int index, bool checked) {
  if (index < 0 || index >= count() || checked_[index] == checked) return;
  checked_[index] = checked;
  markDirty(kPropChecked);
}

bool CheckList::isChecked(int index) const { return index >= 0 && index < count() && checked_[index]; }

int CheckList::checkedCount() const { return static_cast<int>(std::count(checked_.begin(), checked_.end(), true)); }

void CheckList::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

// One character per item, in the form the browser sends back: unchecked, checked, checked gives
// "011".
std::string CheckList::flags() const {
  std::string out;
  for (bool c : checked_) out += c ? '1' : '0';
  return out;
}

void CheckList::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropItems)) out.texts("items", items_);
  if (Control::hasProp(mask, kPropChecked) || Control::hasProp(mask, kPropItems)) out.text("checked", flags());
  if (Control::hasProp(mask, kPropReadOnly)) out.flag("readOnly", readOnly_);
}

std::string CheckList::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

bool CheckList::applyClientValue(std::string_view value) {
  // Length and characters are checked before anything is stored, so a bad list such as "01" for
  // three items changes no flag at all.
  const bool wellFormed = value.size() == items_.size() &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c == '0' || c == '1'; });
  if (!wellFormed) {
    markDirty(kPropChecked);
    return false;
  }
  if (value == flags()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) checked_[i] = value[i] == '1';
  return true;
}

// ---- PopupMenu -------------------------------------------------------------------

PopupMenu::PopupMenu(std::string name) : Control(std::move(name)) {}

PopupMenu::Item* PopupMenu::addItem(std::string name, std::string caption) {
  // Items are held by pointer so that the Item* handed out stays valid when the vector grows.
  items_.push_back(std::make_unique<Item>(std::move(name), std::move(caption)));
  markDirty(kPropItems);
  return items_.back().get();
}

PopupMenu::Item* PopupMenu::item(int index) const {
  return index >= 0 && index < count() ? items_[index].get() : nullptr;
}

// With duplicate names the first item added wins; hidden and disabled items are found too.
PopupMenu::Item* PopupMenu::findItem(std::string_view name) const {
  for (const auto& i : items_)
    if (i->name_ == name) return i.get();
  return nullptr;
}

void PopupMenu::setItemCaption(Item* item, std::string caption) {
  if (!item || item->caption_ == caption) return;
  item->caption_ = std::move(caption);
  markDirty(kPropItems);
}

void PopupMenu::setItemVisible(Item* item, bool visible) {
  if (!item || item->visible_ == visible) return;
  item->visible_ = visible;
  markDirty(kPropItems);
}

void PopupMenu::setItemEnabled(Item* item, bool enabled) {
  if (!item || item->enabled_ == enabled) return;
  item->enabled_ = enabled;
  markDirty(kPropItems);
}

void PopupMenu::popupUnder(const Control& anchor) {
  // An anchor on another form is replaced by an empty id; the popup is still counted and sent.
  anchorId_ = anchor.form() == form() ? anchor.id() : std::string();
  ++popupCount_;
  markDirty(kPropPopup);
}

void PopupMenu::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropItems)) {
    // [caption, visible, enabled] per item
    std::string json = "[";
    // Hidden items and separators are written as well, so a position in this array equals the
    // index that handleEvent() looks up.
    for (const auto& i : items_) {
      if (json.size() > 1) json += ',';
      json += '[';
      appendJsonString(json, i->caption_);
      json += i->visible_ ? ",true" : ",false";
      json += i->enabled_ ? ",true]" : ",false]";
    }
    json += ']';
    out.json("items", json);
  }
  if (Control::hasProp(mask, kPropPopup))
    out.json("popup", "{\"anchor\":" + jsonString(anchorId_) + ",\"n\":" + std::to_string(popupCount_) + "}");
}

void PopupMenu::handleEvent(const ClientEvent& event) {
  // Clamping before the cast keeps a large index from wrapping to a real item. Both limits, -1 and
  // count(), lie outside the list, so item() gives nullptr for them.
  Item* clicked = item(static_cast<int>(std::clamp<long long>(event.index, -1, count())));
  // A separator, a hidden or a disabled item does nothing, whatever the page sent.
  if (!clicked || !clicked->visible_ || !clicked->enabled_ || clicked->caption_ == "-") return;
  clicked->clicked_.emit();
  itemClicked_.emit(*clicked);
}

}  // namespace web
