// Forms and controls: what a reply carries, which events are refused, the
// server's own checks of typed values, modal forms and their continuations,
// form-level keys.
#include <nlohmann/json.hpp>

#include "platform/web/Abandon.h"
#include "tests/ui/web/WebFixture.h"

namespace webtest {
namespace {

using nlohmann::json;
using web::Reply;

// Gives a test the exact JSON of one operation to compare field by field. An index past the last
// operation makes at() throw, and malformed text makes parse() throw, so either one fails the test
// instead of reading past the end.
json opJson(const Reply& r, std::size_t i) { return json::parse(r.ops.at(i).json); }

// Checks both sides of one change: the operation as sent in the reply, and the browser's own copy
// of the label after it applied that reply.
TEST_F(WebTest, OneCaptionChangeSendsOneUpdateOfThatProperty) {
  buildMain = [](web::Form& f) {
    auto* lbl = f.add<web::Label>("lblStatus", "Ready");
    f.add<web::Edit>("edtName", "x");
    // The label pointer is captured by value, because the local variable is gone once the builder
    // returns, long before the click.
    f.add<web::Button>("btnGo", "Go")->clicked().connect([lbl] { lbl->setCaption("Done"); });
    // The caption is read back at click time, so after btnGo this sets "Done" over "Done", the
    // case in which a setter has nothing to report.
    f.add<web::Button>("btnSame", "Same")->clicked().connect([lbl] { lbl->setCaption(lbl->caption()); });
  };
  makeApp();
  auto b = browser();
  ASSERT_EQ(b->find("lblStatus")->text("caption"), "Ready");

  const Reply r = b->click("btnGo");
  ASSERT_TRUE(r.ok());
  // This has to be an ASSERT, since the next line parses operation 0. Exactly one operation also
  // shows that the untouched edit and buttons add nothing to the reply.
  ASSERT_EQ(r.ops.size(), 1u) << r.body;
  const json op = opJson(r, 0);
  EXPECT_EQ(op["op"], "update");
  EXPECT_EQ(op["id"], b->find("lblStatus")->id);
  // The whole props object is compared, so an update that also carried an unchanged property would
  // fail here.
  EXPECT_EQ(op["props"], json({{"caption", "Done"}}));
  EXPECT_EQ(b->find("lblStatus")->text("caption"), "Done");

  const Reply same = b->click("btnSame");
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same.ops.empty()) << "a setter that changes nothing sends nothing: " << same.body;
}

// One form holds eight kinds of control, with lblA nested in a panel, so the lookup by form class
// and control name must also reach below the top level.
TEST_F(WebTest, EveryControlRendersItsNameAndTheFormItsClass) {
  buildMain = [](web::Form& f) {
    auto* p = f.add<web::Panel>("pnlTop");
    p->setAlign(web::Align::Top);
    p->add<web::Label>("lblA", "A");
    f.add<web::Edit>("edtA");
    f.add<web::Memo>("memNotes");
    f.add<web::CheckBox>("chkPosted", "Posted");
    f.add<web::RadioGroup>("rgKind", "Kind");
    f.add<web::ComboBox>("cbFirm");
    f.add<web::Image>("imgLogo");
  };
  makeApp();
  auto b = browser();
  const web::ClientForm* main = b->form("TMainForm");
  ASSERT_NE(main, nullptr);
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"pnlTop", "panel"}, {"lblA", "label"},   {"edtA", "edit"},     {"memNotes", "memo"},
               {"chkPosted", "check"}, {"rgKind", "radiogroup"}, {"cbFirm", "combo"}, {"imgLogo", "image"}};
  for (const auto& c : cases) {
    // The search names the form's class as well as the control, so a hit shows that both names
    // were rendered.
    const web::ClientNode* n = b->find("TMainForm", c.name);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->type, c.type) << c.name;
    EXPECT_FALSE(n->id.empty()) << c.name;
  }
  EXPECT_EQ(b->find("pnlTop")->text("align"), "top");
  // Nesting is checked from the child upwards: lblA must hang under the panel it was added to, not
  // under the form.
  EXPECT_EQ(b->find("lblA")->parent->name, "pnlTop");
}

// Events of controls the user cannot reach are refused before anything runs,
// typed values included.
TEST_F(WebTest, EventsOfHiddenOrDisabledControlsAreRefusedWithoutEffect) {
  // Atomic because the click handlers run on the server's handler threads while the test thread
  // reads the count.
  std::atomic<int> clicks{0};
  web::Edit* edit = nullptr;
  buildMain = [&](web::Form& f) {
    edit = f.add<web::Edit>("edtNote", "kept");
    auto count = [&] { ++clicks; };
    f.add<web::Button>("btnOpen", "Open")->clicked().connect(count);
    auto* hidden = f.add<web::Button>("btnHidden", "H");
    hidden->clicked().connect(count);
    auto* disabled = f.add<web::Button>("btnDisabled", "D");
    disabled->clicked().connect(count);
    auto* hiddenPanel = f.add<web::Panel>("pnlHidden");
    hiddenPanel->add<web::Button>("btnInHiddenPanel", "HP")->clicked().connect(count);
    auto* disabledPanel = f.add<web::Panel>("pnlDisabled");
    disabledPanel->add<web::Button>("btnInDisabledPanel", "DP")->clicked().connect(count);
    // Copies the control pointers, which are locals of the builder; references to them would
    // dangle by the time the button is clicked.
    f.add<web::Button>("btnHide", "hide")->clicked().connect([=] {
      // The four targets cover both ways of being out of reach: two buttons are hidden or disabled
      // themselves, and two keep their own flags but sit in a panel that is hidden or disabled. A
      // check of the button's own flags alone would let the last two through.
      hidden->setVisible(false);
      disabled->setEnabled(false);
      hiddenPanel->setVisible(false);
      disabledPanel->setEnabled(false);
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnHide").ok());

  for (const char* name : {"btnHidden", "btnDisabled", "btnInHiddenPanel", "btnInDisabledPanel"}) {
    // Typing only changes the page's copy, and the text travels with the next event. Each round
    // overwrites the text of the one before, so the last name in the list is what the accepted
    // click finally delivers.
    b->type("edtNote", std::string("typed before ") + name);
    const Reply r = b->click(name);
    EXPECT_EQ(r.status, "refused") << name;
    EXPECT_EQ(clicks, 0) << name;
  }
  // The server never took the typed text; the next accepted event carries it.
  ASSERT_TRUE(b->click("btnOpen").ok());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(edit->text(), "typed before btnInDisabledPanel");
}

// The cases run in order on the same controls, so state carries over: "12a" and "-5" leave the
// digits edit at "12", "345" replaces it, and the check after the loop relies on that "345".
TEST_F(WebTest, TheServerChecksTypedValuesAgain) {
  web::Edit *digits = nullptr, *limited = nullptr, *secret = nullptr, *frozen = nullptr;
  web::CheckBox* check = nullptr;
  web::RadioGroup* radio = nullptr;
  buildMain = [&](web::Form& f) {
    digits = f.add<web::Edit>("edtDigits", "12");
    digits->setFilter(web::InputFilter::Digits);
    limited = f.add<web::Edit>("edtShort");
    // The limit counts characters. The four Arabic letters typed below take eight bytes in UTF-8,
    // and the server keeps the first three letters, six bytes; a cut after three bytes would split
    // the second letter.
    limited->setMaxLength(3);
    secret = f.add<web::Edit>("edtPass", "stored-secret");
    secret->setPassword(true);
    frozen = f.add<web::Edit>("edtFrozen", "fixed");
    frozen->setReadOnly(true);
    check = f.add<web::CheckBox>("chkA");
    radio = f.add<web::RadioGroup>("rgA");
    // Two items make 0 and 1 the valid indexes. Nothing is selected at first, so the refused "5"
    // leaves -1 and the following "1" selects "two".
    radio->setItems({"one", "two"});
    f.add<web::Button>("btnSend", "Send");
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("edtPass")->text("value"), "") << "a password never goes to the browser";
  EXPECT_EQ(b->find("edtPass")->flag("password"), true);

  struct Case {
    const char* label;
    const char* control;
    std::string typed;
    // A callback rather than a value, so the control is read after the click has been handled and
    // not when the table is built.
    std::function<std::string()> serverValue;
    std::string expected;
  } cases[] = {
      {"digits only: letters refused", "edtDigits", "12a", [&] { return digits->text(); }, "12"},
      {"digits only: minus refused", "edtDigits", "-5", [&] { return digits->text(); }, "12"},
      {"digits only: digits taken", "edtDigits", "345", [&] { return digits->text(); }, "345"},
      {"max length cuts characters, not bytes", "edtShort", "أبجد", [&] { return limited->text(); }, "أبج"},
      {"password typed reaches the server", "edtPass", "n3w", [&] { return secret->text(); }, "n3w"},
      {"read-only edit keeps its text", "edtFrozen", "changed", [&] { return frozen->text(); }, "fixed"},
      {"check box garbage refused", "chkA", "maybe", [&] { return std::string(check->isChecked() ? "1" : "0"); }, "0"},
      {"check box ticked", "chkA", "1", [&] { return std::string(check->isChecked() ? "1" : "0"); }, "1"},
      {"radio index out of range refused", "rgA", "5", [&] { return std::to_string(radio->itemIndex()); }, "-1"},
      {"radio index taken", "rgA", "1", [&] { return std::to_string(radio->itemIndex()); }, "1"},
  };
  for (auto& c : cases) {
    b->type(c.control, c.typed);
    // btnSend has no handler; its click only carries the typed values to the server. The event
    // succeeds even when a value in it is refused, because refusal applies to the value and not to
    // the event.
    const Reply r = b->click("btnSend");
    ASSERT_TRUE(r.ok()) << c.label;
    EXPECT_EQ(c.serverValue(), c.expected) << c.label;
  }
  // A refused value is sent back, so the page shows the server's value again.
  b->type("edtDigits", "9x");
  // The server's text stays "345" throughout, so sending only what changed on the server would
  // send nothing and leave "9x" on the page. The refusal itself must cause the value to be sent.
  const Reply r = b->click("btnSend");
  EXPECT_EQ(b->find("edtDigits")->text("value"), "345") << r.body;
}

TEST_F(WebTest, ChangedFiresForTheUserNotForCode) {
  std::vector<std::string> seen;
  buildMain = [&](web::Form& f) {
    auto* e = f.add<web::Edit>("edtCode");
    // The control is captured by value because it is a local of the builder, while seen belongs to
    // the test and outlives the application's use of it.
    e->changed().connect([&, e] { seen.push_back("edit:" + e->text()); });
    auto* cb = f.add<web::ComboBox>("cbFirm");
    // The three items show where a code comes from: given as a number and put before the text as
    // "7: Cash", read from the front of "12 : Bank", or absent in "Other", which counts as 0.
    cb->addItem(7, "Cash");
    cb->addItem("12 : Bank");
    cb->addItem("Other");
    cb->changed().connect([&, cb] { seen.push_back("combo:" + std::to_string(cb->itemCode(cb->itemIndex()))); });
    f.add<web::Button>("btnCode", "code")->clicked().connect([e, cb] {
      // Both setters really change something here. If they raised changed(), seen would gain
      // "edit:by code" and "combo:7", which the exact comparison below would catch.
      e->setText("by code");
      cb->setItemIndex(0);
    });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("edtCode")->text("events"), "change") << "the page sends changes at once";
  EXPECT_EQ(b->find("cbFirm")->texts("items"), (std::vector<std::string>{"7: Cash", "12 : Bank", "Other"}));

  // Unlike type(), which leaves the text for a later event, change() posts an event of its own, so
  // the handler has run when the reply is back.
  ASSERT_TRUE(b->change("edtCode", "A1").ok());
  ASSERT_TRUE(b->change("cbFirm", "1").ok());
  ASSERT_TRUE(b->change("cbFirm", "2").ok());
  ASSERT_TRUE(b->click("btnCode").ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"edit:A1", "combo:12", "combo:0"}));
  EXPECT_EQ(b->find("edtCode")->text("value"), "by code");
  EXPECT_EQ(b->find("cbFirm")->integer("index"), 0);
}

// The combo box is used on its own, with no form, session or browser, since codes and selection
// need none of them.
TEST_F(WebTest, ComboCodesAndSelection) {
  web::ComboBox cb("cb");
  cb.addItem(7, "Cash");
  cb.addItem("12 : Bank");
  // A colon alone does not make a code: the part before it must be a number, so this item has code
  // 0.
  cb.addItem("Other: x");
  cb.addItem("-3: Minus");
  // Besides the four items the table asks for indexes 4 and -1, which are out of range and give 0.
  // An item without a code gives 0 too, so a result of 0 does not tell the two apart.
  struct Case {
    int index;
    long long code;
  } cases[] = {{0, 7}, {1, 12}, {2, 0}, {3, -3}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(cb.itemCode(c.index), c.code) << c.index;
  EXPECT_TRUE(cb.selectCode(12));
  EXPECT_EQ(cb.text(), "12 : Bank");
  EXPECT_FALSE(cb.selectCode(99));
  EXPECT_EQ(cb.itemIndex(), 1) << "an unknown code leaves the selection";
  // An index out of range clears the selection, unlike an unknown code above, which keeps it.
  // Afterwards the index is -1 and the text is empty.
  cb.setItemIndex(17);
  EXPECT_EQ(cb.itemIndex(), -1);
  EXPECT_EQ(cb.text(), "");
}

TEST_F(WebTest, ChildrenAddedOrRemovedAfterShowingTravelAsSmallOperations) {
  // Declared outside the builder so that the click handlers can capture it by reference and still
  // find it after the builder has returned.
  web::Panel* box = nullptr;
  buildMain = [&](web::Form& f) {
    box = f.add<web::Panel>("pnlList");
    box->add<web::Label>("lblFirst", "1");
    f.add<web::Button>("btnAdd", "+")->clicked().connect([&] { box->add<web::Label>("lblNew", "new"); });
    f.add<web::Button>("btnRemove", "-")->clicked().connect([&] { box->removeChild(box->find("lblFirst")); });
    f.add<web::Button>("btnBoth", "+-")->clicked().connect([&] {
      // The label is created, changed and removed within one handler, so the page never hears of
      // it. An "add", "update" or "remove" here would name a control the browser does not know.
      auto* l = box->add<web::Label>("lblBrief", "brief");
      l->setCaption("changed");
      box->removeChild(l);
    });
  };
  makeApp();
  auto b = browser();
  Reply r = b->click("btnAdd");
  // A single "add" must bring the new label complete, with its caption and its place under
  // pnlList, rather than an empty control followed by an update.
  ASSERT_EQ(r.ops.size(), 1u) << r.body;
  EXPECT_EQ(r.ops[0].op, "add");
  ASSERT_NE(b->find("lblNew"), nullptr);
  EXPECT_EQ(b->find("lblNew")->parent->name, "pnlList");
  EXPECT_EQ(b->find("lblNew")->text("caption"), "new");

  r = b->click("btnRemove");
  ASSERT_EQ(r.ops.size(), 1u) << r.body;
  EXPECT_EQ(r.ops[0].op, "remove");
  EXPECT_EQ(b->find("lblFirst"), nullptr);

  r = b->click("btnBoth");
  EXPECT_TRUE(r.ops.empty()) << "added and removed in one event: nothing to send: " << r.body;
}

// A modal form opened from a modal form; each continuation runs once with
// its own form and result.
TEST_F(WebTest, ModalFormsNestAndEachContinuationRunsOnce) {
  std::vector<std::string> calls;
  std::atomic<int> mainClicks{0};
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnMain", "main")->clicked().connect([&] { ++mainClicks; });
    // Capturing f by reference is sound because it refers to the form object itself, not to a
    // local of the builder.
    f.add<web::Button>("btnOpenA", "A")->clicked().connect([&f, &calls] {
      auto* a = f.session().createForm<web::Form>("DialogA", "TDialogA");
      a->setCaption("A");
      auto* openB = a->add<web::Button>("btnOpenB", "B");
      auto* okA = a->add<web::Button>("btnOkA", "OK");
      // A button with a modal result needs no click handler: clicking it closes its form with that
      // result.
      okA->setModalResult(web::mrOk);
      openB->clicked().connect([a, &calls] {
        auto* dlg = a->session().createForm<web::Form>("DialogB", "TDialogB");
        auto* ok = dlg->add<web::Button>("btnOkB", "OK");
        ok->setModalResult(web::mrOk);
        // Makes this button the target of Enter, which is how the test closes B further down.
        ok->setDefault(true);
        // showModal() does not wait for the dialog. The click handler ends, the reply shows the
        // form, and the continuation runs in the later event that closes it, so it must not
        // capture locals of this handler by reference.
        dlg->showModal([&calls](web::Form& form, int result) {
          calls.push_back(form.className() + ":" + std::to_string(result));
        });
      });
      a->showModal([&calls](web::Form& form, int result) {
        calls.push_back(form.className() + ":" + std::to_string(result));
      });
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnOpenA").ok());
  ASSERT_NE(b->form("TDialogA"), nullptr);
  EXPECT_TRUE(b->form("TDialogA")->modal);
  EXPECT_EQ(b->click("btnMain").status, "refused") << "the main form is under a modal form";

  ASSERT_TRUE(b->click("btnOpenB").ok());
  ASSERT_NE(b->form("TDialogB"), nullptr);
  EXPECT_EQ(b->click("btnOpenB").status, "refused") << "A is under B now";

  Reply r = b->key("Enter");  // B's default button
  ASSERT_TRUE(r.ok());
  // One "destroy" means that only B went away; A stays open and is the front form again.
  EXPECT_EQ(r.count("destroy"), 1u);
  EXPECT_EQ(b->form("TDialogB"), nullptr);
  EXPECT_NE(b->form("TDialogA"), nullptr);
  // mrOk shows up as 1, and only B's continuation has run so far.
  EXPECT_EQ(calls, (std::vector<std::string>{"TDialogB:1"}));

  // A is closed from the browser and not through btnOkA, so its continuation gets 2 instead of
  // mrOk's 1.
  r = b->close("TDialogA");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(b->form("TDialogA"), nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"TDialogB:1", "TDialogA:2"}));

  // With both dialogs gone the main form takes events again. The count of 1 also shows that the
  // click refused earlier was dropped and not kept for later.
  ASSERT_TRUE(b->click("btnMain").ok());
  EXPECT_EQ(mainClicks, 1);
  EXPECT_EQ(calls.size(), 2u) << "no continuation ran twice";
}

TEST_F(WebTest, AFormClosedInItsOwnHandlerStaysAliveForItsContinuation) {
  std::string read;
  buildMain = [&](web::Form& f) {
    f.add<web::Button>("btnAsk", "ask")->clicked().connect([&f, &read] {
      auto* dlg = f.session().createForm<web::Form>("Prompt", "TPrompt");
      auto* edit = dlg->add<web::Edit>("edtValue");
      dlg->add<web::Button>("btnOk", "OK")->clicked().connect([dlg] {
        // Closing does not run the continuation on the spot. It later reads the caption that the
        // next line sets, so it runs only after this handler has finished.
        dlg->close(web::mrOk);
        dlg->setCaption("closing");  // still alive after close()
      });
      // The edit belongs to the dialog, so reading it here works only because the closed form is
      // kept until its continuation has returned.
      dlg->showModal([&read, edit](web::Form& form, int result) {
        read = form.caption() + "/" + std::to_string(result) + "/" + edit->text();
      });
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnAsk").ok());
  // The text reaches the server with the click on btnOk, before that button's handler runs. The
  // continuation then puts together caption, result and text as "closing/1/42".
  b->type("edtValue", "42");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(read, "closing/1/42");
  ASSERT_TRUE(app->waitIdle(std::chrono::seconds(5)));
}

TEST_F(WebTest, FormKeysReachTheHandlerWithTheirModifiers) {
  std::vector<std::string> keys;
  std::atomic<int> cancels{0};
  buildMain = [&](web::Form& f) {
    f.keyPressed().connect([&keys](web::KeyEvent& k) {
      // Modifiers are appended in a fixed order, shift, ctrl, alt, so F5 with shift and ctrl gives
      // "F5+shift+ctrl".
      keys.push_back(k.key + (k.shift ? "+shift" : "") + (k.ctrl ? "+ctrl" : "") + (k.alt ? "+alt" : ""));
      // Only F3 is marked as handled. Escape is recorded too but left unhandled, and that is what
      // lets it go on to the cancel button.
      if (k.is("F3")) k.handled = true;
    });
    auto* cancel = f.add<web::Button>("btnCancel", "Cancel");
    cancel->setCancel(true);
    cancel->clicked().connect([&cancels] { ++cancels; });
  };
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->form("TMainForm")->root.text("events"), "keys");
  struct Case {
    const char* key;
    bool shift, ctrl, alt;
    const char* seen;
  } cases[] = {
      {"F3", false, false, false, "F3"},
      {"F5", true, true, false, "F5+shift+ctrl"},
      {"F12", false, false, true, "F12+alt"},
      {"Escape", false, false, false, "Escape"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(b->key(c.key, c.shift, c.ctrl, c.alt).ok()) << c.key;
    // The reply comes back after the handler has run, so the last entry belongs to the key just
    // sent.
    EXPECT_EQ(keys.back(), c.seen);
  }
  EXPECT_EQ(cancels, 1) << "Escape nobody handled clicks the cancel button";
}

TEST_F(WebTest, FocusAndUrlsReachThePage) {
  buildMain = [](web::Form& f) {
    auto* e = f.add<web::Edit>("edtAmount");
    f.add<web::Button>("btnGo", "go")->clicked().connect([e, &f] {
      // Focus and opening a URL are not control properties, yet both must travel in the reply to
      // this same click.
      e->setFocus();
      f.session().openUrl("/_c/x/report.pdf");
    });
  };
  makeApp();
  auto b = browser();
  ASSERT_TRUE(b->click("btnGo").ok());
  EXPECT_EQ(b->focusedName(), "edtAmount");
  EXPECT_EQ(b->openedUrls(), (std::vector<std::string>{"/_c/x/report.pdf"}));
}

// Filters judge text that may still be half typed, so an empty string and a lone "-" pass where a
// number could follow. Digits means ASCII digits only: the Arabic-Indic three is refused.
TEST(WebControls, FiltersAndCharacterCounts) {
  struct Case {
    const char* text;
    web::InputFilter filter;
    bool passes;
  } cases[] = {
      {"", web::InputFilter::Digits, true},       {"0123", web::InputFilter::Digits, true},
      {"-1", web::InputFilter::Digits, false},     {"1.5", web::InputFilter::Digits, false},
      {"-12", web::InputFilter::Integer, true},    {"1-2", web::InputFilter::Integer, false},
      {"-", web::InputFilter::Integer, true},      {"1.5", web::InputFilter::Decimal, true},
      {"1.5.", web::InputFilter::Decimal, false},  {"-.5", web::InputFilter::Decimal, true},
      {"٣", web::InputFilter::Digits, false},      {"abc", web::InputFilter::Any, true},
  };
  for (const auto& c : cases) EXPECT_EQ(web::passesFilter(c.text, c.filter), c.passes) << c.text;
  // Four letters, though the string is eight bytes long in UTF-8.
  EXPECT_EQ(web::codePointCount("أبجد"), 4u);
  EXPECT_EQ(web::firstCodePoints("أبجد", 2), "أب");
  // Asking for more characters than there are returns the whole text, without padding or error.
  EXPECT_EQ(web::firstCodePoints("ab", 5), "ab");
}

TEST(WebControls, ImageBytesBecomeADataUrl) {
  struct Case {
    // A std::string because image bytes may contain zeros: the last case gives its length of 3
    // explicitly, as a plain literal would end at the zero after the first byte. The lengths 1, 2
    // and 3 cover base64 padding of two, one and no "=".
    std::string bytes;
    const char* url;
  } cases[] = {
      {"", "data:image/gif;base64,"},
      {"a", "data:image/gif;base64,YQ=="},
      {"ab", "data:image/gif;base64,YWI="},
      {"abc", "data:image/gif;base64,YWJj"},
      {std::string("\xff\x00\x10", 3), "data:image/gif;base64,/wAQ"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::ImageSource::fromBytes(c.bytes, "image/gif").url, c.url);
}

}  // namespace
}  // namespace webtest
