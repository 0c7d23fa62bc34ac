// Start-up of libsodium and the error type of the secrets layer.
//
// Every public routine of platform/secrets calls ensureSodium() first, so no
// caller has to remember a start-up step. sodium_init runs once per process
// (std::call_once); a failed start is retried at the next call.
#pragma once

#include <stdexcept>
#include <string>

namespace secrets {

// Raised when the secrets layer cannot do its work at all (libsodium will not
// start, the key file cannot be made or read, hashing runs out of memory).
// A value that merely fails to decrypt or verify is not an error.
class SecretError : public std::runtime_error {
public:
  explicit SecretError(const std::string& what) : std::runtime_error(what) {}
};

// Initialises libsodium once; safe from any thread. Throws SecretError when
// the library cannot start (no usable random source).
void ensureSodium();

}  // namespace secrets
