// A posting run of a system that another process holds is refused, and the
// system is free again once that process lets it go.
#include "tests/db/sister/SisterFixture.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a separate program that claims the stock posting job, checks that StartSisterPosting is
// refused in the test process while the claim stands, then lets the program go and checks that the
// same posting runs to its end. Two pipes link the processes: the program's output carries the
// line "claimed", and closing its input tells it to release the job. The line must be read before
// the first attempt and finish() must return before the second, or the outcome would depend on
// timing.
extern char** environ;

namespace {

using namespace sistertest;

// The job holder program: claims a job kind from a process of its own and
// holds it until its input closes.
class SisterHolderProcess {
public:
  explicit SisterHolderProcess(std::vector<std::string> args) {
    int in[2], out[2];
    // The child must not inherit the parent's write end of its own input, or it would never see
    // end of file; the copies made on 0 and 1 lose the close-on-exec flag and survive.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    args.insert(args.begin(), TALLORIX_JOB_HOLDER);
    std::vector<char*> argv;
    // Taken after the insert above, which can move the strings; the pointers hold as long as args
    // is untouched.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, TALLORIX_JOB_HOLDER, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn failed");
  }
  ~SisterHolderProcess() {
    // A test that stops early may leave the program running, so it is killed before the wait;
    // after an explicit finish() pid_ is -1 and no signal goes to a reused id.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    finish();
    if (stdout_ >= 0) ::close(stdout_);
  }
  // Reads byte by byte in polls of 100 ms for up to 20 seconds; on end of input or timeout it
  // returns what it has, so the caller's comparison fails instead of hanging.
  std::string firstLine() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  void finish() {
    // Closing comes before waiting, since the program exits on end of input; resetting both
    // members lets the destructor call this again.
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    if (pid_ > 0)
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

class SisterProcessTest : public SisterTest {};

TEST_P(SisterProcessTest, ARunHeldByAnotherProcessIsRefusedUntilThatProcessLetsGo) {
  auto s = sister("stock");
  s->open()->exec("INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) "
                  "VALUES (7, 1, 1, 20240201, 1, 0, :N)",
                  {{"N", u(10)}});
  std::vector<std::string> args{SisterJobKind(SisterSystem::Stock), "100", "1500"};
  if (isPg()) {
    args.push_back("pg");
    for (const auto& [k, v] : books().params().pg) args.push_back(k + "=" + v);
  } else {
    args.push_back("sqlite");
    args.push_back(books().params().file.string());
  }
  SisterHolderProcess holder(args);
  ASSERT_EQ(holder.firstLine(), "claimed");
  const TTreadRec rec = record(SisterSystem::Stock, {entryOf(*s, 1)});
  JobManager jobs;
  JobStart refused = StartSisterPosting(jobs, rec, books().params(), quick());
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 0);

  holder.finish();
  JobStart started = StartSisterPosting(jobs, rec, books().params(), quick());
  ASSERT_TRUE(started.started()) << started.refusalEnglish;
  started.job->wait();
  EXPECT_EQ(started.job->progress().state, JobState::Finished);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_1"), 1);
}

TEST_ON_BOTH_ENGINES(SisterProcessTest);

}  // namespace
