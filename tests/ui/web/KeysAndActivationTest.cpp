// The keys an edit asks the page for and the activation of a form: the page
// is told which keys to send and whether to report a return to a form, and
// the server takes only what was asked for, from a form the user can reach.
#include <nlohmann/json.hpp>

#include "tests/ui/web/WebFixture.h"

namespace {

using nlohmann::json;
using web::Reply;
using webtest::WebTest;

// An event as the page would post it, whether or not the page sends it.
Reply post(web::HeadlessBrowser& b, json ev) {
  ev["csrf"] = b.csrf();
  ev["seq"] = b.nextSeq();
  ev["values"] = json::array();
  return b.postEvent(ev.dump());
}

json keyOf(const std::string& key, bool ctrl = false) {
  return {{"key", key}, {"shift", false}, {"ctrl", ctrl}, {"alt", false}};
}

TEST_F(WebTest, AnEditTakesOnlyTheKeysItAskedFor) {
  std::vector<std::string> spaceKeys, anyKeys, plainKeys;
  buildMain = [&](web::Form& f) {
    auto* space = f.add<web::Edit>("edtDate");
    space->setSentKeys({" "});
    space->keyPressed().connect([&](web::KeyEvent& k) { spaceKeys.push_back(k.key); });
    auto* any = f.add<web::Edit>("edtCost");
    any->setSentKeys({std::string(web::Edit::AnyCharacter)});
    any->setReadOnly(true);  // a read-only edit takes its keys too
    any->keyPressed().connect([&](web::KeyEvent& k) { anyKeys.push_back(k.key); });
    auto* plain = f.add<web::Edit>("edtBound");  // the default: Backspace and Delete
    plain->keyPressed().connect([&](web::KeyEvent& k) { plainKeys.push_back(k.key); });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("edtDate")->texts("keys"), std::vector<std::string>{" "});
  EXPECT_EQ(b->find("edtCost")->texts("keys"), std::vector<std::string>{"char"});
  EXPECT_EQ(b->find("edtBound")->texts("keys"), (std::vector<std::string>{"Backspace", "Delete"}));

  struct Case {
    const char* edit;
    std::string key;
    bool ctrl;
    bool taken;
  } cases[] = {
      {"edtDate", " ", false, true},        {"edtDate", "a", false, false},
      {"edtDate", "Backspace", false, false}, {"edtCost", "7", false, true},
      {"edtCost", "ش", false, true},        {"edtCost", " ", false, true},
      {"edtCost", "a", true, false},        {"edtCost", "Enter", false, false},
      {"edtCost", "F2", false, false},      {"edtBound", "Delete", false, true},
      {"edtBound", "x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " [" + c.key + "]");
    const std::size_t before = spaceKeys.size() + anyKeys.size() + plainKeys.size();
    const web::ClientNode* node = b->find(c.edit);
    ASSERT_TRUE(post(*b, {{"type", "key"}, {"form", node->formId}, {"control", node->id}, {"key", keyOf(c.key, c.ctrl)}})
                    .ok());
    EXPECT_EQ(spaceKeys.size() + anyKeys.size() + plainKeys.size(), before + (c.taken ? 1 : 0));
    // The headless page sends exactly what the server takes.
    EXPECT_EQ(b->editKey(c.edit, c.key, false, c.ctrl).status, c.taken ? "ok" : "local");
  }
  EXPECT_EQ(anyKeys, (std::vector<std::string>{"7", "7", "ش", "ش", " ", " "}));
}

TEST_F(WebTest, AFormHearsItsActivationOnlyWhenItListensAndNothingCoversIt) {
  int returns = 0;
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnOpen", "open")->clicked().connect([&f, &returns] {
      auto* screen = f.session().createForm<web::Form>("Screen", "TScreen");
      screen->activated().connect([&returns] { ++returns; });
      screen->add<web::Button>("btnModal", "modal")->clicked().connect([screen] {
        auto* dialog = screen->session().createForm<web::Form>("Dialog", "TDialog");
        dialog->add<web::Button>("btnOk", "OK")->setModalResult(web::mrOk);
        dialog->showModal();
      });
      screen->show();
      f.session().createForm<web::Form>("Other", "TOther")->show();
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnOpen").ok());
  ASSERT_TRUE(b->activate("TScreen").ok());
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(b->activate("TOther").status, "local") << "a form that does not listen is not reported";
  EXPECT_EQ(post(*b, {{"type", "activate"}, {"form", b->form("TOther")->id}}).status, "refused");

  ASSERT_TRUE(b->click("btnModal").ok());
  ASSERT_NE(b->form("TDialog"), nullptr);
  EXPECT_EQ(b->activate("TScreen").status, "refused") << "a form under a modal one is not in front";
  EXPECT_EQ(returns, 1);
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_TRUE(b->activate("TScreen").ok());
  EXPECT_EQ(returns, 2);
}

}  // namespace
