// IniFile: Windows-profile semantics over a UTF-8 text file; see IniFile.h.
#include "components/IniFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "components/LogFile.h"
#include "components/Utils.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file as lines, each without its "\n" but with the "\r" of a CR LF end,
// so that a rewrite gives every line back the end it had (files edited by
// hand may mix them); `crlf` is the end of new lines, taken from the first.
struct Content {
  bool hasBom = false;
  bool crlf = false;
  std::vector<std::string> lines;
};

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

enum class LineKind { Other, Comment, Section, Key };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

ParsedLine parseLine(std::string_view raw) {
  ParsedLine p;
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  std::string_view line = trimBlanks(raw);
  if (line.empty()) return p;
  if (line.front() == ';') {
    p.kind = LineKind::Comment;
    return p;
  }
  if (line.front() == '[') {
    line.remove_prefix(1);
    size_t close = line.find(']');
    p.kind = LineKind::Section;
    p.name = trimBlanks(line.substr(0, close));
    return p;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return p;
  std::string_view key = trimBlanks(line.substr(0, eq));
  if (key.empty()) return p;
  p.kind = LineKind::Key;
  p.name = key;
  p.value = trimBlanks(line.substr(eq + 1));
  return p;
}

// A value enclosed in matching single or double quotes loses them.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Lines [header, end) of the first section of that name.
struct SectionRange {
  size_t header;
  size_t end;
};

std::optional<SectionRange> findSection(const std::vector<std::string>& lines, std::string_view name, size_t from = 0) {
  name = trimBlanks(name);
  for (size_t i = from; i < lines.size(); ++i) {
    ParsedLine p = parseLine(lines[i]);
    if (p.kind != LineKind::Section || !equalsNoCase(p.name, name)) continue;
    size_t end = i + 1;
    while (end < lines.size() && parseLine(lines[end]).kind != LineKind::Section) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

// Index of the first line of `key` inside the section.
std::optional<size_t> findKey(const std::vector<std::string>& lines, const SectionRange& s, std::string_view key) {
  key = trimBlanks(key);
  for (size_t i = s.header + 1; i < s.end; ++i) {
    ParsedLine p = parseLine(lines[i]);
    if (p.kind == LineKind::Key && equalsNoCase(p.name, key)) return i;
  }
  return std::nullopt;
}

// Missing or unreadable file: std::nullopt.
std::optional<Content> load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(buf).str();

  Content c;
  std::string_view rest = text;
  if (rest.starts_with(kBom)) {
    c.hasBom = true;
    rest.remove_prefix(kBom.size());
  }
  bool firstEnd = true;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos) {
      bool cr = !line.empty() && line.back() == '\r';
      if (firstEnd) c.crlf = cr;
      firstEnd = false;
      rest.remove_prefix(nl + 1);
    } else {
      rest = {};
    }
    c.lines.emplace_back(line);
  }
  // A file without a line end whose text ends in CR gets LF after it when
  // written, so it is a CR LF file from then on.
  if (firstEnd && !c.lines.empty() && !c.lines.back().empty() && c.lines.back().back() == '\r') c.crlf = true;
  return c;
}

void throwErrno(const std::string& what, const fs::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Writes the content to a temporary file beside `path` and renames it over
// `path`. The caller holds the file's write lock.
void save(const fs::path& path, const Content& c) {
  std::string text;
  if (c.hasBom) text += kBom;
  for (const auto& line : c.lines) {
    text += line;
    text += '\n';
  }

  // Write through a symbolic link to the file it names.
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) target = fs::absolute(path);
  static std::atomic<unsigned> serial{0};
  fs::path temp = target.parent_path() /
                  ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(serial.fetch_add(1)));

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throwErrno("cannot create", temp);
  auto fail = [&](const char* what) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    throwErrno(what, path);
  };
  // The file may hold credentials: keep its permissions.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) fail("cannot set mode of");
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) fail("cannot flush");
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) fail("cannot close");
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot replace");
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool isBlankLine(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return trimBlanks(raw).empty();
}

void checkSection(std::string_view section) {
  std::string_view t = trimBlanks(section);
  if (hasLineBreak(section) || t.find(']') != std::string_view::npos)
    throw std::invalid_argument("INI section name not allowed: " + EscapeLogText(section));
}

void checkKey(std::string_view key) {
  std::string_view t = trimBlanks(key);
  if (t.empty() || hasLineBreak(key) || t.find('=') != std::string_view::npos || t.front() == ';' ||
      t.front() == '[')
    throw std::invalid_argument("INI key name not allowed: " + EscapeLogText(key));
}

void checkValue(std::string_view value) {
  if (hasLineBreak(value)) throw std::invalid_argument("INI value holds a line break");
}

// The value as its line holds it: a reader trims blanks and drops one pair of
// enclosing quotes, so a value that starts or ends with a blank, or that is
// itself enclosed in quotes, is written inside double quotes to read back
// as it was.
std::string storedValue(std::string_view value) {
  const bool blankEdge = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                           value.back() == ' ' || value.back() == '\t');
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  if (!blankEdge && !quoted) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// Runs one read-modify-write under the file's lock; `change` gets the lines
// and the end ("\r" or "") that new lines take, and returns false when it
// changed nothing, and then the file is left untouched.
template <class Change>
void modify(const fs::path& path, Change change) {
  std::lock_guard guard(FileWriteLock(path));
  auto loaded = load(path);
  std::error_code ec;
  // Rewriting a file that exists but cannot be read would wipe it.
  if (!loaded && fs::exists(path, ec))
    throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read " + path.string());
  Content c = loaded.value_or(Content{});
  if (change(c.lines, c.crlf ? std::string_view("\r") : std::string_view())) save(path, c);
}

}  // namespace

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto c = load(path_);
  if (!c) return std::string(defaultValue);
  auto s = findSection(c->lines, section);
  if (!s) return std::string(defaultValue);
  auto k = findKey(c->lines, *s, key);
  if (!k) return std::string(defaultValue);
  return unquote(parseLine(c->lines[*k]).value);
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
  std::string text = readString(section, key, "");
  std::string_view v = trimBlanks(text);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    if (v.size() > 8 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return defaultValue;
    return HexToInt(v);
  }
  return TryStrToInt(v).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  std::string text = readString(section, key, "");
  std::string_view v = trimBlanks(text);
  if (equalsNoCase(v, "true")) return true;
  if (equalsNoCase(v, "false")) return false;
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(std::string_view section) const {
  auto c = load(path_);
  return c && findSection(c->lines, section).has_value();
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  auto c = load(path_);
  if (!c) return false;
  auto s = findSection(c->lines, section);
  return s && findKey(c->lines, *s, key).has_value();
}

std::vector<std::string> IniFile::readSections() const {
  std::vector<std::string> names;
  auto c = load(path_);
  if (!c) return names;
  for (const auto& line : c->lines) {
    ParsedLine p = parseLine(line);
    if (p.kind != LineKind::Section) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || equalsNoCase(n, p.name);
    if (!seen) names.emplace_back(p.name);
  }
  return names;
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& kv : readSectionValues(section)) keys.push_back(std::move(kv.first));
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::readSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  auto c = load(path_);
  if (!c) return values;
  auto s = findSection(c->lines, section);
  if (!s) return values;
  for (size_t i = s->header + 1; i < s->end; ++i) {
    ParsedLine p = parseLine(c->lines[i]);
    if (p.kind != LineKind::Key) continue;
    bool seen = false;
    for (const auto& kv : values) seen = seen || equalsNoCase(kv.first, p.name);
    if (!seen) values.emplace_back(std::string(p.name), unquote(p.value));
  }
  return values;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) const {
  checkSection(section);
  checkKey(key);
  checkValue(value);
  const std::string stored = storedValue(value);
  modify(path_, [&](std::vector<std::string>& lines, std::string_view cr) {
    auto s = findSection(lines, section);
    if (!s) {
      if (!lines.empty() && !isBlankLine(lines.back())) lines.emplace_back(cr);
      lines.push_back("[" + std::string(trimBlanks(section)) + "]" + std::string(cr));
      lines.push_back(std::string(trimBlanks(key)) + "=" + stored + std::string(cr));
      return true;
    }
    if (auto k = findKey(lines, *s, key)) {
      // Keep the key spelled as the file has it.
      std::string newLine = std::string(parseLine(lines[*k]).name) + "=" + stored + std::string(cr);
      if (lines[*k] == newLine) return false;
      lines[*k] = std::move(newLine);
      return true;
    }
    // After the section's last key, so comments heading the next section stay there.
    size_t at = s->header + 1;
    for (size_t i = s->header + 1; i < s->end; ++i)
      if (parseLine(lines[i]).kind == LineKind::Key) at = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                 std::string(trimBlanks(key)) + "=" + stored + std::string(cr));
    return true;
  });
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int64_t value) const {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) const {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(std::string_view section, std::string_view key) const {
  modify(path_, [&](std::vector<std::string>& lines, std::string_view) {
    auto s = findSection(lines, section);
    if (!s) return false;
    bool changed = false;
    while (auto k = findKey(lines, *s, key)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*k));
      --s->end;
      changed = true;
    }
    return changed;
  });
}

void IniFile::eraseSection(std::string_view section) const {
  modify(path_, [&](std::vector<std::string>& lines, std::string_view) {
    bool changed = false;
    while (auto s = findSection(lines, section)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s->header),
                  lines.begin() + static_cast<std::ptrdiff_t>(s->end));
      changed = true;
    }
    return changed;
  });
}
