// The account number change and the closing accounts, opened by their
// procedure names, on both engines: what the number change refuses (with
// nothing written) and what it carries along in its own year, and which
// closing accounts are accepted.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "ledger/Accounts.h"
#include "ledger/Periods.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

class ChartListsTest : public testsupport::ScreenTest {
protected:
  // Firm 1, years 1 and 2, the same chart in both:
  //   1 Assets > 11 Cash, 12 Banks > 121 Bank A
  //   3 Expenses > 31 Rent, 32 Salaries
  void SetUp() override {
    ScreenTest::SetUp();
    replaceSeedChart(2, true, true);
    // Main accounts are told by the main column alone: Acc_count is written as 0 for all rows,
    // also for 1, 3 and 12, which have children.
    struct Row {
      std::int64_t id, parent;
      int type, level, main;
    } rows[] = {{1, 0, 1, 1, 1}, {11, 1, 1, 2, 0}, {12, 1, 1, 2, 1}, {121, 12, 1, 3, 0},
                {3, 0, 3, 1, 1}, {31, 3, 3, 2, 0}, {32, 3, 3, 2, 0}};
    // Both years get identical charts, so a change that leaks from year 1 into year 2 shows up as
    // a difference.
    for (int y : {1, 2}) {
      for (const Row& r : rows)
        db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
                  "Acc_level, Acc_count) VALUES (1, :Y, :A, :C, :P, :N, :M, :T, :L, 0)",
                  {{"Y", y}, {"A", r.id}, {"C", std::to_string(r.id)}, {"P", r.parent},
                   {"N", "Acc " + std::to_string(r.id)}, {"M", r.main}, {"T", r.type}, {"L", r.level}});
      // The plain inserts make no period rows. The number change is later expected to carry twelve
      // of them along.
      CreateAllAccountPeriods(db(), {1, y});
    }
    firm = 1;
    year = 1;
  }
  // Chooses the account item whose text starts with `prefix` in F1.
  void chooseAccount(web::HeadlessBrowser& b, const std::string& prefix) {
    // The box takes an item's position as its value, so the text is first turned into an index.
    // Prefixes end in a colon, which keeps "11:" from meaning a longer number. The ASSERT here
    // leaves only this helper, not the test that called it.
    const auto items = b.find("TAccChange", "F1")->texts("items");
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].rfind(prefix, 0) == 0) {
        ASSERT_TRUE(b.change("F1", std::to_string(i)).ok());
        return;
      }
    ADD_FAILURE() << "no account " << prefix;
  }
};

TEST_P(ChartListsTest, TheNumberChangeListsLeavesAndRefusesBadNumbersWithNothingWritten) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccChange").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TAccChange"), nullptr);
  // Main accounts 1, 3 and 12 are left out. The order is by number: by code, 121 would come right
  // after 11.
  EXPECT_EQ(b->find("TAccChange", "F1")->texts("items"),
            (std::vector<std::string>{"11: Acc 11", "31: Acc 31", "32: Acc 32", "121: Acc 121"}))
      << "leaves only";
  EXPECT_EQ(b->focusedName(), "F1") << "the session's firm and year are chosen: the account comes first";
  // Each case breaks one rule. 121 for account 11 begins with the parent's 1, so only the
  // duplicate can stop it, while 1199 for account 31 is free but does not begin with 3. The value
  // of twenty digits is longer than the largest signed 64-bit number, which has nineteen.
  struct Case {
    const char* label;
    const char* account;
    const char* typed;
    const char* message;
  } cases[] = {
      {"SQL typed as the number", "11:", "1 or 1=1", "New account code is incorrect."},
      {"a negative number", "11:", "-11", "New account code is incorrect."},
      {"beyond the 64-bit range", "11:", "99999999999999999999", "New account code is incorrect."},
      {"nothing typed", "11:", "", "New account code is incorrect."},
      {"another account's number", "11:", "121", "New account code already used."},
      {"outside the parent's number", "31:", "1199", "New account code must begin with the main account number."},
  };
  // One snapshot for the whole loop and for the No answer after it, so a write at any point is
  // found.
  const std::string before = testsupport::DumpBooks(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    chooseAccount(*b, c.account);
    b->type("F2", c.typed);
    b->click("btn_Ok");
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    dismissBoxes(*b);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
  // No to the question changes nothing either.
  chooseAccount(*b, "31:");
  // 39 is free and begins with the parent's 3, so it passes the checks and reaches the question.
  b->type("F2", "39");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Attempt to change account code (31: Acc 31).");
  ASSERT_TRUE(b->answer(BoxResult::No).ok());
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
  EXPECT_NE(b->form("TAccChange"), nullptr);
}

TEST_P(ChartListsTest, TheNumberChangeCarriesTheAccountAndItsReferencesInItsYearOnly) {
  // In year 1, account 31 stands once as the line's own account and once as the counter account.
  // The year 2 line is there to show that it stays as it was.
  db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Acc_2, Cost_id, Debits, Credits) "
            "VALUES (1, 1, 1, 1, 31, 11, 0, :D, 0), (1, 1, 1, 1, 11, 31, 0, 0, :D), "
            "(1, 2, 1, 1, 31, 11, 0, :D, 0)",
            {{"D", db::Money::fromUnits(40)}});
  // There is no year in the condition, so account 32 closes to 31 in both years and the two can be
  // compared after the change.
  db().exec("UPDATE Accounts SET Acc_close = 31 WHERE Acc_id = 32");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccChange").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  chooseAccount(*b, "31:");
  b->type("F2", "35");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->form("TAccChange"), nullptr) << "closed with OK";
  // Appends the year with AND, so the text passed in must already hold a WHERE.
  const auto countIn = [&](int y, const char* where) {
    return count(std::string("SELECT COUNT(*) FROM ") + where + " AND Year_id = " + std::to_string(y));
  };
  // The code and the number change together. The parent stays 3, and the name stays 'Acc 31'
  // because it is data of its own and not made from the number.
  EXPECT_EQ(countIn(1, "Accounts WHERE Acc_id = 35 AND Acc_code = '35' AND Parent_id = 3 AND Name_a = 'Acc 31'"), 1);
  // The account was moved to its new number, not copied.
  EXPECT_EQ(countIn(1, "Accounts WHERE Acc_id = 31"), 0);
  EXPECT_EQ(countIn(1, "Acc_Periods WHERE Acc_id = 35"), 12);
  EXPECT_EQ(countIn(1, "Journals_2 WHERE Acc_id = 35"), 1);
  EXPECT_EQ(countIn(1, "Journals_2 WHERE Acc_2 = 35"), 1) << "the counter account follows";
  EXPECT_EQ(countIn(1, "Accounts WHERE Acc_id = 32 AND Acc_close = 35"), 1) << "the closing account follows";
  EXPECT_EQ(countIn(2, "Accounts WHERE Acc_id = 31"), 1) << "the other year keeps its number";
  EXPECT_EQ(countIn(2, "Journals_2 WHERE Acc_id = 31"), 1);
  EXPECT_EQ(countIn(2, "Accounts WHERE Acc_id = 32 AND Acc_close = 31"), 1);
}

// The list was ordered by account number, which puts 34 before 331: by the
// account code it follows the tree.
TEST_P(ChartListsTest, TheClosingAccountsListFollowsTheAccountCodes) {
  // 33 is a main account and must not be listed itself; it is there to give 331 a place in the
  // tree before 34.
  struct Row {
    std::int64_t id, parent;
    int main;
  } rows[] = {{33, 3, 1}, {331, 33, 0}, {34, 3, 0}};
  for (const Row& r : rows)
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
              "Acc_level, Acc_count) VALUES (1, 1, :A, :C, :P, :N, :M, 3, :L, 0)",
              {{"A", r.id}, {"C", std::to_string(r.id)}, {"P", r.parent}, {"N", "Acc " + std::to_string(r.id)},
               {"M", r.main}, {"L", r.id > 100 ? 3 : 2}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccClose").ok());
  ASSERT_NE(b->form("TAccClose"), nullptr);
  std::vector<std::string> shown;
  // An empty result means that the row does not exist, which ends the loop after the last one.
  for (long long r = 0; !b->gridRowTexts("G", r).empty(); ++r) shown.push_back(b->gridRowTexts("G", r).at(0));
  // As text "331" comes before "34"; as numbers the two would change places.
  EXPECT_EQ(shown, (std::vector<std::string>{"31", "32", "331", "34"}));
}

TEST_P(ChartListsTest, AClosingAccountIsNotChangedWithoutTheEditRight) {
  // The third flag is the edit right and the only one withheld.
  rights = {{"Acc_Close", true, true, false, true}};
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccClose").ok());
  ASSERT_NE(b->form("TAccClose"), nullptr);
  // Row 0 is account 31 and column 2 its closing account. 121 is a value the screen accepts from a
  // user with the right, so only the missing right can keep it out.
  b->gridCell("G", 0, 2, "121");
  // The grid may refuse with a message or just ignore the input, so a box is checked only if there
  // is one.
  if (b->box()) {
    EXPECT_EQ(b->box()->text, "Sorry, you are not permitted to edit.");
    dismissBoxes(*b);
  }
  b->click("btn_Save_db");
  dismissBoxes(*b);
  EXPECT_EQ(count("SELECT Acc_close FROM Accounts WHERE Year_id = 1 AND Acc_id = 31"), 0);
}

TEST_P(ChartListsTest, AClosingAccountIsNoneOrABalanceSheetLeafOfTheYear) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccClose").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TAccClose"), nullptr);
  EXPECT_EQ(b->gridRowTexts("G", 0).at(0), "31");
  EXPECT_EQ(b->gridRowTexts("G", 1).at(0), "32");
  EXPECT_TRUE(b->gridRowTexts("G", 2).empty()) << "result leaves only";
  // The order matters. The refused values come while the column is still 0, then 121 is stored,
  // and the last case must bring it back to 0, which shows that "none" is written and not skipped.
  struct Case {
    const char* label;
    const char* typed;
    const char* message;  // "" when accepted
    std::int64_t stored;
  } cases[] = {
      {"a main balance-sheet account", "12", "Incorrect account number.", 0},
      {"a result account", "32", "Incorrect account number.", 0},
      {"no such account", "999", "Incorrect account number.", 0},
      {"a balance-sheet leaf", "121", "", 121},
      {"none", "0", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    b->gridCell("G", 0, 2, c.typed);
    b->click("btn_Save_db");
    if (*c.message) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, c.message);
      dismissBoxes(*b);
      // Drops the refused value, so that the next case starts from the stored one.
      b->click("btn_Cancel_db");
    } else {
      EXPECT_EQ(b->box(), nullptr);
    }
    EXPECT_EQ(count("SELECT Acc_close FROM Accounts WHERE Year_id = 1 AND Acc_id = 31"), c.stored);
  }
  b->gridCell("G", 0, 2, "11");
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  // Only the number was typed, so the screen has to look up the name in column 3 itself.
  EXPECT_EQ(b->gridRowTexts("G", 0).at(3), "Acc 11") << "the closing account's name";
}

// The parameterised tests above run only through this line, on each engine.
TEST_ON_BOTH_ENGINES(ChartListsTest);

}  // namespace
