// Every committed fuzz input replayed through its target: the seeds keep each
// target working, and the inputs that once found a fault stay fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The path starts from a macro set at build time, so the tests find the corpus from any working
// directory.
fs::path corpusRoot() { return fs::path(TALLORIX_SOURCE_DIR) / "fuzz" / "corpus"; }

// With the error code a missing folder gives an empty list in place of an exception, which matters
// because this also runs while tests are being registered. Sorting keeps the order stable, as
// directory iteration has none.
std::vector<std::string> corpusNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(corpusRoot(), ec))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pointer is used after this returns, so fuzz::targets() must hand out storage that outlives
// the call.
const fuzz::Target* targetNamed(const std::string& name) {
  for (const fuzz::Target& t : fuzz::targets())
    if (t.name == name) return &t;
  return nullptr;
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpus, EveryInputPasses) {
  const fuzz::Target* target = targetNamed(GetParam());
  ASSERT_NE(target, nullptr) << "corpus folder without a target: " << GetParam();
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(corpusRoot() / GetParam()))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  // Without this an empty folder would pass without running anything.
  ASSERT_FALSE(inputs.empty()) << "no seed for " << GetParam();
  for (const fs::path& input : inputs) {
    const std::string bytes = testsupport::ReadFile(input);
    try {
      // Exceptions are caught for each input, so one failure does not hide the inputs after it.
      target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const fuzz::Finding& f) {
      ADD_FAILURE() << input.filename().string() << ": " << f.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << input.filename().string() << " escaped with an exception: " << e.what();
    }
  }
}

// The folder name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(corpusNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FuzzCorpusFolders, EveryTargetHasSeeds) {
  const std::vector<std::string> names = corpusNames();
  // An empty target list would let the loop below pass without a check.
  ASSERT_FALSE(fuzz::targets().empty());
  for (const fuzz::Target& t : fuzz::targets())
    EXPECT_TRUE(std::find(names.begin(), names.end(), t.name) != names.end()) << "no corpus folder for " << t.name;
}

}  // namespace
