// Shared-file write locks and log appends; see LogFile.h for the invariants.
#include "components/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

#include "components/Utils.h"

namespace {

// The key under which a file's mutex is kept: the absolute path with the
// symbolic links of its existing part resolved, so "./a.ini" and "/x/a.ini"
// share one lock.
std::string lockKey(const std::filesystem::path& file) {
  std::error_code ec;
  auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
  if (ec) full = std::filesystem::absolute(file, ec).lexically_normal();
  return full.string();
}

// Closes the descriptor on every path out of AppendLogLine.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close (a late write error on some file
  // systems) reaches the caller.
  int release() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

private:
  int fd_;
};

}  // namespace

std::mutex& FileWriteLock(const std::filesystem::path& file) {
  static std::mutex registryMutex;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> registry;
  std::string key = lockKey(file);
  std::lock_guard guard(registryMutex);
  auto& slot = registry[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void AppendLogLine(const std::filesystem::path& file, std::string_view line) {
  std::string record = EscapeLogText(line);
  record += '\n';

  std::lock_guard guard(FileWriteLock(file));
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open log file " + file.string());
  const char* p = record.data();
  size_t left = record.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot write log file " + file.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (fd.release() != 0)
    throw std::system_error(errno, std::generic_category(), "cannot close log file " + file.string());
}

void TraceLog(std::string_view line) { AppendLogLine(LogFileName(), line); }

void AppendErrorLog(std::string_view line) { AppendLogLine(LogFileName(), line); }
