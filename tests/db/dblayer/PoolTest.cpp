// The connection pool on both engines: leases return their connection,
// the size limit holds under concurrency, broken and dirty connections go.
#include "platform/db/Pool.h"
#include "tests/support/BooksDb.h"
#include "tests/db/dblayer/DbFixture.h"

#include <atomic>
#include <thread>

namespace pool_test {

using namespace db;
using dbtest::DbFixture;
using namespace std::chrono_literals;

class PoolTest : public DbFixture {};
TEST_ON_BOTH_ENGINES(PoolTest);

TEST_P(PoolTest, ALeaseGivesItsConnectionBackForReuse) {
  Pool pool(params(), {.maxSize = 2});
  Connection* first = nullptr;
  {
    Lease a = pool.acquire();
    first = &*a;
    a->execRaw("CREATE TABLE T (Id INTEGER)");
    EXPECT_EQ(pool.leasedCount(), 1u);
    EXPECT_EQ(pool.idleCount(), 0u);
  }
  EXPECT_EQ(pool.leasedCount(), 0u);
  EXPECT_EQ(pool.idleCount(), 1u);
  Lease again = pool.acquire();
  EXPECT_EQ(&*again, first) << "the idle connection is reused, not reopened";
  Lease second = pool.acquire();
  EXPECT_NE(&*second, first);
  second.release();
  EXPECT_FALSE(second);
  EXPECT_EQ(pool.idleCount(), 1u);
}

TEST_P(PoolTest, TheSizeLimitMakesCallersWaitThenFail) {
  Pool pool(params(), {.maxSize = 1, .acquireTimeout = 150ms});
  std::optional<Lease> held = pool.acquire();
  EXPECT_FALSE(pool.tryAcquire().has_value());
  auto started = std::chrono::steady_clock::now();
  try {
    pool.acquire();
    ADD_FAILURE() << "a second connection beyond the limit";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::PoolExhausted);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 140ms);

  std::thread giver([&] {
    std::this_thread::sleep_for(30ms);
    held.reset();
  });
  Lease waited = pool.acquire();  // gets the one given back
  giver.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(pool.leasedCount(), 1u);
}

TEST_P(PoolTest, ManyThreadsNeverHoldMoreThanTheLimit) {
  Pool pool(params(), {.maxSize = 3, .acquireTimeout = 10000ms});
  {
    Lease l = pool.acquire();
    l->execRaw("CREATE TABLE Hits (N INTEGER)");
  }
  std::atomic<int> inUse{0}, most{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        try {
          Lease l = pool.acquire();
          int now = ++inUse;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          l->exec("INSERT INTO Hits VALUES (:n)", {{"n", i}});
          --inUse;
        } catch (const Error&) {
          ++failures;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(pool.idleCount(), 3u);
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM Hits").scalar().asInt(), 160);
}

TEST_P(PoolTest, AConnectionLeftInATransactionIsNotReused) {
  Pool pool(params(), {.maxSize = 2});
  {
    Lease l = pool.acquire();
    l->execRaw("CREATE TABLE T (Id INTEGER)");
  }
  {
    Lease l = pool.acquire();
    l->execRaw("BEGIN");  // opened behind the layer's back
    l->exec("INSERT INTO T VALUES (1)");
    EXPECT_FALSE(l->isIdle());
  }
  EXPECT_EQ(pool.idleCount(), 0u) << "closed, not kept";
  Lease next = pool.acquire();
  EXPECT_TRUE(next->isIdle());
  EXPECT_EQ(next->query("SELECT COUNT(*) FROM T").scalar().asInt(), 0) << "the open transaction was not committed";
}

TEST_P(PoolTest, BrokenConnectionsAreDroppedAndReplaced) {
  if (!isPg()) GTEST_SKIP() << "an embedded SQLite file has no link to lose";
  Pool pool(params(), {.maxSize = 2, .validateAfterIdle = 0ms});
  auto killer = another();
  auto kill = [&](Connection& conn) {
    std::int64_t pid = conn.query("SELECT pg_backend_pid()").scalar().asInt();
    killer->query("SELECT pg_terminate_backend(:p)", {{"p", pid}});
  };
  {
    // Broken while leased: the statement fails and the lease drops it.
    Lease l = pool.acquire();
    kill(*l);
    EXPECT_THROW(l->query("SELECT 1"), Error);
    EXPECT_TRUE(l->isBroken());
  }
  EXPECT_EQ(pool.idleCount(), 0u);
  {
    // Broken while idle: the ping on the way out finds it.
    Lease l = pool.acquire();
    EXPECT_EQ(l->query("SELECT 1 AS one").scalar().asInt(), 1);
    kill(*l);
  }
  EXPECT_EQ(pool.idleCount(), 1u);
  Lease fresh = pool.acquire();
  EXPECT_EQ(fresh->query("SELECT 2 AS two").scalar().asInt(), 2);
  EXPECT_EQ(pool.leasedCount(), 1u);
}

}  // namespace
