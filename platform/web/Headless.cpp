// The headless browser (see Headless.h).
#include "platform/web/Headless.h"

#include "platform/web/Controls.h"

#include <algorithm>
#include <future>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

namespace {

// Recurses through a control's JSON. Keys other than the four handled here go into props as JSON
// text, so a caption OK is stored with its quotes and text() takes them off again. The parent
// pointer owns nothing; ownership runs down through children.
std::unique_ptr<ClientNode> buildNode(const json& j, const std::string& formId, ClientNode* parent) {
  auto node = std::make_unique<ClientNode>();
  node->formId = formId;
  node->parent = parent;
  for (const auto& [key, value] : j.items()) {
    if (key == "children") continue;
    if (key == "id") node->id = value.get<std::string>();
    else if (key == "type") node->type = value.get<std::string>();
    else if (key == "name") node->name = value.get<std::string>();
    else node->props[key] = value.dump();
  }
  // Each child gets this node's heap address as its parent, which stays the same when the
  // unique_ptr is returned or moved into another vector.
  if (auto c = j.find("children"); c != j.end())
    for (const auto& child : *c) node->children.push_back(buildNode(child, formId, node.get()));
  return node;
}

// Depth first, and the root itself can match: since a form's root has an empty id, an empty id
// finds the form.
ClientNode* findNode(ClientNode& root, std::string_view id, bool byName) {
  if ((byName ? root.name : root.id) == id) return &root;
  for (auto& child : root.children)
    if (ClientNode* found = findNode(*child, id, byName)) return found;
  return nullptr;
}

// Unlike findNode, this skips the root, so a form that shares its name with a control is not
// returned in its place.
const ClientNode* findByName(const ClientNode& root, std::string_view name) {
  for (const auto& child : root.children) {
    if (child->name == name) return child.get();
    if (const ClientNode* found = findByName(*child, name)) return found;
  }
  return nullptr;
}

// An empty result means no session cookie was set, and exchange() then keeps the one it has.
std::string cookieFrom(const HttpResponse& response) {
  for (const auto& [key, value] : response.headers) {
    if (key != "Set-Cookie" || value.rfind("tsid=", 0) != 0) continue;
    // For "tsid=abc; Path=/" the semicolon is at 8, so 8 - 5 = 3 characters are taken: "abc".
    // Without a semicolon the count is huge and substr stops at the end of the value.
    return value.substr(5, value.find(';') - 5);
  }
  return {};
}

}  // namespace

// ---- ClientNode ------------------------------------------------------------

std::string ClientNode::text(const std::string& key) const {
  // A missing property reads as empty. A string comes back without its JSON quotes, any other
  // value as its JSON text, so the number 3 gives "3".
  auto it = props.find(key);
  if (it == props.end()) return {};
  const json j = json::parse(it->second);
  return j.is_string() ? j.get<std::string>() : j.dump();
}

// Missing and non-integer values both read as 0, so a caller cannot tell an absent "current" from
// row 0; 2.5 and the string "3" give 0 as well.
long long ClientNode::integer(const std::string& key) const {
  auto it = props.find(key);
  if (it == props.end()) return 0;
  const json j = json::parse(it->second);
  return j.is_number_integer() ? j.get<long long>() : 0;
}

// Compares the stored JSON text, so only a JSON true counts; the string "true" and the number 1
// are false.
bool ClientNode::flag(const std::string& key) const {
  auto it = props.find(key);
  return it != props.end() && it->second == "true";
}

// Missing gives an empty list, but a property that is not an array of strings makes the conversion
// throw.
std::vector<std::string> ClientNode::texts(const std::string& key) const {
  auto it = props.find(key);
  if (it == props.end()) return {};
  return json::parse(it->second).get<std::vector<std::string>>();
}

// A property that was not sent counts as true, so only an explicit false on the control or a
// container hides or disables it. The walk ends at the form's root, whose parent is null.
bool ClientNode::isShownAndEnabled() const {
  for (const ClientNode* n = this; n; n = n->parent)
    if (n->props.count("visible") && !n->flag("visible")) return false;
  for (const ClientNode* n = this; n; n = n->parent)
    if (n->props.count("enabled") && !n->flag("enabled")) return false;
  return true;
}

std::size_t Reply::count(std::string_view op) const {
  std::size_t n = 0;
  for (const auto& o : ops)
    if (o.op == op) ++n;
  return n;
}

// ---- HeadlessBrowser -------------------------------------------------------

HeadlessBrowser::HeadlessBrowser(Application& app, std::string peerAddress)
    : transport_([&app](HttpRequest request, HttpReply reply) { app.handle(std::move(request), std::move(reply)); }),
      peer_(std::move(peerAddress)) {}

HeadlessBrowser::HeadlessBrowser(HttpHandler transport, std::string peerAddress)
    : transport_(std::move(transport)), peer_(std::move(peerAddress)) {}

HeadlessBrowser::~HeadlessBrowser() = default;

// Blocks the calling thread until the transport answers or the time-out passes. It then takes over
// cookie and csrf token, lists the operations and replays them on the mirror, so the caller sees
// the page as it stands after the reply.
Reply HeadlessBrowser::exchange(HttpRequest request) {
  request.peerAddress = peer_;
  if (!cookie_.empty()) request.headers.emplace_back("Cookie", "tsid=" + cookie_);
  // Shared with the callback because an answer may come after the time-out, when this call has
  // returned; the late answer then still has a promise to fill, and its content is dropped.
  auto promise = std::make_shared<std::promise<HttpResponse>>();
  auto future = promise->get_future();
  transport_(std::move(request), [promise](HttpResponse r) { promise->set_value(std::move(r)); });
  Reply reply;
  // On a time-out nothing else changes: cookie, csrf token and mirror stay as they were, and
  // httpStatus stays 0.
  if (future.wait_for(timeout_) != std::future_status::ready) {
    reply.status = "timeout";
    return reply;
  }
  const HttpResponse response = future.get();
  if (std::string c = cookieFrom(response); !c.empty()) cookie_ = c;
  reply.httpStatus = response.status;
  reply.body = response.body;
  // With exceptions switched off, a body that is not JSON yields a discarded value, which is no
  // object: the status stays empty, there are no operations, and the body is still there to read.
  const json j = json::parse(response.body, nullptr, false);
  if (j.is_object() && j.contains("status")) {
    reply.status = j["status"].get<std::string>();
    if (j.contains("csrf")) csrf_ = j["csrf"].get<std::string>();
    if (j.contains("ops")) {
      for (const auto& op : j["ops"]) {
        ClientOp o;
        o.op = op.value("op", "");
        // "form" is an id string in operations on an existing form, but the whole form object in a
        // "create"; both end up as the id in o.form.
        if (op.contains("form") && op["form"].is_string()) o.form = op["form"].get<std::string>();
        if (op.contains("form") && op["form"].is_object()) o.form = op["form"].value("id", "");
        if (op.contains("id") && op["id"].is_string()) o.id = op["id"].get<std::string>();
        o.json = op.dump();
        reply.ops.push_back(std::move(o));
      }
    }
  }
  apply(reply);
  return reply;
}

// Replays the operations in their order, since a later one may address a control that an earlier
// one added. An update, add or remove with an unknown target throws, and the operations before it
// stay applied; an unknown target of destroy or focus is tolerated.
void HeadlessBrowser::apply(Reply& reply) {
  if (reply.status == "reload") reloadRequested_ = true;
  auto formById = [this](const std::string& id) -> ClientForm* {
    for (auto& f : forms_)
      if (f->id == id) return f.get();
    return nullptr;
  };
  for (const auto& o : reply.ops) {
    const json op = json::parse(o.json);
    if (o.op == "page") {
      // The present value is the default, so a setting left out of the operation does not change.
      dir_ = op.value("dir", dir_);
      lang_ = op.value("lang", lang_);
      theme_ = op.value("theme", theme_);
    } else if (o.op == "create") {
      const json& spec = op["form"];
      auto f = std::make_unique<ClientForm>();
      f->id = spec.value("id", "");
      f->cls = spec.value("cls", "");
      f->name = spec.value("name", "");
      f->modal = spec.value("modal", false);
      f->main = spec.value("main", false);
      // Built as a separate node first, because the form holds its root by value; properties and
      // children are then moved over.
      auto root = buildNode(spec, f->id, nullptr);
      f->root.formId = f->id;
      // The empty id is how update, add and findNode address the form itself.
      f->root.id = "";
      f->root.type = "form";
      f->root.name = f->name;
      f->root.props = std::move(root->props);
      f->root.children = std::move(root->children);
      // The direct children still point at the temporary root, which is gone at the end of this
      // branch. Deeper nodes have parents that did not move.
      for (auto& child : f->root.children) child->parent = &f->root;
      forms_.push_back(std::move(f));
    } else if (o.op == "destroy") {
      // Frees the form and its controls, so pointers got earlier from form() or find() into it
      // must not be used afterwards.
      std::erase_if(forms_, [&](const auto& f) { return f->id == o.form; });
    } else if (o.op == "update") {
      ClientForm* f = formById(o.form);
      ClientNode* node = f ? (o.id.empty() ? &f->root : findNode(f->root, o.id, false)) : nullptr;
      if (!node) throw std::runtime_error("update for an unknown control " + o.form + "/" + o.id);
      // A merge: properties not named in the operation keep their values.
      for (const auto& [key, value] : op["props"].items()) node->props[key] = value.dump();
      // Must come after the merge, so that flag and text are the new ones. A refused text is
      // remembered under form and control id, and sendEvent() sends it again until an update
      // brings "refused" as false.
      if (op["props"].contains("refused")) {
        if (node->flag("refused")) refused_[{o.form, o.id}] = node->text("value");
        else refused_.erase({o.form, o.id});
      }
    } else if (o.op == "add") {
      ClientForm* f = formById(o.form);
      const std::string parentId = op.value("parent", "");
      ClientNode* parent = f ? (parentId.empty() ? &f->root : findNode(f->root, parentId, false)) : nullptr;
      if (!parent) throw std::runtime_error("add under an unknown control");
      auto node = buildNode(op["control"], f->id, parent);
      // Limited to the end of the list: index 9 among 3 children inserts at 3. A missing index
      // means the front.
      const std::size_t index = std::min<std::size_t>(op.value("index", 0), parent->children.size());
      parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
    } else if (o.op == "remove") {
      ClientForm* f = formById(o.form);
      ClientNode* node = f ? findNode(f->root, o.id, false) : nullptr;
      // A form's root has no parent and cannot be removed this way; that takes a "destroy".
      if (!node || !node->parent) throw std::runtime_error("remove of an unknown control");
      // Compares addresses, not ids, and frees the node with everything below it.
      std::erase_if(node->parent->children, [node](const auto& c) { return c.get() == node; });
    } else if (o.op == "box") {
      ClientBox b;
      b.id = op.value("id", 0);
      b.awaited = op.value("await", false);
      b.kind = op.value("kind", "");
      b.caption = op.value("caption", "");
      b.text = op.value("text", "");
      for (const auto& button : op["buttons"])
        b.buttons.emplace_back(static_cast<BoxResult>(button.value("result", 0)), button.value("caption", ""));
      b.defaultResult = static_cast<BoxResult>(op.value("default", 0));
      b.rightToLeft = op.value("rtl", false);
      b.bold = op.value("bold", false);
      boxes_.push_back(std::move(b));
    } else if (o.op == "url") {
      urls_.push_back(op.value("url", ""));
    } else if (o.op == "focus") {
      // A form or control that is not found clears the name, so no earlier focus is left standing.
      ClientForm* f = formById(o.form);
      ClientNode* node = f ? findNode(f->root, o.id, false) : nullptr;
      focusedName_ = node ? node->name : "";
    } else if (o.op == "reload") {
      reloadRequested_ = true;
    }
  }
}

// The mirror is emptied before the request, because the reply's operations fill it again. The
// sequence restarts, so the first event carries 1. The cookie is kept and goes along, which tells
// the server which session to end.
Reply HeadlessBrowser::start() {
  HttpRequest request;
  request.method = "POST";
  request.target = "/_s";
  request.body = "{}";
  forms_.clear();
  boxes_.clear();
  typed_.clear();
  reloadRequested_ = false;
  seq_ = 0;
  return exchange(std::move(request));
}

// Forms are appended as they are created, so searching backwards meets the newest first.
const ClientForm* HeadlessBrowser::form(std::string_view cls) const {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->cls == cls) return it->get();
  return nullptr;
}

std::vector<const ClientForm*> HeadlessBrowser::forms() const {
  std::vector<const ClientForm*> out;
  for (const auto& f : forms_) out.push_back(f.get());
  return out;
}

// Hidden and disabled controls are found too; a test that cares asks isShownAndEnabled().
const ClientNode* HeadlessBrowser::find(std::string_view name) const {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (const ClientNode* n = findByName((*it)->root, name)) return n;
  return nullptr;
}

const ClientNode* HeadlessBrowser::find(std::string_view formCls, std::string_view name) const {
  const ClientForm* f = form(formCls);
  return f ? findByName(f->root, name) : nullptr;
}

const ClientBox* HeadlessBrowser::box() const { return boxes_.empty() ? nullptr : &boxes_.back(); }

// Turns a misspelt or missing name into an exception before anything is sent.
const ClientNode* HeadlessBrowser::need(std::string_view name) const {
  const ClientNode* node = find(name);
  if (!node) throw std::runtime_error("no control named " + std::string(name) + " on the page");
  return node;
}

// Changes the mirror at once, in the form each type's accessor expects: "1" ticks a check box and
// any other value clears it, a choice is kept as a bare index (so the value must be a number), and
// other text is quoted as JSON. Nothing is sent yet.
void HeadlessBrowser::type(std::string_view name, std::string value) {
  auto* node = const_cast<ClientNode*>(need(name));
  if (node->type == "check") node->props["checked"] = value == "1" ? "true" : "false";
  else if (node->type == "radiogroup" || (node->type == "combo" && !node->flag("editable"))) node->props["index"] = value;
  else node->props["value"] = json(value).dump();
  // Keyed by form and control id, so typing twice into one control sends only the last value.
  typed_[{node->formId, node->id}] = std::move(value);
}

// Builds one event from the caller's extra fields, the target, the csrf token and the pending
// values. Fields set here replace extra ones of the same name; without a target the caller
// supplies "form" itself.
Reply HeadlessBrowser::sendEvent(const std::string& type, const ClientNode* target, const std::string& extraJson) {
  json ev = extraJson.empty() ? json::object() : json::parse(extraJson);
  ev["type"] = type;
  if (target) {
    ev["form"] = target->formId;
    ev["control"] = target->id;
  }
  ev["csrf"] = csrf_;
  // The number is used up even when the request times out or is refused.
  ev["seq"] = ++seq_;
  // Each entry is a triple of form id, control id and value, such as ["f1","c3","abc"].
  json values = json::array();
  for (const auto& [key, value] : typed_) values.push_back({key.first, key.second, value});
  ev["values"] = std::move(values);
  HttpRequest request;
  request.method = "POST";
  request.target = "/_e";
  request.body = ev.dump();
  Reply reply = exchange(std::move(request));
  // By now the reply has already updated refused_. The try_emplace below adds a refused text only
  // where nothing is pending, so a newer value still waiting after a failed send is not
  // overwritten.
  if (reply.ok()) typed_.clear();  // delivered; otherwise they ride along again
  // A refused text goes again with the next event until it is corrected.
  for (const auto& [key, value] : refused_) typed_.try_emplace(key, value);
  return reply;
}

Reply HeadlessBrowser::click(std::string_view name) { return sendEvent("click", need(name), {}); }

Reply HeadlessBrowser::doubleClick(std::string_view name) { return sendEvent("dblclick", need(name), {}); }

// The value travels twice: among the pending values through type(), and as the event's own
// "value".
Reply HeadlessBrowser::change(std::string_view name, std::string value) {
  type(name, value);
  const ClientNode* node = need(name);
  return sendEvent("change", node, json{{"value", value}}.dump());
}

// With a main form, then a modal one, then a newer plain one, the key goes to the modal form.
Reply HeadlessBrowser::key(std::string key, bool shift, bool ctrl, bool alt) {
  const ClientForm* active = nullptr;
  for (auto it = forms_.rbegin(); it != forms_.rend() && !active; ++it)
    if ((*it)->modal) active = it->get();
  if (!active && !forms_.empty()) active = forms_.back().get();
  if (!active) throw std::runtime_error("no form to take the key");
  return sendEvent("key", nullptr,
                   json{{"form", active->id}, {"key", {{"key", key}, {"shift", shift}, {"ctrl", ctrl}, {"alt", alt}}}}.dump());
}

Reply HeadlessBrowser::gridRow(std::string_view grid, long long row) {
  return sendEvent("row", need(grid), json{{"index", row}}.dump());
}

// The text goes only into the event. The mirror's cells change when the reply brings an update, so
// a text the server rejects never shows here.
Reply HeadlessBrowser::gridCell(std::string_view grid, long long row, int column, std::string text) {
  return sendEvent("cell", need(grid), json{{"index", row}, {"arg", std::to_string(column)}, {"value", text}}.dump());
}

Reply HeadlessBrowser::gridKey(std::string_view grid, int column, std::string key, bool shift, bool ctrl, bool alt) {
  return sendEvent("key", need(grid),
                   json{{"index", 0},
                        {"arg", std::to_string(column)},
                        {"key", {{"key", key}, {"shift", shift}, {"ctrl", ctrl}, {"alt", alt}}}}
                       .dump());
}

namespace {

// Compares whole entries of the comma list: in "click,keys" it tests "click" from 0 and "keys"
// from 6, while "key" matches neither. The last entry ends at the size of the string, and the next
// start lies beyond it, which ends the loop.
bool listensTo(const ClientNode& node, std::string_view event) {
  const std::string events = node.text("events");
  std::size_t from = 0;
  while (from <= events.size()) {
    const std::size_t comma = std::min(events.find(',', from), events.size());
    if (std::string_view(events).substr(from, comma - from) == event) return true;
    from = comma + 1;
  }
  return false;
}

// Stands for a request the page would not make; ok() is false for it and httpStatus stays 0.
Reply notSent() {
  Reply r;
  r.status = "local";
  return r;
}

}  // namespace

// Two conditions must hold: the edit listens to "keys", and its key list names this key or holds
// "char". "char" covers a single code point with or without Shift, but not with Ctrl or Alt; a key
// listed by name passes with any modifiers.
Reply HeadlessBrowser::editKey(std::string_view edit, std::string key, bool shift, bool ctrl, bool alt) {
  const ClientNode* node = need(edit);
  if (!listensTo(*node, "keys")) return notSent();
  bool wanted = false;
  for (const std::string& k : node->texts("keys")) {
    const bool oneChar = !ctrl && !alt && codePointCount(key) == 1;
    if (k == key || (k == "char" && oneChar)) wanted = true;
  }
  if (!wanted) return notSent();
  return sendEvent("key", node, json{{"key", {{"key", key}, {"shift", shift}, {"ctrl", ctrl}, {"alt", alt}}}}.dump());
}

Reply HeadlessBrowser::gridEnterColumn(std::string_view grid, int column) {
  const ClientNode* node = need(grid);
  const std::vector<std::string> kinds = node->texts("kinds");
  // The range check must come before the index into kinds. A negative "current" means no row is
  // current, so there is nothing to enter.
  if (column < 0 || static_cast<std::size_t>(column) >= kinds.size() ||
      kinds[static_cast<std::size_t>(column)].find(",enter") == std::string::npos || node->integer("current") < 0)
    return notSent();
  return sendEvent("colenter", node, json{{"index", node->integer("current")}, {"arg", std::to_string(column)}}.dump());
}

// Take kinds "text,stop", "text", "text,stop,enter" in a grid with enterNext. Enter in column 0
// finds next = 2: a typed text is sent without the key, the cursor moves to 2, and that entry is
// announced. Enter in column 2 finds no further stop, so the key goes to the server, together with
// the text if there is one.
Reply HeadlessBrowser::gridEnter(std::string_view grid, int column, std::optional<std::string> typed) {
  auto* node = const_cast<ClientNode*>(need(grid));
  const std::vector<std::string> kinds = node->texts("kinds");
  // Answers false for a column out of range, so callers may pass any number.
  auto marked = [&kinds](int c, std::string_view mark) {
    return c >= 0 && static_cast<std::size_t>(c) < kinds.size() &&
           kinds[static_cast<std::size_t>(c)].find(mark) != std::string::npos;
  };
  // Enter walks only in a writable grid that has enterNext and at least one stop column.
  bool walks = false;
  if (node->flag("enterNext") && !node->flag("readOnly"))
    for (int c = 0; c < static_cast<int>(kinds.size()); ++c) walks = walks || marked(c, ",stop");
  // Stays -1 when no stop lies to the right; the search does not wrap round to the first column.
  int next = -1;
  for (int c = column + 1; walks && next < 0 && c < static_cast<int>(kinds.size()); ++c)
    if (marked(c, ",stop")) next = c;
  const json enter = {{"key", "Enter"}, {"shift", false}, {"ctrl", false}, {"alt", false}};
  const long long row = node->integer("current");
  Reply reply = notSent();
  if (typed) {
    json ev{{"index", row}, {"arg", std::to_string(column)}, {"value", *typed}};
    if (walks && next < 0) ev["key"] = enter;
    reply = sendEvent("cell", node, ev.dump());
    // In a grid that does not walk, only the text was sent, without the Enter. After a failed send
    // the cursor stays in its column.
    if (!walks || next < 0 || !reply.ok()) return reply;
  } else if (!walks || next < 0) {
    return sendEvent("key", node, json{{"index", row}, {"arg", std::to_string(column)}, {"key", enter}}.dump());
  }
  // The cursor moves in the mirror only; the server learns of it just when the new column is
  // marked ",enter".
  node->props["col"] = std::to_string(next);
  if (!marked(next, ",enter") || node->integer("current") < 0) return reply;
  return sendEvent("colenter", node,
                   json{{"index", node->integer("current")}, {"arg", std::to_string(next)}, {"key", enter}}.dump());
}

Reply HeadlessBrowser::activate(std::string_view formCls) {
  const ClientForm* f = form(formCls);
  if (!f) throw std::runtime_error("no form of class " + std::string(formCls));
  if (!listensTo(f->root, "activate")) return notSent();
  return sendEvent("activate", nullptr, json{{"form", f->id}}.dump());
}

// The cells are one flat list, row after row, starting at display row "first". With 3 titles and
// first = 10, row 11 starts at (11 - 10) * 3 = 3 and takes cells 3 to 5.
std::vector<std::string> HeadlessBrowser::gridRowTexts(std::string_view grid, long long row) const {
  const ClientNode* node = need(grid);
  const std::vector<std::string> cells = node->texts("cells");
  const std::size_t columns = node->texts("titles").size();
  const long long first = node->integer("first");
  // Rows before the first one must be turned away here, as the negative difference would become a
  // huge unsigned number below.
  if (columns == 0 || row < first) return {};
  const std::size_t at = static_cast<std::size_t>(row - first) * columns;
  if (at + columns > cells.size()) return {};
  return {cells.begin() + static_cast<std::ptrdiff_t>(at), cells.begin() + static_cast<std::ptrdiff_t>(at + columns)};
}

// Only asks: the form stays in the mirror until the server answers with a "destroy".
Reply HeadlessBrowser::close(std::string_view formCls) {
  const ClientForm* f = form(formCls);
  if (!f) throw std::runtime_error("no form of class " + std::string(formCls));
  return sendEvent("close", nullptr, json{{"form", f->id}}.dump());
}

// The box is copied and taken off before the event is sent, because the reply may put a new box on
// top. It stays closed even if the send fails.
Reply HeadlessBrowser::answer(BoxResult result) {
  if (boxes_.empty()) throw std::runtime_error("no box to answer");
  const ClientBox b = boxes_.back();
  boxes_.pop_back();
  if (!b.awaited) {
    Reply local;
    local.status = "local";
    return local;
  }
  return sendEvent("answer", nullptr, json{{"box", b.id}, {"result", static_cast<int>(result)}}.dump());
}

// Checked here as well, since back() on an empty vector is undefined.
Reply HeadlessBrowser::pressEnterOnBox() {
  if (boxes_.empty()) throw std::runtime_error("no box to answer");
  return answer(boxes_.back().defaultResult);
}

// Adds no csrf token, sequence number or typed values; the caller puts them in from csrf() and
// nextSeq(). Pending values stay pending, but the reply is applied to the mirror as usual.
Reply HeadlessBrowser::postEvent(const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.target = "/_e";
  request.body = body;
  return exchange(std::move(request));
}

// Sends the cookie and waits like exchange(), but hands back the bare response: a cookie set in it
// is not taken over, and the mirror is left alone.
HttpResponse HeadlessBrowser::get(const std::string& target) {
  HttpRequest request;
  request.method = "GET";
  request.target = target;
  request.peerAddress = peer_;
  if (!cookie_.empty()) request.headers.emplace_back("Cookie", "tsid=" + cookie_);
  auto promise = std::make_shared<std::promise<HttpResponse>>();
  auto future = promise->get_future();
  transport_(std::move(request), [promise](HttpResponse r) { promise->set_value(std::move(r)); });
  if (future.wait_for(timeout_) != std::future_status::ready) return HttpResponse{0, "", {}, "timeout"};
  return future.get();
}

}  // namespace web
