// The message catalogue inside a browser session: what the user sees when a
// screen asks for a missing item (the error box, then the rest of the event
// abandoned), the replace question of Add, file errors that let the event go
// on, and a form's catalogue following the session language.
#include <fstream>
#include <functional>
#include <string>

#include "components/MsgHolder.h"
#include "tests/ui/web/WebFixture.h"

namespace webtest {
namespace {

using web::BoxResult;
using web::Reply;

// Numbers and positions differ: the items 1, 100 and 900 sit at positions 0, 1 and 2. The tests
// use both, so adding or moving a row changes the expected indexes and counts. The @ in the SQL
// item marks the place of a value.
constexpr MsgItem kTable[] = {
    {1, "رقم القيد", "Journal No."},
    {100, "لاتوجد سجلات.", "No records."},
    {900, "", "Select * From Firms Where Firm_id = @", MsgTexts::Sql},
};

// A main form with one button that sets the label to "before", runs `action`
// and then sets it to "after": an abandoned event never reaches "after".
class CatalogueUiTest : public WebTest {
protected:
  // Belongs to the fixture, not to a session, so changes survive from one browser to the next
  // within a test. Tests that alter it assign a fresh copy for each case.
  Tx60MsgHolder msg{"Msg", "JournalList", kTable};
  // Looked up at the click, so it can be replaced between clicks, but it must be set before the
  // first one: calling an empty std::function throws.
  std::function<void()> action;

  void SetUp() override {
    buildMain = [this](web::Form& f) {
      auto* lbl = f.add<web::Label>("lblStep", "idle");
      f.add<web::Button>("btnRun", "Run")->clicked().connect([this, lbl] {
        lbl->setCaption("before");
        action();
        lbl->setCaption("after");
      });
    };
    makeApp();
  }
};

TEST_F(CatalogueUiTest, AMissingItemShowsItsErrorAndAbandonsTheEvent) {
  struct Case {
    const char* label;
    std::function<void(Tx60MsgHolder&)> call;
    // The expected texts also fix which routine is named. GetSql reports GetStrE because it reads
    // the item through it, and GetStrA and GetStrE put the form name in front while the others do
    // not. The index cases use 3 and -1, the nearest values outside the valid positions 0 to 2.
    const char* text;
  } cases[] = {
      {"GetItem", [](Tx60MsgHolder& m) { m.GetItem(999); }, "Msg.GetItem\r\nItem ID (999) not found."},
      {"GetItem with values", [](Tx60MsgHolder& m) { m.GetItem(-5, {"x"}); }, "Msg.GetItem\r\nItem ID (-5) not found."},
      {"GetStrA", [](Tx60MsgHolder& m) { m.GetStrA(999); }, "JournalList.Msg.GetStrA\r\nItem ID (999) not found."},
      {"GetStrE", [](Tx60MsgHolder& m) { m.GetStrE(42); }, "JournalList.Msg.GetStrE\r\nItem ID (42) not found."},
      {"GetSql reads by GetStrE", [](Tx60MsgHolder& m) { m.GetSql(901, {1}); },
       "JournalList.Msg.GetStrE\r\nItem ID (901) not found."},
      {"GetItemRec past the end", [](Tx60MsgHolder& m) { m.GetItemRec(3); }, "Msg.GetItemRec\r\nIndex (3) out of range."},
      {"Replace before the start", [](Tx60MsgHolder& m) { m.Replace(-1, MsgHolderItemRec{}); },
       "Msg.Replace\r\nIndex (-1) out of range."},
      {"LoadFromFile of a missing file", [](Tx60MsgHolder& m) { m.LoadFromFile("/nonexistent/msg.txt"); },
       "Msg.LoadFromFile\r\nFile not found."},
  };
  auto b = browser();
  for (const auto& c : cases) {
    // Captures the case by reference, which works because the click is finished before the loop
    // moves on.
    action = [&] { c.call(msg); };
    const Reply r = b->click("btnRun");
    ASSERT_TRUE(r.ok()) << c.label << ": " << describe(r);
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->kind, "error") << c.label;
    EXPECT_EQ(b->box()->caption, " Error ") << c.label;
    EXPECT_EQ(b->box()->text, c.text) << c.label;
    EXPECT_FALSE(b->box()->rightToLeft) << c.label;
    EXPECT_EQ(b->find("lblStep")->text("caption"), "before") << c.label << ": the rest of the event is abandoned";
    // The event has already ended, so no handler is waiting for this answer; the expected status
    // is "local".
    EXPECT_EQ(b->answer(BoxResult::Ok).status, "local") << c.label;
    // A failed call must leave the catalogue as it was. This matters most for Replace and for
    // loading a missing file, which would otherwise change it.
    EXPECT_EQ(msg.Count(), 3) << c.label;
  }
  EXPECT_TRUE(logLines().empty()) << "abandoning is not a failure to log";
}

TEST_F(CatalogueUiTest, FoundItemsLetTheEventFinish) {
  std::string read;
  // Reads the three kinds of text in one event. GetStrA returns Arabic although GetItem answers in
  // English, and GetSql turns the @ into a ? so that the value 7 does not appear in the statement.
  action = [&] { read = msg.GetItem(100) + "|" + msg.GetStrA(1) + "|" + msg.GetSql(900, {7}).sql; };
  auto b = browser();
  ASSERT_TRUE(b->click("btnRun").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->find("lblStep")->text("caption"), "after");
  EXPECT_EQ(read, "No records.|رقم القيد|Select * From Firms Where Firm_id = ?");
}

TEST_F(CatalogueUiTest, AddingAnExistingNumberAsksAndOnlyYesReplaces) {
  struct Case {
    const char* label;
    std::function<Reply(web::HeadlessBrowser&)> respond;
    const char* english;
  } cases[] = {
      {"No keeps the texts", [](web::HeadlessBrowser& b) { return b.answer(BoxResult::No); }, "No records."},
      {"Enter answers the default, No", [](web::HeadlessBrowser& b) { return b.pressEnterOnBox(); }, "No records."},
      {"Yes replaces in place", [](web::HeadlessBrowser& b) { return b.answer(BoxResult::Yes); }, "Nothing found."},
  };
  for (const auto& c : cases) {
    // The Yes case changes item 100, so each case begins with the original table whatever the
    // order.
    msg = Tx60MsgHolder{"Msg", "JournalList", kTable};
    action = [&] { msg.Add(100, "لا شيء", "Nothing found."); };
    auto b = browser();
    const Reply asked = b->click("btnRun");
    ASSERT_TRUE(asked.ok()) << c.label << ": " << describe(asked);
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->kind, "question") << c.label;
    EXPECT_EQ(b->box()->caption, " Alert ") << c.label;
    EXPECT_EQ(b->box()->text, "Item number 100 already exists. Do you want to replace ?") << c.label;
    // With No as the default, pressing Enter by habit cannot overwrite an item; the second case
    // sends that key.
    EXPECT_EQ(b->box()->defaultResult, BoxResult::No) << c.label;

    const Reply done = c.respond(*b);
    ASSERT_TRUE(done.ok()) << c.label << ": " << describe(done);
    // Declining is an ordinary answer, not an error: the event runs on to "after" whichever button
    // is chosen.
    EXPECT_EQ(b->find("lblStep")->text("caption"), "after") << c.label;
    EXPECT_EQ(msg.GetStrE(100), c.english) << c.label;
    // Position 1 is where item 100 stood before. Removing it and adding it at the end would give 2
    // with the same count.
    EXPECT_EQ(msg.GetIndex(100), 1) << c.label << ": the item keeps its place";
    EXPECT_EQ(msg.Count(), 3) << c.label;
  }
}

TEST_F(CatalogueUiTest, FileErrorsShowTheirTextAndTheEventGoesOn) {
  const auto bad = dir.path() / "bad.txt";
  {
    std::ofstream out(bad, std::ios::binary);
    out << "2\r\n7\r\nسبعة\r\n{$END$}\r\nSeven\r\n{$END$}\r\nx8\r\n";
  }
  struct Case {
    const char* label;
    std::function<void(Tx60MsgHolder&)> call;
    const char* text;
    // Loading drops the old three items before it reads, so the broken file leaves 1. The write
    // fails because the folder "none" does not exist, and saving leaves all 3.
    int count;
  } cases[] = {
      {"read error keeps what was read", [&](Tx60MsgHolder& m) { m.LoadFromFile(bad); },
       "Msg.LoadFromFile\r\nLine 7: 'x8' is not a valid integer value.", 1},
      {"write error", [&](Tx60MsgHolder& m) { m.SaveToFile(dir.path() / "none" / "msg.txt"); },
       "Msg.SaveToFile\r\nCannot write file", 3},
  };
  for (const auto& c : cases) {
    msg = Tx60MsgHolder{"Msg", "JournalList", kTable};
    action = [&] { c.call(msg); };
    auto b = browser();
    ASSERT_TRUE(b->click("btnRun").ok()) << c.label;
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->kind, "error") << c.label;
    // Only the beginning is compared, so further detail after the expected text does not fail the
    // test.
    EXPECT_EQ(b->box()->text.rfind(c.text, 0), 0u) << c.label << ": " << b->box()->text;
    EXPECT_EQ(b->find("lblStep")->text("caption"), "after") << c.label;
    EXPECT_EQ(msg.Count(), c.count) << c.label;
  }
}

// What form preparation does: every catalogue of a form answers in the
// language the form has just taken from its session.
TEST_F(WebTest, AFormsCatalogueFollowsTheSessionLanguage) {
  buildMain = [](web::Form& f) {
    f.add<web::Button>("btnArabic", "عربى")->clicked().connect([&f] { f.session().setLanguage("ar", true); });
    f.add<web::Button>("btnOpen", "Open")->clicked().connect([&f] {
      auto* form = f.session().createForm<web::Form>("JournalList", "TJournalList");
      Tx60MsgHolder catalogue{"Msg", "JournalList", kTable};
      // The direction comes from the new form, not from the session directly, and has to be set
      // before GetItem, which picks its text by the language in force at that moment.
      catalogue.UseLanguage(form->isRightToLeft());
      form->add<web::Label>("lblNo", catalogue.GetItem(1));
      form->show();
    });
  };
  makeApp();
  struct Case {
    const char* label;
    bool arabic;
    const char* label1;
  } cases[] = {{"English session", false, "Journal No."}, {"Arabic session", true, "رقم القيد"}};
  for (const auto& c : cases) {
    // Each case has its own session, which starts in English; the Arabic case must switch before
    // it opens the form, because the form takes its language when it is created.
    auto b = browser();
    if (c.arabic) {
      ASSERT_TRUE(b->click("btnArabic").ok());
    }
    ASSERT_TRUE(b->click("btnOpen").ok()) << c.label;
    ASSERT_NE(b->find("TJournalList", "lblNo"), nullptr) << c.label;
    EXPECT_EQ(b->find("TJournalList", "lblNo")->text("caption"), c.label1) << c.label;
  }
}

}  // namespace
}  // namespace webtest
