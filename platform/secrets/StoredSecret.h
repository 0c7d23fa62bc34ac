// Stored credentials: how a secret is written to an INI file or a settings
// row, and how the three forms found in older data are read back.
//
// Stored form: "enc1:" + Base64(nonce || secretbox(plain)), standard Base64
// alphabet with "=" padding; the nonce is 24 fresh random bytes per value, so
// sealing the same value twice gives two different texts.
//
// Invariants:
//   1. Saving always writes the sealed form (seal); the older forms are read
//      only, and a caller re-saves a value read in one of them.
//   2. open() refuses any value that was changed, cut short, is not valid
//      Base64 or was sealed under another key; it never returns partial text.
//   3. None of these routines logs or throws a secret's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/secrets/SecretKey.h"

namespace secrets {

inline constexpr std::string_view sealedPrefix = "enc1:";

// The stored form of `plain`. Throws SecretError only when libsodium cannot start.
std::string seal(const SecretKey& key, std::string_view plain);

// The plain text of a value made by seal under the same key; nullopt when the
// value lacks the prefix, is not Base64, is too short, or fails authentication.
std::optional<std::string> open(const SecretKey& key, std::string_view stored);

// True when the value is in the sealed form (by its prefix only).
bool isSealed(std::string_view stored);

// Which of the forms a stored value was in.
enum class StoredForm {
  Sealed,       // "enc1:" and decrypted
  LetterPairs,  // the older letter-pair encoding, decoded
  ClearText,    // anything else: taken as legacy clear text
  Unreadable,   // "enc1:" that does not decrypt (other key, damaged): value is empty
};

struct StoredSecretRead {
  std::string value;
  StoredForm form = StoredForm::ClearText;

  bool isReadable() const { return form != StoredForm::Unreadable; }
  // A value read from an older form should be written back sealed.
  bool needsResave() const { return form == StoredForm::LetterPairs || form == StoredForm::ClearText; }
};

// Reads a stored value in any of its forms; never throws for a bad value.
// Note that legacy clear text that happens to look like letter pairs
// (for example "ABBA") is decoded as letter pairs: the two cannot be told apart.
StoredSecretRead readStoredSecret(const SecretKey& key, std::string_view stored);

}  // namespace secrets
