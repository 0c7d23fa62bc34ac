// The accounts list (Rep400) and the opening balances (Rep401) printed from
// a small book with Arabic and English names, in both languages: the whole
// text of each template's PDF, the subtree taken by Parent_id, typed
// numbers, the checks and the print buttons that open them.
#include <gtest/gtest.h>

#include "tests/ui/reportframe/ReportPrinting.h"

namespace {

using namespace reportscreentest;

// Opens the two account reports with chosen criteria, confirms them with ok, and compares the
// returned text with golden texts or looks for names and counts in it. In Rep400 the radio R
// decides the selection: 0 takes all accounts, 1 the account typed into F2 with everything below
// it. The form stays usable after ok, so one browser can try several inputs in turn. The last test
// reaches the same forms through the print buttons of other screens.
class LedgerListsTest : public LedgerReportTest {};

// Each template in each language; the golden texts hold the whole PDF text
// (titles, criteria, rows and totals).
TEST_P(LedgerListsTest, EachTemplatePrintsItsTitleCriteriaRowsAndTotals) {
  const struct {
    const char* golden;
    const char* procedure;
    bool arabic;
    const char* radio;
    const char* f2;  // nullptr: not typed
  } cases[] = {
      {"Rep400a", "Rep400", true, "0", nullptr},  {"Rep400ae", "Rep400", false, "0", nullptr},
      {"Rep400b", "Rep400", true, "1", "1"},      {"Rep400be", "Rep400", false, "1", "1"},
      {"Rep401a", "Rep401", true, "0", nullptr},  {"Rep401ae", "Rep401", false, "0", nullptr},
      {"Rep401b", "Rep401", true, "1", nullptr},  {"Rep401be", "Rep401", false, "1", nullptr},
      {"Rep401c", "Rep401", true, "2", nullptr},  {"Rep401ce", "Rep401", false, "2", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto b = open(c.procedure, c.arabic);
    ASSERT_TRUE(b->change("R", c.radio).ok());
    if (c.f2 != nullptr) b->type("F2", c.f2);
    expectGolden(c.golden, ok(*b));
  }
}

TEST_P(LedgerListsTest, TheSubtreeFollowsParentsNotCodePrefixes) {
  auto b = open("Rep400", false);
  ASSERT_TRUE(b->change("R", "1").ok());
  b->type("F2", "11");
  const std::string text = ok(*b);
  EXPECT_NE(text.find("Cash box"), std::string::npos) << text;
  EXPECT_NE(text.find("Bank"), std::string::npos) << text;
  EXPECT_EQ(text.find("Advances"), std::string::npos) << "110 lies under 19, not under 11\n" << text;
  // Account 11 counts itself and its children 111 and 112, which makes 3. Selecting by code prefix
  // would add 110 and give 4.
  EXPECT_NE(text.find("Accounts: 3"), std::string::npos) << text;
}

TEST_P(LedgerListsTest, TheMainAccountNumberIsCheckedAndClearedWithTheYear) {
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
            {{"S", *db::DateTime::fromParts(2025, 1, 1)}, {"E", *db::DateTime::fromParts(2025, 12, 31)}});
  auto b = open("Rep400", false);
  EXPECT_FALSE(b->find("TRep400", "F2")->flag("visible")) << "hidden while all accounts are chosen";
  ASSERT_TRUE(b->change("R", "1").ok());
  EXPECT_TRUE(b->find("TRep400", "F2")->flag("visible"));
  // An empty number is refused with a message, whereas the values typed further down, numeric or
  // not, print a list that may be empty.
  EXPECT_EQ(ok(*b), "box: Incorrect account number.");
  b->type("F2", "11");
  ASSERT_TRUE(b->change("Year_id", "1").ok());
  EXPECT_EQ(b->find("TRep400", "F2")->text("value"), "") << "a new year clears the account";
  // Returns to the year whose chart was seeded. R keeps its choice, but F2 is now empty and is
  // typed anew for each case.
  ASSERT_TRUE(b->change("Year_id", "0").ok());
  // " 19 " is matched without its spaces and counts 19 and its child 110, hence 2. The value of
  // twenty digits exceeds the largest signed 64-bit number, 9223372036854775807, and must match
  // nothing instead of failing.
  const struct {
    const char* typed;
    const char* shows;
  } typed[] = {
      {"1 OR 1=1", "Accounts: 0"},  // text is never pasted into the statement
      {"abc", "Accounts: 0"},
      {"99999999999999999999", "Accounts: 0"},  // beyond 64 bits
      {" 19 ", "Accounts: 2"},
      {"41", "Accounts: 1"},  // a leaf: the account alone
  };
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed);
    b->type("F2", t.typed);
    const std::string text = ok(*b);
    EXPECT_NE(text.find("Partial accounts list"), std::string::npos) << text;
    EXPECT_NE(text.find(t.shows), std::string::npos) << text;
  }
}

TEST_P(LedgerListsTest, WithoutAFirmTheFormNamesIt) {
  // The form still opens for a user without firms; the refusal comes when it is confirmed.
  db().exec("DELETE FROM User_Firms");
  for (const char* procedure : {"Rep400", "Rep401"}) {
    auto b = open(procedure, false);
    EXPECT_EQ(ok(*b), "box: Incorrect firm or fiscal year.") << procedure;
  }
}

TEST_P(LedgerListsTest, WithoutTheOpenRightNeitherFormOpens) {
  // The rights are set before open because the check runs while the form is being opened, and a
  // refusal leaves just its message.
  rights = {{"Rep_400", false}, {"Rep_401", false}};
  for (const char* procedure : {"Rep400", "Rep401"}) {
    auto b = open(procedure, false);
    EXPECT_EQ(b->form(std::string("T") + procedure), nullptr) << procedure;
    EXPECT_NE(b->box(), nullptr) << procedure;
  }
}

TEST_P(LedgerListsTest, ThePrintButtonsOpenTheReports) {
  const struct {
    const char* screen;
    const char* button;
    const char* report;
  } cases[] = {
      {"AccTree", "btn_Print", "TRep400"},
      {"AccStarting", "btnPrint", "TRep401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    arabic = false;
    // Each screen gets its own login, so a form opened by the previous button cannot satisfy this
    // case.
    auto b = login();
    ASSERT_TRUE(openScreen(*b, c.screen).ok());
    ASSERT_TRUE(b->click(c.button).ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    EXPECT_NE(b->form(c.report), nullptr);
  }
}

TEST_ON_BOTH_ENGINES(LedgerListsTest);

}  // namespace
