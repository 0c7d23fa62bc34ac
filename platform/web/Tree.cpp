// Tree view (see Tree.h).
#include "platform/web/Tree.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <optional>

#include "platform/web/Form.h"
#include "platform/web/JsonText.h"

namespace web {

namespace {

// Keeps the tree in a flat vector, where a node's id is its index, and works out which rows the
// browser shows. Changes from code go through resendRows(), which has the rows written anew; an
// expand or collapse by the user is sent as a small patch unless the tree is paged. In paged mode
// syncBeforeRender() places the window before writeProps() writes the rows inside it. A collapse
// that would hide the selection moves it to a visible ancestor. Removed nodes stay in the vector
// as dead slots until clear().
const std::vector<TreeView::NodeId> kNoChildren;
const std::string kNoText;
const std::any kNoPayload;

std::optional<long long> parseId(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "12" gives 12, while "12x" and an empty string give nothing.
  // A negative number parses, and isNode() rejects it later.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

TreeView::TreeView(std::string name) : Control(std::move(name)) {}

bool TreeView::isNode(NodeId node) const {
  // The range is checked before the slot is read, so any id is accepted here, including kNoNode
  // and one that came from the browser.
  return node >= 0 && node < static_cast<NodeId>(nodes_.size()) && nodes_[node].alive;
}

const TreeView::Node& TreeView::at(NodeId node) const {
  assert(isNode(node));
  return nodes_[node];
}

TreeView::NodeId TreeView::addNode(NodeId parent, std::string text, std::any payload) {
  // A dead or unknown parent leaves the tree unchanged and returns kNoNode, which callers must be
  // ready for.
  if (parent != kNoNode && !isNode(parent)) return kNoNode;
  const NodeId id = static_cast<NodeId>(nodes_.size());
  Node n;
  n.parent = parent;
  n.text = std::move(text);
  n.payload = std::move(payload);
  // This may move the whole vector, so the parent's child list is looked up only afterwards; a
  // Node reference taken earlier would dangle.
  nodes_.push_back(std::move(n));
  (parent == kNoNode ? roots_ : nodes_[parent].children).push_back(id);
  ++liveCount_;
  // A hidden child changes nothing the browser shows but its parent's
  // "has children" mark, which only matters when the parent is displayed.
  if (parent == kNoNode || isDisplayed(parent)) resendRows();
  return id;
}

void TreeView::removeNode(NodeId node) {
  if (!isNode(node)) return;
  // Read before the walk, because isDisplayed() is false for a node that is no longer alive.
  const bool shown = isDisplayed(node);
  // An explicit stack keeps a very deep branch from using up the call stack.
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    Node& x = nodes_[n];
    x.alive = false;
    --liveCount_;
    if (n == selected_) {
      selected_ = kNoNode;
      markDirty(kPropSelected);
    }
    // The children are copied to the stack before the list is cleared, so the whole branch is
    // marked dead. The payload is released now, although the slot itself stays so that other ids
    // keep their meaning.
    stack.insert(stack.end(), x.children.begin(), x.children.end());
    x.children.clear();
    x.payload.reset();
  }
  // The parent link of the dead node is still intact here and leads to the list that holds it.
  auto& siblings = nodes_[node].parent == kNoNode ? roots_ : nodes_[nodes_[node].parent].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
  if (shown) resendRows();
}

void TreeView::clear() {
  if (nodes_.empty()) return;
  // Ids start again at 0 after this, so an id kept from before may name a different new node.
  // Callers must drop their old ids.
  nodes_.clear();
  roots_.clear();
  liveCount_ = 0;
  if (selected_ != kNoNode) {
    selected_ = kNoNode;
    markDirty(kPropSelected);
  }
  resendRows();
}

// An unknown id yields a reference to a shared empty value, as in payload() and childrenOf().
// References to real nodes hold only until the node vector changes.
const std::string& TreeView::text(NodeId node) const { return isNode(node) ? nodes_[node].text : kNoText; }

void TreeView::setText(NodeId node, std::string text) {
  if (!isNode(node) || nodes_[node].text == text) return;
  nodes_[node].text = std::move(text);
  if (isDisplayed(node)) resendRows();
}

const std::any& TreeView::payload(NodeId node) const { return isNode(node) ? nodes_[node].payload : kNoPayload; }

void TreeView::setPayload(NodeId node, std::any payload) {
  if (isNode(node)) nodes_[node].payload = std::move(payload);
}

TreeView::NodeId TreeView::parentOf(NodeId node) const { return isNode(node) ? nodes_[node].parent : kNoNode; }

const std::vector<TreeView::NodeId>& TreeView::childrenOf(NodeId node) const {
  return isNode(node) ? nodes_[node].children : kNoChildren;
}

int TreeView::level(NodeId node) const {
  int depth = 0;
  // A root has level 0 and its child level 1. An unknown id also gives 0, because parentOf()
  // returns kNoNode for it.
  for (NodeId p = parentOf(node); p != kNoNode; p = nodes_[p].parent) ++depth;
  return depth;
}

bool TreeView::isExpanded(NodeId node) const { return isNode(node) && nodes_[node].expanded; }

bool TreeView::isDisplayed(NodeId node) const {
  if (!isNode(node)) return false;
  // Only the ancestors count. A collapsed node is itself displayed when everything above it is
  // open.
  for (NodeId p = nodes_[node].parent; p != kNoNode; p = nodes_[p].parent)
    if (!nodes_[p].expanded) return false;
  return true;
}

void TreeView::setExpanded(NodeId node, bool expanded) {
  if (!isNode(node) || nodes_[node].expanded == expanded) return;
  nodes_[node].expanded = expanded;
  // Tested after the flag has changed, so isDisplayed(selected_) already tells whether this
  // collapse hid the selection.
  if (!expanded && selected_ != kNoNode && !isDisplayed(selected_) && isDisplayed(node)) {
    selected_ = node;  // a collapsed branch takes the selection, as in the browser
    markDirty(kPropSelected);
  }
  if (isDisplayed(node)) resendRows();
}

void TreeView::expandAll() {
  for (Node& n : nodes_)
    if (n.alive && !n.children.empty()) n.expanded = true;
  // Leaves were skipped above, so they do not start out expanded if children are added later.
  resendRows();
}

void TreeView::collapseAll() {
  for (Node& n : nodes_) n.expanded = false;
  // With every branch closed only roots are displayed, so the selection climbs to the root above
  // it. A selected root stays as it is and is not sent again.
  if (selected_ != kNoNode) {
    NodeId root = selected_;
    while (nodes_[root].parent != kNoNode) root = nodes_[root].parent;
    if (root != selected_) {
      selected_ = root;
      markDirty(kPropSelected);
    }
  }
  resendRows();
}

// Walks the tree itself and does not touch the display_ cache.
std::size_t TreeView::displayedCount() const {
  std::size_t count = 0;
  std::vector<NodeId> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    const Node& n = nodes_[stack.back()];
    stack.pop_back();
    ++count;
    if (n.expanded) stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
  }
  return count;
}

void TreeView::setSelected(NodeId node) {
  if (node != kNoNode && !isNode(node)) return;
  bool opened = false;
  if (node != kNoNode)
    for (NodeId p = nodes_[node].parent; p != kNoNode; p = nodes_[p].parent)
      if (!nodes_[p].expanded) {
        nodes_[p].expanded = true;
        opened = true;
      }
  // Done before the check for an unchanged selection, since opening ancestors changes the rows in
  // either case.
  if (opened) resendRows();
  if (selected_ == node) return;
  selected_ = node;
  // Makes the next syncBeforeRender() of a paged tree bring the node into the window. Selections
  // made in the browser do not set it, so the window stays where the user put it.
  revealSelected_ = true;
  markDirty(kPropSelected);
}

void TreeView::resendRows() {
  // Patches describe changes to rows the browser already has; the full set about to be sent
  // replaces them.
  patches_.clear();
  displayStale_ = true;
  markDirty(kPropRows);
}

// ---- paging ------------------------------------------------------------------

namespace {

// The most rows one request may ask for: a window, not the tree.
constexpr std::size_t kMaxTreeWindow = 200;

}  // namespace

void TreeView::setPaged(bool paged) {
  if (paged_ == paged) return;
  paged_ = paged;
  markDirty(kPropPaged);
  resendRows();
}

const std::vector<TreeView::NodeId>& TreeView::displayedNodes() const {
  // The list is rebuilt only after resendRows() has marked it stale, so one render can ask for it
  // several times at little cost.
  if (!displayStale_) return display_;
  display_.clear();
  // Pushed in reverse so that nodes come off the stack from top to bottom. With roots 0 and 3,
  // node 0 is popped first and its open branch is finished before 3.
  std::vector<NodeId> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    display_.push_back(n);
    const Node& x = nodes_[n];
    if (x.expanded) stack.insert(stack.end(), x.children.rbegin(), x.children.rend());
  }
  displayStale_ = false;
  return display_;
}

long long TreeView::displayRow(NodeId node) const {
  if (!isDisplayed(node)) return -1;
  const auto& rows = displayedNodes();
  // A linear search over the displayed rows; -1 stands for a node that has no row.
  const auto it = std::find(rows.begin(), rows.end(), node);
  return it == rows.end() ? -1 : static_cast<long long>(it - rows.begin());
}

void TreeView::syncBeforeRender() {
  if (!paged_) return;
  const std::size_t count = displayedNodes().size();
  const std::size_t before = winFirst_;
  if (revealSelected_) {
    // A node chosen from code is shown: the window moves to it.
    revealSelected_ = false;
    // A row outside the window is placed near its middle: with 20 rows wanted, row 100 gives a
    // first row of 90, and row 5 gives 0. A row already inside leaves the window alone.
    const long long row = displayRow(selected_);
    if (row >= 0 && (static_cast<std::size_t>(row) < winFirst_ || static_cast<std::size_t>(row) >= winFirst_ + winWanted_))
      winFirst_ = static_cast<std::size_t>(row) > winWanted_ / 2 ? static_cast<std::size_t>(row) - winWanted_ / 2 : 0;
  }
  // Pulls the window back when it runs past the end, for example after a collapse. With 50 rows,
  // 20 wanted and a first row of 45 it becomes 30; with only 12 rows it becomes 0.
  if (winFirst_ + winWanted_ > count) winFirst_ = count > winWanted_ ? count - winWanted_ : 0;
  // Marked only when the window moved, so an unchanged one does not cause its rows to be sent
  // again.
  if (winFirst_ != before) markDirty(kPropRows);
}

void TreeView::writeWindow(PropWriter& out) const {
  const auto& rows = displayedNodes();
  // Both bounds are limited to the number of rows, so an empty tree writes an empty list.
  const std::size_t first = std::min(winFirst_, rows.size());
  const std::size_t last = std::min(rows.size(), first + winWanted_);
  std::string json = "[";
  for (std::size_t i = first; i < last; ++i) writeRow(rows[i], level(rows[i]), json);
  json += ']';
  out.integer("count", static_cast<long long>(rows.size()));
  out.integer("first", static_cast<long long>(first));
  out.json("rows", json);
  sentFirst_ = first;
  sentCount_ = last - first;
}

// ---- rendering ---------------------------------------------------------------
// A row is [id, depth, text, flags]; flags: 1 has children, 2 expanded.

void TreeView::writeRow(NodeId node, int depth, std::string& json) const {
  const Node& n = nodes_[node];
  // The last character decides about the comma, so the caller must pass text that already ends in
  // '[' or in an earlier row.
  if (json.back() != '[') json += ',';
  json += '[';
  json += std::to_string(node);
  json += ',';
  json += std::to_string(depth);
  json += ',';
  appendJsonString(json, n.text);
  json += ',';
  // An open branch with children has flags 3, a closed one 1, and a leaf that is not expanded 0.
  json += std::to_string((n.children.empty() ? 0 : 1) | (n.expanded ? 2 : 0));
  json += ']';
}

void TreeView::writeRowsBelow(NodeId node, int depth, std::string& json) const {
  const std::vector<NodeId>& top = node == kNoNode ? roots_ : nodes_[node].children;
  std::vector<std::pair<NodeId, int>> stack;
  // The depth travels with each stack entry, which avoids climbing to the root for every row as
  // level() does.
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, depth);
  while (!stack.empty()) {
    const auto [n, d] = stack.back();
    stack.pop_back();
    writeRow(n, d, json);
    const Node& x = nodes_[n];
    if (x.expanded)
      for (auto it = x.children.rbegin(); it != x.children.rend(); ++it) stack.emplace_back(*it, d + 1);
  }
}

void TreeView::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  auto has = [mask](unsigned b) { return (mask >> b) & 1u; };
  if (has(kPropPaged)) out.flag("paged", paged_);
  if (paged_) {
    if (has(kPropRows)) writeWindow(out);
    // The selection's row moves with the rows; only a new selection is
    // scrolled into view by the browser.
    if (has(kPropSelected)) out.integer("selected", selected_);
    // Also written when only the rows changed, because the same node can then have another row
    // number. It is -1 when nothing is selected.
    if (has(kPropRows) || has(kPropSelected)) out.integer("selectedRow", displayRow(selected_));
    return;
  }
  if (has(kPropRows)) {
    std::string json = "[";
    writeRowsBelow(kNoNode, 0, json);
    json += ']';
    out.json("rows", json);
    // The full rows already contain what any waiting patch says, so sending both would apply a
    // change twice.
    patches_.clear();
  } else if (has(kPropPatch)) {
    std::string json = "[";
    // Patches go out in the order they were made, since a later one may concern rows that an
    // earlier one added.
    for (const auto& p : patches_) {
      if (json.size() > 1) json += ',';
      json += p;
    }
    json += ']';
    out.json("patch", json);
    patches_.clear();
  }
  if (has(kPropSelected)) out.integer("selected", selected_);
}

std::string TreeView::liveEvents() const {
  std::string events = "expand,collapse";
  // The browser is told of these events only when someone listens, which spares requests nobody
  // would handle. Expand and collapse are always listed because the server keeps the open state.
  if (selectionChanged_.isConnected()) events += ",change";
  if (doubleClicked_.isConnected()) events += ",dblclick";
  if (keyPressed_.isConnected()) events += ",key";
  return events;
}

// ---- browser input -------------------------------------------------------------

bool TreeView::applyClientValue(std::string_view value) {
  const auto id = parseId(value);
  if (!id || !isDisplayed(*id)) {
    // Marking the selection dirty sends the server's value back, so a browser that chose a
    // vanished or hidden node is corrected.
    markDirty(kPropSelected);
    return false;
  }
  // True is returned only for a real change, so choosing the selected node again does not count as
  // one.
  if (*id == selected_) return false;
  selected_ = *id;
  return true;
}

bool TreeView::acceptsEvent(std::string_view type) const {
  return type == "expand" || type == "collapse" || type == "dblclick" || (type == "rows" && paged_) ||
         type == "key";
}

void TreeView::expandFromBrowser(NodeId node, bool expand) {
  // The id must be valid here; handleEvent() checks it before calling.
  Node& n = nodes_[node];
  if (n.expanded == expand) return;
  n.expanded = expand;
  // A window has a fixed number of rows, so opening or closing a branch shifts what belongs in it
  // and the window is written anew.
  if (paged_) {
    resendRows();
    return;
  }
  std::string patch = "{\"node\":" + std::to_string(node) + ",\"expanded\":" + (expand ? "true" : "false");
  if (expand) {
    patch += ",\"rows\":[";
    // Holds the branch as it is now, including descendants that were left open. For a node at
    // level 1 its children are written with depth 2.
    writeRowsBelow(node, level(node) + 1, patch);
    patch += ']';
  }
  patch += '}';
  patches_.push_back(std::move(patch));
  markDirty(kPropPatch);
}

void TreeView::handleEvent(const ClientEvent& event) {
  if (event.type == "rows") {
    if (event.index < 0) return;
    // Text that is not a number leaves this at 0, which the clamp below raises to 1; a request for
    // 500 rows is cut to 200. The first row is not checked against the row count here, since
    // syncBeforeRender() does that.
    std::size_t wanted = 0;
    std::from_chars(event.arg.data(), event.arg.data() + event.arg.size(), wanted);
    winFirst_ = static_cast<std::size_t>(event.index);
    winWanted_ = std::clamp<std::size_t>(wanted, 1, kMaxTreeWindow);
    markDirty(kPropRows);
    return;
  }
  if (event.type == "key") {
    KeyEvent key = event.key;
    // Cleared on a copy, so only the handlers of this emission can mark the key as handled.
    key.handled = false;
    keyPressed_.emit(key);
    // "F1" and "F12" match, while the plain letter "F" does not. Such keys go on to the form
    // unless the tree's own handler took them.
    const bool fKey = key.key.size() >= 2 && key.key.size() <= 3 && key.key[0] == 'F' && key.key[1] >= '1' &&
                      key.key[1] <= '9';
    if (!key.handled && fKey && form()) form()->keyPressed().emit(key);
    return;
  }
  const NodeId node = event.index;
  // The browser may act on a row that has since been removed or hidden. Nothing is changed then,
  // and the selection is sent again.
  if (!isDisplayed(node)) {
    markDirty(kPropSelected);
    return;
  }
  if (event.type == "expand" || event.type == "collapse") {
    if (nodes_[node].children.empty()) return;
    const bool expand = event.type == "expand";
    expandFromBrowser(node, expand);
    // Collapsing the branch that holds the selection selects the branch.
    if (!expand && selected_ != kNoNode && !isDisplayed(selected_)) {
      selected_ = node;
      markDirty(kPropSelected);
      // Raised after the selection has moved, so a listener reads the branch as the selected node.
      selectionChanged_.emit();
    }
    return;
  }
  // "dblclick": the node under the pointer is selected first.
  if (node != selected_) {
    selected_ = node;
    selectionChanged_.emit();
  }
  // Comes after any selectionChanged_, and also when the node was already selected.
  doubleClicked_.emit();
}

}  // namespace web
