// The report templates this program ships (reports/templates, with the
// pictures they use), compiled in at build time by cmake/EmbedFiles.cmake:
// a program installs exactly the templates it was built with, wherever it
// runs from.
#pragma once

#include <span>
#include <string_view>

struct ShippedReportFile {
  std::string_view name;  // path relative to the templates folder, "/" between folders
  std::string_view data;
};

// Every shipped file, sorted by name.
std::span<const ShippedReportFile> ShippedReportFiles();
