// The account and user tree fillers (see TreeFill.h): one statement each,
// values bound, the rows handed to BuildTree.
#include "core/session/TreeFill.h"

#include "components/Dialogs.h"
#include "core/session/MainModule.h"
#include "platform/db/DataSet.h"
#include "platform/web/Tree.h"

#include <algorithm>
#include <exception>
#include <map>

namespace {

}  // namespace

// Account and user rows are read into flat records of id, parent id and text, which BuildTree
// turns into a list with parents first. The connection overloads do the reading and hand a failure
// back through `error`; the module overloads wrap them and show one box per missing parent. For a
// tree control, the list passes through a sink that attaches each account as payload and records
// its node by account number. AccountNodeOf looks nodes up in that record, while
// LocateSelectedAccount goes the other way, from the selected node's payload to the dataset row.
TreeNodes<TAccTreeNode> FillAccountTree(Tx11AdoConnection& conn, std::int32_t firm, bool all,
                                        std::int32_t highestType, std::int32_t lowestType, std::int32_t year,
                                        std::string* error) {
  std::vector<TreeRow<TAccTreeNode>> rows;
  try {
    // A closed connection gives an empty tree and leaves `error` as it was; only a failing
    // statement or an exception fills it.
    if (!conn.Connected()) return {};
    db::Connection& c = conn.Database();
    std::string sql = "Select Acc_id, Parent_id, Name_a From Accounts Where (Firm_id = :Firm_id) And (Year_id = :Year_id)";
    db::Params p{{"Firm_id", firm}, {"Year_id", year}};
    // The two type parameters are bound only together with the clause that names them, so the
    // statement and its parameters stay in step.
    if (!all) {
      sql += " And (Acc_type Between :LowType And :HighType)";
      // The bounds may arrive in either order: highestType 1 with lowestType 3 still gives Between
      // 1 And 3, where the unsorted Between 3 And 1 would match no row.
      p.set("LowType", std::min(lowestType, highestType));
      p.set("HighType", std::max(lowestType, highestType));
    }
    // BuildTree keeps row order, so this decides how siblings appear. The dialect writes the term
    // that puts null codes first, and Acc_id settles equal codes so that their order is the same
    // on each load.
    sql += " Order By " + c.dialect().orderTerm("Acc_code", db::SortOrder::Ascending, db::NullsOrder::First) +
           ", Acc_id";
    auto rs = c.tryQuery(sql, p);
    if (!rs) {
      if (error) *error = c.lastError();
      return {};
    }
    for (std::size_t i = 0; i < rs->size(); ++i) {
      const std::int64_t id = rs->value(i, "Acc_id").asInt();
      const db::Value& parentValue = rs->value(i, "Parent_id");
      // A null parent counts as 0, which BuildTree takes as a root.
      const std::int64_t parent = parentValue.isNull() ? 0 : parentValue.asInt();
      // Account 12 named Cash gets the text "12:Cash". The ids are given twice because BuildTree
      // uses the first pair for linking and moves only the text and the payload into the node.
      rows.push_back({id, parent, std::to_string(id) + ":" + rs->value(i, "Name_a").toText(), {id, parent}});
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return {};
  }
  return BuildTree(std::move(rows));
}

TreeNodes<TUserTreeNode> FillUserTree(Tx11AdoConnection& conn, std::string* error) {
  std::vector<TreeRow<TUserTreeNode>> rows;
  try {
    if (!conn.Connected()) return {};
    db::Connection& c = conn.Database();
    auto rs = c.tryQuery(
        "Select User_ID, Parent_id, User_name,User_name as User_namee From secUsers Order By Parent_id, User_ID");
    if (!rs) {
      if (error) *error = c.lastError();
      return {};
    }
    // Names are collected in a pass of their own because a parent can be listed after its child:
    // ordered by Parent_id, user 3 under parent 5 comes before user 5 under parent 8.
    std::map<std::int64_t, std::string> names;
    for (std::size_t i = 0; i < rs->size(); ++i)
      names.emplace(rs->value(i, "User_ID").asInt(), rs->value(i, "User_name").toText());
    for (std::size_t i = 0; i < rs->size(); ++i) {
      const std::int64_t id = rs->value(i, "User_ID").asInt();
      const db::Value& parentValue = rs->value(i, "Parent_id");
      const std::int64_t parent = parentValue.isNull() ? 0 : parentValue.asInt();
      std::string name = rs->value(i, "User_name").toText();
      auto parentName = names.find(parent);
      // Parent_name stays empty for a root, even if a row with User_ID 0 exists, and for a parent
      // without a row. `name` is copied here, not moved, because the node text below still needs
      // it.
      TUserTreeNode data{static_cast<std::int32_t>(id), static_cast<std::int32_t>(parent), name,
                         parent != 0 && parentName != names.end() ? parentName->second : std::string()};
      rows.push_back({id, parent, std::to_string(id) + ":" + name, std::move(data)});
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return {};
  }
  return BuildTree(std::move(rows));
}

void ShowMissingParents(const std::vector<std::string>& missing) {
  for (const std::string& text : missing) ErrorBox(text);
}

TreeNodes<TAccTreeNode> FillAccountTree(TUniMainModule& module, std::int32_t firm, bool all,
                                        std::int32_t highestType, std::int32_t lowestType, std::int32_t year) {
  auto tree = FillAccountTree(module.Conn, firm, all, highestType, lowestType, year);
  // The boxes only report what was left out; the nodes that could be reached are still returned.
  ShowMissingParents(tree.Missing);
  return tree;
}

TreeNodes<TUserTreeNode> FillUserTree(TUniMainModule& module) {
  auto tree = FillUserTree(module.Conn);
  ShowMissingParents(tree.Missing);
  return tree;
}

namespace {

// Hands the built nodes to the tree, each with its account as payload.
class AccountNodeSink : public TreeNodeSink {
public:
  // Holds references only, so the tree, the node list and the map must outlive the sink. `nodes`
  // has to be the same list whose AddTo drives it, since AddNode looks the payload up by index
  // there.
  AccountNodeSink(web::TreeView& tree, const TreeNodes<TAccTreeNode>& nodes,
                  std::unordered_map<std::int64_t, web::TreeView::NodeId>& byAccount)
      : tree_(tree), nodes_(nodes), byAccount_(byAccount) {}
  std::size_t AddNode(std::optional<std::size_t> parent, const std::string& text, std::size_t index) override {
    const TAccTreeNode& account = nodes_.Nodes[index].Data;
    // The handle returned for a parent comes back as `parent` when its children are added, so the
    // conversion to std::size_t and back must preserve it.
    const auto id = tree_.addNode(parent ? static_cast<web::TreeView::NodeId>(*parent) : web::TreeView::kNoNode,
                                  text, account);
    // An entry already in the map is kept, so a caller that refills a tree must empty the map
    // first, as FillAccountTreeView does.
    byAccount_.emplace(account.Acc_id, id);
    return static_cast<std::size_t>(id);
  }

private:
  web::TreeView& tree_;
  const TreeNodes<TAccTreeNode>& nodes_;
  std::unordered_map<std::int64_t, web::TreeView::NodeId>& byAccount_;
};

}  // namespace

void AddAccountNodes(web::TreeView& tree, const TreeNodes<TAccTreeNode>& nodes, AccountNodeMap& byAccount) {
  AccountNodeSink sink(tree, nodes, byAccount);
  nodes.AddTo(sink);
}

void FillAccountTreeView(web::TreeView& tree, const db::DataSet& accounts, AccountNodeMap& byAccount) {
  // Tree and map are cleared together: old map entries would name removed nodes, and emplace would
  // not replace them.
  tree.clear();
  byAccount.clear();
  std::vector<TreeRow<TAccTreeNode>> rows;
  rows.reserve(accounts.recordCount());
  for (std::size_t i = 0; i < accounts.recordCount(); ++i) {
    const std::int64_t id = accounts.valueAt(i, "Acc_id").asInt();
    const db::Value parentValue = accounts.valueAt(i, "Parent_id");
    const std::int64_t parent = parentValue.isNull() ? 0 : parentValue.asInt();
    const db::Value name = accounts.valueAt(i, "Name_a");
    rows.push_back({id, parent, std::to_string(id) + ":" + name.toText(),
                    {id, parent}});
  }
  const TreeNodes<TAccTreeNode> nodes = BuildTree(std::move(rows));
  ShowMissingParents(nodes.Missing);
  AddAccountNodes(tree, nodes, byAccount);
}

long long AccountNodeOf(const AccountNodeMap& byAccount, std::int64_t account) {
  const auto it = byAccount.find(account);
  return it == byAccount.end() ? web::TreeView::kNoNode : it->second;
}

void LocateSelectedAccount(const web::TreeView& tree, db::DataSet& accounts) {
  const TAccTreeNode* account = tree.payloadAs<TAccTreeNode>(tree.selected());
  // Without an account payload on the selection, or with a closed dataset, there is nothing to
  // follow and the dataset keeps its position.
  if (account == nullptr || !accounts.isActive()) return;
  try {
    accounts.locate("Acc_id", db::Value(account->Acc_id));
  } catch (const std::exception&) {
    // The dataset only follows the tree.
  }
}
