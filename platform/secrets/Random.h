// Unguessable random values from the system's cryptographic generator, for
// session ids, CSRF tokens and file names nobody may guess.
#pragma once

#include <cstddef>
#include <string>

namespace secrets {

// `bytes` random bytes as Base64url without padding (URL- and cookie-safe:
// only A-Z a-z 0-9 '-' '_'). 16 bytes give 22 characters. 0 bytes give "".
std::string randomToken(std::size_t bytes = 16);

// `bytes` random bytes as lower-case hexadecimal, two characters per byte.
std::string randomHex(std::size_t bytes);

}  // namespace secrets
