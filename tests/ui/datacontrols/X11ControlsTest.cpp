// The library's edit and label controls: typed readings and writings, the
// typed-input rules checked on the server, fixed widths, the bilingual label
// and field label, and the edit with a button and a hot key.
#include <cmath>

#include "components/X11Controls.h"
#include "tests/ui/datacontrols/DataFixture.h"

namespace datatest {
namespace {

using web::BoxResult;

// Checks the conversions and edit controls directly in the plain tests, and through a headless
// browser in the fixture tests. A fixture test assigns buildMain, calls makeApp, opens a browser,
// sends events, then compares the client's node with the control object on the server. The
// builders capture locals and the loop's case by reference and hand out control pointers, so the
// looping tests end a round with app.reset() before the next builder is set.
TEST(TypedReadings, TextAsValues) {
  struct Case {
    const char* text;
    std::int64_t asInteger;
    double asFloat;
  } cases[] = {
      {"12", 12, 12.0},
      {"abc", 0, 0.0},
      {"", 0, 0.0},
      {"  -7 ", -7, -7.0},
      {"\u0661\u0662", 12, 12.0},
      {"\u06F3\u066B\u06F2\u06F5", 0, 3.25},
      {"1.5", 0, 1.5},
      {"99999999999999999999", 0, 1e20},
  };
  // The integer reading does not truncate: "1.5" reads as 0, not 1, while the float reading gives
  // 1.5. Twenty nines exceed the 64-bit range and read as integer 0, yet the float reading still
  // gives 1e20. Text that is no number reads as 0 in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextAsInteger(c.text), c.asInteger);
    EXPECT_DOUBLE_EQ(TextAsFloat(c.text), c.asFloat);
  }
}

TEST(TypedReadings, DatesReadAndWrittenInTheDayMonthYearForm) {
  struct Case {
    const char* text;
    bool withTime;
    double days;  // day count from 1899-12-30
  } cases[] = {
      {"30/12/1899", false, 0.0},
      {"01/01/1900", false, 2.0},
      {"25/12/2024", false, 45651.0},
      {"25/12/2024 18:00:00", true, 45651.75},
      {"31/02/2024", false, 0.0},
      {"not a date", false, 0.0},
  };
  // Whole days count from the base date, so 1 January 1900 is 2, and 18:00 adds 18/24 = 0.75. A
  // date that does not exist, such as 31 February, also reads as 0, the same value as the base
  // date itself, so 0 alone cannot tell the two apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(TextAsDateTime(c.text, c.withTime), c.days);
  }
  EXPECT_EQ(DateTimeAsText(45651.0, false), "25/12/2024");
  EXPECT_EQ(DateTimeAsText(45651.75, true), "25/12/2024 18:00:00");
  EXPECT_EQ(DateTimeAsText(0.0, false), "") << "the value 0 empties the edit";
  // A value that is not a number becomes a marker text rather than an exception; SetAsFloat does
  // the same for infinity.
  EXPECT_EQ(DateTimeAsText(NAN, false), "#Error#");
}

TEST(TypedReadings, EditsWriteTheirTypedValues) {
  Tx11Edit e("edtA");
  e.SetAsInteger(-42);
  EXPECT_EQ(e.text(), "-42");
  e.SetAsFloat(2.5);
  EXPECT_EQ(e.text(), "2.5");
  e.SetAsFloat(INFINITY);
  EXPECT_EQ(e.text(), "#Error#");
  e.SetAsDate(45651.0);
  EXPECT_EQ(e.AsDate(), 45651.0);
  e.SetAsDate(0);
  EXPECT_TRUE(e.IsEmpty());
  e.setText("   ");
  EXPECT_TRUE(e.IsEmpty());

  Tx60Edit h("edtH");
  h.setText("255");
  // The edit's text stays decimal and hex is only a view of it: 255 is 15*16 + 15, so FF. Writing
  // "1f", in lower case, stores 1*16 + 15 = 31.
  EXPECT_EQ(h.AsHex(), "FF");
  h.SetAsHex("1f");
  EXPECT_EQ(h.text(), "31");
  EXPECT_EQ(h.About(), "v7.2013-10-25");
}

TEST(TypedReadings, FixedSizeDecidesTheWidth) {
  struct Case {
    std::int32_t fixedSize;
    int asked;
    int width;
  } cases[] = {{1, 500, 101}, {3, 50, 309}, {6, 10, 621}, {0, 250, 250}, {7, 77, 77}};
  // The tested sizes 1, 3 and 6 follow 104 * size - 3, for example 3 * 104 - 3 = 309, and override
  // the width asked for afterwards. Sizes 0 and 7 leave the asked width in force.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixedSize);
    Tx11Edit e("edt");
    e.Set_FixedSize(c.fixedSize);
    e.SetWidth(c.asked);
    EXPECT_EQ(e.width(), c.width);
  }
  EXPECT_EQ(Tx60Edit("e").width(), 93);
  // The low byte of the number is red and the high byte is blue, so the bytes swap places in CSS:
  // 0x800000 is dark blue. 13168890 is 0xC8F0FA and becomes #faf0c8.
  EXPECT_EQ(ColorToCss(0x800000), "#000080");
  EXPECT_EQ(ColorToCss(13168890), "#faf0c8");
}

class X11ControlsTest : public DataWebTest {};

// Typed input is checked again on the server: what the browser let through
// but the entry kind does not take is refused and the edit keeps its text.
TEST_F(X11ControlsTest, TypedInputRulesHoldOnTheServer) {
  struct Case {
    const char* label;
    TxDataEntry entry;
    const char* before;
    const char* typed;
    const char* after;
  } cases[] = {
      {"integer edit holding 12 refuses a minus", DeInteger, "12", "12-", "12"},
      {"empty integer edit takes a leading minus", DeInteger, "", "-5", "-5"},
      {"float edit refuses a second point", DeFloat, "1.5", "1.5.", "1.5"},
      {"Arabic-Indic digits become ASCII", DeInteger, "", "\u0664\u0662", "42"},
      {"Arabic decimal separator becomes a point", DeFloat, "", "\u0663\u066B\u0661", "3.1"},
      {"anything goes in a free edit", DeAnything, "", "a-1..", "a-1.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Tx11Edit* edit = nullptr;
    buildMain = [&](web::Form& f) {
      edit = f.add<Tx11Edit>("edtN");
      edit->Set_DataEntry(c.entry);
      edit->setText(c.before);
      f.add<web::Button>("btnGo");
    };
    makeApp();
    auto b = browser();
    // The numeric flag is set for integer and float edits alike; the free edit goes without it.
    EXPECT_EQ(b->find("edtN")->flag("numeric"), c.entry != DeAnything);
    b->type("edtN", c.typed);
    // The button has no handler. Its click gives the server an event after the typing, and a
    // refused text must not make that event fail.
    ASSERT_TRUE(b->click("btnGo").ok());
    EXPECT_EQ(edit->text(), c.after);
    // The browser must show the kept or converted text too, or the page and the server would
    // disagree after a refusal.
    EXPECT_EQ(b->find("edtN")->text("value"), c.after);
    app.reset();
  }
}

TEST_F(X11ControlsTest, LeavingAnEditThatIsNoNumberShowsIncorrectNumber) {
  struct Case {
    TxDataEntry entry;
    const char* typed;
    bool refused;
  } cases[] = {{DeInteger, "-", true},
               {DeInteger, "99999999999999999999", true},
               {DeInteger, "-12", false},
               {DeFloat, ".", true},
               {DeFloat, "2.", false}};
  // These texts use characters their entry kind accepts, but a lone sign or point is not yet a
  // number, and twenty nines overflow an integer. "2." does pass as a float.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    int changes = 0;
    buildMain = [&](web::Form& f) {
      auto* e = f.add<Tx11Edit>("edtN");
      e->Set_DataEntry(c.entry);
      e->changed().connect([&] { ++changes; });
    };
    makeApp();
    auto b = browser();
    // The page must be told to send change events, because the number check on leaving depends on
    // one arriving.
    EXPECT_NE(b->find("edtN")->text("events").find("change"), std::string::npos);
    ASSERT_TRUE(b->change("edtN", c.typed).ok());
    if (c.refused) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, "Incorrect number.");
      // A refused value stops before the changed signal, so handlers do not see text that is no
      // number.
      EXPECT_EQ(changes, 0);
    } else {
      EXPECT_EQ(b->box(), nullptr);
      EXPECT_EQ(changes, 1);
    }
    app.reset();
  }
}

TEST_F(X11ControlsTest, EnabledStateSetsTheBackground) {
  Tx11Edit* edit = nullptr;
  buildMain = [&](web::Form& f) {
    edit = f.add<Tx11Edit>("edtN");
    // 0x0000FF has only its low byte set, which is red, hence #ff0000 once the edit is disabled.
    edit->Set_ColorDisabled(0x0000FF);
    f.add<web::Button>("btnOff")->clicked().connect([&] { edit->setEnabled(false); });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("edtN")->text("bg"), "#ffffff");
  EXPECT_EQ(b->find("edtN")->text("font"), "Microsoft Sans Serif");
  EXPECT_EQ(b->find("edtN")->integer("fontSize"), 8);
  EXPECT_EQ(b->find("edtN")->integer("width"), 101);
  EXPECT_EQ(b->find("edtN")->integer("height"), 21);
  ASSERT_TRUE(b->click("btnOff").ok());
  EXPECT_EQ(b->find("edtN")->text("bg"), "#ff0000");
}

TEST_F(X11ControlsTest, LabelsShowTheSideOfTheFormsReadingOrder) {
  // Literals give one row holding both names without touching the tables, so each side of the
  // label has its own text to show.
  auto users = makeDataSet("SELECT 'علي' AS User_name, 'Ali' AS User_name_e");
  users->open();
  struct Case {
    const char* label;
    bool arabic;
    const char* caption;
    const char* font;
    const char* name;
  } cases[] = {{"right to left", true, "الحساب", "Arial", "علي"}, {"left to right", false, "Account", "Tahoma", "Ali"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    buildMain = [&](web::Form& f) {
      // The language is set before the labels are added, so they are built under the session's
      // final reading order.
      if (c.arabic) f.session().setLanguage("ar", true);
      auto* l = f.add<Tx11CustomLabel>("lblAcc");
      TxFont arabic;
      arabic.Name = "Arial";
      l->Set_Font_a(arabic);
      l->Set_Caption_a("الحساب");
      l->Set_Caption_e("Account");
      auto* blank = f.add<Tx11CustomLabel>("lblBlank");
      blank->Set_Caption_e("Kept");
      auto* t = f.add<Tx11dbText>("txtUser");
      t->SetDataSource(users.get());
      t->Set_DataField_a("User_name");
      t->Set_DataField_e("User_name_e");
    };
    makeApp();
    auto b = browser();
    EXPECT_EQ(b->find("lblAcc")->text("caption"), c.caption);
    EXPECT_EQ(b->find("lblAcc")->text("font"), c.font);
    EXPECT_EQ(b->find("lblAcc")->text("dir"), c.arabic ? "rtl" : "ltr");
    EXPECT_EQ(b->find("lblAcc")->text("bg"), "#faf0c8");
    EXPECT_EQ(b->find("lblBlank")->text("caption"), "Kept") << "a blank Arabic caption leaves the shown one";
    EXPECT_EQ(b->find("txtUser")->text("caption"), c.name);
    // The form must go before users, a local of this test that txtUser is bound to. TearDown runs
    // after the local is destroyed, which would be too late.
    app.reset();
  }
}

TEST_F(X11ControlsTest, ComboEditButtonAndHotKeyFireTheButtonEvenWhenHidden) {
  int clicks = 0;
  buildMain = [&](web::Form& f) {
    auto* e = f.add<Tx60ComboEdit>("edtChoice");
    e->Set_HotKey("F3");
    e->_OnButtonClick().connect([&] { ++clicks; });
    f.add<web::Button>("btnHide")->clicked().connect([e] { e->setVisible(false); });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(controlEvent(*b, "edtChoice", {{"type", "button"}}).ok());
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(b->click("btnHide").ok());
  // Hiding the control stops clicks on its button but not its hot key, so the count goes from 1 to
  // 2 here. The node stays in the client's tree, otherwise controlEvent would throw below.
  ASSERT_TRUE(b->key("F3").ok());
  EXPECT_EQ(clicks, 2);
  ASSERT_TRUE(b->key("F3", true).ok());
  EXPECT_EQ(clicks, 2) << "Shift+F3 is another key";
  EXPECT_EQ(controlEvent(*b, "edtChoice", {{"type", "button"}}).status, "refused") << "a hidden button takes no clicks";
}

}  // namespace
}  // namespace datatest
