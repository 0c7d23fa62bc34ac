// The shared parts of the fuzz targets (FuzzTarget.h).
#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace fuzz {

namespace {

// Targets add themselves to one list during static initialization, and a failed check ends in
// fail(), which aborts or throws depending on the build. The list is a local static so that it
// exists before the first Registration uses it, whichever source file is initialized first. Input
// cuts the raw bytes into views that own nothing, so the buffer has to outlive every part taken
// from it.
std::vector<Target>& registry() {
  static std::vector<Target> all;
  return all;
}

// Removes the scratch folder when the process ends normally.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    path = base / ("tallorix-fuzz-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left this folder behind. Failing to clear it is
    // ignored, but create_directories throws if the folder cannot be made.
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::vector<Target>& targets() { return registry(); }

Registration::Registration(const char* name, TargetFunction run) { registry().push_back({name, run}); }

void fail(std::string_view what, std::string_view detail) {
  std::string message = std::string(what) + ": " + std::string(detail);
#ifdef TALLORIX_LIBFUZZER
  std::fprintf(stderr, "FINDING: %s\n", message.c_str());
  std::abort();
#else
  throw Finding(message);
#endif
}

std::string shown(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < 300; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += text.size() > 300 ? "\"..." : "\"";
  return out;
}

bool isUtf8(std::string_view s, bool allowNul) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b == 0 && !allowNul                ? 0
                          : b < 0x80                         ? 1
                          : b >= 0xC2 && b <= 0xDF           ? 2
                          : b >= 0xE0 && b <= 0xEF           ? 3
                          : b >= 0xF0 && b <= 0xF4           ? 4
                                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask drops the length bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F, so
    // cp goes 0x2, 0x82, 0x20AC.
    std::uint32_t cp = n == 1 ? b : b & (0xFFu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Two-byte forms need no check for overlength, because the lead bytes C0 and C1 were already
    // refused.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

std::string_view Input::part() {
  const std::size_t nul = rest_.find('\0');
  std::string_view p = rest_.substr(0, nul);
  // With no NUL left, the part was the whole rest and nothing remains; a trailing NUL leaves the
  // same empty rest.
  rest_ = nul == std::string_view::npos ? std::string_view{} : rest_.substr(nul + 1);
  return p;
}

unsigned Input::choice(unsigned count) {
  const std::string_view p = part();
  if (p.empty() || count == 0) return 0;
  const auto c = static_cast<unsigned char>(p.front());
  // With a count of 3, the digit '7' gives 7 % 3 = 1 and 'A' (65) gives 2.
  return (c >= '0' && c <= '9' ? c - '0' : c) % count;
}

const std::filesystem::path& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path;
}

}  // namespace fuzz
