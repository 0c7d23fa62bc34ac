// A small web application for the browser tests of the client runtime: one
// main form and one modal dialog that exercise labels, edits, the digits
// filter, password edits, check boxes, combos, questions, modal results,
// form keys, language, themes and the busy mask. It has no database.
//
//   tallorix_e2e_demo [--port N]    prints "listening on http://127.0.0.1:N"
//                                   and serves until SIGTERM or SIGINT
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/e2e/DemoHost.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/HttpServer.h"

namespace {

// Builds a form for each session whose controls write what happened into labels, where a browser
// script can read it. main passes buildMain to the application as the session start; the "Dialog"
// button then calls buildDialog, and the "Inner" button in that dialog calls buildInnerDialog.
// Each dialog is given the control that is to receive its outcome and fills it from its
// modal-result callback. The handlers hold plain pointers to controls, so those controls must
// still exist when a handler runs.
web::MessageBox question(std::string text) {
  web::MessageBox box;
  box.kind = web::BoxKind::Question;
  box.caption = "Alert";
  box.text = std::move(text);
  box.buttons = {{web::BoxResult::Yes, "Yes"}, {web::BoxResult::No, "No"}};
  // No is the default, so confirming the deletion takes a deliberate choice of Yes.
  box.defaultButton = web::BoxResult::No;
  return box;
}

// A dialog over the dialog: its OK writes into the outer dialog's edit.
void buildInnerDialog(web::Session& session, web::Edit* target) {
  auto* dlg = session.createForm<web::Form>("DemoInner", "TDemoInner");
  dlg->setCaption("Inner");
  dlg->setFlow(web::Flow::Column);
  auto* value = dlg->add<web::Edit>("edtInner");
  auto* ok = dlg->add<web::Button>("btnInnerOk", "OK");
  ok->setDefault(true);
  ok->setModalResult(web::mrOk);
  // The target belongs to the outer dialog, which has to stay open beneath this one. Typing "x"
  // and choosing OK puts "inner:x" there; any other result leaves the outer edit as it was.
  dlg->showModal([target, value](web::Form&, int modalResult) {
    if (modalResult == web::mrOk) target->setText("inner:" + value->text());
  });
}

void buildDialog(web::Session& session, web::Label* result) {
  auto* dlg = session.createForm<web::Form>("DemoDialog", "TDemoDialog");
  dlg->setCaption("Value");
  dlg->setFlow(web::Flow::Column);
  auto* value = dlg->add<web::Edit>("edtValue");
  auto* buttons = dlg->add<web::Panel>("pnlButtons");
  buttons->setAlign(web::Align::Bottom);
  auto* ok = buttons->add<web::Button>("btnOk", "OK");
  ok->setDefault(true);
  ok->setModalResult(web::mrOk);
  auto* cancel = buttons->add<web::Button>("btnCancel", "Cancel");
  cancel->setCancel(true);
  cancel->setModalResult(web::mrCancel);
  // The outer edit itself is passed on, so the inner dialog's text becomes this dialog's value
  // before its own OK is pressed.
  buttons->add<web::Button>("btnInner", "Inner")->clicked().connect([&session, value] {
    buildInnerDialog(session, value);
  });
  dlg->showModal([result, value](web::Form&, int modalResult) {
    // Every result other than mrOk counts as a cancel. After an inner OK with "x", an OK here
    // shows "ok:inner:x".
    result->setCaption(modalResult == web::mrOk ? "ok:" + value->text() : "cancel");
  });
}

void buildMain(web::Session& session) {
  auto* f = session.createForm<web::Form>("DemoForm", "TDemoForm");
  auto* header = f->add<web::Panel>("pnlHeader");
  header->setAlign(web::Align::Top);
  header->setBorder(true);
  header->add<web::Label>("lblTitle", "Demo")->setBold(true);
  header->add<web::Button>("btnArabic", "عربى")->clicked().connect([&session] { session.setLanguage("ar", true); });
  auto* theme = header->add<web::ComboBox>("cbTheme");
  theme->setItems({"light", "dark"});
  theme->setItemIndex(0);
  // The item texts are themselves the theme names, so renaming an item changes what setTheme
  // receives. The handler is connected after the first item is selected, so building the form does
  // not set a theme.
  theme->changed().connect([&session, theme] { session.setTheme(theme->text()); });

  auto* body = f->add<web::Panel>("pnlBody");
  body->setAlign(web::Align::Client);
  body->setFlow(web::Flow::Column);
  auto* name = body->add<web::Edit>("edtName");
  name->setPlaceholder("Name");
  // The preset text is 13 characters long; the greeting shows only the length, so a script can
  // tell whether the value is intact without the text appearing in the label.
  auto* pass = body->add<web::Edit>("edtPass", "server-secret");
  pass->setPassword(true);
  auto* digits = body->add<web::Edit>("edtDigits");
  digits->setFilter(web::InputFilter::Digits);
  auto* greeting = body->add<web::Label>("lblGreeting");
  auto* greet = body->add<web::Button>("btnGreet", "Greet");
  greet->setDefault(true);
  // The pointers are captured by copy because these local variables are gone once buildMain
  // returns. With name "Ann", digits "12" and the password unchanged, the label reads "Hello, Ann
  // (12, 13)".
  greet->clicked().connect([=] {
    greeting->setCaption("Hello, " + name->text() + " (" + digits->text() + ", " +
                         std::to_string(pass->text().size()) + ")");
  });

  auto* answer = body->add<web::Label>("lblAnswer");
  body->add<web::Button>("btnDelete", "Delete")->clicked().connect([&session, answer] {
    // Here ask returns the answer to the handler itself, unlike showModal, whose outcome arrives
    // in a callback.
    answer->setCaption(session.ask(question("Delete the record?")) == web::BoxResult::Yes ? "yes" : "no");
  });
  auto* dialogResult = body->add<web::Label>("lblDialog");
  body->add<web::Button>("btnDialog", "Dialog")->clicked().connect([&session, dialogResult] {
    buildDialog(session, dialogResult);
  });
  auto* flag = body->add<web::Label>("lblFlag");
  auto* check = body->add<web::CheckBox>("chkFlag", "Flag");
  check->changed().connect([check, flag] { flag->setCaption(check->isChecked() ? "on" : "off"); });
  auto* slow = body->add<web::Label>("lblSlow");
  body->add<web::Button>("btnSlow", "Slow")->clicked().connect([slow] {
    // Holds the handler for a second and a half, which gives the busy mask time to appear; "done"
    // is set only afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    slow->setCaption("done");
  });
  auto* keyLabel = body->add<web::Label>("lblKey");
  f->keyPressed().connect([keyLabel](web::KeyEvent& k) {
    // The length test leaves out the plain letter F, so typing it is not taken for a function key.
    // F5 with Ctrl shows "ctrl+F5".
    if (k.key.size() > 1 && k.key[0] == 'F') {
      keyLabel->setCaption(std::string(k.ctrl ? "ctrl+" : "") + k.key);
      // Set only for the keys shown in the label; other keys keep their usual handling.
      k.handled = true;
    }
  });
  f->showMain();
}

}  // namespace

int main(int argc, char** argv) {
  web::ApplicationConfig config;
  config.title = "Quorvane  Accounting Web  System ";
  // The process id keeps servers running at the same time from sharing a cache folder.
  config.cacheRoot = std::filesystem::temp_directory_path() / ("tallorix-e2e-" + std::to_string(::getpid()));
  config.onSessionStart = buildMain;
  return demo::serve(std::move(config), demo::portArgument(argc, argv));
}
