// Pieces every database benchmark shares: timing and its summary, the build
// type it was measured with, and where the PostgreSQL server is.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline const char* buildType() {
#if defined(TALLORIX_BUILD_TYPE)
  return TALLORIX_BUILD_TYPE;
#elif defined(NDEBUG)
  return "optimised (NDEBUG)";
#else
  return "debug (assertions on)";
#endif
}

// Summary of a run of timings, in the unit they were given in.
struct Stats {
  double mean = 0, median = 0, p95 = 0, max = 0;
};

inline Stats statsOf(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  s.median = v[v.size() / 2];
  s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
  s.max = v.back();
  return s;
}

// Server parameters for PostgreSQL (dbname "postgres" unless given), or an
// empty map when none is configured. TALLORIX_BENCH_PG holds libpq
// key=value pairs; TALLORIX_TEST_PG names the state file of the test run's
// server (scripts/pg-test-server).
inline std::map<std::string, std::string> pgServer() {
  std::map<std::string, std::string> p;
  if (const char* server = std::getenv("TALLORIX_BENCH_PG")) {
    std::istringstream in(server);
    std::string pair;
    while (in >> pair) {
      auto eq = pair.find('=');
      if (eq != std::string::npos) p[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  } else if (const char* state = std::getenv("TALLORIX_TEST_PG")) {
    std::ifstream in(state);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      auto key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "PGHOST") p["host"] = value;
      else if (key == "PGPORT") p["port"] = value;
      else if (key == "PGUSER") p["user"] = value;
    }
  }
  if (!p.empty() && !p.count("dbname")) p["dbname"] = "postgres";
  return p;
}

}  // namespace bench
