// Enter in the screens' editable grids, on both engines: it stops on the
// columns that take input (typed cells, marks the user flips, cells a key
// fills from a picker) and passes read-only and hidden ones; from a row's
// last stop it saves the row and moves on to the next row's first stop. The
// headless browser walks the cells as the page does (gridEnter) from what
// the server marks; the journal editor's lines are walked in the journals'
// own tests.
#include <gtest/gtest.h>

#include <optional>

#include "tests/ui/journals/JournalScreens.h"

namespace {

using journaltest::JournalScreenTest;

class GridEnterTest : public JournalScreenTest {
protected:
  // The titles of the columns Enter stops at, in order.
  static std::vector<std::string> enterStops(const web::ClientNode& grid) {
    const std::vector<std::string> titles = grid.texts("titles");
    const std::vector<std::string> kinds = grid.texts("kinds");
    std::vector<std::string> out;
    for (std::size_t c = 0; c < kinds.size() && c < titles.size(); ++c)
      if (kinds[c].find(",stop") != std::string::npos) out.push_back(titles[c]);
    return out;
  }
  // Enter in `column` of `grid` after `typed` (when given); the column the
  // cursor is in afterwards.
  int enter(web::HeadlessBrowser& b, const char* grid, int column, std::optional<std::string> typed = std::nullopt) {
    const web::Reply r = b.gridEnter(grid, column, std::move(typed));
    EXPECT_TRUE(r.ok() || r.status == "local") << r.status;
    return static_cast<int>(b.find(grid)->integer("col"));
  }
};

TEST_P(GridEnterTest, EnterStopsOnlyOnTheColumnsThatTakeInput) {
  struct Case {
    const char* procedure;
    const char* form;
    const char* grid;
    std::vector<std::string> stops;
  } cases[] = {
      // On the default currency, whose number cannot change.
      {"CurrencyList", "TCurrencyList", "G1", {"Currency name", "Factor"}},
      // The account's number and name are the list's, not input.
      {"AccClose", "TAccClose", "G", {"Closing account"}},
      {"AccStarting", "TAccStarting", "G1", {"Debits", "Credits"}},
      // The mark is flipped with Space, not a click.
      {"CentersList", "TCentersList", "G", {"Cost no.", "Cost center name", "Show"}},
      {"DocList", "TDocList", "G1", {"#", "Document name"}},
      {"FirmList", "TFirmList", "G1", {"#", "Firm name", "Footer text"}},
      {"FirmList", "TFirmList", "G2", {"Item name", "Item data"}},
      {"BSDesign", "TBSDesign", "G1", {"Item no.", "Item name", "English name"}},
      // Dates come from the calendar a key opens; the closed mark is the
      // closing screens', not typed.
      {"YearList", "TYearList", "G1", {"Year no.", "Start", "End"}},
      {"YearList", "TYearList", "G2", {"#", "Start date", "End date"}},
  };
  auto b = login();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.procedure) + " " + c.grid);
    if (!b->form(c.form)) {
      ASSERT_TRUE(openScreen(*b, c.procedure).ok());
      if (b->form("TFirmSelect")) {
        ASSERT_TRUE(b->click("btn_Ok").ok());
      }
      dismissBoxes(*b);
    }
    ASSERT_NE(b->form(c.form), nullptr);
    const web::ClientNode* grid = b->find(c.form, c.grid);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(enterStops(*grid), c.stops);
  }
}

// A currency typed from the keyboard: the rate typed after the name went
// into the name when Enter did not move on.
TEST_P(GridEnterTest, ACurrencyRowTypedWithEnterIsSavedFromItsLastCell) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CurrencyList").ok());
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  const long long row = b->find("G1")->integer("current");
  EXPECT_EQ(enter(*b, "G1", 0), 1) << "the number offered is kept";
  EXPECT_EQ(enter(*b, "G1", 1, "Dollar"), 2);
  EXPECT_EQ(enter(*b, "G1", 2, "3.75"), 0) << "the next row's first cell";
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01 WHERE Curr_id = 2 AND Name_a = 'Dollar'"), 1);
  EXPECT_EQ(db().query("SELECT Factor FROM Table_01 WHERE Curr_id = 2").value(0, 0).asMoney(),
            db::Money::parseOrThrow("3.75"));
  EXPECT_EQ(b->find("G1")->integer("current"), row + 1) << "a new row waits";
}

// The closing account typed into the last row stayed unsaved: Enter moved
// on to the read-only name beside it instead of saving.
TEST_P(GridEnterTest, AClosingAccountTypedIntoAnyRowIsSavedByEnter) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccClose").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const long long rows = b->find("G")->integer("rowCount");
  ASSERT_GE(rows, 2);
  constexpr int kClosing = 2;
  for (long long row : {0LL, rows - 1}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(b->gridRow("G", row).ok());
    const std::string account = b->gridRowTexts("G", row).at(0);
    EXPECT_EQ(enter(*b, "G", kClosing, "20102"), kClosing) << "the next row's only stop";
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    EXPECT_EQ(count("SELECT Acc_close FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_code = :C",
                    {{"C", account}}),
              20102);
    EXPECT_EQ(b->find("G")->integer("current"), std::min(row + 1, rows - 1));
    EXPECT_FALSE(b->find("G")->flag("editing"));
  }
}

TEST_P(GridEnterTest, AnOpeningBalanceTypedWithEnterIsSavedAndTheNextAccountsDebitsFollow) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccStarting").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  constexpr int kDebits = 2, kCredits = 3;
  const long long row = b->find("G1")->integer("current");
  const std::string account = b->gridRowTexts("G1", row).at(0);
  EXPECT_EQ(enter(*b, "G1", kDebits, "250"), kCredits);
  EXPECT_EQ(enter(*b, "G1", kCredits), kDebits);
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_EQ(b->find("G1")->integer("current"), row + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 1 AND "
                  "Acc_id = :A AND Debits_1 <> 0",
                  {{"A", std::stoll(account)}}),
            1);
}

// The Show mark is flipped with Space, not typed: Enter stops on it, and
// from it saves the row.
TEST_P(GridEnterTest, ACostCentreTypedWithEnterStopsOnItsMarkAndIsSavedFromIt) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "CentersList").ok());
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  const long long row = b->find("G")->integer("current");
  EXPECT_EQ(enter(*b, "G", 0, "7"), 1);
  EXPECT_EQ(enter(*b, "G", 1, "Branch"), 2);
  EXPECT_EQ(enter(*b, "G", 2), 0) << "the new row's first cell";
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_02 WHERE Firm_id = 1 AND Year_id = 1 AND Cost_id = 7 AND "
                  "Name_a = 'Branch'"),
            1);
  EXPECT_EQ(b->find("G")->integer("current"), row + 1);
  EXPECT_TRUE(b->find("G")->flag("editing")) << "past the last row, a new one";
}

TEST_ON_BOTH_ENGINES(GridEnterTest);

}  // namespace
