// The account and user trees: built in two passes, so a child that the
// statement lists before its parent still hangs under it; a node whose parent
// has no row is reported and left out.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include "core/session/TreeFill.h"

#include <string>
#include <vector>

namespace corehelpers {
namespace {

// A tree control stand-in: records each node as "parent text > text".
class RecordingSink : public TreeNodeSink {
public:
  std::vector<std::string> added;
  // Returns the node's index in texts_, which the tree hands back as the parent of later nodes. A
  // parent must therefore be added before its children. Root "1" gets 0, "11" under 0 is recorded
  // as "1 > 11", and "111" under 1 as "11 > 111", so only the direct parent shows.
  std::size_t AddNode(std::optional<std::size_t> parent, const std::string& text, std::size_t) override {
    added.push_back((parent ? texts_[*parent] + " > " : std::string()) + text);
    texts_.push_back(text);
    return texts_.size() - 1;
  }

private:
  std::vector<std::string> texts_;
};

// Flattens a tree into the order in which its nodes reach a control, so one vector comparison
// checks nesting, sibling order and left-out nodes together.
template <class Payload>
std::vector<std::string> shape(const TreeNodes<Payload>& tree) {
  RecordingSink sink;
  tree.AddTo(sink);
  return sink.added;
}

TEST(BuildTree, HangsEveryReachableNodeUnderItsParent) {
  struct Case {
    const char* label;
    // Each row gives the node's id, its parent's id, its text and a payload. Parent 0 marks a
    // root.
    std::vector<TreeRow<int>> rows;  // in statement order
    std::vector<std::string> expected;
    // Names the parent that was not found, not the row that asked for it. Row 5 under 999 gives
    // "999: Not found", and row 51 is dropped without a message because its parent 5 does have a
    // row.
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {"parent first", {{1, 0, "1", 0}, {11, 1, "11", 0}}, {"1", "1 > 11"}, {}},
      {"child listed before its parent", {{11, 1, "11", 0}, {1, 0, "1", 0}}, {"1", "1 > 11"}, {}},
      {"grandchild first, then child, then root",
       {{111, 11, "111", 0}, {11, 1, "11", 0}, {1, 0, "1", 0}},
       {"1", "1 > 11", "11 > 111"},
       {}},
      {"siblings keep the row order",
       {{1, 0, "1", 0}, {13, 1, "13", 0}, {12, 1, "12", 0}, {2, 0, "2", 0}},
       {"1", "1 > 13", "1 > 12", "2"},
       {}},
      {"orphan and its child are left out, the orphan reported",
       {{1, 0, "1", 0}, {5, 999, "5", 0}, {51, 5, "51", 0}},
       {"1"},
       {"999: Not found"}},
      {"a node that names itself is reported", {{7, 7, "7", 0}}, {}, {"7: Not found"}},
      {"a repeated id keeps its first row", {{1, 0, "first", 0}, {1, 0, "second", 0}}, {"first"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto tree = BuildTree(c.rows);
    EXPECT_EQ(shape(tree), c.expected);
    EXPECT_EQ(tree.Missing, c.missing);
  }
}

class HelperTreeTest : public HelpersTest {
protected:
  // Inserts an account in year 1. The id and the code are separate because parents are linked by
  // id while the rows are ordered by code, which lets a test list a child first.
  void account(int firm, std::int64_t id, std::int64_t parent, const char* code, int type, const char* name) {
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Parent_id, Acc_code, Acc_type, Name_a) "
              "VALUES (:F, 1, :A, :P, :C, :T, :N)",
              {{"F", firm}, {"A", id}, {"P", parent}, {"C", code}, {"T", type}, {"N", name}});
  }
};

TEST_P(HelperTreeTest, AccountTreeKeepsAChildListedBeforeItsParent) {
  // Codes order the rows: the child "01" comes before its parent "9".
  account(2, 9, 0, "9", 1, "Assets");
  account(2, 901, 9, "01", 2, "Cash");
  account(2, 90101, 901, "0101", 3, "Till");
  // No account 777 exists, so this one must end up in Missing.
  account(2, 500, 777, "5", 2, "Lost");
  // Belongs to another firm, so it may appear neither in the tree nor in Missing.
  account(3, 1, 0, "1", 1, "Other firm");

  std::string error;
  // With both type bounds at 0 the accounts of types 1, 2 and 3 are all taken.
  auto tree = FillAccountTree(conn(), 2, true, 0, 0, 1, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(shape(tree),
            (std::vector<std::string>{"9:Assets", "9:Assets > 901:Cash", "901:Cash > 90101:Till"}));
  EXPECT_EQ(tree.Missing, std::vector<std::string>{"777: Not found"});
  // Stops the test here if nodes are lacking, because the lines below index Nodes directly.
  ASSERT_EQ(tree.Nodes.size(), 3u);
  // By code the till comes before its root "9", yet it is the last node: Nodes holds parents ahead
  // of their children, not the statement's order.
  EXPECT_EQ(tree.Nodes[2].Data.Acc_id, 90101);
  EXPECT_EQ(tree.Nodes[2].Data.Parent_id, 901);
}

TEST_P(HelperTreeTest, AccountTypesBetweenTheTwoBounds) {
  account(2, 9, 0, "9", 1, "Assets");
  account(2, 901, 9, "01", 2, "Cash");
  account(2, 8, 0, "8", 3, "Income");
  // Equal bounds select a single type. Assets and Cash fall outside them and are not reported,
  // since Missing concerns only the parents of selected rows.
  auto tree = FillAccountTree(conn(), 2, false, 3, 3, 1);
  EXPECT_EQ(shape(tree), std::vector<std::string>{"8:Income"});
  EXPECT_TRUE(tree.Missing.empty());
  // Type 2 without its type-1 parent: reported, not shown.
  tree = FillAccountTree(conn(), 2, false, 2, 2, 1);
  EXPECT_TRUE(shape(tree).empty());
  // Account 9 does exist, but the bounds kept its row out. A message in Missing can thus come from
  // the filter as well as from a parent that is really absent.
  EXPECT_EQ(tree.Missing, std::vector<std::string>{"9: Not found"});
}

TEST_P(HelperTreeTest, UserTreeGroupsUsersUnderTheirGroup) {
  // Groups and users share one table, and a group is a row with parent 0. The stray user names a
  // group 42 that has no row.
  run("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (1, 0, 'Admins'), (2, 1, 'ali'), "
      "(3, 0, 'Clerks'), (4, 3, 'sara'), (5, 42, 'stray')");
  auto tree = FillUserTree(conn());
  EXPECT_EQ(shape(tree), (std::vector<std::string>{"1:Admins", "1:Admins > 2:ali", "3:Clerks", "3:Clerks > 4:sara"}));
  EXPECT_EQ(tree.Missing, std::vector<std::string>{"42: Not found"});
  // The payload carries the group's name, although the user's own row stores only the group's id.
  EXPECT_EQ(tree.Nodes[3].Data.Parent_name, "Clerks");
  EXPECT_EQ(tree.Nodes[3].Data.User_id, 4);
}

TEST_P(HelperTreeTest, FailingStatementGivesNoNodesAndItsError) {
  run("DROP TABLE Accounts");
  std::string error;
  // The error text comes back through the last argument, which may be left out as in the calls
  // above. The empty tree alone could also mean that the firm has no accounts.
  auto tree = FillAccountTree(conn(), 1, true, 0, 0, 1, &error);
  EXPECT_TRUE(tree.Nodes.empty());
  EXPECT_NE(error, "");
}

TEST_ON_BOTH_ENGINES(HelperTreeTest);

}  // namespace
}  // namespace corehelpers
