// Fuzz targets: each file under fuzz/targets/ feeds outside input to one
// parser and checks what must hold for every input (no crash, no hang, round
// trips). The same source builds two ways:
//  - with TALLORIX_LIBFUZZER (the clang fuzzing build): the target is the
//    program's LLVMFuzzerTestOneInput, one program per target;
//  - otherwise (the test build): the target registers itself by name, and the
//    corpus replay test runs every committed input through it.
//
//   TALLORIX_FUZZ_TARGET(money) {
//     fuzz::Input in(data, size);
//     ...
//     FUZZ_CHECK(parsed == original, "print then parse changed the amount");
//     return 0;
//   }
//
// Helpers of a target file live in a namespace named after the target: the
// test build compiles all target files as one unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string name;
  TargetFunction run = nullptr;
};

// Every target of this program, in registration order (the test build).
const std::vector<Target>& targets();

struct Registration {
  Registration(const char* name, TargetFunction run);
};

// A check that failed. In the fuzzing build it aborts, which libFuzzer
// reports as a finding and saves the input; in the test build it throws
// Finding so that the replay names the input.
class Finding : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(std::string_view what, std::string_view detail);

// Whether the text is strict UTF-8: no overlong forms, surrogates, code
// points above U+10FFFF, nor (unless allowed) NUL.
bool isUtf8(std::string_view text, bool allowNul = true);

// Printable form of a text for a finding's message (control bytes escaped,
// cut after a few hundred characters).
std::string shown(std::string_view text);

// The input cut into parts at NUL bytes, taken from the front; a missing part
// reads as "". The corpus files are written the same way, so a hand-made seed
// is just its parts joined with NULs.
class Input {
public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::string_view part();
  // One of `count` choices (such as "which type") read from the next part:
  // its first byte, a digit counting as its value so that hand-made seeds can
  // write "2"; 0 when the part is empty. The whole part is consumed.
  unsigned choice(unsigned count);
  // Everything not taken yet, NULs included.
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

private:
  std::string_view rest_;
};

// A private scratch folder for this process: on /dev/shm when it exists, so
// that files written per input (and their fsync) cost no disk time. Removed
// at exit.
const std::filesystem::path& scratchFolder();

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                           \
  do {                                                                          \
    if (!(condition)) ::fuzz::fail("check failed: " #condition, (detail));      \
  } while (false)

#ifdef TALLORIX_LIBFUZZER
#define TALLORIX_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define TALLORIX_FUZZ_TARGET(name)                                                   \
  static int fuzzTarget_##name(const std::uint8_t* data, std::size_t size);          \
  static const ::fuzz::Registration fuzzRegistration_##name(#name, fuzzTarget_##name); \
  static int fuzzTarget_##name(const std::uint8_t* data, std::size_t size)
#endif
