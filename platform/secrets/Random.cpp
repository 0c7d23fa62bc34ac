// Random tokens (see Random.h).
#include "platform/secrets/Random.h"

#include <vector>

#include <sodium.h>

#include "platform/secrets/Sodium.h"

namespace secrets {

namespace {

// Draws bytes from libsodium's generator and writes them as URL-safe base64 or hex text. A request
// for zero bytes gives an empty string.
std::vector<unsigned char> randomBytes(std::size_t bytes) {
  ensureSodium();
  std::vector<unsigned char> buf(bytes);
  if (bytes > 0) randombytes_buf(buf.data(), buf.size());
  return buf;
}

}  // namespace

std::string randomToken(std::size_t bytes) {
  if (bytes == 0) return {};
  const auto buf = randomBytes(bytes);
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(buf.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), buf.data(), buf.size(), variant);
  // The encoded length includes the NUL: 16 bytes give a buffer of 23 and a token of 22
  // characters.
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

std::string randomHex(std::size_t bytes) {
  if (bytes == 0) return {};
  const auto buf = randomBytes(bytes);
  // One extra place for the NUL that sodium_bin2hex writes; 16 bytes need 33 and leave 32.
  std::string out(buf.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), buf.data(), buf.size());
  out.resize(buf.size() * 2);
  return out;
}

}  // namespace secrets
