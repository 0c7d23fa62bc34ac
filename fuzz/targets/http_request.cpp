// Bytes as a browser, a proxy or anybody on the network sends them: one HTTP
// request through the server's own parser and limits, then the application
// (page, assets, session start with X-Forwarded-For from a trusted proxy,
// events, cache files) with the cookie of a live session. "$SID", "$CSRF"
// and "$SEQ" in the request stand for that session's values. Every request
// is answered, never with a server failure.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "fuzz/WebHarness.h"
#include "platform/web/HttpServer.h"

TALLORIX_FUZZ_TARGET(http_request) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  web::HttpServerOptions options;
  options.headerLimit = 4096;
  options.bodyLimit = 64 * 1024;
  const web::ParsedHttpRequest parsed = web::parseHttpRequest(bytes, options, size % 2 ? "127.0.0.1" : "::ffff:10.0.0.1");
  if (parsed.outcome == web::ParsedHttpRequest::Outcome::Refused) {
    FUZZ_CHECK(parsed.status == 400 || parsed.status == 413 || parsed.status == 431 || parsed.status == 0,
               "refused with " + std::to_string(parsed.status));
    return 0;
  }
  if (parsed.outcome != web::ParsedHttpRequest::Outcome::Request) return 0;

  fuzz::WebHarness& harness = fuzz::WebHarness::instance();
  web::HeadlessBrowser& browser = harness.freshBrowser();
  harness.takeLog();
  web::HttpRequest request = parsed.request;
  request.target = fuzz::withSessionValues(request.target, browser);
  for (auto& [name, value] : request.headers) value = fuzz::withSessionValues(value, browser);
  request.body = fuzz::withSessionValues(request.body, browser);

  auto promise = std::make_shared<std::promise<web::HttpResponse>>();
  std::future<web::HttpResponse> answer = promise->get_future();
  harness.app().handle(std::move(request), [promise](web::HttpResponse r) { promise->set_value(std::move(r)); });
  FUZZ_CHECK(answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
             "no reply within the time-out to " + fuzz::shown(bytes));
  const web::HttpResponse response = answer.get();
  FUZZ_CHECK(response.status >= 200 && response.status < 500, "HTTP " + std::to_string(response.status) + " for " +
                                                                  fuzz::shown(bytes) + ": " + response.body);
  fuzz::checkNoLibraryFailure(harness.takeLog(), bytes);
  return 0;
}
