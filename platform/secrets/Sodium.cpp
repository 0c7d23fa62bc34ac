// One-time libsodium start-up (see Sodium.h).
#include "platform/secrets/Sodium.h"

#include <mutex>

#include <sodium.h>

namespace secrets {

void ensureSodium() {
  // The only process-wide state of this layer: whether sodium_init has run.
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      throw SecretError("libsodium could not be initialised (no usable random source)");
    }
  });
}

}  // namespace secrets
