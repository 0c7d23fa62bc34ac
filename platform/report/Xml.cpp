// The XML reader and escaping; see Xml.h.
#include "platform/report/Xml.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace report::xml {

namespace {

// Turns a document held in memory into a tree of elements in one forward pass, and escapes strings
// so that this reader gives them back unchanged. Parsing first checks the bytes of the whole
// input, then descends recursively from the root element. The steps of the descent share one
// cursor and one line counter, which move together. The first fault throws, so a caller gets a
// whole tree or none. The escaping half mirrors the reader's whitespace rules, so a change on one
// side needs its match on the other.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':'; }
bool isNameChar(unsigned char c) { return isNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Callers must pass a code point XML allows, because surrogates and values past 0x10FFFF are not
// caught here. U+20AC, for instance, takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Checks UTF-8 and the characters XML allows; throws with the line of the fault.
void checkCharacters(std::string_view s) {
  int line = 1;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') ++line;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        throw XmlError(line, "control character " + std::to_string(c) + " is not allowed in XML");
      ++i;
      continue;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) throw XmlError(line, "the file is not valid UTF-8");
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC starts as 0x02, becomes 0x82 and ends as 0x20AC.
    std::uint32_t cp = c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) throw XmlError(line, "the file is not valid UTF-8");
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses longer encodings than the code point needs, and surrogates. Two-byte forms need no
    // such test, since a lead byte below 0xC2 already gave length 0.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      throw XmlError(line, "the file is not valid UTF-8");
    i += len;
  }
}

class Reader {
public:
  // Keeps only a view, so the document's bytes must outlive the reader. The tree it returns owns
  // its strings.
  explicit Reader(std::string_view s) : s_(s) {}

  Element document() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    // Runs before any parsing because later steps rely on it: with NUL refused here, the '\0' from
    // cur() can only mean the end of the input.
    checkCharacters(s_);
    skipMisc();
    if (startsWith("<!DOCTYPE")) fail("a document type declaration is not allowed");
    if (!startsWith("<")) fail("the root element is missing");
    Element root = element();
    skipMisc();
    if (pos_ < s_.size()) fail("text after the root element");
    return root;
  }

private:
  [[noreturn]] void fail(const std::string& why) const { throw XmlError(line_, why); }
  bool startsWith(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
  char cur() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Stops at the end of the input, which keeps pos_ valid for substr in startsWith. Moving pos_
  // directly past a line break would leave line_ behind.
  void advance(std::size_t n = 1) {
    for (std::size_t k = 0; k < n && pos_ < s_.size(); ++k)
      if (s_[pos_++] == '\n') ++line_;
  }
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) advance();
  }
  void skipUntil(std::string_view end, const char* what) {
    auto at = s_.find(end, pos_);
    if (at == std::string_view::npos) fail(std::string(what) + " is not closed");
    advance(at + end.size() - pos_);
  }
  // Whitespace, comments and processing instructions outside the root.
  void skipMisc() {
    for (;;) {
      skipSpace();
      if (startsWith("<!--")) skipUntil("-->", "a comment");
      else if (startsWith("<?")) skipUntil("?>", "a processing instruction");
      else return;
    }
  }

  std::string name() {
    if (!isNameStart(static_cast<unsigned char>(cur()))) fail("a name was expected");
    std::size_t b = pos_;
    while (pos_ < s_.size() && isNameChar(static_cast<unsigned char>(s_[pos_]))) advance();
    return std::string(s_.substr(b, pos_ - b));
  }

  // After "&": decodes one reference into `out`.
  void reference(std::string& out) {
    auto semi = s_.find(';', pos_);
    // The length limit keeps a stray "&" from being paired with a semicolon far away. The longest
    // decimal form without leading zeros, "#1114111", has 8 characters.
    if (semi == std::string_view::npos || semi - pos_ > 12) fail("\"&\" must start a reference such as &amp;");
    std::string_view ref = s_.substr(pos_, semi - pos_);
    if (ref == "lt") out.push_back('<');
    else if (ref == "gt") out.push_back('>');
    else if (ref == "amp") out.push_back('&');
    else if (ref == "quot") out.push_back('"');
    else if (ref == "apos") out.push_back('\'');
    else if (ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) fail("empty character reference");
      std::uint32_t cp = 0;
      for (char d : digits) {
        int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                : hex && std::isxdigit(static_cast<unsigned char>(d)) ? (std::tolower(d) - 'a' + 10)
                                                                       : -1;
        if (v < 0) fail("bad character reference &" + std::string(ref) + ";");
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        // Checked after each digit, so cp is at most 0x10FFFF before the next multiplication and
        // cannot wrap 32 bits, however many digits follow.
        if (cp > 0x10FFFF) fail("character reference out of range");
      }
      bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp < 0xD800) || (cp > 0xDFFF && cp <= 0x10FFFF);
      if (!allowed || cp == 0xFFFE || cp == 0xFFFF) fail("character reference to a character XML does not allow");
      appendUtf8(out, cp);
    } else {
      fail("unknown entity &" + std::string(ref) + ";");
    }
    advance(semi + 1 - pos_);
  }

  std::string attributeValue() {
    char q = cur();
    if (q != '"' && q != '\'') fail("an attribute value must be in quotes");
    advance();
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail("an attribute value is not closed");
      char c = s_[pos_];
      if (c == q) break;
      if (c == '<') fail("\"<\" is not allowed in an attribute value");
      if (c == '&') {
        advance();
        // The decoded character goes straight to the output and skips the whitespace handling
        // below, so "&#10;" stays a line feed while a literal one becomes a space.
        reference(out);
        continue;
      }
      if (c == '\r') {
        out.push_back(' ');
        advance();
        if (cur() == '\n') advance();
        continue;
      }
      out.push_back(c == '\t' || c == '\n' ? ' ' : c);
      advance();
    }
    advance();
    return out;
  }

  // `line` is the line the chunk starts on.
  void addText(Element& e, std::string_view chunk, int line) {
    if (e.textLine == 0) {
      for (char c : chunk) {
        if (!isSpace(c)) {
          e.textLine = line;
          break;
        }
        if (c == '\n') ++line;
      }
    }
    e.text.append(chunk);
  }

  Element element() {
    // Templates nest a few levels; a limit keeps a damaged or hostile file
    // from exhausting the stack.
    constexpr int kMaxDepth = 32;
    // The 33rd nested level is refused. A throw leaves depth_ raised, which does no harm because
    // parse makes a new Reader for each document.
    if (++depth_ > kMaxDepth) fail("elements are nested too deeply");
    Element e = elementBody();
    --depth_;
    return e;
  }

  Element elementBody() {
    Element e;
    e.line = line_;
    advance();  // <
    e.name = name();
    for (;;) {
      // Must be read before skipSpace consumes the evidence. It is tested only once an attribute
      // must follow, so "<a/>" passes while a second attribute glued to the closing quote of the
      // first fails.
      bool spaced = isSpace(cur());
      skipSpace();
      if (startsWith("/>")) {
        advance(2);
        return e;
      }
      if (cur() == '>') {
        advance();
        break;
      }
      if (!spaced) fail("a space is needed before an attribute");
      Attribute a;
      a.line = line_;
      a.name = name();
      skipSpace();
      if (cur() != '=') fail("\"=\" expected after attribute " + a.name);
      advance();
      skipSpace();
      a.value = attributeValue();
      for (const auto& other : e.attributes)
        if (other.name == a.name) fail("attribute " + a.name + " is given twice");
      e.attributes.push_back(std::move(a));
    }
    // Content.
    for (;;) {
      if (pos_ >= s_.size()) fail("element <" + e.name + "> is not closed");
      if (startsWith("</")) {
        advance(2);
        std::string closing = name();
        if (closing != e.name) fail("</" + closing + "> closes <" + e.name + ">");
        skipSpace();
        if (cur() != '>') fail("\">\" expected");
        advance();
        return e;
      }
      if (startsWith("<!--")) {
        skipUntil("-->", "a comment");
        continue;
      }
      if (startsWith("<![CDATA[")) {
        // Taken before the cursor moves, so the text is reported at the line where the section
        // opens.
        int line = line_;
        advance(9);
        auto end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) fail("a CDATA section is not closed");
        std::string chunk;
        // Copies by index without moving the cursor; the advance after addText then counts the
        // section's line breaks once. The bound on k + 1 keeps the look-ahead inside the section.
        for (std::size_t k = pos_; k < end; ++k) {
          if (s_[k] == '\r') {
            chunk.push_back('\n');
            if (k + 1 < end && s_[k + 1] == '\n') ++k;
          } else {
            chunk.push_back(s_[k]);
          }
        }
        addText(e, chunk, line);
        advance(end + 3 - pos_);
        continue;
      }
      if (startsWith("<?")) {
        skipUntil("?>", "a processing instruction");
        continue;
      }
      // Must come after the comment and CDATA tests, which share this prefix, and before the child
      // test, which would take the declaration for an element.
      if (startsWith("<!")) fail("declarations are not allowed inside elements");
      if (cur() == '<') {
        e.children.push_back(element());
        continue;
      }
      int line = line_;
      std::string chunk;
      while (pos_ < s_.size() && s_[pos_] != '<') {
        char c = s_[pos_];
        if (c == '&') {
          advance();
          reference(chunk);
          continue;
        }
        if (c == '\r') {
          chunk.push_back('\n');
          advance();
          if (cur() == '\n') advance();
          continue;
        }
        // Looks at the raw input rather than the decoded chunk, so "]]&gt;" is accepted as text.
        if (c == '>' && pos_ >= 2 && s_.substr(pos_ - 2, 2) == "]]") fail("\"]]>\" is not allowed in text");
        chunk.push_back(c);
        advance();
      }
      addText(e, chunk, line);
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
};

// Takes an unsigned char because plain char may be signed: the UTF-8 byte 0xC3 would then be
// negative and be refused as a control character.
void checkWritable(unsigned char c) {
  if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
    throw std::invalid_argument("control character " + std::to_string(c) + " cannot be written to XML");
}

}  // namespace

// Names are compared exactly, including case. The pointer refers into the attributes vector and is
// invalid once that vector reallocates or the element is destroyed.
const Attribute* Element::attribute(std::string_view n) const {
  for (const auto& a : attributes)
    if (a.name == n) return &a;
  return nullptr;
}

Element parse(std::string_view document) { return Reader(document).document(); }

// Single quotes stay as they are, so the result belongs only between double quotes.
std::string escapeAttribute(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    checkWritable(static_cast<unsigned char>(c));
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Tabs and line feeds stay literal because the reader keeps them in text. A carriage return needs
// a reference, or it would be read back as a line feed. Escaping ">" also keeps "]]>" out of the
// result.
std::string escapeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    checkWritable(static_cast<unsigned char>(c));
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace report::xml
