// Server-side controls: the base of every control and of every container.
//
// A control lives in a tree whose root is a Form; the browser shows a mirror of
// that tree, built from the JSON that the renderer writes from writeProps().
//
// Invariants:
//  1. Ownership follows the tree: a container owns its children through
//     std::unique_ptr; every other pointer to a control is a plain observer.
//  2. A control has an id (unique within its form) exactly while it is attached
//     to a form; the browser addresses it by (form id, control id). Its name is
//     what the screen calls it and is rendered as data-name.
//  3. Every property the browser shows has a dirty bit. A setter that changes
//     nothing returns early; one that changes something sets its bit, and the
//     reply carries only the properties whose bits are set. A value set by code
//     never fires the user's event.
//  4. The browser's input is a suggestion: applyClientValue() checks it again
//     and the server's value wins. A control that is hidden, disabled or read
//     only (itself or through a container) takes no input and fires no event.
//  5. The tree is touched only by the thread serving the session's event.
//
// New kinds of control (grid, tree, pickers, upload, timer, progress, URL
// frame) derive from Control or Container, add their own dirty bits from
// kFirstOwnProp (each class documents the bits it uses, a subclass continues
// after its base's last bit), render them in writeProps() and take their
// browser events in handleEvent().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/Signal.h"

namespace web {

class Container;
class Form;
class Session;

// Where a control sits in its container. Start and End follow the page
// direction: Start is the left edge in a left-to-right page and the right edge
// in a right-to-left page, so a layout mirrors itself.
enum class Align { None, Top, Bottom, Start, End, Client };

// Text alignment inside a control, again by direction.
enum class TextAlign { Start, Center, End };

// A key pressed in the browser. Names follow the browser: "Enter", "Escape",
// "F1".."F12", "ArrowUp", or one character.
struct KeyEvent {
  std::string key;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool handled = false;  // a handler sets it to stop the form's default action

  bool is(std::string_view k, bool withShift = false, bool withCtrl = false, bool withAlt = false) const {
    return key == k && shift == withShift && ctrl == withCtrl && alt == withAlt;
  }
};

// One event as the browser reported it, already decoded from the protocol.
struct ClientEvent {
  std::string type;     // "click", "dblclick", "change", "key", ...
  std::string value;    // "change": the new value as text
  KeyEvent key;         // "key"
  long long index = -1; // row, node or item, for controls that have them
  std::string arg;      // any further argument a control defines
};

// Receives the properties a control renders. The renderer turns them into
// JSON; keeping this interface small keeps the JSON library out of the
// headers.
class PropWriter {
public:
  virtual ~PropWriter() = default;
  virtual void text(std::string_view key, std::string_view value) = 0;
  virtual void integer(std::string_view key, long long value) = 0;
  virtual void flag(std::string_view key, bool value) = 0;
  virtual void texts(std::string_view key, const std::vector<std::string>& values) = 0;
  // A value the control has already serialised as JSON (rich controls).
  virtual void json(std::string_view key, std::string_view serialised) = 0;
};

class Control {
public:
  using Props = std::uint64_t;
  static constexpr Props kAllProps = ~Props{0};
  // Whether property bit b is selected in mask.
  static constexpr bool hasProp(Props mask, unsigned b) { return (mask >> b) & 1u; }

  explicit Control(std::string name);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The control kind the browser runtime renders ("label", "button", ...).
  virtual const char* typeName() const = 0;

  const std::string& name() const { return name_; }
  const std::string& id() const { return id_; }
  Container* parent() const { return parent_; }
  Form* form() const { return form_; }
  // The session of the form this control sits on; nullptr while detached.
  Session* session() const;

  void setVisible(bool visible);
  bool isVisible() const { return visible_; }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  // Visible and enabled, and so are all its containers up to an attached form.
  bool isEffectivelyVisible() const;
  bool isEffectivelyEnabled() const;

  void setHint(std::string hint);  // tooltip
  const std::string& hint() const { return hint_; }
  // Server-side only: never sent to the browser.
  void setHelpKeyword(std::string keyword) { helpKeyword_ = std::move(keyword); }
  const std::string& helpKeyword() const { return helpKeyword_; }
  void setTag(long long tag) { tag_ = tag; }
  long long tag() const { return tag_; }

  void setAlign(Align align);
  Align align() const { return align_; }
  // Preferred size in CSS pixels; 0 leaves it to the layout.
  void setWidth(int width);
  int width() const { return width_; }
  void setHeight(int height);
  int height() const { return height_; }
  void setSize(int width, int height) { setWidth(width); setHeight(height); }
  // An extra CSS class for the control's element (themes style it).
  void setStyleClass(std::string cls);
  const std::string& styleClass() const { return styleClass_; }

  // Asks the browser to put the input focus on this control after the reply.
  void setFocus();

protected:
  // Dirty bits of Control itself; subclasses start at kFirstOwnProp.
  enum : unsigned {
    kPropVisible = 0, kPropEnabled, kPropHint, kPropAlign, kPropSize, kPropStyle, kPropEvents,
    kFirstOwnProp = 8
  };

  // Marks property bit `prop` as changed (see invariant 3).
  void markDirty(unsigned prop);
  // The body of a property setter: stores `value` and marks `prop` changed,
  // unless the property already has that value.
  template <class T, class U>
  void setProp(T& field, U&& value, unsigned prop) {
    if (field == value) return;
    field = std::forward<U>(value);
    markDirty(prop);
  }
  // Renders the properties selected by `mask` (kAllProps for a full render).
  // Overrides call the base first.
  virtual void writeProps(PropWriter& out, Props mask) const;
  // The browser events this control wants sent at once (comma list like
  // "click,change"); the others ride along with the next request.
  virtual std::string liveEvents() const { return {}; }

  // A value typed or chosen in the browser. Returns true when it changed the
  // control's value (the dispatcher then fires the control's changed event
  // through fireChanged()). The control checks the value and keeps its own
  // when the input is not acceptable, marking the value dirty so the browser
  // gets the server's value back.
  virtual bool applyClientValue(std::string_view value);
  // Fires the user's change event after applyClientValue() returned true.
  virtual void fireChanged() {}
  // Whether this control takes typed input at all now (read-only edits do not).
  virtual bool acceptsInput() const { return false; }
  // After refusing a value from the browser: mark the value dirty so that the
  // browser gets the server's value back.
  virtual void resendValue() {}
  // Whether the control takes browser events of this kind ("click", ...);
  // the dispatcher refuses the others before anything runs. "change" is
  // handled through applyClientValue() and needs no entry here.
  virtual bool acceptsEvent(std::string_view type) const;
  // An event of a kind acceptsEvent() said yes to.
  virtual void handleEvent(const ClientEvent& event);
  // Runs before every reply for each control of a shown form. Controls that
  // mirror state kept outside the tree (a dataset) compare it here and mark
  // what changed; it must not throw.
  virtual void syncBeforeRender() {}

  // A slot that tells its control when its first handler is connected, so
  // the browser learns to send that event at once.
  template <class... Args>
  class EventSignal : public Signal<Args...> {
  public:
    explicit EventSignal(Control* owner) : owner_(owner) {}

  protected:
    void connected() override { owner_->markDirty(kPropEvents); }

  private:
    Control* owner_;
  };

private:
  friend class Container;
  friend class Form;
  friend class Session;
  friend class Renderer;
  friend class Dispatcher;

  std::string name_;
  std::string id_;
  Container* parent_ = nullptr;
  Form* form_ = nullptr;
  Props dirty_ = 0;
  bool inDirtyList_ = false;

  bool visible_ = true;
  bool enabled_ = true;
  Align align_ = Align::None;
  int width_ = 0;
  int height_ = 0;
  long long tag_ = 0;
  std::string hint_;
  std::string helpKeyword_;
  std::string styleClass_;
};

// How children without an alignment are laid out in their container.
enum class Flow { Row, Column };

// A control that holds other controls.
class Container : public Control {
public:
  explicit Container(std::string name);
  ~Container() override;

  // Takes ownership of `child` and returns a plain pointer to it.
  template <class T>
  T* addChild(std::unique_ptr<T> child) {
    T* raw = child.get();
    insertChild(std::unique_ptr<Control>(std::move(child)), children_.size());
    return raw;
  }
  // Constructs a child in place: add<Button>("btnOk", "OK").
  template <class T, class... A>
  T* add(A&&... args) {
    return addChild(std::make_unique<T>(std::forward<A>(args)...));
  }
  // Inserts before position `index` (clamped to the end).
  Control* insertChild(std::unique_ptr<Control> child, std::size_t index);
  // Detaches a direct child and hands its ownership back; nullptr when `child`
  // is not a direct child.
  std::unique_ptr<Control> removeChild(Control* child);

  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }

  // First control of the subtree (this container excluded) with that name,
  // depth first; names compare exactly, or without regard to ASCII letter
  // case when `ignoreCase`.
  Control* find(std::string_view name, bool ignoreCase = false) const;
  template <class T>
  T* findAs(std::string_view name) const {
    return dynamic_cast<T*>(find(name));
  }

  void setFlow(Flow flow);
  Flow flow() const { return flow_; }
  // Gap between flowed children in CSS pixels.
  void setSpacing(int pixels);
  int spacing() const { return spacing_; }

protected:
  enum : unsigned { kPropFlow = kFirstOwnProp, kContainerNextProp };
  void writeProps(PropWriter& out, Props mask) const override;

private:
  friend class Form;
  friend class Renderer;

  std::vector<std::unique_ptr<Control>> children_;
  Flow flow_ = Flow::Row;
  int spacing_ = 4;
};

// Calls `visit` for `root` and every control below it, parents first.
template <class F>
void forEachControl(Control& root, F&& visit) {
  visit(root);
  if (auto* box = dynamic_cast<Container*>(&root))
    for (const auto& child : box->children()) forEachControl(*child, visit);
}

}  // namespace web
