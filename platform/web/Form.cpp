// Forms (see Form.h).
#include "platform/web/Form.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "platform/web/Controls.h"
#include "platform/web/Session.h"

namespace web {

namespace {

// "c12"; built from a buffer because GCC 12 at -O2 misreads the obvious
// "c" + std::to_string(n) (a false -Wstringop-overflow).
std::string numberedId(char prefix, long long n) {
  // The longest result is the prefix, a minus sign, 19 digits and the terminator, 22 characters,
  // so the 24 hold any long long.
  char buf[24];
  const int len = std::snprintf(buf, sizeof buf, "%c%lld", prefix, n);
  return std::string(buf, static_cast<std::size_t>(len));
}

bool isWithin(const Control* c, const Control* root) {
  for (; c; c = c->parent()) {
    if (c == root) return true;
  }
  return false;
}

Button* firstButton(Container& root, bool wantDefault) {
  Button* found = nullptr;
  // The walk goes on after a match, so the check on found keeps the first usable button and
  // ignores later ones.
  forEachControl(root, [&](Control& c) {
    if (found) return;
    auto* b = dynamic_cast<Button*>(&c);
    if (b && (wantDefault ? b->isDefault() : b->isCancel()) && b->isEffectivelyVisible() && b->isEffectivelyEnabled())
      found = b;
  });
  return found;
}

}  // namespace

Form::Form(std::string name, std::string className) : Container(std::move(name)), className_(std::move(className)) {
  form_ = this;
}

Form::~Form() {
  // Children die before our bookkeeping would; make sure nothing reaches it.
  byId_.clear();
  dirtyList_.clear();
  structure_.clear();
}

Session& Form::session() const {
  assert(session_ && "the form was not added to a session");
  return *session_;
}

void Form::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void Form::setDirection(Direction direction) {
  setProp(direction_, direction, kPropDirection);
}

void Form::setMaximized(bool maximized) { setProp(maximized_, maximized, kPropMaximized); }

bool Form::isRightToLeft() const {
  switch (direction_) {
    case Direction::LeftToRight: return false;
    case Direction::RightToLeft: return true;
    case Direction::Inherit: break;
  }
  return session_ && session_->isRightToLeft();
}

void Form::show() {
  assert(session_);
  if (shown_ || closing_) return;
  shown_ = true;
  shownSeq_ = ++session_->showCounter_;
}

void Form::showModal(Continuation continuation) {
  assert(session_);
  // A second call is ignored as a whole: its continuation is dropped and never runs.
  if (shown_ || closing_) return;
  shown_ = true;
  shownSeq_ = ++session_->showCounter_;
  modal_ = true;
  continuation_ = std::move(continuation);
}

void Form::showMain() {
  assert(session_);
  if (shown_ || closing_) return;
  shown_ = true;
  shownSeq_ = ++session_->showCounter_;
  main_ = true;
}

void Form::close(int modalResult) {
  if (closing_ || main_) return;
  // Set before the session is told; repeated calls then return early, so the first modal result
  // stands.
  closing_ = true;
  modalResult_ = modalResult;
  if (session_) session_->formClosing(*this);
}

Control* Form::findById(std::string_view id) const {
  auto it = byId_.find(std::string(id));
  return it == byId_.end() ? nullptr : it->second;
}

void Form::writeProps(PropWriter& out, Props mask) const {
  Container::writeProps(out, mask);
  if ((mask >> kPropCaption) & 1u) out.text("caption", caption_);
  if ((mask >> kPropDirection) & 1u)
    out.text("dir", direction_ == Direction::Inherit ? "" : (direction_ == Direction::RightToLeft ? "rtl" : "ltr"));
  if ((mask >> kPropMaximized) & 1u) out.flag("maximized", maximized_);
}

// Yields an empty text, keys, activate or keys,activate, depending on which signals have a
// handler.
std::string Form::liveEvents() const {
  std::string live = keyPressed_.isConnected() ? "keys" : "";
  if (activated_.isConnected()) live += live.empty() ? "activate" : ",activate";
  return live;
}

void Form::closeRequested() { close(mrCancel); }

void Form::takeKey(KeyEvent& key) {
  keyPressed_.emit(key);
  if (!key.handled) defaultKeyAction(key);
}

void Form::defaultKeyAction(KeyEvent& key) {
  if (key.is("Enter")) {
    if (Button* b = firstButton(*this, true)) b->click();
  } else if (key.is("Escape")) {
    // A modeless form without a usable cancel button ignores Escape.
    if (Button* b = firstButton(*this, false))
      b->click();
    else if (modal_)
      close(mrCancel);
  }
}

void Form::attachSubtree(Control& root) {
  forEachControl(root, [this](Control& c) {
    c.form_ = this;
    // Ids come from a counter that is not reset, so a control attached again gets a new id and a
    // late event for its old one finds nothing.
    c.id_ = numberedId('c', ++nextControlId_);
    byId_[c.id_] = &c;
  });
  // Before the form is created in the browser nothing is recorded, since the create message
  // carries the whole tree.
  if (createdOnClient_) structure_.push_back({true, &root, {}});
}

void Form::detachSubtree(Control& root) {
  // Must be worked out before the erase below. If panel c5 was added since the last reply and its
  // button c6 is removed, c6 is covered: the panel's add will render without it and no removal is
  // sent.
  const bool coveredByAdd = std::any_of(structure_.begin(), structure_.end(), [&](const StructureChange& s) {
    return s.added && isWithin(&root, s.control);
  });
  // Pending adds inside the removed subtree go, since their pointers may outlive the controls.
  std::erase_if(structure_, [&](const StructureChange& s) { return s.added && isWithin(s.control, &root); });
  // root.id_ is copied here because the loop below clears it.
  if (createdOnClient_ && !coveredByAdd) structure_.push_back({false, nullptr, root.id_});
  forEachControl(root, [this](Control& c) {
    byId_.erase(c.id_);
    if (c.inDirtyList_) std::erase(dirtyList_, &c);
    c.inDirtyList_ = false;
    c.dirty_ = 0;
    c.id_.clear();
    c.form_ = nullptr;
  });
}

void Form::noteDirty(Control& control) {
  // inDirtyList_ keeps the list free of duplicates without a search on each property change.
  if (!createdOnClient_ || control.inDirtyList_) return;
  control.inDirtyList_ = true;
  dirtyList_.push_back(&control);
}

}  // namespace web
