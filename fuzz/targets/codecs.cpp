// The text encodings that stored and typed values travel in: letter pairs,
// Base64 and percent-encoding. Each decoder takes any text without failing
// (or with its one documented error) and each encoding round-trips.
#include <string>
#include <string_view>

#include "components/Utils.h"
#include "core/session/UrlEncoding.h"
#include "fuzz/FuzzTarget.h"
#include "platform/secrets/LetterPairs.h"

TALLORIX_FUZZ_TARGET(codecs) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Letter pairs: any text decodes; every byte string round-trips.
  const std::string pairs = secrets::encodeLetterPairs(text);
  FUZZ_CHECK(pairs.size() == 2 * text.size() && (text.empty() || secrets::isLetterPairs(pairs)),
             "letter pairs of " + fuzz::shown(text));
  FUZZ_CHECK(secrets::decodeLetterPairs(pairs) == text, "letter pairs round trip of " + fuzz::shown(text));
  FUZZ_CHECK(DecodeLetterPairs(EncodeLetterPairs(text)) == text, "library letter pairs of " + fuzz::shown(text));
  const std::string decodedPairs = secrets::decodeLetterPairs(text);
  FUZZ_CHECK(decodedPairs.size() == text.size() / 2, "letter-pair decoding length of " + fuzz::shown(text));
  if (secrets::isLetterPairs(text))
    FUZZ_CHECK(secrets::encodeLetterPairs(decodedPairs) == text, "letter pairs read back of " + fuzz::shown(text));

  // Base64: round trip; decoding refuses only a length that is not a multiple of 4.
  const std::string b64 = EncodeBase64(text);
  FUZZ_CHECK(b64.size() % 4 == 0 && DecodeBase64(b64) == text, "Base64 round trip of " + fuzz::shown(text));
  try {
    const std::string bytes = DecodeBase64(text);
    FUZZ_CHECK(text.size() % 4 == 0 && bytes.size() <= text.size() / 4 * 3, "Base64 decoding of " + fuzz::shown(text));
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(text.size() % 4 != 0 && std::string_view(e.what()) == "Base64: Incorrect string format",
               "Base64 refused " + fuzz::shown(text) + ": " + e.what());
  }

  // Percent-encoding: unreserved bytes only; decoding always gives UTF-8;
  // UTF-8 text round-trips.
  const std::string encoded = URLEncode(text);
  FUZZ_CHECK(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
                 std::string::npos,
             "URLEncode left a reserved byte in " + fuzz::shown(encoded));
  const std::string decoded = URLDecode(text);
  FUZZ_CHECK(fuzz::isUtf8(decoded), "URLDecode gave bytes that are not UTF-8 for " + fuzz::shown(text));
  if (fuzz::isUtf8(text)) {
    FUZZ_CHECK(URLDecode(encoded) == text, "URL round trip of " + fuzz::shown(text));
    if (text.find('%') == std::string_view::npos)
      FUZZ_CHECK(decoded == text, "URLDecode changed a text without escapes: " + fuzz::shown(text));
  }
  return 0;
}
