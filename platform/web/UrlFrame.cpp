// The URL frame control; see UrlFrame.h.
#include "platform/web/UrlFrame.h"

#include <stdexcept>

namespace web {

bool isOwnOriginPath(std::string_view url) {
  if (url.size() < 1 || url[0] != '/') return false;
  // Browsers read "//host" and "/\host" as another server, so the second character is tested too.
  if (url.size() > 1 && (url[1] == '/' || url[1] == '\\')) return false;
  // Browsers drop tabs and line breaks from a URL, which would turn a slash, tab, slash into "//".
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

UrlFrame::UrlFrame(std::string name, std::string url) : Control(std::move(name)) { setUrl(std::move(url)); }

void UrlFrame::setUrl(std::string url) {
  if (!url.empty() && !isOwnOriginPath(url))
    throw std::invalid_argument("a URL frame shows only pages of this server: " + url);
  // An unchanged URL is not marked for sending again.
  if (url_ == url) return;
  url_ = std::move(url);
  markDirty(kPropUrl);
}

void UrlFrame::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (mask & (Props{1} << kPropUrl)) out.text("url", url_);
}

}  // namespace web
