// The browser benchmark's server: a main form whose buttons open a window
// with the dataset grid over a SQLite table, the tree view, or both. Each
// window builds its controls in the click event (the grid opens its dataset
// there), so the time the page measures from the click to the first rows
// painted covers the server's work and the fetch of the visible rows.
//
//   tallorix_bench_controls_server [--port N] [--rows R] [--nodes N]
//       prints "listening on http://127.0.0.1:N" and serves until SIGTERM or
//       SIGINT. The tree has N nodes (rounded down to whole roots): roots of
//       nine branches of ten leaves each, so 100 roots make 10,000 nodes.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "tests/e2e/DemoHost.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Grid.h"
#include "platform/web/HttpServer.h"
#include "platform/web/Tree.h"

namespace {

constexpr int kNodesPerRoot = 1 + 9 + 9 * 10;

struct Sizes {
  int rows = 100000;
  int nodes = 10000;
};

struct Content {
  bool grid = false;
  bool tree = false;
  bool expanded = false;  // the tree opens with every node expanded
};

// Read only from session threads after main() has set them.
std::filesystem::path dataFile;
Sizes sizes;

class BenchForm : public web::Form {
public:
  explicit BenchForm(Content content) : web::Form("BenchWindow", "TBenchWindow") {
    auto* top = add<web::Panel>("pnlTop");
    top->setAlign(web::Align::Top);
    top->add<web::Button>("btnClose", "Close")->clicked().connect([this] { close(); });

    if (content.tree) {
      auto* tree = add<web::TreeView>("Tree");
      tree->setAlign(web::Align::Start);
      tree->setWidth(300);
      tree->setHeight(560);
      const int roots = sizes.nodes / kNodesPerRoot;
      for (int r = 0; r < roots; ++r) {
        const auto root = tree->addNode(web::TreeView::kNoNode, "Root " + std::to_string(r + 1), r);
        for (int b = 0; b < 9; ++b) {
          const long long branchKey = (r * 10LL + b) * 100;
          const auto branch = tree->addNode(root, "Branch " + std::to_string(branchKey), branchKey);
          for (int l = 0; l < 10; ++l) tree->addNode(branch, "Leaf " + std::to_string(branchKey + l), branchKey + l);
        }
      }
      if (content.expanded) tree->expandAll();
    }

    if (content.grid) {
      db::ConnectParams p;
      p.engine = db::Engine::SQLite;
      p.file = dataFile;
      conn_ = db::Connection::open(p);
      lines_.setConnectionSource([this]() -> db::Connection& { return *conn_; });
      lines_.setCommandText("SELECT Line_id, Memo, Amount, Posted FROM Lines ORDER BY Line_id");
      lines_.open();
      auto* grid = add<web::Grid>("grdLines", &lines_);
      grid->setAlign(web::Align::Client);
      grid->setHeight(560);
      grid->addColumn("Line_id", "الرقم", "No.", 90).readOnly = true;
      grid->addColumn("Memo", "البيان", "Memo", 220);
      grid->addColumn("Amount", "المبلغ", "Amount", 120);
      grid->addColumn("Posted", "مرحل", "Posted", 70).toggle = true;
    }
  }

private:
  std::unique_ptr<db::Connection> conn_;
  db::DataSet lines_;
};

void buildMain(web::Session& session) {
  auto* f = session.createForm<web::Form>("BenchMain", "TBenchMain");
  struct Opener {
    const char* name;
    const char* caption;
    Content content;
  };
  static const Opener openers[] = {
      {"btnGrid", "Grid", {.grid = true}},
      {"btnTree", "Tree", {.tree = true}},
      {"btnTreeExpanded", "Tree expanded", {.tree = true, .expanded = true}},
      {"btnBoth", "Grid and tree", {.grid = true, .tree = true, .expanded = true}},
  };
  for (const auto& o : openers) {
    const Content content = o.content;
    f->add<web::Button>(o.name, o.caption)->clicked().connect([&session, content] {
      session.createForm<BenchForm>(content)->show();
    });
  }
  f->showMain();
}

void makeData() {
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dataFile;
  p.create = true;
  auto conn = db::Connection::open(p);
  auto r = conn->runScript(
      "CREATE TABLE Lines (Line_id INTEGER PRIMARY KEY, Memo VARCHAR(60), Amount MONEY_INT, Posted SMALLINT NOT NULL);"
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(sizes.rows) + ")"
      " INSERT INTO Lines SELECT x, 'Line ' || x, x * 10000, x % 2 FROM n;");
  if (!r.ok) throw std::runtime_error(r.error);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned short port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--port") port = static_cast<unsigned short>(value);
    else if (flag == "--rows" && value > 0) sizes.rows = value;
    else if (flag == "--nodes" && value >= kNodesPerRoot) sizes.nodes = value;
    else {
      std::cerr << "usage: " << argv[0] << " [--port N] [--rows R] [--nodes N>=" << kNodesPerRoot << "]\n";
      return 2;
    }
  }

  const auto folder = std::filesystem::temp_directory_path() / ("tallorix-bench-controls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  dataFile = folder / "lines.db";
  makeData();

  web::ApplicationConfig config;
  config.title = "Controls benchmark";
  config.cacheRoot = folder / "cache";
  config.onSessionStart = [](web::Session& s) { buildMain(s); };
  const int status = demo::serve(std::move(config), port,
                                 " rows " + std::to_string(sizes.rows) + " nodes " +
                                     std::to_string((sizes.nodes / kNodesPerRoot) * kNodesPerRoot));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
