// QR matrices from libqrencode at the lowest error-correction level (L).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace report {

struct QrMatrix {
  int size = 0;                    // modules per side, without margin
  std::vector<std::uint8_t> dark;  // size * size, row by row, 1 = dark

  bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }
};

// The code of the UTF-8 bytes of `text`; nullopt when the text is empty or too
// long for any QR version. Throws ReportError when the encoder fails otherwise.
std::optional<QrMatrix> encodeQr(std::string_view text);

}  // namespace report
