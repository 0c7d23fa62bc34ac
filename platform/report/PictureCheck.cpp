// The whole-picture check; see PictureCheck.h.
#include "platform/report/PictureCheck.h"

#include <cairo.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace report {
namespace picturecheck {

// Picks a checker by the leading signature and proves the picture complete. PNG is decoded in full
// by cairo, JPEG row by row by libjpeg, and GIF is walked block by block without unpacking pixels.
// WholePictureType is the way in and turns failures, thrown exceptions included, into an empty
// type. The checkers share no state, and decoded pixels are thrown away.
constexpr unsigned kLargestSide = 20000;

struct ReadState {
  std::string_view bytes;
  std::size_t at = 0;
};

// Cairo asks for exact amounts, so a short remainder is an error: with 100 bytes, at = 96 and a
// request for 8, 4 < 8 fails. Since at moves only after this test, the subtraction cannot wrap.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* state = static_cast<ReadState*>(closure);
  if (state->bytes.size() - state->at < length) return CAIRO_STATUS_READ_ERROR;
  state->bytes.copy(reinterpret_cast<char*>(data), length, state->at);
  state->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Cairo returns an error surface rather than null, so the status tells success and the surface is
// destroyed either way.
bool wholePng(std::string_view bytes) {
  ReadState state{bytes, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &state);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

struct JpegFailure {
  // Must stay the first member: jpegFailed casts libjpeg's pointer to mgr back to the whole struct
  // to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; this lands in wholeJpeg's setjmp branch.
void jpegFailed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }
// Negative levels are warnings and are counted for the final verdict; trace messages are dropped,
// and nothing is printed.
void jpegQuiet(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

// Plain C-style code: libjpeg reports errors by longjmp, which must not cross
// C++ objects with destructors. A warning (such as data ending early) counts
// as a failure: the picture is not whole.
bool wholeJpeg(const unsigned char* data, unsigned long size, unsigned char* row, std::size_t rowSize) {
  jpeg_decompress_struct cinfo;
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpegFailed;
  failure.mgr.emit_message = jpegQuiet;
  // Set before the first libjpeg call that can fail, since jpegFailed needs a place to jump to.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width > kLargestSide || cinfo.image_height > kLargestSide ||
      static_cast<std::size_t>(cinfo.image_width) * 4 > rowSize) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRX;
  // libjpeg does not convert CMYK data to BGRX. Both outputs take four bytes a pixel, so the row
  // size checked above holds for either.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  // Reads on to the end marker, so warnings raised here are counted too.
  jpeg_finish_decompress(&cinfo);
  const bool clean = cinfo.err->num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return clean;
}

// GIF: header, screen descriptor and colour table, then extension and image
// blocks (each image's sub-blocks to their terminator) up to the trailer.
bool wholeGif(std::string_view b) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 13 || !(b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return false;
  std::size_t at = 13;
  // The low three bits give the table size: 7 means 3 * 256 = 768 bytes, putting at on 781.
  if (byte(10) & 0x80) at += 3u * (1u << ((byte(10) & 7) + 1));
  auto skipSubBlocks = [&]() {
    while (at < b.size()) {
      const std::size_t n = byte(at);
      ++at;
      if (n == 0) return true;
      // May jump past the end; the loop then stops and the picture counts as cut off.
      at += n;
    }
    return false;
  };
  bool hasImage = false;
  while (at < b.size()) {
    const unsigned char kind = byte(at++);
    if (kind == 0x3B) return hasImage;  // the trailer
    if (kind == 0x21) {                 // an extension
      if (at >= b.size()) return false;
      ++at;
      if (!skipSubBlocks()) return false;
    } else if (kind == 0x2C) {  // an image
      if (b.size() - at < 9) return false;
      // Little-endian after four position bytes: 0x80, 0x02 gives 640.
      const unsigned width = byte(at + 4) | (byte(at + 5) << 8), height = byte(at + 6) | (byte(at + 7) << 8);
      const unsigned char flags = byte(at + 8);
      if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return false;
      at += 9;
      if (flags & 0x80) at += 3u * (1u << ((flags & 7) + 1));
      if (at >= b.size()) return false;
      const unsigned char codeSize = byte(at++);
      if (codeSize < 2 || codeSize > 8) return false;
      if (!skipSubBlocks()) return false;
      hasImage = true;
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace picturecheck

std::string WholePictureType(std::string_view bytes) {
  using namespace picturecheck;
  try {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return wholePng(bytes) ? "image/png" : "";
    if (bytes.starts_with("\xFF\xD8\xFF")) {
      // Allocated here, outside wholeJpeg, because a longjmp there would skip the vector's
      // destructor.
      std::vector<unsigned char> row(static_cast<std::size_t>(kLargestSide) * 4);
      return wholeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                       row.data(), row.size())
                 ? "image/jpeg"
                 : "";
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return wholeGif(bytes) ? "image/gif" : "";
  } catch (...) {
  }
  return "";
}

}  // namespace report
