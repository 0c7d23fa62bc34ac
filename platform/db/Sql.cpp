// The SQL text scanner: literals, quoted names, comments and dollar quotes
// are stepped over so that markers and ";" are only seen in code.
#include "platform/db/Sql.h"

#include "platform/db/Error.h"

#include <unordered_map>

namespace db {
namespace {

// Finds parameter markers and statement ends in SQL text by walking it once, left to right.
// skipNonCode is the shared step: findMarkers and splitScript ask it at each position whether a
// quote or comment starts there, jump to its end if so, and look at the character themselves only
// if not. parseMarkers then rewrites the markers found as numbered placeholders, while markerNames
// just lists their names. The identifier checks and escapeLike work on single values and need no
// scan.
bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) {
  return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Needs i < s.size(). An end equal to i means code; otherwise end is past i, so a caller that
// jumps there always advances. An unclosed quote runs to the end of the text.
NonCodeSpan skipNonCode(std::string_view s, std::size_t i) {
  const char c = s[i];
  const std::size_t n = s.size();
  const NonCodeSpan unclosed{n, false, false};
  if (c == '\'' || c == '"') {
    // E'..' strings take backslash escapes (PostgreSQL).
    bool backslash = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                     (i < 2 || !isIdentChar(s[i - 2]));
    std::size_t j = i + 1;
    while (j < n) {
      if (backslash && s[j] == '\\') {
        // Steps over the escaped character too, so the quote in E'a\'b' does not close the string.
        // j may pass n here, which just ends the loop.
        j += 2;
        continue;
      }
      if (s[j] == c) {
        // A doubled quote stays inside: 'it''s' from 0 ends at 7, not at 4.
        if (j + 1 < n && s[j + 1] == c) {
          j += 2;
          continue;
        }
        return {j + 1};
      }
      ++j;
    }
    return unclosed;
  }
  if (c == '-' && i + 1 < n && s[i + 1] == '-') {
    std::size_t j = s.find('\n', i + 2);
    return {j == std::string_view::npos ? n : j + 1, true};
  }
  if (c == '/' && i + 1 < n && s[i + 1] == '*') {
    int depth = 1;
    std::size_t j = i + 2;
    while (j < n && depth > 0) {
      if (s[j] == '/' && j + 1 < n && s[j + 1] == '*') {
        ++depth;
        j += 2;
      } else if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') {
        --depth;
        j += 2;
      } else {
        ++j;
      }
    }
    return {j, true, depth == 0};
  }
  // After an identifier character the "$" belongs to that name, as in a$b$.
  if (c == '$' && (i == 0 || !isIdentChar(s[i - 1]))) {
    std::size_t j = i + 1;
    // The tag may be empty ("$$") but cannot start with a digit, so "$1" falls through as code.
    if (j < n && isIdentStart(s[j])) {
      while (j < n && (isIdentStart(s[j]) || (s[j] >= '0' && s[j] <= '9'))) ++j;
    }
    if (j < n && s[j] == '$') {
      std::string_view tag = s.substr(i, j - i + 1);
      // Searches for the whole tag with both dollars, so a "$$" inside $a$...$a$ does not close
      // it.
      std::size_t end = s.find(tag, j + 1);
      return end == std::string_view::npos ? unclosed : NonCodeSpan{end + tag.size()};
    }
  }
  return {i};
}

namespace {

struct Marker {
  std::size_t begin, end;  // [begin, end) in the text
  std::string name;        // empty for a positional slot
};

std::vector<Marker> findMarkers(std::string_view s, MarkerStyle style) {
  std::vector<Marker> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t j = skipNonCode(s, i).end;
    if (j != i) {
      i = j;
      continue;
    }
    char c = s[i];
    if (c == ':') {
      // Both characters go together; otherwise the second colon of "x::int" would start a marker
      // named "int".
      if (i + 1 < s.size() && (s[i + 1] == ':' || s[i + 1] == '=')) {
        i += 2;
        continue;
      }
      if (i + 1 < s.size() && isIdentStart(s[i + 1])) {
        std::size_t k = i + 2;
        while (k < s.size() && (isIdentStart(s[k]) || (s[k] >= '0' && s[k] <= '9'))) ++k;
        // In "a=:id", i is 2 and k is 5, which gives the name "id".
        out.push_back({i, k, std::string(s.substr(i + 1, k - i - 1))});
        i = k;
        continue;
      }
    } else if (c == '?') {
      out.push_back({i, i + 1, {}});
    } else if (c == '@' && style == MarkerStyle::QuestionAndAt) {
      if (i + 1 < s.size() && s[i + 1] == '@') {
        i += 2;
        continue;
      }
      out.push_back({i, i + 1, {}});
    }
    ++i;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// With Dollar, "a=:x, b=?, c=:X" becomes "a=$1, b=$2, c=$1" with two slots: a repeated name reuses
// its number, while each positional marker takes a new slot.
ParsedSql parseMarkers(std::string_view sql, PlaceholderStyle placeholders, MarkerStyle markers) {
  ParsedSql out;
  std::unordered_map<std::string, std::size_t> slotOfName;  // lower-case name -> placeholder number
  std::size_t positional = 0;
  std::size_t from = 0;
  for (const Marker& m : findMarkers(sql, markers)) {
    out.text.append(sql.substr(from, m.begin - from));
    from = m.end;
    std::size_t number;
    if (m.name.empty()) {
      out.slots.push_back(Slot{{}, positional++});
      // Read after the push, so numbers start at 1.
      number = out.slots.size();
    } else {
      std::string key = toLowerAscii(m.name);
      auto it = slotOfName.find(key);
      if (it == slotOfName.end()) {
        out.slots.push_back(Slot{m.name, 0});
        number = out.slots.size();
        slotOfName.emplace(key, number);
      } else {
        number = it->second;
      }
    }
    // The "?" form is numbered too, since a bare "?" could not refer back to an earlier slot.
    out.text += placeholders == PlaceholderStyle::Dollar ? "$" : "?";
    out.text += std::to_string(number);
  }
  out.text.append(sql.substr(from));
  return out;
}

// Keeps the order and spelling of first appearance. The marker style makes no difference here, as
// "@" slots have no name.
std::vector<std::string> markerNames(std::string_view sql) {
  std::vector<std::string> names;
  for (const Marker& m : findMarkers(sql, MarkerStyle::Question)) {
    if (m.name.empty()) continue;
    bool seen = false;
    for (auto& n : names) seen = seen || equalsIgnoreCase(n, m.name);
    if (!seen) names.push_back(m.name);
  }
  return names;
}

std::vector<std::string> splitScript(std::string_view script) {
  std::vector<std::string> out;
  std::size_t start = 0, i = 0;
  // Set by quoted text or any non-blank code, so pieces of only blanks and comments are dropped:
  // "a; ; -- end" gives just "a".
  bool hasCode = false;
  auto finish = [&](std::size_t end) {
    if (hasCode) out.emplace_back(trim(script.substr(start, end - start)));
    hasCode = false;
  };
  while (i < script.size()) {
    const NonCodeSpan skipped = skipNonCode(script, i);
    const std::size_t j = skipped.end;
    if (j != i) {
      hasCode = hasCode || !skipped.comment;
      i = j;
      continue;
    }
    if (script[i] == ';') {
      finish(i);
      start = i + 1;
    } else if (!isBlank(script[i])) {
      hasCode = true;
    }
    ++i;
  }
  // The last statement needs no ";".
  finish(script.size());
  return out;
}

bool isPlainIdentifier(std::string_view name) {
  if (name.empty() || !isIdentStart(name[0])) return false;
  for (char c : name)
    if (!(isIdentStart(c) || (c >= '0' && c <= '9'))) return false;
  return true;
}

void requirePlainIdentifier(std::string_view name) {
  if (!isPlainIdentifier(name))
    throw Error(ErrorKind::Usage, "not a plain identifier: \"" + std::string(name) + "\"");
}

// The pattern relies on backslash as the escape character. PostgreSQL's LIKE assumes it, but
// SQLite's has none unless the statement adds an ESCAPE clause.
std::string escapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace db
