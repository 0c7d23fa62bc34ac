// Data-aware controls in headless sessions: they show the current row, and
// what the user types goes through the dataset's states, guards and events.
#include "platform/web/Abandon.h"
#include "platform/web/DataControls.h"
#include "tests/ui/datacontrols/DataFixture.h"

namespace datatest {
namespace {

using web::BoxResult;

// The test and the form share the same dataset objects, so a test can act through the browser and
// look at the dataset's state directly. Each test sets buildMain, makes the app, which uses it to
// build the form, and then opens a browser. What was written is read back from the table with
// stored().
class DataControlsTest : public DataWebTest {
protected:
  // The base creates the dataset, so it can be opened only afterwards.
  void SetUp() override {
    DataWebTest::SetUp();
    lines->open();
  }

  // Memo, amount, posted flag and bank of the current line, a save button
  // that posts and a next button that moves on.
  void build(web::Form& f) {
    f.add<web::DBEdit>("edtMemo", lines.get(), "Memo");
    f.add<web::DBEdit>("edtAmount", lines.get(), "Amount");
    f.add<web::DBCheckBox>("chkPosted", "Posted", lines.get(), "Posted");
    // Bound to the same field as edtMemo, so both controls must show the same text after a move.
    f.add<web::DBMemo>("memMemo", lines.get(), "Memo");
    auto* bank = f.add<web::DBLookupComboBox>("cbBank", lines.get(), "Bank_id");
    // The field stores the bank's key while the list shows its name: key 2 appears as "Bank".
    bank->setList(banks.get(), "Bank_id", "Bank_name");
    f.add<web::DBLabel>("lblAmount", lines.get(), "Amount");
    // The handler only posts. Text typed before the click travels with the click's event and is in
    // the dataset by the time post() runs.
    f.add<web::Button>("btnSave")->clicked().connect([this] { lines->post(); });
    f.add<web::Button>("btnNext")->clicked().connect([this] { lines->next(); });
  }
};

TEST_F(DataControlsTest, ControlsShowTheCurrentRowAndFollowItsMoves) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("edtMemo")->text("value"), "rent");
  EXPECT_EQ(b->find("edtAmount")->text("value"), "1,234.50");
  EXPECT_TRUE(b->find("edtAmount")->flag("numeric")) << "numbers are typed left to right";
  EXPECT_FALSE(b->find("edtMemo")->flag("numeric"));
  EXPECT_EQ(b->find("cbBank")->texts("items"), (std::vector<std::string>{"Cash", "Bank", "Safe"}));
  EXPECT_EQ(b->find("cbBank")->text("value"), "Bank") << "the name of the stored key 2";
  EXPECT_EQ(b->find("lblAmount")->text("caption"), "1,234.50");

  ASSERT_TRUE(b->click("btnNext").ok());
  EXPECT_EQ(b->find("edtMemo")->text("value"), "fuel");
  EXPECT_EQ(b->find("memMemo")->text("value"), "fuel");
  EXPECT_TRUE(b->find("chkPosted")->flag("checked"));
  EXPECT_EQ(b->find("cbBank")->text("value"), "Cash");
}

TEST_F(DataControlsTest, TypedValuesGoThroughTheDataSetAndPost) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  // Typing is kept in the browser until an event is sent, so these three values reach the server
  // together with the click on Save.
  b->type("edtMemo", "office rent");
  b->type("chkPosted", "1");
  b->type("cbBank", "2");  // the third bank: Safe
  ASSERT_TRUE(b->click("btnSave").ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
  EXPECT_EQ(stored("Memo", 1).toText(), "office rent");
  EXPECT_EQ(stored("Posted", 1).asInt(), 1);
  // The list position sent was 2, counted from 0, but what is stored is the key of that bank, 3.
  EXPECT_EQ(stored("Bank_id", 1).asInt(), 3);
  EXPECT_EQ(b->find("cbBank")->integer("index"), 2);
}

// The page tells the server of a bound control's first keystroke ("edit"),
// so Save and Cancel come on while the user is still in the control. The
// keystroke only starts the edit: the text goes with the next event.
TEST_F(DataControlsTest, TheFirstKeystrokeInABoundControlPutsTheRecordIntoEdit) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  for (const char* name : {"edtMemo", "edtAmount", "memMemo"}) {
    SCOPED_TRACE(name);
    auto b = browser();
    ASSERT_EQ(lines->state(), db::DataSetState::Browse);
    // Exactly one event is announced for these text controls, the first keystroke.
    EXPECT_EQ(b->find(name)->text("events"), "edit");
    ASSERT_TRUE(controlEvent(*b, name, {{"type", "edit"}}).ok());
    EXPECT_EQ(lines->state(), db::DataSetState::Edit);
    // The row in the table is untouched, because starting an edit writes nothing.
    EXPECT_EQ(stored("Memo", 1).toText(), "rent");
    EXPECT_EQ(b->find("edtMemo")->text("value"), "rent") << "the keystroke carries no value";
    // Takes the shared dataset back to Browse, which the next control's pass requires at its
    // start.
    lines->cancel();
  }
}

TEST_F(DataControlsTest, TickAndChoiceInBoundControlsAreSentAtOnce) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  // These two have no half-typed state: a tick or a choice is a complete value, so it is sent as a
  // change right away.
  for (const char* name : {"chkPosted", "cbBank"}) {
    const std::string events = b->find(name)->text("events");
    EXPECT_NE(events.find("change"), std::string::npos) << name << ": " << events;
    EXPECT_EQ(events.find("edit"), std::string::npos) << name << ": no keystrokes to announce";
  }
  // The change by itself starts the edit, with no click on Save.
  ASSERT_TRUE(controlEvent(*b, "chkPosted", {{"type", "change"}, {"value", "1"}}).ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Edit);
  lines->cancel();
}

TEST_F(DataControlsTest, AKeystrokeInAControlThatCannotWriteChangesNothing) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  // Set after the page is open, so the control still sends its event and the server has to refuse
  // it with a failed reply.
  lines->setReadOnly(true);
  EXPECT_FALSE(controlEvent(*b, "edtMemo", {{"type", "edit"}}).ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
}

// Each text is typed into the amount, saved and read back with four decimals. The Arabic decimal
// separator U+066B and the thousands separator U+066C are understood as well as the digits: the
// first case reads as 123.5 and the fourth as 1000.
TEST_F(DataControlsTest, ArabicIndicDigitsAreReadAsAsciiDigits) {
  struct Case {
    const char* label;
    const char* typed;
    const char* amount;  // stored afterwards
  } cases[] = {
      {"Arabic-Indic digits and decimal separator", "\u0661\u0662\u0663\u066B\u0665", "123.5000"},
      {"extended Arabic-Indic digits", "\u06F4\u06F0", "40.0000"},
      {"ASCII with grouping", "2,500.25", "2500.2500"},
      {"Arabic thousands separator", "\u0661\u066C\u0660\u0660\u0660", "1000.0000"},
      {"negative", "-\u0667", "-7.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    buildMain = [&](web::Form& f) { build(f); };
    makeApp();
    auto b = browser();
    b->type("edtAmount", c.typed);
    ASSERT_TRUE(b->click("btnSave").ok());
    EXPECT_EQ(stored("Amount", 1).asMoney().toString(), c.amount);
    // The app goes first, because its controls are bound to the dataset that is closed and opened
    // again below.
    app.reset();
    // Amounts are stored as ten-thousandths, so 12345000 puts back 1234.50.
    script("UPDATE Lines SET Amount = 12345000 WHERE Line_id = 1");
    // The dataset is opened anew because the script changed the table behind its back.
    lines->cancel();
    lines->close();
    lines->open();
  }
}

// A typed text that is not a value of its field used to leave the field as it
// was without a word (a letter in an amount kept the old amount, and a Save
// saved it): it is refused with the field's message in the session's
// language, stays in the edit to be corrected and keeps being refused, also
// by a Save, until it is.
TEST_F(DataControlsTest, TypedTextThatIsNoValueIsRefusedUntilCorrected) {
  // The default gives the existing rows a date as well: 20240305 stands for 5 March 2024.
  script("ALTER TABLE Lines ADD COLUMN Due INTEGER NOT NULL DEFAULT 20240305");
  lines->close();
  // This query leaves out Memo and Posted, so the test builds its own form and does not use
  // build().
  lines->setCommandText("SELECT Line_id, Bank_id, Amount, Due FROM Lines ORDER BY Line_id");
  // Makes the integer column a date field. It is set while the dataset is closed, ready for the
  // open that follows.
  lines->setFieldTypes({{"Due", db::FieldType::IntDate}});
  lines->open();
  // Each case pairs a refused text with an accepted one. The limit for amounts lies between
  // 999999999999.99, which is taken, and 1000000000000, which is not. 31/02/2024 names no day,
  // while 29/02/2024 does, because 2024 is a leap year, and is stored as 20240229.
  struct Case {
    const char* label;
    const char* edit;
    const char* column;
    const char* typed;
    bool arabic;
    const char* message;
    const char* corrected;
    const char* stored;  // the column's text once corrected
  } cases[] = {
      {"a letter in an amount", "edtAmount", "Amount", "11a500", false,
       "'11a500' is not a valid floating point value.", "11500", "11500.0000"},
      {"an amount beyond the largest typed one", "edtAmount", "Amount", "1000000000000", false,
       "'1000000000000' is not a valid floating point value.", "999999999999.99", "999999999999.9900"},
      {"a letter in an amount, in Arabic", "edtAmount", "Amount", "11a500", true,
       "'11a500' ليست قيمة رقمية "
       "صحيحة.", "11500", "11500.0000"},
      {"a number that is none", "edtBank", "Bank_id", "2-", false, "'2-' is not a valid integer value.", "3", "3"},
      {"a date that is none", "edtDue", "Due", "31/02/2024", false, "'31/02/2024' is not a valid date.",
       "29/02/2024", "20240229"},
      {"a date that is none, in Arabic", "edtDue", "Due", "1/1x/2024", true,
       "'1/1x/2024' ليس تاريخاً "
       "صحيحاً.", "01/01/2024", "20240101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = stored(c.column, 1).toText();
    // Confirms that the clean-up of the case before has restored the row, so "nothing was saved"
    // is measured against a known value.
    ASSERT_EQ(before, std::string(c.column) == "Amount" ? "1234.5000" : std::string(c.column) == "Due" ? "20240305" : "2");
    buildMain = [&](web::Form& f) {
      // The language is set before the controls are made, so the whole form belongs to an Arabic
      // session.
      if (c.arabic) f.session().setLanguage("ar", true);
      f.add<web::DBEdit>("edtAmount", lines.get(), "Amount");
      f.add<web::DBEdit>("edtBank", lines.get(), "Bank_id");
      f.add<web::DBEdit>("edtDue", lines.get(), "Due");
      f.add<web::Button>("btnSave")->clicked().connect([this] { lines->post(); });
    };
    makeApp();
    auto b = browser();
    b->type(c.edit, c.typed);
    // One refusal is not enough: if the first Save dropped the bad text, a second one would
    // quietly save the old value.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second Save carries the text again
      SCOPED_TRACE(attempt);
      // The request itself succeeds; the refusal is the error box, which has to be answered before
      // the user can go on.
      ASSERT_TRUE(b->click("btnSave").ok());
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->kind, "error");
      EXPECT_TRUE(b->box()->awaited);
      EXPECT_EQ(b->box()->text, c.message);
      EXPECT_EQ(b->box()->rightToLeft, c.arabic);
      EXPECT_EQ(b->find(c.edit)->text("value"), c.typed) << "the typed text stays on screen";
      EXPECT_EQ(stored(c.column, 1).toText(), before) << "nothing was saved";
      ASSERT_TRUE(b->answer(BoxResult::Ok).ok());
      EXPECT_EQ(b->focusedName(), c.edit) << "the keyboard goes back to the refused text";
    }
    b->type(c.edit, c.corrected);
    ASSERT_TRUE(b->click("btnSave").ok());
    // The text after << is evaluated only when the comparison fails, that is, when there is a box
    // to read from.
    EXPECT_EQ(b->box(), nullptr) << b->box()->text;
    const db::Value now = stored(c.column, 1);
    // An amount comes from the table as its whole number of ten-thousandths, so it is turned into
    // money before comparing. The other columns compare as plain text.
    EXPECT_EQ(std::string(c.column) == "Amount" ? now.asMoney().toString() : now.toText(), c.stored);
    app.reset();
    script("UPDATE Lines SET Bank_id = 2, Amount = 12345000, Due = 20240305 WHERE Line_id = 1");
    lines->cancel();
    lines->close();
    lines->open();
  }
}

// A dataset whose rows may not be edited, as the form datasets refuse
// posted rows.
class GuardedLines : public db::DataSet {
public:
  using db::DataSet::DataSet;
  bool refuse = true;

protected:
  // Throwing Abandon gives up the edit without a message of its own. The dataset stays in Browse,
  // and the request still ends with an ok reply.
  void guardEdit() override {
    if (refuse) throw web::Abandon();
  }
};

TEST_F(DataControlsTest, AGuardThatRefusesKeepsTheFieldAndTheControlShowsItAgain) {
  // The dataset takes a function that returns the connection, not the connection itself.
  auto guarded = std::make_unique<GuardedLines>([this]() -> db::Connection& { return *conn; });
  guarded->setCommandText("SELECT Line_id, Memo FROM Lines ORDER BY Line_id");
  guarded->open();
  buildMain = [&](web::Form& f) {
    f.add<web::DBEdit>("edtMemo", guarded.get(), "Memo");
    f.add<web::Button>("btnSave")->clicked().connect([&] { guarded->post(); });
  };
  makeApp();
  auto b = browser();
  // The typed text goes with the click on Save, so the guard refuses it during that request,
  // before the button's post().
  b->type("edtMemo", "changed");
  const web::Reply r = b->click("btnSave");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(guarded->state(), db::DataSetState::Browse);
  EXPECT_EQ(stored("Memo", 1).toText(), "rent");
  // The control must not keep the refused text; it goes back to what the row holds.
  EXPECT_EQ(b->find("edtMemo")->text("value"), "rent") << r.body;
  // The form's controls point to the dataset, which is a local of this test, so the app has to go
  // before it does.
  app.reset();
}

TEST_F(DataControlsTest, FieldsThatCannotBeWrittenRefuseTyping) {
  lines->close();
  // The field is added while the dataset is closed, and the handler that fills it is in place
  // before the dataset opens.
  lines->addCalculatedField("Twice", db::FieldType::Money);
  // Adds the amount to itself: 1234.50 becomes 2469.00, shown as "2,469.00".
  lines->events().onCalcFields = [](db::DataSet& ds) { ds.setField("Twice", ds.field("Amount").asMoney() + ds.field("Amount").asMoney()); };
  lines->open();
  buildMain = [&](web::Form& f) {
    f.add<web::DBEdit>("edtTwice", lines.get(), "Twice");
    f.add<web::Button>("btnSave")->clicked().connect([this] { lines->post(); });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("edtTwice")->text("value"), "2,469.00");
  b->type("edtTwice", "5");
  ASSERT_TRUE(b->click("btnSave").ok());
  // Typing into a calculated field does not even start an edit, so post() has nothing to save and
  // the control shows the computed value again.
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
  EXPECT_EQ(b->find("edtTwice")->text("value"), "2,469.00");
}

}  // namespace
}  // namespace datatest
