// Edits bound by hints, picker formats, upload captions, locked edits,
// lookup combo lists and declared field types.
#include "core/session/FormPrepFields.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/session/MainModule.h"
#include "platform/db/Connection.h"
#include "tests/ui/web/WebFixture.h"

namespace {

// ---- data edits bound by their hints ------------------------------------------

TEST(BindEditsToHints, OnlyDataEditsWithoutFieldTakeTheirHint) {
  struct Case {
    const char* label;
    const char* field;  // before
    const char* hint;
    const char* expected;  // field after
  };
  const Case cases[] = {
      {"empty field, hint given", "", "Bank_name", "Bank_name"},
      {"field already set", "Memo", "Bank_name", "Memo"},
      {"empty field, empty hint", "", "", ""},
  };
  web::Form form("frm", "TForm");
  // No connection and never opened: binding sets only the link between edit and field, so the
  // dataset serves as a pointer to compare with.
  db::DataSet ds;
  std::vector<web::DBEdit*> edits;
  for (const Case& c : cases) {
    // The number of edits so far makes the names edt0, edt1 and edt2, which keeps them unique in
    // the form.
    auto* e = form.add<web::DBEdit>(std::string("edt") + std::to_string(edits.size()), &ds, c.field);
    e->setHint(c.hint);
    edits.push_back(e);
  }
  // A plain edit has a hint but no link to a field; the call has to pass over it.
  auto* plain = form.add<web::Edit>("edtPlain");
  plain->setHint("Bank_name");
  // The memo does have a link, and an empty field with a hint, just like the first case. It stays
  // unbound because of its type alone.
  auto* memo = form.add<web::DBMemo>("memNotes", &ds, "");
  memo->setHint("Notes");

  BindEditsToHints(form);
  // The edits were added in the order of the cases, so the index fits both.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(edits[i]->link().field(), cases[i].expected);
    EXPECT_EQ(edits[i]->link().dataSet(), &ds) << "the dataset is kept";
  }
  EXPECT_EQ(memo->link().field(), "") << "only data edits are bound";
}

// ---- picker formats -------------------------------------------------------------

TEST(PickerFormats, SeparatorAndAmPmFromSettings) {
  struct Case {
    const char* label;
    const char* dateFormat;
    const char* separator;
    bool amPm;
    const char* date;  // expected formats
    const char* time;
  };
  const Case cases[] = {
      {"dash separator, 24 hours", "dd/mm/yyyy", "-", false, "dd-mm-yyyy", "HH:mm"},
      {"dot separator, AM/PM", "yyyy/mm/dd", ".", true, "yyyy.mm.dd", "HH:mm AM"},
      {"slash kept as slash", "dd/mm/yyyy", "/", false, "dd/mm/yyyy", "HH:mm"},
      {"no slash to replace", "dd-mm-yyyy", ".", true, "dd-mm-yyyy", "HH:mm AM"},
      {"two-character separator", "dd/mm/yy", " / ", false, "dd / mm / yy", "HH:mm"},
  };
  // Only slashes give way to the separator: "dd/mm/yyyy" with "-" becomes "dd-mm-yyyy", while
  // "dd-mm-yyyy" with "." stays as it is. The separator may be longer than one character. The time
  // format depends on the AM/PM flag alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TSetupDataRec s;
    s.DateFormat = c.dateFormat;
    s.DateSeparator = c.separator;
    s.TimeAM_PM = c.amPm;
    EXPECT_EQ(PickerDateFormat(s), c.date);
    EXPECT_EQ(PickerTimeFormat(s), c.time);

    // Made with the opposite kind, as is the time picker below, so that the checks of kind() can
    // pass only if the setup has changed it.
    web::DateTimePicker datePicker("dtp", web::PickerKind::Time);
    SetupDateTimePicker(datePicker, true, s);
    EXPECT_EQ(datePicker.kind(), web::PickerKind::Date);
    EXPECT_EQ(datePicker.format(), c.date);

    web::DateTimePicker timePicker("tmp", web::PickerKind::Date);
    SetupDateTimePicker(timePicker, false, s);
    EXPECT_EQ(timePicker.kind(), web::PickerKind::Time);
    EXPECT_EQ(timePicker.format(), c.time);
  }
}

TEST(PickerFormats, PickersShowTheirValueInTheSettingsFormat) {
  TSetupDataRec s;
  s.DateFormat = "dd/mm/yyyy";
  s.DateSeparator = "-";
  s.TimeAM_PM = true;
  web::DateTimePicker date("dtp");
  SetupDateTimePicker(date, true, s);
  // A day and a month of one digit show the padding to 07 and 03, and being different they would
  // reveal a swap.
  date.setDate(std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{7}});
  EXPECT_EQ(date.text(), "07-03-2026");

  web::DateTimePicker time("tmp");
  SetupDateTimePicker(time, false, s);
  time.setTime(web::TimeOfDay{14, 5});
  // 14:05 is shown as 14 - 12 = 2, padded to 02. The "AM" in the format marks the place of the
  // half of the day, so an afternoon time shows PM there.
  EXPECT_EQ(time.text(), "02:05 PM");
  s.TimeAM_PM = false;
  // The same picker is set up a second time. Its value stays, and only the way it is written
  // changes.
  SetupDateTimePicker(time, false, s);
  EXPECT_EQ(time.text(), "14:05");
}

// ---- upload captions ---------------------------------------------------------------

TEST(UploadCaptions, BothLanguages) {
  struct Case {
    const char* label;
    // A pointer to the member, so that one row of the table can check the same caption in both the
    // English and the Arabic set.
    std::string web::UploadCaptions::*item;
    const char* english;
    const char* arabic;
  };
  const Case cases[] = {
      {"title and upload button", &web::UploadCaptions::title, "Upload", "تحميل"},
      {"browse", &web::UploadCaptions::browse, "Browse", "اختيار"},
      {"cancel", &web::UploadCaptions::cancel, "Cancel", "الغاء"},
      {"no file chosen", &web::UploadCaptions::noFile, "Please Select a File", "من فضلك اختر الملف"},
      {"waiting", &web::UploadCaptions::waiting, "Please Wait", "من فضلك الانتظار"},
      {"processing", &web::UploadCaptions::processing, "Processing...", "جارى الاجراء"},
      {"failed", &web::UploadCaptions::failed, "Upload Error", "خطأ فى التحميل"},
      {"uploading", &web::UploadCaptions::uploading, "Uploading...", "جارى التحميل"},
  };
  const web::UploadCaptions en = FileUploadCaptions(false);
  const web::UploadCaptions ar = FileUploadCaptions(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(en.*c.item, c.english);
    EXPECT_EQ(ar.*c.item, c.arabic);
  }
  EXPECT_FALSE(ar.tooLarge.empty()) << "the refusal texts are kept";
  // The two sets must differ here too, so the Arabic one can't simply carry the English refusal.
  EXPECT_NE(ar.tooLarge, en.tooLarge);
}

TEST(UploadCaptions, DetachedUploadTakesEnglish) {
  // The control belongs to no form and so has no session to take a language from; English is the
  // fallback.
  web::FileUpload upload("upl");
  web::UploadCaptions odd;
  // A caption set beforehand shows that the localizing overwrites what it finds and doesn't only
  // fill empty texts.
  odd.title = "x";
  upload.setCaptions(odd);
  LocalizeFileUpload(upload);
  EXPECT_EQ(upload.captions().title, "Upload");
  EXPECT_EQ(upload.captions().noFile, "Please Select a File");
}

// ---- enabled and locked edits ----------------------------------------------------

TEST(SetEditsEnabled, EditsLockOtherControlsDisable) {
  web::Form form("frm", "TForm");
  db::DataSet ds;
  auto* plain = form.add<web::Edit>("edtName");
  auto* data = form.add<web::DBEdit>("edtAmount", &ds, "Amount");
  auto* button = form.add<web::Button>("btnOK");
  auto* combo = form.add<web::ComboBox>("cbKind");
  // The null entry is deliberate: a list of controls may contain one, and the call has to skip it.
  const std::vector<web::Control*> controls{plain, data, button, combo, nullptr};

  struct Case {
    const char* label;
    bool enabled;
    bool editReadOnly;
    const char* editClass;
  };
  const Case cases[] = {
      {"disabled", false, true, "edit-locked"},
      {"enabled again", true, false, "edit-open"},
  };
  // Both cases work on the same controls. The second therefore checks that unlocking undoes the
  // first, including the style class.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetEditsEnabled(controls, c.enabled);
    // The cast gives both entries the type web::Edit*, without which the type of the braced list
    // can't be deduced.
    for (web::Edit* e : {plain, static_cast<web::Edit*>(data)}) {
      SCOPED_TRACE(e->name());
      EXPECT_EQ(e->isReadOnly(), c.editReadOnly);
      EXPECT_EQ(e->styleClass(), c.editClass);
      // Edits are locked by making them read-only, not by disabling them as happens to the button
      // and the combo.
      EXPECT_TRUE(e->isEnabled()) << "a locked edit can still be read";
    }
    EXPECT_EQ(button->isEnabled(), c.enabled);
    EXPECT_EQ(combo->isEnabled(), c.enabled);
    EXPECT_EQ(combo->styleClass(), "") << "only edits get the edit classes";
  }
}

// ---- declared field types ----------------------------------------------------------

TEST(AddDataSetField, ClassChosenForTheEngine) {
  struct Case {
    const char* label;
    const char* accessClass;
    const char* serverClass;
    bool fileEngine;
    std::optional<db::FieldType> type;  // nullopt: nothing declared
    const char* className;
    // The declared width of 40 is passed in each case but expected back only for the two string
    // classes; the others have size 0.
    int size;
  };
  const Case cases[] = {
      {"file engine: access class", "TWideStringField", "TMemoField", true, db::FieldType::Text,
       "TWideStringField", 40},
      {"server engine: server class", "TWideStringField", "TMemoField", false, db::FieldType::Text, "TMemoField", 0},
      {"server engine, wide text without server class", "TWideStringField", "", false, db::FieldType::Text,
       "TStringField", 40},
      {"server engine, other class without server class", "TIntegerField", "", false, db::FieldType::Integer,
       "TIntegerField", 0},
      {"file engine ignores server class", "TBooleanField", "TIntegerField", true, db::FieldType::Flag,
       "TBooleanField", 0},
      {"word", "TWordField", "", true, db::FieldType::Integer, "TWordField", 0},
      {"small integer, letter case ignored", "tsmallintfield", "", true, db::FieldType::Integer, "TSmallintField",
       0},
      {"wide memo", "TWideMemoField", "", true, db::FieldType::Text, "TWideMemoField", 0},
      {"unknown class", "TFloatField", "", true, std::nullopt, "", 0},
      {"unknown server class", "TIntegerField", "TGuidField", false, std::nullopt, "", 0},
  };
  // The file engine takes the access class and ignores the server class. The server engine takes
  // the server class, or the access class if that is empty, and then TWideStringField becomes
  // TStringField. An unknown class gives nothing, even when the class for the other engine is a
  // known one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    db::DataSet ds;
    const auto got = AddDataSetField(ds, "tbl", "Bank_name", 40, c.accessClass, c.serverClass, c.fileEngine);
    // Must stop the test on a mismatch, since both optionals are read below.
    ASSERT_EQ(got.has_value(), c.type.has_value());
    if (!got) {
      // A refused declaration leaves no trace in the dataset.
      EXPECT_TRUE(ds.fieldTypes().empty());
      continue;
    }
    EXPECT_EQ(got->type, *c.type);
    EXPECT_EQ(got->className, c.className);
    EXPECT_EQ(got->size, c.size);
    EXPECT_EQ(got->componentName, "tblBank_name");
    // Declared as "Bank_name" and looked up in lower and then upper case: the keys of the map
    // ignore case.
    ASSERT_EQ(ds.fieldTypes().count("bank_name"), 1u);
    EXPECT_EQ(ds.fieldTypes().at("BANK_NAME"), *c.type);
  }
}

TEST(AddDataSetField, ComponentNames) {
  struct Case {
    const char* label;
    const char* prefix;
    const char* field;
    const char* expected;
  };
  // Each blank, dash, dot and comma becomes one underscore, so "Acc no-2.a,b" turns into
  // "Acc_no_2_a_b" behind the prefix. Parentheses are left alone.
  const Case cases[] = {
      {"blank, dash, dot and comma", "qry", "Acc no-2.a,b", "qryAcc_no_2_a_b"},
      {"other characters kept", "q", "Name_a(1)", "qName_a(1)"},
      {"no prefix", "", "Total", "Total"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FieldComponentName(c.prefix, c.field), c.expected);
  }
}

// A real SQLite file in a temporary folder. The folder is declared before the connection and so is
// destroyed after it, which means the file is no longer held open by then.
class DeclaredFieldsTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::unique_ptr<db::Connection> conn;

  void SetUp() override {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir.path() / "data.db";
    p.create = true;
    conn = db::Connection::open(p);
    // Active is stored as a plain integer and Code as text, so the types declared in the tests
    // differ from those of the columns. The '7' can still be read as an integer.
    auto r = conn->runScript(
        "CREATE TABLE Banks (Bank_id INTEGER PRIMARY KEY, Active INTEGER, Code VARCHAR(10));"
        "INSERT INTO Banks VALUES (1, 1, '7');");
    ASSERT_TRUE(r.ok) << r.error;
  }
};

TEST_F(DeclaredFieldsTest, DeclaredTypesTakeEffectOnOpenAndAccumulate) {
  db::DataSet ds([this]() -> db::Connection& { return *conn; });
  ds.setCommandText("SELECT Bank_id, Active, Code FROM Banks");
  // Fields are declared before the dataset is opened, as an open one refuses them.
  ASSERT_TRUE(AddDataSetField(ds, "q", "Active", 0, "TBooleanField", "", true));
  ASSERT_TRUE(AddDataSetField(ds, "q", "Code", 10, "TIntegerField", "", true));
  EXPECT_EQ(ds.fieldTypes().size(), 2u) << "a second field keeps the first";
  ds.open();
  EXPECT_EQ(ds.fieldDef("Active").type, db::FieldType::Flag);
  EXPECT_EQ(ds.fieldDef("Code").type, db::FieldType::Integer);
  // Not declared, so it keeps the type that comes from the column itself.
  EXPECT_EQ(ds.fieldDef("Bank_id").type, db::FieldType::Integer);

  EXPECT_FALSE(AddDataSetField(ds, "q", "Bank_id", 0, "TStringField", "", true)) << "an open dataset";
  EXPECT_FALSE(AddDataSetField(ds, "q", "", 0, "TStringField", "", true)) << "no field name";
}

// ---- lookup combo opened on the session connection ---------------------------------

TEST_F(DeclaredFieldsTest, LookupComboOpensItsListOnTheSessionConnection) {
  // The module opens a connection of its own to the file that SetUp has made, which is why create
  // isn't set here.
  TUniMainModule module;
  module.DataFolder = dir.path();
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dir.path() / "data.db";
  module.Conn.SetConnectParams(p);
  module.Conn.Open();

  web::Form form("frm", "TForm");
  form.setDirection(web::Direction::RightToLeft);
  // Needs no connection: it is only what the combo writes to, and it is never opened.
  db::DataSet lines;
  auto* combo = form.add<web::DBLookupComboBox>("cbBank", &lines, "");
  // The caller owns the list. SetupLookupCombo gets the pointer by reference and can fill, keep or
  // clear it.
  std::unique_ptr<db::DataSet> list;
  // Both name fields are Code, so the form's right-to-left direction makes no difference to what
  // is listed.
  ASSERT_TRUE(SetupLookupCombo(module, form, *combo, list, true, "Code", "Code", "Bank_id", "Bank_id",
                               "SELECT Bank_id, Code FROM Banks"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isActive());
  EXPECT_EQ(list->recordCount(), 1u);
  EXPECT_EQ(combo->link().field(), "Bank_id");
  EXPECT_EQ(combo->link().dataSet(), &lines);

  // Without the flag the list is left as it is.
  db::DataSet* kept = list.get();
  // The empty statement does no harm here, because with the flag off no list is opened. The call
  // still reports success.
  EXPECT_TRUE(SetupLookupCombo(module, form, *combo, list, false, "Code", "Code", "Bank_id", "Bank_id", ""));
  EXPECT_EQ(list.get(), kept);

  module.Conn.Close();
  EXPECT_FALSE(SetupLookupCombo(module, form, *combo, list, true, "Code", "Code", "Bank_id", "Bank_id",
                                "SELECT Bank_id, Code FROM Banks"))
      << "no list while the session connection is closed";
  // A failed call also lets go of the earlier list, so the caller isn't left with one from a
  // closed connection.
  EXPECT_EQ(list, nullptr);
}

// ---- lookup combos in sessions --------------------------------------------------

class LookupComboTest : public webtest::WebTest {
protected:
  std::unique_ptr<db::Connection> conn;
  // Kept by the fixture because the combos hold plain pointers to them. Each session adds its own
  // pair, and they stay until TearDown.
  std::vector<std::unique_ptr<db::DataSet>> sets;  // made on the handler thread
  bool arabic = false;
  web::UploadCaptions uploadCaptions;

  void SetUp() override {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir.path() / "data.db";
    p.create = true;
    conn = db::Connection::open(p);
    auto r = conn->runScript(
        "CREATE TABLE Banks (Bank_id INTEGER PRIMARY KEY, Name_a VARCHAR(40), Name_e VARCHAR(40));"
        "INSERT INTO Banks VALUES (1, 'نقدية', 'Cash'), (2, 'بنك', 'Bank');"
        "CREATE TABLE Lines (Line_id INTEGER PRIMARY KEY, Bank_id INTEGER, Other_id INTEGER);"
        "INSERT INTO Lines VALUES (1, 2, 1);");
    ASSERT_TRUE(r.ok) << r.error;

    // Runs when a session builds its main form and reads the arabic flag at that moment, so a test
    // must set the flag before it calls browser().
    buildMain = [this](web::Form& f) {
      // The language comes first, since both the combo's list field and the upload captions are
      // chosen by it further down.
      if (arabic) f.session().setLanguage("ar", true);
      auto source = [this]() -> db::Connection& { return *conn; };
      auto lines = std::make_unique<db::DataSet>(source);
      lines->setCommandText("SELECT Line_id, Bank_id, Other_id FROM Lines");
      lines->open();
      auto banks = std::make_unique<db::DataSet>(source);
      banks->setCommandText("SELECT Bank_id, Name_a, Name_e FROM Banks ORDER BY Bank_id");
      banks->open();
      // Bound to a field the combo must leave for the one it is given.
      auto* combo = f.add<web::DBLookupComboBox>("cbBank", lines.get(), "Other_id");
      // In the only line Bank_id is 2 and Other_id is 1. A combo still on its old field would show
      // Cash, so showing Bank proves the new binding.
      BindLookupCombo(f, *combo, banks.get(), "Name_e", "Name_a", "Bank_id", "Bank_id");
      // Moving the pointers hands over the ownership but leaves the datasets where they are, so
      // the combo's links stay valid.
      sets.push_back(std::move(lines));
      sets.push_back(std::move(banks));

      auto* upload = f.add<web::FileUpload>("upl");
      web::UploadCaptions odd;
      odd.title = "x";
      upload->setCaptions(odd);
      LocalizeFileUpload(*upload);
      uploadCaptions = upload->captions();
    };
    makeApp();
  }

  void TearDown() override {
    webtest::WebTest::TearDown();  // forms go before their datasets
    sets.clear();
  }
};

TEST_F(LookupComboTest, ListFieldAndCaptionsFollowTheSessionDirection) {
  struct Case {
    const char* label;
    bool arabic;
    std::vector<std::string> items;
    const char* chosen;  // the name of Bank_id 2
    const char* uploadTitle;
  };
  const Case cases[] = {
      {"English: English names", false, {"Cash", "Bank"}, "Bank", "Upload"},
      {"Arabic: Arabic names", true, {"نقدية", "بنك"}, "بنك", "تحميل"},
  };
  // The database is the same for both cases; only the session's direction decides between Name_e
  // and Name_a. The chosen name must come from the same field as the items.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arabic = c.arabic;
    auto b = browser();
    EXPECT_EQ(b->find("cbBank")->texts("items"), c.items);
    EXPECT_EQ(b->find("cbBank")->text("value"), c.chosen) << "the combo shows its new data field";
    EXPECT_EQ(uploadCaptions.title, c.uploadTitle);
  }
}

}  // namespace
