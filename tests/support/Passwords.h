// Stored password values for the rows tests write into a users table.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// An Argon2id stored hash of the password, as the product writes one. Made
// once per process and password: a hash costs a fifth of a second, and a
// test that seeds users needs a valid stored value, not a fresh salt.
std::string StoredHash(std::string_view password);

}  // namespace testsupport
