// Linked into the database and screen test programs only: their password
// hashes use libsodium's minimum Argon2id limits instead of the interactive
// ones. Those tests save, check and re-hash passwords by the hundred (every
// failed statement of a user save hashes again), and at 64 MiB a hash was a
// tenth of their run. The hashing code is the shipped one; only its cost
// differs. The unit tests of the hashing itself keep the shipped limits.
#include <sodium.h>

#include "platform/secrets/Password.h"

namespace secrets {

HashLimits passwordHashLimits() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

}  // namespace secrets
