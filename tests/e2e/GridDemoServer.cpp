// A web application for the browser tests of the dataset grid: one form with
// a grid over 100,000 rows of a SQLite table in a temporary folder, a button
// that shows what the database holds for the current row, and a language
// button.
//
//   tallorix_e2e_grid_demo [--port N]   prints "listening on http://127.0.0.1:N"
//                                       and serves until SIGTERM or SIGINT
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

#include "tests/e2e/DemoHost.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Grid.h"
#include "platform/web/HttpServer.h"

namespace {

constexpr int kRows = 100000;

std::filesystem::path dataFile;

// Each session reads the table through a connection and a dataset of its own.
class GridDemoForm : public web::Form {
public:
  GridDemoForm() : web::Form("GridDemo", "TGridDemoForm") {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dataFile;
    conn_ = db::Connection::open(p);
    lines_.setConnectionSource([this]() -> db::Connection& { return *conn_; });
    lines_.setCommandText("SELECT Line_id, Memo, Amount, Posted FROM Lines ORDER BY Line_id");
    lines_.open();

    auto* top = add<web::Panel>("pnlTop");
    top->setAlign(web::Align::Top);
    top->add<web::Button>("btnArabic", "عربى")->clicked().connect([this] { session().setLanguage("ar", true); });
    auto* stored = top->add<web::Label>("lblStored");
    top->add<web::Button>("btnCheck", "Check")->clicked().connect([this, stored] {
      auto rs = conn_->query("SELECT Memo FROM Lines WHERE Line_id = :id", {{"id", lines_.field("Line_id")}});
      stored->setCaption(lines_.field("Line_id").toText() + ":" + (rs.size() ? rs.value(0, 0).toText() : ""));
    });

    auto* grid = add<web::Grid>("grdLines", &lines_);
    grid->setAlign(web::Align::Client);
    grid->addColumn("Line_id", "الرقم", "No.", 90).readOnly = true;
    grid->addColumn("Memo", "البيان", "Memo", 220);
    grid->addColumn("Amount", "المبلغ", "Amount", 120);
    grid->addColumn("Posted", "مرحل", "Posted", 70).toggle = true;
    // Typed characters in the read-only number column reach the server.
    auto* key = top->add<web::Label>("lblKey");
    grid->setTypedKeysToServer(true);
    grid->keyPressed().connect([key](web::KeyEvent& k, int column) { key->setCaption(std::to_string(column) + ":" + k.key); });
    grid->doubleClicked().connect([this, key](int) { key->setCaption("dbl:" + lines_.field("Line_id").toText()); });
  }

private:
  std::unique_ptr<db::Connection> conn_;
  db::DataSet lines_;
};

void makeData() {
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dataFile;
  p.create = true;
  auto conn = db::Connection::open(p);
  auto r = conn->runScript(
      "CREATE TABLE Lines (Line_id INTEGER PRIMARY KEY, Memo VARCHAR(60), Amount MONEY_INT, Posted SMALLINT NOT NULL);"
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(kRows) + ")"
      " INSERT INTO Lines SELECT x, 'Line ' || x, x * 10000, x % 2 FROM n;");
  if (!r.ok) throw std::runtime_error(r.error);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = std::filesystem::temp_directory_path() / ("tallorix-e2e-grid-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  dataFile = folder / "lines.db";
  makeData();

  web::ApplicationConfig config;
  config.title = "Quorvane  Accounting Web  System ";
  config.cacheRoot = folder / "cache";
  config.onSessionStart = [](web::Session& s) { s.createForm<GridDemoForm>()->showMain(); };
  const int status = demo::serve(std::move(config), demo::portArgument(argc, argv));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
