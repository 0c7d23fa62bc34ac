// The account picker: the type ranges of its three routines, the posting and
// main-account rules, 64-bit account numbers, the target control handed back,
// find and Space, the firm and fiscal-year dialog first when the session has
// no valid pair, and ten thousand accounts sent to the page in a window.
#include <gtest/gtest.h>

#include "shell/AccSelect.h"
#include "shell/UniFormAskForFirmYear.h"
#include "tests/ui/pickers/PickerFixture.h"

namespace {

// Drives the account picker through a headless browser and checks both what the page shows and
// what the caller gets back. SetUp stores a small account tree, and a test opens the picker
// through one of its routines with recorder() as the callback. Clicks, keys and tree messages then
// go in by control name. Outcomes are read from the page's Tree properties or, after the callback
// has run, from the strings recorder() saved. Session settings such as userId, firm and year are
// set before login().
constexpr const char* kAcc = "TAccSelect";
// Near 4.1e18 neighbouring doubles lie 512 apart, so a trip through a double, as in a JSON number
// in a browser, would change the final 123. The value still fits a signed 64-bit integer.
constexpr long long kLongAccount = 4100000000000000123LL;  // more digits than a double keeps

class AccountPickerTest : public pickertest::PickerTest {
protected:
  // Firm 2, year 1:
  //   1 Assets (type 1) > 11 Cash, 12 Bank 100%
  //   3 Expenses (type 3) > 31 Rent > 311 Office_rent; 32 Salaries
  //   4 Income (type 4) > 41 Sales, 4100000000000000123 Export sales
  void SetUp() override {
    // The base fixture is set up first because the inserts below go through its db().
    PickerTest::SetUp();
    struct Row {
      // A parent of 0 marks a root. Each parent stands before its children, so the rows go in from
      // the top of the tree down.
      long long id, parent;
      int type;
      const char* name;
    } rows[] = {{1, 0, 1, "Assets"},   {11, 1, 1, "Cash"},       {12, 1, 1, "Bank 100%"},
                {3, 0, 3, "Expenses"}, {31, 3, 3, "Rent"},       {311, 31, 3, "Office_rent"},
                {32, 3, 3, "Salaries"}, {4, 0, 4, "Income"},     {41, 4, 4, "Sales"},
                {kLongAccount, 4, 4, "Export sales"}};
    for (const Row& r : rows)
      db().exec(
          "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_type) "
          "VALUES (2, 1, :Id, :Code, :Parent, :Name, :Type)",
          {{"Id", r.id}, {"Code", std::to_string(r.id)}, {"Parent", r.parent}, {"Name", std::string(r.name)},
           {"Type", r.type}});
  }
  // The callback captures the fixture, so it must not outlive the test. The account is kept as
  // decimal text, which leaves a 19-digit number exact. The target is compared by address with the
  // main form's btnRun, so a call that passed nullptr is recorded as "another".
  AccSelectDone recorder() {
    return [this](TAccSelect& accounts, int result) {
      web::Control* runButton = accounts.session().mainForm()->find("btnRun");
      record(result, {{"account", std::to_string(accounts.SelectedAccount)},
                      {"target", accounts.TargetControl == runButton ? "the caller's" : "another"}});
    };
  }
  // The texts of the tree's rows the page holds, in display order.
  std::vector<std::string> rows(const web::HeadlessBrowser& b) {
    // Element 2 of a row is its text, "number:name"; element 0 is the node index that pick() sends
    // back. For a large tree this covers just the window the page holds, not the whole tree.
    std::vector<std::string> out;
    for (const auto& row : prop(b, kAcc, "Tree", "rows")) out.push_back(row[2].get<std::string>());
    return out;
  }
  // Selects the row whose text starts with `prefix` as a click in the page does.
  web::Reply pick(web::HeadlessBrowser& b, const std::string& prefix) {
    // (the page holds every row of these small trees)
    for (const auto& row : prop(b, kAcc, "Tree", "rows"))
      if (row[2].get<std::string>().rfind(prefix, 0) == 0) return b.change("Tree", std::to_string(row[0].get<long long>()));
    ADD_FAILURE() << "no row " << prefix;
    return {};
  }
  std::string selectedText(const web::HeadlessBrowser& b) {
    const long long selected = prop(b, kAcc, "Tree", "selected").get<long long>();
    for (const auto& row : prop(b, kAcc, "Tree", "rows"))
      if (row[0].get<long long>() == selected) return row[2].get<std::string>();
    return "<none>";
  }
  // Sends the key straight to the tree with no modifiers, so the test does not depend on which
  // control has the focus.
  web::Reply space(web::HeadlessBrowser& b) {
    return richtest::sendTo(b, "Tree", {{"type", "key"}, {"key", {{"key", " "}, {"shift", false}, {"ctrl", false}, {"alt", false}}}});
  }
};

// An account with children counts as a main account and one without as a posting account. 31 Rent,
// the parent of 311, is thus refused by SelectResultAccount and accepted by SelectMainAccount.
TEST_P(AccountPickerTest, EachRoutineListsItsTypesAndTakesOnlyItsKindOfAccount) {
  struct Case {
    const char* label;
    // Wraps the three routines, whose argument lists differ, behind one signature so that the loop
    // can treat them alike.
    std::function<void(AccSelectDone)> open;
    // Types 3 and 4 give 7 rows: 3, 31, 311, 32, 4, 41 and the long number. The other routines
    // list the full 10, main accounts included, even where those cannot be chosen.
    std::size_t rows;
    // A prefix for pick(). The colon matters: "1:" finds 1:Assets, while a bare "1" would also fit
    // 11:Cash.
    const char* refused;
    const char* accepted;
    std::string account;
  } cases[] = {
      {"SelectResultAccount: expenses and income, posting only",
       [](AccSelectDone d) { SelectResultAccount(std::move(d), 2, 1); }, 7, "31:", "311:", "311"},
      {"SelectMainAccount: a main account only", [](AccSelectDone d) { SelectMainAccount(std::move(d), 2, 1); }, 10,
       "11:", "31:", "31"},
      {"SelectAccount: posting accounts of every type",
       [](AccSelectDone d) { SelectAccount(std::move(d), 2, 1, nullptr, 0); }, 10, "1:", "12:", "12"},
      {"a posting account with a 19-digit number",
       [](AccSelectDone d) { SelectAccount(std::move(d), 2, 1, nullptr, 0); }, 10, "4:",
       "4100000000000000123:", std::to_string(kLongAccount)},
  };
  auto b = login();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(open(*b, [this, &c] { c.open(recorder()); }).ok());
    EXPECT_EQ(rows(*b).size(), c.rows) << "the tree opens fully expanded";
    // Taken before the first OK. The later check for before + 1 then proves that the two refused
    // attempts never reached the callback and that the accepted one reached it once.
    const int before = calls();
    ASSERT_TRUE(b->click("btn_Ok").ok());
    EXPECT_NE(b->form(kAcc), nullptr) << "OK without a node does nothing";
    ASSERT_TRUE(pick(*b, c.refused).ok());
    // The refused account is confirmed with Enter and the accepted one with the button, so both
    // ways to OK are exercised.
    ASSERT_TRUE(b->key("Enter").ok());
    EXPECT_NE(b->form(kAcc), nullptr) << "OK on the wrong kind does nothing";
    // The refusal is silent: the picker stays open and no message box appears.
    EXPECT_EQ(b->box(), nullptr);
    ASSERT_TRUE(pick(*b, c.accepted).ok());
    ASSERT_TRUE(b->click("btn_Ok").ok());
    EXPECT_EQ(b->form(kAcc), nullptr);
    EXPECT_EQ(calls(), before + 1);
    EXPECT_EQ(result(), web::mrOk);
    EXPECT_EQ(seen("account"), c.account);
  }
}

TEST_P(AccountPickerTest, ADoubleClickChoosesAndTheTargetComesBackUnchanged) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] {
                SelectAccount(recorder(), 2, 1, UniMainModule()->session()->mainForm()->find("btnRun"), 32);
              }).ok());
  EXPECT_EQ(selectedText(*b), "32:Salaries") << "the preset account is selected";
  // The preset has already selected the node, so no click is needed first. The double-click
  // message carries this node index, not the account number 32.
  const long long node = prop(*b, kAcc, "Tree", "selected").get<long long>();
  ASSERT_TRUE(richtest::sendTo(*b, "Tree", {{"type", "dblclick"}, {"index", node}}).ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("account"), "32");
  EXPECT_EQ(seen("target"), "the caller's");
}

// The search ignores case, looks inside the text and starts again from the top: "RENT" finds
// 31:Rent, then 311:Office_rent, then 31:Rent again.
TEST_P(AccountPickerTest, FindAsksForANameAndSpaceFindsTheNextMatch) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectAccount(recorder(), 2, 1, nullptr, 0); }).ok());
  ASSERT_TRUE(space(*b).ok());
  EXPECT_EQ(b->box(), nullptr) << "Space without a find text does nothing";

  ASSERT_TRUE(b->click("btn_Find").ok());
  ASSERT_NE(b->form("TUniFormAskFor"), nullptr);
  EXPECT_EQ(b->form("TUniFormAskFor")->root.text("caption"), "Account name");
  b->type("F1", "RENT");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(selectedText(*b), "31:Rent");
  ASSERT_TRUE(space(*b).ok());
  EXPECT_EQ(selectedText(*b), "311:Office_rent");
  ASSERT_TRUE(space(*b).ok());
  EXPECT_EQ(selectedText(*b), "31:Rent") << "the search goes round";

  // In an SQL LIKE pattern % and _ are wildcards; here they have to match themselves. The third
  // entry shows that the digits in front of the colon are searched too, and that part of a long
  // number is enough.
  struct Case {
    const char* typed;
    const char* found;
  } literal[] = {{"100%", "12:Bank 100%"}, {"e_r", "311:Office_rent"}, {"41000000000000001", "4100000000000000123:Export sales"}};
  // The dialog offers the text as it was typed, "RENT", not the name it found, "Rent".
  std::string last = "RENT";
  for (const Case& c : literal) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(b->click("btn_Find").ok());
    EXPECT_EQ(shown(*b, "TUniFormAskFor", "F1"), last) << "the last name is offered again";
    last = c.typed;
    b->type("F1", c.typed);
    ASSERT_TRUE(b->click("btnOk").ok());
    EXPECT_EQ(selectedText(*b), c.found);
  }

  ASSERT_TRUE(b->click("btn_Find").ok());
  b->type("F1", "Nowhere");
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "No matched name for the specified account.");
}

TEST_P(AccountPickerTest, WithoutAValidFirmAndYearTheFirmYearDialogComesFirst) {
  // SetUp gives firm 2 accounts only. The firm row, the user's link to it and one fiscal year are
  // added here, and the other links are deleted so that firm 2 is the user's sole firm.
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
  db().exec("DELETE FROM User_Firms");
  db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 2)");
  db().exec(
      "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES "
      "(2, 1, '2019-01-01', '2019-12-31', 0)");
  firm = 2;
  year = 9;  // no such year
  // Each pass logs in anew, so the picker that the Cancel pass leaves open does not affect the
  // second pass.
  for (const bool chooses : {false, true}) {
    SCOPED_TRACE(chooses ? "a firm and year chosen" : "Cancel");
    auto b = login();
    // Firm and year 0 make the picker fall back on the session's pair, here 2 and 9, which has no
    // fiscal year row.
    ASSERT_TRUE(open(*b, [this] { SelectAccount(recorder(), 0, 0, nullptr, 0); }).ok());
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, "Illegal fiscal year value for the specified firm.");
    dismissBoxes(*b);
    ASSERT_NE(b->form("TUniFormAskForFirmYear"), nullptr);
    // The picker is already open behind the dialog, with its tree still empty.
    EXPECT_EQ(prop(*b, kAcc, "Tree", "count"), 0);
    if (!chooses) {
      ASSERT_TRUE(b->click("btn_Cancel").ok());
      EXPECT_EQ(prop(*b, kAcc, "Tree", "count"), 0) << "Cancel there leaves the tree empty";
      EXPECT_NE(b->form(kAcc), nullptr);
      continue;
    }
    EXPECT_EQ(b->find("TUniFormAskForFirmYear", "Year_id")->texts("items").size(), 1u);
    // Nothing is picked by hand: the values the dialog offers, firm 2 and its single year, are
    // accepted as they stand.
    ASSERT_TRUE(b->click("btn_Ok").ok());
    EXPECT_EQ(prop(*b, kAcc, "Tree", "count"), 10) << "firm 2, year 1";
    ASSERT_TRUE(pick(*b, "41:").ok());
    ASSERT_TRUE(b->click("btn_Ok").ok());
    EXPECT_EQ(seen("account"), "41");
  }
}

TEST_P(AccountPickerTest, TenThousandAccountsReachThePageAsAWindow) {
  // Row i becomes account 500000 + i. The first is the root and the other 9999 are its children.
  // Firm 3 keeps them apart from the tree made in SetUp.
  db().exec(
      "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_type) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "SELECT 3, 1, 500000 + i, CAST(500000 + i AS VARCHAR(24)), CASE WHEN i = 1 THEN 0 ELSE 500001 END, "
      "'Account ' || CAST(i AS VARCHAR(24)), 1 FROM n");
  auto b = login();
  web::Reply opened = open(*b, [this] { SelectAccount(recorder(), 3, 1, nullptr, 0); });
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(prop(*b, kAcc, "Tree", "count"), 10000);
  EXPECT_LE(rows(*b).size(), 200u);
  EXPECT_LT(opened.body.size(), 30000u) << "the reply holds a window, not the tree";
  // The page asks for the rows at its view further down.
  ASSERT_TRUE(richtest::sendTo(*b, "Tree", {{"type", "rows"}, {"index", 9000}, {"arg", "80"}}).ok());
  EXPECT_EQ(prop(*b, kAcc, "Tree", "first"), 9000);
  // Node indexes start at 0 with the root 500001, so index 9000 is the 9001st account.
  EXPECT_EQ(rows(*b).front(), "509001:Account 9001");
  // This account has index 9049, inside the window just fetched. pick() searches only the rows
  // held by the page and would not find it in the first window.
  ASSERT_TRUE(pick(*b, "509050:").ok());
  ASSERT_TRUE(b->key("Enter").ok());
  EXPECT_EQ(seen("account"), "509050");
}

// The callback still runs, with mrCancel, so a caller waiting for an answer gets one.
TEST_P(AccountPickerTest, WithoutALoggedInUserItClosesAtOnce) {
  userId = 0;
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectAccount(recorder(), 2, 1, nullptr, 0); }).ok());
  EXPECT_EQ(result(), web::mrCancel);
  EXPECT_EQ(b->form(kAcc), nullptr);
}

// TEST_P bodies run only once their suite is instantiated, so this line is needed for the tests
// above to run at all.
TEST_ON_BOTH_ENGINES(AccountPickerTest);

}  // namespace
