// The web application the browser-facing fuzz targets talk to: one
// in-process application whose every session opens a form holding each kind
// of input control, data-aware edits and a grid over a small SQLite table.
// Each input starts a fresh session, so inputs do not depend on each other.
#pragma once

#include <string>
#include <vector>

#include "platform/web/Application.h"
#include "platform/web/Headless.h"

namespace fuzz {

class WebHarness {
public:
  static WebHarness& instance();

  web::Application& app() { return *app_; }
  // A browser with a freshly started session (the previous one ended).
  web::HeadlessBrowser& freshBrowser();
  // Log lines written since the last call, then cleared.
  std::vector<std::string> takeLog();

  ~WebHarness();

private:
  WebHarness();
  void makeApp();
  struct Data;
  std::unique_ptr<Data> data_;
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<web::HeadlessBrowser> browser_;
};

// Fails when a log line shows that an exception from the standard library
// (not a message meant for the user) ended an event or a request.
void checkNoLibraryFailure(const std::vector<std::string>& log, std::string_view input);

// `text` with "$SID", "$CSRF" and "$SEQ" replaced by the browser's session
// id, token and next sequence number, and "$(name)" by the id of the control
// of that name.
std::string withSessionValues(std::string_view text, web::HeadlessBrowser& browser);

}  // namespace fuzz
