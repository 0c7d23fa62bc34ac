// Joining PDF files page by page (qpdf), for the pieces a report's drawing
// threads write. Kept apart from the engine so that qpdf's headers compile in
// one file of their own (see CMakeLists.txt).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace report {

// One piece: its file and, for each of its pages in order, the report page
// number (1-based) it holds.
struct PdfJoinPart {
  std::filesystem::path file;
  std::vector<int> pages;
};

// Writes report pages 1..pageCount, taken from the parts, into `file` as
// PDF 1.5 with the first part's document information (title, creator).
// Returns what is wrong with the parts (a piece that lost pages, a page out of
// range or never drawn) without writing; qpdf's own failures throw.
std::optional<std::string> joinPdfParts(const std::vector<PdfJoinPart>& parts, int pageCount,
                                        const std::filesystem::path& file);

}  // namespace report
