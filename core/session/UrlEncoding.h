// Percent-encoding of texts (RFC 3986 over UTF-8), the form in which user
// names, passwords and rights texts pass between the forms and the user
// security service.
//
// Invariants:
//  1. URLEncode keeps only the unreserved characters A-Z a-z 0-9 "-" "." "_"
//     "~" and writes every other byte as "%" and two upper-case hexadecimal
//     digits; a space becomes "%20", never "+".
//  2. URLDecode(URLEncode(t)) == t for every UTF-8 text t.
//  3. URLDecode always returns UTF-8, so a decoded name can be bound as a
//     text parameter on either engine.
#pragma once

#include <string>
#include <string_view>

std::string URLEncode(std::string_view text);

// The inverse of URLEncode:
//  - "%" and two hexadecimal digits (either case) give that byte;
//  - a "%" not followed by two hexadecimal digits is kept as it stands, so a
//    text without such sequences comes back unchanged ("+" stays "+");
//  - bytes that do not form UTF-8 (from escapes or not) become U+FFFD, one
//    replacement per maximal invalid part.
std::string URLDecode(std::string_view text);
