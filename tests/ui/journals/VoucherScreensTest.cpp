// The receipt and payment voucher screens driven as a bookkeeper drives them,
// on both engines: the save checks in their order, posting (saving a voucher
// being typed first), the refusals after posting, the messages of a voucher
// that cannot be posted, each screen listing and numbering its own type, and
// a post failing at any statement leaving the books as they were.
#include <gtest/gtest.h>

#include "tests/ui/journals/JournalScreens.h"

namespace {

using namespace journaltest;

// Each test works a screen through the headless browser, then checks the result twice: in the
// controls and message boxes, and in the tables themselves through the database helpers.
// typeVoucher leaves a voucher typed but unsaved, so the test decides whether btn_Save_db or
// btnPost stores it. A message is read through boxText, which also closes it, so the next click
// starts with no box open.
class VoucherScreensTest : public JournalScreenTest {
protected:
  std::string boxText(web::HeadlessBrowser& b) {
    // The text is copied before the boxes are dismissed. No box gives an empty string, so
    // comparing with "" is how the tests assert that nothing was complained about.
    const std::string text = b.box() ? b.box()->text : "";
    dismissBoxes(b);
    return text;
  }
  std::string shown(web::HeadlessBrowser& b, const char* form, const char* control) {
    return b.find(form, control)->text("value");
  }
  // Adds a voucher and types its fields; nothing is saved.
  void typeVoucher(web::HeadlessBrowser& b, const std::string& from, const std::string& to, const std::string& amount) {
    // A failed ASSERT leaves only this helper, which has to return void for that reason; the
    // calling test carries on after it.
    ASSERT_TRUE(b.click("btn_Add_db").ok());
    b.change("xAcc_id", from);
    b.change("xAcc2_id", to);
    b.change("xAmount", amount);
  }
  // Inserted vouchers that a test posts are dated today, because posting needs a date inside the
  // current fiscal year. Those only listed or numbered carry a fixed 20240101.
  std::int64_t today() { return IntDate::today().number(); }
};

TEST_P(VoucherScreensTest, ASaveIsRefusedWithTheFirstCheckItFails) {
  // Number 5 is stored so that the first case collides with it, while 6 stays free for the cases
  // that must fail on something else.
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id) VALUES (0, 5, 20240101, "
            ":M, 10201, 20101)",
            {{"M", u(1)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  // Each row spoils one thing and keeps the rest valid, so the message shows which check refused
  // it. 40000 is above 32767, the largest signed 16-bit value, and is refused with the same words
  // as 0.
  struct Case {
    const char* label;
    const char* number;
    const char* from;
    const char* to;
    const char* amount;
    int payMode;  // item index of the pay method: 0 cash, 1 cheque, 2 card
    const char* message;
  } cases[] = {
      {"a number the type has", "5", "10201", "20101", "10", 0, "Trans. ID is duplicated."},
      {"no from account", "6", "", "20101", "10", 0, "Incorrect Account number."},
      {"a number that is not above 0", "0", "10201", "20101", "10", 0, "Invalid Trans. ID."},
      {"a number a small integer cannot hold", "40000", "10201", "20101", "10", 0, "Invalid Trans. ID."},
      {"no to account", "6", "10201", "", "10", 0, "Incorrect Account number."},
      {"no amount", "6", "10201", "20101", "0", 0, "Incorrect amount of money."},
      {"a cheque without its bank", "6", "10201", "20101", "10", 1, "Please enter all check information correctly."},
      {"a card without its type", "6", "10201", "20101", "10", 2, "Please, enter all card information correctly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(b->click("btn_Add_db").ok());
    // The number is typed over the one offered. That matters for the duplicate case: an offered
    // number that is taken would be replaced on saving, not refused.
    b->change("xTrans_id", c.number);
    b->change("xAcc_id", c.from);
    b->change("xAcc2_id", c.to);
    b->change("xAmount", c.amount);
    b->change("xPay_mode", std::to_string(c.payMode));
    // The cheque or card number is filled in, so what is still missing is the bank or the card
    // type.
    if (c.payMode == 1) b->change("xCheck_id", "778");
    if (c.payMode == 2) b->change("xCard_id", "4111");
    b->click("btn_Save_db");
    EXPECT_EQ(boxText(*b), c.message);
    // The refused voucher is dropped so that the next case can add a fresh one.
    b->click("btn_Cancel_db");
  }
  // Only the voucher inserted at the start is there: no refused save left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers"), 1);

  // A cash voucher needs neither cheque nor card; a cheque with its bank saves.
  typeVoucher(*b, "10201", "20101", "10");
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(boxText(*b), "");
  typeVoucher(*b, "10201", "20101", "10");
  b->change("xPay_mode", "1");
  EXPECT_TRUE(b->find("TAccCredits", "pnlCheck")->isShownAndEnabled()) << "the cheque panel shows for a cheque";
  EXPECT_FALSE(b->find("TAccCredits", "pnlCard")->isShownAndEnabled());
  b->change("xCheck_id", "778");
  b->change("xCheck_bank", "Riyad Bank");
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(boxText(*b), "");
  // The highest stored number was 5, so the cash voucher becomes 6 and the cheque voucher 7.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0 AND Trans_id IN (6, 7) AND User_id = 1"), 2)
      << "new vouchers number after the highest and carry the user";
}

TEST_P(VoucherScreensTest, TwoSessionsOfferedTheSameNumberBothSaveUnderNumbersOfTheirOwn) {
  auto first = login();
  auto second = login();
  ASSERT_TRUE(openScreen(*first, "AccCredits").ok());
  ASSERT_TRUE(openScreen(*second, "AccCredits").ok());
  // Both sessions add before either saves, so each sees an empty table and is offered 1.
  typeVoucher(*first, "10201", "20101", "10");
  typeVoucher(*second, "10202", "20101", "20");
  ASSERT_EQ(shown(*first, "TAccCredits", "xTrans_id"), "1");
  ASSERT_EQ(shown(*second, "TAccCredits", "xTrans_id"), "1") << "both were offered the same number";
  ASSERT_TRUE(first->click("btn_Save_db").ok());
  EXPECT_EQ(boxText(*first), "");
  // Posting saves the typed voucher first. By now 1 belongs to the first session, so this voucher
  // is stored as 2 and posted under that number.
  ASSERT_TRUE(second->click("btnPost").ok());
  EXPECT_EQ(boxText(*second), "Transaction is posted to journals successfully.")
      << "the number offered is taken again when the voucher is saved";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0 AND Trans_id = 1 AND (Credits = :M OR Debits = :M)",
                  {{"M", u(10)}}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0 AND Trans_id = 2 AND (Credits = :M OR Debits = :M) "
                  "AND Posted = 1",
                  {{"M", u(20)}}),
            1);

  // A number the user typed is still refused when it is taken.
  typeVoucher(*first, "10201", "20101", "30");
  // Typing a number over the offered one makes it the user's choice, so the save reports the clash
  // instead of picking another number.
  first->change("xTrans_id", "2");
  first->click("btn_Save_db");
  EXPECT_EQ(boxText(*first), "Trans. ID is duplicated.");
}

TEST_P(VoucherScreensTest, PostingSavesTheTypedVoucherPostsItAndThenRefusesChanges) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  typeVoucher(*b, "10201", "20101", "250");
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "1");
  b->change("xRemarks", "March rent");
  ASSERT_TRUE(b->click("btnPost").ok());
  EXPECT_EQ(boxText(*b), "Transaction is posted to journals successfully.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0 AND Trans_id = 1 AND Posted = 1"), 1);
  EXPECT_EQ(header(1), "250.0000 250.0000 250.0000 250.0000 1 1");
  // The from account is debited and the to account credited, here 250 each. A payment follows the
  // same rule, with its accounts usually the other way round.
  EXPECT_EQ(lines(1), "10201 250.0000/0.0000 0;20101 0.0000/250.0000 0;");
  EXPECT_EQ(movement(10201), "250.0000/0.0000 end 250.0000/0.0000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Notes = 'March rent'"), 1);
  EXPECT_FALSE(b->find("TAccCredits", "btnPost")->isShownAndEnabled());
  EXPECT_FALSE(b->find("TAccCredits", "pnlVoucher")->isShownAndEnabled());

  // Typing into the posted voucher, deleting it or posting it again changes nothing.
  b->change("xAmount", "999");
  // Whether typing raises a box is left open here; what counts is that the stored amount is still
  // 250.
  dismissBoxes(*b);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Credits = :M", {{"M", u(250)}}), 1);
  // Deleting may ask for confirmation first. The questions are answered Yes until none is left, so
  // the refusal read next comes after the user has agreed.
  b->click("btn_Del_db");
  while (b->box() && b->box()->kind == "question") b->answer(BoxResult::Yes);
  EXPECT_EQ(boxText(*b), "Editing or deleteing is not allowed because this transaction is posted to Journals.");
  // The button is no longer enabled, so this click brings no message, and the counts below show
  // that no second journal was written.
  b->click("btnPost");
  EXPECT_EQ(boxText(*b), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
  EXPECT_EQ(header(1), "250.0000 250.0000 250.0000 250.0000 1 1");
}

TEST_P(VoucherScreensTest, AnEditedVoucherIsPostedAsSavedNotAsStoredBefore) {
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Acc_id, Acc2_id) VALUES (1, 1, :D, :M, "
            "20101, 10201)",
            {{"D", today()}, {"M", u(10)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccDebits").ok());
  // The stored amount is 10 and nothing is saved by hand before posting. Journal lines of 35
  // therefore prove that the post saved the edit first and worked from the new amount.
  b->change("xAmount", "35");
  ASSERT_TRUE(b->click("btnPost").ok());
  EXPECT_EQ(boxText(*b), "Transaction is posted to journals successfully.");
  EXPECT_EQ(lines(1), "10201 0.0000/35.0000 0;20101 35.0000/0.0000 0;");
}

TEST_P(VoucherScreensTest, AVoucherThatCannotBePostedSaysWhyAndStaysUnposted) {
  // The period is closed for all the cases. The first two still report their accounts, which shows
  // that the accounts are checked before the closed period.
  db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P", {{"P", period}});
  struct Case {
    const char* label;
    const char* from;
    const char* to;
    std::int64_t date;
    const char* message;
  } cases[] = {
      {"the same account on both sides", "10201", "10201", 0, "The from account and the to account must be different."},
      {"a main account", "102", "20101", 0,
       "Both accounts must be sub-accounts of the current fiscal year; main accounts are not allowed."},
      {"a date outside the fiscal year", "10201", "20101", (thisYear + 1) * 10000 + 101,
       "The voucher's date is not in any fiscal period of the current fiscal year."},
      {"a date in a closed period", "10201", "20101", 0,
       "The voucher can't be posted because its date is in a closed fiscal period or year."},
  };
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    typeVoucher(*b, c.from, c.to, "10");
    // A date of 0 keeps the date the screen offers, which the last case needs to fall in the
    // closed period.
    if (c.date) {
      const std::int64_t d = c.date;
      // The date is held as yyyymmdd and typed as day/month/year: 20260101 gives 20260101 % 100 =
      // 1, 202601 % 100 = 1 and 2026, so "1/1/2026".
      b->change("xTrans_date", std::to_string(d % 100) + "/" + std::to_string(d / 100 % 100) + "/" +
                                   std::to_string(d / 10000));
    }
    b->click("btnPost");
    EXPECT_EQ(boxText(*b), c.message);
    // A refused post still saves its voucher, so the cases fill numbers 1 to 4 in turn and this
    // counter finds the one just stored.
    ++number;
    EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_id = :I AND Posted = 0", {{"I", number}}), 1)
        << "saved, not posted";
    EXPECT_TRUE(b->find("TAccCredits", "btnPost")->isShownAndEnabled());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0);
}

TEST_P(VoucherScreensTest, ANumberTakenMeanwhileIsTakenAfreshWhenOfferedAndRefusedWhenTyped) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  auto another = [&](int number) {  // another session saves a receipt
    db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id) VALUES (0, :I, "
              "20240101, :M, 10201, 20101)",
              {{"I", number}, {"M", u(1)}});
  };
  typeVoucher(*b, "10201", "20101", "10");
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "1");
  // The number is taken after it was offered but before the save, so the save has to move on to 2.
  another(1);
  ASSERT_TRUE(b->click("btn_Save_db").ok());
  EXPECT_EQ(boxText(*b), "") << "the number offered is given again inside the save";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0 AND Trans_id = 2 AND Credits > 0"), 1);

  typeVoucher(*b, "10201", "20101", "10");
  b->change("xTrans_id", "7");
  another(7);
  b->click("btn_Save_db");
  EXPECT_EQ(boxText(*b), "Trans. ID is duplicated.") << "a typed number is the user's: never changed";
  // The three receipts are the other session's 1 and 7 and this session's 2; the refused one was
  // not stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 0"), 3);
}

TEST_P(VoucherScreensTest, TheAccountEditsAreCaptionedAccountIdAndTheCostNameStandsBesideItsNumber) {
  db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 4, 'Head office', 1)");
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccDebits").ok());
  EXPECT_EQ(b->find("TAccDebits", "lblAcc_id")->text("caption"), "Account ID");
  EXPECT_EQ(b->find("TAccDebits", "lblAcc2_id")->text("caption"), "Account ID");
  EXPECT_EQ(b->find("TAccDebits", "lblCostName")->text("caption"), "Cost name");
  typeVoucher(*b, "10201", "20101", "10");
  // Only the number is typed; the name beside it has to come from the cost centre's row.
  b->change("xCost_id", "4");
  EXPECT_EQ(shown(*b, "TAccDebits", "xCostName"), "Head office");
}

TEST_P(VoucherScreensTest, ThePaymentScreenListsAndNumbersOnlyPayments) {
  // Receipts reach 3 while payments have only 1, so numbering across both types would offer 4
  // where the payment screen must offer 2.
  for (int n = 1; n <= 3; ++n)
    db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id) VALUES (0, :I, "
              "20240101, :M, 10201, 20101)",
              {{"I", n}, {"M", u(n)}});
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Acc_id, Acc2_id) VALUES (1, 1, 20240101, "
            ":M, 20101, 10201)",
            {{"M", u(70)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccDebits").ok());
  EXPECT_EQ(shown(*b, "TAccDebits", "xAmount"), "70.00") << "the payment, in Debits";
  ASSERT_TRUE(b->click("btnPrior_db").ok());
  EXPECT_EQ(shown(*b, "TAccDebits", "xTrans_id"), "1") << "no receipt before it";
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  EXPECT_EQ(shown(*b, "TAccDebits", "xTrans_id"), "2") << "after the highest payment, not the receipts' 3";
  b->click("btn_Cancel_db");

  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "3") << "the receipts open on their last";
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "4");
}

// The four navigation buttons were named so that the kit did not know them
// and left them disabled: no voucher but the last could be reached.
TEST_P(VoucherScreensTest, FirstPriorNextAndLastMoveThroughTheVouchers) {
  for (int n = 1; n <= 3; ++n)
    db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id) VALUES (0, :I, "
              "20240101, :M, 10201, 20101)",
              {{"I", n}, {"M", u(n)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  // The screen opens on the last voucher, 3, and each step lands on a different one from where it
  // started, so a button that did nothing would fail its step.
  const struct {
    const char* button;
    const char* number;
  } steps[] = {{"btnFirst_db", "1"}, {"btnNext_db", "2"}, {"btnLast_db", "3"}, {"btnPrior_db", "2"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    ASSERT_TRUE(b->click(step.button).ok());
    EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), step.number);
  }
}

TEST_P(VoucherScreensTest, APostFailingAtAnyStatementLeavesTheBooksAsTheyWere) {
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id) VALUES (0, 1, :D, :M, "
            "10201, 20101)",
            {{"D", today()}, {"M", u(20)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  // The snapshot is taken once the screen is open, so any difference found later comes from the
  // post.
  const std::string before = testsupport::DumpBooks(db());
  const int runs = testsupport::FailEachStatement(
      books().faults(), [&] { b->click("btnPost"); },
      [&](int n) {
        // These checks describe a complete post: both journal lines, the account's movement and
        // the posted mark. A post that wrote only some of them matches neither this nor the
        // snapshot.
        expectNothingOrAll(before, n, [&] {
          EXPECT_EQ(lines(1), "10201 20.0000/0.0000 0;20101 0.0000/20.0000 0;");
          EXPECT_EQ(movement(20101), "0.0000/20.0000 end 0.0000/20.0000");
          EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Posted = 1"), 1);
        });
        // The message of one run is closed before the button is clicked again for the next.
        dismissBoxes(*b);
      });
  // A lower bound on the runs guards against the loop ending early with few statements ever made
  // to fail.
  EXPECT_GT(runs, 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1) << "the last run posted once";
  EXPECT_EQ(movement(20101), "0.0000/20.0000 end 0.0000/20.0000");
}

TEST_P(VoucherScreensTest, OpeningNeedsTheOpenRightAndPostingTheEditRight) {
  // The rights are set before login. The first flag withholds opening the receipts, the third
  // withholds editing the payments.
  rights = {{"Acc_Credits", false, true, true, true}, {"Acc_Debits", true, true, false, true}};
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Acc_id, Acc2_id) VALUES (1, 1, :D, :M, "
            "20101, 10201)",
            {{"D", today()}, {"M", u(10)}});
  auto b = login();
  openScreen(*b, "AccCredits");
  dismissBoxes(*b);
  EXPECT_EQ(b->find("TAccCredits", "xTrans_id"), nullptr);
  ASSERT_TRUE(openScreen(*b, "AccDebits").ok());
  // The reply is not checked, since the rule tested is that nothing reaches the journals and the
  // voucher stays unposted.
  b->click("btnPost");
  dismissBoxes(*b);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Vouchers WHERE Posted = 1"), 0);
}

// TEST_P bodies run only for the parameters an instantiation supplies, so this line is what makes
// the tests above run.
TEST_ON_BOTH_ENGINES(VoucherScreensTest);

}  // namespace
