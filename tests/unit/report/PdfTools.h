// The PDF oracles of the report tests: poppler's pdftotext, pdffonts,
// pdfimages and pdftoppm, and zbarimg, run with fixed argument vectors.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace reporttest {

struct ToolResult {
  int exitCode = -1;
  std::string out;
};

// Runs argv[0] (looked up on PATH) with exactly these arguments; no shell.
ToolResult runTool(const std::vector<std::string>& argv);

// The text of one page (1-based), or of the whole file when page is 0.
std::string pdfText(const std::filesystem::path& pdf, int page = 0);
// The same without the embedding marks (U+202A..U+202E) that pdftotext wraps
// right-to-left runs in; they are not part of the printed text.
std::string pdfPlainText(const std::filesystem::path& pdf, int page = 0);
int pdfPageCount(const std::filesystem::path& pdf);

// Words with their boxes in PDF points (pdftotext -bbox), in page order.
struct PdfWord {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
std::vector<PdfWord> pdfWords(const std::filesystem::path& pdf, int page);
// The first word equal to `text`; fails the calling test when there is none.
PdfWord findWord(const std::vector<PdfWord>& words, const std::string& text);

struct PdfFont {
  std::string name, type;
  bool embedded = false;
};
std::vector<PdfFont> pdfFonts(const std::filesystem::path& pdf);

struct PdfImage {
  int width = 0, height = 0;
  std::string encoding;  // "image" (pixels), "jpeg" (DCT stream)
};
std::vector<PdfImage> pdfImages(const std::filesystem::path& pdf);

// One page rasterised at `dpi` as a Cairo image (ARGB32 or RGB24).
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Raster = std::unique_ptr<cairo_surface_t, SurfaceFree>;
Raster rasterPage(const std::filesystem::path& pdf, int page, int dpi, const std::filesystem::path& workDir);

// Colour of one pixel as 0xRRGGBB.
unsigned pixel(cairo_surface_t* img, int x, int y);

// The symbols zbarimg decodes from a PNG file, each as its raw text.
std::vector<std::string> decodeQrCodes(const std::filesystem::path& png);

// Index of `needle` in `text`, or npos; for checking the order of texts.
std::size_t at(const std::string& text, const std::string& needle);

}  // namespace reporttest
