// The small helpers of the plain request value (Http.h).
#include "platform/web/Http.h"

#include <algorithm>
#include <cctype>

namespace web {

std::string HttpRequest::header(std::string_view name) const {
  auto same = [name](const std::string& candidate) {
    // The size test must come first: this std::equal form takes no end for `name` and would read
    // past it.
    return candidate.size() == name.size() &&
           std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
             // std::tolower is undefined for negative values, which plain char can hold.
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (const auto& [key, value] : headers)
    if (same(key)) return value;
  return {};
}

// Without a '?', find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
std::string HttpRequest::path() const {
  return target.substr(0, target.find('?'));
}

}  // namespace web
