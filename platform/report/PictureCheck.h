// Whether bytes from outside are a whole picture: decoded to the last pixel
// (PNG, JPEG) or walked to the trailer block by block (GIF), not judged by
// their first bytes. Used before an uploaded picture is kept.
#pragma once

#include <string>
#include <string_view>

namespace report {

// "image/png", "image/jpeg" or "image/gif" when `bytes` hold one whole
// picture of that type (at most 20000 pixels a side); "" otherwise. Never
// throws for any input.
std::string WholePictureType(std::string_view bytes);

}  // namespace report
