// The letter-pair encoding of older stored secrets (see LetterPairs.h).
#include "platform/secrets/LetterPairs.h"

namespace secrets {

std::string encodeLetterPairs(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(static_cast<char>('A' + c % 16));
    out.push_back(static_cast<char>('A' + c / 16));
  }
  return out;
}

char decodeLetterPair(char p, char q) {
  // Unsigned arithmetic wraps modulo 256, which is the byte we want even for
  // letters outside 'A'..'P'.
  const unsigned lo = static_cast<unsigned char>(p) - static_cast<unsigned>('A');
  const unsigned hi = static_cast<unsigned char>(q) - static_cast<unsigned>('A');
  return static_cast<char>(static_cast<unsigned char>((lo + hi * 16u) & 0xFFu));
}

std::string decodeLetterPairs(std::string_view pairs) {
  std::string out;
  out.reserve(pairs.size() / 2);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    out.push_back(decodeLetterPair(pairs[i], pairs[i + 1]));
  }
  return out;
}

bool isLetterPairs(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (char c : text) {
    if (c < 'A' || c > 'P') return false;
  }
  return true;
}

}  // namespace secrets
