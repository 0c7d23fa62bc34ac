// The HTTP server through real sockets: request and reply, keep-alive, late
// replies, limits, compression, timeouts, many idle clients and stopping.
#include "platform/web/HttpServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/unit/http/TestHttpClient.h"

namespace {

using namespace std::chrono_literals;
using testhttp::connectTo;
using testhttp::readResponse;
using testhttp::sendAll;

// Port 0 lets the system pick a free port, so tests can run side by side; the real number is read
// back with port(). Tests that measure a timeout override the value they depend on.
web::HttpServerOptions testOptions() {
  web::HttpServerOptions o;
  o.bindAddress = "127.0.0.1";
  o.port = 0;
  o.ioThreads = 2;
  o.stopGrace = 2s;
  return o;
}

// A server running on its own thread for the length of a test.
class RunningServer {
public:
  // Listening happens before the thread starts, so the port is known and clients can connect as
  // soon as the constructor returns. A failure to listen throws while there is still no thread to
  // join.
  RunningServer(web::HttpServerOptions options, web::HttpHandler handler)
      : server_(std::move(options), std::move(handler)) {
    std::string error;
    if (!server_.listen(error)) throw std::runtime_error("listen failed: " + error);
    stopped_ = done_.get_future();
    thread_ = std::thread([this] {
      server_.run();
      // Reached only when run() has returned, which is what waitStopped() waits for.
      done_.set_value();
    });
  }
  // run() must have ended before the members it uses are destroyed, so the thread is joined here.
  // Some tests have already called stop() by then, so a second call has to be harmless.
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }
  unsigned short port() const { return server_.port(); }
  web::HttpServer& server() { return server_; }
  // True when run() has returned within the timeout.
  bool waitStopped(std::chrono::milliseconds timeout) {
    // Waiting does not consume the future, so a test may ask several times, first expecting false
    // and later true.
    return stopped_.wait_for(timeout) == std::future_status::ready;
  }

private:
  web::HttpServer server_;
  std::promise<void> done_;
  std::future<void> stopped_;
  std::thread thread_;
};

// The status is left at its default, which the tests expect to be 200.
web::HttpResponse textReply(std::string body, std::string type = "text/plain; charset=utf-8") {
  web::HttpResponse r;
  r.contentType = std::move(type);
  r.body = std::move(body);
  return r;
}

// Answers with what it saw, so tests can check the request reached the handler whole.
void echoHandler(web::HttpRequest req, web::HttpReply reply) {
  // The header is looked up as "x-TEST" while the client sends "X-Test", so the echo also shows
  // that header names are matched without regard to case.
  reply(textReply(req.method + " " + req.target + " path=" + req.path() + " peer=" + req.peerAddress +
                  " x-test=" + req.header("x-TEST") + " body=" + req.body));
}

// Unpacks a whole gzip body in one step and throws if the stream is damaged or cut short, so a
// truncated reply cannot pass as a good one.
std::string gunzip(const std::string& data) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 makes zlib expect the gzip wrapper and reject a bare
  // zlib stream.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  // One mebibyte is the most this helper can unpack; a longer result would not reach the end of
  // the stream and would throw below.
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  // The count is read before inflateEnd, and the result code is checked only after it, so zlib's
  // memory is released on the failing path too.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("not a complete gzip stream");
  return out;
}

TEST(HttpServer, AnswersGetThroughARealSocket) {
  RunningServer server(testOptions(), echoHandler);
  ASSERT_NE(server.port(), 0);
  auto r = testhttp::get(server.port(), "/a/b?x=1&y=2", "X-Test: hello\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->version, "HTTP/1.1");
  EXPECT_EQ(r->body, "GET /a/b?x=1&y=2 path=/a/b peer=127.0.0.1 x-test=hello body=");
  EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->header("content-length"), std::to_string(r->body.size()));
  EXPECT_EQ(r->header("server"), "Tallorix");
}

TEST(HttpServer, PassesPostBodyAndExtraHeaders) {
  RunningServer server(testOptions(), [](web::HttpRequest req, web::HttpReply reply) {
    web::HttpResponse r = textReply("got " + req.body);
    r.status = 201;
    r.headers.emplace_back("Set-Cookie", "sid=abc; HttpOnly");
    r.headers.emplace_back("Content-Length", "999");  // framing stays the server's
    reply(std::move(r));
  });
  auto s = connectTo(server.port());
  sendAll(s, "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nhello world");
  auto r = readResponse(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "got hello world");
  EXPECT_EQ(r->header("set-cookie"), "sid=abc; HttpOnly");
  // "got " and "hello world" make 4 + 11 = 15 bytes. The 999 set by the handler must not reach the
  // client, which would then wait for bytes that do not come.
  EXPECT_EQ(r->header("content-length"), "15");
}

TEST(HttpServer, KeepAliveServesTwoRequestsOnOneConnection) {
  // Atomic because the handler runs on the server's threads while the test reads the count.
  std::atomic<int> calls{0};
  RunningServer server(testOptions(), [&](web::HttpRequest req, web::HttpReply reply) {
    ++calls;
    reply(textReply("answer to " + req.target));
  });
  auto s = connectTo(server.port());
  // Carries bytes that were read beyond the end of one reply over to the next read on the same
  // connection.
  std::string pending;
  for (std::string target : {"/first", "/second"}) {
    sendAll(s, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto r = readResponse(s, pending);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->body, "answer to " + target);
    EXPECT_NE(testhttp::toLower(r->header("connection")), "close");
  }
  EXPECT_EQ(calls.load(), 2);
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  RunningServer server(testOptions(), echoHandler);
  auto s = connectTo(server.port());
  // Both requests leave in one send, so the second is already waiting while the first is answered.
  // It must be neither lost nor answered first.
  sendAll(s, "GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string pending;
  auto first = readResponse(s, pending);
  auto second = readResponse(s, pending);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body.substr(0, 9), "GET /one ");
  EXPECT_EQ(second->body.substr(0, 9), "GET /two ");
}

TEST(HttpServer, ClosesOrKeepsTheConnectionAsTheClientAsks) {
  struct Case {
    const char* label;
    const char* request;
    bool expectClose;
  } cases[] = {
      {"1.1 default keeps", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"1.1 with close", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true},
      {"1.0 default closes", "GET / HTTP/1.0\r\n\r\n", true},
      {"1.0 with keep-alive keeps", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
  };
  // One server serves all the cases, each over its own connection.
  RunningServer server(testOptions(), echoHandler);
  for (const auto& c : cases) {
    auto s = connectTo(server.port());
    sendAll(s, c.request);
    auto r = readResponse(s);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, 200) << c.label;
    // For a connection that is kept, the wait has to run out, so each such case takes the full 300
    // ms.
    EXPECT_EQ(testhttp::waitForClose(s, 300ms), c.expectClose) << c.label;
  }
}

TEST(HttpServer, HeadGetsTheLengthWithoutTheBody) {
  RunningServer server(testOptions(), [](web::HttpRequest, web::HttpReply reply) { reply(textReply("12345")); });
  auto s = connectTo(server.port());
  // The GET follows the HEAD at once, so a body wrongly sent for the HEAD would stand where the
  // second reply should begin.
  sendAll(s, "HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string pending;
  // The reader has to be told about HEAD: the header announces 5 bytes that do not follow, and it
  // would otherwise take them from the next reply.
  auto head = readResponse(s, pending, /*isHead=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("content-length"), "5");
  // The next reply must start right after the HEAD reply's header.
  auto get = readResponse(s, pending);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "12345");
}

TEST(HttpServer, ReplyGivenLaterFromAnotherThreadArrives) {
  // Declared before the server, and so destroyed after it, because the handler keeps a reference
  // to the list and its mutex.
  std::vector<std::thread> workers;
  std::mutex workersMutex;
  RunningServer server(testOptions(), [&](web::HttpRequest req, web::HttpReply reply) {
    // The server has two I/O threads, so handler calls may overlap.
    std::lock_guard lock(workersMutex);
    workers.emplace_back([req = std::move(req), reply = std::move(reply)] {
      // Long enough for the handler to have returned before the reply is given, so the server must
      // keep the connection alive meanwhile.
      std::this_thread::sleep_for(150ms);
      reply(textReply("late " + req.target));
    });
  });
  auto s = connectTo(server.port());
  std::string pending;
  for (std::string target : {"/a", "/b"}) {  // the connection stays usable afterwards
    sendAll(s, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto r = readResponse(s, pending);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->body, "late " + target);
  }
  // A std::thread that is still joinable when destroyed ends the program.
  for (auto& t : workers) t.join();
}

// A client gets exactly one answer per request, whatever the handler does. An exception, a reply
// function destroyed without a call and a status such as 7 all become a 500, and a second call to
// the reply has no effect.
TEST(HttpServer, HandlerFaultsStillGetAnAnswer) {
  struct Case {
    const char* label;
    web::HttpHandler handler;
    int expectedStatus;
  } cases[] = {
      {"handler throws", [](web::HttpRequest, web::HttpReply) { throw std::runtime_error("boom"); }, 500},
      {"reply dropped without a call", [](web::HttpRequest, web::HttpReply) {}, 500},
      {"second reply ignored",
       [](web::HttpRequest, web::HttpReply reply) {
         reply(textReply("first"));
         reply(textReply("second"));
       },
       200},
      {"status out of range", [](web::HttpRequest, web::HttpReply reply) {
         web::HttpResponse r;
         r.status = 7;
         reply(r);
       }, 500},
  };
  for (auto& c : cases) {
    RunningServer server(testOptions(), c.handler);
    auto s = connectTo(server.port());
    // Two requests are sent together to expose a surplus reply: if "second" were sent, it would
    // arrive as the answer to the next request, and the body check below would fail.
    sendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /again HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string pending;
    auto r = readResponse(s, pending);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, c.expectedStatus) << c.label;
    if (c.expectedStatus == 200) {
      EXPECT_EQ(r->body, "first") << c.label;
    }
    // Exactly one reply per request: the second request gets its own.
    auto next = readResponse(s, pending);
    ASSERT_TRUE(next) << c.label;
    EXPECT_EQ(next->status, c.expectedStatus) << c.label;
    if (c.expectedStatus == 200) {
      EXPECT_EQ(next->body, "first") << c.label;
    }
  }
}

TEST(HttpServer, RequestsOverTheLimitsAreRefused) {
  auto options = testOptions();
  options.bodyLimit = 1000;
  options.headerLimit = 2048;
  std::atomic<int> calls{0};
  RunningServer server(options, [&](web::HttpRequest req, web::HttpReply reply) {
    ++calls;
    reply(textReply(std::to_string(req.body.size())));
  });
  std::string atLimit(1000, 'a');
  std::string chunkedOver = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 190 is 400 bytes, so three chunks carry 1200, over the limit of
  // 1000. No length is declared, so the server can notice this only by counting as it reads.
  for (int i = 0; i < 3; ++i) chunkedOver += "190\r\n" + std::string(400, 'b') + "\r\n";
  chunkedOver += "0\r\n\r\n";
  // The two cases with too large a declared length send no body at all, so the refusal must come
  // from the header alone. 99999999999 does not fit in 32 bits and must not wrap round to a small
  // number.
  struct Case {
    const char* label;
    std::string request;
    int expectedStatus;
    bool reachesHandler;
  } cases[] = {
      {"body at the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + atLimit, 200, true},
      {"declared length over the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", 413, false},
      {"huge declared length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", 413, false},
      {"chunked body over the limit", chunkedOver, 413, false},
      {"header over the limit",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4000, 'h') + "\r\n\r\n", 431, false},
      {"malformed request line", "NOT HTTP AT ALL\r\n\r\n", 400, false},
  };
  for (const auto& c : cases) {
    // The counter runs on through all the cases, so only the difference tells whether this request
    // reached the handler.
    int before = calls.load();
    auto s = connectTo(server.port());
    sendAll(s, c.request);
    auto r = readResponse(s);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, c.expectedStatus) << c.label;
    EXPECT_EQ(calls.load() - before, c.reachesHandler ? 1 : 0) << c.label;
    // After a refusal the connection is not reused: the reply announces the close and the server
    // then carries it out.
    if (!c.reachesHandler) {
      EXPECT_EQ(testhttp::toLower(r->header("connection")), "close") << c.label;
      EXPECT_TRUE(testhttp::waitForClose(s, 2000ms)) << c.label;
    }
  }
}

// parseHttpRequest takes the bytes, the limits and the peer address as arguments, so the server's
// rules can be checked without a connection. Bytes that end too early are Incomplete, which is not
// a refusal: more data could still complete them.
TEST(HttpServer, ParsingWithoutASocketRefusesWhatTheServerRefuses) {
  web::HttpServerOptions options;
  options.bodyLimit = 1000;
  options.headerLimit = 2048;
  using Outcome = web::ParsedHttpRequest::Outcome;
  struct Case {
    const char* label;
    std::string bytes;
    Outcome outcome;
    int status;
  } cases[] = {
      {"body at the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'),
       Outcome::Request, 0},
      {"declared length over the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", Outcome::Refused, 413},
      {"header over the limit", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4000, 'h') + "\r\n\r\n",
       Outcome::Refused, 431},
      {"malformed request line", "NOT HTTP AT ALL\r\n\r\n", Outcome::Refused, 400},
      {"header not finished", "GET / HTTP/1.1\r\nHost: x\r\n", Outcome::Incomplete, 0},
      {"body not all there", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", Outcome::Incomplete, 0},
  };
  for (const auto& c : cases) {
    const web::ParsedHttpRequest p = web::parseHttpRequest(c.bytes, options, "10.0.0.9");
    EXPECT_EQ(p.outcome, c.outcome) << c.label;
    // Only a refusal carries an HTTP status; a complete or unfinished request leaves it at 0.
    EXPECT_EQ(p.status, c.status) << c.label;
  }

  // The chunks of 3 and 2 bytes are joined to "abcde", without their size lines. The target keeps
  // its query, while path() ends before the question mark.
  const web::ParsedHttpRequest p = web::parseHttpRequest(
      "POST /_e?x=1 HTTP/1.1\r\nHost: x\r\nCookie: tsid=abc\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
      options, "10.0.0.9");
  ASSERT_EQ(p.outcome, Outcome::Request);
  EXPECT_EQ(p.request.method, "POST");
  EXPECT_EQ(p.request.target, "/_e?x=1");
  EXPECT_EQ(p.request.path(), "/_e");
  EXPECT_EQ(p.request.header("cookie"), "tsid=abc");
  EXPECT_EQ(p.request.body, "abcde");
  EXPECT_EQ(p.request.peerAddress, "10.0.0.9");
}

TEST(HttpServer, ExpectContinueGetsTheBodyRead) {
  RunningServer server(testOptions(), echoHandler);
  auto s = connectTo(server.port());
  // Only the header is sent. The client holds the body back until the server answers, so without
  // the interim reply both sides would wait for each other.
  sendAll(s, "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  auto interim = testhttp::receiveSome(s, 2000ms);
  ASSERT_TRUE(interim);
  // The interim reply is 25 bytes long: 21 for the status line and 4 for the two line ends.
  EXPECT_EQ(interim->substr(0, 25), "HTTP/1.1 100 Continue\r\n\r\n");
  sendAll(s, "data");
  // Whatever arrived after the interim reply already belongs to the final one and must not be
  // lost.
  std::string pending = interim->substr(25);
  auto r = readResponse(s, pending);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("body=data"), std::string::npos) << r->body;
}

// A body is compressed when the client accepts gzip, the type is textual and the size makes it
// worthwhile. Each refusing case breaks just one of these conditions, so a failure points to its
// cause.
TEST(HttpServer, GzipsTextualBodiesWhenTheClientAcceptsIt) {
  // The line is 26 bytes long, so the loop stops at 193 lines or 5018 bytes. That is large enough
  // to be compressed, while the 500 bytes of the small body are not.
  std::string big;
  while (big.size() < 5000) big += "<p>Trial balance line</p>\n";
  std::string small(500, 'x');
  struct Case {
    const char* label;
    std::string acceptEncoding;  // empty: header not sent
    std::string contentType;
    std::string body;
    bool expectGzip;
  } cases[] = {
      {"html, gzip accepted", "gzip, deflate, br", "text/html; charset=utf-8", big, true},
      {"javascript", "gzip", "application/javascript", big, true},
      {"css", "gzip", "text/css", big, true},
      {"json", "gzip", "application/json", big, true},
      {"svg", "gzip", "image/svg+xml", big, true},
      {"type in capitals", "GZIP", "Text/HTML", big, true},
      {"no Accept-Encoding", "", "text/html", big, false},
      {"gzip refused by q=0", "gzip;q=0, deflate", "text/html", big, false},
      {"gzip with q=0.5", "gzip;q=0.5", "text/html", big, true},
      {"only deflate offered", "deflate", "text/html", big, false},
      {"small body", "gzip", "text/html", small, false},
      {"binary type", "gzip", "application/pdf", big, false},
      {"image", "gzip", "image/png", big, false},
  };
  for (const auto& c : cases) {
    // The handler holds a reference to the case, which is sound because the server is destroyed at
    // the end of each round.
    RunningServer server(testOptions(), [&c](web::HttpRequest, web::HttpReply reply) {
      reply(textReply(c.body, c.contentType));
    });
    std::string extra = c.acceptEncoding.empty() ? "" : "Accept-Encoding: " + c.acceptEncoding + "\r\n";
    auto r = testhttp::get(server.port(), "/", extra);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->header("content-encoding") == "gzip", c.expectGzip) << c.label;
    std::string body = c.expectGzip ? gunzip(r->body) : r->body;
    // The content must be the same either way, so a compressed body is unpacked before it is
    // compared.
    EXPECT_EQ(body, c.body) << c.label;
    if (c.expectGzip) {
      EXPECT_LT(r->body.size(), c.body.size()) << c.label;
    }
  }
}

TEST(HttpServer, AlreadyEncodedBodiesAreLeftAlone) {
  std::string big(4000, 'z');
  std::string pre = web::gzipCompress(big);
  RunningServer server(testOptions(), [&](web::HttpRequest, web::HttpReply reply) {
    web::HttpResponse r = textReply(pre, "text/plain");
    // This header tells the server that the body is already compressed. Packing it again would
    // leave the client with gzip bytes after unpacking once.
    r.headers.emplace_back("Content-Encoding", "gzip");
    reply(std::move(r));
  });
  auto r = testhttp::get(server.port(), "/", "Accept-Encoding: gzip\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(gunzip(r->body), big);  // compressed once, not twice
}

TEST(HttpServer, IdleConnectionIsClosedAfterTheIdleTimeout) {
  auto options = testOptions();
  options.idleTimeout = 300ms;
  RunningServer server(options, echoHandler);

  auto fresh = connectTo(server.port());
  auto start = std::chrono::steady_clock::now();
  // The first wait ends halfway through the 300 ms limit and must find the connection still open.
  EXPECT_FALSE(testhttp::waitForClose(fresh, 150ms)) << "closed before the idle timeout";
  EXPECT_TRUE(testhttp::waitForClose(fresh, 3000ms));
  // The bound is 50 ms below the limit because the clock starts after the connection was made,
  // when the server's timer may already be running.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  // Between two requests of a keep-alive connection the same limit holds.
  auto used = connectTo(server.port());
  sendAll(used, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(readResponse(used));
  EXPECT_TRUE(testhttp::waitForClose(used, 3000ms));
}

TEST(HttpServer, HalfSentHeaderIsCutOffByTheHeaderTimeout) {
  auto options = testOptions();
  // Far longer than the 3 seconds waited below, so only the header timeout can explain a close
  // within that time.
  options.idleTimeout = 10s;
  options.headerTimeout = 300ms;
  RunningServer server(options, echoHandler);
  auto s = connectTo(server.port());
  sendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n");  // never finished
  EXPECT_TRUE(testhttp::waitForClose(s, 3000ms));
}

TEST(HttpServer, ManyIdleConnectionsDoNotBlockANormalRequest) {
  auto options = testOptions();
  options.ioThreads = 1;  // the worst case: everything shares one thread
  // With both timeouts at 30 seconds no idle connection is dropped during the test, so the request
  // cannot succeed merely because others were closed.
  options.idleTimeout = 30s;
  options.headerTimeout = 30s;
  RunningServer server(options, echoHandler);
  std::vector<testhttp::Socket> idle;
  // Half of the 200 connections send nothing and the other half stop in the middle of a header, so
  // both kinds of waiting are covered.
  for (int i = 0; i < 200; ++i) {
    idle.push_back(connectTo(server.port()));
    if (i % 2) sendAll(idle.back(), "GET / HTTP/1.1\r\nHo");  // half a request
  }
  auto start = std::chrono::steady_clock::now();
  auto r = testhttp::get(server.port(), "/normal");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(HttpServer, StopEndsRunAndClosesIdleConnections) {
  auto options = testOptions();
  // So long that a close seen in this test must come from stop() and not from the idle timeout.
  options.idleTimeout = 60s;
  RunningServer server(options, echoHandler);
  auto idle = connectTo(server.port());
  ASSERT_TRUE(testhttp::get(server.port(), "/"));  // the server is serving
  auto start = std::chrono::steady_clock::now();
  server.server().stop();
  EXPECT_TRUE(server.waitStopped(5s));
  // The grace period from testOptions() is 2 seconds, so ending within 1 second shows that it was
  // not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "idle connections must not wait for the grace period";
  EXPECT_TRUE(testhttp::waitForClose(idle, 1000ms));
  EXPECT_TRUE(server.server().isStopping());
}

TEST(HttpServer, StopLetsARequestInProgressFinish) {
  // Hands the reply function from the server's thread to the test. It can be set only once, so the
  // handler may run for just one request here.
  std::promise<web::HttpReply> pendingReply;
  auto options = testOptions();
  options.stopGrace = 5s;
  RunningServer server(options, [&](web::HttpRequest, web::HttpReply reply) { pendingReply.set_value(reply); });
  auto s = connectTo(server.port());
  sendAll(s, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  auto future = pendingReply.get_future();
  // stop() must come after the request has reached the handler, or there would be no reply owed to
  // wait for.
  ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
  server.server().stop();
  EXPECT_FALSE(server.waitStopped(200ms)) << "run() ended while a reply was owed";
  // New connections are refused once stopping.
  std::this_thread::sleep_for(100ms);
  // connectTo reports a refused connection by throwing.
  EXPECT_THROW(connectTo(server.port()), std::runtime_error);
  future.get()(textReply("finished"));
  auto r = readResponse(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "finished");
  // The client did not ask for a close; the server announces it because it is stopping.
  EXPECT_EQ(testhttp::toLower(r->header("connection")), "close");
  // With the last reply sent, run() may end without using up the 5 seconds of grace.
  EXPECT_TRUE(server.waitStopped(3s));
}

TEST(HttpServer, StopClosesAfterTheGraceWhenNoReplyComes) {
  std::mutex keptMutex;
  // Keeping the reply function also prevents the 500 that dropping it would cause, so the request
  // stays open until the grace period ends.
  std::vector<web::HttpReply> kept;  // held, never called
  auto options = testOptions();
  options.stopGrace = 300ms;
  RunningServer server(options, [&](web::HttpRequest, web::HttpReply reply) {
    std::lock_guard lock(keptMutex);
    kept.push_back(std::move(reply));
  });
  auto s = connectTo(server.port());
  sendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // Waits up to 100 times 10 ms, about a second, for the request to reach the handler. Stopping
  // earlier could close a connection with no reply owed, and the grace period would not be tested.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(keptMutex);
      if (!kept.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  auto start = std::chrono::steady_clock::now();
  server.server().stop();
  EXPECT_TRUE(server.waitStopped(5s));
  // Ending earlier would mean that the owed reply was not waited for; the 50 ms below the grace
  // period allow for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_TRUE(testhttp::waitForClose(s, 1000ms));
  // A reply that comes after the server stopped goes nowhere, harmlessly.
  std::lock_guard lock(keptMutex);
  for (auto& reply : kept) reply(textReply("too late"));
}

TEST(HttpServer, ReplyAfterTheServerIsDestroyedIsDropped) {
  // A reply function that outlives the server must reach neither the freed
  // connection nor the freed io_context (AddressSanitizer reports either).
  web::HttpReply kept;
  // Set after the reply has been stored, so once the future is ready the test can use the stored
  // function without a lock.
  std::promise<void> got;
  {
    auto options = testOptions();
    // The reply does not come while the server lives, so its destructor waits out the whole grace
    // period; a short one keeps the test quick.
    options.stopGrace = 100ms;
    RunningServer server(options, [&](web::HttpRequest, web::HttpReply reply) {
      kept = std::move(reply);
      got.set_value();
    });
    auto s = connectTo(server.port());
    sendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(got.get_future().wait_for(3s), std::future_status::ready);
  }
  ASSERT_TRUE(kept);
  kept(textReply("nobody listens"));
  kept = nullptr;  // and dropping it sends no 500 anywhere either
}

TEST(HttpServer, TerminationSignalsStopAServerThatAsksForIt) {
  // Regression: the signal wait was re-armed after the stop had cancelled it,
  // so run() never returned after a signal that found no open connection.
  for (int signal : {SIGTERM, SIGINT}) {
    auto options = testOptions();
    // The signal goes to the whole test process, so the server must have its handling in place
    // when the constructor returns. The default action would end the test program.
    options.stopOnSignals = true;
    RunningServer server(options, echoHandler);
    ::kill(::getpid(), signal);
    EXPECT_TRUE(server.waitStopped(3s)) << signal;
  }
}

// Uses the server directly because RunningServer starts run() in its constructor, and here stop()
// has to come first. The stop must be remembered, or run() would begin to serve and not return.
TEST(HttpServer, StopBeforeRunReturnsAtOnce) {
  web::HttpServer server(testOptions(), echoHandler);
  std::string error;
  ASSERT_TRUE(server.listen(error)) << error;
  server.stop();
  // Runs on another thread so that the wait can be timed. The future is destroyed before the
  // server and its destructor waits for run(), so the server outlives the call.
  auto done = std::async(std::launch::async, [&] { server.run(); });
  EXPECT_EQ(done.wait_for(3s), std::future_status::ready);
}

TEST(HttpServer, ListenReportsFailuresAsText) {
  unsigned short busyPort = 0;
  // Fills in busyPort and returns the object that holds the port, which must stay alive until the
  // loop is done.
  auto occupier = testhttp::occupyPort(busyPort);
  struct Case {
    const char* label;
    std::string address;
    unsigned short port;
    // Only part of the message is compared, so the server may add details around it.
    std::string expectedText;
  } cases[] = {
      {"port in use", "0.0.0.0", busyPort, "Port already used by another program"},
      {"not an address", "no.such.host", 0, "invalid bind address"},
  };
  for (const auto& c : cases) {
    auto options = testOptions();
    options.bindAddress = c.address;
    options.port = c.port;
    web::HttpServer server(options, echoHandler);
    std::string error;
    EXPECT_FALSE(server.listen(error)) << c.label;
    EXPECT_NE(error.find(c.expectedText), std::string::npos) << c.label << ": " << error;
    server.run();  // returns at once: nothing to serve
  }
}

// Each entry is matched as a whole name without regard to case, so "gzipx" does not count, while
// "x-gzip" is accepted as another name for gzip. A weight of zero refuses however many decimals it
// has, whereas 0.001 still accepts. Blanks around names and weights are ignored, and an empty
// value accepts nothing.
TEST(HttpServer, AcceptEncodingParsing) {
  struct Case {
    const char* value;
    bool accepts;
  } cases[] = {
      {"", false},          {"gzip", true},          {"deflate, gzip", true},   {"GZip", true},
      {"gzip;q=0", false},  {"gzip; q=0.000", false}, {"gzip;q=0.001", true},   {"gzip;q=1", true},
      {"x-gzip", true},     {"gzipx", false},         {"identity", false},       {" br , gzip ; q=0.8", true},
  };
  for (const auto& c : cases) EXPECT_EQ(web::acceptsGzip(c.value), c.accepts) << '"' << c.value << '"';
}

}  // namespace
