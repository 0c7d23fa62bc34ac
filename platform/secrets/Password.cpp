// Argon2id password hashes (see Password.h).
#include "platform/secrets/Password.h"

#include <sodium.h>

#include <algorithm>

#include "platform/secrets/Sodium.h"

namespace secrets {

namespace {

// Makes and checks Argon2 password hashes, and provides a counting gate that bounds how many
// callers hash at once. New hashes, the dummy hash and the rehash test read the same limits, so
// they stay in step. Stored text is screened before libsodium sees it, and text that fails the
// screen still costs one hash.
constexpr std::string_view kArgon2idPrefix = "$argon2id$";
constexpr std::string_view kArgon2iPrefix = "$argon2i$";

bool looksLikeArgon2(std::string_view stored) {
  // A NUL inside would cut the text short once it is passed as a C string, so that only its first
  // part would be checked.
  return (stored.starts_with(kArgon2idPrefix) || stored.starts_with(kArgon2iPrefix)) &&
         stored.size() < crypto_pwhash_STRBYTES && stored.find('\0') == std::string_view::npos;
}

}  // namespace

// free_ may read atOnce_ because members are initialised in declaration order, and atOnce_ is
// declared first.
HashGate::HashGate(unsigned atOnce) : atOnce_(std::max(1u, atOnce)), free_(atOnce_) {}

unsigned HashGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void HashGate::acquire() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  // The predicate covers spurious wake-ups and a place taken by another caller first. With a free
  // place it returns at once.
  freed_.wait(lock, [this] { return free_ > 0; });
  --waiting_;
  --free_;
}

void HashGate::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  // One place was freed, so one waiter is enough.
  freed_.notify_one();
}

HashGate::Slot::Slot(HashGate& gate) : gate_(gate) { gate_.acquire(); }
HashGate::Slot::~Slot() { gate_.release(); }

__attribute__((weak)) HashLimits passwordHashLimits() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

std::string hashPassword(std::string_view password) {
  ensureSodium();
  char out[crypto_pwhash_STRBYTES];
  const HashLimits limits = passwordHashLimits();
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), limits.ops, limits.memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw SecretError("password hash could not be computed (out of memory)");
  }
  return std::string(out);
}

void spendOneHash() {
  ensureSodium();
  // Same algorithm and limits as a stored hash, so the cost matches a real check.
  static constexpr char kPassword[] = "no such user";
  static constexpr unsigned char kSalt[crypto_pwhash_SALTBYTES] = {};
  unsigned char out[32];
  const HashLimits limits = passwordHashLimits();
  if (crypto_pwhash(out, sizeof out, kPassword, sizeof kPassword - 1, kSalt, limits.ops, limits.memory,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw SecretError("password hash could not be computed (out of memory)");
  }
  sodium_memzero(out, sizeof out);
}

bool verifyPassword(std::string_view storedHash, std::string_view password) {
  ensureSodium();
  if (!looksLikeArgon2(storedHash)) {
    spendOneHash();
    return false;
  }
  const std::string stored(storedHash);  // libsodium wants a NUL-terminated text
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool needsRehash(std::string_view storedHash) {
  ensureSodium();
  // Argon2i hashes still verify, but they are reported here so that they get replaced.
  if (!storedHash.starts_with(kArgon2idPrefix) || !looksLikeArgon2(storedHash)) return true;
  const std::string stored(storedHash);
  const HashLimits limits = passwordHashLimits();
  return crypto_pwhash_str_needs_rehash(stored.c_str(), limits.ops, limits.memory) != 0;
}

}  // namespace secrets
