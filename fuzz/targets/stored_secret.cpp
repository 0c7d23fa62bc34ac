// Stored credentials read from INI files and settings rows: any text reads
// as one of the stored forms without throwing, a damaged sealed value is
// never half-read, and sealing round-trips.
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"

namespace fuzzsecret {

const secrets::SecretKey& installationKey() {
  static const secrets::SecretKey key = secrets::SecretKey::loadOrCreate(fuzz::scratchFolder());
  return key;
}

}  // namespace fuzzsecret

TALLORIX_FUZZ_TARGET(stored_secret) {
  using fuzzsecret::installationKey;
  fuzz::Input in(data, size);
  const std::string_view stored = in.part();
  const std::string_view plain = in.part();
  const secrets::SecretKey& key = installationKey();

  const secrets::StoredSecretRead read = secrets::readStoredSecret(key, stored);
  const std::optional<std::string> opened = secrets::open(key, stored);
  switch (read.form) {
    case secrets::StoredForm::Sealed:
      FUZZ_CHECK(opened && *opened == read.value, "sealed value read differently by open: " + fuzz::shown(stored));
      break;
    case secrets::StoredForm::Unreadable:
      FUZZ_CHECK(secrets::isSealed(stored) && !opened && read.value.empty(),
                 "unreadable value not empty or not sealed: " + fuzz::shown(stored));
      break;
    case secrets::StoredForm::LetterPairs:
      FUZZ_CHECK(secrets::isLetterPairs(stored) && read.value == secrets::decodeLetterPairs(stored),
                 "letter pairs misread: " + fuzz::shown(stored));
      break;
    case secrets::StoredForm::ClearText:
      FUZZ_CHECK(!secrets::isSealed(stored) && read.value == stored, "clear text changed: " + fuzz::shown(stored));
      break;
  }

  // A sealed value opens to what was sealed; a damaged copy never opens.
  const std::string sealed = secrets::seal(key, plain);
  const secrets::StoredSecretRead back = secrets::readStoredSecret(key, sealed);
  FUZZ_CHECK(back.form == secrets::StoredForm::Sealed && back.value == plain, "seal round trip of " + fuzz::shown(plain));
  if (!stored.empty()) {
    std::string damaged = sealed;
    const std::size_t at = secrets::sealedPrefix.size() +
                           static_cast<unsigned char>(stored.front()) % (sealed.size() - secrets::sealedPrefix.size());
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    const std::optional<std::string> broken = secrets::open(key, damaged);
    // Changing a padding character may leave the same bytes; anything else must fail.
    FUZZ_CHECK(!broken || *broken == plain, "a damaged sealed value opened to other text");
  }
  return 0;
}
