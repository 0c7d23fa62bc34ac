// Percent-encoding over UTF-8; see UrlEncoding.h.
#include "core/session/UrlEncoding.h"

namespace {

// Encoding works byte by byte, while decoding takes two stages: escapes become raw bytes, then the
// whole result is checked as UTF-8. The check has to come last because one character may be spread
// over several escapes, as in "%C3%A9". It walks the bytes one sequence at a time, copying valid
// ones and replacing the rest.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length of the valid UTF-8 sequence at bytes[pos], or 0 when it is not
// one; `invalidLength` then tells how many bytes the maximal invalid part
// covers (at least 1). Overlong forms, surrogates and code points above
// U+10FFFF are invalid.
size_t utf8SequenceAt(std::string_view bytes, size_t pos, size_t& invalidLength) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  invalidLength = 1;
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Narrowing the second byte rejects overlong forms (E0 80, F0 80), surrogates (ED A0) and values
  // above U+10FFFF (F4 90) at that byte.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (pos + k >= bytes.size()) {
      // A sequence cut off by the end of the text counts as one invalid part: a final E2 82 gives
      // length 2 and a single replacement.
      invalidLength = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(bytes[pos + k]);
    const unsigned char min = k == 1 ? low : 0x80;
    const unsigned char max = k == 1 ? high : 0xBF;
    if (c < min || c > max) {
      // The offending byte is not counted, so it is examined again as a lead: E2 41 becomes U+FFFD
      // followed by "A".
      invalidLength = k;
      return 0;
    }
  }
  return length;
}

std::string validUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t invalidLength = 0;
    const size_t length = utf8SequenceAt(bytes, pos, invalidLength);
    if (length == 0) {
      text += kReplacement;
      pos += invalidLength;
    } else {
      text.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return text;
}

}  // namespace

std::string URLEncode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, shifting a byte such as 0xE9 directly would give a negative index;
    // unsigned, it yields digits 14 and 9, "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHexDigits[c >> 4];
      encoded += kHexDigits[c & 0x0F];
    }
  }
  return encoded;
}

std::string URLDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Decoded output is not scanned again, so "%2541" gives "%41". A short tail such as "%4" fails
    // the length test and is copied.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return validUtf8(bytes);
}
