// Shared pieces of the report rendering tests: templates from XML snippets,
// small datasets and a folder to render into.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/report/Report.h"
#include "platform/report/TemplateXml.h"
#include "tests/support/TempDir.h"
#include "tests/unit/report/PdfTools.h"

namespace reporttest {

// A template from the bands of a <report> (the XML between its tags).
inline report::Template templateOf(const std::string& bands, const std::string& name = "Test") {
  return report::parseTemplateXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"" + name + "\">\n" +
                                      bands + "\n</report>\n",
                                  name + ".xml");
}

inline report::Value text(const char* s) { return report::Value::text(s); }
inline report::Value integer(long long i) { return report::Value::integer(i); }
inline report::Value money(const char* decimal) { return *report::Value::moneyFromText(decimal); }

class ReportRender : public ::testing::Test {
protected:
  std::filesystem::path pdfPath(const std::string& name) const { return dir_.path() / (name + ".pdf"); }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Renders and checks that the file is a PDF that poppler reads.
  std::filesystem::path render(report::Report& r, const std::string& name, int expectedPages = -1) {
    auto file = pdfPath(name);
    report::RenderResult res = r.renderPdf(file);
    if (expectedPages >= 0) {
      EXPECT_EQ(res.pages, expectedPages) << name;
    }
    EXPECT_EQ(pdfPageCount(file), res.pages) << name;
    return file;
  }

private:
  testsupport::TempDir dir_;
};

}  // namespace reporttest
