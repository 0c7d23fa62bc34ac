// The "encrypt-secret" administrator command (see EncryptSecretCommand.h).
#include "platform/secrets/EncryptSecretCommand.h"

#include <istream>
#include <ostream>
#include <string>

#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"

namespace secrets {

// Takes one line as the secret, seals it under the program folder's key and prints the result,
// turning failures into a message and exit code 1. An empty line is sealed like any other value.
int encryptSecretCommand(const std::filesystem::path& programFolder, std::istream& in, std::ostream& out,
                         std::ostream& err) {
  std::string value;
  if (!std::getline(in, value)) {
    err << "encrypt-secret: no value on standard input (give the value followed by a line break)\n";
    return 1;
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  try {
    const SecretKey key = SecretKey::loadOrCreate(programFolder);
    out << seal(key, value) << '\n';
    // Flushed before the stream is tested, so a write error still hidden in the buffer is
    // reported.
    out.flush();
  } catch (const std::exception& e) {
    err << "encrypt-secret: " << e.what() << '\n';
    return 1;
  }
  if (!out) {
    err << "encrypt-secret: the result could not be written\n";
    return 1;
  }
  return 0;
}

}  // namespace secrets
