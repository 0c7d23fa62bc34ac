// Tx60DataStore: control properties kept in the program INI file between
// runs, and the entries of controls that are gone.
#include "components/Utils.h"
#include "components/X11Controls.h"
#include "components/X60DataStore.h"
#include "platform/web/Abandon.h"
#include "platform/web/Controls.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The form's name serves as the INI section and each control's name as the key. A new Screen
// always starts from the values given here (text "Cash", box ticked), so other values seen after a
// read must have come from the file.
struct Screen {
  web::Panel form{"AccountsForm"};
  web::Edit* name = form.add<web::Edit>("edtName", "Cash");
  web::CheckBox* active = form.add<web::CheckBox>("chkActive", "Active", true);
  web::RadioGroup* order = form.add<web::RadioGroup>("rgOrder", "Order");
  web::Edit* width = form.add<web::Edit>("edtWidth");
  Screen() { order->setItems({"By number", "By name"}); }
};

class DataStoreTest : public ::testing::Test {
protected:
  testsupport::TempDir home;
  // The paths must be set before any ReadIni, WriteIni or store call. Each test gets its own
  // temporary folder, so entries written by one test can't be read by another.
  void SetUp() override { InitLibraryPaths(home.path()); }
};

TEST_F(DataStoreTest, PropertiesSurviveARun) {
  {
    // The inner block plays the first run: store and controls are destroyed at its end, and only
    // the INI file carries over to the second run below.
    Screen s;
    Tx60DataStore store("x60DataStore", s.form);
    store.AddControl(s.name, "Text");
    store.AddControl(s.active, "Checked");
    store.AddControl(s.order, "ItemIndex");
    store.AddControl(s.width, "Width");
    // Quotes, a semicolon and spaces could be mistaken for INI syntax, and the text has to come
    // back unchanged.
    s.name->setText("Bank 'main'; branch");
    s.active->setChecked(false);
    s.order->setItemIndex(1);
    s.width->setWidth(240);
    store.DataWrite();
  }
  // Reading the file directly shows the stored form: a check box is kept as the word "False" and
  // an item index as digits.
  EXPECT_EQ(ReadIni("AccountsForm", "edtName", ""), "Bank 'main'; branch");
  EXPECT_EQ(ReadIni("AccountsForm", "chkActive", ""), "False");
  EXPECT_EQ(ReadIni("AccountsForm", "rgOrder", ""), "1");

  Screen s;
  Tx60DataStore store("x60DataStore", s.form);
  store.AddControl(s.name, "Text");
  // The lower-case "checked" must select the same property as "Checked" in the first run.
  store.AddControl(s.active, "checked");
  store.AddControl(s.order, "ItemIndex");
  store.AddControl(s.width, "Width");
  store.DataRead();
  EXPECT_EQ(s.name->text(), "Bank 'main'; branch");
  EXPECT_FALSE(s.active->isChecked());
  EXPECT_EQ(s.order->itemIndex(), 1);
  EXPECT_EQ(s.width->width(), 240);
  // The control is found whatever the case of its name, and the result keeps its type: a string
  // for Text, the number 1 for ItemIndex.
  EXPECT_EQ(store.ReadItemData("EDTNAME"), db::Value("Bank 'main'; branch"));
  EXPECT_EQ(store.ReadItemData("rgOrder"), db::Value(1));
}

// A typed edit given a data store keeps its text there without further setup.
TEST_F(DataStoreTest, ATypedEditGivenADataStoreKeepsItsText) {
  {
    web::Panel form{"VoucherForm"};
    auto* amount = form.add<Tx60Edit>("edtAmount");
    Tx60DataStore store("x60DataStore", form);
    // Handing over the store also registers the edit, which is why Count is 1 without an
    // AddControl call.
    amount->Set_DataStore(&store);
    EXPECT_EQ(amount->_DataStore(), &store);
    EXPECT_EQ(store.Count(), 1u);
    amount->setText("1250.75");
    store.DataWrite();
  }
  EXPECT_EQ(ReadIni("VoucherForm", "edtAmount", ""), "1250.75");
  web::Panel form{"VoucherForm"};
  auto* amount = form.add<Tx60Edit>("edtAmount");
  Tx60DataStore store("x60DataStore", form);
  amount->Set_DataStore(&store);
  store.DataRead();
  EXPECT_EQ(amount->text(), "1250.75");
}

TEST_F(DataStoreTest, BadValuesAndUnknownNames) {
  // The two bad entries belong to controls added before edtName, so its good value arrives only if
  // DataRead carries on past both failures.
  WriteIni("AccountsForm", "chkActive", "Maybe");
  WriteIni("AccountsForm", "rgOrder", "x1");
  WriteIni("AccountsForm", "edtName", "Read after a bad entry");
  Screen s;
  Tx60DataStore store("x60DataStore", s.form);
  store.AddControl(s.active, "Checked");
  store.AddControl(s.order, "ItemIndex");
  store.AddControl(s.name, "Text");
  store.DataRead();
  EXPECT_TRUE(s.active->isChecked()) << "an unknown enumeration name is ignored";
  EXPECT_EQ(s.order->itemIndex(), -1) << "a malformed number fails that entry only";
  EXPECT_EQ(s.name->text(), "Read after a bad entry");

  struct Case {
    const char* label;
    std::function<void()> call;
  } cases[] = {
      {"a property of no accepted kind", [&] { store.AddControl(s.name, "Items"); }},
      {"ReadItemData of an unknown control", [&] { store.ReadItemData("edtNothing"); }},
      {"SetData of an unknown control", [&] { store.SetData("edtNothing", db::Value("x")); }},
  };
  // Count is still 3 after the loop, so the refused AddControl leaves no half-made entry behind.
  for (const Case& c : cases) EXPECT_THROW(c.call(), web::Abandon) << c.label;
  EXPECT_EQ(store.Count(), 3u);
}

TEST_F(DataStoreTest, SectionAndEntriesOfControlsThatAreGone) {
  Screen s;
  Tx60DataStore store("x60DataStore", s.form);
  store.SetSectionName("Saved");
  EXPECT_EQ(store.SectionName(), "Saved");
  // A blank section name restores the default, the name of the form.
  store.SetSectionName(" ");
  EXPECT_EQ(store.SectionName(), "AccountsForm");

  store.AddControl(s.name, "Text");
  store.AddControl(s.width, "Text");
  store.SetData("edtWidth", db::Value("12"));
  EXPECT_EQ(s.width->text(), "12");
  // removeChild passes ownership to the test, and the reset destroys the control while the store
  // still has an entry for it. The next DataWrite must notice this, drop the entry (Count goes
  // from 2 to 1) and write no key for it.
  std::unique_ptr<web::Control> removed = s.form.removeChild(s.width);
  removed.reset();
  store.DataWrite();
  EXPECT_EQ(store.Count(), 1u) << "the entry of a destroyed control is dropped";
  EXPECT_EQ(ReadIni("AccountsForm", "edtWidth", "none"), "none");
  store.DeleteControl("EDTNAME");
  EXPECT_EQ(store.Count(), 0u);
}

}  // namespace
