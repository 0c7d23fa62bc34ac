// JSON of the browser protocol (see Protocol.h). The one place besides the
// application's request code and the headless driver that includes the JSON
// library.
#include "platform/web/Protocol.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/web/Form.h"
#include "platform/web/Session.h"

namespace web {

using nlohmann::json;

namespace {

// Writes each property straight into the JSON object it was given, so that object must outlive the
// writer. A key written twice keeps the later value; renderControl stores id, type and name first,
// so a property under one of those keys would replace it.
class JsonProps : public PropWriter {
public:
  explicit JsonProps(nlohmann::json& target) : target_(target) {}
  void text(std::string_view key, std::string_view value) override { target_[std::string(key)] = value; }
  void integer(std::string_view key, long long value) override { target_[std::string(key)] = value; }
  void flag(std::string_view key, bool value) override { target_[std::string(key)] = value; }
  void texts(std::string_view key, const std::vector<std::string>& values) override {
    target_[std::string(key)] = values;
  }
  void json(std::string_view key, std::string_view serialised) override {
    target_[std::string(key)] = nlohmann::json::parse(serialised, nullptr, false);
  }

private:
  nlohmann::json& target_;
};

// Information leaves the switch and shares the final return with any value outside the enum, so
// the browser gets a usable kind either way.
const char* kindName(BoxKind kind) {
  switch (kind) {
    case BoxKind::Error: return "error";
    case BoxKind::Question: return "question";
    case BoxKind::Warning: return "warning";
    case BoxKind::Information: break;
  }
  return "information";
}

// Strings from the browser must be text; numbers may come as numbers or text.
std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  // A missing field and an explicit null both read as empty text, so callers cannot tell them from
  // "".
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // The number 7 becomes "7" and true becomes "1". Fractions, arrays and objects reach the throw,
  // which parseEventRequest turns into a refusal of the whole request.
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  throw std::invalid_argument(key);
}

// Stricter than textOf: the text "7" throws here, and only a missing or null field yields the
// fallback.
long long integerOf(const json& j, const char* key, long long fallback) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  if (it->is_number_integer()) return it->get<long long>();
  throw std::invalid_argument(key);
}

// Never throws: a missing flag or one of another type, such as 1 or "true", counts as false.
bool flagOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::optional<EventRequest> parseEventRequest(std::string_view body) {
  // With exceptions off, malformed input gives a discarded value, which is not an object and so
  // fails the next check.
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    EventRequest ev;
    ev.csrf = textOf(j, "csrf");
    ev.seq = integerOf(j, "seq", 0);
    ev.type = textOf(j, "type");
    ev.formId = textOf(j, "form");
    ev.controlId = textOf(j, "control");
    ev.value = textOf(j, "value");
    // The fallback is -1 so that an event without an index differs from one on index 0.
    ev.index = integerOf(j, "index", -1);
    ev.arg = textOf(j, "arg");
    ev.boxId = static_cast<int>(integerOf(j, "box", 0));
    ev.result = static_cast<int>(integerOf(j, "result", 0));
    // A "key" that is not an object is ignored and leaves the default KeyEvent, while a wrongly
    // typed field inside it still refuses the request.
    if (auto k = j.find("key"); k != j.end() && k->is_object()) {
      ev.key.key = textOf(*k, "key");
      ev.key.shift = flagOf(*k, "shift");
      ev.key.ctrl = flagOf(*k, "ctrl");
      ev.key.alt = flagOf(*k, "alt");
    }
    // All or nothing: one entry that is not exactly three strings (form, control, value) refuses
    // the request, as does a null "values". Only leaving the field out means no typed values.
    if (auto v = j.find("values"); v != j.end()) {
      if (!v->is_array()) return std::nullopt;
      for (const auto& entry : *v) {
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_string() || !entry[1].is_string() ||
            !entry[2].is_string())
          return std::nullopt;
        ev.values.push_back({entry[0].get<std::string>(), entry[1].get<std::string>(), entry[2].get<std::string>()});
      }
    }
    // The type is the one field that must be present and non-empty; the others fall back to their
    // defaults.
    if (ev.type.empty()) return std::nullopt;
    return ev;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- rendering -------------------------------------------------------------

std::string Renderer::status(std::string_view status) { return json{{"status", status}}.dump(); }

// Builds the operations in the order the browser applies them: page settings, destroyed forms, new
// or changed forms, then boxes, URLs and focus. Each pending flag or list is cleared as it is
// rendered, so calling this consumes the changes and a second call would not repeat them.
std::string Renderer::reply(Session& s) {
  // A whole control subtree, marking it sent.
  std::function<json(Control&)> renderControl = [&](Control& c) {
    json out = json::object();
    out["id"] = c.id_;
    out["type"] = c.typeName();
    out["name"] = c.name_;
    JsonProps props(out);
    c.writeProps(props, Control::kAllProps);
    // The zero mask tells the update loop below that this control has already gone out whole.
    c.dirty_ = 0;
    if (auto* box = dynamic_cast<Container*>(&c)) {
      json children = json::array();
      for (const auto& child : box->children_) children.push_back(renderControl(*child));
      out["children"] = std::move(children);
    }
    return out;
  };

  json ops = json::array();

  // Runs before the dirty lists are read, so a property marked dirty here still goes out in this
  // reply.
  for (const auto& f : s.forms_)
    if (f->shown_ && !f->closing_) forEachControl(*f, [](Control& c) { c.syncBeforeRender(); });

  if (s.pageDirty_) {
    ops.push_back({{"op", "page"}, {"dir", s.rightToLeft_ ? "rtl" : "ltr"}, {"lang", s.lang_}, {"theme", s.theme_}});
    s.pageDirty_ = false;
  }

  // Forms that left the browser: freed ones, and closing ones not yet freed.
  for (const auto& id : s.destroyedOnClient_) ops.push_back({{"op", "destroy"}, {"form", id}});
  s.destroyedOnClient_.clear();
  for (const auto& f : s.forms_) {
    if (f->closing_ && f->createdOnClient_) {
      ops.push_back({{"op", "destroy"}, {"form", f->id()}});
      // The closing form may still be in forms_ at the next reply; clearing the flag keeps it from
      // being destroyed twice.
      f->createdOnClient_ = false;
      f->dirtyList_.clear();
      f->structure_.clear();
    }
  }

  // Forms in the order they were shown, so a modal opened from a modal lands
  // on top of it.
  std::vector<Form*> order;
  for (const auto& f : s.forms_)
    if (f->shown_ && !f->closing_) order.push_back(f.get());
  std::stable_sort(order.begin(), order.end(), [](Form* a, Form* b) { return a->shownSeq_ < b->shownSeq_; });

  for (Form* f : order) {
    if (!f->createdOnClient_) {
      json form = renderControl(*f);
      form["cls"] = f->className_;
      form["modal"] = f->modal_;
      form["main"] = f->main_;
      ops.push_back({{"op", "create"}, {"form", std::move(form)}});
      f->createdOnClient_ = true;
      // The flag mirrors membership of dirtyList_, so it is reset before the list is emptied. The
      // pending changes themselves can be dropped, because the tree just rendered already contains
      // them; replaying an "add" would duplicate the control.
      for (Control* c : f->dirtyList_) c->inDirtyList_ = false;
      f->dirtyList_.clear();
      f->structure_.clear();
      continue;
    }
    // Structure changes go before property updates, so an update never names a control the browser
    // has yet to receive.
    for (const auto& change : f->structure_) {
      if (change.added) {
        Control* c = change.control;
        Container* parent = c->parent_;
        // The index is the control's position among its parent's children now, not when it was
        // added: with children a, b, c, control c gets 2. An added entry must therefore still have
        // a parent.
        std::size_t index = 0;
        while (index < parent->children_.size() && parent->children_[index].get() != c) ++index;
        ops.push_back({{"op", "add"},
                       {"form", f->id()},
                       {"parent", parent == f ? std::string() : parent->id_},
                       {"index", index},
                       {"control", renderControl(*c)}});
      } else {
        ops.push_back({{"op", "remove"}, {"form", f->id()}, {"id", change.removedId}});
      }
    }
    f->structure_.clear();
    for (Control* c : f->dirtyList_) {
      c->inDirtyList_ = false;
      if (c->dirty_ == 0) continue;  // rendered whole by an "add" above
      json props = json::object();
      JsonProps writer(props);
      // The mask limits the output to changed properties, so it is cleared only after this call.
      // An update to the form itself carries an empty id.
      c->writeProps(writer, c->dirty_);
      c->dirty_ = 0;
      ops.push_back({{"op", "update"}, {"form", f->id()}, {"id", c == f ? std::string() : c->id_}, {"props", std::move(props)}});
    }
    f->dirtyList_.clear();
  }

  // These follow the form operations so that a focus can name a form or control created in this
  // same reply.
  for (auto& op : s.pageOps_) {
    switch (op.kind) {
      case Session::PageOp::Box: {
        json buttons = json::array();
        if (op.box.buttons.empty()) {
          // A box given no buttons still needs one to be answered with, so it gets a single OK.
          buttons.push_back({{"result", static_cast<int>(BoxResult::Ok)}, {"caption", "OK"}});
        } else {
          for (const auto& b : op.box.buttons)
            buttons.push_back({{"result", static_cast<int>(b.result)}, {"caption", b.caption}});
        }
        ops.push_back({{"op", "box"},
                       {"id", op.boxId},
                       {"await", op.awaited},
                       {"kind", kindName(op.box.kind)},
                       {"caption", op.box.caption},
                       {"text", op.box.text},
                       {"buttons", std::move(buttons)},
                       {"default", static_cast<int>(defaultResult(op.box))},
                       {"rtl", op.box.rightToLeft},
                       {"bold", op.box.boldText}});
        break;
      }
      case Session::PageOp::Url:
        ops.push_back({{"op", "url"}, {"url", op.url}, {"target", op.target}});
        break;
      case Session::PageOp::Focus:
        ops.push_back({{"op", "focus"}, {"form", op.formId}, {"id", op.controlId}});
        break;
      case Session::PageOp::Reload:
        ops.push_back({{"op", "reload"}});
        break;
    }
  }
  s.pageOps_.clear();
  // Goes last, and the flag is not reset here, so later replies for this session repeat the reload
  // while it stays set.
  if (s.restartRequested_) ops.push_back({{"op", "reload"}});

  json out = {{"status", "ok"}, {"ops", std::move(ops)}};
  if (s.csrfChanged_) {
    // The token is copied and its flag cleared under one lock, so the flag is not reset for a
    // token other than the one sent.
    std::lock_guard lock(s.mutex_);
    out["csrf"] = s.csrf_;
    s.csrfChanged_ = false;
  }
  // Invalid UTF-8 in a caption or value is written as the replacement character; the default
  // handler would throw and lose the reply after its changes were already marked as sent.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace web
