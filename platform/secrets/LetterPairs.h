// The letter-pair encoding in which older data keeps passwords and
// credentials: every byte becomes two letters from "ABCDEFGHIJKLMNOP", the low
// nibble first, then the high one ("abc" -> "BGCGDG").
//
// It is an encoding, not a cipher: anything stored this way is read, never
// written again (stored secrets are saved through StoredSecret.h instead).
//
// Invariants:
//   1. decodeLetterPairs(encodeLetterPairs(s)) == s for every byte string s.
//   2. Text is handled as bytes, so UTF-8 text round-trips byte by byte.
#pragma once

#include <string>
#include <string_view>

namespace secrets {

// Two letters per byte: 'A' + (c mod 16), then 'A' + (c div 16).
// An empty text gives the empty text.
std::string encodeLetterPairs(std::string_view text);

// One byte from the pair (p, q): (p - 'A') + (q - 'A') * 16, taken modulo 256
// so that letters outside 'A'..'P' still give a byte rather than failing.
char decodeLetterPair(char p, char q);

// Reads the text two letters at a time from the start; a single last letter
// is dropped. Never fails: letters outside 'A'..'P' decode as decodeLetterPair says.
std::string decodeLetterPairs(std::string_view pairs);

// True when the text is non-empty, of even length and made only of 'A'..'P',
// that is when it can be the output of encodeLetterPairs of a non-empty text.
bool isLetterPairs(std::string_view text);

}  // namespace secrets
