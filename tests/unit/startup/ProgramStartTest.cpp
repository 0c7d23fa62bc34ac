// The real `tallorix` program: it finds its program folder, serves its first
// page on the port of its "Tallorix.ini", stops cleanly on SIGTERM and SIGINT,
// and refuses to start with a clear message when it cannot serve.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/unit/http/TestHttpClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process with its stdout and stderr on pipes. It is killed on
// destruction if it still runs, so a failing test leaves nothing behind.
class Child {
public:
  // Starts args[0] directly, without a search of PATH, so it must be a path to the program. The
  // child inherits the test's environment, except TALLORIX_HOME, and env is laid over it. A failed
  // chdir or exec ends the child with code 127, which then shows up in waitExit rather than here.
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
        const std::optional<fs::path>& cwd = std::nullopt) {
    // In each pair, index 0 is the end to read from and index 1 the end to write to.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(out[0]);
      ::close(out[1]);
      ::close(err[0]);
      ::close(err[1]);
      if (cwd && ::chdir(cwd->c_str()) != 0) ::_exit(127);
      ::unsetenv("TALLORIX_HOME");
      // This runs after TALLORIX_HOME has been removed, so a value set on the test machine cannot
      // leak in, while a test can still pass its own.
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      // execv wants pointers to non-const char and a null pointer at the end. The pointers refer
      // to the strings in args, which outlive the call.
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now. If it kept them, the pipes would not report
    // their end when the child is gone.
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    // A stored exit code means that waitExit has already collected the child. Its number may then
    // belong to another process, so no signal may be sent to it.
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The first line on stdout, or nullopt when none comes within the timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so output arriving in small pieces cannot stretch the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is searched before reading, since one read may have brought several lines. What
      // follows the newline stays for the next call.
      auto nl = stdout_.find('\n');
      if (nl != std::string::npos) {
        std::string line = stdout_.substr(0, nl);
        stdout_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Timeout and end of output both give nullopt. A line without its newline is not returned
      // and remains in stdout_.
      if (left <= 0ms || !readInto(out_, stdout_, left)) return std::nullopt;
    }
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // The exit code; nullopt when the process has not ended within the timeout
  // or ended by a signal.
  std::optional<int> waitExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      // WNOHANG makes this a look and not a wait, so the loop can keep its own deadline and sleep
      // 20 ms between looks.
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // The pipes still hold what the child wrote before it ended. Reading it here makes
        // stdoutText and stderrText complete for the caller.
        drain();
        if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        else exitCode_ = -1000 - WTERMSIG(status);
        // Death by a signal is stored as -1000 minus its number, so SIGKILL (9) gives -1009, out
        // of reach of the exit codes 0 to 255. The caller sees nullopt, but the stored value still
        // tells the destructor that the child has been collected.
        if (*exitCode_ < -999) return std::nullopt;
        return exitCode_;
      }
      // Checked after waitpid, so even a timeout of zero looks once.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Lines handed out by readLine have been removed from this text.
  const std::string& stdoutText() const { return stdout_; }
  // Filled by drain, which waitExit calls once the child has ended. While the child runs, this
  // stays empty.
  const std::string& stderrText() const { return stderr_; }

private:
  // Waits for data and appends a single read of at most 4096 bytes. False covers timeout, error
  // and end of output alike. A closed pipe also wakes poll, and the read then returns 0.
  static bool readInto(int fd, std::string& into, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads each pipe until it ends or stays silent for 200 ms, so a process that inherited the pipe
  // and still holds it open cannot block the test.
  void drain() {
    while (readInto(out_, stdout_, 200ms)) {
    }
    while (readInto(err_, stderr_, 200ms)) {
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string stdout_;
  std::string stderr_;
  // Empty until waitpid has collected the child; the destructor relies on this.
  std::optional<int> exitCode_;
};

const std::string kBinary = TALLORIX_BINARY;
// The doubled blanks and the blank before the closing tag belong to the title, since the page is
// searched for this exact text.
const std::string kTitleTag = "<title>Quorvane  Accounting Web  System </title>";
// Sanitizer builds start slowly.
constexpr auto kStartTimeout = 20s;

void writeIni(const fs::path& folder, const std::string& portValue) {
  std::ofstream(folder / "Tallorix.ini") << "[Port]\nHTTP=" << portValue << "\n";
}

// The start line is compared as a whole, so a change of its wording in the program has to be made
// here too.
std::string servingLine(unsigned short port, const fs::path& folder) {
  return "Tallorix serving on http://127.0.0.1:" + std::to_string(port) + "/ (program folder " + folder.string() +
         ")";
}

TEST(ProgramStart, ServesTheFirstPageAndStopsCleanlyOnATerminationSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    testsupport::TempDir home;
    unsigned short port = testhttp::freePort();
    writeIni(home.path(), std::to_string(port));
    Child child({kBinary, "--home", home.path().string()});
    auto line = child.readLine(kStartTimeout);
    // The start line also serves as the sign that the server is ready. A request sent before it
    // could reach a port that is not open yet.
    ASSERT_TRUE(line) << "no start line; stderr: " << child.stderrText();
    EXPECT_EQ(*line, servingLine(port, home.path())) << sig;

    auto page = testhttp::get(port, "/");
    ASSERT_TRUE(page) << sig;
    EXPECT_EQ(page->status, 200) << sig;
    EXPECT_NE(page->body.find(kTitleTag), std::string::npos) << page->body;

    child.signal(sig);
    // Comparing with an optional makes a timeout or death by the signal fail as well. The program
    // has to catch the signal and end by itself with code 0.
    EXPECT_EQ(child.waitExit(10s), std::optional<int>(0)) << sig << "; stderr: " << child.stderrText();
    EXPECT_TRUE(fs::is_directory(home.path() / "files")) << sig;
    EXPECT_TRUE(fs::is_directory(home.path() / "temp")) << sig;
  }
}

// The data folder receives the shipped report templates it lacks; a
// template its users edited stays.
TEST(ProgramStart, InstallsTheReportTemplatesTheDataFolderLacks) {
  testsupport::TempDir home;
  unsigned short port = testhttp::freePort();
  writeIni(home.path(), std::to_string(port));
  fs::create_directories(home.path() / "files" / "Reports");
  // Stands in for a template that a user has changed. It must exist before the start, because the
  // program installs its templates while starting.
  std::ofstream(home.path() / "files" / "Reports" / "Rep416.xml") << "edited";
  Child child({kBinary, "--home", home.path().string()});
  // Waiting for the start line makes sure that start-up has got that far before the signal is
  // sent.
  ASSERT_TRUE(child.readLine(kStartTimeout)) << "no start line; stderr: " << child.stderrText();
  child.signal(SIGTERM);
  EXPECT_EQ(child.waitExit(10s), std::optional<int>(0)) << child.stderrText();
  for (const char* name : {"Rep414.xml", "Rep414e.xml", "Rep415-1.xml", "Rep415-2.xml", "Rep415-3.xml", "Rep417.xml"})
    EXPECT_TRUE(fs::is_regular_file(home.path() / "files" / "Reports" / name)) << name;
  std::ifstream edited(home.path() / "files" / "Reports" / "Rep416.xml");
  std::string text;
  std::getline(edited, text);
  EXPECT_EQ(text, "edited");
}

TEST(ProgramStart, ProgramFolderIsHomeElseEnvironmentElseCurrentFolder) {
  testsupport::TempDir root;
  fs::path byOption = root.path() / "option", byEnv = root.path() / "env", byCwd = root.path() / "cwd";
  struct Case {
    const char* label;
    bool passHome;
    bool setEnv;
    fs::path expected;
  } cases[] = {
      {"--home wins over the environment", true, true, byOption},
      {"environment when there is no --home", false, true, byEnv},
      {"current folder otherwise", false, false, byCwd},
  };
  for (const auto& c : cases) {
    std::map<fs::path, unsigned short> ports;
    for (const fs::path& f : {byOption, byEnv, byCwd}) {
      // The folders are emptied for each case. A "files" folder left by the case before would look
      // like a second program folder in the check below.
      fs::remove_all(f);
      fs::create_directories(f);
      // Each folder names a port of its own, so the start line shows which "Tallorix.ini" was read
      // as well as which folder was chosen.
      ports[f] = testhttp::freePort();
      writeIni(f, std::to_string(ports[f]));
    }
    std::vector<std::string> args{kBinary};
    if (c.passHome) args.insert(args.end(), {"--home", byOption.string()});
    std::map<std::string, std::string> env;
    if (c.setEnv) env["TALLORIX_HOME"] = byEnv.string();
    // The current folder is byCwd in each case and holds a valid "Tallorix.ini", so the option and
    // the environment have to win against a folder that would work.
    Child child(args, env, byCwd);
    auto line = child.readLine(kStartTimeout);
    ASSERT_TRUE(line) << c.label << "; stderr: " << child.stderrText();
    EXPECT_EQ(*line, servingLine(ports[c.expected], c.expected)) << c.label;
    // "files" may appear in the chosen folder alone; the two others must stay untouched.
    for (const fs::path& f : {byOption, byEnv, byCwd})
      EXPECT_EQ(fs::exists(f / "files"), f == c.expected) << c.label << ": " << f;
    child.signal(SIGTERM);
    EXPECT_EQ(child.waitExit(10s), std::optional<int>(0)) << c.label;
  }
}

TEST(ProgramStart, RefusesToStartWithAClearMessage) {
  unsigned short busyPort = 0;
  // The returned object has to live until the end of the test, as it holds the port that the first
  // case runs into.
  auto occupier = testhttp::occupyPort(busyPort);
  struct Case {
    const char* label;
    std::string portValue;
    std::string expectedMessage;
  } cases[] = {
      {"port used by another program", std::to_string(busyPort), "Port already used by another program"},
      {"port that is not an integer", "abc", "'abc' is not a valid integer value"},
      {"port out of range", "70000", "not between 1 and 65535"},
      {"port zero", "0", "not between 1 and 65535"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir home;
    writeIni(home.path(), c.portValue);
    Child child({kBinary, "--home", home.path().string()});
    // No start line is expected, so the test waits for the end of the process. That also collects
    // its output for the checks below.
    auto code = child.waitExit(kStartTimeout);
    ASSERT_TRUE(code) << c.label << " did not end";
    EXPECT_NE(*code, 0) << c.label;
    EXPECT_NE(child.stderrText().find(c.expectedMessage), std::string::npos) << c.label << ": " << child.stderrText();
    // Nothing was taken out by readLine, so this is the child's whole output. A refused start must
    // not claim to be serving.
    EXPECT_EQ(child.stdoutText().find("serving"), std::string::npos) << c.label;
  }
}

TEST(ProgramStart, UnknownArgumentsAreRefused) {
  testsupport::TempDir home;
  Child child({kBinary, "--home", home.path().string(), "--port", "8080"});
  auto code = child.waitExit(kStartTimeout);
  ASSERT_TRUE(code);
  // The exact code is checked, not just a failure: 127 from a failed exec would otherwise pass as
  // a refusal.
  EXPECT_EQ(*code, 2);
  EXPECT_NE(child.stderrText().find("unexpected argument \"--port\""), std::string::npos) << child.stderrText();
  EXPECT_FALSE(fs::exists(home.path() / "Tallorix.ini")) << "nothing is written before the arguments are understood";
}

}  // namespace
