// The stock and pharmacy bank forms headless on both engines: the open
// routine checks the link, then the right; the save steps (numbering, codes,
// names, uniqueness, forged codes and phones, accounts that are not posting
// accounts) with the box each refusal shows; the delete flow; the search
// with "*" as the only wildcard; a failed statement at any point of a save
// or a delete changes nothing; two forms on two linked databases never
// cross-write; the browser never sees a linked password.
#include <gtest/gtest.h>

#include <thread>

#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "integration/Pharmacy_Bank_Edit.h"
#include "integration/SisterLinks.h"
#include "integration/Stock_Bank_Edit.h"
#include "integration/Stock_Vendor_Edit.h"
#include "platform/web/Session.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/SisterDb.h"

namespace {

using web::BoxResult;

class PartyFormsTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    firm = 1;
    year = 1;
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
              {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    // A main account 990 with the posting account 99001 under it.
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
              "VALUES (1, 1, 990, '990', 0, 'Banks', 1, 1)");
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
              "VALUES (1, 1, 99001, '99001', 990, 'Bank one', 0, 1)");
  }

  std::filesystem::path dataFolder(web::HeadlessBrowser& b) {
    std::filesystem::path folder;
    run(b, [&](TUniMainModule& m) { folder = m.DataFolder; });
    return folder;
  }
  static TdbConnectionList entryOf(const testsupport::SisterDb& s, std::int32_t id, std::string pass = "0") {
    TdbConnectionList e;
    e.ID = id;
    e.ConnName = "db" + std::to_string(id);
    if (s.engine() == db::Engine::SQLite) {
      e.IsAccess = true;
      e.AccessDBName = s.file().filename().string();
      e.AccessDBPass = pass;
    } else {
      e.IsSQLServer = true;
      e.SQLServerName = s.serverName();
      e.SQLDBName = s.databaseName();
      e.SQLUserName = s.userName();
    }
    e.SQLPass = pass;
    return e;
  }
  void linkStock(web::HeadlessBrowser& b, const std::vector<TdbConnectionList>& entries, bool on = true) {
    run(b, [&](TUniMainModule& m) {
      m.Setup.ISLinkToStock = on;
      m.Setup.LinkTostockConnStr = ConnListToText({entries});
      m.Setup.AccSTFirm_id = 1, m.Setup.AccSTYear_id = 1;
    });
  }
  // The open stock bank forms of the session, oldest first.
  std::vector<TStockBankEdit*> forms(web::HeadlessBrowser& b) {
    std::vector<TStockBankEdit*> found;
    run(b, [&](TUniMainModule&) {
      for (web::Form* f : web::Session::current()->forms())
        if (auto* p = dynamic_cast<TStockBankEdit*>(f)) found.push_back(p);
    });
    return found;
  }
  std::string boxText(web::HeadlessBrowser& b) { return b.box() ? b.box()->text : ""; }
  void dismiss(web::HeadlessBrowser& b) {
    while (b.box()) b.answer(BoxResult::Ok);
  }
  // Opens the stock bank form and connects it to the first entry.
  void openConnected(web::HeadlessBrowser& b) {
    ASSERT_TRUE(openScreen(b, "StockBankEdit").ok());
    ASSERT_EQ(boxText(b), "");
    ASSERT_TRUE(b.click("x11SpeedButton1").ok());
    ASSERT_EQ(boxText(b), "");
  }
  // Moves the (only) stock bank form to the bank with that number.
  void moveToBank(web::HeadlessBrowser& b, int bank) {
    TStockBankEdit* form = forms(b).at(0);
    run(b, [&](TUniMainModule&) { ASSERT_TRUE(form->Db().locate("Bank_id", db::Value(bank))); });
  }
  static std::int64_t scalar(db::Connection& c, const std::string& sql, const db::Params& p = {}) {
    const db::Value v = c.query(sql, p).scalar();
    return v.isNull() ? -1 : v.asInt();
  }
};

TEST_P(PartyFormsTest, TheLinkIsCheckedBeforeTheRight) {
  rights = {{"Stock_Bank_Edit", false, true, true, true}};
  auto b = login();
  linkStock(*b, {}, false);
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  EXPECT_EQ(boxText(*b), "Please check [link to accounts] options");
  dismiss(*b);
  linkStock(*b, {}, true);
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  EXPECT_EQ(boxText(*b), "You do not have permission to do this task");
  dismiss(*b);
  EXPECT_TRUE(forms(*b).empty());
}

TEST_P(PartyFormsTest, SaveStepsNumberNameAndRefuse) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  struct Case {
    const char* code;
    const char* nameA;
    const char* nameE;
    const char* phone;
    const char* account;  // typed into the row (as a forged request would)
    const char* refusal;  // "" for a save
    int number;           // the saved row's number, code and names
    const char* savedCode;
    const char* savedA;
    const char* savedE;
  };
  const Case cases[] = {
      {"B-7", "Alpha", "", "", "", "", 2, "B-7", "Alpha", "Alpha"},
      {"0", "", "Beta", "02-5", "99001", "", 3, "3", "Beta", "Beta"},
      {"", "Gamma", "Gamma E", "", "", "", 4, "4", "Gamma", "Gamma E"},
      {"B-7", "Delta", "", "", "", "Duplicated bank code.", 0, "", "", ""},
      {"D1", "First bank", "", "", "", "Duplicated record.", 0, "", "", ""},
      {"D2", " ", "", "", "", "Incorrect Bank name.", 0, "", "", ""},
      {"a b", "Epsilon", "", "", "", "Incorrect bank code.", 0, "", "", ""},
      {"a%", "Epsilon", "", "", "", "Incorrect bank code.", 0, "", "", ""},
      {"D3", "Epsilon", "", "12x", "", "Incorrect phone number.", 0, "", "", ""},
      {"D4", "Epsilon", "", "", "990", "Incorrect account.", 0, "", "", ""},
      {"D5", "Epsilon", "", "", "12345", "Incorrect account.", 0, "", "", ""},
      {"كود_1", "زيتا", "", "", "", "", 5, "كود_1", "زيتا", "زيتا"},
  };
  auto sister = stock.open();
  TStockBankEdit* form = forms(*b).at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.nameA);
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_EQ(boxText(*b), "");
    ASSERT_TRUE(b->change("Bank_Code", c.code).ok());
    ASSERT_TRUE(b->change("Bank_name", c.nameA).ok());
    ASSERT_TRUE(b->change("Bank_nameE", c.nameE).ok());
    ASSERT_TRUE(b->change("Phone_1", c.phone).ok());
    // The account edit is read-only: a typed account comes as a forged request would.
    if (*c.account)
      run(*b, [&](TUniMainModule&) { form->Db().setField("Acc_Bank_ID", std::stoll(c.account)); });
    const std::int64_t before = scalar(*sister, "SELECT COUNT(*) FROM Banks");
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), c.refusal);
    if (*c.refusal) {
      dismiss(*b);
      ASSERT_TRUE(b->click("btnCancel_db").ok());
      EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), before);
      continue;
    }
    const db::RecordSet row = sister->query(
        "SELECT Bank_Code, Bank_name, Bank_nameE, Is_active FROM Banks WHERE Bank_id = :N", {{"N", c.number}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.value(0, 0).toText(), c.savedCode);
    EXPECT_EQ(row.value(0, 1).toText(), c.savedA);
    EXPECT_EQ(row.value(0, 2).toText(), c.savedE);
    EXPECT_EQ(row.value(0, 3).asInt(), 1) << "a new bank is enabled";
  }
  EXPECT_EQ(scalar(*sister, "SELECT Acc_Bank_ID FROM Banks WHERE Bank_id = 3"), 99001);

  // An existing bank whose code is cleared keeps its stored code.
  moveToBank(*b, 1);
  ASSERT_TRUE(b->change("Bank_Code", "").ok());
  ASSERT_TRUE(b->click("btnSave_db").ok());
  EXPECT_EQ(boxText(*b), "There Is No Vendor Code");
  dismiss(*b);
  EXPECT_EQ(b->find("TStockBankEdit", "Bank_Code")->text("value"), "1");
}

TEST_P(PartyFormsTest, DeleteAsksAndRefusesABankInUse) {
  rights = {{"Stock_Bank_Edit", true, true, true, false}};
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name) VALUES (2, '2', 'Second bank')");
  sister->exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, bank_id) VALUES (1, 900, 20240101, 1)");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  // Without the Delete right the button is disabled and the server refuses it.
  EXPECT_FALSE(b->click("btnDel_db").ok());
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), 2);

  rights = {{"Stock_Bank_Edit", true, true, true, true}};
  auto c = login();
  linkStock(*c, {entryOf(stock, 1)});
  openConnected(*c);
  struct Case {
    int bank;
    BoxResult answer;
    const char* shown;
    int left;
  };
  const Case cases[] = {
      {1, BoxResult::Yes, "Can't delete this record because it is already deployed.", 2},
      {2, BoxResult::No, "Attempt to delete bank code (2: Second bank).", 2},
      {2, BoxResult::Yes, "Attempt to delete bank code (2: Second bank).", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bank);
    moveToBank(*c, k.bank);
    ASSERT_TRUE(c->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*c), k.shown);
    if (c->box()) c->answer(k.answer);
    dismiss(*c);
    EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), k.left);
  }
}

TEST_P(PartyFormsTest, SearchTakesOnlyTheStarAsAWildcard) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name, Bank_nameE) VALUES (2, '1203', 'Twelve', 'Twelve')");
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name, Bank_nameE) VALUES (3, 'X_Y', 'Under', 'Under')");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  struct Case {
    bool byName;
    const char* typed;
    int found;  // 0: "The specified record number not found."
  };
  const Case cases[] = {
      {false, "12", 2}, {false, "1*3", 2}, {false, "%", 0}, {false, "X_", 3}, {false, "_", 0},
      {false, "9", 0},  {true, "Und", 3},  {true, "T*lve", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    ASSERT_TRUE(b->click("btnFirst_db").ok());
    ASSERT_TRUE(b->click(k.byName ? "mName" : "mID").ok());
    ASSERT_TRUE(b->change("F1", k.typed).ok());
    ASSERT_TRUE(b->click("btnOk").ok());
    if (k.found == 0) {
      EXPECT_EQ(boxText(*b), "The specified record number not found.");
      dismiss(*b);
      continue;
    }
    EXPECT_EQ(boxText(*b), "");
    std::int64_t at = 0;
    TStockBankEdit* form = forms(*b).at(0);
    run(*b, [&](TUniMainModule&) { at = form->Db().field("Bank_id").asInt(); });
    EXPECT_EQ(at, k.found);
  }
}

TEST_P(PartyFormsTest, AFailedStatementOfASaveOrADeleteChangesNothing) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name) VALUES (2, '2', 'Second bank')");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  auto snapshot = [&] {
    std::string all;
    const db::RecordSet rows = sister->query("SELECT Bank_id, Bank_Code, Bank_name FROM Banks ORDER BY Bank_id");
    for (const auto& r : rows.rows())
      for (const db::Value& v : r) all += v.toText() + "|";
    return all;
  };
  const std::string before = snapshot();
  TStockBankEdit* form = forms(*b).at(0);
  // Counts the statements of one save and one delete, then fails each in turn.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    int seen = 0;
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_TRUE(b->change("Bank_name", "Hooked").ok());
    run(*b, [&](TUniMainModule&) {
      form->Connection()->Database().setStatementHook([&](std::string_view) {
        if (++seen == failAt) throw db::Error(db::ErrorKind::General, "injected");
      });
    });
    ASSERT_TRUE(b->click("btnSave_db").ok());
    const bool failed = b->box() != nullptr;
    dismiss(*b);
    run(*b, [&](TUniMainModule&) { form->Connection()->Database().setStatementHook({}); });
    if (!failed) {
      EXPECT_GT(failAt, 2) << "a save runs its checks and its insert";
      EXPECT_EQ(scalar(*sister, "SELECT Bank_id FROM Banks WHERE Bank_name = 'Hooked'"), 3);
      break;
    }
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(b->click("btnCancel_db").ok());
    ASSERT_LT(failAt, 40);
  }
  const std::string saved = snapshot();
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    int seen = 0;
    moveToBank(*b, 3);
    run(*b, [&](TUniMainModule&) {
      form->Connection()->Database().setStatementHook([&](std::string_view) {
        if (++seen == failAt) throw db::Error(db::ErrorKind::General, "injected");
      });
    });
    ASSERT_TRUE(b->click("btnDel_db").ok());
    if (b->box() && b->box()->text.rfind("Attempt", 0) == 0) b->answer(BoxResult::Yes);
    const bool failed = b->box() != nullptr;
    dismiss(*b);
    run(*b, [&](TUniMainModule&) { form->Connection()->Database().setStatementHook({}); });
    if (!failed) {
      EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Hooked'"), 0);
      break;
    }
    EXPECT_EQ(snapshot(), saved);
    ASSERT_TRUE(b->click("btnRefresh").ok());
    ASSERT_LT(failAt, 40);
  }
}

TEST_P(PartyFormsTest, TwoFormsOnTwoDatabasesNeverCrossWriteAndNoPasswordIsSent) {
  auto b = login();
  testsupport::SisterDb one(GetParam(), "stock", dataFolder(*b), "one.db");
  testsupport::SisterDb two(GetParam(), "stock", dataFolder(*b), "two.db");
  linkStock(*b, {entryOf(one, 1, "pass-one-secret"), entryOf(two, 2, "pass-two-secret")});
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  const std::vector<TStockBankEdit*> f = forms(*b);
  ASSERT_EQ(f.size(), 2u);
  // The first form on entry 1, the second on entry 2, through the forms' own controls.
  run(*b, [&](TUniMainModule&) {
    for (int i : {0, 1}) {
      auto* combo = f[i]->findAs<web::ComboBox>("DBList");
      ASSERT_NE(combo, nullptr);
      EXPECT_EQ(combo->items(), (std::vector<std::string>{"1: db1", "2: db2"}));
      for (const std::string& item : combo->items()) EXPECT_EQ(item.find("secret"), std::string::npos);
      combo->setItemIndex(i);
      f[i]->x11SpeedButton1Click();
    }
    for (int i : {0, 1}) {
      f[i]->Db().insert();
      f[i]->Db().setField("Bank_name", i == 0 ? "Only in one" : "Only in two");
      f[i]->Db().post();
    }
  });
  EXPECT_EQ(scalar(*one.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in one'"), 1);
  EXPECT_EQ(scalar(*one.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in two'"), 0);
  EXPECT_EQ(scalar(*two.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in two'"), 1);
  EXPECT_EQ(scalar(*two.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Only in one'"), 0);
}

TEST_P(PartyFormsTest, AFailedConnectLeavesTheFormEmpty) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  TdbConnectionList missing;
  missing.ID = 2;
  missing.ConnName = "gone";
  missing.IsAccess = true;
  missing.AccessDBName = "no-such-file.db";
  linkStock(*b, {entryOf(stock, 1), missing});
  ASSERT_TRUE(openScreen(*b, "StockBankEdit").ok());
  TStockBankEdit* form = forms(*b).at(0);
  auto choose = [&](int index) {
    run(*b, [&](TUniMainModule&) { form->findAs<web::ComboBox>("DBList")->setItemIndex(index); });
  };
  choose(0);
  ASSERT_TRUE(b->click("x11SpeedButton1").ok());
  ASSERT_EQ(boxText(*b), "");
  ASSERT_EQ(forms(*b).size(), 1u);
  std::size_t rows = 0;
  run(*b, [&](TUniMainModule&) { rows = form->Db().recordCount(); });
  EXPECT_EQ(rows, 1u);
  choose(1);
  ASSERT_TRUE(b->click("x11SpeedButton1").ok());
  EXPECT_NE(boxText(*b), "");
  dismiss(*b);
  bool active = true;
  run(*b, [&](TUniMainModule&) { active = form->Db().isActive(); });
  EXPECT_FALSE(active) << "never left on the database before";
}

TEST_P(PartyFormsTest, ThePharmacyFormChecksItsOwnRights) {
  rights = {{"Pharmacy_Bank_Edit", true, false, false, false}};
  auto b = login();
  testsupport::SisterDb pharmacy(GetParam(), "pharmacy", dataFolder(*b));
  run(*b, [&](TUniMainModule& m) {
    m.Setup.ISLinkToPharmacy = true;
    m.Setup.LinkToPharmacyConnStr = ConnListToText({{entryOf(pharmacy, 1)}});
  });
  ASSERT_TRUE(openScreen(*b, "pharmacybankedit").ok());
  ASSERT_EQ(boxText(*b), "");
  ASSERT_TRUE(b->click("x11SpeedButton1").ok());
  ASSERT_EQ(boxText(*b), "");
  // Without Add and Edit the buttons are disabled and the server refuses both.
  EXPECT_FALSE(b->click("btnAdd_db").ok());
  b->change("Bank_name", "Changed");
  b->click("btnSave_db");
  dismiss(*b);
  TPharmacyBankEdit* form = nullptr;
  run(*b, [&](TUniMainModule&) {
    for (web::Form* f : web::Session::current()->forms())
      if (auto* p = dynamic_cast<TPharmacyBankEdit*>(f)) form = p;
  });
  ASSERT_NE(form, nullptr);
  bool refusedAdd = false, refusedEdit = false;
  run(*b, [&](TUniMainModule&) {
    try {
      form->Db().insert();
    } catch (...) {
      refusedAdd = true;
    }
    try {
      form->Db().edit();
    } catch (...) {
      refusedEdit = true;
    }
  });
  dismiss(*b);
  EXPECT_TRUE(refusedAdd);
  EXPECT_TRUE(refusedEdit);
  EXPECT_EQ(scalar(*pharmacy.open(), "SELECT COUNT(*) FROM Banks WHERE Bank_name = 'Changed'"), 0);
}


TEST_P(PartyFormsTest, AFailedCountRefuses) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Banks (Bank_id, Bank_Code, Bank_name) VALUES (2, '2', 'Second bank')");
  linkStock(*b, {entryOf(stock, 1)});
  openConnected(*b);
  TStockBankEdit* form = forms(*b).at(0);
  auto failCounts = [&](const char* table) {
    run(*b, [&](TUniMainModule&) {
      form->Connection()->Database().setStatementHook([table](std::string_view sql) {
        if (sql.find("COUNT(*) FROM " + std::string(table)) != std::string_view::npos)
          throw db::Error(db::ErrorKind::General, "count failed");
      });
    });
  };
  failCounts("Vouchers");
  moveToBank(*b, 2);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_NE(boxText(*b).find("count failed"), std::string::npos) << boxText(*b);
  dismiss(*b);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks WHERE Bank_id = 2"), 1);

  failCounts("Banks");
  ASSERT_TRUE(b->click("btnAdd_db").ok());
  ASSERT_TRUE(b->change("Bank_Code", "2").ok());
  ASSERT_TRUE(b->change("Bank_name", "Duplicate code").ok());
  ASSERT_TRUE(b->click("btnSave_db").ok());
  EXPECT_NE(boxText(*b).find("count failed"), std::string::npos) << boxText(*b);
  dismiss(*b);
  run(*b, [&](TUniMainModule&) { form->Connection()->Database().setStatementHook({}); });
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), 2);
}

TEST_P(PartyFormsTest, TwoSessionsAddingAtOnceGetDistinctNumbers) {
  auto b = login();
  auto c = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  for (web::HeadlessBrowser* x : {b.get(), c.get()}) {
    linkStock(*x, {entryOf(stock, 1)});
    openConnected(*x);
  }
  for (int round = 0; round < 5; ++round) {
    for (web::HeadlessBrowser* x : {b.get(), c.get()}) {
      ASSERT_TRUE(x->click("btnAdd_db").ok());
      ASSERT_TRUE(x->change("Bank_name", "Bank " + std::to_string(round) + (x == b.get() ? "b" : "c")).ok());
    }
    std::thread other([&] { c->click("btnSave_db"); });
    b->click("btnSave_db");
    other.join();
    EXPECT_EQ(boxText(*b), "");
    EXPECT_EQ(boxText(*c), "");
  }
  auto sister = stock.open();
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Banks"), 11);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(DISTINCT Bank_id) FROM Banks"), 11);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(DISTINCT Bank_Code) FROM Banks"), 11);
}

TEST_ON_BOTH_ENGINES(PartyFormsTest);

class VendorFormsTest : public PartyFormsTest {
protected:
  void linkVendors(web::HeadlessBrowser& b, const testsupport::SisterDb& stock) {
    linkStock(b, {entryOf(stock, 1)});
    ASSERT_TRUE(openScreen(b, "StockVendorEdit").ok());
    ASSERT_EQ(boxText(b), "");
    ASSERT_TRUE(b.click("x11SpeedButton1").ok());
    ASSERT_EQ(boxText(b), "");
  }
  TStockVendorEdit* vendorForm(web::HeadlessBrowser& b) {
    TStockVendorEdit* found = nullptr;
    run(b, [&](TUniMainModule&) {
      for (web::Form* f : web::Session::current()->forms())
        if (auto* p = dynamic_cast<TStockVendorEdit*>(f)) found = p;
    });
    return found;
  }
  // Moves the form to the vendor with that number.
  void moveTo(web::HeadlessBrowser& b, int vendor) {
    TStockVendorEdit* form = vendorForm(b);
    ASSERT_NE(form, nullptr);
    run(b, [&](TUniMainModule&) { ASSERT_TRUE(form->Db().locate("Vendor_id", db::Value(vendor))); });
  }
};

TEST_P(VendorFormsTest, ANewVendorIsNumberedAndCodedByTheSave) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  linkVendors(*b, stock);
  struct Case {
    const char* code;
    const char* nameA;
    const char* nameE;
    const char* refusal;
    int number;
  };
  const Case cases[] = {
      {"V-9", "Supplier", "", "", 3},
      {"", "", "Importer", "", 4},
      {"X", " ", "", "Incorrect vendor name.", 0},
      {"Y", "Vendor one", "", "Duplicated record.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(b->click("btnAdd_db").ok());
    ASSERT_TRUE(b->change("Vendor_Code", c.code).ok());
    ASSERT_TRUE(b->change("Vendor_name", c.nameA).ok());
    ASSERT_TRUE(b->change("Vendor_nameE", c.nameE).ok());
    ASSERT_TRUE(b->click("btnSave_db").ok());
    EXPECT_EQ(boxText(*b), c.refusal);
    if (*c.refusal) {
      dismiss(*b);
      ASSERT_TRUE(b->click("btnCancel_db").ok());
      continue;
    }
    const db::RecordSet row = sister->query(
        "SELECT Vendor_Code, User_id, Debits, Credits FROM Vendors WHERE Vendor_id = :N", {{"N", c.number}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.value(0, 0).toText(), std::to_string(c.number)) << "a new vendor's code is its number";
    EXPECT_EQ(row.value(0, 1).asInt(), userId);
    EXPECT_EQ(row.value(0, 2).toText(), row.value(0, 3).toText());
  }
}

TEST_P(VendorFormsTest, DeleteRefusesTheGeneralVendorAndEachUseThenCleansUp) {
  auto b = login();
  testsupport::SisterDb stock(GetParam(), "stock", dataFolder(*b));
  auto sister = stock.open();
  sister->exec("INSERT INTO Vendors (Vendor_id, Vendor_Code, Vendor_name) VALUES (3, '3', 'Three')");
  sister->exec("INSERT INTO Vendors_ledger (Line_id, Vendor_id) VALUES (1, 3)");
  sister->exec("INSERT INTO Vendors_ledger (Line_id, Vendor_id) VALUES (2, 1)");
  sister->exec("INSERT INTO Items (Item_id, Vendor_id) VALUES (1, 3)");
  linkVendors(*b, stock);
  struct Use {
    const char* insert;
    const char* remove;
  };
  const Use uses[] = {
      {"INSERT INTO Purchase_a (Purchase_id, Vendor_id) VALUES (1, 3)", "DELETE FROM Purchase_a"},
      {"INSERT INTO Purchase_Offers_Vend_Req (Offer_id, Vendor_id) VALUES (1, 3)",
       "DELETE FROM Purchase_Offers_Vend_Req"},
      {"INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Vendor_id) VALUES (9, 1, 1, 20240101, 3)",
       "DELETE FROM Trans_a WHERE Trans_type = 9"},
      {"INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Vendor_id) VALUES (9, 1, 20240101, 3)",
       "DELETE FROM Vouchers WHERE Trans_type = 9"},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.insert);
    sister->exec(u.insert);
    moveTo(*b, 3);
    ASSERT_TRUE(b->click("btnDel_db").ok());
    EXPECT_EQ(boxText(*b), "Can't delete this record because it is already deployed.");
    dismiss(*b);
    sister->exec(u.remove);
  }
  moveTo(*b, 0);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_EQ(boxText(*b), "You can't edit or delete general customer.");
  dismiss(*b);
  ASSERT_TRUE(b->change("Vendor_name", "Renamed").ok());
  EXPECT_EQ(boxText(*b), "You can't edit or delete general customer.");
  dismiss(*b);

  // The second clean-up statement fails: the ledger rows stay with the vendor.
  moveTo(*b, 3);
  TStockVendorEdit* form = vendorForm(*b);
  run(*b, [&](TUniMainModule&) {
    form->Connection()->Database().setStatementHook([](std::string_view sql) {
      if (sql.find("UPDATE Items") != std::string_view::npos) throw db::Error(db::ErrorKind::General, "injected");
    });
  });
  ASSERT_TRUE(b->click("btnDel_db").ok());
  EXPECT_EQ(boxText(*b), "Attempt to delete vendor code (3: Three).");
  b->answer(BoxResult::Yes);
  EXPECT_NE(boxText(*b), "");
  dismiss(*b);
  run(*b, [&](TUniMainModule&) { form->Connection()->Database().setStatementHook({}); });
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors_ledger WHERE Vendor_id = 3"), 1);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors WHERE Vendor_id = 3"), 1);

  moveTo(*b, 3);
  ASSERT_TRUE(b->click("btnDel_db").ok());
  b->answer(BoxResult::Yes);
  EXPECT_EQ(boxText(*b), "");
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors WHERE Vendor_id = 3"), 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors_ledger WHERE Vendor_id = 3"), 0);
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Vendors_ledger"), 1) << "another vendor's ledger stays";
  EXPECT_EQ(scalar(*sister, "SELECT COUNT(*) FROM Items WHERE Item_id = 1 AND Vendor_id IS NULL"), 1);
}

TEST_ON_BOTH_ENGINES(VendorFormsTest);

}  // namespace
