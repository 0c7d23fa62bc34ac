// What the ledger report tests share: the small book (LedgerBook.h) in a
// screen test, a report form opened by its procedure in either language,
// and "Ok" giving the PDF's text or the box that came instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/session/ReportLoader.h"
#include "core/session/ShippedReports.h"
#include "tests/ui/reportframe/LedgerBook.h"
#include "tests/ui/reportframe/ReportScreenFixture.h"

namespace reportscreentest {

// The stored text of golden/NAME.txt beside this file. With
// TALLORIX_UPDATE_GOLDEN=1 in the environment, `text` is written there
// instead (read the new file before committing it).
inline void expectGolden(const std::string& name, const std::string& text) {
  ASSERT_NE(text.rfind("box: ", 0), 0u) << name << " printed nothing: " << text;
  const std::filesystem::path file = std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".txt");
  if (const char* update = std::getenv("TALLORIX_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no golden text " << file;
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(text, stored.str()) << "golden " << name;
}

class LedgerReportTest : public ReportScreenTest {
protected:
  void SetUp() override {
    ReportScreenTest::SetUp();
    firm = 1;
    year = 1;
    seedBook();
  }
  virtual void seedBook() { ledgerbook::seed(db()); }
  static inline int kept_ = 0;
  std::unique_ptr<web::HeadlessBrowser> open(const char* procedure, bool inArabic) {
    arabic = inArabic;
    auto b = login();
    InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
    EXPECT_TRUE(openScreen(*b, procedure).ok());
    return b;
  }
  // The shown PDF (then closed) as rows of words, page after page: the words
  // that share a line, left to right, joined by one blank. Empty when no PDF
  // is shown.
  std::vector<std::string> shownPdfRows(web::HeadlessBrowser& b) {
    std::vector<std::string> rows;
    for (std::vector<std::string>& page : shownPdfPages(b))
      for (std::string& row : page) rows.push_back(std::move(row));
    return rows;
  }
  // The same, one list of rows per page.
  std::vector<std::vector<std::string>> shownPdfPages(web::HeadlessBrowser& b) {
    std::vector<std::vector<std::string>> pages;
    const web::ClientNode* frame = b.find("TFormUrlView", "URLFrame");
    if (frame == nullptr) return pages;
    const web::HttpResponse pdf = b.get(frame->text("url"));
    EXPECT_EQ(pdf.status, 200);
    const std::filesystem::path copy =
        std::filesystem::path(::testing::TempDir()) / ("rows-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(copy, std::ios::binary) << pdf.body;
    b.close("TFormUrlView");
    const int count = reporttest::pdfPageCount(copy);
    for (int page = 1; page <= count; ++page) {
      std::vector<std::string>& rows = pages.emplace_back();
      std::vector<reporttest::PdfWord> words = reporttest::pdfWords(copy, page);
      std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.yMin < b.yMin; });
      // A line's words start within a few points of each other (Arabic and
      // Latin faces sit a little apart).
      std::vector<std::vector<reporttest::PdfWord>> lines;
      for (const auto& w : words) {
        if (lines.empty() || w.yMin - lines.back().front().yMin > 4) lines.emplace_back();
        lines.back().push_back(w);
      }
      for (auto& line : lines) {
        std::sort(line.begin(), line.end(), [](const auto& a, const auto& b) { return a.xMin < b.xMin; });
        std::string row;
        for (const auto& w : line) row += (row.empty() ? "" : " ") + w.text;
        rows.push_back(std::move(row));
      }
    }
    std::filesystem::remove(copy);
    return pages;
  }
  // "Ok", then the shown PDF's text; "box: " and a box's text when one came instead.
  std::string ok(web::HeadlessBrowser& b, const char* button = "btn_Ok") {
    EXPECT_TRUE(b.click(button).ok());
    if (const auto* box = b.box()) {
      std::string text = "box: " + box->text;
      dismissBoxes(b);
      return text;
    }
    // TALLORIX_KEEP_PDFS=DIR keeps a copy of every PDF shown, to look at.
    if (const char* keep = std::getenv("TALLORIX_KEEP_PDFS"); keep != nullptr && *keep != '\0')
      if (const web::ClientNode* frame = b.find("TFormUrlView", "URLFrame"); frame != nullptr)
        std::ofstream(std::filesystem::path(keep) / (std::to_string(::getpid()) + "-" + std::to_string(++kept_) + ".pdf"),
                      std::ios::binary)
            << b.get(frame->text("url")).body;
    return shownPdfText(b);
  }
};

}  // namespace reportscreentest
