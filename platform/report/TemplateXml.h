// Reading and writing template files (the XML format of FORMAT.md).
//
// Invariants:
//   1. A template is either loaded whole and valid (validateTemplate finds
//      nothing) or refused with a TemplateError naming the file, the line and
//      the reason; unknown elements and attributes are refused, not skipped.
//   2. saveTemplateXml writes every property that differs from its default, so
//      loadTemplateXml(saveTemplateXml(t)) == t for every valid t.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/report/Template.h"

namespace report {

class TemplateError : public std::runtime_error {
public:
  TemplateError(std::string file, int line, std::string reason);
  const std::string& file() const { return file_; }
  int line() const { return line_; }  // 0 when the fault has no line (a file that cannot be read)
  const std::string& reason() const { return reason_; }

private:
  std::string file_;
  int line_;
  std::string reason_;
};

// Parses template XML; `fileName` only labels errors.
Template parseTemplateXml(std::string_view xml, const std::string& fileName);

// Reads and parses a template file.
Template loadTemplateFile(const std::filesystem::path& path);

// The XML text of a template. Throws std::invalid_argument when a text holds a
// control character that XML cannot carry.
std::string saveTemplateXml(const Template& t);

// Writes the XML to `path` (through a temporary file renamed into place);
// throws std::runtime_error when it cannot be written.
void saveTemplateFile(const Template& t, const std::filesystem::path& path);

}  // namespace report
