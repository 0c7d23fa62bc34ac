// Tree view: payloads, selection and double click from the page, and large
// trees of which only the displayed rows travel.
#include <atomic>
#include <set>

#include "platform/web/Tree.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace richtest {
namespace {

using web::TreeView;

// Trees are built on the server with Account payloads, then driven by events from the headless
// page or by buttons whose handlers call the tree from code. Each result is checked on both sides:
// in the server's TreeView through `tree`, and in the page's "rows", "patch" and "selected"
// properties. The fixtures build on one another: five nodes, then 10,010 nodes, then the same
// nodes paged. A build function sets `tree`, so a test assigns buildMain before makeApp and uses
// the pointer only afterwards. In a page row, column 0 is the node id, 1 the depth and 3 the mark
// for children.
struct Account {
  long long id = 0;
  long long parent = 0;
  // Compares both fields, so a lookup by payload has to give the parent too: Account{111, 0} does
  // not equal the stored Account{111, 11}.
  bool operator==(const Account&) const = default;
};

// Row ids of the page's current rows.
std::vector<long long> rowIds(const web::ClientNode* tree) {
  // A missing node or property comes from prop as null JSON, which iterates as empty, so the
  // result is then an empty list.
  std::vector<long long> ids;
  for (const auto& row : prop(tree, "rows")) ids.push_back(row[0].get<long long>());
  return ids;
}

class TreeTest : public webtest::WebTest {
protected:
  TreeView* tree = nullptr;
  std::atomic<int> changes{0};
  std::atomic<int> doubleClicks{0};
  // No account has the id -1, so it shows that no double click has come in yet.
  std::atomic<long long> lastDoubleClicked{-1};

  // Three roots "1:Assets", "2:Liabilities", "3:Equity"; Assets has "11:Cash"
  // with "111:Safe" under it.
  void buildSmall(web::Form& f) {
    tree = f.add<TreeView>("Tree");
    // The tree is linked by the NodeId that addNode returns, so a parent has to be added before
    // its children. The parent number inside the payload is only data.
    const auto assets = tree->addNode(TreeView::kNoNode, "1:Assets", Account{1, 0});
    tree->addNode(TreeView::kNoNode, "2:Liabilities", Account{2, 0});
    tree->addNode(TreeView::kNoNode, "3:Equity", Account{3, 0});
    const auto cash = tree->addNode(assets, "11:Cash", Account{11, 1});
    tree->addNode(cash, "111:Safe", Account{111, 11});
    tree->selectionChanged().connect([this] { ++changes; });
    tree->doubleClicked().connect([this] {
      ++doubleClicks;
      // Reads the tree's selection, so the right id comes out only if the click moved the
      // selection before this signal fired.
      lastDoubleClicked = tree->payloadAs<Account>(tree->selected())->id;
    });
  }
};

TEST_F(TreeTest, PayloadsComeBackWithTheNodeThePageSelected) {
  buildMain = [this](web::Form& f) { buildSmall(f); };
  makeApp();
  auto b = browser();
  const auto* page = b->find("Tree");
  ASSERT_EQ(rowIds(page).size(), 3u) << "collapsed: only the roots travel";

  const auto safe = tree->findByPayload(Account{111, 11});
  ASSERT_NE(safe, TreeView::kNoNode);
  EXPECT_EQ(tree->text(safe), "111:Safe");
  EXPECT_EQ(tree->level(safe), 2);
  EXPECT_EQ(tree->payloadAs<std::string>(safe), nullptr) << "a payload of another type is not handed out";

  const auto equity = tree->findByPayload(Account{3, 0});
  // A change event carries the node id as text, not the account id or a row position.
  ASSERT_TRUE(b->change("Tree", std::to_string(equity)).ok());
  EXPECT_EQ(tree->selected(), equity);
  EXPECT_EQ(tree->payloadAs<Account>(tree->selected())->id, 3);
  EXPECT_EQ(changes.load(), 1);

  const auto liabilities = tree->findByPayload(Account{2, 0});
  // Here "index" holds the node id. This one event raises both signals, which is why `changes`
  // goes to 2 as well.
  ASSERT_TRUE(sendTo(*b, "Tree", {{"type", "dblclick"}, {"index", liabilities}}).ok());
  EXPECT_EQ(tree->selected(), liabilities) << "a double click selects its node first";
  EXPECT_EQ(lastDoubleClicked.load(), 2);
  EXPECT_EQ(doubleClicks.load(), 1);
  EXPECT_EQ(changes.load(), 2);
}

TEST_F(TreeTest, PageCannotSelectWhatItDoesNotShow) {
  buildMain = [this](web::Form& f) { buildSmall(f); };
  makeApp();
  auto b = browser();
  const auto safe = tree->findByPayload(Account{111, 11});
  const struct {
    const char* label;
    std::string sent;
  } refused[] = {
      {"node under a collapsed branch", std::to_string(safe)},
      {"no such node", "9999"},
      {"not a number", "x1"},
  };
  // The server answers ok even though it drops the value. The correction travels as the "selected"
  // property, where kNoNode appears as -1.
  for (const auto& r : refused) {
    ASSERT_TRUE(b->change("Tree", r.sent).ok()) << r.label;
    EXPECT_EQ(tree->selected(), TreeView::kNoNode) << r.label;
    EXPECT_EQ(prop(b->find("Tree"), "selected"), -1) << r.label << ": the page gets the server's selection back";
  }
  EXPECT_EQ(sendTo(*b, "Tree", {{"type", "dblclick"}, {"index", safe}}).status, "ok");
  EXPECT_EQ(doubleClicks.load(), 0) << "a double click on a hidden node does nothing";
  EXPECT_EQ(changes.load(), 0);
}

TEST_F(TreeTest, SelectingADeepNodeFromCodeOpensItsBranch) {
  buildMain = [this](web::Form& f) {
    buildSmall(f);
    f.add<web::Button>("btnFind")->clicked().connect(
        [this] { tree->setSelected(tree->findByPayload(Account{111, 11})); });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnFind").ok());
  const auto safe = tree->findByPayload(Account{111, 11});
  const auto ids = rowIds(b->find("Tree"));
  // Three roots, Cash and Safe: setSelected opened both Assets and Cash on the way down.
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), safe), ids.end()) << "the selected node is among the page's rows";
  EXPECT_EQ(prop(b->find("Tree"), "selected"), safe);
  EXPECT_EQ(changes.load(), 0) << "a selection made by code fires no user event";
}

// 10,000 accounts: 10 roots, 100 branches under each, 9 leaves under each
// branch (10 + 1,000 + 9,000 = 10,010 nodes).
class BigTreeTest : public TreeTest {
protected:
  // Overwritten with every leaf added, so after the build it is the last leaf of the last branch
  // of the last root.
  TreeView::NodeId lastLeaf = TreeView::kNoNode;

  void buildBig(web::Form& f) {
    tree = f.add<TreeView>("Tree");
    for (int r = 0; r < 10; ++r) {
      const auto root = tree->addNode(TreeView::kNoNode, "root " + std::to_string(r), Account{r + 1, 0});
      for (int m = 0; m < 100; ++m) {
        // Root 0 has branches 1000 to 1099 and root 9 has 10000 to 10099. Leaf ids overlap with
        // the latter: branch 1000 has leaves 10000 to 10008. The payloads still differ, because
        // the parents do: Account{10000, 1000} is a leaf and Account{10000, 10} a branch.
        const long long mid = (r + 1) * 1000 + m;
        const auto branch = tree->addNode(root, "branch " + std::to_string(mid), Account{mid, r + 1});
        for (int l = 0; l < 9; ++l) lastLeaf = tree->addNode(branch, "leaf", Account{mid * 10 + l, mid});
      }
    }
    f.add<web::Button>("btnAll")->clicked().connect([this] { tree->expandAll(); });
    f.add<web::Button>("btnDeep")->clicked().connect([this] { tree->setSelected(lastLeaf); });
  }
};

TEST_F(BigTreeTest, OnlyDisplayedRowsTravel) {
  buildMain = [this](web::Form& f) { buildBig(f); };
  makeApp();
  auto b = browser();
  ASSERT_EQ(tree->count(), 10010u);
  const auto* page = b->find("Tree");
  ASSERT_EQ(rowIds(page).size(), 10u) << "collapsed roots only";
  for (const auto& row : prop(page, "rows")) EXPECT_EQ(row[3], 1) << "each root is marked as having children";

  // Expanding one root in the page sends that root's 100 branches, as a patch.
  const auto firstRoot = tree->roots().front();
  const web::Reply r = sendTo(*b, "Tree", {{"type", "expand"}, {"index", firstRoot}});
  ASSERT_TRUE(r.ok());
  const json patch = prop(b->find("Tree"), "patch");
  ASSERT_EQ(patch.size(), 1u) << r.body;
  EXPECT_EQ(patch[0]["node"], firstRoot);
  EXPECT_EQ(patch[0]["rows"].size(), 100u);
  EXPECT_EQ(patch[0]["rows"][0][1], 1) << "depth of a branch";
  // 10,010 rows could not fit in this limit even at one byte each.
  EXPECT_LT(r.body.size(), 10000u) << "the reply holds the branch's rows, not the tree";
  // The 10 roots plus the 100 branches just opened.
  EXPECT_EQ(tree->displayedCount(), 110u);

  // Collapsing sends no rows.
  ASSERT_TRUE(sendTo(*b, "Tree", {{"type", "collapse"}, {"index", firstRoot}}).ok());
  const json collapse = prop(b->find("Tree"), "patch");
  ASSERT_EQ(collapse.size(), 1u);
  EXPECT_EQ(collapse[0]["expanded"], false);
  EXPECT_FALSE(collapse[0].contains("rows"));
  EXPECT_EQ(tree->displayedCount(), 10u);
}

TEST_F(BigTreeTest, ExpandAllSendsEveryRowOnceInDepthFirstOrder) {
  buildMain = [this](web::Form& f) { buildBig(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnAll").ok());
  const json rows = prop(b->find("Tree"), "rows");
  ASSERT_EQ(rows.size(), 10010u);
  std::set<long long> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const long long id = rows[i][0];
    // With exactly 10,010 rows, no repeated id means that no node was left out either.
    EXPECT_TRUE(seen.insert(id).second) << "row " << id << " sent twice";
    EXPECT_EQ(rows[i][1], tree->level(id));
    // The first row has no row before it, and a root has no parent to compare with.
    if (i > 0 && tree->parentOf(id) != TreeView::kNoNode) {
      // Depth first: a node comes after its parent, and before its parent's next sibling.
      const long long before = rows[i - 1][0];
      // The row before is the parent (a first child), a sibling (leaf after leaf) or something
      // deeper (a branch after the last leaf of the previous branch, level 2 before level 1).
      EXPECT_TRUE(before == tree->parentOf(id) || tree->parentOf(before) == tree->parentOf(id) ||
                  tree->level(before) > tree->level(id))
          << "row " << i;
    }
  }
  ASSERT_TRUE(b->click("btnDeep").ok());
  EXPECT_EQ(prop(b->find("Tree"), "selected"), lastLeaf);
  // The last round has r = 9, m = 99 and l = 8, so mid is 10099 and the leaf's account id 100998.
  EXPECT_EQ(tree->payloadAs<Account>(lastLeaf)->id, (10 * 1000 + 99) * 10 + 8);
}

TEST_F(BigTreeTest, DeepNodeSelectedFromCollapsedTreeSendsOnlyItsPath) {
  buildMain = [this](web::Form& f) { buildBig(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnDeep").ok());
  // Its root and branch opened: 10 roots + 100 branches + 9 leaves.
  EXPECT_EQ(rowIds(b->find("Tree")).size(), 119u);
  EXPECT_EQ(prop(b->find("Tree"), "selected"), lastLeaf);
}


// The same 10,010 nodes in a paged tree: the count and a window travel.
class PagedTreeTest : public BigTreeTest {
protected:
  std::atomic<int> spaces{0};

  void buildPaged(web::Form& f) {
    // Has to come first, since it creates the tree that the next lines set up.
    buildBig(f);
    tree->setPaged(true);
    tree->keyPressed().connect([this](web::KeyEvent& key) {
      if (key.is(" ")) ++spaces;
    });
  }
  // Without the property prop gives null JSON, and turning that into a number throws, so a missing
  // value cannot pass for 0. The same holds for count.
  long long first(const web::HeadlessBrowser& b) { return prop(b.find("Tree"), "first"); }
  long long count(const web::HeadlessBrowser& b) { return prop(b.find("Tree"), "count"); }
};

TEST_F(PagedTreeTest, ExpandedItSendsTheCountAndAWindowAndTheWindowThePageAsksFor) {
  buildMain = [this](web::Form& f) { buildPaged(f); };
  makeApp();
  auto b = browser();
  EXPECT_EQ(count(*b), 10);
  const web::Reply all = b->click("btnAll");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(count(*b), 10010);
  EXPECT_EQ(first(*b), 0);
  // The size of the window sent before the page has asked for one of its own.
  EXPECT_EQ(rowIds(b->find("Tree")).size(), 60u);
  EXPECT_LT(all.body.size(), 8000u) << "a window, not the tree";

  // The page scrolled: it asks for the rows around its view.
  ASSERT_TRUE(sendTo(*b, "Tree", {{"type", "rows"}, {"index", 5000}, {"arg", "100"}}).ok());
  // In a "rows" event "index" is a row position, unlike "expand" and "dblclick", where it is a
  // node id; "arg" is the number of rows, as text.
  EXPECT_EQ(first(*b), 5000);
  const auto ids = rowIds(b->find("Tree"));
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), tree->displayedNodes()[5000]);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(tree->displayRow(ids[i]), static_cast<long long>(5000 + i));
  // Past the end the window keeps its size and ends with the last row; a
  // request for more than a window is cut.
  ASSERT_TRUE(sendTo(*b, "Tree", {{"type", "rows"}, {"index", 10000}, {"arg", "5000"}}).ok());
  // The 5,000 rows asked for are cut to 200. Starting at 10,000 would leave only 10 rows, so the
  // start moves back to 9,810.
  EXPECT_EQ(rowIds(b->find("Tree")).size(), 200u);
  EXPECT_EQ(first(*b), 10010 - 200);
}

TEST_F(PagedTreeTest, ANodeSelectedFromCodeIsInsideTheWindowSent) {
  buildMain = [this](web::Form& f) { buildPaged(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnDeep").ok());
  EXPECT_EQ(count(*b), 119) << "its root and branch opened";
  EXPECT_EQ(prop(b->find("Tree"), "selected"), lastLeaf);
  // Root 9 is row 9, its branches are rows 10 to 109, and the leaves of the last branch are rows
  // 110 to 118.
  EXPECT_EQ(prop(b->find("Tree"), "selectedRow"), 118);
  const auto ids = rowIds(b->find("Tree"));
  // A 60-row window from the top would miss row 118, so the window has to follow the selection.
  EXPECT_NE(std::find(ids.begin(), ids.end(), lastLeaf), ids.end());

  // Expanding from the page sends the new count and the window again.
  ASSERT_TRUE(sendTo(*b, "Tree", {{"type", "expand"}, {"index", tree->roots().front()}}).ok());
  EXPECT_EQ(count(*b), 219);
  EXPECT_EQ(prop(b->find("Tree"), "selectedRow"), 218) << "the selection moved down by 100 rows";
  // An unpaged tree answers an expand with a patch; a paged one replaces count and window instead.
  EXPECT_FALSE(b->find("Tree")->has("patch"));
}

TEST_F(PagedTreeTest, SpaceReachesTheScreenAndAnUnpagedTreeRefusesWindows) {
  buildMain = [this](web::Form& f) {
    buildPaged(f);
    // Left unpaged on purpose: the same "rows" event that the paged tree answers is refused here.
    f.add<TreeView>("Plain")->addNode(TreeView::kNoNode, "only");
  };
  makeApp();
  auto b = browser();
  // The outer "key" holds the whole key event, the inner one the character that the handler tests.
  const json space = {{"type", "key"}, {"key", {{"key", " "}, {"shift", false}, {"ctrl", false}, {"alt", false}}}};
  ASSERT_TRUE(sendTo(*b, "Tree", space).ok());
  EXPECT_EQ(spaces.load(), 1);
  EXPECT_EQ(sendTo(*b, "Plain", {{"type", "rows"}, {"index", 0}, {"arg", "10"}}).status, "refused");
}
}  // namespace
}  // namespace richtest
