// The backup and integration options screen headless on both engines: it
// shows the stored values of an unlinked system instead of zeros, numbers a
// new list row the highest ID + 1, keeps passwords out of the browser and
// keeps a stored password the edit leaves empty, stores the lists sealed,
// leaves the session's own firm and year alone, and keeps a stored list it
// cannot read as it was, saying so.
#include <gtest/gtest.h>

#include "core/session/MainModule.h"
#include "core/session/Settings.h"
#include "integration/SisterLinks.h"
#include "platform/secrets/StoredSecret.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;

class BackupOptionsTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    addFiscalYear2024();
  }
  // Stores system values as an earlier Ok would have.
  void store(web::HeadlessBrowser& b, const std::function<void(TSetupDataRec&)>& change) {
    run(b, [&](TUniMainModule& m) {
      TSetupDataRec s;
      LoadSettings(m.Conn, s, 0, 0, m.SettingsContextOf());
      change(s);
      SaveSettings(m.Conn, s, 0, 0, m.SettingsContextOf());
    });
  }
  TSetupDataRec stored(web::HeadlessBrowser& b) {
    TSetupDataRec s;
    run(b, [&](TUniMainModule& m) { LoadSettings(m.Conn, s, 0, 0, m.SettingsContextOf()); });
    return s;
  }
};

TdbConnectionList serverEntry(int id, std::string name, std::string pass) {
  TdbConnectionList e;
  e.ID = id;
  e.IsSQLServer = true;
  e.SQLServerName = "db.example";
  e.SQLDBName = "stock";
  e.SQLUserName = "poster";
  e.SQLPass = std::move(pass);
  e.ConnName = std::move(name);
  return e;
}

TEST_P(BackupOptionsTest, ListsAreEditedAndStoredSealedWithoutTouchingTheSessionsFirm) {
  auto b = login();
  store(*b, [](TSetupDataRec& s) {
    s.ISLinkToHotel = false;
    s.AccHFirm_id = 1;
    s.AccHCust = 10204;
    s.ISLinkToStock = true;
    s.LinkTostockConnStr = ConnListToText({{serverEntry(1, "Main store", "secret-one")}});
  });
  ASSERT_TRUE(openScreen(*b, "ShowBackupOptions").ok());
  ASSERT_NE(b->form("TBackupDBOptions"), nullptr);
  EXPECT_EQ(b->box(), nullptr) << (b->box() ? b->box()->text : "");
  EXPECT_EQ(b->find("TBackupDBOptions", "AccHCust")->text("value"), "10204") << "an unlinked system keeps its values";
  ASSERT_TRUE(b->change("Pgcnr1", "2").ok());
  const std::vector<std::string> first = b->gridRowTexts("GdbStockDBs", 0);
  ASSERT_FALSE(first.empty());
  for (const std::string& cell : first) EXPECT_EQ(cell.find("secret-one"), std::string::npos);

  // The list's Cancel (named "Cabcel") is labelled and drops a row being added.
  const web::ClientNode* cancel = b->find("TBackupDBOptions", "btnCabcel_dbStockDBs");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text("caption"), "Cancel");
  EXPECT_FALSE(cancel->isShownAndEnabled()) << "nothing to cancel while browsing";
  ASSERT_TRUE(b->click("btn_Add_dbStockDBs").ok());
  EXPECT_TRUE(b->find("TBackupDBOptions", "btnCabcel_dbStockDBs")->isShownAndEnabled());
  ASSERT_TRUE(b->click("btnCabcel_dbStockDBs").ok());
  EXPECT_EQ(b->gridRowTexts("GdbStockDBs", 1), std::vector<std::string>{}) << "the added row is gone";

  ASSERT_TRUE(b->click("btn_Add_dbStockDBs").ok());
  // The new row goes before the current one, at the top.
  ASSERT_TRUE(b->gridCell("GdbStockDBs", 0, 1, "Branch").ok());
  ASSERT_TRUE(b->change("SQLPassdbStockDBs", "secret-two").ok());
  ASSERT_TRUE(b->click("btnSAve_dbStockDBs").ok());
  EXPECT_EQ(b->box(), nullptr) << (b->box() ? b->box()->text : "");
  ASSERT_FALSE(b->gridRowTexts("GdbStockDBs", 0).empty());
  EXPECT_EQ(b->gridRowTexts("GdbStockDBs", 0).at(0), "2") << "the highest ID + 1";
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->form("TBackupDBOptions"), nullptr);

  const TSetupDataRec s = stored(*b);
  const ConnListRead list = ReadConnList(s.LinkTostockConnStr);
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.list.ConList.size(), 2u);
  EXPECT_EQ(list.list.ConList[0].SQLPass, "secret-one") << "an empty password edit keeps the stored one";
  EXPECT_EQ(list.list.ConList[1].ID, 2);
  EXPECT_EQ(list.list.ConList[1].ConnName, "Branch");
  EXPECT_EQ(list.list.ConList[1].SQLPass, "secret-two");
  EXPECT_EQ(s.AccHCust, 10204);
  EXPECT_FALSE(s.ISLinkToHotel);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Settings WHERE lower(Setting_name) = 'linktostockconnstr' AND "
                  "Setting_value LIKE 'enc1:%'"),
            1);
  run(*b, [](TUniMainModule& m) {
    EXPECT_EQ(m.Setup.Firm_id, 1);
    EXPECT_EQ(m.Setup.Year_id, 1);
    EXPECT_EQ(ReadConnList(m.Setup.LinkTostockConnStr).list.ConList.size(), 2u);
  });
}

TEST_P(BackupOptionsTest, AStoredListThatCannotBeReadIsReportedAndKept) {
  auto b = login();
  const std::string damaged = std::string(ConnListPrefix) + "1,yes,a.db";
  store(*b, [&](TSetupDataRec& s) { s.LinkToPharmacyConnStr = damaged; });
  ASSERT_TRUE(openScreen(*b, "ShowBackupOptions").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("cannot be read"), std::string::npos) << b->box()->text;
  while (b->box()) b->answer(BoxResult::Ok);
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(stored(*b).LinkToPharmacyConnStr, damaged);
}

TEST_ON_BOTH_ENGINES(BackupOptionsTest);

}  // namespace
