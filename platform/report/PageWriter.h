// Turning laid-out pages into the PDF file, on one thread or on several.
// Internal to platform/report; Report.cpp is its only user.
//
// The layout (Report.cpp) runs on the caller's thread: it calls the hooks and
// the value callback, evaluates every text and fixes the page breaks. What it
// hands over per page is a RecordedPage: the objects to draw with their boxes
// and final texts. Shaping the texts with Pango and drawing them with Cairo,
// most of a render's time, is what a PageWriter does, and what it may spread
// over threads, since one page's drawing does not depend on another's.
//
// How several threads make one file: each drawing thread writes its pages
// into a PDF document of its own (a piece), and the pieces are joined page by
// page into the report's file with qpdf. The other way, drawing each page into
// a Cairo recording surface on the threads and replaying the recordings into
// one PDF surface on the caller's thread, was measured first and rejected: the
// replay (the PDF surface's own work: content streams, compression, font
// subsets) alone took 0.43 of the time of drawing the pages directly, which
// would cap any number of threads at about twice one thread's speed. Joining
// with qpdf copies the already compressed page streams as they are: it took
// under 1% of the CPU samples of a profiled bench/report_pages run. A render
// has at most one piece per thread it may use, and each piece embeds its own
// subsets of the fonts, so the joined file holds at most that many subsets of
// a font (the file grew by a few per cent at 1,000 pages on 8 threads).
//
// Threads: drawing runs on one small pool for the whole process, shared by
// every render, with as many threads as the process may use cores
// (sched_getaffinity) and no more than setDrawThreadLimit allows. A render has
// at most that many page ranges queued or being drawn at once (fewer when
// Report::setThreads says so); the layout waits when it is that far ahead, so
// memory holds a few ranges of pages, never the report. Ranges from different
// renders are drawn in the order they were handed in, so ten sessions printing
// at once share the pool's threads instead of starting threads of their own.
//
// Invariants:
//   1. Every Pango and Cairo object is used by one thread at a time: a piece
//      (its PDF surface, font map, contexts, layouts and pictures) belongs to
//      the range being drawn into it; Cairo and Pango share only their
//      internally locked font caches across threads. That is the use the
//      libraries support: Pango documents its default PangoCairo font map as
//      per thread so that it can be used from several threads, and Cairo is
//      safe across threads as long as no context, surface or pattern is used
//      by two threads at once.
//   2. A report of fewer than kMinParallelPages pages, or one whose pages fit
//      in one range, is drawn on the caller's thread straight into the file.
//   3. Whatever fails (layout, drawing, joining), no file is left behind:
//      pieces are removed and so is the unfinished report file.
//   4. The joined file has the one-threaded file's pages in the same order,
//      with their texts and fonts, and its title; the engine writes no
//      bookmarks or links, so there are none to carry over.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/report/Canvas.h"
#include "platform/report/QrEncode.h"
#include "platform/report/Template.h"

namespace report {

// One object to draw. `obj` is the template's own definition, which no render
// changes: it gives the style (font, alignment, frame, fill, line, picture,
// code parameters); the box, the memo's text and the QR code's matrix are this
// print's.
struct DrawOp {
  const ReportObject* obj = nullptr;
  Box box;
  std::string text;
  std::shared_ptr<const QrMatrix> qr;
};

struct RecordedPage {
  int number = 0;  // 1-based, in the report
  std::vector<DrawOp> ops;
};

// What a page of the PDF needs besides its objects.
struct PdfPageSetup {
  double widthPx = 0, heightPx = 0;
  std::string title;
  std::filesystem::path reportsFolder;
};

// Draws recorded pages with one font map, one set of Pango contexts and one
// picture cache (one thread's worth).
class Painter {
public:
  explicit Painter(const std::filesystem::path& reportsFolder) : pictures_(reportsFolder) {}
  void paint(cairo_t* cr, const RecordedPage& page);

private:
  TextSystem fonts_;
  PictureCache pictures_;
  std::unordered_map<const ReportObject*, std::unique_ptr<MemoText>> memos_;
};

// Below this many pages a report is drawn on the caller's thread.
constexpr int kMinParallelPages = 4;

// Receives a render's pages in order and produces the file.
class PageWriter {
public:
  virtual ~PageWriter() = default;
  virtual void add(RecordedPage page) = 0;
  // Writes the complete file; throws ReportError. Returns how many threads drew.
  virtual int finish() = 0;
};

// A writer for one render of about `expectedPages` pages (0 when unknown until
// the end) into `file`, using at most `threads` drawing threads (0: as many as
// the process allows; 1: the caller's thread only).
std::unique_ptr<PageWriter> makePageWriter(const std::filesystem::path& file, const PdfPageSetup& setup,
                                           int expectedPages, int threads);

}  // namespace report
