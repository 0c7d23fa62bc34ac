// Hosting for the demo applications of the browser tests and benchmarks: one
// application on 127.0.0.1 until SIGTERM or SIGINT. The line
// "listening on <url>" on standard output tells the driving script where.
#pragma once

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/web/Application.h"
#include "platform/web/HttpServer.h"

namespace demo {

// The value of "--port N" among the arguments; 0 (any free port) without it.
inline unsigned short portArgument(int argc, char** argv) {
  unsigned short port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--port") port = static_cast<unsigned short>(std::atoi(argv[i + 1]));
  return port;
}

// Serves until stopped; 0 after a clean stop, 1 when the port cannot be had.
// `note` follows the address on the "listening on" line.
inline int serve(web::ApplicationConfig config, unsigned short port, std::string_view note = {}) {
  // The application outlives the server, whose requests refer to it.
  web::Application app(std::move(config));
  web::HttpServerOptions options;
  options.bindAddress = "127.0.0.1";
  options.port = port;
  options.stopOnSignals = true;
  web::HttpServer server(options, app.handler());
  std::string error;
  if (!server.listen(error)) {
    std::cerr << error << '\n';
    return 1;
  }
  std::cout << "listening on http://127.0.0.1:" << server.port() << note << std::endl;
  server.run();
  return 0;
}

}  // namespace demo
