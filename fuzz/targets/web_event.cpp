// Events as a browser sends them (POST /_e bodies), each line of the input one
// event of a fresh session whose form holds every kind of input control, the
// data-aware edits, a grid and an open upload: values typed into any control,
// clicks, keys, grid cells, uploaded files. Every event gets a reply that is
// not a server failure, and no standard-library exception ends an event.
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "fuzz/WebHarness.h"

TALLORIX_FUZZ_TARGET(web_event) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::WebHarness& harness = fuzz::WebHarness::instance();
  web::HeadlessBrowser& browser = harness.freshBrowser();
  harness.takeLog();

  std::string_view rest = input;
  for (int events = 0; !rest.empty() && events < 16; ++events) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    const web::Reply reply = browser.postEvent(fuzz::withSessionValues(line, browser));
    FUZZ_CHECK(reply.httpStatus != 0, "no reply within the time-out to " + fuzz::shown(line));
    FUZZ_CHECK(reply.httpStatus == 200 || reply.httpStatus == 400 || reply.httpStatus == 403,
               "HTTP " + std::to_string(reply.httpStatus) + " for " + fuzz::shown(line));
    if (reply.httpStatus == 200)
      FUZZ_CHECK(reply.status == "ok" || reply.status == "refused" || reply.status == "busy" || reply.status == "reload",
                 "reply status " + fuzz::shown(reply.status) + " for " + fuzz::shown(line));
  }
  fuzz::checkNoLibraryFailure(harness.takeLog(), input);
  return 0;
}
