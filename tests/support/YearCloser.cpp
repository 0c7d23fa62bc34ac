// A second process for the year-close crash test: closes firm 1's year 1
// into year 2 on the database it is given, to be killed while it works.
//
//   tallorix_year_closer sqlite FILE
//   tallorix_year_closer pg key=value ...
//
// Prints "start" once its connection is open and "done" after the commit.
#include "core/store/Schema.h"
#include "ledger/Closing.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tallorix_year_closer sqlite FILE | pg key=value...\n";
    return 2;
  }
  db::ConnectParams params;
  if (std::string(argv[1]) == "sqlite") {
    params.engine = db::Engine::SQLite;
    params.file = argv[2];
  } else {
    params.engine = db::Engine::PostgreSQL;
    for (int i = 2; i < argc; ++i) {
      const std::string pair = argv[i];
      const auto eq = pair.find('=');
      if (eq != std::string::npos) params.pg[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  }
  try {
    RegisterAccountingFunctions();
    auto conn = OpenAccountingConnection(params);
    std::cout << "start" << std::endl;
    const YearCloseCheck done = CloseFiscalYear(*conn, 1, 1, 2, 1, *db::DateTime::fromParts(2025, 1, 1));
    std::cout << (done.ok() ? "done" : "refused") << std::endl;
    return done.ok() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
