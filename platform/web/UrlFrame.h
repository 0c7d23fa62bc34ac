// A URL frame: a control that shows another page of this server (a report
// PDF from the session's cache folder) inside a form.
//
// Invariants:
//   1. Only URLs of this server's own origin are shown: a path that starts
//      with one "/" (such as a cache URL). A scheme ("javascript:", "http:"),
//      a protocol-relative "//host" or a backslash never reaches the browser,
//      so a frame cannot be pointed at another site or run script.
//   2. Dirty bit kPropUrl (after Control's own bits) carries the URL.
#pragma once

#include <string>
#include <string_view>

#include "platform/web/Control.h"

namespace web {

// Whether `url` is a path of this server's origin that a frame may show.
bool isOwnOriginPath(std::string_view url);

class UrlFrame : public Control {
public:
  explicit UrlFrame(std::string name, std::string url = {});
  const char* typeName() const override { return "urlframe"; }

  // Shows `url` (empty: a blank frame). Throws std::invalid_argument when it is
  // not a path of this server (invariant 1); the frame keeps its URL then.
  void setUrl(std::string url);
  const std::string& url() const { return url_; }

protected:
  enum : unsigned { kPropUrl = kFirstOwnProp, kUrlFrameNextProp };
  void writeProps(PropWriter& out, Props mask) const override;

private:
  std::string url_;
};

}  // namespace web
