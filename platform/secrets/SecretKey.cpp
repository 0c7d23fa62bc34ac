// Loading and first creation of the stored-credentials key (see SecretKey.h).
#include "platform/secrets/SecretKey.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/secrets/Random.h"
#include "platform/secrets/Sodium.h"

namespace secrets {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "private";
constexpr const char* kFileName = "secret.key";

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
  throw SecretError(what + " " + path.string() + ": " + std::strerror(err));
}

// Closes a file descriptor on every path out of a function.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

void ensurePrivateFolder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // The umask may have taken bits away; make the mode exactly 0700.
    if (::chmod(dir.c_str(), 0700) != 0) fail("cannot set the mode of key folder", dir, errno);
    return;
  }
  const int err = errno;
  if (err != EEXIST) fail("cannot create key folder", dir, err);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) fail("cannot examine key folder", dir, errno);
  if (!S_ISDIR(st.st_mode)) throw SecretError("key folder " + dir.string() + " exists but is not a folder");
}

// Reads exactly SecretKey::size bytes from fd into out.
void readKeyFile(int fd, const fs::path& file, SecretKey::Bytes& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail("cannot examine key file", file, errno);
  if (!S_ISREG(st.st_mode)) throw SecretError("key file " + file.string() + " is not a regular file");
  if (st.st_size != static_cast<off_t>(SecretKey::size)) {
    throw SecretError("key file " + file.string() + " has " + std::to_string(st.st_size) +
                      " bytes; a key file holds exactly " + std::to_string(SecretKey::size) +
                      " (restore the right file or remove it to start over, which makes every stored credential unreadable)");
  }
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read key file", file, errno);
    if (n == 0) throw SecretError("key file " + file.string() + " ended early");
    got += static_cast<std::size_t>(n);
  }
}

void writeAll(int fd, const fs::path& file, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write key file", file, errno);
    done += static_cast<std::size_t>(n);
  }
}

// Writes a fresh key under a temporary name and links it to `file`.
// Returns false when another process or thread created `file` first; the
// caller then reads that one. `out` holds the new key when true is returned.
bool createKeyFile(const fs::path& dir, const fs::path& file, SecretKey::Bytes& out) {
  const fs::path tmp = dir / (std::string(kFileName) + ".new-" + randomHex(8));
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail("cannot create key file", tmp, errno);
    randombytes_buf(out.data(), out.size());
    try {
      if (::fchmod(fd.get(), 0600) != 0) fail("cannot set the mode of key file", tmp, errno);
      writeAll(fd.get(), tmp, out.data(), out.size());
      if (::fsync(fd.get()) != 0) fail("cannot flush key file", tmp, errno);
      if (::close(fd.release()) != 0) fail("cannot close key file", tmp, errno);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  const int linked = ::link(tmp.c_str(), file.c_str());
  const int linkErr = errno;
  ::unlink(tmp.c_str());
  if (linked != 0) {
    if (linkErr == EEXIST) return false;
    fail("cannot create key file", file, linkErr);
  }
  // Make the new directory entry durable too; a failure here loses nothing now.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace

void SecretKey::Wipe::operator()(Bytes* b) const noexcept {
  sodium_memzero(b->data(), b->size());
  delete b;
}

fs::path SecretKey::keyFilePath(const fs::path& programFolder) {
  return programFolder / kFolderName / kFileName;
}

SecretKey SecretKey::loadOrCreate(const fs::path& programFolder) {
  ensureSodium();
  const fs::path dir = programFolder / kFolderName;
  const fs::path file = dir / kFileName;
  ensurePrivateFolder(dir);

  std::unique_ptr<Bytes, Wipe> key(new Bytes{});
  // At most two rounds: a lost creation race is followed by reading the
  // winner's file, which then exists.
  for (int round = 0; round < 2; ++round) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      readKeyFile(fd.get(), file, *key);
      return SecretKey(std::move(key));
    }
    if (errno != ENOENT) fail("cannot open key file", file, errno);
    if (createKeyFile(dir, file, *key)) return SecretKey(std::move(key));
  }
  throw SecretError("key file " + file.string() + " appeared and vanished while it was being created");
}

const SecretKey::Bytes& SecretKey::bytes() const {
  if (!bytes_) throw SecretError("secret key used after it was moved away");
  return *bytes_;
}

}  // namespace secrets
