// Page control tabs hidden and shown from the server; list box, check list
// and popup menu taking only what they show.
#include <atomic>
#include <string>
#include <vector>

#include "platform/web/Lists.h"
#include "platform/web/PageControl.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace richtest {
namespace {

// Drives controls whose state lives on the server: each test sends what a browser would send, then
// compares the server's object with the page's copy. Choices that a control does not offer must
// change neither side and fire no event. The form builder stores pointers to the controls in the
// fixture, so they can be used once a browser has opened the form. Page tabs come first, then the
// list box, check list and popup menu.
class PagesTest : public webtest::WebTest {
protected:
  // Filled when a form is built; another browser's form would overwrite these pointers, so each
  // test opens just one.
  web::PageControl* pages = nullptr;
  web::TabSheet* general = nullptr;
  web::TabSheet* mail = nullptr;
  web::TabSheet* links = nullptr;
  // Atomic because the handlers that count may run on another thread than the test body that
  // reads.
  std::atomic<int> tabChanges{0};
  std::atomic<int> mailClicks{0};

  void SetUp() override {
    buildMain = [this](web::Form& f) {
      pages = f.add<web::PageControl>("PageControl1");
      // The order of adding gives the indexes the page sends and shows: General 0, Mail 1, Links
      // 2.
      general = pages->addPage("tsGeneral", "General");
      mail = pages->addPage("tsMail", "Mail");
      links = pages->addPage("tsLinks", "Links");
      mail->add<web::Button>("btnTestMail", "Test")->clicked().connect([this] { ++mailClicks; });
      pages->changed().connect([this] { ++tabChanges; });
      f.add<web::Button>("btnHideMail")->clicked().connect([this] { mail->setTabVisible(false); });
      f.add<web::Button>("btnShowMail")->clicked().connect([this] { mail->setTabVisible(true); });
      f.add<web::Button>("btnHideLinks")->clicked().connect([this] { links->setTabVisible(false); });
      f.add<web::Button>("btnHideAll")->clicked().connect([this] {
        for (auto* sheet : {general, mail, links}) sheet->setTabVisible(false);
      });
      f.add<web::Button>("btnGoMail")->clicked().connect([this] { pages->setActivePage(mail); });
    };
    makeApp();
  }
};

TEST_F(PagesTest, HiddenTabLeavesThePageAndItsControlsTakeNoEvents) {
  auto b = browser();
  EXPECT_EQ(b->find("PageControl1")->integer("active"), 0);
  // A change sent by the page counts as the user's and fires changed(), unlike the switches by
  // code further down.
  ASSERT_TRUE(b->change("PageControl1", "1").ok());
  EXPECT_EQ(pages->activePage(), mail);
  EXPECT_EQ(tabChanges.load(), 1);
  ASSERT_TRUE(b->click("btnTestMail").ok());
  EXPECT_EQ(mailClicks.load(), 1);

  // Mail, index 1, is active when it is hidden, so the choice moves on to Links at index 2.
  ASSERT_TRUE(b->click("btnHideMail").ok());
  EXPECT_FALSE(b->find("tsMail")->flag("visible"));
  EXPECT_EQ(pages->activePage(), links) << "the next visible page takes over";
  EXPECT_EQ(b->find("PageControl1")->integer("active"), 2);

  // A click on a control inside the hidden tab is refused outright, while a change to the hidden
  // tab is answered as ok and simply has no effect.
  EXPECT_EQ(b->click("btnTestMail").status, "refused");
  EXPECT_EQ(mailClicks.load(), 1);
  ASSERT_TRUE(b->change("PageControl1", "1").ok());
  EXPECT_EQ(pages->activePage(), links) << "the page cannot switch to a hidden tab";
  EXPECT_EQ(b->find("PageControl1")->integer("active"), 2);
  ASSERT_TRUE(b->click("btnGoMail").ok());
  EXPECT_EQ(pages->activePage(), links) << "nor can the server";

  ASSERT_TRUE(b->click("btnShowMail").ok());
  EXPECT_TRUE(b->find("tsMail")->flag("visible"));
  // Showing the tab again does not activate it; this explicit switch does.
  ASSERT_TRUE(b->click("btnGoMail").ok());
  EXPECT_EQ(b->find("PageControl1")->integer("active"), 1);
  EXPECT_EQ(tabChanges.load(), 1) << "switches made by code fire no user event";
}

TEST_F(PagesTest, HidingTheLastPageFallsBackToThePreviousAndHidingAllLeavesNone) {
  auto b = browser();
  // Starts on the last page, so hiding it leaves no page to the right and the search has to turn
  // back: from 2 to 1.
  ASSERT_TRUE(b->change("PageControl1", "2").ok());
  ASSERT_TRUE(b->click("btnHideLinks").ok());
  EXPECT_EQ(pages->activePage(), mail) << "no visible page after it: the previous one";
  EXPECT_EQ(b->find("PageControl1")->integer("active"), 1);
  // The pages go in order. Mail is active; General is hidden first, so when Mail follows there is
  // no visible page on either side and the index becomes -1. Links is hidden already.
  ASSERT_TRUE(b->click("btnHideAll").ok());
  EXPECT_EQ(pages->activePageIndex(), -1);
  EXPECT_EQ(b->find("PageControl1")->integer("active"), -1);
}

// Holds the three list controls on one form; every item's index is its place in the order of
// adding.
class ListsTest : public webtest::WebTest {
protected:
  web::ListBox* list = nullptr;
  web::CheckList* checks = nullptr;
  web::PopupMenu* menu = nullptr;
  std::atomic<int> listDoubleClicks{0};
  std::atomic<int> checkChanges{0};
  std::vector<std::string> clicked;

  void SetUp() override {
    buildMain = [this](web::Form& f) {
      list = f.add<web::ListBox>("lbGroups");
      list->setItems({"Admins :Global", "Users :Local"});
      list->doubleClicked().connect([this] { ++listDoubleClicks; });
      checks = f.add<web::CheckList>("chList");
      checks->setItems({"ali@corp", "sara@corp", "omar@corp"});
      checks->changed().connect([this] { ++checkChanges; });
      auto* button = f.add<web::Button>("btnMenu", "Actions");
      menu = f.add<web::PopupMenu>("Menu");
      // name is captured by value because the loop variable changes; it points to a string
      // literal, which lives as long as the program.
      for (const char* name : {"mnAddGroup", "mnDelete", "mnHistory"})
        menu->addItem(name, name)->clicked().connect([this, name] { clicked.push_back(name); });
      // One item is disabled and another hidden, so that the two states can be told apart in what
      // the page receives.
      menu->setItemEnabled(menu->findItem("mnDelete"), false);
      menu->setItemVisible(menu->findItem("mnHistory"), false);
      button->clicked().connect([this, button] { menu->popupUnder(*button); });
    };
    makeApp();
  }
};

TEST_F(ListsTest, ListBoxTakesOnlyIndexesItHas) {
  auto b = browser();
  ASSERT_TRUE(b->change("lbGroups", "1").ok());
  EXPECT_EQ(list->text(), "Users :Local");
  // The list has indexes 0 and 1, so 5 is dropped and the earlier choice of 1 stays on both sides.
  ASSERT_TRUE(b->change("lbGroups", "5").ok());
  EXPECT_EQ(list->itemIndex(), 1) << "out of range keeps the server's choice";
  EXPECT_EQ(b->find("lbGroups")->integer("index"), 1);
  // The double click carries its own index: the row is selected as well, moving the choice from 1
  // to 0.
  ASSERT_TRUE(sendTo(*b, "lbGroups", {{"type", "dblclick"}, {"index", 0}}).ok());
  EXPECT_EQ(list->itemIndex(), 0);
  EXPECT_EQ(listDoubleClicks.load(), 1);
}

TEST_F(ListsTest, CheckListTakesOneFlagPerItem) {
  auto b = browser();
  EXPECT_EQ(b->find("chList")->text("checked"), "000");
  // One character per item in list order: "101" checks the first and third, which makes two.
  ASSERT_TRUE(b->change("chList", "101").ok());
  EXPECT_TRUE(checks->isChecked(0));
  EXPECT_FALSE(checks->isChecked(1));
  EXPECT_EQ(checks->checkedCount(), 2);
  EXPECT_EQ(checkChanges.load(), 1);
  // Too short, too long, and a character that is neither 0 nor 1. The whole string is dropped, so
  // not even its valid flags are taken.
  for (const char* bad : {"10", "1011", "1x1"}) {
    ASSERT_TRUE(b->change("chList", bad).ok()) << bad;
    EXPECT_EQ(checks->checkedCount(), 2) << bad;
    EXPECT_EQ(b->find("chList")->text("checked"), "101") << bad;
  }
  // Still the one change from "101"; refused strings fire nothing.
  EXPECT_EQ(checkChanges.load(), 1);
}

TEST_F(ListsTest, PopupOpensUnderItsButtonAndRunsOnlyAvailableItems) {
  auto b = browser();
  // n goes from 0 to 1 with the first opening, and the anchor names the control to open under.
  EXPECT_EQ(prop(b->find("Menu"), "popup")["n"], 0) << "closed until the server opens it";
  ASSERT_TRUE(b->click("btnMenu").ok());
  const json popup = prop(b->find("Menu"), "popup");
  EXPECT_EQ(popup["anchor"], b->find("btnMenu")->id);
  EXPECT_EQ(popup["n"], 1);
  const json items = prop(b->find("Menu"), "items");
  ASSERT_EQ(items.size(), 3u);
  // The entries are caption, visible and enabled, in that order: the disabled item reads true,
  // false and the hidden one false, true.
  EXPECT_EQ(items[1], json::array({"mnDelete", true, false}));
  EXPECT_EQ(items[2], json::array({"mnHistory", false, true}));

  const struct {
    const char* label;
    int index;
  } sent[] = {{"enabled item", 0}, {"disabled item", 1}, {"hidden item", 2}, {"no such item", 7}, {"negative", -3}};
  // All five messages are answered as ok, so the proof that four did nothing is the list of
  // clicked names below.
  for (const auto& s : sent) ASSERT_TRUE(sendTo(*b, "Menu", {{"type", "click"}, {"index", s.index}}).ok()) << s.label;
  EXPECT_EQ(clicked, std::vector<std::string>{"mnAddGroup"});
}

}  // namespace
}  // namespace richtest
