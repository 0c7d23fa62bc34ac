// Tx11Strings: see X11Strings.h.
#include "components/X11Strings.h"

#include "components/Dialogs.h"

// Keeps a list of lines free of line breaks by splitting whatever comes in with SetText: Add
// splits its argument in a temporary list and moves the lines over, and the constructor and
// SetStrings go through Add.
Tx11Strings::Tx11Strings(std::string name, std::initializer_list<std::string_view> lines) : name_(std::move(name)) {
  for (std::string_view l : lines) Add(l);
}

void Tx11Strings::SetStrings(const std::vector<std::string>& lines) {
  lines_.clear();
  for (const std::string& l : lines) Add(l);
}

void Tx11Strings::SetText(std::string_view text) {
  lines_.clear();
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines_.push_back(std::move(line));
      line.clear();
      // CR LF is one break; without the skip "a\r\nb" would gain an empty line in the middle.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A closing break opens no further line, so what Text writes reads back as the same list.
  if (!line.empty()) lines_.push_back(std::move(line));
}

void Tx11Strings::Add(std::string_view line) {
  // A line given with breaks inside becomes several lines (invariant 1).
  Tx11Strings parts;
  parts.SetText(line);
  // Empty text splits into no lines, yet adding it must add one empty line.
  if (parts.lines_.empty()) {
    lines_.emplace_back();
    return;
  }
  for (std::string& l : parts.lines_) lines_.push_back(std::move(l));
}

std::string Tx11Strings::Text() const {
  std::string out;
  for (const std::string& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

const std::string& Tx11Strings::GetString(std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) ShowErrorAbort(name_ + ".GetString: Index out of range.");
  return lines_[static_cast<std::size_t>(Index)];
}
