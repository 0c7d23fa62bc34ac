// The PostgreSQL client tools (see PgTools.h).
#include "core/store/PgTools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds a PostgreSQL client tool and runs it as a child process. RunPgTool turns the connection
// parameters into environment variables and a temporary password file, starts the tool with its
// standard error on a pipe, and reads that pipe until it closes while polling for a cancel. Only
// then does it collect the exit status, and the password file lives until after that point.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxErrorText = 8192;

// libpq keywords and the variables that carry them to a tool.
const std::map<std::string, std::string>& toolVariables() {
  // A keyword missing from this map is not passed to the tool. The password is left out because it
  // travels in a PassFile.
  static const std::map<std::string, std::string> m = {
      {"host", "PGHOST"},        {"hostaddr", "PGHOSTADDR"},   {"port", "PGPORT"},
      {"dbname", "PGDATABASE"},  {"user", "PGUSER"},           {"sslmode", "PGSSLMODE"},
      {"connect_timeout", "PGCONNECT_TIMEOUT"}, {"options", "PGOPTIONS"}, {"application_name", "PGAPPNAME"},
  };
  return m;
}

// A password file line's field: ":" and "\" escaped.
std::string passFileField(std::string_view s) {
  // For example, a:b becomes a\:b, so the colon is not read as the end of the field.
  std::string out;
  for (char c : s) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A temporary password file (mode 0600 from mkstemp), removed on destruction.
class PassFile {
public:
  explicit PassFile(std::string_view password) {
    // mkstemp replaces the six X in place, so path_ is taken from the buffer after the call.
    std::string tmpl = (fs::temp_directory_path() / "tallorix-pgpass-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create the password file");
    path_ = tmpl;
    // The four wildcards match whatever host, port, database and user the tool connects with.
    const std::string line = "*:*:*:*:" + passFileField(password) + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    // The destructor does not run when a constructor throws, so the file is removed here.
    if (!written) {
      std::error_code ec;
      fs::remove(path_, ec);
      throw std::runtime_error("cannot write the password file");
    }
  }
  ~PassFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  // A copy would delete the file while the other object still names it.
  PassFile(const PassFile&) = delete;
  PassFile& operator=(const PassFile&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

bool isExecutable(const fs::path& p) {
  // Directories can pass the X_OK test too, hence the check for a regular file.
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> FindPgTool(std::string_view name) {
  std::vector<std::pair<int, fs::path>> found;
  std::error_code ec;
  // With the error code, a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string version = entry.path().filename().string();
    if (version.empty() || !std::all_of(version.begin(), version.end(), ::isdigit)) continue;
    const fs::path tool = entry.path() / "bin" / std::string(name);
    // Versions are compared as numbers: as text, "9" would rank above "16".
    if (isExecutable(tool)) found.emplace_back(std::stoi(version), tool);
  }
  if (!found.empty()) return std::max_element(found.begin(), found.end())->second;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty() && isExecutable(fs::path(dir) / std::string(name))) return fs::path(dir) / std::string(name);
      // Must stop here: npos + 1 wraps to 0, nothing would be removed and the loop would not end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

PgToolResult RunPgTool(std::string_view name, const std::vector<std::string>& args, const db::ConnectParams& params,
                       const std::function<bool()>& cancelled) {
  PgToolResult r;
  const std::optional<fs::path> program = FindPgTool(name);
  if (!program) {
    r.error = "the PostgreSQL tool " + std::string(name) + " is not installed";
    return r;
  }
  try {
    // The environment: ours without any PG* variable, then the connection's.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, "PG", 2) != 0) env.emplace_back(*e);
    for (const auto& [keyword, variable] : toolVariables()) {
      auto it = params.pg.find(keyword);
      if (it != params.pg.end() && !it->second.empty()) env.push_back(variable + "=" + it->second);
    }
    // Declared outside the if so that the file outlives the child, which is waited for further
    // down.
    std::optional<PassFile> passFile;
    if (auto it = params.pg.find("password"); it != params.pg.end() && !it->second.empty()) {
      passFile.emplace(it->second);
      env.push_back("PGPASSFILE=" + passFile->path().string());
    }
    // These pointers refer into the strings of env, so env must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings;
    argStrings.push_back(program->string());
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the tool; the copy made on descriptor 2 does not
    // carry the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output is discarded, so a tool's result has to go to a file or database named in
    // args.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), envp.data());
    // Our write end is closed next; while it stayed open, the read loop would see no end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
      ::close(pipeFds[0]);
      r.error = "cannot start " + program->string() + ": " + std::strerror(spawnError);
      return r;
    }

    bool killed = false;
    char buf[4096];
    for (;;) {
      // SIGTERM is sent once, and the loop goes on reading until the tool closes the pipe.
      if (!killed && cancelled && cancelled()) {
        ::kill(pid, SIGTERM);
        killed = true;
      }
      pollfd p{pipeFds[0], POLLIN, 0};
      // The 200 ms limit lets a cancel be noticed while the tool prints nothing.
      const int ready = ::poll(&p, 1, 200);
      if (ready > 0) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;  // the tool closed its standard error: it has ended
        // Text beyond the limit is still read but dropped, so the tool does not block on a full
        // pipe.
        if (r.error.size() < kMaxErrorText)
          r.error.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxErrorText - r.error.size()));
      } else if (ready < 0 && errno != EINTR) {
        break;
      }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.cancelled = killed;
    // A tool ended by a signal has no exit code and reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.ok = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    while (!r.error.empty() && (r.error.back() == '\n' || r.error.back() == '\r')) r.error.pop_back();
    if (!r.ok && r.error.empty())
      r.error = killed ? std::string("cancelled")
                       : std::string(name) + " ended with code " + std::to_string(r.exitCode);
  } catch (const std::exception& e) {
    r.ok = false;
    r.error = e.what();
  }
  return r;
}
