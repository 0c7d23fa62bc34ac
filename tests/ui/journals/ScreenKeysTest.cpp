// The keys and window events the journal editor and the voucher screens ask
// the page for, on both engines: Space in a date edit opens the calendar, a
// character typed in the voucher's cost centre number or name opens the
// cost-centre picker, entering the editor's cost-centre column opens it for
// an account that needs one, and a voucher screen brought to the front again
// reads its lists and lookups again. The headless browser sends a key or an
// entry only where the page would; the server still decides what it takes.
#include <gtest/gtest.h>

#include "tests/ui/journals/JournalScreens.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace {

using namespace journaltest;

constexpr int kCost = 4;  // the editor's cost-centre column

class ScreenKeysTest : public JournalScreenTest {
protected:
  void SetUp() override {
    JournalScreenTest::SetUp();
    db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 4, 'Head office', 1)");
    db().exec("UPDATE Accounts SET Acc_cost = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 301");
  }
  // A key event as the page would post it, whether or not the page sends it.
  web::Reply rawKey(web::HeadlessBrowser& b, const char* control, const std::string& key) {
    const web::ClientNode* node = b.find(control);
    const nlohmann::json ev{{"type", "key"},
                            {"form", node->formId},
                            {"control", node->id},
                            {"key", {{"key", key}, {"shift", false}, {"ctrl", false}, {"alt", false}}},
                            {"csrf", b.csrf()},
                            {"seq", b.nextSeq()},
                            {"values", nlohmann::json::array()}};
    return b.postEvent(ev.dump());
  }
  // Chooses a day in the calendar that is open, then Ok.
  void pickDay(web::HeadlessBrowser& b, int day, int month, int inYear) {
    ASSERT_NE(b.form("TTUniFormCalendar"), nullptr);
    b.type("edtDay", std::to_string(day));
    b.type("edtMonth", std::to_string(month));
    b.type("edtYear", std::to_string(inYear));
    ASSERT_TRUE(b.click("btnOk").ok());
    ASSERT_EQ(b.form("TTUniFormCalendar"), nullptr);
  }
  void dismissWindows(web::HeadlessBrowser& b) {
    if (b.form("TTUniFormCalendar")) b.click("btnCancel");
    if (b.form("TCentersSelect")) b.click("btn_Cancel");
  }
  std::string shown(web::HeadlessBrowser& b, const char* form, const char* control) {
    return b.find(form, control)->text("value");
  }
};

TEST_P(ScreenKeysTest, SpaceInTheJournalDateOpensTheCalendarAndItsDayBecomesTheDate) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  ASSERT_EQ(b->box(), nullptr);
  // The page sends Space only: other keys edit the text as ever.
  for (const char* key : {"a", "Backspace", "Enter"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(b->editKey("xJournal_date", key).status, "local");
    // A key the edit did not ask for, posted anyway, opens nothing.
    ASSERT_TRUE(rawKey(*b, "xJournal_date", key).ok());
    EXPECT_EQ(b->form("TTUniFormCalendar"), nullptr);
  }
  ASSERT_TRUE(b->editKey("xJournal_date", " ").ok());
  pickDay(*b, 3, period, thisYear);
  EXPECT_EQ(shown(*b, "TJournalEdit", "xJournal_date"),
            (period < 10 ? "03/0" : "03/") + std::to_string(period) + "/" + std::to_string(thisYear));
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  ASSERT_EQ(b->box(), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1 WHERE Journal_id = 1 AND " + std::string("Journal_date = :D"),
                  {{"D", *db::DateTime::fromParts(thisYear, period, 3)}}),
            1);
}

TEST_P(ScreenKeysTest, EnteringTheCostColumnOpensThePickerOnlyForAnAccountThatNeedsACostCentre) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  struct Case {
    const char* label;
    const char* account;
    bool opens;
  } cases[] = {
      {"an account that needs a cost centre", "301", true},
      {"an account that needs none", "10201", false},
      {"no account yet", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!lineEditing(*b)) {
      ASSERT_TRUE(b->click("btn_Add_db2").ok());
    }
    if (*c.account) {
      ASSERT_TRUE(b->gridCell("G2", currentLine(*b), kAcc, c.account).ok());
    }
    // Only the cost-centre column announces its entry.
    EXPECT_EQ(b->gridEnterColumn("G2", kDebit).status, "local");
    ASSERT_TRUE(b->gridEnterColumn("G2", kCost).ok());
    EXPECT_EQ(b->form("TCentersSelect") != nullptr, c.opens);
    if (c.opens) {
      ASSERT_TRUE(b->click("btn_Ok").ok());  // the first (only) centre
      EXPECT_EQ(b->gridRowTexts("G2", currentLine(*b)).at(kCost), "Head office");
      ASSERT_TRUE(b->gridCell("G2", currentLine(*b), kDebit, "10").ok());
      ASSERT_TRUE(b->click("btn_Save_db2").ok());
      ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    }
    dismissWindows(*b);
    if (lineEditing(*b)) b->click("btn_Cancel_db2");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Acc_id = 301 AND Cost_id = 4"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2"), 1);
}

// Enter walks a line's input cells: past the account's name, the hidden
// document type and the document's name (it used to stop on each visible
// one), into the cost column only where the account needs a centre (its
// picker opens), and from the serial it saves the line and starts the next.
TEST_P(ScreenKeysTest, EnterWalksALinesInputCellsAndSavesTheLineFromTheLast) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  ASSERT_TRUE(b->click("btn_Add_db2").ok());
  struct Case {
    const char* label;
    const char* account;
    std::vector<int> walked;  // the column after each Enter, the last on the next line
  } cases[] = {
      {"an account that needs no cost centre", "10201", {kDebit, kCredit, kRemarks, kSerial, kAcc}},
      {"an account that needs one", "301", {kDebit, kCredit, kCost, kRemarks, kSerial, kAcc}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const long long line = currentLine(*b);
    const std::string serial = "S-" + std::to_string(++n);
    std::vector<int> walked;
    int column = kAcc;
    auto enter = [&](std::optional<std::string> typed) {
      const web::Reply r = b->gridEnter("G2", column, std::move(typed));
      EXPECT_TRUE(r.ok() || r.status == "local") << r.status;
      column = static_cast<int>(b->find("G2")->integer("col"));
      walked.push_back(column);
    };
    enter(c.account);
    enter("12");
    enter(std::nullopt);
    if (column == kCost) {
      ASSERT_NE(b->form("TCentersSelect"), nullptr) << "the picker opens on entering the column";
      ASSERT_TRUE(b->click("btn_Ok").ok());
      enter(std::nullopt);
    } else {
      EXPECT_EQ(b->form("TCentersSelect"), nullptr);
    }
    enter("by keyboard");
    enter(serial);
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    EXPECT_EQ(walked, c.walked);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Acc_id = :A AND Remarks = 'by keyboard' AND Doc_serial = :S "
                    "AND Cost_id = :C",
                    {{"A", std::stoll(c.account)}, {"S", serial}, {"C", std::string(c.account) == "301" ? 4 : 0}}),
              1);
    EXPECT_EQ(currentLine(*b), line + 1) << "the next line waits";
    EXPECT_TRUE(lineEditing(*b));
  }
}

TEST_P(ScreenKeysTest, AnEntryOfARowNoLongerCurrentIsIgnored) {
  auto b = login();
  ASSERT_TRUE(openEditor(*b).ok());
  ASSERT_EQ(addLine(*b, "10201", "10", "0"), "");
  b->click("btn_Cancel_db2");
  ASSERT_TRUE(b->click("btn_Add_db2").ok());
  ASSERT_TRUE(b->gridCell("G2", currentLine(*b), kAcc, "301").ok());
  const web::ClientNode* grid = b->find("G2");
  const nlohmann::json ev{{"type", "colenter"},      {"form", grid->formId}, {"control", grid->id},
                          {"index", currentLine(*b) + 5}, {"arg", std::to_string(kCost)}, {"csrf", b->csrf()},
                          {"seq", b->nextSeq()},     {"values", nlohmann::json::array()}};
  ASSERT_TRUE(b->postEvent(ev.dump()).ok());
  EXPECT_EQ(b->form("TCentersSelect"), nullptr);
}

TEST_P(ScreenKeysTest, SpaceInTheVoucherDatesOpensTheCalendar) {
  for (const char* screen : {"AccCredits", "AccDebits"}) {
    SCOPED_TRACE(screen);
    auto b = login();
    ASSERT_TRUE(openScreen(*b, screen).ok());
    const std::string form = std::string("T") + screen;
    ASSERT_TRUE(b->click("btn_Add_db").ok());
    EXPECT_EQ(b->editKey("xTrans_date", "5").status, "local");
    ASSERT_TRUE(b->editKey("xTrans_date", " ").ok());
    pickDay(*b, 9, 2, thisYear);
    EXPECT_EQ(shown(*b, form.c_str(), "xTrans_date"), "09/02/" + std::to_string(thisYear));
    // The cheque's maturity date, once its panel shows.
    b->change("xPay_mode", "1");
    ASSERT_TRUE(b->editKey("xCheck_date", " ").ok());
    pickDay(*b, 28, 2, thisYear);
    EXPECT_EQ(shown(*b, form.c_str(), "xCheck_date"), "28/02/" + std::to_string(thisYear));
  }
}

TEST_P(ScreenKeysTest, ACharacterInTheVoucherCostNumberOrNameOpensTheCostCentrePicker) {
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  struct Case {
    const char* edit;
    const char* key;
    bool opens;
  } cases[] = {
      {"xCost_id", "7", true}, {"xCostName", "h", true}, {"xCostName", "ح", true},
      {"xCost_id", "Tab", false}, {"xCostName", "Enter", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.key);
    const web::Reply r = b->editKey(c.edit, c.key);
    EXPECT_EQ(r.status, c.opens ? "ok" : "local");
    EXPECT_EQ(b->form("TCentersSelect") != nullptr, c.opens);
    dismissWindows(*b);
  }
  ASSERT_TRUE(b->editKey("xCostName", "x").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xCost_id"), "4");
  EXPECT_EQ(shown(*b, "TAccCredits", "xCostName"), "Head office");
}

TEST_P(ScreenKeysTest, AVoucherScreenBackInFrontReadsItsListsAndLookupsAgain) {
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id, Cost_id) VALUES (0, 1, "
            "20240101, :M, 10201, 20101, 4)",
            {{"M", u(10)}});
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "AccCredits").ok());
  // Another session adds a voucher with a new cost centre and renames one.
  db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 9, 'Branch', 1)");
  db().exec("UPDATE Table_02 SET Name_a = 'Main office' WHERE Cost_id = 4");
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Acc_id, Acc2_id, Cost_id) VALUES (0, 2, "
            "20240102, :M, 10201, 20101, 9)",
            {{"M", u(20)}});
  ASSERT_TRUE(b->click("btnLast_db").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "1") << "not read again before it comes back to the front";
  EXPECT_EQ(shown(*b, "TAccCredits", "xCostName"), "Head office");

  ASSERT_TRUE(b->activate("TAccCredits").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "1") << "the voucher shown stays";
  EXPECT_EQ(shown(*b, "TAccCredits", "xCostName"), "Main office");
  ASSERT_TRUE(b->click("btnLast_db").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "2");
  EXPECT_EQ(shown(*b, "TAccCredits", "xCostName"), "Branch");

  // While a voucher is typed the list stays as it is; the lookups are read.
  ASSERT_TRUE(b->click("btn_Add_db").ok());
  db().exec("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 11, 'Store', 1)");
  ASSERT_TRUE(b->activate("TAccCredits").ok());
  EXPECT_EQ(shown(*b, "TAccCredits", "xTrans_id"), "3") << "the new voucher is still being typed";
  b->change("xCost_id", "11");
  EXPECT_EQ(shown(*b, "TAccCredits", "xCostName"), "Store");

  // The journal editor does not listen: the page sends nothing.
  ASSERT_TRUE(b->click("btn_Cancel_db").ok());
  ASSERT_TRUE(openEditor(*b).ok());
  EXPECT_EQ(b->activate("TJournalEdit").status, "local");
}

TEST_ON_BOTH_ENGINES(ScreenKeysTest);

}  // namespace
