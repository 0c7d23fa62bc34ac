// Client-side datasets on both engines: states, events that abandon,
// calculated and lookup fields, old values, locate, refresh, and posting by
// primary key, unique index or all values.
#include <stdexcept>

#include "platform/db/DataSet.h"
#include "tests/support/BooksDb.h"
#include "tests/db/dblayer/DbFixture.h"

namespace data_set_test {

using namespace db;
using dbtest::DbFixture;
using dbtest::m;


// What a caller's own "abandon the event" exception looks like to the dataset.
struct EventAbandoned {};

// Each test starts from the rows inserted here, so the expected numbers below follow from them.
// Ordered by Acc_id, accounts 101, 102 and 201 are rows 0, 1 and 2, and row numbers count from
// zero throughout.
class DataSetTest : public DbFixture {
protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Several rows are chosen for one test. Account 201 has currency 3, which Table_01 lacks, so a
    // lookup can miss. The journal lines share one remark, and neither Journal_id nor Acc_id alone
    // picks out line (1, 102). Firms_2 ends with two identical rows, which no condition can tell
    // apart.
    script("CREATE TABLE Accounts (Firm_id SMALLINT NOT NULL, Acc_id BIGINT NOT NULL, Name_a VARCHAR(100), "
           "Curr_id SMALLINT DEFAULT 1, Debits " + money() + " DEFAULT 0, Credits " + money() + " DEFAULT 0, "
           "PRIMARY KEY (Firm_id, Acc_id));"
           "INSERT INTO Accounts (Firm_id, Acc_id, Name_a, Curr_id, Debits, Credits) VALUES (1, 101, 'Cash', 1, 0, 0);"
           "INSERT INTO Accounts (Firm_id, Acc_id, Name_a, Curr_id, Debits, Credits) VALUES (1, 102, 'Bank', 2, 0, 0);"
           "INSERT INTO Accounts (Firm_id, Acc_id, Name_a, Curr_id, Debits, Credits) VALUES (1, 201, 'Capital', 3, 0, 0);"
           "CREATE TABLE Table_01 (Curr_id SMALLINT PRIMARY KEY, Name_a VARCHAR(50));"
           "INSERT INTO Table_01 VALUES (1, 'Riyal'); INSERT INTO Table_01 VALUES (2, 'Dollar');"
           // Journal lines: no primary key, a unique index as in the schema.
           "CREATE TABLE Journals_2 (Journal_id INTEGER, Acc_id BIGINT, Cost_id SMALLINT, Remarks VARCHAR(100), "
           "Debits " + money() + " DEFAULT 0);"
           "CREATE UNIQUE INDEX Journals_2Key_0 ON Journals_2 (Journal_id, Acc_id, Cost_id);"
           "INSERT INTO Journals_2 VALUES (1, 101, 0, 'same', 0);"
           "INSERT INTO Journals_2 VALUES (1, 102, 0, 'same', 0);"
           "INSERT INTO Journals_2 VALUES (2, 101, 0, 'same', 0);"
           // A table with no key at all.
           "CREATE TABLE Firms_2 (Firm_id SMALLINT, Item_name VARCHAR(50), Item_Data VARCHAR(50));"
           "INSERT INTO Firms_2 VALUES (1, 'Phone', '111'); INSERT INTO Firms_2 VALUES (1, 'Fax', '222');"
           "INSERT INTO Firms_2 VALUES (2, 'Phone', '111'); INSERT INTO Firms_2 VALUES (2, 'Phone', '111')");
  }

  // A dataset on the fixture's connection.
  std::unique_ptr<DataSet> dataset(const std::string& sql) {
    // The dataset gets a function that returns the connection, not the connection itself. The
    // lambda captures the fixture, so the dataset must not outlive the test. Nothing is read until
    // the caller opens it.
    auto ds = std::make_unique<DataSet>([this]() -> Connection& { return c(); });
    ds->setCommandText(sql);
    return ds;
  }

  // Reads through a second connection, so a test sees what reached the database and not the rows
  // the dataset or its own connection holds.
  Value dbValue(const std::string& sql) { return another()->query(sql).scalar(); }
};
TEST_ON_BOTH_ENGINES(DataSetTest);

// Follows one row through edit, post and cancel, checking both the dataset's copy and the table
// after the post.
TEST_P(DataSetTest, EditPostsThroughThePrimaryKeyAndKeepsOldValues) {
  auto ds = dataset("SELECT Firm_id, Acc_id, Name_a, Debits FROM Accounts ORDER BY Acc_id");
  ds->open();
  EXPECT_EQ(ds->recordCount(), 3u);
  // Field names match without regard to case: "debits" finds the column selected as Debits.
  EXPECT_EQ(ds->fieldDef("debits").type, FieldType::Money);
  ds->next();
  EXPECT_EQ(ds->field("Acc_id").asInt(), 102);

  ds->edit();
  ds->setField("Name_a", "Bank account");
  ds->setField("Debits", "150.25");  // converted to the field's type
  EXPECT_EQ(ds->state(), DataSetState::Edit);
  EXPECT_EQ(ds->field("Name_a").asText(), "Bank account");
  // During an edit the dataset holds two values per field: the new one, and the one the row had
  // before edit(). The old one is what a post can compare with the table.
  EXPECT_EQ(ds->oldValue("Name_a").asText(), "Bank");
  EXPECT_EQ(ds->oldValue("Debits").asMoney(), Money());
  EXPECT_TRUE(ds->isModified());
  ds->post();

  EXPECT_EQ(ds->state(), DataSetState::Browse);
  EXPECT_EQ(ds->keyMode(), KeyMode::PrimaryKey);
  // The key is Firm_id and Acc_id together, although the test's rows all belong to firm 1.
  EXPECT_EQ(ds->keyFieldNames().size(), 2u);
  // A successful post makes the new values the old ones, so the next edit starts from what is now
  // stored.
  EXPECT_EQ(ds->oldValue("Name_a").asText(), "Bank account");
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 102").asText(), "Bank account");
  EXPECT_EQ(another()->query("SELECT Debits FROM Accounts WHERE Acc_id = 102").scalar().asMoney(), m("150.25"));
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 101").asText(), "Cash") << "only the one row";

  ds->edit();
  ds->setField("Name_a", "discarded");
  ds->cancel();
  EXPECT_EQ(ds->field("Name_a").asText(), "Bank account");
  // cancel() has returned the dataset to Browse, where setting a field throws instead of starting
  // an edit by itself.
  EXPECT_THROW(ds->setField("Name_a", "x"), Error) << "not in edit mode";
}

TEST_P(DataSetTest, CalculatedAndLookupFields) {
  // The lookup field below is given a plain pointer to this dataset. Declaring it first means it
  // is destroyed last, so the pointer stays valid for as long as ds exists.
  auto currencies = dataset("SELECT Curr_id, Name_a FROM Table_01");
  currencies->open();
  auto ds = dataset("SELECT Acc_id, Curr_id, Debits, Credits FROM Accounts ORDER BY Acc_id");
  ds->addCalculatedField("Balance", FieldType::Money);
  // The two key lists pair up by position: Curr_id of this dataset is matched with curr_id of
  // currencies, and Name_a of the matching row becomes CurrName.
  ds->addLookupField({"CurrName", FieldType::Text, {"Curr_id"}, currencies.get(), {"curr_id"}, "Name_a"});
  int calcRuns = 0;
  // Set before open(), because opening already runs it. The handler may set Balance although no
  // edit is in progress.
  ds->events().onCalcFields = [&](DataSet& d) {
    ++calcRuns;
    d.setField("Balance", d.field("Debits").asMoney() - d.field("Credits").asMoney());
  };
  // Done before open() so that the first row is read with debits 10 and credits 2.5, giving a
  // balance of 7.5. The other two rows stay at zero.
  c().exec("UPDATE Accounts SET Debits = :d, Credits = :c WHERE Acc_id = 101", {{"d", m("10")}, {"c", m("2.5")}});
  ds->open();
  EXPECT_EQ(calcRuns, 3) << "every row is calculated on open";
  EXPECT_EQ(ds->field("Balance").asMoney(), m("7.5"));
  EXPECT_EQ(ds->field("CurrName").asText(), "Riyal");
  EXPECT_EQ(ds->valueAt(1, "CurrName").asText(), "Dollar");
  // A key with no match gives null, not an error and not the previous row's text.
  EXPECT_TRUE(ds->valueAt(2, "CurrName").isNull()) << "currency 3 does not exist";

  ds->edit();
  ds->setField("Credits", m("12.5"));
  // 10 - 12.5 = -2.5, already visible before the post.
  EXPECT_EQ(ds->field("Balance").asMoney(), m("-2.5")) << "recalculated as the field changes";
  ds->setField("Curr_id", 2);
  EXPECT_EQ(ds->field("CurrName").asText(), "Dollar") << "the lookup follows its key";
  // The old value of a lookup field goes with the old key: currency 1 was Riyal, while the edited
  // key 2 shows Dollar.
  EXPECT_EQ(ds->oldValue("CurrName").asText(), "Riyal");
  ds->post();
  EXPECT_EQ(ds->field("Balance").asMoney(), m("-2.5"));
  EXPECT_THROW(ds->setField("Balance", m("1")), Error) << "calculated fields are set only by onCalcFields";
  EXPECT_EQ(dbValue("SELECT Curr_id FROM Accounts WHERE Acc_id = 101").asInt(), 2);
}

TEST_P(DataSetTest, LocateAndRefresh) {
  auto ds = dataset("SELECT Firm_id, Acc_id, Name_a FROM Accounts ORDER BY Acc_id");
  ds->open();
  // Each case searches the same three accounts. Between them they cover several fields at once, a
  // name in another case, a value of another type than the field, and the text options one by one.
  struct Case {
    const char* label;
    std::vector<std::string> fields;
    std::vector<Value> values;
    LocateOptions options;
    std::optional<std::int64_t> acc;  // nullopt: not found
  } cases[] = {
      {"two fields", {"Firm_id", "ACC_ID"}, {1, 201}, {}, 201},
      {"money-typed value for an integer field", {"Acc_id"}, {Money::fromUnits(102)}, {}, 102},
      {"text exact", {"Name_a"}, {"Bank"}, {}, 102},
      {"text in another case", {"Name_a"}, {"bank"}, {.caseInsensitive = true}, 102},
      {"case matters by default", {"Name_a"}, {"bank"}, {}, std::nullopt},
      {"partial text", {"Name_a"}, {"Cap"}, {.partialKey = true}, 201},
      {"no such row", {"Acc_id"}, {999}, {}, std::nullopt},
  };
  for (const auto& cs : cases) {
    ds->first();
    // Row 1 is account 102, the number value_or falls back to below, so a search that fails must
    // leave the dataset exactly here.
    ds->moveTo(1);
    bool found = ds->locate(cs.fields, cs.values, cs.options);
    EXPECT_EQ(found, cs.acc.has_value()) << cs.label;
    EXPECT_EQ(ds->field("Acc_id").asInt(), cs.acc.value_or(102)) << cs.label << ": stays put when not found";
  }

  // Another connection changes the data under the open dataset.
  ASSERT_TRUE(ds->locate("Acc_id", 201));
  auto other = another();
  other->exec("INSERT INTO Accounts (Firm_id, Acc_id, Name_a) VALUES (1, 100, 'First')");
  other->exec("UPDATE Accounts SET Name_a = 'Equity' WHERE Acc_id = 201");
  // The open dataset keeps the rows it read; the other connection's changes show only after
  // refresh().
  EXPECT_EQ(ds->field("Name_a").asText(), "Capital");
  ds->refresh();
  EXPECT_EQ(ds->recordCount(), 4u);
  EXPECT_EQ(ds->field("Acc_id").asInt(), 201) << "the current row is kept by its key";
  // The rows are now 100, 101, 102 and 201, so the same account has moved from row 2 to row 3.
  // Keeping the row number instead of the key would have landed on 102.
  EXPECT_EQ(ds->recNo(), 3u);
  EXPECT_EQ(ds->field("Name_a").asText(), "Equity");
}

TEST_P(DataSetTest, PostsToATableWithoutPrimaryKeyByItsUniqueIndex) {
  auto ds = dataset("SELECT Journal_id, Acc_id, Cost_id, Remarks, Debits FROM Journals_2 ORDER BY Journal_id, Acc_id");
  ds->open();
  // Both fields are needed: journal 1 has two lines, and account 101 stands in two journals.
  ASSERT_TRUE(ds->locate({"Journal_id", "Acc_id"}, {1, 102}));
  ds->edit();
  ds->setField("Remarks", "changed");
  ds->setField("Debits", m("99.9999"));
  ds->post();
  EXPECT_EQ(ds->keyMode(), KeyMode::UniqueIndex);
  // The whole index is used: Journal_id, Acc_id and Cost_id. Names are compared without case
  // because an engine may report them in its own case.
  ASSERT_EQ(ds->keyFieldNames().size(), 3u);
  EXPECT_TRUE(equalsIgnoreCase(ds->keyFieldNames()[1], "Acc_id"));
  // The three lines had the same remark, so a count of one shows that the update did not spread to
  // its neighbours.
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Journals_2 WHERE Remarks = 'changed'").asInt(), 1);
  EXPECT_EQ(dbValue("SELECT Remarks FROM Journals_2 WHERE Journal_id = 1 AND Acc_id = 102").asText(), "changed");

  // Insert and delete find their row the same way.
  ds->append();
  ds->setField("Journal_id", 3);
  // Far beyond 32 bits, so the key has to pass through the insert, the reading back and the delete
  // below as a 64-bit number.
  ds->setField("Acc_id", std::int64_t{922337203685477});
  ds->setField("Cost_id", 0);
  ds->post();
  EXPECT_EQ(ds->field("Debits").asMoney(), Money()) << "the column default, read back after the insert";
  // After the post the new line is still the current row, so this removes it: 3 lines + 1 - 1 = 3,
  // in the table and in the dataset.
  ds->remove();
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Journals_2").asInt(), 3);
  EXPECT_EQ(ds->recordCount(), 3u);
}

TEST_P(DataSetTest, ARowChangedByAnotherConnectionCannotBeLocated) {
  auto ds = dataset("SELECT Firm_id, Acc_id, Name_a, Debits FROM Accounts ORDER BY Acc_id");
  ds->open();
  auto other = another();
  // The dataset has already read debits of 0 for this row; the table now holds 5. The primary key
  // still matches, so only the comparison with the old value can reveal the change.
  other->exec("UPDATE Accounts SET Debits = :d WHERE Acc_id = 101", {{"d", m("5")}});
  ds->edit();
  ds->setField("Debits", m("7"));
  try {
    ds->post();
    ADD_FAILURE() << "another user's change was overwritten";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::RowNotLocated);
    EXPECT_NE(std::string(e.what()).find("Row cannot be located"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ds->state(), DataSetState::Edit) << "the edit is kept for the user";
  EXPECT_EQ(ds->field("Debits").asMoney(), m("7"));
  EXPECT_EQ(other->query("SELECT Debits FROM Accounts WHERE Acc_id = 101").scalar().asMoney(), m("5"));
  // Leaving an edited row posts it, so without this cancel the next() below would try the failed
  // post again.
  ds->cancel();

  // A row deleted meanwhile.
  other->exec("DELETE FROM Accounts WHERE Acc_id = 102");
  // Row 102 is gone from the table but still in the dataset, which can therefore move to it and
  // try to delete it.
  ds->next();
  try {
    ds->remove();
    ADD_FAILURE() << "a vanished row was deleted";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::RowNotLocated);
  }
  // A failed delete takes nothing out of the dataset: it still has three rows while the table has
  // two.
  EXPECT_EQ(ds->recordCount(), 3u);
}

// What beforeDelete began is ended by onDeleteError when the delete fails,
// wherever it failed; a delete that goes through never fires it.
TEST_P(DataSetTest, AFailedDeleteTellsOnDeleteErrorAndASuccessfulOneDoesNot) {
  struct Case {
    const char* label;
    bool beforeDeleteThrows, rowGone, fails;
  } cases[] = {
      {"beforeDelete throws", true, false, true},
      {"the row vanished meanwhile", false, true, true},
      {"the delete goes through", false, false, false},
  };
  // Inside the loop c is the case and hides the fixture's c(). The helpers dataset() and another()
  // are members with their own scope, so they still reach the connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto ds = dataset("SELECT Firm_id, Acc_id, Name_a FROM Accounts WHERE Acc_id = 201");
    ds->open();
    std::vector<std::string> log;
    ds->events().beforeDelete = [&](DataSet&) {
      // Logged before the throw, so the expected log begins with "before" even when the handler
      // refuses.
      log.push_back("before");
      if (c.beforeDeleteThrows) throw std::runtime_error("refused");
    };
    ds->events().onDeleteError = [&](DataSet&) { log.push_back("error"); };
    ds->events().afterDelete = [&](DataSet&) { log.push_back("after"); };
    // Runs after open(), so the dataset holds a row that the table no longer has and the delete
    // statement finds nothing.
    if (c.rowGone) another()->exec("DELETE FROM Accounts WHERE Acc_id = 201");
    if (c.fails) {
      // The two failing cases throw different types, the handler's runtime_error and the dataset's
      // own Error, so any exception is accepted.
      EXPECT_ANY_THROW(ds->remove());
      EXPECT_EQ(log, (std::vector<std::string>{"before", "error"}));
    } else {
      ds->remove();
      EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    }
    // Puts account 201 back for the next case. The row still exists when beforeDelete refused, so
    // it is deleted first; otherwise the insert would break the primary key.
    script("DELETE FROM Accounts WHERE Acc_id = 201;"
           "INSERT INTO Accounts (Firm_id, Acc_id, Name_a, Curr_id, Debits, Credits) VALUES (1, 201, 'Capital', 3, 0, 0)");
  }
}

// The same for posts: a transaction opened in beforePost is ended by
// onPostError whether beforePost or the statement failed.
TEST_P(DataSetTest, AFailedPostTellsOnPostErrorAndASuccessfulOneDoesNot) {
  struct Case {
    const char* label;
    bool beforePostThrows, duplicate, fails;
  } cases[] = {
      {"beforePost throws", true, false, true},
      {"the statement fails", false, true, true},
      {"the post goes through", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto ds = dataset("SELECT Firm_id, Acc_id, Name_a FROM Accounts WHERE Acc_id = 201");
    ds->open();
    std::vector<std::string> log;
    ds->events().beforePost = [&](DataSet&) {
      log.push_back("before");
      if (c.beforePostThrows) throw std::runtime_error("refused");
    };
    ds->events().onPostError = [&](DataSet&) { log.push_back("error"); };
    ds->events().afterPost = [&](DataSet&) { log.push_back("after"); };
    ds->edit();
    // With 101 the update would repeat the key (1, 101) and the engine refuses it; 209 is free, so
    // that post goes through. The beforePost case also uses 209 but never gets as far as the
    // statement.
    ds->setField("Acc_id", c.duplicate ? 101 : 209);
    if (c.fails) {
      EXPECT_ANY_THROW(ds->post());
      EXPECT_EQ(log, (std::vector<std::string>{"before", "error"}));
      // The failed edit stays open, so its values can be corrected and posted again.
      EXPECT_EQ(ds->state(), DataSetState::Edit);
    } else {
      ds->post();
      EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    }
    // The post that succeeds renumbers 201 to 209, while the failed ones leave 201. Deleting both
    // numbers restores the same start after each case.
    script("DELETE FROM Accounts WHERE Acc_id IN (201, 209);"
           "INSERT INTO Accounts (Firm_id, Acc_id, Name_a, Curr_id, Debits, Credits) VALUES (1, 201, 'Capital', 3, 0, 0)");
  }
}

TEST_P(DataSetTest, EventsThatAbandonLeaveTheRowUnchanged) {
  struct Case {
    const char* label;
    // A pointer to a member of Events names the handler slot, so one loop can put the same
    // throwing handler on a different event for each case.
    DataSet::Handler DataSet::Events::*event;
    std::function<void(DataSet&)> operation;
    // Depends on how far the operation got. A refusal before the edit, insert or delete leaves
    // Browse, and so does one from onNewRecord. beforePost runs with the edit or insert already
    // open, and that state remains.
    DataSetState stateAfter;
  } cases[] = {
      {"before edit", &DataSet::Events::beforeEdit, [](DataSet& d) { d.edit(); }, DataSetState::Browse},
      {"before post of an edit", &DataSet::Events::beforePost,
       [](DataSet& d) {
         d.edit();
         d.setField("Name_a", "edited");
         d.post();
       },
       DataSetState::Edit},
      {"before delete", &DataSet::Events::beforeDelete, [](DataSet& d) { d.remove(); }, DataSetState::Browse},
      {"before insert", &DataSet::Events::beforeInsert, [](DataSet& d) { d.insert(); }, DataSetState::Browse},
      {"new record", &DataSet::Events::onNewRecord, [](DataSet& d) { d.append(); }, DataSetState::Browse},
      {"before post of an insert", &DataSet::Events::beforePost,
       [](DataSet& d) {
         d.append();
         d.setField("Firm_id", 1);
         d.setField("Acc_id", 301);
         d.post();
       },
       DataSetState::Insert},
  };
  for (const auto& cs : cases) {
    // Each case runs twice, once with the library's Abort and once with a caller's own type, which
    // must arrive as the same type and not wrapped in an Error.
    for (bool ownAbort : {true, false}) {
      auto ds = dataset("SELECT Firm_id, Acc_id, Name_a FROM Accounts ORDER BY Acc_id");
      (ds->events().*cs.event) = [ownAbort](DataSet&) {
        if (ownAbort) throw Abort();
        throw EventAbandoned();
      };
      ds->open();
      ds->moveTo(1);
      if (ownAbort) {
        EXPECT_THROW(cs.operation(*ds), Abort) << cs.label;
      } else {
        EXPECT_THROW(cs.operation(*ds), EventAbandoned) << cs.label << ": another exception passes unchanged";
      }
      EXPECT_EQ(ds->state(), cs.stateAfter) << cs.label;
      // Called whatever the state. After a refused post it drops the edit or the new row; in
      // Browse it must do no harm. In both situations the dataset is back on row 1 with three
      // rows, even where append() had moved to the end.
      ds->cancel();
      EXPECT_EQ(ds->recordCount(), 3u) << cs.label;
      EXPECT_EQ(ds->recNo(), 1u) << cs.label;
      EXPECT_EQ(ds->field("Name_a").asText(), "Bank") << cs.label;
    }
  }
  // Checked once after the twelve runs, since not one of them may have written anything.
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Accounts").asInt(), 3);
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 102").asText(), "Bank");
}

// Guards of form datasets run before the form's own before-events.
class GuardedDataSet : public DataSet {
public:
  using DataSet::DataSet;
  std::vector<std::string> log;
  bool allowDelete = true;

protected:
  void guardEdit() override { log.push_back("guard edit"); }
  // Throwing here stops the delete before beforeDelete is called, which the log in the test below
  // shows.
  void guardDelete() override {
    log.push_back("guard delete");
    if (!allowDelete) throw Abort();
  }
};

TEST_P(DataSetTest, GuardsRunBeforeTheBeforeEvents) {
  GuardedDataSet ds([this]() -> Connection& { return c(); });
  ds.setCommandText("SELECT Firm_id, Acc_id, Name_a FROM Accounts ORDER BY Acc_id");
  ds.events().beforeEdit = [&](DataSet&) { ds.log.push_back("before edit"); };
  ds.events().beforeDelete = [&](DataSet&) { ds.log.push_back("before delete"); };
  ds.open();
  ds.edit();
  ds.cancel();
  ds.allowDelete = false;
  EXPECT_THROW(ds.remove(), Abort);
  // There is no "before delete" entry, because the guard threw first. cancel() adds no entry
  // either.
  EXPECT_EQ(ds.log, (std::vector<std::string>{"guard edit", "before edit", "guard delete"}));
  EXPECT_EQ(ds.recordCount(), 3u);
}

TEST_P(DataSetTest, InsertReadsDefaultsBackSoALaterEditFindsTheRow) {
  auto ds = dataset("SELECT Firm_id, Acc_id, Name_a, Curr_id, Debits FROM Accounts ORDER BY Acc_id");
  ds->open();
  ds->last();
  // May be set after open(), since it fires only when a row is added.
  ds->events().onNewRecord = [](DataSet& d) { d.setField("Firm_id", 1); };
  ds->append();
  // Firm_id was filled in by onNewRecord, yet the row counts as untouched until the user sets a
  // field. The append and first() further down rely on this.
  EXPECT_FALSE(ds->isModified()) << "defaults alone do not make a row worth posting";
  EXPECT_TRUE(ds->oldValue("Firm_id").isNull());
  ds->setField("Acc_id", 301);
  ds->setField("Name_a", "Revenue");
  ds->post();
  // Rows 0 to 2 were there before, so the appended row is number 3.
  EXPECT_EQ(ds->recNo(), 3u);
  EXPECT_EQ(ds->field("Curr_id").asInt(), 1) << "default read back";
  EXPECT_EQ(ds->field("Debits").asMoney(), Money());
  ds->edit();
  // The table holds 0 here, from the column default. Had the dataset kept null as the old value,
  // comparing it with the table would find no row and the post would fail.
  ds->setField("Debits", m("1.5"));
  ds->post();  // compares against the default it read back
  EXPECT_EQ(another()->query("SELECT Debits FROM Accounts WHERE Acc_id = 301").scalar().asMoney(), m("1.5"));

  // An untouched new row is dropped when the user moves away.
  ds->append();
  ds->first();
  EXPECT_EQ(ds->state(), DataSetState::Browse);
  // The three original accounts and 301; the dropped row is not counted.
  EXPECT_EQ(ds->recordCount(), 4u);
  // An edited one is posted.
  ds->edit();
  ds->setField("Name_a", "Cash box");
  // Moving on posts the edit by itself; there is no call to post() here.
  ds->next();
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 101").asText(), "Cash box");
}

TEST_P(DataSetTest, WithoutAnyKeyAllOriginalValuesFindTheRow) {
  auto ds = dataset("SELECT Firm_id, Item_name, Item_Data FROM Firms_2 ORDER BY Firm_id, Item_name");
  ds->open();
  // Firm 1 has one Phone row, so its three original values together match exactly one row even
  // without a key.
  ASSERT_TRUE(ds->locate({"Firm_id", "Item_name"}, {1, "Phone"}));
  ds->edit();
  ds->setField("Item_Data", "333");
  ds->post();
  EXPECT_EQ(ds->keyMode(), KeyMode::AllValues);
  // The two Phone rows of firm 2 also held '111', so a condition on fewer fields could have
  // changed them too.
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Firms_2 WHERE Item_Data = '333'").asInt(), 1);

  // Two identical rows cannot be told apart: nothing is changed.
  ASSERT_TRUE(ds->locate("Firm_id", 2));
  ds->edit();
  ds->setField("Item_Data", "444");
  try {
    ds->post();
    ADD_FAILURE() << "two rows changed by one edit";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::AmbiguousRow);
  }
  ds->cancel();
  // Neither of the twins may keep the new value, however many rows the statement matched before
  // the error.
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Firms_2 WHERE Item_Data = '444'").asInt(), 0);
}

TEST_P(DataSetTest, PostingInsideACallersTransactionFollowsIt) {
  auto ds = dataset("SELECT Firm_id, Acc_id, Name_a FROM Accounts ORDER BY Acc_id");
  ds->open();
  {
    // Never committed, so leaving the block rolls back the posts made inside it.
    Transaction tx(c());
    ds->edit();
    ds->setField("Name_a", "rolled back");
    ds->post();
    // A failed post leaves the caller's transaction usable.
    ds->next();
    ds->edit();
    // The current row is now 102, and giving it number 101 collides with the key (1, 101).
    ds->setField("Acc_id", 101);  // duplicate key
    EXPECT_THROW(ds->post(), Error);
    // On some engines, PostgreSQL among them, one failed statement makes a transaction refuse
    // whatever follows. The dataset has to keep its own failure from doing that to the caller's
    // transaction.
    EXPECT_FALSE(c().isTransactionFailed());
    ds->cancel();
  }
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 101").asText(), "Cash");
  // The post had put 'rolled back' into the dataset's own row, so the rows are read again to match
  // the table.
  ds->refresh();
  EXPECT_EQ(ds->valueAt(0, "Name_a").asText(), "Cash");
}

TEST_P(DataSetTest, ReadOnlyAndMultiTableDatasetsRefuseToPost) {
  auto ro = dataset("SELECT Acc_id, Name_a FROM Accounts");
  // Refuses at edit() and remove() already, unlike the joined dataset below, which can be edited
  // and refuses only at the post.
  ro->setReadOnly(true);
  ro->open();
  EXPECT_THROW(ro->edit(), Error);
  EXPECT_THROW(ro->remove(), Error);

  auto joined = dataset("SELECT a.Acc_id, a.Name_a, t.Name_a AS CurrName FROM Accounts a "
                        "JOIN Table_01 t ON t.Curr_id = a.Curr_id ORDER BY a.Acc_id");
  joined->open();
  joined->edit();
  joined->setField("Name_a", "x");
  EXPECT_THROW(joined->post(), Error) << "two tables and no update table";
  // Closes the refused edit, so that the next edit() starts from the stored values with the table
  // and key set below.
  joined->cancel();
  joined->setUpdateTable("Accounts");
  // With the key named by the caller, the dataset reports Explicit instead of a key it found
  // itself. Acc_id alone is enough, since the accounts all belong to firm 1.
  joined->setKeyFields({"Acc_id"});
  joined->edit();
  joined->setField("Name_a", "Cash in hand");
  joined->post();
  EXPECT_EQ(joined->keyMode(), KeyMode::Explicit);
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 101").asText(), "Cash in hand");
  // Both tables have a Name_a, and account 101 is joined to currency 1, so this row would show a
  // write to the wrong table.
  EXPECT_EQ(dbValue("SELECT Name_a FROM Table_01 WHERE Curr_id = 1").asText(), "Riyal");
}

// A write hook writes in place of the dataset (a domain writer with its
// own transaction): the dataset runs no statement of its own, takes the
// fields the hook sets, and a hook that throws leaves the edit in place.
TEST_P(DataSetTest, AWriteHookWritesInPlaceOfTheDataSet) {
  auto ds = dataset("SELECT Firm_id, Acc_id, Name_a FROM Accounts ORDER BY Acc_id");
  std::vector<std::string> written;
  bool refuse = false;
  // One hook serves posts and deletes and tells them apart by state: a delete arrives in Browse, a
  // save in Edit or Insert.
  ds->events().write = [&](DataSet& d) {
    // Thrown before anything is logged, so the refused attempt leaves no entry in written.
    if (refuse) throw EventAbandoned{};
    written.push_back(d.state() == DataSetState::Browse ? "delete " + d.field("Acc_id").toText()
                                                        : "save " + d.field("Name_a").toText());
    if (d.state() == DataSetState::Insert) d.setField("Acc_id", 999);  // a number the writer gave
  };
  ds->open();
  ds->edit();
  ds->setField("Name_a", "Till");
  ds->post();
  ds->append();
  ds->setField("Firm_id", 1);
  ds->setField("Name_a", "Safe");
  refuse = true;
  EXPECT_THROW(ds->post(), EventAbandoned);
  EXPECT_EQ(ds->state(), DataSetState::Insert) << "the edit stays";
  EXPECT_EQ(ds->field("Name_a").asText(), "Safe");
  refuse = false;
  // The same row is posted again without being entered anew, because the refusal kept its values.
  ds->post();
  EXPECT_EQ(ds->field("Acc_id").asInt(), 999);
  // Removes the row just posted. The hook logs "delete 999", so the number it set during the save
  // has become part of the row.
  ds->remove();
  EXPECT_EQ(written, (std::vector<std::string>{"save Till", "save Safe", "delete 999"}));
  EXPECT_EQ(dbValue("SELECT Name_a FROM Accounts WHERE Acc_id = 101").asText(), "Cash") << "nothing written itself";
  EXPECT_EQ(dbValue("SELECT COUNT(*) FROM Accounts").asInt(), 3);
}

// A list a screen makes (not a table) held in memory: no connection is asked
// for, a post or a delete changes the rows through the write hook, and what
// would read the database again is refused.
TEST_P(DataSetTest, RowsHeldInMemoryNeedNoConnection) {
  // The connection function throws, so a path that asks for a connection shows up at once instead
  // of passing unnoticed.
  DataSet ds([]() -> Connection& { throw std::logic_error("a dataset held in memory asked for a connection"); });
  std::vector<Column> columns(2);
  columns[0].name = "Sec_name";
  columns[0].type = FieldType::Text;
  columns[1].name = "CanAdd";
  columns[1].type = FieldType::Flag;
  // Values stand in the order of the columns: first Sec_name, then CanAdd.
  RecordSet rows(columns, {{Value("Acc_Tree"), Value(true)}, {Value("Firm_List"), Value(false)}});
  EXPECT_THROW(ds.openRows(rows), Error) << "without a write hook a post would look for a table";
  // The refused call leaves the dataset closed, so it can be opened properly once the hook is set.
  EXPECT_FALSE(ds.isActive());

  int writes = 0;
  ds.events().write = [&](DataSet&) { ++writes; };
  ds.openRows(rows);
  ASSERT_EQ(ds.recordCount(), 2u);
  ds.next();
  ds.edit();
  ds.setField("CanAdd", true);
  ds.post();
  EXPECT_EQ(ds.valueAt(1, "CanAdd").asFlag(), true);
  ds.append();
  ds.setField("Sec_name", "Year_List");
  ds.post();
  EXPECT_EQ(ds.recordCount(), 3u);
  ds.first();
  ds.remove();
  // One call each for the posted edit, the posted new row and the delete.
  EXPECT_EQ(writes, 3);
  ASSERT_EQ(ds.recordCount(), 2u);
  // Acc_Tree was row 0 and is gone, so Firm_List moves up to 0 and Year_List to 1.
  EXPECT_EQ(ds.valueAt(0, "Sec_name").asText(), "Firm_List");
  // The rows came from the caller and not from a statement, so there is nothing to read again.
  EXPECT_THROW(ds.refresh(), Error);
  EXPECT_THROW(ds.openRows(rows), Error) << "open already";
}

}  // namespace
