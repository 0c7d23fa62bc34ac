// The connection pool on both engines: leases return their connection,
// the size limit holds under concurrency, broken and dirty connections go.
#include "platform/db/Pool.h"
#include "platform/db/WriterTurns.h"
#include "tests/support/BooksDb.h"
#include "tests/db/dblayer/DbFixture.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pool_test {

using namespace db;
using dbtest::DbFixture;
using namespace std::chrono_literals;

// Each test builds its own Pool over the fixture's database, takes connections as leases and
// checks the counts after the leases end. The fixture's c() stays outside the pool, so it can read
// what was committed without using up a place. Scopes matter throughout: a closing brace is often
// what gives a connection back, and the checks after it rely on that.
class PoolTest : public DbFixture {};
TEST_ON_BOTH_ENGINES(PoolTest);

TEST_P(PoolTest, ALeaseGivesItsConnectionBackForReuse) {
  Pool pool(params(), {.maxSize = 2});
  Connection* first = nullptr;
  {
    Lease a = pool.acquire();
    // The address serves only as an identity to compare with later leases.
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
  // One connection is idle while the lease named again still holds the other.
  EXPECT_EQ(pool.idleCount(), 1u);
}

TEST_P(PoolTest, TheSizeLimitMakesCallersWaitThenFail) {
  Pool pool(params(), {.maxSize = 1, .acquireTimeout = 150ms});
  // The optional lets another thread end this lease later with reset.
  std::optional<Lease> held = pool.acquire();
  EXPECT_FALSE(pool.tryAcquire().has_value());
  auto started = std::chrono::steady_clock::now();
  try {
    pool.acquire();
    ADD_FAILURE() << "a second connection beyond the limit";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::PoolExhausted);
  }
  // The bound is a little under the 150 ms timeout to leave room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 140ms);

  // Giving back after 30 ms falls well within the 150 ms that acquire is ready to wait, so the
  // waiting call succeeds.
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
  // Eight threads compete for three connections, and the long timeout keeps ordinary queueing from
  // counting as a failure.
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
          // This raises the recorded maximum without a lock. When the exchange fails, seen is
          // reloaded: with now 3 and seen 2, another thread storing 3 first makes seen 3 and ends
          // the loop.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          l->exec("INSERT INTO Hits VALUES (:n)", {{"n", i}});
          // The count goes down while the lease is still held. Done after the return, the next
          // holder could count itself first and push the maximum to 4 with only three connections
          // out.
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
  // Eight threads with 20 inserts each make 160 rows.
  EXPECT_EQ(c().query("SELECT COUNT(*) FROM Hits").scalar().asInt(), 160);
}

TEST_P(PoolTest, AConnectionLeftInATransactionIsNotReused) {
  Pool pool(params(), {.maxSize = 2});
  {
    // The table is created under a separate lease, outside any transaction, so it survives when
    // the next connection is closed with its work undone.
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

// SQLite's own busy wait lets whoever polls at the right moment win, so a
// writer can wait behind many that asked after it; a pool's writers queue.
TEST_P(PoolTest, WritersOfOneSqlitePoolTakeTheDatabaseInTheOrderTheyAsked) {
  if (isPg()) GTEST_SKIP() << "the server orders its own lock waiters";
  Pool pool(params(), {.maxSize = 8});
  ASSERT_TRUE(pool.params().writerTurns);
  // The turns belong to the pool's own parameters; the test watches their waiting count to know
  // when a writer has joined the queue.
  const WriterTurns& turns = *pool.params().writerTurns;
  {
    Lease l = pool.acquire();
    l->execRaw("CREATE TABLE Taken (N INTEGER)");
  }
  // This first write keeps the database taken, so the writers started below have to queue until
  // held commits.
  Lease holder = pool.acquire();
  std::optional<Transaction> held(std::in_place, *holder);
  holder->exec("INSERT INTO Taken VALUES (0)");
  // Six writers and the holder need seven leases, under the limit of eight. With a smaller pool
  // some would wait for a connection instead of a writer's turn, and the waiting count would never
  // reach six.
  constexpr int kWriters = 6;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int n = 1; n <= kWriters; ++n) {
    // The number is captured by value because the loop changes n while the thread runs.
    writers.emplace_back([&, n] {
      try {
        Lease l = pool.acquire();
        Transaction tx(*l);
        l->exec("INSERT INTO Taken VALUES (:N)", {{"N", n}});
        tx.commit();
      } catch (const Error&) {
        ++failures;
      }
    });
    // The next writer asks only once this one waits for its turn.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (turns.waiting() < static_cast<std::size_t>(n) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(turns.waiting(), static_cast<std::size_t>(n));
  }
  // The commit gives up the holder's turn and lets the queued writers through one after another.
  held->commit();
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::string order;
  // Rows are only ever inserted here, so SQLite's rowid order is the order in which the writers
  // got the database.
  const RecordSet taken = c().query("SELECT N FROM Taken ORDER BY rowid");
  for (const Row& r : taken.rows()) order += r[0].toText();
  EXPECT_EQ(order, "0123456");
}

TEST_P(PoolTest, ASqliteWriterGivesTheNextItsTurnHoweverItsTransactionEnds) {
  if (isPg()) GTEST_SKIP() << "the server orders its own lock waiters";
  ConnectParams p = params();
  p.busyTimeout = 30s;  // a turn never given back would hold the next writer this long
  Pool pool(p, {.maxSize = 2});
  {
    Lease l = pool.acquire();
    l->execRaw("CREATE TABLE T (Id INTEGER PRIMARY KEY, N INTEGER)");
    l->execRaw("INSERT INTO T VALUES (1, 0)");
  }
  // Each end function runs one transaction on the lease and finishes it in its own way. Where
  // nothing commits or rolls back explicitly, the Transaction's destructor does the rollback.
  struct Case {
    const char* label;
    std::function<void(Lease&)> end;
  };
  const Case cases[] = {
      {"committed", [](Lease& l) { Transaction tx(*l); l->exec("UPDATE T SET N = N + 1"); tx.commit(); }},
      {"rolled back", [](Lease& l) { Transaction tx(*l); l->exec("UPDATE T SET N = N + 1"); }},
      {"after a failed statement", [](Lease& l) {
         Transaction tx(*l);
         // The duplicate key makes the statement fail with the transaction still open, so the turn
         // has to come back through the rollback.
         EXPECT_THROW(l->exec("INSERT INTO T VALUES (1, 0)"), Error);
       }},
      {"rolled back by its holder", [](Lease& l) {
         Transaction tx(*l);
         l->exec("UPDATE T SET N = N + 1");
         EXPECT_TRUE(l->rollbackAll());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      Lease first = pool.acquire();
      c.end(first);
    }
    Lease next = pool.acquire();
    const auto started = std::chrono::steady_clock::now();
    Transaction tx(*next);
    next->exec("UPDATE T SET N = N + 10");
    tx.commit();
    // Ten seconds is far below the 30 second busy timeout, so a pass means the turn was handed
    // over and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the next writer waited for its timeout";
  }
  Lease l = pool.acquire();
  // N starts at 0. Only the committed case keeps its + 1, and the next writer adds 10 in each of
  // four cases: 1 + 40 = 41.
  EXPECT_EQ(l->query("SELECT N FROM T").scalar().asInt(), 41) << "one commit of the first writer, four of the next";
}

TEST_P(PoolTest, BrokenConnectionsAreDroppedAndReplaced) {
  if (!isPg()) GTEST_SKIP() << "an embedded SQLite file has no link to lose";
  // With no idle time allowed before validation, an idle connection is checked on its next use
  // instead of being trusted for a while.
  Pool pool(params(), {.maxSize = 2, .validateAfterIdle = 0ms});
  // The killer is a connection outside the pool, so it survives the ones it ends and does not
  // change the pool's counts.
  auto killer = another();
  auto kill = [&](Connection& conn) {
    // The process id has to be asked on the connection that is to be ended, as it names that
    // session's own server process.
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
    // The session is ended after the lease's last statement, so the loss goes unnoticed and the
    // connection returns to the idle list, as the count of 1 below shows.
    kill(*l);
  }
  EXPECT_EQ(pool.idleCount(), 1u);
  Lease fresh = pool.acquire();
  EXPECT_EQ(fresh->query("SELECT 2 AS two").scalar().asInt(), 2);
  // The dead connection must not go on occupying a place: only the replacement counts as leased.
  EXPECT_EQ(pool.leasedCount(), 1u);
}

}  // namespace
