// The firms screen, opened by its procedure name on both engines: numbering,
// the name check, the information lines that follow the firm, the delete
// with everything that belongs to the firm in one transaction (and refused
// for a firm with accounts), and the printed list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/session/ConnManager.h"
#include "core/session/MainModule.h"
#include "core/session/ReportLoader.h"
#include "core/session/Screen.h"
#include "platform/web/Session.h"
#include "tests/support/ScreenFixture.h"
#include "tests/unit/report/PdfTools.h"

namespace {

namespace fs = std::filesystem;
using web::BoxResult;

// Column positions in the firms grid G1, used as indexes both for reading a row's texts and for
// typing into a cell. The lines grid G2 has no such names; there column 0 is the item's caption
// and column 1 its data.
constexpr int kFirmNumber = 0;
constexpr int kFirmName = 1;

// The tests here are value-parameterized: each body runs once per engine through the instantiation
// at the end. The helpers read through two routes: current() and rows() report what the client
// shows, firms() and firmData() what the tables hold, so a test can tell a wrong screen from a
// wrong write.
class FirmListTest : public testsupport::ScreenTest {
protected:
  // Tests put their rows in the tables before calling this, so that the screen reads them as it
  // opens. The checks are EXPECT and not ASSERT because an ASSERT can't be used in a function that
  // returns a value; after a failure the browser is still returned.
  std::unique_ptr<web::HeadlessBrowser> open() {
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "FirmList").ok());
    EXPECT_NE(b->form("TFirmList"), nullptr);
    return b;
  }
  // The row index as the client has it, counted from 0. The screen must be open and the grid
  // present, since the control that was found is used at once.
  long long current(const web::HeadlessBrowser& b, const char* grid) {
    return b.find("TFirmList", grid)->integer("current");
  }
  long long rows(const web::HeadlessBrowser& b, const char* grid) {
    return b.find("TFirmList", grid)->integer("rowCount");
  }
  // Ordered by Firm_id, so that equal tables give equal strings: firms 1 and 3 come out as
  // "1:name;3:name;".
  std::string firms() {
    std::string out;
    const db::RecordSet rs = db().query("SELECT Firm_id, Name_a FROM Firms ORDER BY Firm_id");
    for (const db::Row& r : rs.rows()) out += r[0].toText() + ":" + r[1].toText() + ";";
    return out;
  }
  // The delete of the firm the list stands on, both questions answered Yes.
  void deleteFirm(web::HeadlessBrowser& b) {
    b.click("btn_Del_db1");
    // Each answer depends on a box being there, because the delete may end before it asks
    // anything.
    if (b.box()) b.answer(BoxResult::Yes);
    // Only a question is answered. A box of another kind, such as a refusal or an error, is left
    // standing for the test to look at.
    if (b.box() && b.box()->kind == "question") b.answer(BoxResult::Yes);
  }
  // The three tables that a firm's delete writes to, as one text. Comparing two dumps shows a
  // change in any of them, which row counts would not.
  std::string firmData() { return testsupport::DumpTables(db(), {"Firms", "Firms_2", "User_Firms"}); }
};

TEST_P(FirmListTest, ANewFirmTakesTheNextNumber) {
  struct Case {
    const char* label;
    std::vector<int> existing;
    const char* number;
  } cases[] = {
      {"no firm left, but the seed's Finals row of firm 1 stays", {}, "2"},
      {"after firms 1, 2 and 5", {1, 2, 5}, "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The allowed users and accounts go as well as the firms, so that they can't hold a firm
    // number. Finals is left alone, which is why the first case expects 2 with no firm in the
    // table.
    db().exec("DELETE FROM User_Firms");
    db().exec("DELETE FROM Accounts");
    db().exec("DELETE FROM Firms");
    // With firms 1, 2 and 5 the new number is 5 + 1 = 6: the gap at 3 and 4 is not filled.
    for (int id : c.existing)
      db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (:Id, :Name)", {{"Id", id}, {"Name", "F" + std::to_string(id)}});
    auto b = open();
    ASSERT_TRUE(b->click("btn_Add_db1").ok());
    // The new row is the current one. Its index is asked for because it depends on how many firms
    // the case has put in.
    const long long row = current(*b, "G1");
    EXPECT_EQ(b->gridRowTexts("G1", row).at(kFirmNumber), c.number);
    ASSERT_TRUE(b->gridCell("G1", row, kFirmName, "New firm").ok());
    ASSERT_TRUE(b->click("btn_Save_db1").ok());
    EXPECT_EQ(b->box(), nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Firm_id = :Id AND Name_a = 'New firm'",
                    {{"Id", std::stoi(c.number)}}),
              1);
  }
}

// A firm deleted without a chart left its years, periods, Finals and cost
// centres behind, and the next new firm took its number and inherited them.
TEST_P(FirmListTest, ANewFirmTakesANumberNoTableHoldsForADeletedFirm) {
  // Firm 2 gets a year, a period and a Finals row but no accounts, so its delete is not refused.
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Closed) VALUES (2, 1, 0)");
  db().exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Closed) VALUES (2, 1, 1, 0)");
  db().exec("INSERT INTO Finals (Firm_id, Year_id, Rebuild) VALUES (2, 1, 1)");
  auto b = open();
  // Rows count from 0, so row 1 is firm 2, after the seed's firm 1.
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  deleteFirm(*b);
  ASSERT_EQ(b->box(), nullptr);
  ASSERT_EQ(firms(), "1:اسم المنشأة;");
  // The rest of the test needs this leftover row: without rows of firm 2 in some table, 2 would be
  // free again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 2"), 1) << "the delete stays as it is";

  ASSERT_TRUE(b->click("btn_Add_db1").ok());
  const long long row = current(*b, "G1");
  // Firms alone holds only firm 1 and would give 2. The rows left behind for firm 2 raise the
  // proposal to 3.
  EXPECT_EQ(b->gridRowTexts("G1", row).at(kFirmNumber), "3");
  ASSERT_TRUE(b->gridCell("G1", row, kFirmName, "Third").ok());
  ASSERT_TRUE(b->click("btn_Save_db1").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(firms(), "1:اسم المنشأة;3:Third;");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 3"), 0) << "nothing inherited";
}

TEST_P(FirmListTest, ABlankNameIsRefusedAndAnUnstorableNumberFails) {
  struct Case {
    const char* label;
    const char* number;  // nullptr: the proposed one
    const char* name;
    const char* message;  // nullptr: the database's own error
  } cases[] = {
      {"empty name", nullptr, "", "Incorrect firm name."},
      {"blanks only", nullptr, "   ", "Incorrect firm name."},
      {"number 256 does not fit the firm column", "256", "Too far", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new session for each case, so that none starts on the row refused in the one before.
    auto b = open();
    const std::string before = firms();
    ASSERT_TRUE(b->click("btn_Add_db1").ok());
    const long long row = current(*b, "G1");
    // Without a number of its own the case keeps the one the screen proposed, so that only the
    // name can be the cause of the refusal.
    if (c.number) {
      ASSERT_TRUE(b->gridCell("G1", row, kFirmNumber, c.number).ok());
    }
    ASSERT_TRUE(b->gridCell("G1", row, kFirmName, c.name).ok());
    // The click itself succeeds even when the save is refused; the refusal is seen only as a box.
    ASSERT_TRUE(b->click("btn_Save_db1").ok());
    ASSERT_NE(b->box(), nullptr);
    // Where the database refuses the row, its wording belongs to the engine, so only the presence
    // of a box is checked.
    if (c.message) {
      EXPECT_EQ(b->box()->text, c.message);
    }
    EXPECT_EQ(firms(), before);
    dismissBoxes(*b);
  }
}

TEST_P(FirmListTest, TheLinesFollowTheFirmAndANewLineBelongsToIt) {
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
  // Phone goes in before Address, so the order expected below can't come from the order of
  // insertion.
  db().exec("INSERT INTO Firms_2 (Firm_id, Item_name, Item_Data) VALUES (1, 'Phone', '123'), (1, 'Address', 'Main St'), "
            "(2, 'Register', 'CR-9')");
  auto b = open();
  EXPECT_EQ(rows(*b, "G2"), 2);
  EXPECT_EQ(b->gridRowTexts("G2", 0).at(0), "Address") << "in caption order";
  // Moving to firm 2 has to read the lines again: the count drops from 2 to 1 and the data column
  // shows that firm's register number.
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  EXPECT_EQ(rows(*b, "G2"), 1);
  EXPECT_EQ(b->gridRowTexts("G2", 0).at(1), "CR-9");

  ASSERT_TRUE(b->click("btn_Add_db2").ok());
  // Only the caption is typed. That the saved line is found under Firm_id 2 shows that the screen
  // filled in the firm from the current row of G1.
  ASSERT_TRUE(b->gridCell("G2", current(*b, "G2"), 0, "Tax no.").ok());
  ASSERT_TRUE(b->click("btn_Save_db2").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms_2 WHERE Firm_id = 2 AND Item_name = 'Tax no.'"), 1);

  // A firm being typed is saved before a line is added to it.
  ASSERT_TRUE(b->click("btn_Add_db1").ok());
  ASSERT_TRUE(b->gridCell("G1", current(*b, "G1"), kFirmName, "Third").ok());
  ASSERT_TRUE(b->click("btn_Add_db2").ok());
  // Counted before any Save is clicked: the add in the lines grid alone must have stored the firm,
  // as a line needs a firm number to belong to.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms WHERE Firm_id = 3 AND Name_a = 'Third'"), 1);
  ASSERT_TRUE(b->gridCell("G2", current(*b, "G2"), 0, "Phone").ok());
  ASSERT_TRUE(b->click("btn_Save_db2").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms_2 WHERE Firm_id = 3 AND Item_name = 'Phone'"), 1);
}

TEST_P(FirmListTest, DeletingAFirmTakesItsAllowedUsersAndLinesWithIt) {
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
  // Firm 1 gets a line too, so that a delete without the firm in its condition would show in the
  // counts below.
  db().exec("INSERT INTO Firms_2 (Firm_id, Item_name, Item_Data) VALUES (2, 'Phone', '1'), (1, 'Phone', '2')");
  // Two users are allowed the firm, so a delete that took the row of only one of them would leave
  // a count of 1.
  db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 2), (7, 2)");
  auto b = open();
  ASSERT_TRUE(b->gridRow("G1", 1).ok());
  deleteFirm(*b);
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(firms(), "1:اسم المنشأة;");
  EXPECT_EQ(count("SELECT COUNT(*) FROM User_Firms WHERE Firm_id = 2"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms_2 WHERE Firm_id = 2"), 0) << "no lines left for a later firm 2";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Firms_2 WHERE Firm_id = 1"), 1);
  // This row comes from the seed and not from the test; it must outlive the delete of another
  // firm.
  EXPECT_EQ(count("SELECT COUNT(*) FROM User_Firms WHERE Firm_id = 1"), 1);
}

TEST_P(FirmListTest, AFirmWithAccountsIsNotDeleted) {
  auto b = open();  // firm 1 owns the seed chart
  const std::string before = firmData();
  // The refusal is no question, so deleteFirm leaves its box open and the text can be read below.
  deleteFirm(*b);
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't edit or delete current record because there is related data exists.");
  EXPECT_EQ(firmData(), before);
}

TEST_P(FirmListTest, ADeleteThatFailsAtAnyStatementLeavesTheFirmAsItWas) {
  // Firm 2 alone, so that the list stands on it when it opens.
  db().exec("DELETE FROM Accounts");
  db().exec("DELETE FROM User_Firms");
  db().exec("DELETE FROM Firms");
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
  db().exec("INSERT INTO Firms_2 (Firm_id, Item_name, Item_Data) VALUES (2, 'Phone', '1')");
  db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 2)");
  auto b = open();
  const std::string before = firmData();
  // The dump of the three tables once each is empty, in the order in which firmData() names them.
  const std::string deleted = "== Firms (0)\n== Firms_2 (0)\n== User_Firms (0)\n";
  // The second lambda runs after a failed statement and gets its number. It must check the tables
  // and also bring the screen back to a point from which the delete can be tried again.
  const int runs = testsupport::FailEachStatement(
      books().faults(),
      [&] { deleteFirm(*b); },
      [&](int n) {
        // Up to the commit nothing is gone; a statement after it (the lines
        // read again) fails on a firm already deleted with all it had.
        const std::string now = firmData();
        // Just two states are allowed. Anything between them, such as the lines gone while the
        // firm is still there, would mean that part of the delete was kept.
        EXPECT_TRUE(now == before || now == deleted) << "statement " << n << ":\n" << now;
        dismissBoxes(*b);
        openScreen(*b, "FirmList");  // a fresh view of the table
      });
  EXPECT_GE(runs, 5) << "the guard's count, the transaction, two deletes of its rows, the firm's, the commit";
  EXPECT_EQ(firmData(), deleted);
}

// Regression: the firm's delete once kept its transaction in the form from
// the before-delete to the after-delete event; a delete that failed left it
// open, and with it the pooled connection it held, past the event. Now the
// kit ends a write's transaction inside the call that failed.
TEST_P(FirmListTest, AFailedSaveOrDeleteHoldsNoTransactionAndNoConnection) {
  db().exec("DELETE FROM Accounts");
  db().exec("DELETE FROM User_Firms");
  db().exec("DELETE FROM Firms");
  db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second')");
  db().exec("INSERT INTO Firms_2 (Firm_id, Item_name, Item_Data) VALUES (2, 'Phone', '1')");
  db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 2)");
  auto b = open();
  // Found by the same connection parameters as the books under test, so its count includes the
  // connection the session borrows.
  const std::shared_ptr<db::Pool> pool = SessionPool(books().params());
  // Looks up the live dataset in the session's own form. It is called anew inside each event, and
  // it throws instead of returning null, so a screen that isn't open can't pass for a write that
  // failed cleanly.
  auto firms = [](TUniMainModule& m) -> Tx60ADODataSet& {
    auto* form = dynamic_cast<ScreenForm*>(m.session()->findForm("FirmList"));
    if (!form) throw std::runtime_error("the firms screen is not open");
    for (Tx60ADODataSet* ds : form->dataSets())
      if (ds->Name() == "db1") return *ds;
    throw std::runtime_error("no db1");
  };
  struct Case {
    const char* label;
    std::function<void(Tx60ADODataSet&)> write;
  } cases[] = {
      {"a save",
       [](Tx60ADODataSet& ds) {
         ds.edit();
         ds.setField("Name_a", "Renamed");
         ds.post();
       }},
      // The question is not what is tested: it would park the event.
      {"a delete",
       [](Tx60ADODataSet& ds) {
         // Without the question remove() runs to its end in this one event, so a failure reaches
         // the catch below.
         ds._ConfirmDel = false;
         ds.remove();
       }},
  };
  // The save must come first: the last run of the delete takes away the firm it would write to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int runs = testsupport::FailEachStatement(
        books().faults(),
        [&] {
          run(*b, [&](TUniMainModule& m) {
            Tx60ADODataSet& ds = firms(m);
            // The run before may have failed in the middle of an edit and left the dataset in that
            // state. Cancelling first lets each run start from browsing.
            if (ds.state() != db::DataSetState::Browse) ds.cancel();
            // Asking for the database makes the event hold its connection, so that the count on
            // the next line is 1 before the write begins.
            m.Conn.Database();
            EXPECT_EQ(pool->leasedCount(), 1u) << "the event's own lease, from the session's pool";
            try {
              c.write(ds);
            } catch (...) {
              // Checked while the event is still running. After it, the end of the event could
              // have cleaned up and hidden a transaction the write had left open.
              EXPECT_FALSE(m.Conn.Database().inTransaction()) << "the failed write ended its transaction";
              // Thrown on so that the event fails as it would without the test's catch.
              throw;
            }
          });
        },
        [&](int n) {
          EXPECT_EQ(pool->leasedCount(), 0u) << "statement " << n << ": no connection stays with the session";
          dismissBoxes(*b);
        });
    EXPECT_GE(runs, 2) << "the row's statement and the commit at least";
  }
  EXPECT_EQ(firmData(), "== Firms (0)\n== Firms_2 (0)\n== User_Firms (0)\n") << "the last delete went through";
}

TEST_P(FirmListTest, PrintShowsTheFirmsAndTheLinesOfTheFirmInAPdf) {
  // The footer belongs to firm 2 and the line below to firm 1, where the list stands when it
  // opens. The report must therefore show data of each firm and the lines of the current one.
  db().exec("INSERT INTO Firms (Firm_id, Name_a, Footer_text) VALUES (2, 'Gulf Trading', 'Thank you')");
  db().exec("INSERT INTO Firms_2 (Firm_id, Item_name, Item_Data) VALUES (1, 'Register', 'CR-4471')");
  auto b = login();
  fs::path data;
  // The data folder is known to the session's main module, so it is read inside an event. The
  // templates must be in that folder before Print is clicked.
  ASSERT_TRUE(run(*b, [&](TUniMainModule& m) { data = m.DataFolder; }).ok());
  InstallShippedReportTemplates(fs::path(TALLORIX_SOURCE_DIR) / "reports" / "templates", data);
  ASSERT_TRUE(openScreen(*b, "FirmList").ok());
  ASSERT_TRUE(b->click("btn_Print").ok());
  EXPECT_EQ(b->box(), nullptr);
  const web::ClientNode* frame = b->find("TFormUrlView", "URLFrame");
  ASSERT_NE(frame, nullptr) << "the report is shown";
  const web::HttpResponse pdf = b->get(frame->text("url"));
  ASSERT_EQ(pdf.status, 200);
  const fs::path file = data / "firms.pdf";
  // The stream is a temporary and is destroyed at the end of this statement, so the file is
  // flushed and closed before it is read back.
  std::ofstream(file, std::ios::binary) << pdf.body;
  const std::string text = reporttest::pdfText(file);
  for (const char* expected : {"Firms List", "Gulf Trading", "Thank you", "Register", "CR-4471"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
}

TEST_P(FirmListTest, WithoutTheOpenRightNothingOpens) {
  // Only the first flag is off. The other three stay on, so it alone has to keep the screen from
  // opening.
  rights = {{"Firm_List", false, true, true, true}};
  auto b = login();
  // The call succeeds although nothing opens: a missing right shows neither a form nor a box.
  ASSERT_TRUE(openScreen(*b, "FirmList").ok());
  EXPECT_EQ(b->form("TFirmList"), nullptr);
  EXPECT_EQ(b->box(), nullptr);
}

// Without this instantiation the TEST_P bodies above would not run at all.
TEST_ON_BOTH_ENGINES(FirmListTest);

}  // namespace
