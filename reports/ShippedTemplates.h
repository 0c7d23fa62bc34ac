// The report templates we ship (reports/templates, with the pictures they
// use), compiled into the program at build time (cmake/EmbedFiles.cmake), so
// a program installs exactly the templates it was built with, wherever it
// runs from.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace reports {

struct ShippedTemplate {
  std::string_view name;  // path under the templates folder, "/" between folders
  std::string_view data;
};

// The shipped file of that name; nullptr when there is none.
const ShippedTemplate* findShippedTemplate(std::string_view name);
// Every shipped file, sorted by name.
std::span<const ShippedTemplate> shippedTemplates();

}  // namespace reports

// Writes every shipped file that the data folder's "Reports/" lacks; a file
// that exists there (perhaps edited by its users) is never replaced. Returns
// the names written. Throws std::filesystem::filesystem_error when a folder
// cannot be made or a file cannot be written.
std::vector<std::filesystem::path> InstallReportTemplates(const std::filesystem::path& dataFolder);
