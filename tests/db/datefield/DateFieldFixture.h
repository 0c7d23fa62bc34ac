// One fixture for the date field's tests, run once per engine: an accounting
// database (SQLite in a temporary folder, PostgreSQL in a fresh database)
// with its schema, one voucher row, and an editable dataset over the
// vouchers' integer dates with a Tx11DateField on each of them.
#pragma once

#include "components/Utils.h"
#include "components/X11DateField.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace datefieldtest {

class DateFieldTest : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override {
    InitLibraryPaths(home_.path());
    books_ = std::make_unique<testsupport::BooksDb>(GetParam(), false);
    params_ = books_->params();
    conn_ = OpenAccountingConnection(params_);
    CreateAccountingSchema(*conn_);
    // Trans_date holds a Gregorian day, Check_date nothing.
    conn_->exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Check_date) VALUES (1, 1, 20190808, NULL)");
    vouchers_.setConnectionSource([this]() -> db::Connection& { return *conn_; });
    vouchers_.setCommandText("SELECT Trans_type, Trans_id, Trans_date, Check_date FROM Vouchers ORDER BY Trans_id");
    vouchers_.open();
  }

  db::Connection& db() { return *conn_; }
  db::DataSet& vouchers() { return vouchers_; }
  Tx11DateField& transDate() { return transDate_; }
  Tx11DateField& checkDate() { return checkDate_; }

  // The stored column of voucher 1 as the database holds it (null stays null).
  db::Value stored(const char* column) {
    return db().query(std::string("SELECT ") + column + " FROM Vouchers WHERE Trans_type = 1 AND Trans_id = 1")
        .scalar();
  }

private:
  testsupport::TempDir home_;
  std::unique_ptr<testsupport::BooksDb> books_;
  db::ConnectParams params_;
  std::unique_ptr<db::Connection> conn_;
  db::DataSet vouchers_;
  Tx11DateField transDate_{vouchers_, "Trans_date"};
  Tx11DateField checkDate_{vouchers_, "check_date"};  // field names compare without case
};


}  // namespace datefieldtest

