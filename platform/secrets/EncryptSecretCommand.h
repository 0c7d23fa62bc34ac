// The administrator's command that turns a credential into its stored form,
// for pasting into "Tallorix.ini" or "Database.ini" by hand:
//
//     printf '%s\n' "$PASSWORD" | tallorix encrypt-secret
//
// It uses (and on first use creates) the program folder's key, so the value
// only opens on the installation whose program folder it was run against.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace secrets {

// Reads one line from `in` (its line break, "\n" or "\r\n", is not part of the
// value; a last line without a break is taken as it is), writes its sealed
// form and a line break to `out` and returns 0. On failure (no input at all,
// key unusable, output failed) writes a message to `err` and returns 1.
// The value itself is never written to `err`.
int encryptSecretCommand(const std::filesystem::path& programFolder, std::istream& in, std::ostream& out,
                         std::ostream& err);

}  // namespace secrets
