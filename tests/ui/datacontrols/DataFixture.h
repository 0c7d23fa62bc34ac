// Headless sessions over a small SQLite database: a bank list and journal
// lines that refer to it, read into datasets the forms bind to.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "tests/ui/web/WebFixture.h"

namespace datatest {

class DataWebTest : public webtest::WebTest {
protected:
  std::unique_ptr<db::Connection> conn;
  std::unique_ptr<db::DataSet> banks;
  std::unique_ptr<db::DataSet> lines;

  void SetUp() override {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir.path() / "data.db";
    p.create = true;
    conn = db::Connection::open(p);
    script(
        "CREATE TABLE Banks (Bank_id INTEGER PRIMARY KEY, Bank_name VARCHAR(40) NOT NULL);"
        "INSERT INTO Banks VALUES (1, 'Cash'), (2, 'Bank'), (3, 'Safe');"
        "CREATE TABLE Lines (Line_id INTEGER PRIMARY KEY, Bank_id INTEGER, Memo VARCHAR(60), Amount MONEY_INT,"
        " Posted SMALLINT NOT NULL DEFAULT 0);"
        "INSERT INTO Lines VALUES (1, 2, 'rent', 12345000, 0), (2, 1, 'fuel', -500000, 1), (3, 3, 'tea', 0, 0);");
    banks = makeDataSet("SELECT Bank_id, Bank_name FROM Banks ORDER BY Bank_id");
    banks->open();
    lines = makeDataSet("SELECT Line_id, Bank_id, Memo, Amount, Posted FROM Lines ORDER BY Line_id");
  }

  void TearDown() override {
    webtest::WebTest::TearDown();  // forms go before the datasets they show
    lines.reset();
    banks.reset();
  }

  std::unique_ptr<db::DataSet> makeDataSet(std::string sql) {
    auto ds = std::make_unique<db::DataSet>([this]() -> db::Connection& { return *conn; });
    ds->setCommandText(std::move(sql));
    return ds;
  }

  void script(const std::string& sql) {
    auto r = conn->runScript(sql);
    ASSERT_TRUE(r.ok) << r.error;
  }

  // One column of one row as the database holds it now.
  db::Value stored(const std::string& column, long long lineId) {
    auto rs = conn->query("SELECT " + column + " FROM Lines WHERE Line_id = :id", {{"id", lineId}});
    return rs.size() == 1 ? rs.value(0, 0) : db::Value();
  }

  // Sends a control event the page would send (grid rows, cells, keys).
  web::Reply controlEvent(web::HeadlessBrowser& b, const std::string& name, nlohmann::json ev) {
    const web::ClientNode* n = b.find(name);
    if (!n) throw std::runtime_error("no control " + name);
    ev["form"] = n->formId;
    ev["control"] = n->id;
    ev["csrf"] = b.csrf();
    ev["seq"] = b.nextSeq();
    return b.postEvent(ev.dump());
  }
};

}  // namespace datatest
