// libqrencode wrapper; see QrEncode.h.
#include "platform/report/QrEncode.h"

#include <cerrno>
#include <memory>
#include <qrencode.h>
#include <string>

#include "platform/report/Value.h"

namespace report {

std::optional<QrMatrix> encodeQr(std::string_view text) {
  if (text.empty()) return std::nullopt;
  struct Free {
    void operator()(QRcode* q) const { QRcode_free(q); }
  };
  std::unique_ptr<QRcode, Free> code;
  errno = 0;
  if (text.find('\0') == std::string_view::npos) {
    // Mode optimisation keeps digits and capitals compact; bytes above 127 go in 8-bit mode as they are.
    std::string z(text);
    code.reset(QRcode_encodeString(z.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
  } else {
    code.reset(QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                 QR_ECLEVEL_L));
  }
  if (!code) {
    if (errno == ERANGE) return std::nullopt;
    throw ReportError("the QR encoder failed");
  }
  QrMatrix m;
  m.size = code->width;
  m.dark.resize(static_cast<std::size_t>(m.size) * m.size);
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = code->data[i] & 1;
  return m;
}

}  // namespace report
