// A small blocking HTTP/1.1 client on plain POSIX sockets for tests: it talks
// to the server through a real socket without pulling Boost into the tests.
// Every wait has a timeout, so a server fault fails a test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testhttp {

using namespace std::chrono_literals;

struct Response {
  int status = 0;
  std::string version;                       // "HTTP/1.1"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

class Socket {
public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Socket() { reset(); }
  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

// Connects to 127.0.0.1:port; throws on failure.
inline Socket connectTo(unsigned short port) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  if (!s.isOpen()) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(std::string("connect() failed: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

inline void sendAll(const Socket& s, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(s.fd(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error(std::string("send() failed: ") + std::strerror(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads whatever arrives within `timeout`; "" when the peer closed, nullopt on timeout.
inline std::optional<std::string> receiveSome(const Socket& s, std::chrono::milliseconds timeout) {
  pollfd p{s.fd(), POLLIN, 0};
  int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (rc <= 0) return std::nullopt;
  char buf[16384];
  ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
  if (n <= 0) return std::string();  // closed (or reset)
  return std::string(buf, static_cast<std::size_t>(n));
}

// True when the peer closes the connection within `timeout` (data that
// arrives first is skipped).
inline bool waitForClose(const Socket& s, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    auto got = receiveSome(s, left);
    if (!got) return false;
    if (got->empty()) return true;
  }
}

inline std::string toLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads one response (Content-Length framing, or to the close when there is
// none). `pending` keeps bytes already read beyond it, for pipelined replies.
// nullopt when the connection closes or times out before a full response.
inline std::optional<Response> readResponse(const Socket& s, std::string& pending, bool isHead = false,
                                            std::chrono::milliseconds timeout = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto fill = [&]() -> bool {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    auto got = receiveSome(s, left);
    if (!got || got->empty()) return false;
    pending += *got;
    return true;
  };
  std::size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return std::nullopt;
  Response r;
  std::string head = pending.substr(0, end);
  pending.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  r.version = statusLine.substr(0, statusLine.find(' '));
  r.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1, 3));
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers[toLower(line.substr(0, colon))] = value;
    pos = next + 2;
  }
  bool noBody = isHead || r.status == 204 || r.status == 304 || r.status < 200;
  if (noBody) return r;
  if (r.headers.count("content-length")) {
    std::size_t length = std::stoul(r.headers["content-length"]);
    while (pending.size() < length)
      if (!fill()) return std::nullopt;
    r.body = pending.substr(0, length);
    pending.erase(0, length);
  } else {
    while (fill()) {
    }
    r.body = std::move(pending);
    pending.clear();
  }
  return r;
}

inline std::optional<Response> readResponse(const Socket& s, bool isHead = false,
                                            std::chrono::milliseconds timeout = 5000ms) {
  std::string pending;
  return readResponse(s, pending, isHead, timeout);
}

// One request on a fresh connection.
inline std::optional<Response> get(unsigned short port, const std::string& target,
                                   const std::string& extraHeaders = "") {
  Socket s = connectTo(port);
  sendAll(s, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
  return readResponse(s);
}

// A port that was free a moment ago (bound to port 0 and released).
inline unsigned short freePort() {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind() failed");
  socklen_t len = sizeof addr;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A socket listening on 0.0.0.0 at some free port, to stand for another program.
inline Socket occupyPort(unsigned short& port) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.fd(), 8) != 0)
    throw std::runtime_error("cannot occupy a port");
  socklen_t len = sizeof addr;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return s;
}

}  // namespace testhttp
