/*
 * Keeps a mutex-guarded map from password to stored hash. The lock is held while hashing, so two
 * threads cannot hash one password twice.
 */
#include "tests/support/Passwords.h"

#include <map>
#include <mutex>

#include "platform/secrets/Password.h"

namespace testsupport {

std::string StoredHash(std::string_view password) {
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> made;
  std::lock_guard lock(mutex);
  auto it = made.find(password);
  if (it == made.end()) it = made.emplace(std::string(password), secrets::hashPassword(password)).first;
  return it->second;
}

}  // namespace testsupport
