// The templates compiled into the program: exactly the files of
// reports/templates, each a template the engine accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/report/TemplateXml.h"
#include "core/session/ShippedReports.h"

namespace {

namespace fs = std::filesystem;

// Compares the embedded template list with the folder on disk, in names and in bytes, and parses
// the XML ones. Names on both sides are relative to this folder, so they can be compared directly.
const fs::path kShippedFolder = fs::path(TALLORIX_SOURCE_DIR) / "reports" / "templates";

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that cannot
// be opened gives an empty string.
std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShippedTemplates, TheProgramCarriesEveryTemplateFileAsItIs) {
  std::set<std::string> onDisk;
  // generic_string writes forward slashes on every platform, to match the embedded names.
  for (const auto& e : fs::recursive_directory_iterator(kShippedFolder))
    if (e.is_regular_file()) onDisk.insert(fs::relative(e.path(), kShippedFolder).generic_string());
  std::set<std::string> embedded;
  for (const auto& t : ShippedReportFiles()) {
    embedded.insert(std::string(t.name));
    EXPECT_EQ(t.data, fileBytes(kShippedFolder / std::string(t.name))) << t.name;
    // Other files, such as images, are compared by their bytes only.
    if (fs::path(std::string(t.name)).extension() == ".xml") {
      EXPECT_NO_THROW(report::parseTemplateXml(t.data, std::string(t.name))) << t.name;
    }
  }
  EXPECT_EQ(embedded, onDisk);
  // Two empty sets would also be equal, so some known names are required.
  for (const char* name : {"Rep414.xml", "Rep415-1.xml", "Rep415-2e.xml", "Rep416.xml", "Rep417e.xml"})
    EXPECT_TRUE(embedded.count(name)) << name;
}

}  // namespace
