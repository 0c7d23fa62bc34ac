// Tx11Strings: a named list of text lines that data modules and forms keep
// SQL scripts and seed rows in. The whole list is read as one script.
//
// Invariants:
//  1. The lines hold no line breaks of their own: assigning a text splits it
//     at CR LF, LF or CR.
//  2. GetString outside 0..Count()-1 shows the component's error and
//     abandons the event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class Tx11Strings {
public:
  explicit Tx11Strings(std::string name = "x11Strings", std::initializer_list<std::string_view> lines = {});

  const std::string& Name() const { return name_; }

  const std::vector<std::string>& Strings() const { return lines_; }
  // Copies the lines.
  void SetStrings(const std::vector<std::string>& lines);
  // Replaces the lines by those of `text`.
  void SetText(std::string_view text);
  void Add(std::string_view line);
  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
  // Every line followed by CR LF, as a script.
  std::string Text() const;

  // The line at a zero-based position.
  const std::string& GetString(std::int32_t Index) const;

private:
  std::string name_;
  std::vector<std::string> lines_;
};
