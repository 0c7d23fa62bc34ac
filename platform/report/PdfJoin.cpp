// Joining PDF files page by page; see PdfJoin.h.
#include "platform/report/PdfJoin.h"

// Only qpdf's current interface (std::shared_ptr, no PointerHolder).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <memory>
#include <utility>

namespace report {

std::optional<std::string> joinPdfParts(const std::vector<PdfJoinPart>& parts, int pageCount,
                                        const std::filesystem::path& file) {
  QPDF out;
  out.emptyPDF();
  std::vector<std::unique_ptr<QPDF>> inputs;
  // (part, page within it) for each report page.
  std::vector<std::pair<std::size_t, std::size_t>> where(static_cast<std::size_t>(pageCount), {SIZE_MAX, 0});
  std::vector<std::vector<QPDFPageObjectHelper>> partPages;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto in = std::make_unique<QPDF>();
    in->setSuppressWarnings(true);
    in->setAttemptRecovery(false);
    in->processFile(parts[i].file.c_str());
    partPages.push_back(QPDFPageDocumentHelper(*in).getAllPages());
    const std::vector<int>& numbers = parts[i].pages;
    if (partPages.back().size() != numbers.size()) return "a part of the PDF file lost pages";
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      const auto n = static_cast<std::size_t>(numbers[k] - 1);
      if (n >= where.size()) return "a part of the PDF file has a page out of range";
      where[n] = {i, k};
    }
    inputs.push_back(std::move(in));
  }
  for (const auto& [part, k] : where)
    if (part == SIZE_MAX) return "a page of the report was not drawn";
  QPDFPageDocumentHelper outPages(out);
  for (const auto& [part, k] : where) outPages.addPage(partPages[part][k], false);
  if (inputs.empty()) return "a page of the report was not drawn";
  // Title and creator as the one-threaded file has them.
  QPDFObjectHandle info = inputs.front()->getTrailer().getKey("/Info");
  if (info.isIndirect()) out.getTrailer().replaceKey("/Info", out.copyForeignObject(info));
  QPDFWriter writer(out, file.c_str());
  writer.setMinimumPDFVersion("1.5");
  writer.write();
  return std::nullopt;
}

}  // namespace report
