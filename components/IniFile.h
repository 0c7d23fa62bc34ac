// IniFile: one INI text file read and written the way Windows profile files
// behave, for "Tallorix.ini", "DatabasePath.ini" and "Database.ini".
//
// Semantics:
//  1. "[Section]" lines open sections; "key=value" lines inside a section are
//     its keys; lines starting with ";" are comments; other lines are kept but
//     carry no key. Section and key names compare without regard to ASCII
//     letter case; names and values are trimmed of surrounding blanks (space,
//     tab), and a value enclosed in matching quotes loses them. The first
//     section and the first key of a name win.
//  2. A missing file, section or key reads as the caller's default.
//  3. The file is UTF-8; a leading UTF-8 byte-order mark and CR LF line ends
//     are accepted, and kept when the file is rewritten.
//  4. A write changes only its own line (or adds one, or removes the lines
//     it deletes); comments, order and other sections stay as they were.
//     A written value reads back as it was written: one with blanks at
//     either end, or enclosed in quotes itself, is written inside quotes.
//  5. Every write is a read-modify-write under the file's process-wide lock
//     (FileWriteLock); the new content goes to a temporary file in the same
//     folder that is then renamed over the file, so a reader sees the old or
//     the new file, never half of one, and concurrent writers lose nothing.
//  6. Nothing is cached: every call opens the file afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IniFile {
public:
  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Reads. A file that cannot be read counts as missing.
  std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // The value as a decimal integer, or hexadecimal after "0x"; the default
  // when the key is missing or its value is not an integer.
  int32_t readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // An integer value: true when not 0; "true"/"false" in any case are also
  // understood; anything else gives the default.
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;
  // Names of the sections, in file order.
  std::vector<std::string> readSections() const;
  // Key names of a section, in file order, each once.
  std::vector<std::string> readSection(std::string_view section) const;
  // Key and value pairs of a section, in file order, each key once.
  std::vector<std::pair<std::string, std::string>> readSectionValues(std::string_view section) const;

  // Writes. Each throws std::invalid_argument for a name or value that would
  // break the file's structure (a line break anywhere, "]" in a section name,
  // "=" in a key, an empty key, a name starting with ";" or "[") and
  // std::system_error when the file cannot be written.
  void writeString(std::string_view section, std::string_view key, std::string_view value) const;
  void writeInteger(std::string_view section, std::string_view key, int64_t value) const;
  // Writes "1" or "0".
  void writeBool(std::string_view section, std::string_view key, bool value) const;
  // Removes the key's line; nothing happens when it is missing.
  void deleteKey(std::string_view section, std::string_view key) const;
  // Removes the section header and every line up to the next section.
  void eraseSection(std::string_view section) const;

private:
  std::filesystem::path path_;
};
