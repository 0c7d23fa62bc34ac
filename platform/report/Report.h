// A report: a template with its datasets, variables and callbacks bound, laid
// out page by page and written to a PDF file.
//
// Use:
//   report::Report r(report::loadTemplateFile(dir / "Rep402.xml"));
//   r.setReportsFolder(dir);                      // where pictures are found
//   r.setVariable("FirmName", Value::text(name));  // literal, never evaluated
//   r.bindDataSet("db1", journals);                // must outlive renderPdf
//   r.setBeforePrint([&](report::PrintObject& o) { ... });
//   r.setValueCallback([&](std::string_view name) -> std::optional<Value> { ... });
//   r.renderPdf(cacheDir / "R-101502.123.pdf");
//
// Rendering lays out one page at a time. When a text uses TotalPages it runs
// twice: the first pass only counts pages (and measures the memos that
// stretch), the second fixes every page's texts and hands the pages over to be
// drawn. Hooks and the value callback run in both passes, always on the
// caller's thread; PrintObject::isFinalPass tells the passes apart. Drawing
// (Pango shaping and the PDF) may run on the process's shared drawing threads,
// a few ranges of pages at a time (see PageWriter.h); the file is the same as
// one thread's in text, page order and fonts.
//
// Invariants:
//   1. Each render starts from the template given to the constructor: what a
//      hook changes (texts, tags) lasts until the end of that render only.
//   2. Texts from data, variables, callbacks and PrintObject::setText are
//      printed as they are; only template texts (and setExpressionText) are
//      parsed for [expressions].
//   3. A Report is used by one thread at a time; separate Reports may render
//      on separate threads.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/report/DataSet.h"
#include "platform/report/Template.h"
#include "platform/report/Value.h"

namespace report {

class Run;
struct ObjState;

// What the before-print hook sees of the object about to print. Changes last
// for the rest of the render, so "fill once, then set the tag to 0" keeps the
// filled text on later pages.
class PrintObject {
public:
  const std::string& name() const;
  ObjectKind kind() const;
  const std::string& bandName() const;
  int tag() const;
  void setTag(int tag);
  bool isVisible() const;
  void setVisible(bool visible);
  // A memo's text (with its [expressions] unless it was set literally) or a QR
  // code's text; empty for other objects.
  const std::string& text() const;
  // Replaces the text; it prints exactly as given. For memos and QR codes.
  void setText(std::string text);
  // Replaces a memo's text with one that is parsed for [expressions] (no
  // aggregates); throws ReportError when it does not parse.
  void setExpressionText(std::string text);
  // The current row's value of a bound dataset's field (null before the first
  // row or on an empty detail); throws ReportError for unknown names.
  Value fieldValue(std::string_view dataSet, std::string_view field) const;
  int page() const;
  bool isFinalPass() const;

private:
  friend class Run;
  PrintObject(Run& run, ObjState& obj) : run_(run), obj_(obj) {}
  Run& run_;
  ObjState& obj_;
};

using BeforePrintHook = std::function<void(PrintObject&)>;
// Answers a bare name that is neither a variable nor a built-in name; nullopt
// means unknown, which stops the render with a ReportError.
using ValueCallback = std::function<std::optional<Value>(std::string_view name)>;

// The process-wide cap on the threads that draw reports, shared by every
// render of the process: 0, the default, means every core the process may use
// (sched_getaffinity). The pool of drawing threads takes its size from it when
// the first render draws on several threads, so set it at program start; a
// cap of 1 keeps every report on its caller's thread from then on.
void setDrawThreadLimit(int threads);
// The cores the process may use, capped by setDrawThreadLimit.
int drawThreadLimit();

struct RenderResult {
  int pages = 0;
  int threads = 1;  // how many threads drew the pages
};

class Report {
public:
  // Throws ReportError when validateTemplate finds a fault.
  explicit Report(Template t);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  const Template& templ() const { return template_; }

  // Sets (or adds) a variable; names are matched without regard to case.
  void setVariable(std::string_view name, Value value);
  // Binds a dataset by the name the template uses; it must outlive renderPdf.
  void bindDataSet(std::string_view name, const DataSet& data);
  void setBeforePrint(BeforePrintHook hook) { hook_ = std::move(hook); }
  void setValueCallback(ValueCallback cb) { callback_ = std::move(cb); }
  // The folder that pictures are read from (the template's reports folder).
  void setReportsFolder(std::filesystem::path folder) { reportsFolder_ = std::move(folder); }
  // The moment that Date and Now give; the local clock when not set.
  void setNow(DateTime now) { now_ = now; }
  // At most this many threads draw the pages (0, the default: as many as the
  // process allows, see setDrawThreadLimit; 1: the caller's thread only).
  void setThreads(int threads) { threads_ = threads < 0 ? 0 : threads; }

  // Lays out and writes the PDF. Throws ReportError; a failure while drawing
  // removes the unfinished file.
  RenderResult renderPdf(const std::filesystem::path& file);

  // During a render (from the hook or the value callback): the current row's
  // value of a dataset field. Throws ReportError outside a render.
  Value currentValue(std::string_view dataSet, std::string_view field) const;

private:
  friend class Run;
  Template template_;
  std::map<std::string, Value> variables_;  // by lower-case name
  std::map<std::string, const DataSet*> dataSets_;  // by lower-case name
  BeforePrintHook hook_;
  ValueCallback callback_;
  std::filesystem::path reportsFolder_;
  std::optional<DateTime> now_;
  int threads_ = 0;
  Run* active_ = nullptr;
};

}  // namespace report
