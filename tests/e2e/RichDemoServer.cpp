// A demo application for the browser tests of the rich controls: a tree of
// 10,010 nodes, a page control, a date picker, a popup menu, a timer driving
// a progress bar, a window with a timer of its own, and a file upload. It has no database.
//
//   tallorix_e2e_rich [--port N]    prints "listening on http://127.0.0.1:N"
//                                   and serves until SIGTERM or SIGINT
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include "tests/e2e/DemoHost.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/HttpServer.h"
#include "platform/web/Lists.h"
#include "platform/web/PageControl.h"
#include "platform/web/Pickers.h"
#include "platform/web/Timer.h"
#include "platform/web/Tree.h"
#include "platform/web/Upload.h"

namespace {

// Builds the whole page of one session: main installs it as the session-start callback, so each
// session gets a form, a tree and timers of its own. Events of the tree, pages, date picker, menu,
// timers and upload write their outcome into a label, where a browser can read what the server
// saw. The handlers hold plain pointers to controls and a reference to the session, so these must
// outlive the connections. The form is shown last, once every control exists and is connected.
void buildMain(web::Session& session) {
  auto* f = session.createForm<web::Form>("RichForm", "TRichDemo");
  auto* header = f->add<web::Panel>("pnlHeader");
  header->setAlign(web::Align::Top);
  header->add<web::Button>("btnArabic", "عربى")->clicked().connect([&session] { session.setLanguage("ar", true); });
  header->add<web::Button>("btnEnglish", "English")->clicked().connect([&session] { session.setLanguage("en", false); });

  // Tree: 10 roots, 100 branches under each, 9 leaves under each branch.
  auto* side = f->add<web::Panel>("pnlTree");
  side->setAlign(web::Align::Start);
  side->setFlow(web::Flow::Column);
  side->setWidth(320);
  auto* tree = side->add<web::TreeView>("Tree");
  tree->setHeight(300);
  tree->setWidth(300);
  // Each leaf overwrites this, so after the loops it names the final one, 100998 under branch
  // 10099 of root 10. The Deep button copies the value, so it has to be connected after the loops.
  web::TreeView::NodeId last = web::TreeView::kNoNode;
  for (int r = 1; r <= 10; ++r) {
    const auto root = tree->addNode(web::TreeView::kNoNode, std::to_string(r) + ":Root", r);
    for (int m = 0; m < 100; ++m) {
      // Numbers grow by decimal places: root 3 with m = 7 gives branch 3007, and its leaf 4 gives
      // 30074. They are not unique over the tree: branch 0 of root 10 and leaf 0 of branch 1000
      // are both 10000, and only the word after the colon tells them apart.
      const long long mid = r * 1000 + m;
      const auto branch = tree->addNode(root, std::to_string(mid) + ":Branch", mid);
      for (int l = 0; l < 9; ++l) last = tree->addNode(branch, std::to_string(mid * 10 + l) + ":Leaf", mid * 10 + l);
    }
  }
  auto* selected = side->add<web::Label>("lblSelected");
  auto* doubled = side->add<web::Label>("lblDouble");
  tree->selectionChanged().connect([tree, selected] { selected->setCaption(tree->text(tree->selected())); });
  tree->doubleClicked().connect([tree, doubled] {
    doubled->setCaption(std::to_string(*tree->payloadAs<long long>(tree->selected())));
  });
  side->add<web::Button>("btnExpandAll", "Expand all")->clicked().connect([tree] { tree->expandAll(); });
  side->add<web::Button>("btnDeep", "Deep")->clicked().connect([tree, last] { tree->setSelected(last); });

  auto* body = f->add<web::Panel>("pnlBody");
  body->setAlign(web::Align::Client);
  body->setFlow(web::Flow::Column);

  auto* pages = body->add<web::PageControl>("Pages");
  auto* first = pages->addPage("tsFirst", "First");
  first->add<web::Label>("lblFirst", "first page");
  auto* second = pages->addPage("tsSecond", "Second");
  second->add<web::Label>("lblSecond", "second page");
  auto* pageLabel = body->add<web::Label>("lblPage");
  // Shows the page's name, such as tsSecond, not its tab caption Second.
  pages->changed().connect([pages, pageLabel] { pageLabel->setCaption(pages->activePage()->name()); });
  body->add<web::Button>("btnToggleTab", "Toggle tab")->clicked().connect([second] {
    second->setTabVisible(!second->isTabVisible());
  });

  auto* date = body->add<web::DatePicker>("dtpDate");
  date->setFormat("dd/mm/yyyy");
  // Set before the changed handler is connected, so the starting date does not reach lblDate. Day
  // and month differ, so a swap would show: 05/03/2024 in the picker is 2024-03-05 in the label.
  date->setDate(std::chrono::year{2024} / 3 / 5);
  auto* dateLabel = body->add<web::Label>("lblDate");
  date->changed().connect([date, dateLabel] { dateLabel->setCaption(web::formatDateTime("yyyy-mm-dd", date->date(), {})); });

  auto* menuButton = body->add<web::Button>("btnMenu", "Actions");
  auto* menu = body->add<web::PopupMenu>("Menu");
  auto* menuLabel = body->add<web::Label>("lblMenu");
  menu->addItem("mnAdd", "Add")->clicked().connect([menuLabel] { menuLabel->setCaption("add"); });
  // Delete is disabled and has no handler, so add is the one text the menu can put in lblMenu.
  menu->setItemEnabled(menu->addItem("mnDelete", "Delete"), false);
  menuButton->clicked().connect([menu, menuButton] { menu->popupUnder(*menuButton); });

  auto* bar = body->add<web::ProgressBar>("Bar");
  bar->setRange(0, 5);
  auto* timer = body->add<web::Timer>("Timer1", 100);
  timer->setEnabled(false);
  auto* timerLabel = body->add<web::Label>("lblTimer");
  // Steps first and compares afterwards: from 0 with a maximum of 5, the fifth tick fills the bar,
  // stops the timer and writes "done".
  timer->ticked().connect([bar, timer, timerLabel] {
    bar->stepBy(1);
    if (bar->position() == bar->max()) {
      timer->setEnabled(false);
      timerLabel->setCaption("done");
    }
  });
  // Going back to 0 gives a new run its full five ticks; pressing Run midway starts the count
  // again.
  body->add<web::Button>("btnTimer", "Run")->clicked().connect([bar, timer] {
    bar->setPosition(0);
    timer->setEnabled(true);
  });

  // A window whose timer counts into the main form until the window closes.
  auto* ticks = body->add<web::Label>("lblTicks", "0");
  body->add<web::Button>("btnTickForm", "Ticking window")->clicked().connect([&session, ticks] {
    auto* w = session.createForm<web::Form>("TickForm", "TTickForm");
    w->setCaption("Ticking");
    w->add<web::Label>("lblTicking", "ticking");
    w->add<web::Timer>("TickTimer", 100)->ticked().connect([ticks] {
      // The caption itself is the counter, so it must start as "0": std::stoi throws on an empty
      // string.
      ticks->setCaption(std::to_string(std::stoi(ticks->caption()) + 1));
    });
    w->show();
  });

  auto* upload = body->add<web::FileUpload>("OD");
  upload->setFilter(".txt");
  upload->setMaxSize(64);
  auto* uploadLabel = body->add<web::Label>("lblUpload");
  // Shows name, size and only the last folder of the stored path: a file kept as /a/b/x.txt ends
  // the label with "b".
  upload->completed().connect([uploadLabel](const web::UploadedFile& file) {
    uploadLabel->setCaption(file.originalName + ":" + std::to_string(file.size) + ":" +
                            file.path.parent_path().filename().string());
  });
  body->add<web::Button>("btnUpload", "Upload")->clicked().connect([upload] { upload->execute(); });
  f->showMain();
}

}  // namespace

// The process id in the cache folder's name keeps servers that run at the same time apart.
int main(int argc, char** argv) {
  web::ApplicationConfig config;
  config.title = "Quorvane  Accounting Web  System ";
  config.cacheRoot = std::filesystem::temp_directory_path() / ("tallorix-e2e-rich-" + std::to_string(::getpid()));
  config.onSessionStart = buildMain;
  return demo::serve(std::move(config), demo::portArgument(argc, argv));
}
