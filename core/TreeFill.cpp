// The account and user tree fillers (see TreeFill.h): one statement each,
// values bound, the rows handed to BuildTree.
#include "core/TreeFill.h"

#include "components/Dialogs.h"
#include "core/MainModule.h"

#include <algorithm>
#include <exception>
#include <map>

namespace {

// Reads accounts and users in one query each and turns every row into a TreeRow of id, parent id,
// caption and typed data, which BuildTree links into the tree at the end. A null parent is carried
// as 0. The versions taking a connection show nothing and report a failed read through the
// optional error text. The versions taking the module run those on its Conn and then show an error
// box for each entry of the tree's Missing list.
std::string textOf(const db::Value& v) { return v.isNull() ? std::string() : v.toText(); }

}  // namespace

TreeNodes<TAccTreeNode> FillAccountTree(Tx11AdoConnection& conn, std::int32_t firm, bool all,
                                        std::int32_t highestType, std::int32_t lowestType, std::int32_t year,
                                        std::string* error) {
  std::vector<TreeRow<TAccTreeNode>> rows;
  try {
    // A closed connection gives an empty tree and leaves *error as it was, unlike a failed query
    // or an exception, which fill it.
    if (!conn.Connected()) return {};
    db::Connection& c = conn.Database();
    std::string sql = "Select Acc_id, Parent_id, Name_a From Accounts Where (Firm_id = :Firm_id) And (Year_id = :Year_id)";
    db::Params p{{"Firm_id", firm}, {"Year_id", year}};
    if (!all) {
      sql += " And (Acc_type Between :LowType And :HighType)";
      // The two bounds may come in either order: 5 as lowest and 2 as highest still give Between 2
      // And 5, where a reversed Between would match no row.
      p.set("LowType", std::min(lowestType, highestType));
      p.set("HighType", std::max(lowestType, highestType));
    }
    // The dialect writes the term because SQLite and PostgreSQL place nulls differently by
    // default. Acc_id settles equal codes, so the order is the same on each run.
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
      const std::int64_t parent = parentValue.isNull() ? 0 : parentValue.asInt();
      // The caption is the id, a colon and the name, such as "12:Cash"; a null name leaves "12:".
      rows.push_back({id, parent, std::to_string(id) + ":" + textOf(rs->value(i, "Name_a")), {id, parent}});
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
    // Names are collected in a pass of their own because a parent's row can follow its child's:
    // user 3 under parent 7 sorts before user 7 under parent 9.
    std::map<std::int64_t, std::string> names;
    for (std::size_t i = 0; i < rs->size(); ++i)
      names.emplace(rs->value(i, "User_ID").asInt(), textOf(rs->value(i, "User_name")));
    for (std::size_t i = 0; i < rs->size(); ++i) {
      const std::int64_t id = rs->value(i, "User_ID").asInt();
      const db::Value& parentValue = rs->value(i, "Parent_id");
      const std::int64_t parent = parentValue.isNull() ? 0 : parentValue.asInt();
      std::string name = textOf(rs->value(i, "User_name"));
      auto parentName = names.find(parent);
      // The name is copied, not moved, since the caption below still needs it. A parent of 0, or
      // one that no row has, gets an empty parent name.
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
  // No error text is asked for here, so a failed read arrives as an empty tree.
  auto tree = FillAccountTree(module.Conn, firm, all, highestType, lowestType, year);
  ShowMissingParents(tree.Missing);
  return tree;
}

TreeNodes<TUserTreeNode> FillUserTree(TUniMainModule& module) {
  auto tree = FillUserTree(module.Conn);
  ShowMissingParents(tree.Missing);
  return tree;
}
