// The HTTP/1.1 server on Boost.Beast/Asio. The only translation unit that
// includes Boost.Beast.
//
// Ownership:
//  1. HttpServerImpl owns the io_context, the acceptor, the stop timer and
//     the signal set, and a registry of weak pointers to the live connections
//     (for stop()). It never owns a connection.
//  2. A Connection is kept alive by its pending asynchronous operations
//     (shared_from_this in every completion handler) and, while the handler
//     owes it a reply, by awaitingSelf_. Every way out (reply written, error,
//     deadline, forced close) drops awaitingSelf_, so no connection outlives
//     its socket's usefulness.
//  3. A reply function holds only a weak pointer to its connection and the
//     shared ReplyGate; the gate is closed before the io_context goes away, so
//     a late reply from another thread is dropped instead of touching freed
//     memory.
//
// Connection states (all moves happen on the connection's strand):
//
//   Idle --readable--> Reading --request--> Handling --reply--> Writing
//    ^                                                              |
//    +---------------------------- keep-alive ----------------------+
//   any state --error, deadline, stop, Connection: close--> Closed
#include "platform/web/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

namespace {

constexpr std::size_t kGzipThreshold = 1024;
// After a reply that closes the connection, unread input is drained for a
// moment so that the close does not turn into a reset that eats the reply.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBytes = 256 * 1024;
constexpr auto kStopPoll = std::chrono::milliseconds(20);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// Headers the server writes itself; a handler's copy would break the framing.
bool isFramingHeader(std::string_view name) {
  return iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding") ||
         iequals(name, "Connection");
}

HttpResponse plainResponse(int status, std::string text) {
  HttpResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

// The answer to a request the parser refused; 0: close without a reply (a
// socket error or a request cut short).
int refusalStatus(const ErrorCode& ec) {
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit) return 431;
  if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::partial_message && ec != http::error::end_of_stream)
    return 400;
  return 0;
}

const char* refusalText(int status) {
  switch (status) {
    case 413: return "Request body too large";
    case 431: return "Request header too large";
    default: return "Bad request";
  }
}

void applyLimits(http::request_parser<http::string_body>& parser, const HttpServerOptions& options) {
  parser.header_limit(static_cast<std::uint32_t>(options.headerLimit));
  parser.body_limit(options.bodyLimit);
}

// The handler's view of a parsed request.
HttpRequest toHttpRequest(http::request<http::string_body>&& req, std::string peer) {
  HttpRequest request;
  request.method = std::string(sv(req.method_string()));
  request.target = std::string(sv(req.target()));
  for (const auto& field : req)
    request.headers.emplace_back(std::string(sv(field.name_string())), std::string(sv(field.value())));
  request.body = std::move(req.body());
  request.peerAddress = std::move(peer);
  return request;
}

std::string peerText(const tcp::socket& socket) {
  ErrorCode ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    auto comma = acceptEncoding.find(',');
    std::string_view item = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view coding = trim(item.substr(0, semi));
    if (!iequals(coding, "gzip") && !iequals(coding, "x-gzip")) continue;
    if (semi == std::string_view::npos) return true;
    // Only "q=0" (with any number of zero decimals) refuses the coding.
    std::string_view params = trim(item.substr(semi + 1));
    if (params.size() < 2 || !iequals(params.substr(0, 2), "q=")) return true;
    std::string_view q = trim(params.substr(2));
    bool zero = !q.empty() && q.front() == '0' &&
                q.find_first_not_of("0.", 0) == std::string_view::npos;
    return !zero;
  }
  return false;
}

bool isCompressibleType(std::string_view contentType) {
  std::string media = lower(trim(contentType.substr(0, contentType.find(';'))));
  if (media.rfind("text/", 0) == 0) return true;
  static const char* const kTypes[] = {
      "application/javascript", "application/json",  "application/xml",
      "image/svg+xml",          "application/xhtml+xml", "application/x-javascript"};
  for (const char* t : kTypes)
    if (media == t) return true;
  return false;
}

std::string gzipCompress(std::string_view data) {
  z_stream zs{};
  // 15 + 16: the largest window with a gzip wrapper instead of a zlib one.
  if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: deflateInit2 failed");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  std::size_t produced = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
  out.resize(produced);
  return out;
}

namespace {

// Closed when the server goes away; a reply posts only while it is open.
struct ReplyGate {
  std::mutex mutex;
  bool isOpen = true;
};

}  // namespace

class Connection;

class HttpServerImpl {
public:
  HttpServerImpl(HttpServerOptions o, HttpHandler h) : options(std::move(o)), handler(std::move(h)) {}

  void beginStop();
  void stopTick();
  void doAccept();
  void onAccept(ErrorCode ec, tcp::socket socket);
  void waitForSignal();
  std::vector<std::shared_ptr<Connection>> liveConnections();
  void forceCloseAll(bool onStrands);

  // Declared before the io_context: connections unregister here while the
  // io_context's destructor destroys their last handlers.
  HttpServerOptions options;
  HttpHandler handler;
  std::shared_ptr<ReplyGate> gate = std::make_shared<ReplyGate>();
  std::mutex connectionsMutex;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections;
  std::atomic<bool> stopping{false};
  unsigned short boundPort = 0;
  bool isListening = false;

  asio::io_context ioc;
  // Serialises the acceptor, the stop timer and the signal set.
  asio::strand<asio::io_context::executor_type> strand{ioc.get_executor()};
  tcp::acceptor acceptor{strand};
  asio::steady_timer acceptRetryTimer{strand};
  asio::steady_timer stopTimer{strand};
  std::optional<asio::signal_set> signals;
  // Touched only on the strand:
  bool isStopBegun = false;
  bool isStopTickPending = false;
  Clock::time_point stopDeadline;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(HttpServerImpl& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        peer_(peerText(socket_)) {}

  ~Connection() {
    std::lock_guard lock(server_.connectionsMutex);
    server_.connections.erase(this);
  }

  asio::any_io_executor executor() { return socket_.get_executor(); }

  // On the strand, once, right after accept.
  void start() {
    {
      std::lock_guard lock(server_.connectionsMutex);
      server_.connections.emplace(this, weak_from_this());
    }
    doAwaitRequest();
  }

  // On the strand. Stop accepting new requests here: an idle connection goes
  // now, a busy one after its reply (which then carries Connection: close).
  void onServerStop() {
    if (phase_ == Phase::Idle) close();
  }

  // The grace period is over, or the server is being destroyed.
  void forceClose() { close(); }

  // On the strand: the handler's reply for request number `serial`.
  void onReply(std::uint64_t serial, HttpResponse response) {
    if (phase_ != Phase::Handling || serial != serial_) return;
    auto self = std::move(awaitingSelf_);
    doWrite(std::move(response));
  }

private:
  enum class Phase { Idle, Reading, Handling, Writing, Closing, Closed };

  void arm(Clock::duration timeout) {
    deadline_.expires_after(timeout);
    deadline_.async_wait([self = shared_from_this()](ErrorCode ec) {
      // A wait that completed just before it was re-armed sees a later expiry.
      if (ec || self->deadline_.expiry() > Clock::now()) return;
      self->close();
    });
  }

  void doAwaitRequest() {
    phase_ = Phase::Idle;
    if (server_.stopping) return close();
    if (buffer_.size() > 0) return doReadHeader();  // pipelined request already here
    arm(server_.options.idleTimeout);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](ErrorCode ec) {
      if (ec || self->phase_ != Phase::Idle) return self->close();
      self->doReadHeader();
    });
  }

  void doReadHeader() {
    phase_ = Phase::Reading;
    parser_.emplace();
    applyLimits(*parser_, server_.options);
    arm(server_.options.headerTimeout);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](ErrorCode ec, std::size_t) { self->onReadHeader(ec); });
  }

  void onReadHeader(ErrorCode ec) {
    if (ec) return onReadError(ec);
    auto& req = parser_->get();
    if (iequals(sv(req[http::field::expect]), "100-continue") && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](ErrorCode ec2, std::size_t) {
                          if (ec2) return self->close();
                          self->doReadBody();
                        });
      return;
    }
    doReadBody();
  }

  void doReadBody() {
    arm(server_.options.readTimeout);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](ErrorCode ec, std::size_t) { self->onReadBody(ec); });
  }

  void onReadBody(ErrorCode ec) {
    if (ec) return onReadError(ec);
    dispatchRequest();
  }

  void onReadError(ErrorCode ec) {
    if (phase_ != Phase::Reading) return close();  // closed by deadline or stop
    // Over a limit or malformed: a reply; the client closing between
    // requests, a socket error or a request cut short: none.
    if (const int status = refusalStatus(ec)) return replyAndClose(status, refusalText(status));
    close();
  }

  void replyAndClose(int status, const char* text) {
    keepAlive_ = false;
    isHead_ = false;
    acceptsGzip_ = false;
    version_ = 11;
    doWrite(plainResponse(status, text));
  }

  void dispatchRequest();

  void doWrite(HttpResponse response) {
    phase_ = Phase::Writing;
    bool keepAlive = keepAlive_ && !server_.stopping;
    res_ = {};
    res_.version(version_);
    if (response.status < 100 || response.status > 999) response = plainResponse(500, "Invalid status");
    res_.result(static_cast<unsigned>(response.status));
    res_.set(http::field::server, server_.options.serverName);
    bool hasEncoding = false;
    for (auto& [name, value] : response.headers) {
      if (isFramingHeader(name)) continue;
      if (iequals(name, "Content-Encoding")) hasEncoding = true;
      res_.insert(name, value);
    }
    bool noBody = response.status < 200 || response.status == 204 || response.status == 304;
    if (!noBody && !response.contentType.empty()) res_.set(http::field::content_type, response.contentType);
    if (!noBody && !hasEncoding && isCompressibleType(response.contentType)) {
      res_.set(http::field::vary, "Accept-Encoding");
      if (acceptsGzip_ && response.body.size() > kGzipThreshold) {
        try {
          response.body = gzipCompress(response.body);
          res_.set(http::field::content_encoding, "gzip");
        } catch (const std::exception&) {
          // Sent uncompressed: correct, only larger.
        }
      }
    }
    if (noBody) {
      response.body.clear();
    } else {
      res_.content_length(response.body.size());
      if (!isHead_) res_.body() = std::move(response.body);
    }
    res_.keep_alive(keepAlive);
    keepAlive_ = keepAlive;
    arm(server_.options.writeTimeout);
    http::async_write(socket_, res_, [self = shared_from_this()](ErrorCode ec, std::size_t) {
      self->onWrite(ec);
    });
  }

  void onWrite(ErrorCode ec) {
    if (ec || phase_ != Phase::Writing) return close();
    res_ = {};
    if (!keepAlive_) return doLingeringClose();
    doAwaitRequest();
  }

  void doLingeringClose() {
    phase_ = Phase::Closing;
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    lingered_ = 0;
    arm(kLingerTime);
    doDrain();
  }

  void doDrain() {
    drain_.resize(16 * 1024);
    socket_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      self->lingered_ += n;
      if (ec || self->phase_ != Phase::Closing || self->lingered_ > kLingerBytes) return self->close();
      self->doDrain();
    });
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    deadline_.cancel();
    awaitingSelf_.reset();
  }

  HttpServerImpl& server_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  std::vector<char> drain_;
  std::size_t lingered_ = 0;
  Phase phase_ = Phase::Idle;
  bool keepAlive_ = false;
  bool isHead_ = false;
  bool acceptsGzip_ = false;
  unsigned version_ = 11;
  std::uint64_t serial_ = 0;
  std::shared_ptr<Connection> awaitingSelf_;
};

namespace {

// Shared by all copies of one reply function: the first call wins, and if
// every copy is dropped without a call the client still gets a 500 instead of
// a connection that hangs until it times out.
class ReplyState {
public:
  ReplyState(std::weak_ptr<Connection> connection, std::shared_ptr<ReplyGate> gate, std::uint64_t serial)
      : connection_(std::move(connection)), gate_(std::move(gate)), serial_(serial) {}
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;
  ~ReplyState() {
    if (!isDone_.load()) deliver(plainResponse(500, "The request was not answered"));
  }

  void deliver(HttpResponse response) {
    if (isDone_.exchange(true)) return;
    std::lock_guard lock(gate_->mutex);
    if (!gate_->isOpen) return;
    auto connection = connection_.lock();
    if (!connection) return;
    auto executor = connection->executor();
    asio::post(executor, [connection = std::move(connection), serial = serial_,
                          response = std::move(response)]() mutable {
      connection->onReply(serial, std::move(response));
    });
  }

private:
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<ReplyGate> gate_;
  std::uint64_t serial_;
  std::atomic<bool> isDone_{false};
};

}  // namespace

void Connection::dispatchRequest() {
  auto req = parser_->release();
  parser_.reset();
  deadline_.cancel();
  phase_ = Phase::Handling;
  keepAlive_ = req.keep_alive();
  isHead_ = req.method() == http::verb::head;
  acceptsGzip_ = acceptsGzip(sv(req[http::field::accept_encoding]));
  version_ = req.version();

  HttpRequest request = toHttpRequest(std::move(req), peer_);

  ++serial_;
  awaitingSelf_ = shared_from_this();
  auto state = std::make_shared<ReplyState>(weak_from_this(), server_.gate, serial_);
  HttpReply reply = [state](HttpResponse response) { state->deliver(std::move(response)); };
  try {
    server_.handler(std::move(request), reply);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "HTTP handler failed: %s\n", e.what());
    reply(plainResponse(500, "Internal server error"));
  } catch (...) {
    reply(plainResponse(500, "Internal server error"));
  }
}

ParsedHttpRequest parseHttpRequest(std::string_view bytes, const HttpServerOptions& options, std::string peerAddress) {
  ParsedHttpRequest out;
  http::request_parser<http::string_body> parser;
  applyLimits(parser, options);
  parser.eager(true);
  ErrorCode ec;
  while (!parser.is_done()) {
    const std::size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec == http::error::need_more) {
      if (used == 0 || bytes.empty()) return out;  // a connection would wait for the rest
      ec = {};
      continue;
    }
    if (ec) {
      out.outcome = ParsedHttpRequest::Outcome::Refused;
      out.status = refusalStatus(ec);
      return out;
    }
    if (used == 0) return out;
  }
  out.outcome = ParsedHttpRequest::Outcome::Request;
  out.request = toHttpRequest(parser.release(), std::move(peerAddress));
  return out;
}

std::vector<std::shared_ptr<Connection>> HttpServerImpl::liveConnections() {
  std::vector<std::shared_ptr<Connection>> out;
  std::lock_guard lock(connectionsMutex);
  out.reserve(connections.size());
  for (auto& [key, weak] : connections)
    if (auto c = weak.lock()) out.push_back(std::move(c));
  return out;
}

void HttpServerImpl::forceCloseAll(bool onStrands) {
  for (auto& c : liveConnections()) {
    if (onStrands)
      asio::post(c->executor(), [c] { c->forceClose(); });
    else
      c->forceClose();
  }
}

void HttpServerImpl::doAccept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](ErrorCode ec, tcp::socket socket) {
    onAccept(ec, std::move(socket));
  });
}

void HttpServerImpl::onAccept(ErrorCode ec, tcp::socket socket) {
  if (isStopBegun || ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors and the like: try again shortly instead of spinning.
    acceptRetryTimer.expires_after(kAcceptRetry);
    acceptRetryTimer.async_wait([this](ErrorCode e) {
      if (!e && !isStopBegun) doAccept();
    });
    return;
  }
  ErrorCode ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto connection = std::make_shared<Connection>(*this, std::move(socket));
  asio::dispatch(connection->executor(), [connection] { connection->start(); });
  doAccept();
}

void HttpServerImpl::waitForSignal() {
  signals->async_wait([this](ErrorCode ec, int) {
    if (ec) return;
    // Re-armed first, so that the stop's final cancel also ends this wait.
    waitForSignal();
    beginStop();
  });
}

void HttpServerImpl::beginStop() {
  stopping = true;
  if (isStopBegun) {
    // A second stop (or signal) cuts the grace period short.
    stopDeadline = Clock::now();
    if (!isStopTickPending) stopTick();
    return;
  }
  isStopBegun = true;
  ErrorCode ignored;
  acceptor.close(ignored);
  acceptRetryTimer.cancel();
  for (auto& c : liveConnections()) asio::post(c->executor(), [c] { c->onServerStop(); });
  stopDeadline = Clock::now() + options.stopGrace;
  stopTick();
}

void HttpServerImpl::stopTick() {
  isStopTickPending = false;
  bool isEmpty;
  {
    std::lock_guard lock(connectionsMutex);
    isEmpty = connections.empty();
  }
  if (isEmpty || Clock::now() >= stopDeadline) {
    if (!isEmpty) forceCloseAll(true);
    if (signals) signals->cancel();  // nothing else keeps run() going
    return;
  }
  isStopTickPending = true;
  stopTimer.expires_after(kStopPoll);
  stopTimer.async_wait([this](ErrorCode ec) {
    isStopTickPending = false;
    if (!ec) stopTick();
  });
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler)
    : impl_(std::make_unique<HttpServerImpl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() {
  // run() has returned (or never ran): no I/O thread touches anything now.
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->gate->mutex);
    impl_->gate->isOpen = false;
  }
  ErrorCode ignored;
  impl_->acceptor.close(ignored);
  if (impl_->signals) impl_->signals->cancel(ignored);
  impl_->forceCloseAll(false);
}

bool HttpServer::listen(std::string& error) {
  HttpServerImpl& s = *impl_;
  ErrorCode ec;
  auto address = asio::ip::make_address(s.options.bindAddress, ec);
  if (ec) {
    error = "invalid bind address \"" + s.options.bindAddress + "\"";
    return false;
  }
  tcp::endpoint endpoint(address, s.options.port);
  std::string where = s.options.bindAddress + ":" + std::to_string(s.options.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (ec) {
    error = "cannot open a socket for " + where + ": " + ec.message();
    return false;
  }
  // Lets a restarted server bind while old connections sit in TIME_WAIT; on
  // Linux it does not let two servers listen on one port.
  s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  s.acceptor.bind(endpoint, ec);
  if (ec) {
    ErrorCode ignored;
    s.acceptor.close(ignored);
    if (ec == asio::error::address_in_use)
      error = "Port already used by another program (" + where + ")";
    else
      error = "cannot listen on " + where + ": " + ec.message();
    return false;
  }
  s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    ErrorCode ignored;
    s.acceptor.close(ignored);
    error = "cannot listen on " + where + ": " + ec.message();
    return false;
  }
  s.boundPort = s.acceptor.local_endpoint(ec).port();
  s.isListening = true;
  // Signals are caught from here on, so a stop request that arrives before
  // run() starts is not lost to the default action.
  if (s.options.stopOnSignals) {
    s.signals.emplace(s.strand, SIGINT, SIGTERM);
    s.waitForSignal();
  }
  s.doAccept();
  return true;
}

unsigned short HttpServer::port() const { return impl_->boundPort; }

bool HttpServer::isStopping() const { return impl_->stopping; }

void HttpServer::run() {
  HttpServerImpl& s = *impl_;
  if (!s.isListening) return;
  auto serve = [&s] {
    for (;;) {
      try {
        s.ioc.run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "HTTP server: %s\n", e.what());
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < std::max(1u, s.options.ioThreads); ++i) threads.emplace_back(serve);
  serve();
  for (auto& t : threads) t.join();
}

void HttpServer::stop() {
  impl_->stopping = true;
  asio::post(impl_->strand, [s = impl_.get()] { s->beginStop(); });
}

}  // namespace web
