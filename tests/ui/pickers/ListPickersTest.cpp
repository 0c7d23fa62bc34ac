// The grid pickers: the general search over a caller's statement, the
// program-list picker, the cost-centre picker with its find, and the
// document-type picker.
#include <gtest/gtest.h>

#include "shell/CentersSelect.h"
#include "shell/DocSelect.h"
#include "shell/GeneralSearch.h"
#include "shell/ListsSearch.h"
#include "tests/ui/pickers/PickerFixture.h"

namespace {

// Opens each picker over rows with known numbers and order, moves or confirms in its grid, and
// compares the recorded answer with the row that was current. The recorders copy the selection out
// as text while the continuation runs, so it can be read once the picker has closed.
// CostCentresTest builds on this fixture with centres of its own and a helper that drives the find
// prompt.
class ListPickersTest : public pickertest::PickerTest {
protected:
  GeneralSearchDone searchRecorder() {
    return [this](TGeneralSearch& s, int r) {
      record(r, {{"key", std::to_string(s.SelectedKey)}, {"text", s.SelectedText}});
    };
  }
  CostCenterDone costRecorder() {
    return [this](TCentersSelect& c, int r) { record(r, {{"cost", c.SelectedCost}}); };
  }
  // The numbers of the grid's rows as the page holds them.
  std::vector<std::string> firstColumn(const web::HeadlessBrowser& b, const char* grid) {
    std::vector<std::string> out;
    // Reads until a row has no texts, which marks the end of what the page holds. For a long list
    // that can be fewer rows than the grid's rowCount.
    for (long long row = 0;; ++row) {
      const auto texts = b.gridRowTexts(grid, row);
      if (texts.empty()) return out;
      out.push_back(texts.at(0));
    }
  }
};

TEST_P(ListPickersTest, GeneralSearchTitlesTwoColumnsSizesAllAlikeAndReturnsKeyAndText) {
  // Name_e is NULL on purpose: it is the display column below, so the returned text shows how a
  // Null is handed back.
  db().exec("INSERT INTO Lists (List_id, Item_id, Name_a, Name_e, Can_Edit, Can_Del) VALUES (12, 5, 'x', NULL, 0, 0)");
  auto b = login();
  ASSERT_TRUE(open(*b, [this] {
                ShowGeneralSearch(searchRecorder(), "Select Item_id, Name_e, Name_a From Lists Where List_id = 12",
                                  "Item_id", "Name_e", "#", " Group Name");
              }).ok());
  const web::ClientNode* grid = b->find("TGeneralSearch", "GValueList");
  // The statement selects three columns while the caller gives titles for two, so the third shows
  // what happens to a column without one. The leading blank of " Group Name" is kept.
  const std::vector<std::string> titles = grid->texts("titles");
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0], "#");
  EXPECT_EQ(titles[1], " Group Name");
  // Letter case is ignored because database engines may fold unquoted column names differently.
  EXPECT_TRUE(db::equalsIgnoreCase(titles[2], "Name_a")) << "a third column keeps its name: " << titles[2];
  EXPECT_EQ(grid->texts("widths"), (std::vector<std::string>{"160", "160", "160"}));
  // F12 confirms like OK, with the first row current since nothing moved the grid.
  ASSERT_TRUE(b->key("F12").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("key"), "5");
  EXPECT_EQ(seen("text"), "0") << "a Null display value";
}

TEST_P(ListPickersTest, AGeneralSearchStatementThatFailsLeavesAnEmptyGridAndZero) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] {
                ShowGeneralSearch(searchRecorder(), "Select Nothing From No_Such_Table", "Nothing", "Nothing", "#",
                                  "Name");
              }).ok());
  ASSERT_NE(b->box(), nullptr);
  // rfind with position 0 tests for a prefix. The rest of the text is the engine's own wording and
  // is left open.
  EXPECT_EQ(b->box()->text.rfind("DatabaseError: ", 0), 0u) << b->box()->text;
  dismissBoxes(*b);
  // OK is still accepted without any row and answers zero for key and text, unlike the cost-centre
  // and document pickers, which refuse an empty list.
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("key"), "0");
  EXPECT_EQ(seen("text"), "0");
}

TEST_P(ListPickersTest, TheListPickerReturnsTheNameOfTheSessionLanguage) {
  for (const bool isArabic : {true, false}) {
    SCOPED_TRACE(isArabic ? "Arabic" : "English");
    // Set before login() in each pass, so every language gets a session of its own.
    arabic = isArabic;
    auto b = login();
    ASSERT_TRUE(open(*b, [this] {
                  SelectListItem([this](TListsSearch& l, int r) {
                    record(r, {{"item", std::to_string(l.SelectedItem)}, {"name", l.SelectedName}});
                  }, 11);
                }).ok());
    // The grid shows the Arabic names in both passes; only the name handed back follows the
    // session's language.
    EXPECT_EQ(b->gridRowTexts("GValueList", 0), (std::vector<std::string>{"1", "التشغيل والمتاجرة"}));
    EXPECT_EQ(b->gridRowTexts("GValueList", 1), (std::vector<std::string>{"2", "الأرباح والخسائر"}));
    EXPECT_TRUE(b->gridRowTexts("GValueList", 2).empty());
    ASSERT_TRUE(b->key("Enter").ok());
    EXPECT_EQ(result(), web::mrOk);
    EXPECT_EQ(seen("item"), "1");
    EXPECT_EQ(seen("name"), isArabic ? "التشغيل والمتاجرة" : "Operating & Trading");
  }
}

// Adds centres that differ in visibility, firm and year, so each filter of the picker has a row to
// keep out, and names with "%" and "_" to try the find with.
class CostCentresTest : public ListPickersTest {
protected:
  // Firm 1, year 2: 1 Main store, 2 Roads, 3 Admin (hidden), 4 Trade 50%,
  // 5 dept_a, 6 deptXa; and rows of other firms and years.
  void SetUp() override {
    ListPickersTest::SetUp();
    // Centre 6 goes in first, so the number order the tests expect can't come from insertion
    // order.
    db().exec(
        "INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES "
        "(1, 2, 6, 'deptXa', 1), (1, 2, 1, 'Main store', 1), (1, 2, 2, 'Roads', 1), (1, 2, 3, 'Admin', 0), "
        "(1, 2, 4, 'Trade 50%', 1), (1, 2, 5, 'dept_a', 1), (1, 3, 7, 'Other year', 1), "
        "(2, 2, 8, 'Other firm', 1)");
  }
  // Opens the find prompt, types and confirms, returning the first reply if the prompt could not
  // be opened. "btnOk" belongs to the prompt; the picker's own button is "btn_Ok".
  web::Reply find(web::HeadlessBrowser& b, const std::string& text) {
    web::Reply r = b.click("btn_Find");
    if (!r.ok()) return r;
    b.type("F1", text);
    return b.click("btnOk");
  }
  // A row position counted from 0, not a centre number.
  long long current(const web::HeadlessBrowser& b) { return b.find("TCentersSelect", "G")->integer("current"); }
};

TEST_P(CostCentresTest, OnlyTheVisibleCentresOfTheFirmAndYearInNumberOrder) {
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectCostCenter(costRecorder(), 1, 2); }).ok());
  EXPECT_EQ(firstColumn(*b, "G"), (std::vector<std::string>{"1", "2", "4", "5", "6"}));
  // Hidden centre 3 leaves a gap, so row 2 is centre 4 and a position returned in place of a
  // number would be noticed.
  ASSERT_TRUE(b->gridRow("G", 2).ok());
  ASSERT_TRUE(b->key("Enter").ok());
  EXPECT_EQ(result(), web::mrOk);
  EXPECT_EQ(seen("cost"), "4");
}

TEST_P(CostCentresTest, FindMovesToTheLowestCentreWhoseNameHoldsTheTextAsTyped) {
  // Rows 0 to 4 are centres 1, 2, 4, 5 and 6. "ad" is in Roads and in Trade 50%, and the lower
  // number wins: centre 2, row 1. If "%" or "_" acted as a wildcard it would match Main store and
  // give row 0.
  struct Case {
    const char* typed;
    long long row;  // the grid row after the find; -1: unchanged
  } cases[] = {
      {"ad", 1},    // Roads (2); Admin (3) is higher and hidden anyway
      {"AD", 1},    // letter case does not matter
      {"%", 2},     // only Trade 50% holds a "%"
      {"_", 3},     // only dept_a holds a "_"; deptXa does not
      {"min", -1},  // only the hidden Admin: not in the list
      {"zz", -1},
  };
  auto b = login();
  ASSERT_TRUE(open(*b, [this] { SelectCostCenter(costRecorder(), 1, 2); }).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Every case starts on row 4, which no successful find here ends on, so staying there means
    // that nothing was found.
    ASSERT_TRUE(b->gridRow("G", 4).ok());
    ASSERT_TRUE(find(*b, c.typed).ok());
    EXPECT_EQ(b->box(), nullptr) << "a find shows no message";
    EXPECT_EQ(current(*b), c.row < 0 ? 4 : c.row);
  }
}

TEST_P(CostCentresTest, OkOnAnEmptyListIsRefused) {
  auto b = login();
  // No centre was inserted for firm 9 and year 9, so the grid has no row to return.
  ASSERT_TRUE(open(*b, [this] { SelectCostCenter(costRecorder(), 9, 9); }).ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect cost center.");
  EXPECT_NE(b->form("TCentersSelect"), nullptr);
}

TEST_P(ListPickersTest, TheDocumentPickerListsEveryDocumentTypeInNumberOrder) {
  std::vector<std::string> expected;
  // The expected numbers come from the table itself, so the case doesn't depend on which types are
  // seeded.
  const db::RecordSet docs = db().query("SELECT Doc_id FROM Table_04 ORDER BY Doc_id");
  for (const db::Row& row : docs.rows()) expected.push_back(row[0].toText());
  ASSERT_GT(expected.size(), 3u);
  auto b = login();
  const auto recorder = [this](TDocSelect& d, int r) { record(r, {{"doc", d.SelectedDoc}}); };
  ASSERT_TRUE(open(*b, [recorder] { SelectDocument(recorder); }).ok());
  EXPECT_EQ(b->find("TDocSelect", "G")->integer("rowCount"), static_cast<long long>(expected.size()));
  const std::vector<std::string> numbers = firstColumn(*b, "G");
  // The grid may send only its first rows to the page: at least 20, or all when there are fewer.
  // The comparison below therefore covers just the numbers received.
  ASSERT_GE(numbers.size(), std::min<std::size_t>(expected.size(), 20)) << "the page holds the first rows";
  EXPECT_EQ(numbers, std::vector<std::string>(expected.begin(), expected.begin() + static_cast<long>(numbers.size())));
  ASSERT_TRUE(b->gridRow("G", 1).ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(seen("doc"), expected[1]);

  // The picker is opened a second time over the emptied table, where OK has no row to take and
  // must be refused.
  db().exec("DELETE FROM Table_04");
  ASSERT_TRUE(open(*b, [recorder] { SelectDocument(recorder); }).ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Incorrect document.");
}

TEST_P(ListPickersTest, WithoutALoggedInUserTheGridPickersCloseAtOnce) {
  userId = 0;
  auto b = login();
  const std::function<void()> openers[] = {
      [this] { ShowGeneralSearch(searchRecorder(), "Select Doc_id, Name_a From Table_04", "Doc_id", "Name_a", "#", "n"); },
      [this] { SelectListItem([this](TListsSearch&, int r) { record(r); }, 11); },
      [this] { SelectCostCenter(costRecorder(), 1, 2); },
      [this] { SelectDocument([this](TDocSelect&, int r) { record(r); }); },
  };
  for (const auto& opener : openers) {
    // After the first opener result() would read mrCancel anyway, so the call count is what proves
    // that each later continuation ran, and ran once.
    const int before = calls();
    ASSERT_TRUE(open(*b, opener).ok());
    EXPECT_EQ(calls(), before + 1);
    EXPECT_EQ(result(), web::mrCancel);
  }
  EXPECT_EQ(b->forms().size(), 1u) << "only the main form is shown";
  EXPECT_EQ(b->box(), nullptr);
}

TEST_ON_BOTH_ENGINES(ListPickersTest);
// A derived fixture is a suite of its own and needs its own instantiation; the line above doesn't
// cover it.
TEST_ON_BOTH_ENGINES(CostCentresTest);

}  // namespace
