// Report engine throughput: a tabular report (50 rows by 6 columns a page,
// Arabic and English text, amounts, "Page N of M" in the footer) rendered to
// PDF by the engine, against a plain one-pass Pango/Cairo loop that draws the
// same cells on the same pages without the engine.
//
//   bench_report_pages [pages] [output-folder]
//
// pages defaults to 1000; CI runs it with a small number. Measures, in this
// order (peak memory only grows, so the first engine run's peak is its own):
//   - the engine drawing on every core the process may use, with its peak
//     resident memory (target: under 200 MB at 1,000 pages);
//   - the engine on one thread and the raw loop (one thread), with the
//     ratios: all cores / raw loop (target: at least 4 on 8 cores), all cores
//     / one thread (target under `taskset -c 0,1`: at least 1), and the size
//     of the all-cores PDF over the one-threaded one (target: at most 1.5);
//   - ten sessions printing pages/10 pages each at once, against one session
//     printing all the pages on every core (target: at most 2 times).
// Prints the figures, the targets, the cores the process may use, the load
// average (the machine may be shared) and the build type.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/report/Report.h"
#include "platform/report/Template.h"

#ifndef TALLORIX_BUILD_TYPE
#define TALLORIX_BUILD_TYPE "unknown"
#endif

using namespace report;

// Fontconfig keeps its configuration for the life of the process; the leak
// checker of a sanitizer build would fail the run for it at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr int kRowsPerPage = 50;
constexpr double kRowHeight = 19.5;  // px: exactly 50 rows fit between the headers and the footer
constexpr double kColumnLeft[] = {658, 578, 418, 198, 99, 0};
constexpr double kColumnWidth[] = {60, 80, 160, 220, 99, 99};
const char* kHeaders[] = {"No.", "التاريخ", "الحساب Account", "البيان Notes", "مدين Debit", "دائن Credit"};

const char* kAccounts[] = {"الصندوق الرئيسي", "Main bank account", "مصروفات إدارية وعمومية", "Sales revenue",
                           "العملاء - شركة النور", "Suppliers payable"};
const char* kNotes[] = {"قيد إثبات المبيعات النقدية", "Cash sales of the day", "سداد فاتورة رقم 1250 INV",
                        "Transfer to branch فرع جدة", "رواتب شهر مارس", "Bank charges"};

long peakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

ReportObject cell(double left, double width, std::string text, HAlign align, bool rtl, double height) {
  ReportObject o = ReportObject::make(ObjectKind::Memo);
  o.left = left;
  o.width = width;
  o.height = height;
  o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = true;
  o.frame.width = 0.5;
  Memo& m = *o.memo();
  m.text = std::move(text);
  m.align = align;
  m.rtl = rtl;
  m.wrap = false;
  m.font.size = 8;
  return o;
}

Band makeBand(BandKind kind, const char* name, double height) {
  Band b;
  b.kind = kind;
  b.name = name;
  b.height = height;
  return b;
}

Template makeTemplate() {
  Template t;
  t.name = "Bench";
  Band header = makeBand(BandKind::PageHeader, "PageHeader1", 20);
  ReportObject title = cell(0, 718, "[FirmName] — دفتر اليومية General journal", HAlign::Center, true, 20);
  title.frame = Frame{};
  title.memo()->font.bold = true;
  header.objects.push_back(title);
  t.bands.push_back(header);

  Band columns = makeBand(BandKind::ColumnHeader, "ColumnHeader1", 20);
  for (int c = 0; c < 6; ++c) {
    ReportObject h = cell(kColumnLeft[c], kColumnWidth[c], kHeaders[c], HAlign::Center, true, 20);
    h.memo()->font.bold = true;
    h.fill = Color{0xDD, 0xDD, 0xDD};
    columns.objects.push_back(h);
  }
  t.bands.push_back(columns);

  Band data = makeBand(BandKind::MasterData, "MasterData1", kRowHeight);
  data.dataSet = "db";
  data.objects.push_back(cell(kColumnLeft[0], kColumnWidth[0], "[db.No]", HAlign::Center, true, kRowHeight));
  ReportObject date = cell(kColumnLeft[1], kColumnWidth[1], "[db.Journal_date]", HAlign::Center, true, kRowHeight);
  date.memo()->format = DisplayFormat{DisplayFormat::Kind::Date, "yyyy/mm/dd"};
  data.objects.push_back(date);
  data.objects.push_back(cell(kColumnLeft[2], kColumnWidth[2], "[db.Account]", HAlign::Right, true, kRowHeight));
  data.objects.push_back(cell(kColumnLeft[3], kColumnWidth[3], "[db.Notes]", HAlign::Right, true, kRowHeight));
  for (int c = 4; c < 6; ++c) {
    ReportObject amount = cell(kColumnLeft[c], kColumnWidth[c], c == 4 ? "[db.Debits]" : "[db.Credits]",
                               HAlign::Right, false, kRowHeight);
    amount.memo()->format = DisplayFormat{DisplayFormat::Kind::Number, "#,##0.00"};
    amount.memo()->hideZeros = true;
    data.objects.push_back(amount);
  }
  t.bands.push_back(data);

  Band footer = makeBand(BandKind::PageFooter, "PageFooter1", 20);
  ReportObject pageNo = cell(0, 718, "Page [Page] of [TotalPages] — صفحة [Page] من [TotalPages]", HAlign::Center,
                             false, 20);
  pageNo.frame = Frame{};
  footer.objects.push_back(pageNo);
  t.bands.push_back(footer);
  return t;
}

TableDataSet makeData(int rows) {
  TableDataSet db({"No", "Journal_date", "Account", "Notes", "Debits", "Credits"});
  for (int i = 0; i < rows; ++i) {
    bool debit = i % 2 == 0;
    std::int64_t amount = 1234567 + static_cast<std::int64_t>(i) * 7919 % 100000000;
    db.addRow({Value::integer(i + 1), Value::intDate(20240101 + (i % 28)), Value::text(kAccounts[i % 6]),
               Value::text(kNotes[(i / 6) % 6]), debit ? Value::moneyUnits(amount) : Value::moneyUnits(0),
               debit ? Value::moneyUnits(0) : Value::moneyUnits(amount)});
  }
  return db;
}

// The same page drawn with nothing but Pango and Cairo.
struct RawCell {
  PangoLayout* layout;
  double left, width;
  bool right, center;
};

void rawFrame(cairo_t* cr, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.5);
  cairo_rectangle(cr, x, y, w, h);
  cairo_stroke(cr);
}

void rawText(cairo_t* cr, PangoLayout* l, const std::string& s, double x, double y, double w, bool right,
             bool center) {
  pango_layout_set_text(l, s.data(), static_cast<int>(s.size()));
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  double lw = static_cast<double>(logical.width) / PANGO_SCALE;
  double tx = right ? x + w - 2 - lw : center ? x + (w - lw) / 2 : x + 2;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, tx, y + 1);
  pango_cairo_show_layout(cr, l);
}

int rawLoop(const TableDataSet& db, const std::filesystem::path& file) {
  const double pageW = 210 * kPxPerMm, pageH = 297 * kPxPerMm, margin = 10 * kPxPerMm;
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), pageW * kPtPerPx, pageH * kPtPerPx);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_5);
  cairo_t* cr = cairo_create(surface);
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* ctx = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(ctx, 96);
  pango_context_set_base_dir(ctx, PANGO_DIRECTION_RTL);
  auto layout = [&](bool bold) {
    PangoLayout* l = pango_layout_new(ctx);
    pango_layout_set_auto_dir(l, FALSE);
    PangoFontDescription* fd = pango_font_description_from_string(
        bold ? "Noto Sans,Noto Naskh Arabic,DejaVu Sans Bold 8" : "Noto Sans,Noto Naskh Arabic,DejaVu Sans 8");
    pango_layout_set_font_description(l, fd);
    pango_font_description_free(fd);
    return l;
  };
  std::vector<PangoLayout*> cells;
  for (int c = 0; c < 6; ++c) cells.push_back(layout(false));
  PangoLayout* head = layout(true);
  PangoLayout* foot = layout(false);
  const int rows = static_cast<int>(db.rowCount());
  const int pages = (rows + kRowsPerPage - 1) / kRowsPerPage;
  for (int p = 0; p < pages; ++p) {
    cairo_save(cr);
    cairo_scale(cr, kPtPerPx, kPtPerPx);
    double y = margin;
    rawText(cr, head, "Al Noor Trading — دفتر اليومية General journal", margin, y, 718, false, true);
    y += 20;
    for (int c = 0; c < 6; ++c) {
      cairo_set_source_rgb(cr, 0xDD / 255.0, 0xDD / 255.0, 0xDD / 255.0);
      cairo_rectangle(cr, margin + kColumnLeft[c], y, kColumnWidth[c], 20);
      cairo_fill(cr);
      rawText(cr, head, kHeaders[c], margin + kColumnLeft[c], y, kColumnWidth[c], false, true);
      rawFrame(cr, margin + kColumnLeft[c], y, kColumnWidth[c], 20);
    }
    y += 20;
    for (int r = p * kRowsPerPage; r < std::min(rows, (p + 1) * kRowsPerPage); ++r) {
      std::string texts[6];
      texts[0] = displayText(db.value(r, 0));
      texts[1] = formatDate(db.value(r, 1), "yyyy/mm/dd");
      texts[2] = db.value(r, 2).asText();
      texts[3] = db.value(r, 3).asText();
      for (int c = 4; c < 6; ++c) {
        Value v = db.value(r, c);
        texts[c] = v.asMoney().units == 0 ? std::string() : formatNumber(v, "#,##0.00");
      }
      for (int c = 0; c < 6; ++c) {
        double x = margin + kColumnLeft[c];
        if (!texts[c].empty()) rawText(cr, cells[c], texts[c], x, y, kColumnWidth[c], c >= 2, c < 2);
        rawFrame(cr, x, y, kColumnWidth[c], kRowHeight);
      }
      y += kRowHeight;
    }
    std::string pageText = "Page " + std::to_string(p + 1) + " of " + std::to_string(pages) + " — صفحة " +
                           std::to_string(p + 1) + " من " + std::to_string(pages);
    rawText(cr, foot, pageText, margin, pageH - margin - 20, 718, false, true);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  for (auto* l : cells) g_object_unref(l);
  g_object_unref(head);
  g_object_unref(foot);
  g_object_unref(ctx);
  g_object_unref(map);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? pages : -1;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the whole process, user and system.
double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct EngineRun {
  RenderResult result;
  double seconds = 0;
  double cpu = 0;        // process CPU seconds while it ran
  double callerCpu = 0;  // of which on the calling thread (layout, joining)
  double megabytes = 0;
};

EngineRun runEngine(const TableDataSet& db, const std::filesystem::path& file, int threads) {
  Report report(makeTemplate());
  report.bindDataSet("db", db);
  report.setVariable("FirmName", Value::text("Al Noor Trading"));
  report.setThreads(threads);
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpuSeconds();
  double own0 = threadCpuSeconds();
  EngineRun run;
  run.result = report.renderPdf(file);
  run.seconds = secondsSince(t0);
  run.cpu = cpuSeconds() - c0;
  run.callerCpu = threadCpuSeconds() - own0;
  run.megabytes = std::filesystem::file_size(file) / 1e6;
  return run;
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (pages < 1) {
    std::fprintf(stderr, "usage: %s [pages] [output-folder]\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(::getpid());
  std::filesystem::path allFile = dir / ("bench-engine-all-" + tag + ".pdf");
  std::filesystem::path oneFile = dir / ("bench-engine-one-" + tag + ".pdf");
  std::filesystem::path rawFile = dir / ("bench-raw-" + tag + ".pdf");
  const double loadBefore = loadAverage();

  TableDataSet db = makeData(pages * kRowsPerPage);
  {
    // Fontconfig and the fonts load once per process; no run below pays for it.
    TableDataSet warm = makeData(kRowsPerPage);
    runEngine(warm, allFile, 1);
  }
  long rssData = peakRssKb();

  EngineRun all = runEngine(db, allFile, 0);
  long rssAll = peakRssKb();
  EngineRun one = runEngine(db, oneFile, 1);

  auto t0 = std::chrono::steady_clock::now();
  double rawCpu = cpuSeconds();
  int rawPages = rawLoop(db, rawFile);
  double rawSeconds = secondsSince(t0);
  rawCpu = cpuSeconds() - rawCpu;
  long rssRaw = peakRssKb();

  // Ten sessions at once, each with its own report and data.
  constexpr int kSessions = 10;
  const int sessionPages = std::max(1, pages / kSessions);
  std::vector<TableDataSet> sessionData;
  for (int s = 0; s < kSessions; ++s) sessionData.push_back(makeData(sessionPages * kRowsPerPage));
  std::vector<EngineRun> sessionRuns(kSessions);
  t0 = std::chrono::steady_clock::now();
  double sessionsCpu = cpuSeconds();
  {
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s)
      sessions.emplace_back([&, s] {
        auto file = dir / ("bench-session-" + std::to_string(s) + "-" + tag + ".pdf");
        sessionRuns[static_cast<std::size_t>(s)] = runEngine(sessionData[static_cast<std::size_t>(s)], file, 0);
        std::filesystem::remove(file);
      });
    for (auto& t : sessions) t.join();
  }
  double sessionsSeconds = secondsSince(t0);
  sessionsCpu = cpuSeconds() - sessionsCpu;
  bool sessionsWhole = true;
  for (const auto& r : sessionRuns) sessionsWhole = sessionsWhole && r.result.pages == sessionPages;

  double allPps = all.result.pages / all.seconds;
  double onePps = one.result.pages / one.seconds;
  double rawPps = rawPages / rawSeconds;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("report_pages: %d pages requested\n", pages);
  // CPU over wall time is how many cores the run actually got: on a shared
  // machine it can be far below the threads it ran.
  std::printf("engine, all cores: %d pages in %.3f s = %.1f pages/s on %d drawing threads, CPU %.2f s (%.1f cores "
              "busy), PDF %.1f MB\n",
              all.result.pages, all.seconds, allPps, all.result.threads, all.cpu, all.cpu / all.seconds, all.megabytes);
  std::printf("engine, one thread: %d pages in %.3f s = %.1f pages/s (two passes, page N of M), CPU %.2f s, PDF %.1f "
              "MB\n",
              one.result.pages, one.seconds, onePps, one.cpu, one.megabytes);
  std::printf("raw pango/cairo loop: %d pages in %.3f s = %.1f pages/s, PDF %.1f MB\n", rawPages, rawSeconds, rawPps,
              std::filesystem::file_size(rawFile) / 1e6);
  std::printf("engine one thread / raw: %.2f\n", onePps / rawPps);
  // What the run would take with every drawing thread on a core of its own:
  // the caller's share (layout and joining) cannot overlap with itself.
  const double idleSeconds = std::max(all.callerCpu, all.cpu / std::max(1, all.result.threads));
  std::printf("engine all cores, calling thread (layout, join): CPU %.2f s of %.2f s; with %d idle cores about %.2f s, "
              "%.1f x the raw loop's CPU %.2f s\n",
              all.callerCpu, all.cpu, all.result.threads, idleSeconds, rawCpu / idleSeconds, rawCpu);
  std::printf("engine all cores / raw: %.2f (target >= 4 on 8 cores: %s here on %d)\n", allPps / rawPps,
              usable >= 8 ? verdict(allPps / rawPps >= 4) : "not measurable", usable);
  std::printf("engine all cores / one thread: %.2f (target >= 1, e.g. under taskset -c 0,1: %s)\n", allPps / onePps,
              verdict(allPps / onePps >= 1));
  std::printf("PDF size all cores / one thread: %.2f (target <= 1.5: %s)\n", all.megabytes / one.megabytes,
              verdict(all.megabytes / one.megabytes <= 1.5));
  std::printf("peak RSS: %.1f MB with data, %.1f MB after engine on all cores (target < 200 MB: %s), %.1f MB after "
              "one thread and raw loop\n",
              rssData / 1024.0, rssAll / 1024.0, verdict(rssAll / 1024.0 < 200), rssRaw / 1024.0);
  std::printf("%d sessions x %d pages at once: %.3f s, CPU %.2f s (%.1f cores busy), %.2f x one session's %d pages on "
              "all cores (target <= 2: %s)%s\n",
              kSessions, sessionPages, sessionsSeconds, sessionsCpu, sessionsCpu / sessionsSeconds,
              sessionsSeconds / all.seconds, all.result.pages, verdict(sessionsSeconds / all.seconds <= 2),
              sessionsWhole ? "" : " PAGES MISSING");
  std::printf("cores: %u, usable by the process: %d, drawing pool: %d, load average %.2f before / %.2f after, build "
              "type: %s\n",
              std::thread::hardware_concurrency(), usable, drawThreadLimit(), loadBefore, loadAverage(),
              TALLORIX_BUILD_TYPE);
  std::filesystem::remove(allFile);
  std::filesystem::remove(oneFile);
  std::filesystem::remove(rawFile);
  bool ok = all.result.pages == rawPages && one.result.pages == rawPages && sessionsWhole;
  return ok ? 0 : 1;
}
