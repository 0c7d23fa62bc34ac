// The journal search dialog on both engines: each criterion's check refuses
// an incomplete search with its own message (100 to 108) and searches
// nothing, a search that finds rows shows them, Ok hands the chosen journal
// back and Edit opens it in the journal editor.
#include <gtest/gtest.h>

#include "ledger/Journal_Find.h"
#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

// Drives the search dialog through a headless browser over books that hold one balanced journal,
// number 12, dated the first day of the current period. The fixture adds it to the shared journal
// setup together with a firm right, a document type and a cost centre, so that the criteria have
// something to refer to until a test deletes it. One test runs a table of failing searches over
// the same, steadily emptied database; the other follows a successful search into the editor and
// back to the caller's callback.
class JournalFindDialogTest : public JournalScreenTest {
protected:
  void SetUp() override {
    // Must run first: it sets thisYear and period, from which the journal's date and key below are
    // built.
    JournalScreenTest::SetUp();
    db().exec("DELETE FROM User_Firms");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1)");
    db().exec("DELETE FROM Table_04");
    db().exec("INSERT INTO Table_04 (Doc_id, Name_a) VALUES (3, 'Cheque')");
    db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a) VALUES (1, 1, 4, 'Branch')");
    const db::DateTime day = *db::DateTime::fromParts(thisYear, period, 1);
    db().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Debits, Credits) "
              "VALUES (1, 1, :P, 12, :D, 'Rent of the shop', :A, :A)",
              {{"P", period}, {"D", day}, {"A", u(50)}});
    // Account 10201 takes the debit of 50 and 10101 the credit of 50, which matches the header's
    // totals. Both lines carry document type 3 and cost centre 4.
    for (const auto& [acc, debit] : {std::pair{10201LL, true}, std::pair{10101LL, false}})
      db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Doc_id, Doc_serial, "
                "Remarks, Acc_id, Debits, Credits, Cost_id) VALUES (1, 1, :P, 12, :D, 3, 'CH-1', '', :Acc, :Dr, :Cr, 4)",
                {{"P", period}, {"D", day}, {"Acc", acc}, {"Dr", debit ? u(50) : u(0)}, {"Cr", debit ? u(0) : u(50)}});
  }
  // Opens the dialog; `found` gets the journal number Ok hands back.
  std::unique_ptr<web::HeadlessBrowser> openFind(int* found = nullptr) {
    auto b = login();
    // The callback keeps a copy of the pointer and runs when Ok is clicked, after this function
    // has returned, so the caller's int must still be alive then.
    EXPECT_TRUE(run(*b, [found](TUniMainModule&) {
                  FindJournal([found](TJournalFind& f) {
                    if (found) *found = f.Result.Journal_id;
                  }, true);
                }).ok());
    EXPECT_NE(b->form("TJournalFind"), nullptr);
    return b;
  }
  // A missing box becomes plain text, so a failed comparison prints it instead of dereferencing
  // null.
  std::string boxText(const web::HeadlessBrowser& b) { return b.box() ? b.box()->text : std::string("(no box)"); }
  long long foundRows(const web::HeadlessBrowser& b) { return b.find("TJournalFind", "G1")->integer("rowCount"); }
  std::int64_t anAccount() {
    return count("SELECT MIN(Acc_id) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_main = 0");
  }
};

TEST_P(JournalFindDialogTest, EachCriterionRefusesAnIncompleteSearchWithItsOwnMessage) {
  struct Case {
    const char* label;
    const char* before;  // SQL run before the dialog opens, "" for none
    std::function<void(web::HeadlessBrowser&)> criteria;
    const char* message;
  } cases[] = {
      // In this order: each deletion stays for the cases after it.
      {"106: nothing matches", "",
       [](web::HeadlessBrowser& b) {
         b.change("C1", "1");
         b.type("edtNotes", "no such words");
       },
       "No records satisfies the specified criteria."},
      {"101: a group without its last number", "",
       [](web::HeadlessBrowser& b) {
         b.change("rgScope", "2");
         b.type("edtFrom", "1");
       },
       "Incorrect journals group."},
      {"102: notes asked for, none typed", "",
       [](web::HeadlessBrowser& b) {
         b.change("C1", "1");
         // Three blanks rather than an empty field: notes made of spaces alone must count as none
         // typed.
         b.type("edtNotes", "   ");
       },
       "Incorrect notes."},
      {"104: an account that does not exist", "",
       [](web::HeadlessBrowser& b) {
         b.change("C3", "1");
         b.change("edtAccount", "999999");
       },
       "Incorrect account number."},
      {"103: a document asked for, no type exists", "DELETE FROM Table_04",
       [](web::HeadlessBrowser& b) { b.change("C2", "1"); }, "Incorrect document type."},
      {"105: a cost centre asked for, none exists", "DELETE FROM Table_02",
       [](web::HeadlessBrowser& b) { b.change("C4", "1"); }, "Incorrect cost center."},
      {"100: a period asked for, the year has none", "DELETE FROM Fiscal_Periods",
       [](web::HeadlessBrowser& b) { b.change("rgScope", "1"); }, "Incorrect fiscal period."},
      {"108: a firm without fiscal years", "DELETE FROM Fiscal_Years", [](web::HeadlessBrowser&) {},
       "Incorrect Fiscal year."},
      {"107: no firm the user may use", "DELETE FROM User_Firms", [](web::HeadlessBrowser&) {},
       "Incorrect Firm name."},
  };
  // The deletions add up, as nothing is restored between cases. By the last one Fiscal_Years is
  // already empty too, so expecting the firm message there also shows that a missing firm is
  // reported ahead of a missing year.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.before) db().exec(c.before);
    // Each case logs in anew after its deletion, so the dialog opens on the reduced tables and no
    // criterion carries over from the case before.
    auto b = openFind();
    c.criteria(*b);
    b->click("btnRun");
    EXPECT_EQ(boxText(*b), c.message);
    while (b->box()) b->answer(BoxResult::Ok);
    EXPECT_EQ(foundRows(*b), 0) << "nothing is shown";
    EXPECT_NE(b->form("TJournalFind"), nullptr) << "the dialog stays for another try";
  }
}

TEST_P(JournalFindDialogTest, OkHandsTheFoundJournalBackAndEditOpensIt) {
  // Starts at 0, so the 12 expected at the end can only come from the callback. Declared before
  // the browser, it also outlives it.
  int found = 0;
  auto b = openFind(&found);
  b->change("C1", "1");
  // One word out of 'Rent of the shop', so a partial match must be enough; the account criterion
  // is then met by the journal's debit line.
  b->type("edtNotes", "shop");
  b->change("C3", "1");
  ASSERT_TRUE(b->change("edtAccount", "10201").ok());
  ASSERT_TRUE(b->click("btnRun").ok());
  ASSERT_EQ(boxText(*b), "(no box)");
  ASSERT_EQ(foundRows(*b), 1);
  EXPECT_EQ(b->gridRowTexts("G1", 0).at(2), "12");

  ASSERT_TRUE(b->click("btnEdit").ok());
  ASSERT_NE(b->form("TJournalEdit"), nullptr) << "Edit opens the journal";
  b->close("TJournalEdit");
  ASSERT_NE(b->form("TJournalFind"), nullptr) << "the dialog stays under the editor";

  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->form("TJournalFind"), nullptr);
  EXPECT_EQ(found, 12);
}

TEST_ON_BOTH_ENGINES(JournalFindDialogTest);

}  // namespace
