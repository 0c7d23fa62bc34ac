// Scripts read from files (creation and upgrade scripts, catalogue SQL):
// the comment stripper and the statement splitter terminate on every input,
// keep to their own rules, and the marker scanner reads every statement.
#include <string>
#include <string_view>

#include "core/session/ConnManager.h"
#include "fuzz/FuzzTarget.h"
#include "platform/db/Sql.h"

namespace fuzzsql {

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace fuzzsql

TALLORIX_FUZZ_TARGET(sql_script) {
  using fuzzsql::isBlankChar;
  const std::string_view script(reinterpret_cast<const char*>(data), size);

  // The stripper: no "//" survives, no "/*" with a "*/" after it survives,
  // and nothing is added.
  const std::string stripped = StripSQLComments(script);
  FUZZ_CHECK(stripped.size() <= script.size(), "stripping made the text longer: " + fuzz::shown(script));
  FUZZ_CHECK(stripped.find("//") == std::string::npos, "a line comment survived in " + fuzz::shown(script));
  const std::size_t open = stripped.find("/*");
  FUZZ_CHECK(open == std::string::npos || stripped.find("*/", open + 2) == std::string::npos,
             "a block comment survived in " + fuzz::shown(script));
  FUZZ_CHECK(StripSQLComments(stripped) == stripped, "stripping twice changed " + fuzz::shown(script));

  // The splitter: every statement is trimmed, holds code, and splits again to itself.
  for (const std::string& statement : db::splitScript(script)) {
    FUZZ_CHECK(!statement.empty() && !isBlankChar(statement.front()) && !isBlankChar(statement.back()),
               "untrimmed statement " + fuzz::shown(statement));
    FUZZ_CHECK(script.find(statement) != std::string_view::npos, "statement not in the script: " + fuzz::shown(statement));
    const std::vector<std::string> again = db::splitScript(statement);
    FUZZ_CHECK(again.size() == 1 && again.front() == statement, "statement splits again: " + fuzz::shown(statement));

    const db::ParsedSql parsed = db::parseMarkers(statement, db::PlaceholderStyle::Dollar, db::MarkerStyle::QuestionAndAt);
    std::size_t positional = 0;
    for (const db::Slot& slot : parsed.slots) {
      if (slot.isNamed()) {
        FUZZ_CHECK(db::isPlainIdentifier(slot.name), "marker name " + fuzz::shown(slot.name));
      } else {
        FUZZ_CHECK(slot.position == positional, "positional slots out of order in " + fuzz::shown(statement));
        ++positional;
      }
    }
    (void)db::markerNames(statement);
  }
  return 0;
}
