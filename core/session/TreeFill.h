// The account tree and the user tree of the pickers and the security
// screens, built from their tables as a list of nodes that a tree control
// takes in (TreeNodeSink), parents before children.
//
// Invariants:
//  1. The tree is built in two passes: every row becomes a node first, then
//     each node is hung under its parent's node. A child that the statement
//     lists before its parent is therefore kept.
//  2. A row whose parent id is 0 is a root. A node whose parent has no row
//     is left out together with everything under it, and its parent's
//     number is reported once per such node (Missing: "<id>: Not found").
//  3. Children keep the order of the statement's rows.
#pragma once

#include "components/X11AdoConnection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The payload of an account node.
struct TAccTreeNode {
  std::int64_t Acc_id = 0;
  std::int64_t Parent_id = 0;
};

// The payload of a user or group node.
struct TUserTreeNode {
  std::int32_t User_id = 0;
  std::int32_t Parent_id = 0;
  std::string User_name;
  std::string Parent_name;
};

// What a tree control implements to receive nodes: adds a node under the
// node handle `parent` (nullopt: a root) and returns the new node's handle.
class TreeNodeSink {
public:
  virtual ~TreeNodeSink() = default;
  virtual std::size_t AddNode(std::optional<std::size_t> parent, const std::string& text, std::size_t nodeIndex) = 0;
};

template <class Payload>
struct TreeNodes {
  struct Node {
    std::string Text;
    Payload Data;
    std::optional<std::size_t> Parent;  // index into Nodes; nullopt for a root
    std::vector<std::size_t> Children;  // indexes into Nodes, in row order
  };
  // Every node that is in the tree, depth first from the roots: a parent
  // always comes before its children.
  std::vector<Node> Nodes;
  std::vector<std::size_t> Roots;  // in row order
  std::vector<std::string> Missing;

  // Hands every node to the sink, each parent before its children.
  void AddTo(TreeNodeSink& sink) const {
    std::vector<std::size_t> handles(Nodes.size());
    for (std::size_t i = 0; i < Nodes.size(); ++i) {
      std::optional<std::size_t> parent;
      if (Nodes[i].Parent) parent = handles[*Nodes[i].Parent];
      handles[i] = sink.AddNode(parent, Nodes[i].Text, i);
    }
  }
};

// One row for the builder.
template <class Payload>
struct TreeRow {
  std::int64_t Id = 0;
  std::int64_t ParentId = 0;
  std::string Text;
  Payload Data;
};

// Builds the tree of invariants 1 to 3 from rows in statement order. A
// repeated id keeps its first row; rows that only reach each other through
// their parents (a cycle) hang under no root and are left out.
template <class Payload>
TreeNodes<Payload> BuildTree(std::vector<TreeRow<Payload>> rows) {
  // Pass 1: every row a node, found by its id.
  std::vector<std::size_t> kept;  // indexes into rows
  std::unordered_map<std::int64_t, std::size_t> byId;  // id -> index into kept
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (byId.emplace(rows[r].Id, kept.size()).second) kept.push_back(r);
  }
  // Pass 2: hang each node under its parent.
  TreeNodes<Payload> tree;
  std::vector<std::size_t> roots;
  std::vector<std::vector<std::size_t>> children(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const TreeRow<Payload>& row = rows[kept[k]];
    if (row.ParentId == 0) {
      roots.push_back(k);
      continue;
    }
    auto parent = byId.find(row.ParentId);
    if (parent == byId.end() || parent->second == k) {
      tree.Missing.push_back(std::to_string(row.ParentId) + ": Not found");
      continue;
    }
    children[parent->second].push_back(k);
  }
  // Lay the reachable nodes out depth first, parents before children.
  struct Pending {
    std::size_t k;
    std::optional<std::size_t> parent;  // index into tree.Nodes
  };
  std::vector<Pending> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, std::nullopt});
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    const std::size_t index = tree.Nodes.size();
    TreeRow<Payload>& row = rows[kept[p.k]];
    tree.Nodes.push_back({std::move(row.Text), std::move(row.Data), p.parent, {}});
    if (p.parent) {
      tree.Nodes[*p.parent].Children.push_back(index);
    } else {
      tree.Roots.push_back(index);
    }
    const auto& mine = children[p.k];
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) stack.push_back({*it, index});
  }
  return tree;
}

// ---- Fillers on the session connection ------------------------------------------

// The accounts of firm and year whose Acc_type lies between lowestType and
// highestType (every type when `all`), ordered by Acc_code; node text
// Acc_id ":" Name_a. A failing statement gives no nodes and its text in
// `error` when given.
TreeNodes<TAccTreeNode> FillAccountTree(Tx11AdoConnection& conn, std::int32_t firm, bool all,
                                        std::int32_t highestType, std::int32_t lowestType, std::int32_t year,
                                        std::string* error = nullptr);

// The groups (Parent_id 0) as roots and their users under them, from
// secUsers ordered by Parent_id, User_ID; node text User_ID ":" User_name.
TreeNodes<TUserTreeNode> FillUserTree(Tx11AdoConnection& conn, std::string* error = nullptr);

class TUniMainModule;
namespace web {
class TreeView;
}
namespace db {
class DataSet;
}

// The tree node of each account number.
using AccountNodeMap = std::unordered_map<std::int64_t, long long>;

// Adds the account nodes to a tree view, each with its account as payload,
// and records each account's node in `byAccount`.
void AddAccountNodes(web::TreeView& tree, const TreeNodes<TAccTreeNode>& nodes, AccountNodeMap& byAccount);

// Clears the tree and fills it with the rows of an open dataset of accounts
// (Acc_id, Parent_id, Name_a) in the dataset's order, node text Acc_id ":"
// Name_a; shows ShowMissingParents of the result.
void FillAccountTreeView(web::TreeView& tree, const db::DataSet& accounts, AccountNodeMap& byAccount);

// The node of an account number; -1 (no node) when the map has none.
long long AccountNodeOf(const AccountNodeMap& byAccount, std::int64_t account);

// Moves `accounts` to the account of the tree's selected node; a row it
// cannot reach leaves it where it was (the tree is what the user chooses
// from; the dataset only follows it).
void LocateSelectedAccount(const web::TreeView& tree, db::DataSet& accounts);

// The same on the module's Conn, showing ShowMissingParents of the result.
TreeNodes<TAccTreeNode> FillAccountTree(TUniMainModule& module, std::int32_t firm, bool all,
                                        std::int32_t highestType, std::int32_t lowestType, std::int32_t year);
TreeNodes<TUserTreeNode> FillUserTree(TUniMainModule& module);

// Shows one error box per Missing text in the current session's browser
// (nothing off a session's event).
void ShowMissingParents(const std::vector<std::string>& missing);
