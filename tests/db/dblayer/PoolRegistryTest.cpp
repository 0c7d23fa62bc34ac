// Pools shared by data source, and a connection's holder ending whatever
// transaction was left open on it, on both engines.
#include "platform/db/PoolRegistry.h"
#include "tests/support/BooksDb.h"
#include "tests/db/dblayer/DbFixture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pool_registry_test {

using namespace db;
using dbtest::DbFixture;

// These small builders give the registry tests their data sources without a running database: the
// tests only ask for pools, compare pointers, counts and options, and never acquire a connection.
// The rollback tests further down use the real engines through the fixture, opening a transaction
// in several ways, ending it with rollbackAll and then using the leftover objects.
ConnectParams sqliteFile(const std::filesystem::path& file) {
  ConnectParams p;
  p.engine = Engine::SQLite;
  p.file = file;
  return p;
}

ConnectParams pgSource(std::map<std::string, std::string> keywords) {
  ConnectParams p;
  p.engine = Engine::PostgreSQL;
  p.pg = std::move(keywords);
  return p;
}

TEST(PoolRegistry, OneDataSourceOnePool) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tallorix-registry";
  const ConnectParams pg = pgSource({{"host", "db1"}, {"port", "5432"}, {"dbname", "books"}, {"user", "ann"},
                                     {"password", "pw1"}});
  struct Case {
    const char* label;
    ConnectParams a, b;
    bool shared;
  };
  // The parameters are taken by value, so each case changes one keyword of its own copy and the
  // shared pg stays as it was.
  auto with = [](ConnectParams p, const std::string& key, const std::string& value) {
    p.pg[key] = value;
    return p;
  };
  // Sources share a pool only when they lead to the same place under the same login and settings.
  // The path through x/.. must be recognized as the same file, while a different password or
  // option must not be served by connections opened with the other one.
  const std::vector<Case> cases = {
      {"same file", sqliteFile(dir / "a.db"), sqliteFile(dir / "a.db"), true},
      {"same file by another path", sqliteFile(dir / "a.db"), sqliteFile(dir / "x" / ".." / "a.db"), true},
      {"another file", sqliteFile(dir / "a.db"), sqliteFile(dir / "b.db"), false},
      {"same server database", pg, pg, true},
      {"another host", pg, with(pg, "host", "db2"), false},
      {"another port", pg, with(pg, "port", "5433"), false},
      {"another database", pg, with(pg, "dbname", "books2"), false},
      {"another user", pg, with(pg, "user", "bob"), false},
      {"another password", pg, with(pg, "password", "pw2"), false},
      {"extra options", pg, with(pg, "options", "-c statement_timeout=100s"), false},
      {"file engine and server engine", sqliteFile(dir / "books"), pgSource({{"dbname", "books"}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new registry for each case keeps pools of earlier cases out of the count.
    PoolRegistry registry;
    // Both pointers are held until the count is read. The registry does not keep pools alive, so
    // dropping the first one early would leave nothing to share.
    std::shared_ptr<Pool> a = registry.poolFor(c.a);
    std::shared_ptr<Pool> b = registry.poolFor(c.b);
    EXPECT_EQ(a == b, c.shared);
    EXPECT_EQ(registry.poolCount(), c.shared ? 1u : 2u);
  }
}

TEST(PoolRegistry, APoolLivesAsLongAsItsHoldersAndTakesTheOptionsOfItsTime) {
  PoolRegistry registry(PoolOptions{.maxSize = 3});
  const ConnectParams p = sqliteFile(std::filesystem::temp_directory_path() / "tallorix-registry-life.db");
  // A weak pointer watches the pool without being one of the holders that keep it alive.
  std::weak_ptr<Pool> first;
  {
    std::shared_ptr<Pool> held = registry.poolFor(p);
    first = held;
    EXPECT_EQ(held->options().maxSize, 3u);
    EXPECT_EQ(registry.poolCount(), 1u);
    // New options reach only pools created afterwards: held stays at 3, and the pool made after it
    // is gone gets 5.
    registry.setOptions(PoolOptions{.maxSize = 5});
    EXPECT_EQ(registry.poolFor(p), held) << "a pool in use keeps serving its data source";
    EXPECT_EQ(held->options().maxSize, 3u) << "a pool in use keeps its options";
  }
  EXPECT_TRUE(first.expired()) << "the registry keeps no pool alive";
  // An expired pool no longer counts, so the next request for the same file builds a new one.
  EXPECT_EQ(registry.poolCount(), 0u);
  std::shared_ptr<Pool> again = registry.poolFor(p);
  EXPECT_EQ(again->options().maxSize, 5u);
  EXPECT_THROW(registry.poolFor(ConnectParams{}), Error) << "no engine, no pool";
}

class RollbackAllTest : public DbFixture {};
TEST_ON_BOTH_ENGINES(RollbackAllTest);

// Whatever way a transaction was opened, rollbackAll ends it, undoes its
// rows and leaves the connection idle; objects left open on it stay inert.
TEST_P(RollbackAllTest, EndsTheOpenTransactionAndLeavesItsObjectsInert) {
  script("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  enum class Opened { Nothing, RawBegin, TransactionObject, SavepointInside };
  struct Case {
    const char* label;
    Opened how;
    bool rolledBack;
  };
  const Case cases[] = {
      {"no transaction", Opened::Nothing, false},
      {"BEGIN as a statement", Opened::RawBegin, true},
      {"a Transaction object", Opened::TransactionObject, true},
      {"a savepoint inside it", Opened::SavepointInside, true},
  };
  int id = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    ++id;
    // The optionals let the objects outlive the switch and rollbackAll. The savepoint is declared
    // second and so is destroyed before the transaction it belongs to.
    std::optional<Transaction> tx;
    std::optional<Savepoint> sp;
    switch (k.how) {
      case Opened::Nothing: break;
      // No C++ object knows of this transaction, so rollbackAll has to find it from the connection
      // itself.
      case Opened::RawBegin: c().execRaw("BEGIN"); break;
      case Opened::TransactionObject: tx.emplace(c()); break;
      case Opened::SavepointInside:
        tx.emplace(c());
        sp.emplace(c());
        break;
    }
    // Each case uses its own Id because the row of the first case, written outside a transaction,
    // stays in the table.
    c().exec("INSERT INTO T (Id) VALUES (:Id)", {{"Id", id}});
    EXPECT_EQ(c().rollbackAll(), k.rolledBack);
    EXPECT_TRUE(c().isIdle());
    // A separate connection sees only committed rows, so this checks the database and not just the
    // state of the connection under test.
    const std::int64_t kept = another()->query("SELECT COUNT(*) FROM T WHERE Id = :Id", {{"Id", id}}).scalar().asInt();
    EXPECT_EQ(kept, k.rolledBack ? 0 : 1) << "the rows of the rolled back transaction are gone";

    if (sp) {
      EXPECT_THROW(sp->release(), Error) << "a savepoint of the ended transaction cannot be released";
      // Unlike release, rolling back the dead savepoint must pass quietly; an exception here would
      // fail the test.
      sp->rollback();
    }
    if (tx) {
      try {
        // Commit has to fail loudly, because returning normally would tell the caller that its
        // undone rows were saved.
        tx->commit();
        ADD_FAILURE() << "the commit of an ended transaction must fail";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Usage);
      }
      tx.reset();  // its rollback touches nothing
    }
    EXPECT_TRUE(c().isIdle());
    EXPECT_EQ(c().query("SELECT COUNT(*) FROM T WHERE Id = :Id", {{"Id", id}}).scalar().asInt(), kept)
        << "the connection works on";
  }
}

}  // namespace
