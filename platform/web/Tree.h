// Tree view: nodes with a text and a payload of the screen's own type, one
// selected node, expand and collapse, double click.
//
// Large trees stay cheap in the browser because only the displayed rows
// travel: a node's children are sent when the node is expanded, never while
// it is collapsed. The browser holds the displayed rows as a flat list (each
// with its depth) and paints only those in its viewport.
//
// A paged tree (setPaged) sends even less, for trees shown fully expanded:
// like the grid, the browser holds the number of displayed rows and a window
// of them, and asks for the window it is about to show ("rows" event), so
// ten thousand expanded nodes cost a few dozen rows per reply.
//
// Invariants:
//  1. A NodeId is the index of the node in this tree; it stays valid until the
//     node is removed or the tree cleared, and is never reused before clear().
//  2. The browser's rows are exactly the displayed nodes (every ancestor
//     expanded), in depth-first order. A change made by code resends the
//     whole list; expanding or collapsing in the browser sends only the rows
//     below that node ("patch"), unless the list is resent anyway. A paged
//     tree sends the count and the window instead, and again after any
//     change; a node selected from code is inside the window it sends.
//  3. The selected node is a live node or kNoNode. Selecting from code
//     expands its ancestors so that the browser can show it; the browser may
//     select only a displayed node.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "platform/web/Control.h"

namespace web {

class TreeView : public Control {
public:
  using NodeId = long long;
  static constexpr NodeId kNoNode = -1;

  explicit TreeView(std::string name);
  const char* typeName() const override { return "tree"; }

  // Adds a node as the last child of `parent` (kNoNode: a root). Returns its
  // id; kNoNode when `parent` is not a live node.
  NodeId addNode(NodeId parent, std::string text, std::any payload = {});
  // Removes a node with everything below it.
  void removeNode(NodeId node);
  void clear();
  // Live nodes.
  std::size_t count() const { return liveCount_; }
  bool isNode(NodeId node) const;

  const std::string& text(NodeId node) const;
  void setText(NodeId node, std::string text);
  const std::any& payload(NodeId node) const;
  void setPayload(NodeId node, std::any payload);
  // The payload as a T, nullptr when it holds something else (or nothing).
  template <class T>
  const T* payloadAs(NodeId node) const { return std::any_cast<T>(&payload(node)); }

  NodeId parentOf(NodeId node) const;
  const std::vector<NodeId>& childrenOf(NodeId node) const;
  const std::vector<NodeId>& roots() const { return roots_; }
  // 0 for a root.
  int level(NodeId node) const;
  // The first root, kNoNode in an empty tree.
  NodeId firstNode() const { return roots_.empty() ? kNoNode : roots_.front(); }
  // The first node, depth first, whose payload is a T equal to `value`.
  template <class T>
  NodeId findByPayload(const T& value) const {
    for (NodeId n = 0; n < static_cast<NodeId>(nodes_.size()); ++n)
      if (nodes_[n].alive)
        if (const T* p = payloadAs<T>(n); p && *p == value) return n;
    return kNoNode;
  }

  void setExpanded(NodeId node, bool expanded);
  bool isExpanded(NodeId node) const;
  void expandAll();
  void collapseAll();
  // Whether the node is displayed (all ancestors expanded).
  bool isDisplayed(NodeId node) const;
  // The number of rows the browser holds.
  std::size_t displayedCount() const;

  void setSelected(NodeId node);
  NodeId selected() const { return selected_; }

  // Rows travel in windows (see the file comment). Set before the tree is
  // first shown.
  void setPaged(bool paged);
  bool isPaged() const { return paged_; }
  // The displayed nodes in display order (every ancestor expanded).
  const std::vector<NodeId>& displayedNodes() const;
  // The display row of a node; -1 when it is not displayed.
  long long displayRow(NodeId node) const;
  // The rows last sent to a paged browser: [first, first + count).
  std::size_t windowFirst() const { return sentFirst_; }
  std::size_t windowCount() const { return sentCount_; }

  // The user selected another node.
  Signal<>& selectionChanged() { return selectionChanged_; }
  // The user double-clicked a node; it is selected first.
  Signal<>& doubleClicked() { return doubleClicked_; }
  // Space, Insert or Delete in the tree (with the modifiers), once a handler
  // is connected.
  // F-keys nobody handled go on to the form's keyPressed().
  Signal<KeyEvent&>& keyPressed() { return keyPressed_; }

protected:
  enum : unsigned { kPropRows = kFirstOwnProp, kPropPatch, kPropSelected, kPropPaged, kTreeNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { selectionChanged_.emit(); }
  bool acceptsInput() const override { return true; }
  void resendValue() override { markDirty(kPropSelected); }
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;

private:
  struct Node {
    NodeId parent = kNoNode;
    std::string text;
    std::any payload;
    std::vector<NodeId> children;
    bool expanded = false;
    bool alive = true;
  };

  const Node& at(NodeId node) const;
  // Appends the displayed rows below `node` (not `node` itself) as JSON.
  void writeRowsBelow(NodeId node, int depth, std::string& json) const;
  void writeRow(NodeId node, int depth, std::string& json) const;
  void resendRows();
  // Expand or collapse asked by the browser: sends only the rows below.
  void expandFromBrowser(NodeId node, bool expand);
  void writeWindow(PropWriter& out) const;

  std::vector<Node> nodes_;
  std::vector<NodeId> roots_;
  std::size_t liveCount_ = 0;
  NodeId selected_ = kNoNode;
  // Rows below nodes expanded or collapsed in the browser, as JSON objects,
  // consumed by the render that sends them (invariant 2).
  mutable std::vector<std::string> patches_;

  // Paged trees: the display order (rebuilt when stale), the window the
  // browser asked for and the one it was last sent.
  bool paged_ = false;
  mutable std::vector<NodeId> display_;
  mutable bool displayStale_ = true;
  std::size_t winFirst_ = 0;
  std::size_t winWanted_ = 60;
  mutable std::size_t sentFirst_ = 0;
  mutable std::size_t sentCount_ = 0;
  bool revealSelected_ = false;

  EventSignal<> selectionChanged_{this};
  EventSignal<> doubleClicked_{this};
  EventSignal<KeyEvent&> keyPressed_{this};
};

}  // namespace web
