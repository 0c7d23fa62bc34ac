// The statement hook that tests use to fail the n-th statement of a writer:
// every statement of a transaction, its BEGIN and COMMIT included, can be
// made to fail, and a writer in one transaction then leaves nothing behind.
#include "tests/support/BooksDb.h"

#include <gtest/gtest.h>

namespace {

class StatementHookTest : public testsupport::BothEngines {};

// Writes three currencies in one transaction, as a screen's save would.
void writeThreeCurrencies(db::Connection& c) {
  db::Transaction tx(c);
  for (int id = 11; id <= 13; ++id)
    c.exec("INSERT INTO Table_01 (Curr_id, Name_a) VALUES (:Id, :Name)",
           {{"Id", id}, {"Name", "C" + std::to_string(id)}});
  tx.commit();
}

TEST_P(StatementHookTest, EveryStatementOfATransactionCanFailAndLeavesNothingBehind) {
  auto conn = books().open();  // carries the plan's hook
  const std::string before = testsupport::DumpTables(db(), {"Table_01"});
  std::vector<int> failedAt;
  int runs = testsupport::FailEachStatement(
      books().faults(), [&] { writeThreeCurrencies(*conn); },
      [&](int n) {
        failedAt.push_back(n);
        EXPECT_EQ(testsupport::DumpTables(db(), {"Table_01"}), before) << "statement " << n;
        EXPECT_FALSE(conn->inTransaction()) << "statement " << n;
      });
  // BEGIN, three inserts and COMMIT.
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_01 WHERE Curr_id BETWEEN 11 AND 13"), 3);
}

TEST_P(StatementHookTest, TheFailureLooksLikeAnEngineError) {
  auto conn = books().open();
  books().faults().failAt(1);
  try {
    conn->exec("DELETE FROM Table_01 WHERE Curr_id = 99");
    FAIL() << "the statement ran";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::General);
  }
  EXPECT_EQ(conn->lastError(), "injected failure");
  books().faults().failAt(0);
  EXPECT_NO_THROW(conn->exec("DELETE FROM Table_01 WHERE Curr_id = 99"));
}

TEST_ON_BOTH_ENGINES(StatementHookTest);

}  // namespace
