// The finalizing screen from the journal list, on both engines: it asks for
// the firm and year first, finalizes balanced journals, refuses unbalanced
// ones, and a finalized journal can no longer be deleted from the list.
#include <gtest/gtest.h>

#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

class JournalPostTest : public JournalScreenTest {
protected:
  void addHeader(int journal, Money debits, Money credits) {
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, Debits, "
        "Credits) VALUES (1, 1, :P, :J, :Date, 1, :F, :D, :C)",
        {{"P", period}, {"J", journal}, {"Date", *db::DateTime::fromParts(thisYear, period, 1)}, {"F", u(1)},
         {"D", debits}, {"C", credits}});
  }
  std::string posted() {
    std::string out;
    const db::RecordSet rs = db().query("SELECT Journal_id, Posted FROM Journals_1 ORDER BY Journal_id");
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + ":" + r[1].toText() + " ";
    return out;
  }
  // The list's Posted button, the firm and year taken as proposed, the
  // target state and scope chosen, then Ok.
  void finalize(web::HeadlessBrowser& b, int state, int scope, const std::string& number = {}) {
    ASSERT_TRUE(b.click("btnPosted").ok());
    ASSERT_NE(b.form("TUniFormAskForFirmYear"), nullptr);
    ASSERT_TRUE(b.click("btn_Ok").ok());
    ASSERT_NE(b.form("TJournalPost"), nullptr);
    b.change("rgState", std::to_string(state));
    b.change("rgScope", std::to_string(scope));
    if (!number.empty()) b.type("edtJournal", number);
    ASSERT_TRUE(b.click("btnOk").ok());
  }
};

TEST_P(JournalPostTest, FinalizesBalancedJournalsAndRefusesAnUnbalancedOne) {
  addHeader(1, u(5), u(5));
  addHeader(2, u(5), u(4));
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "JournalList").ok());
  finalize(*b, 1, 1, "2");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Some journals within the specified criteria are not balanced.");
  dismissBoxes(*b);
  b->close("TJournalPost");
  EXPECT_EQ(posted(), "1:0 2:0 ");

  finalize(*b, 1, 1, "1");
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->form("TJournalPost"), nullptr) << "the screen closes after the change";
  EXPECT_EQ(posted(), "1:1 2:0 ");
  EXPECT_EQ(b->gridRowTexts("G1", 0).at(7), "1") << "the list shows the journal final";
  b->click("btnDelete");
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't delete specified journal because it has been posted.");
}

TEST_P(JournalPostTest, OkChecksTheRightAgainWhenItRuns) {
  addHeader(1, u(5), u(5));
  auto b = login();
  TUniMainModule* module = nullptr;
  ASSERT_TRUE(run(*b, [&](TUniMainModule& m) { module = &m; }).ok());
  ASSERT_TRUE(openScreen(*b, "JournalList").ok());
  ASSERT_TRUE(b->click("btnPosted").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->form("TJournalPost"), nullptr);
  b->change("rgState", "1");
  b->change("rgScope", "0");
  // The administrator takes the right away while the screen is open (the
  // session is between events: its module is not in use).
  module->UserRights.push_back({"Journal_Post", "", "", false, false, false, false});
  b->click("btnOk");
  ASSERT_NE(b->box(), nullptr) << "refused";
  dismissBoxes(*b);
  EXPECT_EQ(posted(), "1:0 ");
}

TEST_ON_BOTH_ENGINES(JournalPostTest);

}  // namespace
