// Sealing and reading stored credentials (see StoredSecret.h).
#include "platform/secrets/StoredSecret.h"

#include <vector>

#include <sodium.h>

#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/Sodium.h"

namespace secrets {

namespace {

// Encrypts a secret under the program's key into prefixed text, and turns a stored value back into
// plain text. Sealing builds one buffer, nonce then MAC then ciphertext, and encodes it as a
// whole; opening undoes those steps in reverse and gives up at the first that fails. The tolerant
// read tries the sealed form first, then letter pairs, and otherwise takes the text as it stands.
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacBytes = crypto_secretbox_MACBYTES;

std::string toBase64(const std::vector<unsigned char>& bin) {
  std::string out(sodium_base64_ENCODED_LEN(bin.size(), kBase64Variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bin.data(), bin.size(), kBase64Variant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

// Strict decoding: the whole text must be Base64 with correct padding.
std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
  // An upper bound: the extra 3 makes good the rounding down of size / 4. For example, 68
  // characters give room for 54 bytes, and binLen then reports how many were really written.
  std::vector<unsigned char> bin(text.size() / 4 * 3 + 3);
  std::size_t binLen = 0;
  // With b64_end null, libsodium fails unless it consumed the whole text.
  if (sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr, &binLen, nullptr,
                        kBase64Variant) != 0) {
    return std::nullopt;
  }
  bin.resize(binLen);
  return bin;
}

}  // namespace

bool isSealed(std::string_view stored) { return stored.starts_with(sealedPrefix); }

std::string seal(const SecretKey& key, std::string_view plain) {
  ensureSodium();
  // The ciphertext is as long as the plain text, so 10 bytes need 24 + 16 + 10 = 50 bytes here,
  // which become 68 Base64 characters.
  std::vector<unsigned char> box(kNonceBytes + kMacBytes + plain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, kNonceBytes);
  crypto_secretbox_easy(box.data() + kNonceBytes, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        nonce, key.bytes().data());
  return std::string(sealedPrefix) + toBase64(box);
}

std::optional<std::string> open(const SecretKey& key, std::string_view stored) {
  ensureSodium();
  if (!isSealed(stored)) return std::nullopt;
  const auto box = fromBase64(stored.substr(sealedPrefix.size()));
  // The length check keeps the two subtractions below from wrapping around. A box of exactly 40
  // bytes passes and can open to an empty string.
  if (!box || box->size() < kNonceBytes + kMacBytes) return std::nullopt;
  const std::size_t cipherLen = box->size() - kNonceBytes;
  std::string plain(cipherLen - kMacBytes, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box->data() + kNonceBytes,
                                 cipherLen, box->data(), key.bytes().data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

StoredSecretRead readStoredSecret(const SecretKey& key, std::string_view stored) {
  if (isSealed(stored)) {
    if (auto plain = open(key, stored)) return {std::move(*plain), StoredForm::Sealed};
    return {std::string(), StoredForm::Unreadable};
  }
  if (isLetterPairs(stored)) return {decodeLetterPairs(stored), StoredForm::LetterPairs};
  return {std::string(stored), StoredForm::ClearText};
}

}  // namespace secrets
