// The dataset grid in headless sessions: what it shows, editing through the
// dataset's states and events, the current row in both directions, toggle
// columns, keys, and the row window of a large dataset.
#include <atomic>

#include <nlohmann/json.hpp>

#include "platform/web/Abandon.h"
#include "platform/web/Grid.h"
#include "tests/ui/datacontrols/DataFixture.h"

namespace datatest {
namespace {

using nlohmann::json;

// The order must match the addColumn calls in build(): the values serve both as offsets into a
// row's cells and as the column number sent in events.
enum Col { kBank = 0, kBankName, kMemo, kAmount, kPosted };

class GridTest : public DataWebTest {
protected:
  // Assigned by build(), so it can be used only after buildMain has run. Each new app built
  // through build() points it at a new grid.
  web::Grid* grid = nullptr;

  // The base SetUp comes first because lines and banks are used right after it. The lookup field
  // is defined before lines is opened.
  void SetUp() override {
    DataWebTest::SetUp();
    // The Bank_id of a line is matched with the Bank_id in banks, and that row's Bank_name is
    // shown: a line with bank 2 reads "Bank", one with bank 1 "Cash".
    lines->addLookupField({"Bank_name", db::FieldType::Text, {"Bank_id"}, banks.get(), {"Bank_id"}, "Bank_name"});
    lines->open();
  }

  // A main form with the lines grid: bank, looked-up bank name, memo,
  // amount, posted flag.
  void build(web::Form& f) {
    grid = f.add<web::Grid>("grdLines", lines.get());
    grid->addColumn("Bank_id", "البنك", "Bank", 60);
    grid->addColumn("Bank_name", "اسم البنك", "Bank name", 120);
    grid->addColumn("Memo", "البيان", "Memo", 200);
    grid->addColumn("Amount", "المبلغ", "Amount", 100);
    // addColumn returns the column it made, which lets the toggle mark be set in the same
    // statement.
    grid->addColumn("Posted", "مرحل", "Posted", 50).toggle = true;
  }

  // Takes a row number of the dataset, not of the window. The browser holds its cells as one flat
  // list, row after row, beginning at row "first": with first 0, row 1 and column 3 give cell 1 *
  // 5 + 3 = 8.
  std::vector<std::string> row(const web::HeadlessBrowser& b, int r) {
    const auto cells = b.find("grdLines")->texts("cells");
    // Must equal the number of columns added in build(); with another number the rows would be cut
    // at the wrong cells.
    const std::size_t n = 5;
    const auto first = static_cast<int>(b.find("grdLines")->integer("first"));
    std::vector<std::string> out;
    // A row above the window gives a negative difference, which turns into a huge unsigned index,
    // so at() throws instead of returning a neighbour's cell.
    for (std::size_t c = 0; c < n; ++c) out.push_back(cells.at(static_cast<std::size_t>(r - first) * n + c));
    return out;
  }

  // Sends what the page sends when a cell's editor closes: the row as index, the column as text in
  // arg, and the typed text as value.
  web::Reply cell(web::HeadlessBrowser& b, int r, int c, const std::string& text) {
    return controlEvent(b, "grdLines", {{"type", "cell"}, {"index", r}, {"arg", std::to_string(c)}, {"value", text}});
  }
  // The index sent is 0 whatever the row, because the grid applies a key to the current row of the
  // dataset: after typing into row 1, Enter through this helper posts row 1. A test must therefore
  // make its row current first.
  web::Reply key(web::HeadlessBrowser& b, int c, const std::string& k, bool shift = false) {
    return controlEvent(b, "grdLines",
                        {{"type", "key"}, {"index", 0}, {"arg", std::to_string(c)},
                         {"key", {{"key", k}, {"shift", shift}, {"ctrl", false}, {"alt", false}}}});
  }
};

TEST_F(GridTest, ShowsTitlesOfTheSessionLanguageFormattedCellsAndLookedUpNames) {
  struct Case {
    const char* label;
    bool arabic;
    const char* firstTitle;
  } cases[] = {{"English session", false, "Bank"}, {"Arabic session", true, "البنك"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The lambda refers to c of this round, so the app it builds must not outlive the round.
    buildMain = [&](web::Form& f) {
      // The language is set before build() so that it is in place when the columns are added.
      if (c.arabic) f.session().setLanguage("ar", true);
      build(f);
    };
    makeApp();
    auto b = browser();
    const web::ClientNode* g = b->find("grdLines");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->texts("titles").at(0), c.firstTitle);
    EXPECT_EQ(g->integer("rowCount"), 3);
    EXPECT_EQ(g->integer("current"), 0);
    // Raw values 2, 1234.5 and 0 arrive as display texts, and the second cell is looked up through
    // the first.
    EXPECT_EQ(row(*b, 0), (std::vector<std::string>{"2", "Bank", "rent", "1,234.50", "0"}));
    EXPECT_EQ(row(*b, 1), (std::vector<std::string>{"1", "Cash", "fuel", "-50.00", "1"}));
    EXPECT_EQ(g->texts("aligns").at(kAmount), "end") << "numbers sit at the end of their cells";
    // A kind lists what the page may do with the column. Plain "text" has neither "edit" nor
    // "stop", so the cell can't be typed into and Enter passes over it.
    EXPECT_EQ(g->texts("kinds").at(kBankName), "text") << "a lookup column takes no typing";
    EXPECT_EQ(g->texts("kinds").at(kPosted), "toggle,edit,stop") << "a mark the user flips is a stop of Enter";
    EXPECT_EQ(g->texts("kinds").at(kBank), "number,edit,stop");
    // Ends this round's app before the next makeApp(). The datasets belong to the fixture, so
    // whatever state they are left in carries over to the next round.
    app.reset();
  }
}

// A typed cell does three things in one event: it makes its row current, puts the dataset into
// Edit, and writes the value to the edit buffer. The database changes only at the post that Enter
// brings.
TEST_F(GridTest, TypedCellEditsTheRowAndEnterPostsIt) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();

  ASSERT_TRUE(cell(*b, 1, kMemo, "diesel").ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Edit);
  EXPECT_EQ(lines->recNo(), 1u) << "the typed row became the current one";
  EXPECT_EQ(b->find("grdLines")->integer("current"), 1);
  EXPECT_TRUE(b->find("grdLines")->flag("editing"));
  EXPECT_EQ(row(*b, 1)[kMemo], "diesel");
  EXPECT_EQ(stored("Memo", 2).toText(), "fuel") << "nothing is written before the post";

  ASSERT_TRUE(key(*b, kMemo, "Enter").ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
  EXPECT_FALSE(b->find("grdLines")->flag("editing"));
  EXPECT_EQ(stored("Memo", 2).toText(), "diesel");
}

// Enter from a row's last cell saves the row and moves on: to the next row's
// first column, or to a new row after the last one.
TEST_F(GridTest, EnterThatSavesARowMovesOnToTheNextRowsFirstColumn) {
  // From row 1 of three the grid moves to row 2 and goes on browsing. From row 2, the last, it
  // opens row 3, which exists only as a pending insert.
  struct Case {
    int row;
    long long current;
    db::DataSetState state;
  } cases[] = {{1, 2, db::DataSetState::Browse}, {2, 3, db::DataSetState::Insert}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    buildMain = [&](web::Form& f) {
      build(f);
      // Appending has to be allowed, or there would be no new row to move to after the last one.
      grid->setAllowInsert(true);
    };
    makeApp();
    auto b = browser();
    EXPECT_TRUE(b->find("grdLines")->flag("enterNext")) << "every grid walks its cells on Enter";
    ASSERT_TRUE(cell(*b, c.row, kAmount, "7").ok());
    // The text was typed in Amount but Enter comes from Posted, the last column, since this is
    // where the walk through the row ends.
    ASSERT_TRUE(key(*b, kPosted, "Enter").ok());
    EXPECT_EQ(stored("Amount", c.row + 1).asMoney(), db::Money::parseOrThrow("7")) << "the row was saved";
    EXPECT_EQ(lines->state(), c.state);
    EXPECT_EQ(b->find("grdLines")->integer("current"), c.current);
    EXPECT_EQ(b->find("grdLines")->integer("col"), kBank);
    // The second case leaves a new, unsaved row. It is dropped here because the dataset is shared
    // with whatever runs after this round.
    if (lines->state() != db::DataSetState::Browse) lines->cancel();
    app.reset();
  }
}

TEST_F(GridTest, EscapeCancelsTheEditAndTheCellShowsTheStoredValue) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(cell(*b, 0, kAmount, "99.5").ok());
  // The cell shows the buffered value in its display format, "99.50", and not the characters as
  // typed. Escape then has to bring back the stored amount, grouping included.
  EXPECT_EQ(row(*b, 0)[kAmount], "99.50");
  ASSERT_TRUE(key(*b, kAmount, "Escape").ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
  EXPECT_EQ(row(*b, 0)[kAmount], "1,234.50");
  EXPECT_EQ(stored("Amount", 1).asMoney(), db::Money::parseOrThrow("1234.5"));
}

// The row event alone is enough to save: the pending edit of row 0 is posted before the dataset
// moves to row 2, so a user who clicks elsewhere loses nothing.
TEST_F(GridTest, MovingToAnotherRowPostsTheEdit) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(cell(*b, 0, kMemo, "office rent").ok());
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "row"}, {"index", 2}}).ok());
  EXPECT_EQ(stored("Memo", 1).toText(), "office rent");
  // recNo counts from zero, so it equals the grid's own row number.
  EXPECT_EQ(lines->recNo(), 2u);
  EXPECT_EQ(b->find("grdLines")->integer("current"), 2);
}

// A before-event that abandons leaves the dataset and the database as they
// were, and the browser gets the grid's own cells back.
TEST_F(GridTest, AnAbandoningEventKeepsTheCellAsItWas) {
  struct Case {
    const char* label;
    // Each case hooks one step of the way from typing to saving. Stopping at beforeEdit or at the
    // field change leaves the dataset in Browse, so an edit opened for the typing is taken back.
    // Stopping at beforePost keeps it in Edit with the typed value, and the user can go on from
    // there.
    std::function<void(db::DataSet::Events&)> arm;
    bool typedStays;  // the edit buffer keeps the typed value (only the post was stopped)
  } cases[] = {
      {"before edit", [](auto& e) { e.beforeEdit = [](db::DataSet&) { throw web::Abandon(); }; }, false},
      {"field change", [](auto& e) { e.onFieldChange = [](db::DataSet&, std::string_view) { throw web::Abandon(); }; },
       false},
      {"before post", [](auto& e) { e.beforePost = [](db::DataSet&) { throw web::Abandon(); }; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Hooks of the round before must go first, or two steps would abandon at once and the case
    // would not show which one mattered.
    lines->events() = {};
    c.arm(lines->events());
    buildMain = [&](web::Form& f) { build(f); };
    makeApp();
    auto b = browser();
    const web::Reply typed = cell(*b, 0, kMemo, "changed");
    ASSERT_TRUE(typed.ok());
    // In the first two cases no edit is open by now, so Enter has nothing to post. Only in the
    // last does it reach beforePost.
    const web::Reply enter = key(*b, kMemo, "Enter");
    ASSERT_TRUE(enter.ok());
    EXPECT_EQ(b->box(), nullptr) << "an abandon is silent";
    EXPECT_EQ(stored("Memo", 1).toText(), "rent");
    EXPECT_EQ(row(*b, 0)[kMemo], c.typedStays ? "changed" : "rent");
    EXPECT_EQ(lines->state(), c.typedStays ? db::DataSetState::Edit : db::DataSetState::Browse);
    // The page still shows what the user typed. Unless the reply carries the cells again, the
    // abandoned text would stay on the screen.
    EXPECT_NE(typed.body.find("\"cells\""), std::string::npos) << "the cells travel back: " << typed.body;
    app.reset();
    lines->events() = {};
    // The last case ends in Edit with "changed" in the buffer. The hooks are cleared first, so
    // none of them is in force while that edit is thrown away.
    lines->cancel();
  }
}

// A typed cell that is not a value of its column used to be dropped without
// a word, the cell showing its old value: it is refused with the field's
// message, and once that is read the browser opens the cell again on the
// typed text. Enter that came with the text does not save the row.
TEST_F(GridTest, TextThatIsNoValueOfTheFieldIsRefusedAndOpensAgain) {
  // The amounts fail for different reasons: letters, a fifth decimal, and a value above the typed
  // limit of 999,999,999,999.99. All three get the same message, quoting the text as typed. The
  // looked-up bank name is ignored without a box, as nobody can type there.
  struct Case {
    int col;
    const char* text;
    bool arabic;
    const char* message;  // "": no refusal (a column that takes no typing)
  } cases[] = {
      {kAmount, "12x", false, "'12x' is not a valid floating point value."},
      {kAmount, "1.23456", false, "'1.23456' is not a valid floating point value."},
      {kAmount, "1000000000000", false, "'1000000000000' is not a valid floating point value."},
      {kBank, "two", false, "'two' is not a valid integer value."},
      {kBank, "two", true, "'two' ليست قيمة عددية "
                           "صحيحة."},
      {kBankName, "Cash", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    buildMain = [&](web::Form& f) {
      if (c.arabic) f.session().setLanguage("ar", true);
      build(f);
    };
    makeApp();
    auto b = browser();
    const std::string before = row(*b, 0)[static_cast<std::size_t>(c.col)];
    // One event carries both the text and the Enter that closed the editor, so the grid must judge
    // the text before it acts on the key. If it ran the key regardless, a refused text would still
    // lead to a save.
    ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "cell"}, {"index", 0}, {"arg", std::to_string(c.col)},
                                              {"value", c.text}, {"key", {{"key", "Enter"}}}})
                    .ok());
    EXPECT_EQ(lines->state(), db::DataSetState::Browse) << "nothing was typed into the row, nor saved";
    EXPECT_EQ(row(*b, 0)[static_cast<std::size_t>(c.col)], before);
    if (!*c.message) {
      EXPECT_EQ(b->box(), nullptr);
      app.reset();
      // This skips the end of the loop body, which is why the app is reset here as well.
      continue;
    }
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, c.message);
    EXPECT_TRUE(b->box()->awaited) << "nothing else runs before it is read";
    EXPECT_EQ(b->box()->rightToLeft, c.arabic);
    // The order matters: the message has to be answered before the cell opens again, otherwise the
    // editor would take the focus while the box is still up.
    EXPECT_FALSE(b->find("grdLines")->has("reopen")) << "the cell opens once the box is gone";
    ASSERT_TRUE(b->answer(web::BoxResult::Ok).ok());
    // The property holds JSON text with the row, the column and the refused text itself, so the
    // user can correct what was typed instead of starting over from the old value.
    const auto reopen = nlohmann::json::parse(b->find("grdLines")->props.at("reopen"));
    EXPECT_EQ(reopen.at("row"), 0);
    EXPECT_EQ(reopen.at("col"), c.col);
    EXPECT_EQ(reopen.at("text"), c.text);
    EXPECT_EQ(b->find("grdLines")->integer("col"), c.col);
    app.reset();
  }
}

// Enter that closes a cell's editor on the last column comes with the text:
// a text the grid takes is typed into the row and Enter saves it.
TEST_F(GridTest, EnterThatComesWithAGoodTextSavesTheRow) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  // The counterpart of the refused texts: same shape of event, but "8.5" is a valid amount, so the
  // edit and the post both happen within this one request and the dataset is back in Browse
  // afterwards.
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "cell"}, {"index", 1}, {"arg", std::to_string(kAmount)},
                                            {"value", "8.5"}, {"key", {{"key", "Enter"}}}})
                  .ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
  EXPECT_EQ(stored("Amount", 2).asMoney(), db::Money::parseOrThrow("8.5"));
}

TEST_F(GridTest, TypedBankIdShowsTheLookedUpNameInTheSameRow) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(cell(*b, 2, kBank, "1").ok());
  // Checked before Enter on purpose: the lookup follows the edit buffer, so the name changes from
  // the typed bank id while nothing has been saved.
  EXPECT_EQ(row(*b, 2)[kBankName], "Cash");
  ASSERT_TRUE(key(*b, kBank, "Enter").ok());
  EXPECT_EQ(stored("Bank_id", 3).asInt(), 1);
}

TEST_F(GridTest, CurrentRowFollowsTheDataSetAfterARefreshAndALocate) {
  buildMain = [&](web::Form& f) {
    build(f);
    // The statements go straight to the connection, past the dataset, which learns of them only
    // through refresh(). One row is added in front and one removed, so the count stays 3 while the
    // fuel line moves from index 1 to 2.
    f.add<web::Button>("btnReload")->clicked().connect([this] {
      // Someone else adds a line before ours and removes another.
      conn->exec("INSERT INTO Lines VALUES (0, 1, 'opening', 0, 0)", {});
      conn->exec("DELETE FROM Lines WHERE Line_id = 3", {});
      lines->refresh();
    });
    // locate() moves the dataset and not the grid; the grid has to pick up the new current row by
    // itself.
    f.add<web::Button>("btnFind")->clicked().connect([this] { lines->locate("Memo", db::Value("opening")); });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "row"}, {"index", 1}}).ok());
  ASSERT_EQ(lines->field("Memo").toText(), "fuel");

  ASSERT_TRUE(b->click("btnReload").ok());
  const web::ClientNode* g = b->find("grdLines");
  EXPECT_EQ(g->integer("rowCount"), 3);
  // The current row is kept by record and not by number. Keeping index 1 would have put the user
  // on a different line without notice.
  EXPECT_EQ(g->integer("current"), 2) << "still on the fuel line, now third";
  EXPECT_EQ(row(*b, 2)[kMemo], "fuel");
  EXPECT_EQ(row(*b, 0)[kMemo], "opening");

  ASSERT_TRUE(b->click("btnFind").ok());
  EXPECT_EQ(b->find("grdLines")->integer("current"), 0);
}

// A toggle has no separate save: the flip opens the edit, changes the flag and posts in the same
// event, so the dataset is back in Browse at once.
TEST_F(GridTest, ToggleColumnFlipsTheFlagAndPostsIt) {
  buildMain = [&](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "toggle"}, {"index", 0}, {"arg", std::to_string(kPosted)}}).ok());
  EXPECT_EQ(stored("Posted", 1).asInt(), 1);
  EXPECT_EQ(row(*b, 0)[kPosted], "1");
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);

  // Space on the toggle column of the current row flips it back.
  ASSERT_TRUE(key(*b, kPosted, " ").ok());
  EXPECT_EQ(stored("Posted", 1).asInt(), 0);

  // A toggle whose post is abandoned is undone.
  lines->events().beforePost = [](db::DataSet&) { throw web::Abandon(); };
  // Row 1 starts with its flag set, so this flip would clear it. Unlike a typed cell, whose value
  // stays in the buffer when the post is abandoned, a toggle is cancelled completely: flag 1,
  // state Browse.
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "toggle"}, {"index", 1}, {"arg", std::to_string(kPosted)}}).ok());
  EXPECT_EQ(stored("Posted", 2).asInt(), 1);
  EXPECT_EQ(row(*b, 1)[kPosted], "1");
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
}

TEST_F(GridTest, ReadOnlyColumnsAndGridsTakeNoInput) {
  buildMain = [&](web::Form& f) {
    build(f);
    grid->column(kMemo).readOnly = true;
    // The column was changed directly through its reference, so the grid has to be told
    // afterwards.
    grid->columnsChanged();
  };
  makeApp();
  auto b = browser();
  // Input to a read-only cell is dropped silently: the request succeeds, but no edit is opened.
  ASSERT_TRUE(cell(*b, 0, kMemo, "x").ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Browse);
  // Set while the session is already running. The Posted column itself is not read-only, so it is
  // the grid's own setting that must stop this toggle.
  grid->setReadOnly(true);
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "toggle"}, {"index", 0}, {"arg", std::to_string(kPosted)}}).ok());
  EXPECT_EQ(stored("Posted", 1).asInt(), 0);
}

TEST_F(GridTest, KeysReachTheScreenWithColumnAndModifiers) {
  std::vector<std::string> seen;
  std::vector<std::string> formKeys;
  buildMain = [&](web::Form& f) {
    build(f);
    // The grid's handler sees a key before the form's. Marking it handled ends its way there,
    // which is why F5 never reaches formKeys while F3 does.
    grid->keyPressed().connect([&](web::KeyEvent& k, int col) {
      // Builds entries such as "F5+shift@Amount", so one comparison checks the key, the modifier
      // and the column number, turned into a field name.
      seen.push_back(k.key + (k.shift ? "+shift" : "") + "@" + grid->columns().at(static_cast<std::size_t>(col)).field);
      if (k.key == "F5") k.handled = true;
    });
    f.keyPressed().connect([&](web::KeyEvent& k) { formKeys.push_back(k.key); });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(key(*b, kAmount, "F5", true).ok());
  ASSERT_TRUE(key(*b, kMemo, "F3").ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"F5+shift@Amount", "F3@Memo"}));
  EXPECT_EQ(formKeys, (std::vector<std::string>{"F3"})) << "an F-key the grid left goes on to the form";
}

TEST_F(GridTest, DoubleClickMakesTheRowCurrentFirst) {
  std::string clicked;
  buildMain = [&](web::Form& f) {
    build(f);
    grid->doubleClicked().connect([&](int col) {
      // Reads the dataset from inside the handler: "tea" can come out only if row 2 was made
      // current before the signal was raised. Screens that open the clicked record depend on this
      // order.
      clicked = lines->field("Memo").toText() + "@" + std::to_string(col);
    });
  };
  makeApp();
  auto b = browser();
  EXPECT_NE(b->find("grdLines")->text("events").find("dblclick"), std::string::npos);
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "dblclick"}, {"index", 2}, {"arg", "2"}}).ok());
  EXPECT_EQ(clicked, "tea@2");
}

TEST_F(GridTest, CellColoursComeFromTheCallback) {
  buildMain = [&](web::Form& f) {
    build(f);
    grid->setCellColors([](const web::Grid::CellInfo& cell) {
      web::CellColors c;
      // The callback runs for single cells but can read any field of the cell's row by name.
      // Testing the column first limits the colour to the amount, otherwise the whole row would
      // turn red.
      if (cell.column.field == "Amount" && cell.value("Amount").asMoney().isNegative()) c.text = "#c00000";
      return c;
    });
  };
  makeApp();
  auto b = browser();
  const auto styles = b->find("grdLines")->texts("styles");
  // One style per cell, in the same flat order as the cells: 3 rows of 5 columns.
  ASSERT_EQ(styles.size(), 15u);
  // Row 1 starts at 5 and Amount is column 3, so this is entry 8. The text colour comes first and
  // the unset parts stay empty between semicolons; a cell without colours gets an empty string.
  EXPECT_EQ(styles.at(5 + kAmount), "#c00000;;") << "the negative amount of row 1";
  EXPECT_EQ(styles.at(0 + kAmount), "");
}

TEST_F(GridTest, DownOnTheLastRowAppendsWhenAllowedAndThePostAddsTheRow) {
  buildMain = [&](web::Form& f) {
    build(f);
    grid->setAllowInsert(true);
  };
  makeApp();
  auto b = browser();
  // The last row has to be current first, because ArrowDown appends only when there is no row
  // below to move to.
  ASSERT_TRUE(controlEvent(*b, "grdLines", {{"type", "row"}, {"index", 2}}).ok());
  ASSERT_TRUE(key(*b, kMemo, "ArrowDown").ok());
  EXPECT_EQ(lines->state(), db::DataSetState::Insert);
  // The unsaved row already counts, so it has index 3 and can be typed into like the others before
  // it exists in the database.
  EXPECT_EQ(b->find("grdLines")->integer("rowCount"), 4);
  EXPECT_EQ(b->find("grdLines")->integer("current"), 3);
  ASSERT_TRUE(cell(*b, 3, kMemo, "stamps").ok());
  ASSERT_TRUE(cell(*b, 3, kBank, "3").ok());
  ASSERT_TRUE(key(*b, kMemo, "Enter").ok());
  auto rs = conn->query("SELECT COUNT(*) AS n FROM Lines WHERE Memo = 'stamps' AND Bank_id = 3", {});
  EXPECT_EQ(rs.value(0, 0).asInt(), 1);
  EXPECT_EQ(row(*b, 3)[kBankName], "Safe");
}

TEST_F(GridTest, ADataSetOpenedLaterBringsItsRowsAndColumnKinds) {
  // Closed before the form is built, so the grid has to start with no rows and -1 as current row,
  // then take everything from the later open().
  lines->close();
  buildMain = [&](web::Form& f) {
    build(f);
    f.add<web::Button>("btnOpen")->clicked().connect([this] { lines->open(); });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("grdLines")->integer("rowCount"), 0);
  EXPECT_EQ(b->find("grdLines")->integer("current"), -1);
  ASSERT_TRUE(b->click("btnOpen").ok());
  EXPECT_EQ(b->find("grdLines")->integer("rowCount"), 3);
  // The kinds are checked again because they depend on the fields of the dataset, such as number
  // for Amount and no typing for the lookup.
  EXPECT_EQ(b->find("grdLines")->texts("kinds").at(kAmount), "number,edit,stop");
  EXPECT_EQ(b->find("grdLines")->texts("kinds").at(kBankName), "text");
  EXPECT_EQ(row(*b, 2)[kMemo], "tea");
}

// Only the rows the browser asks for travel; the row count tells the page
// how tall the table is.
TEST_F(GridTest, OnlyTheWindowOfAHundredThousandRowsIsSent) {
  script(
      "CREATE TABLE Big (Big_id INTEGER PRIMARY KEY, Big_name VARCHAR(20));"
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000)"
      " INSERT INTO Big SELECT x, 'Name ' || x FROM n;");
  // This dataset is local to the test, unlike lines, which the fixture holds.
  auto big = makeDataSet("SELECT Big_id, Big_name FROM Big ORDER BY Big_id");
  big->open();
  web::Grid* g = nullptr;
  buildMain = [&](web::Form& f) {
    g = f.add<web::Grid>("grdBig", big.get());
    g->addColumn("Big_id", "الرقم", "No.", 80);
    g->addColumn("Big_name", "الاسم", "Name", 160);
  };
  makeApp();
  auto b = browser();
  const web::ClientNode* n = b->find("grdBig");
  EXPECT_EQ(n->integer("rowCount"), 100000);
  // Two columns, so the first window may hold at most 200 rows of the 100000.
  EXPECT_LE(n->texts("cells").size(), 2u * 200u);
  EXPECT_EQ(n->texts("cells").at(1), "Name 1");

  const web::Reply r =
      controlEvent(*b, "grdBig", {{"type", "rows"}, {"index", 99990}, {"arg", "40"}});
  ASSERT_TRUE(r.ok());
  EXPECT_LT(r.body.size(), 8000u) << "a window, not the table";
  EXPECT_EQ(n->integer("first"), 99960) << "the window is kept inside the rows";
  const auto cells = n->texts("cells");
  ASSERT_EQ(cells.size(), 80u);
  EXPECT_EQ(cells.back(), "Name 100000");

  // Editing the last row there goes through the dataset like any other.
  ASSERT_TRUE(controlEvent(*b, "grdBig", {{"type", "cell"}, {"index", 99999}, {"arg", "1"}, {"value", "Last"}}).ok());
  ASSERT_TRUE(controlEvent(*b, "grdBig", {{"type", "key"}, {"index", 99999}, {"arg", "1"},
                                          {"key", {{"key", "Enter"}}}}).ok());
  auto rs = conn->query("SELECT Big_name FROM Big WHERE Big_id = 100000", {});
  EXPECT_EQ(rs.value(0, 0).toText(), "Last");
  EXPECT_EQ(n->integer("current"), 99999);
  // The grid refers to big, which is destroyed when this function returns. The app must go before
  // it, or it would be left with a dangling dataset.
  app.reset();
}

}  // namespace
}  // namespace datatest
