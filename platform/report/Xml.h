// A small XML reader and the escaping helpers of the writer, enough for report
// templates: elements, attributes, character data, CDATA, comments,
// processing instructions and the predefined and numeric character
// references. Document type declarations (and with them every external entity)
// are refused.
//
// Invariants:
//   1. Every element and attribute records the line it starts on, so that a
//      template error can name its line.
//   2. Line ends are normalised as XML requires (CR LF and CR become LF), and
//      attribute values have their literal tabs and line ends turned into
//      spaces; the writer therefore writes those as character references.
//   3. The input must be UTF-8 without control characters other than tab, LF
//      and CR.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace report::xml {

class XmlError : public std::runtime_error {
public:
  XmlError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

private:
  int line_;
};

struct Attribute {
  std::string name;
  std::string value;
  int line = 0;
};

struct Element {
  std::string name;
  int line = 0;
  std::vector<Attribute> attributes;
  std::vector<Element> children;
  std::string text;   // all character data directly inside, in order
  int textLine = 0;   // line of the first character data that is not blank

  const Attribute* attribute(std::string_view name) const;
};

// Parses a whole document and returns its root element; throws XmlError.
Element parse(std::string_view document);

// Escapes for an attribute value in double quotes, and for character data.
// Both throw std::invalid_argument for control characters XML cannot hold.
std::string escapeAttribute(std::string_view s);
std::string escapeText(std::string_view s);

}  // namespace report::xml
