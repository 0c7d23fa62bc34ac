// Navigator buttons and form preparation, driven through headless sessions
// over a small SQLite table, plus the name rules they rest on.
#include "core/session/FormPrep.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "tests/ui/web/WebFixture.h"

namespace {

using web::BoxResult;

// ---- name rules --------------------------------------------------------------

TEST(NavButtonNames, MarkerAndDataSet) {
  struct Case {
    const char* label;
    const char* name;
    // Selects one of two orders in which the markers are tried. The order matters only for a name
    // with more than one marker, and the click order doesn't know the Delete marker at all.
    bool forClick;
    std::optional<NavAction> action;
    const char* dataSet;
  };
  const Case cases[] = {
      {"short add", "btnAdd_db", false, NavAction::Add, "db"},
      {"full edit, case folded", "BTN_Edit_dbBanks", true, NavAction::Edit, "dbbanks"},
      {"short save", "btnSave_db", false, NavAction::Save, "db"},
      {"short cancel", "btnCancel_db", true, NavAction::Cancel, "db"},
      {"cancel misspelt", "btnCabcel_dbStockDBs", true, NavAction::Cancel, "dbstockdbs"},
      {"cancel misspelt, table order", "btnCabcel_dbStockDBs", false, NavAction::Cancel, "dbstockdbs"},
      {"short del", "btnDel_db", true, NavAction::Del, "db"},
      {"delete is not del", "btn_Delete_db", false, NavAction::Delete, "db"},
      {"delete has no click", "btn_Delete_db", true, std::nullopt, ""},
      {"first", "btnFirst_dbLines", true, NavAction::First, "dblines"},
      {"prior", "btnPrior_db", true, NavAction::Prior, "db"},
      {"next", "btnNext_db", false, NavAction::Next, "db"},
      {"last", "btnLast_db", true, NavAction::Last, "db"},
      {"click order: edit before add", "btn_Add_btn_Edit_db", true, NavAction::Edit, "btn_add_db"},
      {"table order: add before edit", "btn_Add_btn_Edit_db", false, NavAction::Add, "btn_edit_db"},
      {"no marker", "btnOK", true, std::nullopt, ""},
  };
  // The marker is cut out wherever it stands, and the rest in lower case is the dataset's name. In
  // "btn_Add_btn_Edit_db" the click order finds Edit first and leaves "btn_add_db"; the table
  // order finds Add first and leaves "btn_edit_db".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = ParseNavButtonName(c.name, c.forClick);
    // Stops the test on a mismatch, so that the comparisons below read two optionals that both
    // have a value.
    ASSERT_EQ(got.has_value(), c.action.has_value());
    if (!got) continue;
    EXPECT_EQ(got->action, *c.action);
    EXPECT_EQ(got->dataSetName, c.dataSet);
  }
}

TEST(SpeedButtonImages, ChosenByNameLaterRuleWins) {
  struct Case {
    const char* label;
    const char* name;
    bool rtl;
    const char* image;
  };
  const Case cases[] = {
      {"add", "btnAdd_db", false, "add"},
      {"ok", "BTN_OK", false, "OK2"},
      {"del marker", "btn_Del_db", false, "Delete2"},
      {"cancel after add", "btnCancelAdd", false, "cancel"},
      {"close after save", "btnSaveAndClose", false, "Exit"},
      {"edit", "btnEdit_db", false, "Edit"},
      {"find", "btn_Find", false, "Search"},
      {"print", "btnPrint", false, "Print"},
      {"refresh", "btn_Refresh", false, "Refresh"},
      {"first ltr", "btnFirst_db", false, "First"},
      {"first rtl", "btnFirst_db", true, "Last"},
      {"prev ltr", "btnPrev", false, "Prev"},
      {"prior rtl", "btn_Prior_db", true, "Next"},
      {"next rtl", "btnNext_db", true, "Prev"},
      {"last ltr", "btnLast_db", false, "Last"},
      {"last rtl", "btn_Last", true, "First"},
      {"jump", "btnJump", false, "select"},
      {"no rule", "Label1", false, ""},
  };
  // Several rules can fit one name, and then the later one decides: "btnCancelAdd" gets cancel and
  // "btnSaveAndClose" gets Exit. From right to left, First and Last change places, and so do Prev
  // and Next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SpeedButtonImageName(c.name, c.rtl), c.image);
  }
}

TEST(SpeedButtonImages, EveryNamedImageIsDrawnAndArrowsDiffer) {
  std::map<std::string, std::string> urls;
  for (const char* n : {"add", "OK2", "Delete2", "cancel", "save", "Exit", "Edit", "Search", "Print", "Refresh",
                        "First", "Prev", "Next", "Last", "select"}) {
    const web::ImageSource s = SpeedButtonImage(n);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix of the url.
    EXPECT_EQ(s.url.rfind("data:image/svg+xml", 0), 0u) << n;
    urls[n] = s.url;
  }
  // If the arrows of a pair were the same picture, exchanging their names in a right-to-left form
  // would change nothing on the screen.
  EXPECT_NE(urls["First"], urls["Last"]);
  EXPECT_NE(urls["Prev"], urls["Next"]);
  // An unknown name gives an empty image source, not an error.
  EXPECT_TRUE(SpeedButtonImage("nothing").empty());
}

// ---- headless sessions ------------------------------------------------------

const char* const kNavButtons[] = {"btnAdd_db",  "btn_Edit_db", "btn_Save_db", "btn_Cancel_db",
                                   "btn_Del_db", "btn_Delete_db", "btnFirst_db", "btnPrior_db",
                                   "btnNext_db", "btnLast_db",  "btnAdd_dbGone"};

// One form over a dataset named "db" with a button for each name in kNavButtons. LCurrent shows
// the name in the current row, so a test can follow the dataset from the client's side. The fields
// arabic, where and allowAdd are read while a session builds its form and must be set before
// browser() is called.
class NavFormTest : public webtest::WebTest {
protected:
  std::unique_ptr<db::Connection> conn;
  // The buttons and events of the form refer to these datasets by plain pointers, so the fixture
  // keeps them until the forms are gone.
  std::vector<std::unique_ptr<Tx60ADODataSet>> dataSets;  // made on the handler thread, one per session
  bool arabic = false;
  // Put directly behind the table's name, so a filter has to begin with a blank.
  std::string where;  // filter of the dataset's statement
  bool allowAdd = true;

  void SetUp() override {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir.path() / "data.db";
    p.create = true;
    conn = db::Connection::open(p);
    auto r = conn->runScript(
        "CREATE TABLE Banks (Bank_id INTEGER PRIMARY KEY, Bank_name VARCHAR(40) NOT NULL);"
        "INSERT INTO Banks VALUES (1, 'Cash'), (2, 'Bank'), (3, 'Safe');");
    ASSERT_TRUE(r.ok) << r.error;

    buildMain = [this](web::Form& f) {
      if (arabic) f.session().setLanguage("ar", true);
      // The name "db" is what the buttons' names must end in to find this dataset. "btnAdd_dbGone"
      // points to one that isn't in the list.
      auto ds = std::make_unique<Tx60ADODataSet>("db", &f, [this]() -> db::Connection& { return *conn; });
      ds->setCommandText("SELECT Bank_id, Bank_name FROM Banks" + where + " ORDER BY Bank_id");
      Tx60ADODataSet* raw = ds.get();
      // Set before the buttons are first updated, so that Add starts out disabled where it isn't
      // allowed.
      raw->_AllowAdd = allowAdd;
      dataSets.push_back(std::move(ds));
      raw->open();
      auto* caption = f.add<web::Label>("LCaption");
      // A placeholder text that the preparation of the form must blank, while the caption of
      // LTitle has to stay.
      caption->setCaption("Type the caption of the screen");
      auto* title = f.add<web::Label>("LTitle");
      title->setCaption("Banks");
      auto* current = f.add<web::Label>("LCurrent");
      std::vector<Tx60ADODataSet*> sets{raw};
      auto show = [raw, current] {
        // With no rows there is no field value to show, so the label is emptied instead.
        current->setCaption(raw->recordCount() ? raw->field("Bank_name").toText() : "");
      };
      raw->events().afterScroll = [show](db::DataSet&) { show(); };
      for (const char* name : kNavButtons) {
        auto* b = f.add<web::Button>(name);
        b->setSpeed(true);
        // The list of datasets and the show function are captured by value because both are locals
        // of this builder, and the click comes long after it has returned.
        b->clicked().connect([&f, b, sets, show] {
          NavButtonClick(f, *b, sets);
          // Shown again after the action, whether or not it has moved the dataset.
          show();
        });
      }
      f.add<web::Button>("btnClosePlain");  // not a tool button: no image
      // Posts on the dataset itself, past NavButtonClick, and therefore has to update the buttons
      // on its own. It needs a dataset that is already being edited.
      f.add<web::Button>("btnPost")->clicked().connect([raw, sets, &f] {
        raw->setField("Bank_name", "Vault");
        raw->post();
        UpdateNavButtons(f, sets);
      });
      // The dataset was opened before its scroll event was connected, so the first row has to be
      // shown by hand.
      show();
      // Comes after the controls have been added, so that it finds them all; the buttons then get
      // their state from the open dataset.
      PrepareForm(f, true);
      UpdateNavButtons(f, sets);
    };
    makeApp();
  }

  void TearDown() override {
    webtest::WebTest::TearDown();  // forms go before their datasets
    dataSets.clear();
  }

  std::vector<std::string> bankNames() {
    // Reads the table through the connection and not through the form's dataset, so it shows what
    // has really been stored.
    auto rs = conn->query("SELECT Bank_name FROM Banks ORDER BY Bank_id");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rs.size(); ++i) out.push_back(rs.value(i, 0).toText());
    return out;
  }

  static std::map<std::string, bool> enabled(web::HeadlessBrowser& b) {
    std::map<std::string, bool> out;
    for (const char* name : kNavButtons) out[name] = b.find(name)->isShownAndEnabled();
    return out;
  }
};

// The expected state for each situation. Add and Edit need only browsing, even without rows; Save
// and Cancel need an edit in progress; deleting and moving need both browsing and rows. The button
// whose dataset doesn't exist is off in all of them.
std::map<std::string, bool> expectEnabled(bool browse, bool editing, bool rows) {
  return {{"btnAdd_db", browse},          {"btn_Edit_db", browse},     {"btn_Save_db", editing},
          {"btn_Cancel_db", editing},     {"btn_Del_db", browse && rows}, {"btn_Delete_db", browse && rows},
          {"btnFirst_db", browse && rows}, {"btnPrior_db", browse && rows}, {"btnNext_db", browse && rows},
          {"btnLast_db", browse && rows}, {"btnAdd_dbGone", false}};
}

TEST_F(NavFormTest, ButtonsFollowTheDataSetState) {
  auto b = browser();
  EXPECT_EQ(enabled(*b), expectEnabled(true, false, true)) << "browsing with rows";

  ASSERT_TRUE(b->click("btnAdd_db").ok());
  // Rows are still there, yet the buttons for deleting and moving are off, as they also need the
  // dataset to be browsing.
  EXPECT_EQ(enabled(*b), expectEnabled(false, true, true)) << "inserting";
  ASSERT_TRUE(b->click("btn_Cancel_db").ok());
  EXPECT_EQ(enabled(*b), expectEnabled(true, false, true)) << "after cancel";

  ASSERT_TRUE(b->click("btn_Edit_db").ok());
  EXPECT_EQ(enabled(*b), expectEnabled(false, true, true)) << "editing";
  ASSERT_TRUE(b->click("btnPost").ok());
  EXPECT_EQ(enabled(*b), expectEnabled(true, false, true)) << "after post";
  // The edit began on the first row, so Vault has replaced Cash and the other two names are
  // untouched.
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"Vault", "Bank", "Safe"}));
}

TEST_F(NavFormTest, AButtonWithoutItsPermissionIsDisabledAndItsClickRefused) {
  allowAdd = false;
  auto b = browser();
  std::map<std::string, bool> expected = expectEnabled(true, false, true);
  // The one difference from the normal state: a missing permission to add takes away no other
  // button.
  expected["btnAdd_db"] = false;
  EXPECT_EQ(enabled(*b), expected);
  EXPECT_FALSE(b->click("btnAdd_db").ok()) << "a disabled control takes no event";
  EXPECT_EQ(enabled(*b), expected);
  EXPECT_EQ(b->find("LCurrent")->text("caption"), "Cash");
}

TEST_F(NavFormTest, EmptyDataSetDisablesRowButtons) {
  where = " WHERE Bank_id > 100";
  auto b = browser();
  // Without rows Add and Edit stay enabled; only the buttons that act on an existing row go off.
  EXPECT_EQ(enabled(*b), expectEnabled(true, false, false));
}

TEST_F(NavFormTest, ArrowsMoveTheCurrentRow) {
  auto b = browser();
  struct Step {
    const char* button;
    const char* current;
  };
  // Each step starts where the one before ended. From Cash, Last goes to Safe, Prior back to Bank,
  // First to Cash and Next to Bank.
  const Step steps[] = {{"btnLast_db", "Safe"}, {"btnPrior_db", "Bank"}, {"btnFirst_db", "Cash"},
                        {"btnNext_db", "Bank"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    ASSERT_TRUE(b->click(s.button).ok());
    EXPECT_EQ(b->find("LCurrent")->text("caption"), s.current);
  }
}

TEST_F(NavFormTest, DeleteAskedThenAnsweredNoKeepsTheRow) {
  auto b = browser();
  // Moves to the second row first, so that the label checked at the end differs from the one the
  // form opens with.
  ASSERT_TRUE(b->click("btnNext_db").ok());
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "This record will be deleted ");
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"Cash", "Bank", "Safe"})) << "nothing before the answer";
  ASSERT_TRUE(b->answer(BoxResult::No).ok());
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"Cash", "Bank", "Safe"}));
  EXPECT_EQ(b->find("LCurrent")->text("caption"), "Bank");
}

// The question's caption and buttons in each language, the Arabic Yes with
// its trailing blank as the session's box captions have it.
TEST_F(NavFormTest, DeleteQuestionCaptionAndButtonsInBothLanguages) {
  struct Case {
    bool arabic;
    const char* text;
    const char* caption;
    const char* yes;
    const char* no;
  };
  const Case cases[] = {{false, "This record will be deleted ", "Confirm", "Yes", "No"},
                        {true, "سيتم حذف هذا السجل ", "تأكيد", "نعم ", "لا"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    arabic = c.arabic;
    auto b = browser();
    ASSERT_TRUE(b->click("btn_Del_db").ok());
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->kind, "question");
    EXPECT_EQ(b->box()->text, c.text);
    EXPECT_EQ(b->box()->caption, c.caption);
    // Stops the test if the number is wrong, since the buttons are then read by index. The second
    // part of each entry is its caption.
    ASSERT_EQ(b->box()->buttons.size(), 2u);
    EXPECT_EQ(b->box()->buttons[0].second, c.yes);
    EXPECT_EQ(b->box()->buttons[1].second, c.no);
    // Answered No so that the row stays: the next case opens its session on the same table.
    ASSERT_TRUE(b->answer(BoxResult::No).ok());
  }
}

TEST_F(NavFormTest, DeleteAnsweredYesRemovesTheRowThatWasCurrent) {
  auto b = browser();
  ASSERT_TRUE(b->click("btnNext_db").ok());
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_NE(b->box(), nullptr);
  ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  // Only Bank is gone, the row the question was asked on. Neither the first row nor a neighbour
  // was taken in its place.
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"Cash", "Safe"}));
}

TEST_F(NavFormTest, ClosedBoxDeletesNothing) {
  auto b = browser();
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  // Closing the box without choosing a button counts as No.
  ASSERT_TRUE(b->answer(BoxResult::Closed).ok());
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"Cash", "Bank", "Safe"}));
}

TEST_F(NavFormTest, PreparedInEnglish) {
  auto b = browser();
  EXPECT_EQ(b->dir(), "ltr");
  EXPECT_EQ(b->find("btnFirst_db")->text("image"), SpeedButtonImage("First").url);
  // The button is called Prior but its picture Prev, so this checks the mapping between the two
  // names as well.
  EXPECT_EQ(b->find("btnPrior_db")->text("image"), SpeedButtonImage("Prev").url);
  EXPECT_EQ(b->find("LCaption")->text("caption"), "");
  EXPECT_EQ(b->find("LTitle")->text("caption"), "Banks");
}

TEST_F(NavFormTest, PreparedInArabicSwapsTheArrows) {
  arabic = true;
  auto b = browser();
  EXPECT_EQ(b->dir(), "rtl");
  struct Case {
    const char* button;
    const char* image;
  };
  // Only the four arrows trade pictures. Add and Del have no direction and keep the ones they have
  // from left to right.
  const Case cases[] = {{"btnFirst_db", "Last"}, {"btnPrior_db", "Next"}, {"btnNext_db", "Prev"},
                        {"btnLast_db", "First"}, {"btnAdd_db", "add"},    {"btn_Del_db", "Delete2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(b->find(c.button)->text("image"), SpeedButtonImage(c.image).url);
  }
  EXPECT_EQ(b->find("btnClosePlain")->text("image"), "") << "only tool buttons get images";
  ASSERT_TRUE(b->click("btn_Del_db").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "سيتم حذف هذا السجل ");
}

}  // namespace

namespace {

TEST(FindFormComponent, ByTrimmedNameWithoutCase) {
  web::Form form("F", "TForm");
  auto* panel = form.add<web::Panel>("Panel1");
  auto* inner = panel->add<web::Label>("lblName");
  // Has the same name as the label inside the panel if case is ignored. It takes index 2, and a
  // search by name must stop at the earlier one.
  form.add<web::Label>("LBLNAME");  // a later control of the same name
  auto* edit = form.add<web::Edit>("edName");
  struct Case {
    const char* label;
    const char* name;
    web::Control* control;
    int index;
  };
  const Case cases[] = {
      {"container first", "panel1", panel, 0},
      {"first of two, case folded", "  LblName ", inner, 1},
      {"after them", "EDNAME", edit, 3},
      {"missing", "edOther", nullptr, -1},
      {"blank", "", nullptr, -1},
  };
  // The index counts a container before its children, and those before the container's next
  // neighbour: Panel1 is 0, lblName 1, LBLNAME 2 and edName 3. Searching for "  LblName " trims
  // the blanks, ignores case and gives 1. A missing or blank name gives null and -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FindFormComponent(form, c.name), c.control);
    EXPECT_EQ(FindComponentIndex(form, c.name), c.index);
  }
}

}  // namespace
