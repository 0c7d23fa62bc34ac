#include "tests/support/PgTestServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

struct PgConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnCloser>;

PgConnPtr connect(const PgParams& p) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : p) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PgConnPtr c(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!c || PQstatus(c.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("test server: ") + (c ? PQerrorMessage(c.get()) : "out of memory"));
  return c;
}

void exec(PGconn* c, const std::string& sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.c_str()), &PQclear);
  auto st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
    throw std::runtime_error("test server: " + sql + ": " + PQerrorMessage(c));
}

}  // namespace

PgParams pgServerParams() {
  const char* state = std::getenv("TALLORIX_TEST_PG");
  if (!state) {
    ADD_FAILURE() << "TALLORIX_TEST_PG is not set: run database tests through ctest";
    return {};
  }
  std::ifstream in(state);
  if (!in) {
    ADD_FAILURE() << "no PostgreSQL test server (state file " << state << " missing)";
    return {};
  }
  PgParams p{{"dbname", "postgres"}};
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "PGHOST") p["host"] = value;
    else if (key == "PGPORT") p["port"] = value;
    else if (key == "PGUSER") p["user"] = value;
  }
  return p;
}

FreshPgDatabase::FreshPgDatabase(const std::string& templateName) {
  auto server = pgServerParams();
  if (server.empty()) throw std::runtime_error("no PostgreSQL test server");
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  name_ = "t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
  auto admin = connect(server);
  // Copied as files, not block by block through the log (the default since
  // PostgreSQL 15): a few times quicker for a database of the schema's size,
  // and the run makes one for nearly every test on this engine. The test
  // server runs without fsync, so the checkpoints around the copy are cheap.
  const std::string strategy = PQserverVersion(admin.get()) >= 150000 ? " STRATEGY FILE_COPY" : "";
  if (templateName.empty())
    exec(admin.get(), "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" +
                          strategy);
  else
    exec(admin.get(), "CREATE DATABASE " + name_ + " TEMPLATE " + templateName + strategy);
  params_ = server;
  params_["dbname"] = name_;
}

FreshPgDatabase::~FreshPgDatabase() {
  try {
    auto admin = connect(pgServerParams());
    exec(admin.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The server goes away with the run anyway.
  }
}

std::string FreshPgDatabase::conninfo() const {
  std::string s;
  for (const auto& [k, v] : params_) s += k + "=" + v + " ";
  return s;
}

}  // namespace testsupport
