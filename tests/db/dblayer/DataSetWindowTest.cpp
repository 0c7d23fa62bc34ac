// Datasets read by window on both engines: the keys at open, a row's fields
// when first asked for; rows changed, deleted or added by another connection
// meanwhile; edits, inserts and deletes of rows far from the first window;
// locate of a far row by key (reading one window) and by another field;
// calculated and lookup fields; keys that do not tell rows apart.
#include "platform/db/DataSet.h"
#include "tests/db/dblayer/DbFixture.h"

#include <string>

namespace data_set_window_test {

using namespace db;
using dbtest::DbFixture;
using dbtest::m;

constexpr int kRows = 250;

class DataSetWindowTest : public DbFixture {
protected:
  void SetUp() override {
    DbFixture::SetUp();
    script("CREATE TABLE Guests (Hotel_id INTEGER NOT NULL, Guest_id BIGINT NOT NULL, Name VARCHAR(60), "
           "Gender SMALLINT DEFAULT 0, Debits " + money() + " DEFAULT 0, PRIMARY KEY (Hotel_id, Guest_id));"
           "CREATE TABLE Genders (Gender SMALLINT PRIMARY KEY, Title VARCHAR(20));"
           "INSERT INTO Genders VALUES (1, 'Male'); INSERT INTO Genders VALUES (2, 'Female')");
    Transaction tx(c());
    // Numbered 10, 20, ... in hotel 1; one guest of hotel 2 between them.
    for (int g = 1; g <= kRows; ++g)
      c().exec("INSERT INTO Guests (Hotel_id, Guest_id, Name, Gender, Debits) VALUES (1, :G, :N, :S, :D)",
               {{"G", g * 10}, {"N", "Guest " + std::to_string(g * 10)}, {"S", g % 2 + 1}, {"D", m("1.5")}});
    c().exec("INSERT INTO Guests (Hotel_id, Guest_id, Name) VALUES (2, 15, 'Elsewhere')");
    tx.commit();
    c().setStatementHook([this](std::string_view) { ++statements_; });
  }

  // The hotel's guests by number, read by window of 20 rows.
  std::unique_ptr<DataSet> guests(std::size_t window = 20) {
    auto ds = std::make_unique<DataSet>([this]() -> Connection& { return c(); });
    ds->setCommandText("Select * From Guests Where Hotel_id = :H Order By Guest_id");
    ds->params().set("H", 1);
    ds->setWindowRead("Guest_id", "Select Guest_id From Guests Where Hotel_id = :H Order By Guest_id", window);
    return ds;
  }

  // Statements the dataset's connection ran while `f` ran.
  template <class F>
  int statementsOf(F&& f) {
    const int before = statements_;
    f();
    return statements_ - before;
  }

  Value dbValue(const std::string& sql) { return another()->query(sql).scalar(); }

  int statements_ = 0;
};
TEST_ON_BOTH_ENGINES(DataSetWindowTest);

TEST_P(DataSetWindowTest, RowsAreReadWhenFirstAskedForAndKept) {
  auto ds = guests();
  ds->open();
  ASSERT_TRUE(ds->isReadByWindow());
  EXPECT_EQ(ds->recordCount(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(ds->field("Name").asText(), "Guest 10");
  EXPECT_EQ(ds->fieldDef("Debits").type, FieldType::Money);
  EXPECT_EQ(ds->valueAt(19, "Debits").asMoney(), m("1.5"));

  // Another connection changes a row read already and one not read yet.
  auto other = another();
  other->exec("UPDATE Guests SET Name = 'Changed' WHERE Hotel_id = 1 AND Guest_id IN (20, 2000)");
  int reads = statementsOf([&] {
    EXPECT_EQ(ds->valueAt(1, "Name").asText(), "Guest 20") << "a row read stays as read";
    EXPECT_EQ(ds->valueAt(5, "Guest_id").asInt(), 60);
  });
  EXPECT_EQ(reads, 0) << "the first window holds rows 0-19";
  reads = statementsOf([&] {
    EXPECT_EQ(ds->valueAt(199, "Name").asText(), "Changed") << "a row read later shows the change";
    EXPECT_EQ(ds->valueAt(210, "Name").asText(), "Guest 2110");
  });
  EXPECT_EQ(reads, 1) << "one statement reads the window around row 199";

  // Deleted before its fields were read: its key and nulls; saving it finds no row.
  other->exec("DELETE FROM Guests WHERE Hotel_id = 1 AND Guest_id = 2300");
  ds->moveTo(229);
  EXPECT_EQ(ds->field("Guest_id").asInt(), 2300);
  EXPECT_TRUE(ds->field("Name").isNull());
  EXPECT_EQ(ds->valueAt(228, "Name").asText(), "Guest 2290") << "its neighbours are read";
  ds->edit();
  ds->setField("Name", "Back again");
  try {
    ds->post();
    ADD_FAILURE() << "a deleted row was saved";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::RowNotLocated);
  }
  ds->cancel();
}

TEST_P(DataSetWindowTest, RowsFarFromTheFirstWindowAreEditedInsertedAndDeleted) {
  auto ds = guests();
  ds->open();
  ds->moveTo(150);
  ds->edit();
  EXPECT_EQ(ds->oldValue("Name").asText(), "Guest 1510");
  ds->setField("Name", "Renamed");
  ds->setField("Guest_id", 1515);  // renumbered: the row keeps its place until read again
  ds->post();
  EXPECT_EQ(dbValue("SELECT Name FROM Guests WHERE Hotel_id = 1 AND Guest_id = 1515").asText(), "Renamed");
  EXPECT_EQ(ds->recNo(), 150u);
  EXPECT_TRUE(ds->locate("Guest_id", 1515));
  EXPECT_FALSE(ds->locate("Guest_id", 1510));

  ds->moveTo(240);
  ds->remove();
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Guests WHERE Hotel_id = 1 AND Guest_id = 2410").asInt(), 0);
  EXPECT_EQ(ds->recordCount(), static_cast<std::size_t>(kRows - 1));
  EXPECT_EQ(ds->field("Guest_id").asInt(), 2420);
  EXPECT_EQ(ds->field("Name").asText(), "Guest 2420");

  ds->moveTo(100);
  ds->insert();
  ds->setField("Hotel_id", 1);
  ds->setField("Guest_id", 1005);
  ds->setField("Name", "New guest");
  ds->post();
  EXPECT_EQ(ds->recNo(), 100u);
  EXPECT_EQ(ds->valueAt(101, "Guest_id").asInt(), 1010) << "the row it was inserted before";
  EXPECT_EQ(ds->field("Debits").asMoney(), m("0")) << "the column's default read back";
  ds->edit();
  ds->setField("Name", "New guest, edited");
  ds->post();
  EXPECT_EQ(dbValue("SELECT Name FROM Guests WHERE Hotel_id = 1 AND Guest_id = 1005").asText(),
            "New guest, edited");

  // Refresh reads the keys again, in the database's order, and keeps the row.
  ds->refresh();
  EXPECT_TRUE(ds->isReadByWindow());
  EXPECT_EQ(ds->recordCount(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(ds->field("Guest_id").asInt(), 1005);
  EXPECT_EQ(ds->recNo(), 100u);
  EXPECT_EQ(ds->valueAt(151, "Guest_id").asInt(), 1515) << "after 10-1500 and 1005";
  EXPECT_EQ(ds->valueAt(151, "Name").asText(), "Renamed");
}

TEST_P(DataSetWindowTest, LocateOfAFarRow) {
  auto ds = guests();
  ds->open();
  int reads = statementsOf([&] {
    EXPECT_TRUE(ds->locate("Guest_id", 2470));
    EXPECT_EQ(ds->recNo(), 246u);
    EXPECT_EQ(ds->field("Name").asText(), "Guest 2470");
  });
  EXPECT_EQ(reads, 1) << "keys compared without reading rows; the row found read with its window";
  EXPECT_FALSE(ds->locate("Guest_id", 15)) << "another hotel's guest is not a row of the dataset";
  EXPECT_EQ(ds->recNo(), 246u);
  // Another field: the rows passed are read on the way.
  EXPECT_TRUE(ds->locate("Name", "Guest 2210"));
  EXPECT_EQ(ds->field("Guest_id").asInt(), 2210);
  EXPECT_TRUE(ds->locate("Name", "guest 1", {.caseInsensitive = true, .partialKey = true}));
  EXPECT_EQ(ds->recNo(), 0u);
  EXPECT_FALSE(ds->locate("Name", "Nobody"));

  // A guest another connection added is a row after refresh, found by key.
  another()->exec("INSERT INTO Guests (Hotel_id, Guest_id, Name) VALUES (1, 5, 'First now')");
  ds->refresh();
  EXPECT_EQ(ds->recordCount(), static_cast<std::size_t>(kRows + 1));
  EXPECT_EQ(ds->field("Guest_id").asInt(), 10) << "the current row kept by its key";
  EXPECT_EQ(ds->recNo(), 1u);
  EXPECT_TRUE(ds->locate("Guest_id", 5));
  EXPECT_EQ(ds->field("Name").asText(), "First now");
}

TEST_P(DataSetWindowTest, CalculatedAndLookupFieldsOfRowsReadLater) {
  auto genders = std::make_unique<DataSet>([this]() -> Connection& { return c(); });
  genders->setCommandText("SELECT Gender, Title FROM Genders");
  genders->open();
  auto ds = guests();
  ds->addCalculatedField("Twice", FieldType::Money);
  ds->addLookupField({"GenderTitle", FieldType::Text, {"Gender"}, genders.get(), {"Gender"}, "Title"});
  int calcRuns = 0;
  ds->events().onCalcFields = [&](DataSet& d) {
    ++calcRuns;
    d.setField("Twice", d.field("Debits").asMoney() + d.field("Debits").asMoney());
  };
  ds->open();
  EXPECT_EQ(ds->field("Twice").asMoney(), m("3"));
  EXPECT_EQ(calcRuns, 20) << "the rows of the first window, not every row";
  EXPECT_EQ(ds->valueAt(200, "Twice").asMoney(), m("3"));
  EXPECT_EQ(ds->valueAt(200, "GenderTitle").asText(), "Female");
  EXPECT_EQ(ds->valueAt(201, "GenderTitle").asText(), "Male");
  EXPECT_EQ(calcRuns, 40);
}

TEST_P(DataSetWindowTest, KeysThatDoNotTellRowsApartReadEveryRow) {
  auto ds = std::make_unique<DataSet>([this]() -> Connection& { return c(); });
  // Genders repeat: a row cannot be found again by its gender.
  ds->setCommandText("Select * From Guests Where Hotel_id = 1 Order By Guest_id");
  ds->setWindowRead("Gender", "Select Gender From Guests Where Hotel_id = 1 Order By Guest_id");
  ds->open();
  EXPECT_FALSE(ds->isReadByWindow());
  EXPECT_EQ(ds->recordCount(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(ds->valueAt(kRows - 1, "Name").asText(), "Guest 2500");
  EXPECT_TRUE(ds->locate("Guest_id", 1200));
  ds->close();

  auto bad = guests();
  bad->setWindowRead("Nothing_like_it", "Select Guest_id From Guests");
  EXPECT_THROW(bad->open(), Error) << "a key that is no field of the statement";
}

}  // namespace data_set_window_test
