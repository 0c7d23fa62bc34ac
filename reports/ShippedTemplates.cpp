// Installing the shipped templates; see ShippedTemplates.h.
#include "reports/ShippedTemplates.h"

#include "core/ReportLoader.h"

// Compares the templates built into the program with the data folder and writes only the missing
// ones, so a second run over a complete folder returns an empty list.
std::vector<std::filesystem::path> InstallReportTemplates(const std::filesystem::path& dataFolder) {
  const std::filesystem::path target = ReportTemplatesFolder(dataFolder);
  std::vector<std::filesystem::path> written;
  for (const auto& file : reports::shippedTemplates()) {
    const std::filesystem::path to = target / std::filesystem::path(std::string(file.name));
    // A name may contain subfolders, which have to exist before the file is written.
    std::filesystem::create_directories(to.parent_path());
    if (CreateReportFileIfMissing(to, file.data)) written.emplace_back(std::string(file.name));
  }
  return written;
}
