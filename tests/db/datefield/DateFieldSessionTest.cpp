// Clearing a date by typing nothing tells the user so: in a session's event
// the empty edit text shows "Incorrect number." in that browser and still
// clears the field; a date typed wrong reaches the handler as an error.
#include "components/Utils.h"
#include "components/X11DateField.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "tests/ui/web/WebFixture.h"

#include <memory>
#include <string>

namespace {

// Each test clicks one of two buttons that type a fixed text into the date field, then checks the
// browser's box, the caught error and the stored row.
class DateFieldSessionTest : public webtest::WebTest {
protected:
  void SetUp() override {
    InitLibraryPaths(dir.path());
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir.path() / "books.db";
    p.create = true;
    conn_ = OpenAccountingConnection(p);
    CreateAccountingSchema(*conn_);
    conn_->exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date) VALUES (1, 1, 20190808)");
    vouchers_.setConnectionSource([this]() -> db::Connection& { return *conn_; });
    vouchers_.setCommandText("SELECT Trans_type, Trans_id, Trans_date FROM Vouchers");
    vouchers_.open();

    buildMain = [this](web::Form& f) {
      // The field is written between edit() and post(). A refusal is caught into refused_ so that
      // post() still runs and the row keeps its 20190808.
      auto type = [this](std::string text) {
        vouchers_.edit();
        try {
          date_.SetEditText(text);
        } catch (const db::Error& e) {
          refused_ = e.what();
        }
        vouchers_.post();
      };
      // The handlers hold copies of type, because the local lambda is gone once buildMain returns;
      // the copy still carries this.
      f.add<web::Button>("TypeNothing", "TypeNothing")->clicked().connect([type] { type(""); });
      f.add<web::Button>("TypeBadDate", "TypeBadDate")->clicked().connect([type] { type("30-2-2019"); });
    };
    makeApp();
  }

  db::Value stored() { return conn_->query("SELECT Trans_date FROM Vouchers WHERE Trans_id = 1").scalar(); }

  // Order matters: date_ is built on vouchers_, whose source lambda dereferences conn_, and
  // destruction runs the other way round, connection last.
  std::unique_ptr<db::Connection> conn_;
  db::DataSet vouchers_;
  Tx11DateField date_{vouchers_, "Trans_date"};
  std::string refused_;
};

TEST_F(DateFieldSessionTest, AnEmptyEditTextShowsItsMessageAndClears) {
  auto b = browser();
  const web::Reply r = b->click("TypeNothing");
  ASSERT_TRUE(r.ok()) << r.body;
  ASSERT_EQ(r.count("box"), 1u);
  EXPECT_EQ(b->box()->kind, "error");
  EXPECT_EQ(b->box()->text, "Incorrect number.");
  // Read from the table and not from the field, so the clearing must also have been posted.
  EXPECT_TRUE(stored().isNull()) << stored().toText();
}

TEST_F(DateFieldSessionTest, AWrongDateShowsNoBoxOfItsOwn) {
  auto b = browser();
  const web::Reply r = b->click("TypeBadDate");
  ASSERT_TRUE(r.ok()) << r.body;
  EXPECT_EQ(r.count("box"), 0u);
  // refused_ starts empty, so this text proves that the click went through the catch.
  EXPECT_EQ(refused_, "Invalid date value.");
  EXPECT_TRUE(db::sameValue(stored(), db::Value(20190808)));
}

}  // namespace
