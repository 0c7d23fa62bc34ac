// A temporary folder for one test, removed with everything in it on destruction.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// The whole file as bytes; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace testsupport
