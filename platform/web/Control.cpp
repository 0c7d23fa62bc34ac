// Control and Container (see Control.h).
#include "platform/web/Control.h"

#include <algorithm>
#include <cassert>
#include <cctype>

#include "platform/web/Form.h"
#include "platform/web/Session.h"

namespace web {

namespace {

// Keeps the server-side tree of controls and records what changed in it. Setters go through
// setProp(), which stores a new value and calls markDirty(); that sets a bit in dirty_ and, when
// the control sits on a form, tells the form, so that writeProps() can later render just the
// chosen bits. A container owns its children and, while on a form itself, hands each added or
// removed subtree to that form. form_ separates a live control from a detached one: without it a
// control has no session and counts as neither visible nor enabled.
bool sameName(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const char* alignName(Align align) {
  switch (align) {
    case Align::Top: return "top";
    case Align::Bottom: return "bottom";
    case Align::Start: return "start";
    case Align::End: return "end";
    case Align::Client: return "client";
    case Align::None: break;
  }
  return "none";
}

}  // namespace

Control::Control(std::string name) : name_(std::move(name)) {}

// The subtree dies with its container or form; nothing to unregister here
// (a form's bookkeeping dies with it, and removeChild() unregisters first).
Control::~Control() = default;

Session* Control::session() const {
  return form_ && form_->hasSession() ? &form_->session() : nullptr;
}

// The bit is set even while the control is detached; only the note to the form needs one. `prop`
// must stay below 64, the width of Props, or the shift is undefined.
void Control::markDirty(unsigned prop) {
  dirty_ |= Props{1} << prop;
  if (form_) form_->noteDirty(*this);
}

void Control::setVisible(bool visible) {
  setProp(visible_, visible, kPropVisible);
}

void Control::setEnabled(bool enabled) {
  setProp(enabled_, enabled, kPropEnabled);
}

bool Control::isEffectivelyVisible() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  // Flags that are all true are not enough: a tree without a form is on no screen.
  return form_ != nullptr;
}

bool Control::isEffectivelyEnabled() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return form_ != nullptr;
}

void Control::setHint(std::string hint) {
  setProp(hint_, std::move(hint), kPropHint);
}

void Control::setAlign(Align align) {
  setProp(align_, align, kPropAlign);
}

void Control::setWidth(int width) {
  setProp(width_, width, kPropSize);
}

void Control::setHeight(int height) {
  setProp(height_, height, kPropSize);
}

void Control::setStyleClass(std::string cls) {
  setProp(styleClass_, std::move(cls), kPropStyle);
}

void Control::setFocus() {
  if (Session* s = session()) s->requestFocus(*this);
}

void Control::writeProps(PropWriter& out, Props mask) const {
  auto has = [mask](unsigned bit) { return (mask >> bit) & 1u; };
  if (has(kPropVisible)) out.flag("visible", visible_);
  if (has(kPropEnabled)) out.flag("enabled", enabled_);
  if (has(kPropHint)) out.text("hint", hint_);
  if (has(kPropAlign)) out.text("align", alignName(align_));
  // Width and height share one bit, so changing either sends both.
  if (has(kPropSize)) {
    out.integer("width", width_);
    out.integer("height", height_);
  }
  if (has(kPropStyle)) out.text("cls", styleClass_);
  if (has(kPropEvents)) out.text("events", liveEvents());
}

bool Control::applyClientValue(std::string_view) { return false; }

bool Control::acceptsEvent(std::string_view) const { return false; }

void Control::handleEvent(const ClientEvent&) {}

// ---- Container -------------------------------------------------------------

Container::Container(std::string name) : Control(std::move(name)) {}

Container::~Container() = default;

Control* Container::insertChild(std::unique_ptr<Control> child, std::size_t index) {
  // A child must come in detached, since two owners or two parents would break the tree. The check
  // is gone when NDEBUG is defined.
  assert(child && !child->parent_ && !child->form_);
  Control* raw = child.get();
  raw->parent_ = this;
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  // Comes after the insertion, so the form meets a child that already has its parent and its
  // place.
  if (form_) form_->attachSubtree(*raw);
  return raw;
}

std::unique_ptr<Control> Container::removeChild(Control* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  // Runs while the child is still linked to its parent and owned here, so the form can unregister
  // a complete subtree.
  if (form_) form_->detachSubtree(*child);
  // Ownership leaves the slot before erase(), which would otherwise destroy the child.
  std::unique_ptr<Control> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  return out;
}

// A child is compared before its own descendants, and its whole subtree before its next sibling.
// With duplicate names the first in that order wins.
Control* Container::find(std::string_view name, bool ignoreCase) const {
  for (const auto& child : children_) {
    if (sameName(child->name(), name, ignoreCase)) return child.get();
    if (auto* box = dynamic_cast<Container*>(child.get()))
      if (Control* found = box->find(name, ignoreCase)) return found;
  }
  return nullptr;
}

void Container::setFlow(Flow flow) {
  setProp(flow_, flow, kPropFlow);
}

void Container::setSpacing(int pixels) {
  setProp(spacing_, pixels, kPropFlow);
}

void Container::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if ((mask >> kPropFlow) & 1u) {
    out.text("flow", flow_ == Flow::Row ? "row" : "column");
    out.integer("spacing", spacing_);
  }
}

}  // namespace web
