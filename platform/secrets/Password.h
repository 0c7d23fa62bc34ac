// One-way password hashes for user accounts: Argon2id through
// crypto_pwhash_str, at libsodium's "interactive" limits (a login costs one
// hash, tens of milliseconds and 64 MiB). At most one hash per core runs at
// a time; further callers wait their turn, so a burst of logins stays within
// cores x 64 MiB.
//
// The stored text is self-describing ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"),
// so older hashes keep verifying after the limits change; needsRehash says when
// to replace one after a successful login.
//
// Legacy letter-pair passwords are not this layer's business: the caller
// checks those itself and re-hashes them once they verify.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace secrets {

// The Argon2id limits new hashes are made with and stored ones are judged
// by: libsodium's interactive limits. Defined weak, so that a test program
// whose tests hash hundreds of passwords can link cheaper limits of its own;
// the programs that ship never do.
struct HashLimits {
  unsigned long long ops;
  std::size_t memory;
};
HashLimits passwordHashLimits();

// A fresh salted Argon2id hash of the password. Throws SecretError when the
// hash cannot be computed (out of memory).
std::string hashPassword(std::string_view password);

// True only when storedHash is an Argon2 hash of this password. An empty or
// unrecognised stored value never verifies, and still costs one hash, so the
// time taken does not tell an unknown user or a damaged row from a wrong password.
bool verifyPassword(std::string_view storedHash, std::string_view password);

// Spends the time of one verification without checking anything: for the
// login path of a user that does not exist.
void spendOneHash();

// True when the stored value is not an Argon2id hash at the current limits
// (another algorithm, older limits, or not a hash at all).
bool needsRehash(std::string_view storedHash);

}  // namespace secrets
