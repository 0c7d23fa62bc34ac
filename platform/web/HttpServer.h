// The HTTP/1.1 server: accepts browser connections on one port and hands every
// complete request to an HttpHandler (Http.h). It knows nothing of sessions or
// forms; those sit behind the handler.
//
// Invariants:
//  1. All network I/O is asynchronous on a small pool of I/O threads, so idle
//     keep-alive connections cost a socket and a timer, never a thread; they
//     cannot hold up anybody else's request.
//  2. Every connection reads one request at a time: the next request is read
//     only after the reply to the previous one is written. Every read has a
//     deadline and every request a size limit.
//  3. The handler runs on an I/O thread and must return quickly; its reply may
//     come later from any thread and is carried back to the connection's own
//     strand. A reply for a connection that has gone is dropped.
//  4. stop() is safe from any thread (SIGINT/SIGTERM call it too when the
//     options ask for that): it stops accepting, closes idle connections, lets
//     requests in progress finish for a grace period, then closes the rest;
//     run() returns when nothing is left.
//
// Boost stays inside HttpServer.cpp to keep the build quick.
#pragma once

#include "platform/web/Http.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace web {

class HttpServerImpl;  // in HttpServer.cpp

struct HttpServerOptions {
  std::string bindAddress = "0.0.0.0";
  unsigned short port = 0;  // 0 picks a free port; port() tells which
  unsigned ioThreads = 2;
  // A connection waiting for its next request is closed after idleTimeout.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  // From the first byte of a request to the end of its header.
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
  // From the end of the header to the end of the body.
  std::chrono::milliseconds readTimeout{std::chrono::seconds(60)};
  // Writing one reply.
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(60)};
  // How long stop() lets requests in progress finish before closing them.
  std::chrono::milliseconds stopGrace{std::chrono::seconds(3)};
  std::size_t bodyLimit = 32u * 1024 * 1024;  // larger bodies get 413
  std::size_t headerLimit = 16u * 1024;       // larger headers get 431
  std::string serverName = "Tallorix";
  // When set, SIGINT and SIGTERM call stop() while run() is serving.
  bool stopOnSignals = false;
};

class HttpServer {
public:
  HttpServer(HttpServerOptions options, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens. On failure returns false with a one-line reason in
  // `error` (for a port in use: "Port already used by another program ...");
  // never throws for network errors. Call once, before run().
  bool listen(std::string& error);

  // The bound port (meaningful after a successful listen()).
  unsigned short port() const;

  // Serves on options.ioThreads threads (the calling thread is one of them)
  // until stop() has finished. Call once, after listen().
  void run();

  // Thread-safe and idempotent; returns at once, run() returns when done.
  void stop();

  // Whether a stop was asked for (by stop() or a signal).
  bool isStopping() const;

private:
  std::unique_ptr<HttpServerImpl> impl_;
};

// Whether a client that sent this Accept-Encoding value takes a gzip body
// (a "gzip" coding whose q-value is not zero). Exposed for tests.
bool acceptsGzip(std::string_view acceptEncoding);

// Whether a body of this Content-Type is worth compressing (text, script,
// style, JSON, SVG, XML). Exposed for tests.
bool isCompressibleType(std::string_view contentType);

// gzip member of `data` (RFC 1952). Throws std::runtime_error if zlib fails.
std::string gzipCompress(std::string_view data);

// What a connection makes of the bytes of one request, without a socket: the
// same parser, limits and refusals, and the request as the handler receives
// it. For tests and the request fuzz target.
struct ParsedHttpRequest {
  enum class Outcome { Request, Refused, Incomplete };
  Outcome outcome = Outcome::Incomplete;
  int status = 0;       // Refused: the status answered (400, 413, 431); 0 closes without a reply
  HttpRequest request;  // Request only
};
ParsedHttpRequest parseHttpRequest(std::string_view bytes, const HttpServerOptions& options,
                                   std::string peerAddress);

}  // namespace web
