// Plain HTTP request and response values exchanged between the HTTP server and
// whoever answers requests. They carry no Boost types, so only the server's own
// translation unit includes Boost.Beast.
//
// Answering is asynchronous: a handler receives the request and a reply
// function, and may call the reply function later from any thread (a form
// event runs on the handler pool, a question parks it). The reply function
// must be called exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

struct HttpRequest {
  std::string method;          // "GET", "POST", ...
  std::string target;          // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peerAddress;     // socket peer, e.g. "127.0.0.1"

  // First header of that name, compared without regard to letter case; empty when absent.
  std::string header(std::string_view name) const;
  // The target without its query string.
  std::string path() const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers (Set-Cookie, Cache-Control, ...)
  std::string body;
};

using HttpReply = std::function<void(HttpResponse)>;
using HttpHandler = std::function<void(HttpRequest, HttpReply)>;

}  // namespace web
