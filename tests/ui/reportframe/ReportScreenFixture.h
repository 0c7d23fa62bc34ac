// What the report screen tests share: the screen fixture, the session's
// data folder (where a test writes its templates) and the PDF the report
// view shows, fetched as the browser's frame would fetch it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/session/MainModule.h"
#include "platform/web/Headless.h"
#include "tests/support/ScreenFixture.h"
#include "tests/unit/report/PdfTools.h"

namespace reportscreentest {

namespace fs = std::filesystem;

class ReportScreenTest : public testsupport::ScreenTest {
protected:
  // The session's data folder, with its Reports folder made.
  // Asked of the session once, before a modal form would stop the main
  // form's button from running.
  fs::path dataFolder(web::HeadlessBrowser& b) {
    if (dataFolder_.empty()) {
      EXPECT_TRUE(run(b, [this](TUniMainModule& m) { dataFolder_ = m.DataFolder; }).ok());
      EXPECT_FALSE(dataFolder_.empty());
      fs::create_directories(dataFolder_ / "Reports");
    }
    return dataFolder_;
  }
  fs::path reports(web::HeadlessBrowser& b) { return dataFolder(b) / "Reports"; }
  static void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // The text of the PDF in the report view (then closed); "" when none is shown.
  std::string shownPdfText(web::HeadlessBrowser& b) {
    const web::ClientNode* frame = b.find("TFormUrlView", "URLFrame");
    if (frame == nullptr) return {};
    const web::HttpResponse pdf = b.get(frame->text("url"));
    EXPECT_EQ(pdf.status, 200);
    const fs::path copy = fs::path(::testing::TempDir()) / ("shown-" + std::to_string(::getpid()) + "-" + std::to_string(++shown_) + ".pdf");
    std::ofstream(copy, std::ios::binary) << pdf.body;
    b.close("TFormUrlView");
    std::string text = reporttest::pdfPlainText(copy);
    pages_ = reporttest::pdfPageCount(copy);
    fs::remove(copy);
    return text;
  }
  int lastPages() const { return pages_; }

private:
  fs::path dataFolder_;
  int shown_ = 0;
  int pages_ = 0;
};

inline std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace reportscreentest
