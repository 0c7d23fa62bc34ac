#pragma once

// One round of a crash test: a child process does the work and is killed
// with SIGKILL at a moment the round chooses, once it has said it is under way.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

struct KillRound {
  bool started = false;  // the child said it was under way before the wait ran out
  int status = 0;        // as waitpid reports it
  bool killed() const { return WIFSIGNALED(status); }
};

// Forks a child running `work(readyFd)`, which writes a byte to readyFd once
// it is under way; the child ends with 0 when `work` returns and 1 when it
// throws. The parent waits up to `startWait` for that byte, lets the child go
// on for `killAfter`, kills it and reaps it.
inline KillRound RunAndKill(const std::function<void(int readyFd)>& work, std::chrono::milliseconds startWait,
                            std::chrono::milliseconds killAfter) {
  KillRound round;
  int ready[2];
  if (pipe(ready) != 0) return round;
  const pid_t child = fork();
  if (child < 0) {
    close(ready[0]);
    close(ready[1]);
    return round;
  }
  if (child == 0) {
    close(ready[0]);
    try {
      work(ready[1]);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  close(ready[1]);
  pollfd started{ready[0], POLLIN, 0};
  round.started = poll(&started, 1, static_cast<int>(startWait.count())) == 1;
  close(ready[0]);
  std::this_thread::sleep_for(killAfter);
  kill(child, SIGKILL);
  waitpid(child, &round.status, 0);
  return round;
}

}  // namespace testsupport
