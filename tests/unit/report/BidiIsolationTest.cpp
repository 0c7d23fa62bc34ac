// Left-to-right values inside right-to-left memos: after Arabic letters the
// bidi algorithm reads "31-12-2024" as Arabic numbers that the hyphens do not
// join and prints "2024-12-31". The engine isolates every value it places in
// a memo, so dates and numbers keep their own order; a memo that prints the
// same text literally shows the fault the isolation prevents. Oracles:
// pdftotext for the text, a pdftoppm raster for what a reader sees.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/session/FirmYear.h"
#include "platform/report/Bidi.h"
#include "tests/unit/report/ReportTestSupport.h"

namespace {

using namespace report;
using namespace reporttest;

using BidiIsolation = ReportRender;

constexpr int kBidiDpi = 200;

// The ink of each pixel column of a word (its box from pdftotext, in PDF
// points), from the word's first inked column: the word's look, which a
// reordering changes.
std::vector<int> inkProfile(cairo_surface_t* img, const PdfWord& box) {
  const double s = kBidiDpi / 72.0;
  const int x0 = static_cast<int>(box.xMin * s) - 2, x1 = static_cast<int>(box.xMax * s) + 2;
  const int y0 = static_cast<int>(box.yMin * s), y1 = static_cast<int>(box.yMax * s) + 1;
  std::vector<int> columns;
  for (int x = x0; x < x1; ++x) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      const unsigned p = pixel(img, x, y);
      n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 128;
    }
    if (n > 0 || !columns.empty()) columns.push_back(n);
  }
  return columns;
}

// How far two profiles differ, as a share of the first one's ink: columns
// summed in fours, so that a glyph drawn a fraction of a pixel apart still
// matches, and the best of a few shifts.
double profileDistance(const std::vector<int>& a, const std::vector<int>& b) {
  auto binned = [](const std::vector<int>& p) {
    std::vector<int> out((p.size() + 3) / 4);
    for (std::size_t i = 0; i < p.size(); ++i) out[i / 4] += p[i];
    return out;
  };
  const std::vector<int> x = binned(a), y = binned(b);
  long ink = 0;
  for (int v : x) ink += v;
  double best = 1.0;
  for (int shift = -1; shift <= 1; ++shift) {
    long diff = 0;
    for (long i = 0; i < static_cast<long>(std::max(x.size(), y.size())); ++i) {
      const long j = i + shift;
      const int u = i < static_cast<long>(x.size()) ? x[i] : 0;
      const int v = j >= 0 && j < static_cast<long>(y.size()) ? y[j] : 0;
      diff += std::abs(u - v);
    }
    if (ink) best = std::min(best, static_cast<double>(diff) / ink);
  }
  return best;
}

TEST_F(BidiIsolation, DatesAndNumbersKeepTheirOrderInsideArabicText) {
  Report r(templateOf(R"(
  <variables><variable name="FiscalYear"/></variables>
  <band kind="reportTitle" name="T" height="300">
    <memo name="Year" width="700" height="40" align="right" rtl="true" fontSize="20">السنة المالية: [FiscalYear]</memo>
    <memo name="Date" top="50" width="700" height="40" align="right" rtl="true" fontSize="20" format="date:dd-mm-yyyy">التاريخ: [Date]</memo>
    <memo name="Literal" top="100" width="700" height="40" align="right" rtl="true" fontSize="20" allowExpressions="false">التاريخ: 31-12-2024</memo>
    <memo name="Reference" top="250" width="700" height="40" fontSize="20" allowExpressions="false">31-12-2024</memo>
    <memo name="Amount" top="150" width="700" height="40" align="right" rtl="true" fontSize="20">المبلغ: [-1250.5] ريال</memo>
  </band>)"));
  r.setVariable("FiscalYear", Value::text("(01-01-2024) - (12-31-2024)"));
  r.setNow(DateTime{20241231, 0});
  const auto pdf = render(r, "bidi", 1);

  const std::string text = pdfText(pdf);
  struct Case {
    const char* label;
    const char* text;
  } cases[] = {
      {"a year caption from a variable", "(01-01-2024) - (12-31-2024)"},
      {"a date from an expression", "31-12-2024"},
      {"a negative amount", "-1250.50"},
  };
  for (const auto& c : cases) EXPECT_NE(text.find(c.text), std::string::npos) << c.label << " in\n" << text;
  // The same date written literally into the memo is reordered: the fault.
  EXPECT_NE(text.find("2024-12-31"), std::string::npos) << text;
  for (std::string_view mark : {kLri, kFsi, kPdi})
    EXPECT_EQ(text.find(mark), std::string::npos) << "the isolate marks are not part of the printed text";

  // What a reader sees: the date drawn in the Arabic line looks like the
  // same date drawn alone in a left-to-right memo.
  const auto words = pdfWords(pdf, 1);
  Raster img = rasterPage(pdf, 1, kBidiDpi, folder());
  std::vector<PdfWord> dates;
  for (const auto& w : words)
    if (w.text == "31-12-2024") dates.push_back(w);
  ASSERT_EQ(dates.size(), 2u) << "the isolated date and the reference";
  const std::vector<int> isolated = inkProfile(img.get(), dates[0]);
  const std::vector<int> reference = inkProfile(img.get(), dates[1]);
  const std::vector<int> literal = inkProfile(img.get(), findWord(words, "2024-12-31"));
  EXPECT_LT(profileDistance(reference, isolated), 0.35);
  EXPECT_GT(profileDistance(reference, literal), 0.6) << "the oracle sees the reordering";
}

// An English name in a right-to-left line keeps its full stop at its end.
TEST_F(BidiIsolation, TextValuesAreIsolatedByTheirFirstLetter) {
  Report r(templateOf(R"(
  <variables><variable name="Name"/></variables>
  <band kind="reportTitle" name="T" height="50">
    <memo name="Name" width="700" height="40" align="right" rtl="true" fontSize="16">الاسم: [Name] - فرع</memo>
  </band>)"));
  r.setVariable("Name", Value::text("Harbour Supplies Co."));
  const auto pdf = render(r, "names", 1);
  const std::string text = pdfText(pdf);
  EXPECT_NE(text.find("Harbour Supplies Co."), std::string::npos) << text;
}

// A caption that joins dates into Arabic words keeps them whole even where it
// is printed as it is (text set by a form, not an expression).
TEST_F(BidiIsolation, ArabicCaptionsIsolateTheirDates) {
  Report r(templateOf(R"(
  <band kind="reportTitle" name="T" height="50">
    <memo name="Caption" tag="200" width="700" height="40" align="right" rtl="true" fontSize="16">title</memo>
  </band>)"));
  r.setBeforePrint([](PrintObject& o) {
    if (o.tag() == 200) o.setText(FiscalPeriodText(true, 12, "12-01-2024", "12-31-2024"));
  });
  const std::string text = pdfText(render(r, "caption", 1));
  for (const char* date : {"12-01-2024", "12-31-2024"})
    EXPECT_NE(text.find(date), std::string::npos) << date << " in\n" << text;
}

TEST(BidiMarks, IsolateAndStrip) {
  EXPECT_EQ(isolateLeftToRight("12-31-2024"), "\u206612-31-2024\u2069");
  EXPECT_EQ(isolateFirstStrong("نقد"), "\u2068نقد\u2069");
  EXPECT_EQ(isolateLeftToRight(""), "");
  EXPECT_EQ(withoutBidiControls("a\u2066b\u2067c\u2068d\u2069e\u202Bf\u202Fg"), "abcdef\u202Fg");
}

}  // namespace
