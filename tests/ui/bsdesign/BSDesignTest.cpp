// The balance-sheet design opened by its procedure name, on both engines:
// items numbered per side, assigning leaves and the direct leaves of a main
// account, taking accounts out, and renumbering or deleting an item with its
// accounts in one transaction.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "tests/support/ScreenFixture.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace {

using web::BoxResult;

// The form's own name, used to look up its controls. It is opened by another name, the procedure
// "BSDesign".
constexpr const char* kForm = "TBSDesign";

// Gives the tests a small chart with no account assigned, and helpers that write and read the
// tables directly, so the screen's effect is checked without relying on what the screen shows.
class BSDesignTest : public testsupport::ScreenTest {
protected:
  // Firm 1, year 1:
  //   1 Assets > 11 Cash, 12 Banks > 121 Bank A, 122 Bank B; 13 Fixed > 131 Land > 1311 Plot
  //   2 Liabilities > 21 Loans
  void SetUp() override {
    ScreenTest::SetUp();
    replaceSeedChart(1, false);
    // The chart holds the cases the tests need: a main account with leaves (12), one whose only
    // child is a main account (13), and a second side (type 2) whose item numbers may repeat those
    // of the first.
    struct Row {
      std::int64_t id, parent;
      int type, level, main;
    } rows[] = {{1, 0, 1, 1, 1},    {11, 1, 1, 2, 0},    {12, 1, 1, 2, 1}, {121, 12, 1, 3, 0},
                {122, 12, 1, 3, 0}, {13, 1, 1, 2, 1},    {131, 13, 1, 3, 1}, {1311, 131, 1, 4, 0},
                {2, 0, 2, 1, 1},    {21, 2, 2, 2, 0}};
    // The code is the account number as text and Item_id 0 means not assigned.
    for (const Row& r : rows)
      db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
                "Acc_level, Item_id) VALUES (1, 1, :A, :C, :P, :N, :M, :T, :L, 0)",
                {{"A", r.id}, {"C", std::to_string(r.id)}, {"P", r.parent}, {"N", "Acc " + std::to_string(r.id)},
                 {"M", r.main}, {"T", r.type}, {"L", r.level}});
    firm = 1;
    year = 1;
  }
  // Both names are the same, so the texts that quote an item do not depend on the language.
  void addItem(int side, int item, const char* name) {
    db().exec("INSERT INTO Table_03 (Firm_id, Year_id, Acc_type, Item_id, Name_a, Name_e) VALUES (1, 1, :S, :I, :N, :N)",
              {{"S", side}, {"I", item}, {"N", std::string(name)}});
  }
  // Writes past the screen and its checks. A screen already open is not told of the change.
  void setItem(std::int64_t acc, int item) {
    db().exec("UPDATE Accounts SET Item_id = :I WHERE Acc_id = :A", {{"I", item}, {"A", acc}});
  }
  // Accounts with their items, "acc=item" for every account with one.
  std::string assigned() {
    // Every entry ends in a blank, the last one too, so the expected texts do as well: "11=1 121=1
    // ". With nothing assigned the result is empty.
    std::string out;
    const db::RecordSet rs = db().query("SELECT Acc_id, Item_id FROM Accounts WHERE Item_id <> 0 ORDER BY Acc_id");
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + "=" + r[1].toText() + " ";
    return out;
  }
  // The texts of one column from the top down, read until the grid gives back an empty row, which
  // marks its end.
  std::vector<std::string> column(const web::HeadlessBrowser& b, const char* grid, int col) {
    std::vector<std::string> out;
    for (long long r = 0;; ++r) {
      const auto row = b.gridRowTexts(grid, r);
      if (row.empty()) break;
      out.push_back(row.at(static_cast<std::size_t>(col)));
    }
    return out;
  }
  // Makes the G2 row of account `acc` current.
  void pickFree(web::HeadlessBrowser& b, const std::string& acc) {
    // Looks the account up by its number in the first column, since its row shifts whenever an
    // account is assigned or taken out. A failed assertion in here leaves this helper only; the
    // calling test goes on.
    const auto numbers = column(b, "G2", 0);
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] == acc) {
        ASSERT_TRUE(b.gridRow("G2", static_cast<long long>(i)).ok());
        return;
      }
    ADD_FAILURE() << "no free account " << acc;
  }
};

TEST_P(BSDesignTest, ItemsAreNumberedPerSide) {
  addItem(1, 1, "Cash and banks");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "BSDesign").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form(kForm), nullptr);
  EXPECT_FALSE(b->find(kForm, "btn_Firm")->isShownAndEnabled()) << "with a valid year the firm button would do nothing";
  ASSERT_TRUE(b->click("btn_Add_db1").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // The new row is found through the grid's current row, not by a fixed position. Item 1 exists on
  // the assets side, so the new one is 2.
  const long long row = b->find(kForm, "G1")->integer("current");
  EXPECT_EQ(b->gridRowTexts("G1", row).at(0), "2");
  // The unsaved row is dropped before changing to the liabilities side.
  ASSERT_TRUE(b->click("btn_Cancel_db1").ok());
  ASSERT_TRUE(b->click("btn_Acc2").ok());
  ASSERT_TRUE(b->click("btn_Add_db1").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // That side has no items yet, so the new row is the grid's first.
  EXPECT_EQ(b->gridRowTexts("G1", 0).at(0), "1") << "the first liabilities item is 1 as well";
  ASSERT_TRUE(b->gridCell("G1", 0, 1, "Loans").ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  // Looks in the table for the side as well as the number: the item must be stored under type 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_03 WHERE Acc_type = 2 AND Item_id = 1"), 1);
}

TEST_P(BSDesignTest, AssigningTakesALeafOrTheDirectLeavesOfAMainAccount) {
  addItem(1, 1, "Cash and banks");
  addItem(2, 1, "Loans");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "BSDesign").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // Indented by level with no-break blanks: the page drops ordinary leading
  // ones, and the levels with them.
  const std::string blank = "\u00A0";
  // A level 1 account has no indent, while 12 at level 2 has five blanks. It is the third row,
  // after 1 and 11.
  EXPECT_EQ(column(*b, "G2", 1).at(0), "Acc 1");
  EXPECT_EQ(column(*b, "G2", 1).at(2), blank + blank + blank + blank + blank + "Acc 12");

  pickFree(*b, "12");
  // The button is the first of three ways to assign that this test tries; a double click and the
  // Enter key follow.
  ASSERT_TRUE(b->click("btn_Add2_db1").ok());
  EXPECT_EQ(assigned(), "121=1 122=1 ") << "the main account's leaves, not itself";
  // The one child of 13 is 131, itself a main account. Plot 1311 is a leaf but two steps down, so
  // it must not be taken.
  pickFree(*b, "13");
  {
    const std::size_t row = static_cast<std::size_t>(b->find(kForm, "G2")->integer("current"));
    ASSERT_TRUE(richtest::sendTo(*b, "G2", {{"type", "dblclick"}, {"index", row}, {"arg", "0"}}).ok());
  }
  EXPECT_EQ(assigned(), "121=1 122=1 ") << "a main account whose children are main accounts assigns nothing";
  pickFree(*b, "11");
  {
    const web::Reply r = b->gridKey("G2", 0, "Enter", false, true);
    ASSERT_TRUE(r.ok()) << r.status;
  }
  EXPECT_EQ(assigned(), "11=1 121=1 122=1 ");
  {
    // The current row is asked for again, because the list became shorter when 11 left it.
    const long long row = b->find(kForm, "G2")->integer("current");
    EXPECT_EQ(b->gridRowTexts("G2", row).at(0), "12") << "the free list stays where the user was, not at its top";
  }
  // The right-hand list shows the accounts of the current item, here item 1 of the assets.
  EXPECT_EQ(column(*b, "G3", 0), (std::vector<std::string>{"11", "121", "122"}));
  const auto free = column(*b, "G2", 0);
  EXPECT_EQ(std::find(free.begin(), free.end(), "11"), free.end()) << "an assigned account leaves the free list";

  // Take one out, then all; the liabilities item keeps its own.
  setItem(21, 1);
  // Loans 21 now has item 1 too, but on the liabilities side. A removal that matched the item
  // number alone would take it along, so "21=1 " has to survive both removals.
  ASSERT_TRUE(b->click("btn_Del_db2").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Account (11: Acc 11) will be removed from (Assets).");
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(assigned(), "21=1 121=1 122=1 ");
  ASSERT_TRUE(b->click("btn_DelAll_db2").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Attempt to delete all acounts from (1: Cash and banks).");
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(assigned(), "21=1 ");
}

// Both lists were ordered by account number, so 13 came before 121 and the
// indented names no longer showed the tree.
TEST_P(BSDesignTest, TheFreeAndAssignedListsFollowTheAccountCodes) {
  addItem(1, 1, "Everything");
  // Account 14 separates the two orders: by number it comes before 121, by code as text "121"
  // comes before "14".
  db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
            "Acc_level, Item_id) VALUES (1, 1, 14, '14', 1, 'Acc 14', 0, 1, 2, 1)");
  setItem(11, 1);
  setItem(121, 1);
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "BSDesign").ok());
  ASSERT_NE(b->form(kForm), nullptr);
  // The main accounts 1, 12, 13 and 131 stay in the free list, and 122 stands directly below 12.
  EXPECT_EQ(column(*b, "G2", 0), (std::vector<std::string>{"1", "12", "122", "13", "131", "1311"}));
  EXPECT_EQ(column(*b, "G3", 0), (std::vector<std::string>{"11", "121", "14"}));
}

TEST_P(BSDesignTest, AssigningNeedsTheAddRightAndRemovingTheDeleteRight) {
  // The labels show which flag is taken away: the second is the right to add and the last the
  // right to delete. The others stay on, so a refusal can come only from the missing one.
  struct Case {
    const char* label;
    testsupport::ScreenRights right;
    const char* button;
    const char* message;
  } cases[] = {
      {"assign without Add", {"BS_Design", true, false, true, true}, "btn_Add2_db1",
       "Sorry, you are not permitted to add."},
      {"remove one without Delete", {"BS_Design", true, true, true, false}, "btn_Del_db2",
       "Sorry, you are not permitted to delete."},
      {"remove all without Delete", {"BS_Design", true, true, true, false}, "btn_DelAll_db2",
       "Sorry, you are not permitted to delete."},
  };
  addItem(1, 1, "Cash and banks");
  setItem(11, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set before login(), so each case logs in anew with its own rights.
    rights = {c.right};
    auto b = login();
    ASSERT_TRUE(openScreen(*b, "BSDesign").ok());
    ASSERT_NE(b->form(kForm), nullptr);
    // Makes a free leaf current, so that an assignment would have something to take if it were not
    // refused. Account 11 is there for the two removals.
    pickFree(*b, "121");
    const web::ClientNode* button = b->find(kForm, c.button);
    ASSERT_NE(button, nullptr);
    // A button that is hidden or disabled is as good a refusal as a message. In both cases the
    // assignments must be unchanged at the end.
    if (button->isShownAndEnabled()) {
      b->click(c.button);
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, c.message);
      EXPECT_NE(b->box()->kind, "question") << "refused before any question";
      while (b->box()) b->answer(BoxResult::Ok);
    }
    EXPECT_EQ(assigned(), "11=1 ");
  }
}

TEST_P(BSDesignTest, RenumberingAnItemCarriesItsAccountsAndIsCheckedFirst) {
  addItem(1, 1, "Cash");
  addItem(1, 2, "Banks");
  setItem(11, 1);
  setItem(121, 2);
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "BSDesign").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // The whole books are compared, so a refused number may not leave a trace in any dumped table.
  const std::string before = testsupport::DumpBooks(db());
  // The first row is item 1, and 2 belongs to "Banks". The replies are not asserted, since it is
  // the box that tells of the refusal.
  b->gridCell("G1", 0, 0, "2");
  b->click("btn_Save_db1");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "The item number is already used by another item.");
  while (b->box()) b->answer(BoxResult::Ok);
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
  // The row is still being edited after the refusal, so another number can be typed over the
  // refused one and saved.
  ASSERT_TRUE(b->gridCell("G1", 0, 0, "5").ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(b->box(), nullptr);
  // Account 11 follows its item from 1 to 5, while 121 stays with item 2.
  EXPECT_EQ(assigned(), "11=5 121=2 ");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_03 WHERE Item_id = 5"), 1);
}

TEST_P(BSDesignTest, ARenumberingOrDeleteFailedAtAnyStatementIsNeverHalfDone) {
  addItem(1, 1, "Cash");
  setItem(11, 1);
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "BSDesign").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // Half done: an account naming an item its side does not have, or an item
  // row that moved without its accounts. (A failure after the commit, in the
  // reload, leaves the whole change.)
  const auto halfDone = [&] {
    // Zero means whole. If the item became 4 and account 11 still had 1, the first count would
    // find the account and the second the item, 2 in all. If the account moved alone, the first
    // count would find it. The second count may leave out the side because the test has a single
    // item.
    return count("SELECT COUNT(*) FROM Accounts a WHERE a.Item_id <> 0 AND NOT EXISTS (SELECT 1 FROM Table_03 t "
                 "WHERE t.Firm_id = a.Firm_id AND t.Year_id = a.Year_id AND t.Acc_type = a.Acc_type "
                 "AND t.Item_id = a.Item_id)") +
           count("SELECT COUNT(*) FROM Table_03 WHERE Item_id <> 1 AND NOT EXISTS (SELECT 1 FROM Accounts a "
                 "WHERE a.Item_id = Table_03.Item_id)");
  };
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        b->gridCell("G1", 0, 0, "4");
        b->click("btn_Save_db1");
      },
      [&](int n) {
        EXPECT_EQ(halfDone(), 0) << "statement " << n;
        while (b->box()) b->answer(BoxResult::Ok);
        // Drops the edit that failed, so the next run starts from a clean row and types the number
        // again.
        b->click("btn_Cancel_db1");
      });
  EXPECT_GT(runs, 1);
  // After the failing runs the change has gone through whole.
  EXPECT_EQ(assigned(), "11=4 ");

  // Delete: the navigator's question, the dataset's confirmation, then 102;
  // No keeps everything.
  const std::string renumbered = testsupport::DumpBooks(db());
  ASSERT_TRUE(b->click("btn_Del_db1").ok());
  const std::string question = "This item contain accounts, do you want to continue ?";
  while (b->box() && b->box()->text != question) ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  // The loop above also ends when the boxes run out, so this makes sure that the question about
  // the accounts was really asked.
  ASSERT_NE(b->box(), nullptr);
  ASSERT_TRUE(b->answer(BoxResult::No).ok());
  EXPECT_EQ(testsupport::DumpBooks(db()), renumbered);
  // Here all questions are answered Yes, so the statements of the delete itself are reached and
  // made to fail in turn.
  const int deleteRuns = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        b->click("btn_Del_db1");
        while (b->box()) b->answer(BoxResult::Yes);
      },
      [&](int n) {
        EXPECT_EQ(halfDone(), 0) << "statement " << n;
        // The item and its assignment go together: either both are still there or both are gone.
        EXPECT_EQ(count("SELECT COUNT(*) FROM Table_03") == 0, assigned().empty()) << "statement " << n;
        while (b->box()) b->answer(BoxResult::Ok);
      });
  EXPECT_GT(deleteRuns, 1);
  EXPECT_EQ(assigned(), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_03"), 0);
}

TEST_ON_BOTH_ENGINES(BSDesignTest);

}  // namespace
