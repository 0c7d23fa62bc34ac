// The key that encrypts stored credentials (database passwords in the INI
// files, mail and upload passwords, linked-database lists).
//
// It lives in "<program folder>/private/secret.key": 32 random bytes, made at
// first use. The folder is created with mode 0700 and the file with mode 0600.
// The program folder, never the build folder, holds it, so rebuilding cannot
// lose the key and with it every stored credential.
//
// Invariants:
//   1. A loaded key is read-only: every member is const, so one key may be
//      shared between threads without a lock (by reference or shared_ptr).
//   2. The key bytes live in one heap block that moves with the object (no
//      stray copies) and is wiped with sodium_memzero when the key dies.
//   3. A key file is either absent or complete: it is written under a
//      temporary name and linked into place, so a concurrent start never
//      reads half a key, and two starts racing agree on one key.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace secrets {

class SecretKey {
public:
  static constexpr std::size_t size = 32;
  using Bytes = std::array<unsigned char, size>;

  // Loads the key of the program folder, creating the folder "private" and
  // the key file when they are missing. Throws SecretError, naming the file,
  // when the file has the wrong size, is not a regular file, or cannot be
  // read or created (the program folder itself must exist).
  static SecretKey loadOrCreate(const std::filesystem::path& programFolder);

  // Where loadOrCreate keeps the key of a program folder.
  static std::filesystem::path keyFilePath(const std::filesystem::path& programFolder);

  SecretKey(SecretKey&& other) noexcept = default;
  SecretKey& operator=(SecretKey&& other) noexcept = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() = default;

  // The raw key for the cipher routines. Throws SecretError on a moved-from key.
  const Bytes& bytes() const;

private:
  struct Wipe {
    void operator()(Bytes* b) const noexcept;
  };
  explicit SecretKey(std::unique_ptr<Bytes, Wipe> bytes) : bytes_(std::move(bytes)) {}

  std::unique_ptr<Bytes, Wipe> bytes_;
};

}  // namespace secrets
