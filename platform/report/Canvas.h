// Drawing for the report engine: the PDF surface, Pango text layouts, frames,
// lines, pictures and QR codes. Internal to platform/report; Report.cpp and
// PageWriter.cpp are its users.
//
// Units: every coordinate here is in px (1/96 inch); each page's context is
// scaled so that px land on PDF points (0.75 pt per px), and the Pango contexts
// use 96 dpi so that font sizes in points come out right.
//
// Invariants:
//   1. One TextSystem per thread of a render (the layout's, and each drawing
//      thread's): its font map and contexts are never shared between threads,
//      and text metrics are unhinted, so that measuring (on the layout's
//      thread) and drawing (on any thread) give the same heights.
//   2. Every Cairo, Pango and GLib object is owned by an RAII holder here.
#pragma once

#include <cairo.h>
#include <filesystem>
#include <map>
#include <memory>
#include <pango/pangocairo.h>
#include <string>

#include "platform/report/QrEncode.h"
#include "platform/report/Template.h"

namespace report {

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// Fonts and shaping for one render.
class TextSystem {
public:
  TextSystem();
  PangoContext* context(bool rtl) const { return rtl ? rtl_.get() : ltr_.get(); }

private:
  GPtr<PangoFontMap> fontMap_;
  GPtr<PangoContext> ltr_, rtl_;
};

// The Pango layout of one memo, set up once from the memo's font, alignment,
// reading order and width; its text changes from print to print.
class MemoText {
public:
  MemoText(const TextSystem& fonts, const Memo& memo, double widthPx);
  void setText(const std::string& text);
  // Height of the laid-out text in px (without gaps).
  double textHeight();
  // Draws the text into `box` (the memo's rectangle) with the memo's gaps and alignment.
  void draw(cairo_t* cr, const Box& box, const Memo& memo);

private:
  GPtr<PangoLayout> layout_;
  std::string text_;
  bool hasText_ = false;
  bool wrap_;
  double innerWidth_;
};

// A PDF 1.5 file written page by page.
class PdfSurface {
public:
  PdfSurface(const std::filesystem::path& file, double widthPx, double heightPx, const std::string& title);
  ~PdfSurface();
  PdfSurface(const PdfSurface&) = delete;
  PdfSurface& operator=(const PdfSurface&) = delete;
  // The drawing context of a new page, scaled to px.
  cairo_t* beginPage();
  void endPage();
  // Completes the file; throws ReportError when it could not be written.
  void finish();

private:
  std::string file_;
  SurfacePtr surface_;
  cairo_t* cr_ = nullptr;
};

void fillBox(cairo_t* cr, const Box& box, Color color);
void drawFrame(cairo_t* cr, const Box& box, const Frame& frame);
void drawLine(cairo_t* cr, double x1, double y1, double x2, double y2, const Line& line);
// The code's dark modules as one filled path of squares, pixelSize px each,
// after `margin` modules of blank border.
void drawQr(cairo_t* cr, const QrMatrix& m, double x, double y, int pixelSize, int margin);

// Pictures of the reports folder, decoded once per render and drawn from then
// on from the same surface (so the PDF holds each picture once).
class PictureCache {
public:
  explicit PictureCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Throws ReportError when the file is outside the folder, missing, or not a
  // PNG or JPEG picture.
  cairo_surface_t* get(const std::string& file);

private:
  std::filesystem::path folder_;
  std::map<std::string, SurfacePtr> surfaces_;
};

void drawPicture(cairo_t* cr, cairo_surface_t* picture, const Box& box, PictureScale scale);

}  // namespace report
