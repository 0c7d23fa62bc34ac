// What the slapd test fixture (scripts/slapd-test-server) tells the LDAP
// tests: the KEY=VALUE lines of the file that TALLORIX_TEST_LDAP names
// (LDAP_URL, LDAP_BASE, LDAP_BIND_DN, LDAP_BIND_PASSWORD). Empty when the
// variable is unset or the file cannot be read (not run through ctest).
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace testsupport {

inline std::map<std::string, std::string> SlapdState() {
  std::map<std::string, std::string> values;
  const char* file = std::getenv("TALLORIX_TEST_LDAP");
  if (!file) return values;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

}  // namespace testsupport
