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

// Memory: a part's parsed objects are dropped as soon as its pages are copied
// into the joined document, so that at most one part is held parsed beside
// the joined document's objects, never every part at once. Copied streams
// keep no reference to their part's parsed objects: qpdf reads their data
// from the part's file when it writes the joined file (see copyForeignObject
// in QPDF.hh), so the parts' files stay until the end. The joined file is the
// same whatever the order of copying: the writer numbers objects as it walks
// them from the trailer, in page order.
std::optional<std::string> joinPdfParts(const std::vector<PdfJoinPart>& parts, int pageCount,
                                        const std::filesystem::path& file) {
  // Check the page numbers before any part is read.
  std::vector<bool> drawn(static_cast<std::size_t>(pageCount), false);
  for (const PdfJoinPart& part : parts)
    for (int number : part.pages) {
      const auto n = static_cast<std::size_t>(number - 1);
      if (n >= drawn.size()) return "a part of the PDF file has a page out of range";
      drawn[n] = true;
    }
  for (bool d : drawn)
    if (!d) return "a page of the report was not drawn";
  if (parts.empty()) return "a page of the report was not drawn";

  QPDF out;
  out.emptyPDF();
  std::vector<QPDFObjectHandle> copied(static_cast<std::size_t>(pageCount));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    QPDF in;
    in.setSuppressWarnings(true);
    in.setAttemptRecovery(false);
    in.processFile(parts[i].file.c_str());
    QPDFPageDocumentHelper inPages(in);
    // As adding a foreign page does: attributes a page inherits from its
    // page tree become its own before it leaves that tree.
    inPages.pushInheritedAttributesToPage();
    const std::vector<QPDFPageObjectHelper> pages = inPages.getAllPages();
    const std::vector<int>& numbers = parts[i].pages;
    if (pages.size() != numbers.size()) return "a part of the PDF file lost pages";
    for (std::size_t k = 0; k < numbers.size(); ++k)
      copied[static_cast<std::size_t>(numbers[k] - 1)] = out.copyForeignObject(pages[k].getObjectHandle());
    // Title and creator as the one-threaded file has them.
    if (i == 0) {
      QPDFObjectHandle info = in.getTrailer().getKey("/Info");
      if (info.isIndirect()) out.getTrailer().replaceKey("/Info", out.copyForeignObject(info));
    }
  }
  QPDFPageDocumentHelper outPages(out);
  for (QPDFObjectHandle& page : copied) outPages.addPage(QPDFPageObjectHelper(page), false);
  copied.clear();
  QPDFWriter writer(out, file.c_str());
  writer.setMinimumPDFVersion("1.5");
  writer.write();
  return std::nullopt;
}

}  // namespace report
