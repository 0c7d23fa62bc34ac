// The journal editor's header checks (number, currency, rate) and the line
// check that refuses a cost centre on an account without one, on both
// engines: each refusal keeps the books as they were.
#include <gtest/gtest.h>

#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

class JournalEditChecksTest : public JournalScreenTest {};

TEST_P(JournalEditChecksTest, TheHeaderIsRefusedWithTheFirstCheckItFails) {
  struct Case {
    const char* label;
    const char* before;  // SQL before the editor opens, "" for none
    const char* field;   // a header field typed, nullptr for none
    const char* value;
    const char* message;
  } cases[] = {
      {"a negative journal number", "", "xJournal_id", "-4", "Incorrect journal number."},
      {"a rate of zero", "", "xFactor", "0", "Incorrect currency rate factor."},
      {"a negative rate", "", "xFactor", "-1.5", "Incorrect currency rate factor."},
      // Without a currency a new journal has none to take.
      {"no currency", "DELETE FROM Table_01", nullptr, nullptr, "Incorrect currency."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.before) db().exec(c.before);
    const std::string books = testsupport::DumpBooks(db());
    auto b = login();
    ASSERT_TRUE(openEditor(*b).ok());
    ASSERT_NE(b->form("TJournalEdit"), nullptr);
    if (c.field) b->change(c.field, c.value);
    b->click("btn_Save_db1");
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    dismissBoxes(*b);
    EXPECT_EQ(testsupport::DumpBooks(db()), books);
  }
}

// A line keeps its cost centre after its account stopped taking one.
TEST_P(JournalEditChecksTest, ALineWithACostCentreOnAnAccountWithoutOneIsRefused) {
  db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a) VALUES (1, 1, 4, 'Branch')");
  db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Curr_id, Factor) VALUES (1, 1, :P, 5, 1, :F)",
            {{"P", period}, {"F", u(1)}});
  db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Curr_id, FDebits, FCredits, "
            "Debits, Credits, Cost_id) VALUES (1, 1, :P, 5, 10201, 1, :A, 0, :A, 0, 4)",
            {{"P", period}, {"A", u(10)}});
  db().exec("UPDATE Accounts SET Acc_cost = 0 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10201");
  const std::string books = testsupport::DumpBooks(db());
  auto b = login();
  ASSERT_TRUE(openEditor(*b, 5).ok());
  ASSERT_NE(b->form("TJournalEdit"), nullptr);
  ASSERT_TRUE(b->gridRow("G2", 0).ok());
  b->gridCell("G2", 0, kDebit, "12");
  b->click("btn_Save_db2");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "You should not enter the cost center for this account.");
  dismissBoxes(*b);
  EXPECT_TRUE(lineEditing(*b)) << "the line stays in edit";
  EXPECT_EQ(testsupport::DumpBooks(db()), books);
}

TEST_ON_BOTH_ENGINES(JournalEditChecksTest);

}  // namespace
