// Cairo and Pango drawing for the report engine; see Canvas.h.
#include "platform/report/Canvas.h"

#include <cairo-pdf.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <vector>

#include "platform/report/Value.h"

namespace report {

namespace {

// Families tried in order for every memo: the memo's own, then Arabic, Latin
// and a wide fallback, so that mixed Arabic and English text always has glyphs.
constexpr const char* kFallbackFamilies = "Noto Naskh Arabic,Noto Sans,DejaVu Sans";

// Cairo takes channels from 0 to 1, so each colour byte is divided by 255.0; integer division
// would turn everything below 255 into 0.
void setColor(cairo_t* cr, Color c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

// Dash lengths scale with the pen: at width 2 a dash is 6 on and 4 off. Widths that are not
// positive count as 1, since Cairo rejects a dash array of zeros. Other styles clear the pattern,
// so a previous one cannot leak in.
void setDash(cairo_t* cr, LineStyle style, double width) {
  double w = width > 0 ? width : 1;
  if (style == LineStyle::Dash) {
    double d[] = {3 * w, 2 * w};
    cairo_set_dash(cr, d, 2, 0);
  } else if (style == LineStyle::Dot) {
    double d[] = {w, w};
    cairo_set_dash(cr, d, 2, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// At 96 dpi a 9 point font is 12 units high, which keeps text in the same pixel units as the
// boxes. Hinting and glyph rounding are off so that line widths and breaks do not depend on the
// output scale. The context keeps its own copy of the font options, so they are destroyed here.
GPtr<PangoContext> makeContext(PangoFontMap* map, PangoDirection dir) {
  GPtr<PangoContext> ctx(pango_font_map_create_context(map));
  pango_cairo_context_set_resolution(ctx.get(), 96);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx.get(), opts);
  cairo_font_options_destroy(opts);
  pango_context_set_round_glyph_positions(ctx.get(), FALSE);
  pango_context_set_base_dir(ctx.get(), dir);
  return ctx;
}

// Cairo's PNG reader calls this repeatedly; the closure pairs the whole file with the offset
// reached so far. A request past the end fails without copying anything, so a truncated file
// becomes a read error.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<std::pair<const std::string*, std::size_t>*>(closure);
  if (src->second + length > src->first->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, src->first->data() + src->second, length);
  src->second += length;
  return CAIRO_STATUS_SUCCESS;
}

// mgr must stay the first member: libjpeg only knows the address of mgr, and jpegErrorExit casts
// that address back to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. It must not return, because libjpeg
// does not expect to continue after a fatal error.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Decodes a JPEG into a new image surface, or returns null. Plain C-style
// code: libjpeg reports errors by longjmp, which must not cross C++ objects.
cairo_surface_t* decodeJpeg(const unsigned char* bytes, unsigned long size, int* components) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // volatile because it is assigned after setjmp and read after a longjmp; otherwise the error
  // branch could see a stale value and leak the surface.
  cairo_surface_t* volatile surface = nullptr;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  // Errors raised by the libjpeg calls below land here, including one in the middle of the pixel
  // rows, so both the decoder and a partly filled surface are released.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes, size);
  jpeg_read_header(&cinfo, TRUE);
  *components = cinfo.num_components;
  // libjpeg converts YCCK to CMYK but neither of them to RGB, so these files are decoded as CMYK
  // and converted below. Both output formats use 4 bytes per pixel, which lets rows be decoded
  // straight into the surface. BGRX is the byte order of Cairo's RGB24 on little-endian machines.
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  // The output size is checked before the surface is allocated, so a small file that declares huge
  // dimensions does not claim the memory. This return bypasses the setjmp branch and has to
  // destroy the decoder itself.
  if (cinfo.output_width > 20000 || cinfo.output_height > 20000) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(cinfo.output_width),
                                       static_cast<int>(cinfo.output_height));
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Rows are stepped by Cairo's stride, which may be larger than 4 * width.
    unsigned char* row = data + static_cast<std::size_t>(cinfo.output_scanline) * stride;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cmyk) {
      // Adobe writes CMYK JPEGs inverted; turn each pixel into BGRX in place.
      for (unsigned x = 0; x < cinfo.output_width; ++x) {
        unsigned char* p = row + 4 * x;
        // All four samples are read first because the results overwrite the same bytes. Inverted
        // values mean 255 is no ink: c = 255 with k = 255 gives red 255, while c = 128 with k =
        // 128 gives 128 * 128 / 255 = 64. Blue comes from yellow and is stored first.
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = static_cast<unsigned char>(y * k / 255);
        p[1] = static_cast<unsigned char>(m * k / 255);
        p[2] = static_cast<unsigned char>(c * k / 255);
        p[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // The pixels were written behind Cairo's back; this makes it drop anything it cached about the
  // surface.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Matches Cairo's destroy callback. It receives the std::string object itself, not its character
// data.
void freeBytes(void* p) { delete static_cast<std::string*>(p); }

// Text for Pango and Cairo must be valid UTF-8 without NUL; data need not be.
// Each byte that does not start a valid sequence (and each NUL) becomes U+FFFD.
bool needsRepair(std::string_view s) {
  const char* end = nullptr;
  return !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), &end) || end != s.data() + s.size();
}

// Copies the valid stretch, substitutes one bad byte and resumes at the next. For "a", 0xFF, "b"
// the first pass copies "a" and adds U+FFFD, and the second copies "b" and stops. A sequence cut
// off after two bytes yields two replacement characters.
std::string repairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  const char* p = s.data();
  const char* end = s.data() + s.size();
  while (p < end) {
    const char* stop = nullptr;
    g_utf8_validate(p, end - p, &stop);
    out.append(p, stop);
    if (stop >= end) break;
    out += "\xEF\xBF\xBD";
    p = stop + 1;
  }
  return out;
}

// Draws one run's glyphs left to right, each glyph group tied to its text as
// one cluster. Cairo's own order for right-to-left runs is logical, with the
// pen stepping backwards; text extractors then lose letters whose glyphs
// overlap (the alef of a Naskh lam-alef has no width of its own) and break
// words. In visual order every glyph maps to its letters through the font's
// ToUnicode table and extractors reorder the run themselves.
struct RunScratch {
  // These buffers are refilled by showRun for each run; one instance serves a whole layout so that
  // their memory is reused.
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string text;
  std::vector<int> starts;
  std::vector<char> seen;
};

// Walks the glyphs in visual order, groups neighbours with the same log_clusters value, and emits
// the text in that same order. x and baseline are in user units, while Pango's glyph metrics are
// divided by PANGO_SCALE.
void showRun(cairo_t* cr, const char* layoutText, PangoLayoutRun* run, double x, double baseline, RunScratch& s) {
  auto& glyphs = s.glyphs;
  auto& clusters = s.clusters;
  auto& text = s.text;
  auto& starts = s.starts;
  PangoGlyphString* gs = run->glyphs;
  const char* utf8 = layoutText + run->item->offset;
  const int len = run->item->length;
  const int n = gs->num_glyphs;
  glyphs.clear();
  clusters.clear();
  text.clear();
  // The sorted, distinct cluster starts give each cluster's byte length even when a right-to-left
  // run lists them backwards. With log_clusters 4, 2, 0 and length 6, the starts are 0, 2, 4:
  // cluster 4 ends at 6 and cluster 2 ends at 4.
  starts.assign(gs->log_clusters, gs->log_clusters + n);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  auto clusterEnd = [&](int start) {
    auto it = std::upper_bound(starts.begin(), starts.end(), start);
    return it == starts.end() ? len : *it;
  };
  s.seen.assign(static_cast<std::size_t>(len) + 1, 0);
  double gx = x;
  for (int i = 0; i < n;) {
    const int start = gs->log_clusters[i];
    int glyphCount = 0;
    for (; i < n && gs->log_clusters[i] == start; ++i) {
      const PangoGlyphInfo& g = gs->glyphs[i];
      // Empty glyphs and glyphs missing from the font are not drawn, but their width still
      // advances the pen below, so what follows keeps its place.
      if (g.glyph != PANGO_GLYPH_EMPTY && !(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
        glyphs.push_back(cairo_glyph_t{g.glyph, gx + static_cast<double>(g.geometry.x_offset) / PANGO_SCALE,
                                       baseline + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
        ++glyphCount;
      }
      gx += static_cast<double>(g.geometry.width) / PANGO_SCALE;
    }
    // A cluster whose glyphs come in two pieces gives its text to the first.
    int bytes = clusterEnd(start) - start;
    // Giving the bytes out twice would duplicate letters in extracted text; the second piece
    // becomes a cluster with glyphs and zero bytes.
    if (s.seen[static_cast<std::size_t>(start)]) bytes = 0;
    s.seen[static_cast<std::size_t>(start)] = 1;
    // Cairo rejects a cluster that has neither bytes nor glyphs, and that error would stick to the
    // whole context.
    if (bytes == 0 && glyphCount == 0) continue;
    text.append(utf8 + start, static_cast<std::size_t>(bytes));
    clusters.push_back(cairo_text_cluster_t{bytes, glyphCount});
  }
  if (glyphs.empty()) return;
  // Set for every run, because font fallback can give neighbouring runs different fonts. The zero
  // cluster flag below says that glyphs and text advance in the same direction, which holds
  // because both were built in visual order.
  cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
  cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(), static_cast<int>(glyphs.size()),
                         clusters.data(), static_cast<int>(clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
}

// Draws a layout with its top-left corner at (x, y); underlines each run when asked.
void showLayout(cairo_t* cr, PangoLayout* layout, double x, double y, bool underline) {
  const char* text = pango_layout_get_text(layout);
  RunScratch scratch;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    // A null run marks the end of a line. In a do-while loop, continue still evaluates the
    // condition, so the iterator moves on.
    if (!run) continue;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(it, nullptr, &logical);
    double rx = x + static_cast<double>(logical.x) / PANGO_SCALE;
    double baseline = y + static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    showRun(cr, text, run, rx, baseline, scratch);
    if (underline && logical.width > 0) {
      // Metrics come from the run's own font, so the underline can differ between fallback fonts.
      // Pango gives the position as a height above the baseline, normally negative: -1.5 puts the
      // bar's top at baseline + 1.5.
      PangoFontMetrics* fm = pango_font_get_metrics(run->item->analysis.font, nullptr);
      double pos = static_cast<double>(pango_font_metrics_get_underline_position(fm)) / PANGO_SCALE;
      double thick = static_cast<double>(pango_font_metrics_get_underline_thickness(fm)) / PANGO_SCALE;
      pango_font_metrics_unref(fm);
      cairo_rectangle(cr, rx, baseline - pos, static_cast<double>(logical.width) / PANGO_SCALE, thick > 0 ? thick : 1);
      cairo_fill(cr);
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
}

}  // namespace

// Both contexts share one font map and differ only in base direction; a memo's rtl flag selects
// between them.
TextSystem::TextSystem() : fontMap_(pango_cairo_font_map_new()) {
  ltr_ = makeContext(fontMap_.get(), PANGO_DIRECTION_LTR);
  rtl_ = makeContext(fontMap_.get(), PANGO_DIRECTION_RTL);
}

// Fixes everything about the layout except its text, so one MemoText can be given many texts
// through setText. The font, gap, alignment and wrapping settings are read here, and later changes
// to them in the memo do not restyle the layout.
MemoText::MemoText(const TextSystem& fonts, const Memo& memo, double widthPx)
    : layout_(pango_layout_new(fonts.context(memo.rtl))), wrap_(memo.wrap) {
  PangoLayout* l = layout_.get();
  // With automatic direction on, Pango would take a paragraph's direction from its first strong
  // letter and override the context's base direction.
  pango_layout_set_auto_dir(l, FALSE);
  std::string families = memo.font.family + "," + kFallbackFamilies;
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, families.c_str());
  // Pango sizes are integers in 1/1024 point; adding 0.5 rounds instead of truncating, so 8.7
  // points becomes 8909 and not 8908.
  pango_font_description_set_size(fd, static_cast<int>(memo.font.size * PANGO_SCALE + 0.5));
  pango_font_description_set_weight(fd, memo.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(fd, memo.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(l, fd);
  pango_font_description_free(fd);
  // Clamped because Pango reads a negative width of -1 as "no width". A 10 px memo with 6 px gaps
  // gets 0, not -2.
  innerWidth_ = std::max(0.0, widthPx - 2 * memo.gapX);
  PangoAlignment align = PANGO_ALIGN_LEFT;
  switch (memo.align) {
    case HAlign::Left: align = PANGO_ALIGN_LEFT; break;
    case HAlign::Center: align = PANGO_ALIGN_CENTER; break;
    case HAlign::Right: align = PANGO_ALIGN_RIGHT; break;
    case HAlign::Justify:
      // The last line of a justified paragraph starts at its reading side.
      align = memo.rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
      pango_layout_set_justify(l, TRUE);
      break;
  }
  pango_layout_set_alignment(l, align);
  if (wrap_) {
    pango_layout_set_width(l, static_cast<int>(innerWidth_ * PANGO_SCALE));
    // Breaks between words where possible and inside a word only when it does not fit on a line by
    // itself.
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(l, -1);
  }
}

// Setting the same text again keeps the layout that Pango has already computed. hasText_ lets a
// first empty text through. text_ holds the unrepaired original, so a repeated malformed value
// also compares equal.
void MemoText::setText(const std::string& text) {
  if (hasText_ && text == text_) return;
  text_ = text;
  hasText_ = true;
  if (needsRepair(text_)) {
    std::string repaired = repairUtf8(text_);
    pango_layout_set_text(layout_.get(), repaired.data(), static_cast<int>(repaired.size()));
  } else {
    pango_layout_set_text(layout_.get(), text_.data(), static_cast<int>(text_.size()));
  }
}

// Height in pixels without the vertical gaps. Empty text is handled apart because Pango reports a
// full line height for an empty layout.
double MemoText::textHeight() {
  if (text_.empty()) return 0;
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

// Places the text set by the last setText call within the box. A wrapped layout already aligns its
// lines inside innerWidth_, so its left edge simply goes at the gap; only an unwrapped block has
// to be positioned here.
void MemoText::draw(cairo_t* cr, const Box& box, const Memo& memo) {
  if (text_.empty()) return;
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  double lx = static_cast<double>(logical.x) / PANGO_SCALE;
  double lw = static_cast<double>(logical.width) / PANGO_SCALE;
  double lh = static_cast<double>(logical.height) / PANGO_SCALE;
  double x = box.x + memo.gapX;
  if (!wrap_) {
    // Without a layout width Pango aligns lines among themselves; place the block.
    HAlign a = memo.align == HAlign::Justify ? (memo.rtl ? HAlign::Right : HAlign::Left) : memo.align;
    // With box.x = 10, box.w = 100, gapX = 2 and a text 30 wide, the block starts at 78 and ends 2
    // short of the right edge.
    if (a == HAlign::Right) x = box.x + box.w - memo.gapX - lw;
    else if (a == HAlign::Center) x = box.x + (box.w - lw) / 2;
    // The logical rectangle need not begin at 0, so its own offset is taken off to put its left
    // edge at x.
    x -= lx;
  }
  double y = box.y + memo.gapY;
  // Centring uses the full box height and ignores gapY. Text taller than the box gets a y above
  // its top, so the clip below trims both ends equally.
  if (memo.valign == VAlign::Center) y = box.y + (box.h - lh) / 2;
  else if (memo.valign == VAlign::Bottom) y = box.y + box.h - memo.gapY - lh;
  // The 0.01 slack keeps rounding noise from counting as overflow. Clipping happens only when
  // needed and uses the whole box, so overflowing text may still run into the gaps.
  bool overflow = lh > box.h - 2 * memo.gapY + 0.01 || (!wrap_ && lw > innerWidth_ + 0.01);
  if (overflow) {
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
  }
  setColor(cr, memo.font.color);
  showLayout(cr, layout_.get(), x, y, memo.font.underline);
  if (overflow) cairo_restore(cr);
}

// PDF surfaces are measured in points, hence the kPtPerPx factor. Cairo reports failure through an
// error surface and not a null pointer, so the status must be checked before the surface is used.
PdfSurface::PdfSurface(const std::filesystem::path& file, double widthPx, double heightPx, const std::string& title)
    : file_(file.string()),
      surface_(cairo_pdf_surface_create(file_.c_str(), widthPx * kPtPerPx, heightPx * kPtPerPx)) {
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
    throw ReportError("cannot write the PDF file " + file_);
  cairo_pdf_surface_restrict_to_version(surface_.get(), CAIRO_PDF_VERSION_1_5);
  if (!title.empty()) cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, "tallorix");
  cr_ = cairo_create(surface_.get());
}

// finish() clears cr_, so the context is not destroyed twice. When finish() was never called, a
// write error goes unreported, since nothing here checks the status.
PdfSurface::~PdfSurface() {
  if (cr_) cairo_destroy(cr_);
}

// Everything drawn on the returned context is in pixels. Each call needs a matching endPage();
// without its restore, the next page would be scaled twice.
cairo_t* PdfSurface::beginPage() {
  cairo_save(cr_);
  cairo_scale(cr_, kPtPerPx, kPtPerPx);
  return cr_;
}

// The restore drops the pixel scale along with any clip or other state left by the page's drawing,
// then the page is emitted.
void PdfSurface::endPage() {
  cairo_restore(cr_);
  cairo_show_page(cr_);
}

// The context's status is read before the context is destroyed, as drawing errors are kept there.
// Finishing the surface writes out the rest of the file, so failures such as a full disk show up
// only in the status read afterwards. The first error found is the one reported, and no page can
// be started after this call.
void PdfSurface::finish() {
  cairo_status_t st = cairo_status(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_.get());
  if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surface_.get());
  if (st != CAIRO_STATUS_SUCCESS)
    throw ReportError("cannot write the PDF file " + file_ + ": " + cairo_status_to_string(st));
}

void fillBox(cairo_t* cr, const Box& box, Color color) {
  setColor(cr, color);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_fill(cr);
}

// Strokes are centred on the box edge, so half of the width falls outside the box. The negated
// comparison also turns away a NaN width.
void drawFrame(cairo_t* cr, const Box& b, const Frame& f) {
  if (!f.any() || !(f.width > 0)) return;
  setColor(cr, f.color);
  cairo_set_line_width(cr, f.width);
  setDash(cr, f.style, f.width);
  // Square caps extend a solid side by half the width at each end, so sides drawn separately fill
  // the corner where they meet.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  // A complete solid frame is one closed path with properly joined corners; other frames draw each
  // requested side on its own.
  if (f.left && f.top && f.right && f.bottom && f.style == LineStyle::Solid) {
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  } else {
    if (f.top) {
      cairo_move_to(cr, b.x, b.y);
      cairo_line_to(cr, b.x + b.w, b.y);
    }
    if (f.bottom) {
      cairo_move_to(cr, b.x, b.y + b.h);
      cairo_line_to(cr, b.x + b.w, b.y + b.h);
    }
    if (f.left) {
      cairo_move_to(cr, b.x, b.y);
      cairo_line_to(cr, b.x, b.y + b.h);
    }
    if (f.right) {
      cairo_move_to(cr, b.x + b.w, b.y);
      cairo_line_to(cr, b.x + b.w, b.y + b.h);
    }
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Butt caps make the line end exactly at the given points, unlike the sides of a frame.
void drawLine(cairo_t* cr, double x1, double y1, double x2, double y2, const Line& line) {
  if (!(line.lineWidth > 0)) return;
  setColor(cr, line.color);
  cairo_set_line_width(cr, line.lineWidth);
  setDash(cr, line.style, line.lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The margin counts modules, not pixels, and neither it nor the light modules are painted, so the
// background must already be light.
void drawQr(cairo_t* cr, const QrMatrix& m, double x, double y, int pixelSize, int margin) {
  cairo_save(cr);
  // Square module edges: no smoothing where two modules meet.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double px = pixelSize;
  for (int row = 0; row < m.size; ++row) {
    int col = 0;
    while (col < m.size) {
      if (!m.isDark(col, row)) {
        ++col;
        continue;
      }
      int run = col;
      while (run < m.size && m.isDark(run, row)) ++run;
      // Neighbouring dark modules in a row become one rectangle, which keeps the path short. Dark
      // columns 2 to 4 with pixelSize 3 and margin 4 give an offset of (4 + 2) * 3 = 18 and a
      // width of 9.
      cairo_rectangle(cr, x + (margin + col) * px, y + (margin + row) * px, (run - col) * px, px);
      col = run;
    }
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Returns a pointer that the cache continues to own; callers must not destroy it. The key is the
// name exactly as passed, so two spellings of one path are loaded twice. Failures throw before
// anything is stored, so a later call tries again.
cairo_surface_t* PictureCache::get(const std::string& file) {
  auto it = surfaces_.find(file);
  if (it != surfaces_.end()) return it->second.get();
  namespace fs = std::filesystem;
  std::error_code ec;
  if (folder_.empty()) throw ReportError("picture \"" + file + "\": no reports folder was given");
  fs::path folder = fs::weakly_canonical(folder_, ec);
  // Both paths are resolved first, so ".." and symbolic links count by where they lead. With
  // folder /r, the name "../x.png" resolves to /x.png, whose relative form starts with ".." and is
  // refused. An absolute name replaces the folder in the join and must pass the same test.
  fs::path path = fs::weakly_canonical(folder_ / fs::path(file), ec);
  auto rel = path.lexically_relative(folder);
  if (ec || rel.empty() || *rel.begin() == ".." || rel.is_absolute())
    throw ReportError("picture \"" + file + "\" is outside the reports folder");
  if (!fs::is_regular_file(path, ec)) throw ReportError("picture \"" + file + "\" is not in the reports folder");
  // Exactly 32 MiB is still accepted. If the size cannot be read, file_size returns the largest
  // value, so that case is refused here too.
  if (fs::file_size(path, ec) > 32u * 1024 * 1024) throw ReportError("picture \"" + file + "\" is too large");
  // Held on the heap because a JPEG's bytes may have to outlive this function, attached to the
  // surface.
  auto bytes = std::make_unique<std::string>();
  {
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw ReportError("picture \"" + file + "\" cannot be read");
  }
  SurfacePtr surface;
  const std::string& b = *bytes;
  // The format is decided by the leading bytes, so a wrong file extension does not matter.
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    std::pair<const std::string*, std::size_t> src{&b, 0};
    surface.reset(cairo_image_surface_create_from_png_stream(readBytes, &src));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      throw ReportError("picture \"" + file + "\" is not a readable PNG file");
  } else if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
    int components = 0;
    surface.reset(decodeJpeg(reinterpret_cast<const unsigned char*>(b.data()), b.size(), &components));
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      throw ReportError("picture \"" + file + "\" is not a readable JPEG file");
    // Other component counts, such as CMYK, stay as the converted pixels. For grey and
    // three-component files the bytes pass to Cairo, which calls freeBytes when it drops them; if
    // attaching fails, ownership stays here and they are deleted. After that b may dangle, so it
    // must not be used below this block.
    if (components == 1 || components == 3) {
      // The PDF can carry the JPEG stream itself instead of re-compressed pixels.
      auto* held = bytes.release();
      if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
                                      reinterpret_cast<const unsigned char*>(held->data()), held->size(), freeBytes,
                                      held) != CAIRO_STATUS_SUCCESS)
        delete held;
    }
  } else {
    throw ReportError("picture \"" + file + "\" is neither PNG nor JPEG");
  }
  // Taken before the move, which leaves surface empty.
  cairo_surface_t* raw = surface.get();
  surfaces_.emplace(file, std::move(surface));
  return raw;
}

// Stretch fills the box and may distort, while Fit keeps the proportions and centres: a 200 x 100
// picture in a 100 x 100 box is scaled by 0.5 and moved down 25. Any other scale draws one image
// pixel per unit from the top-left corner and clips the excess.
void drawPicture(cairo_t* cr, cairo_surface_t* picture, const Box& box, PictureScale scale) {
  double iw = cairo_image_surface_get_width(picture);
  double ih = cairo_image_surface_get_height(picture);
  if (iw <= 0 || ih <= 0 || box.w <= 0 || box.h <= 0) return;
  double sx = 1, sy = 1, ox = box.x, oy = box.y;
  if (scale == PictureScale::Stretch) {
    sx = box.w / iw;
    sy = box.h / ih;
  } else if (scale == PictureScale::Fit) {
    sx = sy = std::min(box.w / iw, box.h / ih);
    ox = box.x + (box.w - iw * sx) / 2;
    oy = box.y + (box.h - ih * sy) / 2;
  }
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  // Translating before scaling keeps the offset in box units; the other order would multiply it by
  // the picture's scale.
  cairo_translate(cr, ox, oy);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace report
