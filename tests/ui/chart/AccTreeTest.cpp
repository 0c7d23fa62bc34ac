// The chart of accounts screen opened by its procedure name, on both engines:
// the roots of an empty year in the session's language, numbering and what a
// new account inherits, the duplicate number, the refusals (a child under a
// used leaf, deletes, an import into a chart that has accounts), the import
// into an empty one, and a save that fails at any statement leaving the
// books as they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/session/MainModule.h"
#include "ledger/Periods.h"
#include "tests/support/ScreenFixture.h"

namespace {

using nlohmann::json;
using web::BoxResult;

constexpr const char* kTreeForm = "TAccTree";

class AccTreeTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    replaceSeedChart(2, true, true);
    // The helpers below write and read firm 1, with year 1 as their default, so the session has to
    // stand on the same pair.
    firm = 1;
    year = 1;
  }
  // An account as the chart keeps it; its parent's count is the test's own.
  void addAccount(std::int64_t acc, std::int64_t parent, int type, int level, int year = 1) {
    // Acc_main, Acc_cost and Acc_count are written as 0 and no Acc_Periods rows are made. A test
    // that adds a child this way must also update the parent's Acc_main and Acc_count, or the
    // chart it starts from is inconsistent.
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, "
              "Acc_type, Acc_count, Acc_level) VALUES (1, :Y, :A, :C, :P, :N, 0, 0, :T, 0, :L)",
              {{"Y", year}, {"A", acc}, {"C", std::to_string(acc)}, {"P", parent}, {"N", "Acc " + std::to_string(acc)},
               {"T", type}, {"L", level}});
  }
  // The five roots of year 1 as the screen makes them, then children.
  std::unique_ptr<web::HeadlessBrowser> openChart() {
    // Opening the screen on an empty year writes the five roots. Tests that need more accounts
    // therefore open it once, close it, insert their rows and open it again so that the tree loads
    // them. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "AccTree").ok());
    EXPECT_NE(b->form(kTreeForm), nullptr);
    return b;
  }
  // Returns a null json when the control or the property is missing, so callers see no rows
  // instead of an exception.
  static json prop(const web::HeadlessBrowser& b, const std::string& name, const std::string& key) {
    const web::ClientNode* node = b.find(kTreeForm, name);
    if (!node || !node->has(key)) return json();
    return json::parse(node->props.at(key));
  }
  // Each row is an array whose element 2 is the text, such as "3:Expenses". Element 0 is the key
  // that pick() sends back.
  static std::vector<std::string> treeRows(const web::HeadlessBrowser& b) {
    std::vector<std::string> out;
    const json rows = prop(b, "Tree", "rows");
    if (rows.is_array())
      for (const auto& row : rows) out.push_back(row[2].get<std::string>());
    return out;
  }
  // Selects the tree row whose text starts with `prefix`, as a click does.
  static web::Reply pick(web::HeadlessBrowser& b, const std::string& prefix) {
    // The prefix should include the colon: "1:" finds only account 1, while "1" would also fit
    // "11:Cash" if that row came first. A missing tree gives no rows and ends in the failure
    // below.
    for (const auto& row : prop(b, "Tree", "rows"))
      if (row[2].get<std::string>().rfind(prefix, 0) == 0)
        return b.change("Tree", std::to_string(row[0].get<long long>()));
    ADD_FAILURE() << "no row " << prefix;
    return {};
  }
  // Edits carry a value and labels a caption, so one helper reads both. "<missing>" keeps an
  // absent control apart from an empty one.
  static std::string shown(const web::HeadlessBrowser& b, const std::string& name) {
    const web::ClientNode* node = b.find(kTreeForm, name);
    if (!node) return "<missing>";
    return node->has("value") ? node->text("value") : node->text("caption");
  }
  // Joins the columns with spaces in the order of the SELECT. "310 3 0 0 3 2 0" reads as code 310,
  // parent 3, not a main account, no children, type 3, level 2, no cost flag. An account that does
  // not exist gives "none".
  std::string account(std::int64_t acc, int year = 1) {
    const db::RecordSet rs = db().query(
        "SELECT Acc_code, Parent_id, Acc_main, Acc_count, Acc_type, Acc_level, Acc_cost FROM Accounts "
        "WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
        {{"Y", year}, {"A", acc}});
    if (rs.empty()) return "none";
    std::string out;
    for (std::size_t c = 0; c < rs.columnCount(); ++c) out += (c ? " " : "") + rs.value(0, c).toText();
    return out;
  }
  // A complete account has twelve of these rows, and a deleted one has none.
  std::int64_t periodRows(std::int64_t acc, int year = 1) {
    return count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
                 {{"Y", year}, {"A", acc}});
  }
  // The amounts are 0, so a refusal that follows comes from the line's existence and not from a
  // balance.
  void addLine(std::int64_t acc) {
    db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Debits, Credits, Cost_id) "
              "VALUES (1, 1, 1, 1, :A, 0, 0, 0)",
              {{"A", acc}});
  }
};

TEST_P(AccTreeTest, AnEmptyYearShowsTheFiveRootsInTheSessionsLanguage) {
  struct Case {
    bool arabic;
    std::vector<std::string> rows;
  } cases[] = {
      {false, {"1:Assets", "2:Liabilities", "3:Expenses", "4:Income", "5:Rights"}},
      {true, {"1:الأصول", "2:الخصوم", "3:المصروفات", "4:الإيرادات", "5:حقوق الملكية"}},
  };
  // Each round needs an empty chart, because the roots are made only when there are none and keep
  // the names they were made with. The language is set before openChart(), which logs in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arabic ? "Arabic" : "English");
    db().exec("DELETE FROM Accounts");
    db().exec("DELETE FROM Acc_Periods");
    arabic = c.arabic;
    auto b = openChart();
    EXPECT_EQ(treeRows(*b), c.rows);
    // A root has parent 0 and level 1, and is flagged as a main account (third value 1) even while
    // its child count is 0.
    EXPECT_EQ(account(3), "3 0 1 0 3 1 0");
    EXPECT_EQ(periodRows(5), 12);
    EXPECT_EQ(shown(*b, "FirmName"), "Firm one");
    EXPECT_EQ(b->box(), nullptr);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts"), 5) << "a second opening makes no more roots";
}

TEST_P(AccTreeTest, ANewAccountIsNumberedUnderItsParentAndInheritsItsTypeAndCostFlag) {
  auto b = openChart();
  // Root 3 with children 31..39, the last one flagged for cost centres.
  b->close(kTreeForm);
  // Nine children use up every single digit after the 3, which forces the next number to grow by a
  // digit.
  for (int i = 1; i <= 9; ++i) addAccount(30 + i, 3, 3, 2);
  // addAccount leaves the parent alone, so its count is set to 9 by hand. The save further down
  // must then bring it to 10.
  db().exec("UPDATE Accounts SET Acc_main = 1, Acc_count = 9 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 3");
  // Only leaf 39 carries the cost flag. An account added beside it under 3 must get 0 and one
  // added below it must get 1, which shows that the flag comes from the parent and not from the
  // last sibling.
  db().exec("UPDATE Accounts SET Acc_cost = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 39");
  ASSERT_TRUE(openScreen(*b, "AccTree").ok());

  ASSERT_TRUE(pick(*b, "3:").ok());
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // Plain counting would give 40, which no longer begins with the parent's 3.
  EXPECT_EQ(shown(*b, "xAcc_id"), "310") << "after 39 comes 310";
  ASSERT_TRUE(b->change("xName_a", "Rent").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(b->box(), nullptr);
  // Type 3 is the parent's, level 2 is one below the root, and the cost flag is 0 because root 3
  // has none.
  EXPECT_EQ(account(310), "310 3 0 0 3 2 0");
  EXPECT_EQ(periodRows(310), 12);
  EXPECT_EQ(account(3), "3 0 1 10 3 1 0") << "the parent counts it";

  // Under the flagged leaf 39: its first child, type and cost flag inherited;
  // the leaf becomes a main account.
  ASSERT_TRUE(pick(*b, "39:").ok());
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // A first child is the parent's number followed by 1.
  EXPECT_EQ(shown(*b, "xAcc_id"), "391");
  ASSERT_TRUE(b->change("xName_a", "Office").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(account(391), "391 39 0 0 3 3 1");
  // Against its state before, the leaf's main flag and child count have both gone from 0 to 1,
  // while its own type and cost flag stay.
  EXPECT_EQ(account(39), "39 3 1 1 3 2 1");
  const std::vector<std::string> rows = treeRows(*b);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "391:Office"), rows.end()) << "the tree shows the new account";
  EXPECT_EQ(shown(*b, "xAcc_id"), "391") << "and stands on it";
}

TEST_P(AccTreeTest, ATypedNumberIsCheckedAndADuplicateWritesNothing) {
  auto b = openChart();
  b->close(kTreeForm);
  // With 11 and 12 in place the next free number is 13, which the loop expects to be offered in
  // every round.
  addAccount(11, 1, 1, 2);
  addAccount(12, 1, 1, 2);
  db().exec("UPDATE Accounts SET Acc_main = 1, Acc_count = 2 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 1");
  ASSERT_TRUE(openScreen(*b, "AccTree").ok());
  struct Case {
    const char* label;
    const char* number;
    const char* message;
  } cases[] = {
      {"another account's number", "12", "This account number is already used by another account. Please type "
                                          "another number."},
      {"outside the parent's number", "21", "Incorrect account number. Account number must begins with the main "
                                            "account number."},
      {"the parent's own number", "1", "Incorrect account number. Account number must begins with the main "
                                       "account number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(pick(*b, "1:").ok());
    // Taken before Add, so the comparison covers both the pending account and the refused save.
    const std::string before = testsupport::DumpBooks(db());
    ASSERT_TRUE(b->click("btn_Add_db").ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    // Still 13 in each round, because a refused account uses up no number.
    ASSERT_EQ(shown(*b, "xAcc_id"), "13");
    ASSERT_TRUE(b->change("xName_a", "Bank").ok());
    // The name is already valid, so the message can only be about the number.
    ASSERT_TRUE(b->change("xAcc_id", c.number).ok());
    b->click("btn_Save_db");
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    dismissBoxes(*b);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
    // Ends the pending account, so that the next round can select the parent and add from a clean
    // state.
    ASSERT_TRUE(b->click("btn_Cancel_db").ok());
  }
  // Another number typed after the refusal is taken.
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_TRUE(b->change("xName_a", "Bank").ok());
  // 120 begins with the parent's 1 and is free, so it is accepted. It also begins with 12, yet the
  // parent stays the account selected for Add: the stored row has parent 1 and level 2.
  ASSERT_TRUE(b->change("xAcc_id", "120").ok());
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(account(120), "120 1 0 0 1 2 0");
}

TEST_P(AccTreeTest, RefusalsLeaveTheBooksAsTheyWere) {
  auto b = openChart();
  b->close(kTreeForm);
  addAccount(11, 1, 1, 2);
  addAccount(12, 1, 1, 2);
  db().exec("UPDATE Accounts SET Acc_main = 1, Acc_count = 2 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 1");
  // Account 11 gets a journal line and account 12 only an amount on the account itself. Each of
  // the two reasons for refusing a child is thus met alone, though they share one message.
  addLine(11);
  db().exec("UPDATE Accounts SET Debits = :D WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 12",
            {{"D", db::Money::fromUnits(5)}});
  ASSERT_TRUE(openScreen(*b, "AccTree").ok());
  struct Case {
    const char* label;
    const char* node;
    const char* button;
    const char* message;
  } cases[] = {
      {"a child under a leaf with lines", "11:", "btn_Add_db",
       "Can't add a sub-account to this account because it has journal lines or a starting balance."},
      {"a child under a leaf with an opening", "12:", "btn_Add_db",
       "Can't add a sub-account to this account because it has journal lines or a starting balance."},
      {"deleting a leaf with lines", "11:", "btn_Del_db",
       "Can't delete this account because it is already used in journals."},
      {"deleting a main account", "1:", "btn_Del_db",
       "Can't delete main account. Try to delete all sub-accounts first."},
      {"deleting a root without children", "4:", "btn_Del_db",
       "Can't delete main account. Try to delete all sub-accounts first."},
      {"importing into a chart with accounts", "1:", "btn_Import", "Chart of accounts must contains no accounts."},
  };
  // One snapshot serves all the cases, so a write by one of them also shows in those after it.
  // Root 4 among them has no children but is still refused as a main account, because its Acc_main
  // is 1.
  const std::string before = testsupport::DumpBooks(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(pick(*b, c.node).ok());
    b->click(c.button);
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    dismissBoxes(*b);
    // The import has to be refused before it asks for a firm and year.
    EXPECT_EQ(b->form("TUniFormAskForFirmYear"), nullptr);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
}

TEST_P(AccTreeTest, DeleteAndImportAreRefusedWithoutTheirRights) {
  struct Case {
    const char* label;
    testsupport::ScreenRights right;
    bool withChild;  // a deletable leaf 11 under Assets
    const char* node;
    const char* button;
    const char* message;
  } cases[] = {
      {"delete without the Delete right", {"Acc_Tree", true, true, true, false}, true, "11:", "btn_Del_db",
       "Sorry, you are not permitted to delete."},
      {"import without the Add right", {"Acc_Tree", true, false, true, true}, false, "1:", "btn_Import",
       "Sorry, you are not permitted to add."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the round before left, so that openChart() makes the five roots again.
    db().exec("DELETE FROM Accounts WHERE Firm_id = 1 AND Year_id = 1");
    db().exec("DELETE FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1");
    // Year 2 has a chart an import could take.
    db().exec("DELETE FROM Accounts WHERE Firm_id = 1 AND Year_id = 2");
    // Without a chart in year 2, an import could fail for lack of a source and not for lack of the
    // right.
    for (int i = 1; i <= 5; ++i) addAccount(i, 0, i, 1, 2);
    // Set before openChart(), since the rights belong to the session that it logs in.
    rights = {c.right};
    auto b = openChart();
    // The roots exist only after the first opening, so the child is added between two openings. It
    // is a leaf without lines, so nothing but the missing right stands in the way of deleting it.
    if (c.withChild) {
      b->close(kTreeForm);
      addAccount(11, 1, 1, 2);
      db().exec("UPDATE Accounts SET Acc_main = 1, Acc_count = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 1");
      ASSERT_TRUE(openScreen(*b, "AccTree").ok());
    }
    const std::string before = testsupport::DumpBooks(db());
    ASSERT_TRUE(pick(*b, c.node).ok());
    const web::ClientNode* button = b->find(kTreeForm, c.button);
    ASSERT_NE(button, nullptr);
    // A hidden or disabled button is an accepted way to refuse. If it can be clicked, the message
    // must come. In both cases the books are compared below.
    if (button->isShownAndEnabled()) {
      b->click(c.button);
      ASSERT_NE(b->box(), nullptr) << "the refusal is told";
      EXPECT_EQ(b->box()->text, c.message);
      // The user must not be asked to confirm something that would then be refused.
      EXPECT_NE(b->box()->kind, "question") << "refused before any question";
      dismissBoxes(*b);
    }
    EXPECT_EQ(b->form("TUniFormAskForFirmYear"), nullptr);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
}

TEST_P(AccTreeTest, DeletingTheLastChildLeavesItsParentALeafThatCanGoInTurn) {
  auto b = openChart();
  b->close(kTreeForm);
  addAccount(11, 1, 1, 2);
  addAccount(111, 11, 1, 3);
  // Accounts 1 and 11 each have exactly one child, so one statement sets both. Without the main
  // flag on 11, the change back to a leaf checked below would prove nothing.
  db().exec("UPDATE Accounts SET Acc_main = 1, Acc_count = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id IN (1, 11)");
  ASSERT_TRUE(openScreen(*b, "AccTree").ok());
  ASSERT_TRUE(pick(*b, "111:").ok());
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Attempting to delete account number (111).");
  ASSERT_TRUE(b->answer(BoxResult::No).ok());
  EXPECT_EQ(account(111), "111 11 0 0 1 3 0") << "No keeps it";
  // No new pick is needed: after No, the tree still stands on 111.
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(account(111), "none");
  EXPECT_EQ(periodRows(111), 0);
  // The main flag and the count are both back to 0. A flag left at 1 would have the next delete
  // refused as that of a main account.
  EXPECT_EQ(account(11), "11 1 0 0 1 2 0");
  ASSERT_TRUE(pick(*b, "11:").ok());
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(account(11), "none");
  EXPECT_EQ(treeRows(*b), (std::vector<std::string>{"1:Assets", "2:Liabilities", "3:Expenses", "4:Income", "5:Rights"}));
}

TEST_P(AccTreeTest, AnEmptyChartImportsAnotherYearsTreeTypesAndPeriods) {
  // Year 2 has a chart; year 1 is opened empty and takes it.
  for (int i = 1; i <= 5; ++i) addAccount(i, 0, i, 1, 2);
  // Made without period rows, so the twelve found for 31 in year 1 must come from the import
  // itself.
  addAccount(31, 3, 3, 2, 2);
  db().exec("UPDATE Accounts SET Acc_main = 1, Acc_count = 1 WHERE Firm_id = 1 AND Year_id = 2 AND Acc_id = 3");
  // The two values are set to tell them apart: the cost flag is carried over, the closing account
  // is not.
  db().exec("UPDATE Accounts SET Acc_cost = 1, Acc_close = 5 WHERE Firm_id = 1 AND Year_id = 2 AND Acc_id = 31");
  auto b = openChart();
  // Year 1 now holds only the five roots made on opening, and those do not count as accounts that
  // would block an import.
  ASSERT_TRUE(b->click("btn_Import").ok());
  ASSERT_NE(b->form("TUniFormAskForFirmYear"), nullptr);
  ASSERT_TRUE(b->change("Year_id", "1").ok());  // the second year of the list
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(account(31), "31 3 0 0 3 2 1");
  EXPECT_EQ(account(3), "3 0 1 1 3 1 0");
  EXPECT_EQ(count("SELECT Acc_close FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 31"), 0)
      << "closing accounts stay behind";
  EXPECT_EQ(periodRows(31), 12);
  // Five roots and account 31. The source's roots must not be added to those already there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1"), 6);
  const std::vector<std::string> rows = treeRows(*b);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "31:Acc 31"), rows.end());
}

TEST_P(AccTreeTest, ASaveThatFailsAtAnyStatementLeavesNoHalfMadeAccount) {
  auto b = openChart();
  // What a half-made account leaves: an account without its twelve period
  // rows, periods without an account, or a parent whose count is wrong.
  const auto halfMade = [&] {
    // Adds up three counts of broken rows. None can be negative, so the sum is 0 only when all
    // three rules hold. The first wants twelve period rows for every account, which is why this
    // test inserts nothing through addAccount.
    return count("SELECT COUNT(*) FROM Accounts a WHERE Firm_id = 1 AND Year_id = 1 AND 12 <> (SELECT COUNT(*) "
                 "FROM Acc_Periods p WHERE p.Firm_id = 1 AND p.Year_id = 1 AND p.Acc_id = a.Acc_id)") +
           count("SELECT COUNT(*) FROM Acc_Periods p WHERE Firm_id = 1 AND Year_id = 1 AND NOT EXISTS (SELECT 1 "
                 "FROM Accounts a WHERE a.Firm_id = 1 AND a.Year_id = 1 AND a.Acc_id = p.Acc_id)") +
           count("SELECT COUNT(*) FROM Accounts a WHERE Firm_id = 1 AND Year_id = 1 AND Acc_count <> (SELECT "
                 "COUNT(*) FROM Accounts c WHERE c.Firm_id = 1 AND c.Year_id = 1 AND c.Parent_id = a.Acc_id)");
  };
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] {
        // The replies are not asserted, because the failure may hit any of these steps and the
        // ones after it then have nothing to work on.
        pick(*b, "1:");
        b->click("btn_Add_db");
        b->change("xName_a", "Cash");
        b->click("btn_Save_db");
      },
      [&](int n) {
        // A failure in the reload after the commit leaves the whole account.
        EXPECT_EQ(halfMade(), 0) << "statement " << n;
        // Closes the error box and drops the pending account, so that the next run starts from the
        // same state.
        dismissBoxes(*b);
        b->click("btn_Cancel_db");
      });
  // Makes sure that failures were tried at several statements. With very few runs the checks above
  // would say little.
  EXPECT_GT(runs, 4);
  EXPECT_EQ(halfMade(), 0);
  // At least one and not exactly one: a run that fails after the commit has already stored its
  // account, and a later run then adds another.
  EXPECT_GE(count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Parent_id = 1"), 1)
      << "the last run saved";
}

TEST_P(AccTreeTest, PrintOpensTheAccountsListForTheChartsFirmAndYear) {
  auto b = openChart();
  ASSERT_TRUE(b->click("btn_Print").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TRep400"), nullptr);
  // The report's firm list stands on its first entry, which is the chart's firm.
  EXPECT_EQ(b->find("TRep400", "Firm_id")->integer("index"), 0);
}

TEST_P(AccTreeTest, TheKeyboardAddsSavesCancelsAndDeletesAnAccount) {
  auto b = openChart();
  // A key pressed in the tree, as the page sends it.
  const auto treeKey = [&](const char* key) { return b->gridKey("Tree", 0, key); };

  // Insert on a root adds its first child and puts the caret in the name;
  // Enter in the name saves it and gives the tree the focus back.
  ASSERT_TRUE(pick(*b, "1:").ok());
  ASSERT_TRUE(treeKey("Insert").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_EQ(shown(*b, "xAcc_id"), "11");
  // The key calls below name no control and go to whatever has the focus, so where the caret
  // stands decides what Enter does.
  EXPECT_EQ(b->focusedName(), "xName_a");
  b->type("xName_a", "Cash");
  ASSERT_TRUE(b->key("Enter").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_EQ(account(11), "11 1 0 0 1 2 0");
  const std::vector<std::string> rows = treeRows(*b);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "11:Cash"), rows.end());
  // With the focus back in the tree, the next Insert or Delete needs no mouse.
  EXPECT_EQ(b->focusedName(), "Tree");

  // Escape drops a pending account and leaves the screen open; a second
  // Escape, with nothing pending, closes it as before.
  const std::string before = testsupport::DumpBooks(db());
  // The snapshot already includes 11:Cash, so the pending Bank account must leave no trace beside
  // it.
  ASSERT_TRUE(pick(*b, "1:").ok());
  ASSERT_TRUE(treeKey("Insert").ok());
  b->type("xName_a", "Bank");
  ASSERT_TRUE(b->key("Escape").ok());
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
  ASSERT_NE(b->form(kTreeForm), nullptr);
  EXPECT_EQ(b->focusedName(), "Tree");

  // A refusal on Enter keeps the account in edit, as the Save button does.
  ASSERT_TRUE(treeKey("Insert").ok());
  // Insert began a new account, so the name is empty again and Enter is refused for that.
  ASSERT_TRUE(b->key("Enter").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect account name.");
  dismissBoxes(*b);
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
  // Drops the refused account. It would otherwise still be pending when the next step moves in the
  // tree.
  ASSERT_TRUE(b->key("Escape").ok());

  // Delete in the tree asks, then deletes the leaf.
  ASSERT_TRUE(pick(*b, "11:").ok());
  ASSERT_TRUE(treeKey("Delete").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Attempting to delete account number (11).");
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(account(11), "none");

  // Nothing is pending after the delete, so a single Escape is enough to close the screen.
  ASSERT_TRUE(b->key("Escape").ok());
  EXPECT_EQ(b->form(kTreeForm), nullptr);
}

// Runs every TEST_P above on each engine; without it the bodies would be compiled but not run.
TEST_ON_BOTH_ENGINES(AccTreeTest);

}  // namespace
