// Tx60DataStore: see X60DataStore.h.
//
// The properties a control offers the store:
//   every control        Tag (64-bit integer), Width, Height (integer),
//                        Visible, Enabled (Boolean enumeration)
//   Edit, Memo           Text
//   ComboBox             Text, ItemIndex
//   RadioGroup           Caption, ItemIndex
//   CheckBox             Caption, Checked (Boolean enumeration)
//   Label, Button, Panel Caption
#include "components/X60DataStore.h"

#include "components/Dialogs.h"
#include "components/Utils.h"
#include "platform/web/Controls.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

// Property names, control names and the Boolean names are all compared through this, so an entry
// registered as "caption" still takes the Caption branches below.
bool is(std::string_view a, std::string_view b) { return db::equalsIgnoreCase(a, b); }

// Decides both whether a control offers a property and which kind its value has. The reference
// casts in current and apply rely on this answer: "Checked" on an Edit gives nullopt, so
// AddControl refuses it before either has to cast. A property added here also needs its branch in
// both of those methods.
std::optional<Tx60PropKind> kindOf(const web::Control& c, std::string_view prop) {
  if (is(prop, "Tag")) return Tx60PropKind::Int64;
  if (is(prop, "Width") || is(prop, "Height")) return Tx60PropKind::Integer;
  if (is(prop, "Visible") || is(prop, "Enabled")) return Tx60PropKind::Enumeration;
  const bool text = dynamic_cast<const web::Edit*>(&c) || dynamic_cast<const web::Memo*>(&c) ||
                    dynamic_cast<const web::ComboBox*>(&c);
  const bool caption = dynamic_cast<const web::Label*>(&c) || dynamic_cast<const web::Button*>(&c) ||
                       dynamic_cast<const web::Panel*>(&c) || dynamic_cast<const web::CheckBox*>(&c) ||
                       dynamic_cast<const web::RadioGroup*>(&c);
  const bool index = dynamic_cast<const web::ComboBox*>(&c) || dynamic_cast<const web::RadioGroup*>(&c);
  if (is(prop, "Text") && text) return Tx60PropKind::Text;
  if (is(prop, "Caption") && caption) return Tx60PropKind::Text;
  if (is(prop, "ItemIndex") && index) return Tx60PropKind::Integer;
  if (is(prop, "Checked") && dynamic_cast<const web::CheckBox*>(&c)) return Tx60PropKind::Enumeration;
  return std::nullopt;
}

// The names of the Boolean enumeration.
const char* boolName(bool v) { return v ? "True" : "False"; }
// A third answer beside true and false lets apply leave the control as it is when the text is
// neither name.
std::optional<bool> boolValue(std::string_view name) {
  if (is(name, "True")) return true;
  if (is(name, "False")) return false;
  return std::nullopt;
}

}  // namespace

// The section name is a copy taken now, while the owner is kept as a pointer and asked again at
// each lookup.
Tx60DataStore::Tx60DataStore(std::string name, web::Container& owner)
    : name_(std::move(name)), owner_(&owner), section_(owner.name()) {}

// Entries stay registered when the section changes. Later reads and writes use the new section,
// and nothing is moved over from the old one.
void Tx60DataStore::SetSectionName(std::string_view section) {
  section_ = IsBlank(section) ? owner_->name() : std::string(section);
}

void Tx60DataStore::AddControl(web::Control* C, std::string_view PropName) {
  // A null control yields no kind and so shares the refusal below. The push_back after it
  // dereferences C, so this method depends on ErrorBoxAbort not returning.
  std::optional<Tx60PropKind> kind = C ? kindOf(*C, PropName) : std::nullopt;
  if (!kind)
    ErrorBoxAbort(name_ + ".AddControl ()\r\n" + (C ? C->name() : std::string()) + "." + std::string(PropName) +
                  ": not of accepted data type.");
  entries_.push_back({C->name(), std::string(PropName), *kind});
}

void Tx60DataStore::DeleteControl(web::Control* C) {
  if (C) DeleteControl(C->name());
}

// Erases one entry at most. If a control was registered twice, the second entry is then the one
// entry() finds; an unknown name changes nothing.
void Tx60DataStore::DeleteControl(std::string_view ControlName) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return is(e.control, ControlName); });
  if (it != entries_.end()) entries_.erase(it);
}

// The result points into entries_, so it must not be kept across AddControl, DeleteControl or
// dropGone, which can move or erase elements.
Tx60DataStore::Entry* Tx60DataStore::entry(std::string_view controlName) {
  for (Entry& e : entries_)
    if (is(e.control, controlName)) return &e;
  return nullptr;
}

web::Control* Tx60DataStore::resolve(const Entry& e) const { return owner_->find(e.control); }

// DataRead and DataWrite call this first because their loops dereference the result of resolve
// without testing it.
void Tx60DataStore::dropGone() {
  std::erase_if(entries_, [this](const Entry& e) { return resolve(e) == nullptr; });
}

// Tests the property first and the control's type second. What reaches the last five lines is
// Caption, since kindOf admits no other property.
db::Value Tx60DataStore::current(web::Control& c, const Entry& e) const {
  const std::string& p = e.prop;
  if (is(p, "Tag")) return c.tag();
  if (is(p, "Width")) return c.width();
  if (is(p, "Height")) return c.height();
  if (is(p, "Visible")) return boolName(c.isVisible());
  if (is(p, "Enabled")) return boolName(c.isEnabled());
  if (is(p, "Checked")) return boolName(dynamic_cast<web::CheckBox&>(c).isChecked());
  if (is(p, "ItemIndex")) {
    if (auto* cb = dynamic_cast<web::ComboBox*>(&c)) return cb->itemIndex();
    return dynamic_cast<web::RadioGroup&>(c).itemIndex();
  }
  if (is(p, "Text")) {
    if (auto* ed = dynamic_cast<web::Edit*>(&c)) return ed->text();
    if (auto* m = dynamic_cast<web::Memo*>(&c)) return m->text();
    return dynamic_cast<web::ComboBox&>(c).text();
  }
  if (auto* l = dynamic_cast<web::Label*>(&c)) return l->caption();
  if (auto* b = dynamic_cast<web::Button*>(&c)) return b->caption();
  if (auto* pn = dynamic_cast<web::Panel*>(&c)) return pn->caption();
  if (auto* ch = dynamic_cast<web::CheckBox*>(&c)) return ch->caption();
  return dynamic_cast<web::RadioGroup&>(c).caption();
}

void Tx60DataStore::apply(web::Control& c, const Entry& e, const db::Value& v) {
  const std::string& p = e.prop;
  if (e.kind == Tx60PropKind::Enumeration) {
    // A flag is taken directly and anything else through its text, so SetData may pass true or
    // "True", and DataRead can pass the INI text unchanged.
    const std::optional<bool> b = v.type() == db::FieldType::Flag ? std::optional<bool>(v.asFlag())
                                                                   : boolValue(v.toText());
    if (!b) return;  // a name the enumeration does not know is ignored
    if (is(p, "Visible")) c.setVisible(*b);
    else if (is(p, "Enabled")) c.setEnabled(*b);
    else dynamic_cast<web::CheckBox&>(c).setChecked(*b);
    return;
  }
  if (e.kind == Tx60PropKind::Int64 || e.kind == Tx60PropKind::Integer) {
    // Null is replaced before the conversion and counts as 0; a text such as "12" becomes the
    // integer 12.
    const db::Value n = v.isNull() ? db::Value(0) : v.convertTo(db::FieldType::Integer);
    const long long x = n.asInt();
    // Tag takes the full 64-bit value, while the sizes and indexes are narrowed to int.
    if (is(p, "Tag")) c.setTag(x);
    else if (is(p, "Width")) c.setWidth(static_cast<int>(x));
    else if (is(p, "Height")) c.setHeight(static_cast<int>(x));
    else if (auto* cb = dynamic_cast<web::ComboBox*>(&c)) cb->setItemIndex(static_cast<int>(x));
    else dynamic_cast<web::RadioGroup&>(c).setItemIndex(static_cast<int>(x));
    return;
  }
  std::string t = v.toText();
  if (is(p, "Text")) {
    if (auto* ed = dynamic_cast<web::Edit*>(&c)) ed->setText(std::move(t));
    else if (auto* m = dynamic_cast<web::Memo*>(&c)) m->setText(std::move(t));
    else dynamic_cast<web::ComboBox&>(c).setText(std::move(t));
    return;
  }
  if (auto* l = dynamic_cast<web::Label*>(&c)) l->setCaption(std::move(t));
  else if (auto* b = dynamic_cast<web::Button*>(&c)) b->setCaption(std::move(t));
  else if (auto* pn = dynamic_cast<web::Panel*>(&c)) pn->setCaption(std::move(t));
  else if (auto* ch = dynamic_cast<web::CheckBox*>(&c)) ch->setCaption(std::move(t));
  else dynamic_cast<web::RadioGroup&>(c).setCaption(std::move(t));
}

db::Value Tx60DataStore::stored(const Entry& e, std::string_view key) const {
  const std::string text = ReadIni(section_, key, "");
  switch (e.kind) {
    case Tx60PropKind::Integer:
    case Tx60PropKind::Int64: {
      // Blank text is turned into "0" before converting, so a blank entry reads as 0, whereas
      // "abc" ends in the catch of DataRead.
      const db::Value v(IsBlank(text) ? std::string("0") : text);
      return v.convertTo(db::FieldType::Integer);  // a malformed number is the entry's error
    }
    case Tx60PropKind::Float: return StrToFloat0(text);
    // An enumeration stays a name here; apply turns it into a Boolean later through boolValue.
    default: return text;
  }
}

void Tx60DataStore::DataRead() {
  dropGone();
  // The try block sits inside the loop so that one bad entry does not keep the remaining controls
  // from being set.
  for (const Entry& e : entries_) {
    try {
      apply(*resolve(e), e, stored(e, e.control));
    } catch (const std::exception& ex) {
      ErrorBox(name_ + ".DataRead:\r\n" + ex.what() + "\r\nProperty: " + e.control + "." + e.prop);
    }
  }
}

void Tx60DataStore::DataWrite() {
  dropGone();
  // Values are written in the form that stored and apply read back: a ticked CheckBox is written
  // as "True", which boolValue accepts.
  for (const Entry& e : entries_) WriteIni(section_, e.control, current(*resolve(e), e).toText());
}

db::Value Tx60DataStore::ReadItemData(std::string_view ControlName) {
  // Needs the entry alone and never resolves the control, so the value of a control that is gone
  // can be read until dropGone removes its entry.
  const Entry* e = entry(ControlName);
  if (!e) ErrorBoxAbort(name_ + ".ReadItemData\r\nThe control [" + std::string(ControlName) + "] not found.");
  return stored(*e, ControlName);
}

void Tx60DataStore::SetData(std::string_view ControlName, const db::Value& Data) {
  const Entry* e = entry(ControlName);
  // An unregistered name and a registered control that no longer exists both end in the same
  // refusal. The value goes to the control; the INI file is untouched until DataWrite.
  web::Control* c = e ? resolve(*e) : nullptr;
  if (!c) ErrorBoxAbort(name_ + ".SetControl\r\nThe control [" + std::string(ControlName) + "] not found.");
  apply(*c, *e, Data);
}
