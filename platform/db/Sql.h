// Reading SQL text: parameter markers, script splitting, identifier checks.
//
// The scanner understands just enough SQL to know what is code: string
// literals ('..' with '' doubling), quoted identifiers (".."), line comments
// (-- to the end of the line), block comments (/* */, nested as PostgreSQL
// nests them) and dollar quotes ($$..$$, $tag$..$tag$). Markers and ";" are
// only recognised in code.
//
// Markers:
//  - ":Name" (a letter or "_" after the colon, then letters, digits, "_") is a
//    named parameter; names compare without case, and every occurrence of one
//    name binds the same value. "::" (a PostgreSQL cast) is not a marker.
//  - "?" is a positional slot; with MarkerStyle::QuestionAndAt, "@" is one too
//    (the "@" slots of catalogue SQL). "@@" is left alone.
#pragma once

#include "platform/db/Value.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class MarkerStyle { Question, QuestionAndAt };

// One bound slot of a parsed statement: a named value or the n-th positional one.
struct Slot {
  std::string name;           // empty for a positional slot
  std::size_t position = 0;   // index into Params::positionalValues()
  bool isNamed() const { return !name.empty(); }
};

// A statement with its markers replaced by the engine's numbered placeholders.
struct ParsedSql {
  std::string text;         // "$1".. (PostgreSQL) or "?1".. (SQLite)
  std::vector<Slot> slots;  // slot i is placeholder i + 1
};

enum class PlaceholderStyle { Dollar, QuestionNumber };

// Replaces the markers of sql. A named marker gets one placeholder however
// often it occurs; every positional slot gets its own.
ParsedSql parseMarkers(std::string_view sql, PlaceholderStyle placeholders,
                       MarkerStyle markers = MarkerStyle::Question);

// What stands at sql[i] when it is not code: a string literal, a quoted name,
// a comment or a dollar quote. `end` is the index just past it: i when sql[i]
// opens none of them, the text's end when it is never closed (`closed` false;
// a line comment is closed by the end of the text).
struct NonCodeSpan {
  std::size_t end;
  bool comment = false;
  bool closed = true;
};
NonCodeSpan skipNonCode(std::string_view sql, std::size_t i);

// The names of the named markers in order of first appearance (original spelling).
std::vector<std::string> markerNames(std::string_view sql);

// The statements of a script: split at ";" in code, each trimmed; pieces that
// hold nothing but blanks and comments are dropped.
std::vector<std::string> splitScript(std::string_view script);

// True when name matches ^[A-Za-z_][A-Za-z0-9_]*$ : the only table and column
// names from outside that may be written into SQL text.
bool isPlainIdentifier(std::string_view name);
// Throws db::Error (Usage) unless isPlainIdentifier(name).
void requirePlainIdentifier(std::string_view name);

// A LIKE pattern that matches text literally: "\", "%" and "_" are escaped
// with "\" (use with Dialect::likeCi / like, which add ESCAPE '\').
std::string escapeLike(std::string_view text);

}  // namespace db
