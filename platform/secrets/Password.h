// One-way password hashes for user accounts: Argon2id through
// crypto_pwhash_str, at libsodium's "interactive" limits (a login costs one
// hash, tens of milliseconds and 64 MiB). A server limits how many run at
// once with a HashGate of its own.
//
// The stored text is self-describing ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"),
// so older hashes keep verifying after the limits change; needsRehash says when
// to replace one after a successful login.
//
// Legacy letter-pair passwords are not this layer's business: the caller
// checks those itself and re-hashes them once they verify.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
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

// A limit on the password hashes that run at once. Each hash holds its
// memory limit (64 MiB at the interactive limits) while it runs, so without
// a limit a burst of logins takes that much per login in flight, gigabytes on
// a many-core server. (libsodium maps that memory for the hash alone and
// unmaps it after, so it never mixes with the heap.) The server
// owns one gate (web::Application, passwordHashesAtOnce); callers past its
// limit wait their turn and then hash as usual, so every login still ends.
// The hash functions below take no gate themselves: whoever serves many
// users at once holds a Slot around each call.
class HashGate {
public:
  // atOnce: places; 0 counts as 1.
  explicit HashGate(unsigned atOnce);
  HashGate(const HashGate&) = delete;
  HashGate& operator=(const HashGate&) = delete;

  unsigned atOnce() const { return atOnce_; }
  // Callers waiting for a place now (tests wait on it).
  unsigned waiting() const;

  // Holds one place of the gate for its lifetime; waits until one is free.
  class Slot {
  public:
    explicit Slot(HashGate& gate);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

  private:
    HashGate& gate_;
  };

private:
  void acquire();
  void release();

  const unsigned atOnce_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
  unsigned waiting_ = 0;
};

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
