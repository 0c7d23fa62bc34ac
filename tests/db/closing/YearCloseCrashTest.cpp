// A year close killed (SIGKILL) at ten points of its work on a large book:
// afterwards the books hold either the whole close or none of it.
#include "tests/db/closing/ClosingFixture.h"

#include "ledger/BalanceChain.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

// Times one undisturbed year close in a separate process, then runs ten more and kills each at a
// growing fraction of that time. runCloser starts the process and follows its output through a
// pipe, waiting for "start" and looking for "done". save() copies the tables once before the first
// close, and restore() puts them back after each close that took effect. Full dumps of the books
// from before and after the undisturbed close serve as the two accepted outcomes of a kill.
extern char** environ;

namespace {

using namespace closingtest;

// The tables a close writes, saved and put back between rounds.
constexpr const char* kClosedTables[] = {"Accounts", "Acc_Periods", "Fiscal_Years", "Finals", "Table_02"};

class YearCloseCrashTest : public ClosingTest {
protected:
  // Runs the closer process; kills it `afterMs` after it says "start" (never
  // when negative). True when it reported its commit before the kill.
  bool runCloser(int afterMs) {
    std::vector<std::string> args{TALLORIX_YEAR_CLOSER};
    if (isPg()) {
      args.push_back("pg");
      for (const auto& [k, v] : books().params().pg) args.push_back(k + "=" + v);
    } else {
      args.push_back("sqlite");
      args.push_back(books().params().file.string());
    }
    int out[2];
    // Both ends close themselves in the child on exec. The copy made on descriptor 1 does not
    // carry that flag, so the child keeps just its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, TALLORIX_YEAR_CLOSER, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // posix_spawn returns the error number itself, so the message is built from rc and not from
    // errno.
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
    }
    std::string seen;
    auto readFor = [&](int ms) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The wait is at least 1 ms: a remainder of 0 would spin, and a negative one would make
        // poll wait without limit.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) return;
        seen.append(buf, static_cast<std::size_t>(n));
      }
    };
    while (seen.find("start\n") == std::string::npos) {
      const std::size_t before = seen.size();
      readFor(50);
      // Asked only after 50 ms without output. WNOHANG returns the pid once the child has ended,
      // which also reaps it, so nothing is left to wait for before the throw.
      if (seen.size() == before && ::waitpid(pid, nullptr, WNOHANG) == pid) {
        ::close(out[0]);
        throw std::runtime_error("the closer ended before it started");
      }
    }
    if (afterMs >= 0) {
      // The child is not reaped until after the kill, so its pid still belongs to it even if it
      // ended during the sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output written before the death stays in the pipe, so a "done" sent just ahead of the kill
    // is still found here.
    readFor(20);
    ::close(out[0]);
    return seen.find("done\n") != std::string::npos;
  }

  void save() {
    for (const char* t : kClosedTables) run(std::string("CREATE TABLE saved_") + t + " AS SELECT * FROM " + t);
  }
  void restore() {
    // One transaction covers all the tables, so a failed refill cannot leave some of them empty.
    db::Transaction tx(db());
    for (const char* t : kClosedTables) {
      run(std::string("DELETE FROM ") + t);
      run(std::string("INSERT INTO ") + t + " SELECT * FROM saved_" + t);
    }
    tx.commit();
  }
};

TEST_P(YearCloseCrashTest, AKilledCloseLeavesAllOrNothing) {
  // A large book: 1,000 more leaves in both years, 20,000 lines in year 1.
  const int extra = 1000;
  {
    db::Transaction tx(db());
    for (int year : {1, 2})
      for (int i = 0; i < extra; i += 100) {
        std::string sql = "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, "
                          "Acc_type, Acc_close) VALUES ";
        for (int k = i; k < i + 100; ++k) {
          const int type = 1 + k % 4;
          sql += (k > i ? ", (" : "(") + std::string("1, ") + std::to_string(year) + ", " + std::to_string(900000 + k) +
                 ", '9" + std::to_string(900000 + k) + "', 0, 'x', 0, " + std::to_string(type) + ", " +
                 (type > 2 ? "20102" : "0") + ")";
        }
        run(sql);
      }
    for (int year : {1, 2}) ledger_chain::AddMissingRows(db(), {1, year}, std::nullopt, std::nullopt);
    std::vector<db::Value> values;
    for (int j = 0; j < 10000; j += 250) {
      std::string sql = "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Debits, Credits, "
                        "Cost_id) VALUES ";
      values.clear();
      for (int k = j; k < j + 250; ++k) {
        for (int side = 0; side < 2; ++side) {
          sql += (k > j || side ? ", " : "") + std::string("(1, 1, ?, ?, ?, ?, ?, 0)");
          // Debit and credit of a journal share this amount, so each one balances. It runs from 1
          // to 9,999,999 raw units: k = 0 gives 1, k = 1 gives 7,920.
          const Money m = Money::fromRaw(1 + (k * 7919) % 9'999'999);
          values.insert(values.end(), {db::Value(1 + k % 12), db::Value(k + 1),
                                       db::Value(std::int64_t{900000 + (side ? k * 31 + 1 : k) % extra}),
                                       db::Value(side ? Money() : m), db::Value(side ? m : Money())});
        }
      }
      db().exec(sql, db::Params::positional(values));
    }
    run("UPDATE Accounts SET Acc_close = 20102 WHERE Acc_main = 0 AND Acc_type > 2");
    // A close refuses a year that still has open periods.
    run("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = 1");
    tx.commit();
  }
  run("ANALYZE");  // the statistics the server's own maintenance would gather after such a load
  save();
  const std::string none = testsupport::DumpBooks(db());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(runCloser(-1)) << "a close left alone commits";
  const int closeMs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  const std::string all = testsupport::DumpBooks(db());
  ASSERT_NE(all, none);
  restore();
  // Each round starts from the restored books, so the restore has to be proved exact before the
  // first kill.
  ASSERT_EQ(testsupport::DumpBooks(db()), none);

  int killedHalfWay = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // With closeMs at 2,000 the kills come 0, 200, 400 and so on up to 1,800 ms after "start".
    const bool committed = runCloser(closeMs * round / 10);
    const std::string after = testsupport::DumpBooks(db());
    if (committed) {
      EXPECT_EQ(after, all);
    } else {
      // Without a "done" the whole close may still be there, because the kill can fall between the
      // commit and the report of it.
      EXPECT_TRUE(after == none || after == all) << "a half-written close";
      if (after == none) ++killedHalfWay;
    }
    if (after != none) restore();
  }
  // Without this the test would also pass if every kill came after the commit.
  EXPECT_GT(killedHalfWay, 0) << "no kill landed inside a close";
}

TEST_ON_BOTH_ENGINES(YearCloseCrashTest);

}  // namespace
