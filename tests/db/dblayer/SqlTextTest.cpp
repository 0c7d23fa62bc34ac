// Reading SQL text (markers, scripts, identifiers) and the value types'
// text forms and conversions; no database needed.
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Value.h"

#include <gtest/gtest.h>

namespace sql_text_test {

using namespace db;

// Runs tables of literal inputs through the SQL text functions and the value classes and compares
// whole output strings, so a change of one blank or digit fails a case. The marker tests flatten
// the parsed slots into one string through slotsText, a named slot by its name and a positional
// one as # and its index, so one comparison covers number, order and kind. The tests share no
// state; most walk a local table and print the case's label or input on failure. In the date and
// conversion tables a null expected text means that the input must be refused.
std::string slotsText(const ParsedSql& p) {
  std::string out;
  for (const Slot& s : p.slots) out += (out.empty() ? "" : ",") + (s.isNamed() ? s.name : "#" + std::to_string(s.position));
  return out;
}

// Placeholders are numbered by first appearance, while positional slots keep a count of their own.
// In "a = :n AND b = ? AND c = :n" the name takes $1, the question mark becomes $2 yet is slot #0,
// and the second :n reuses $1. A name repeated in other letter case binds once and keeps its first
// spelling, so :Firm_id and :FIRM_ID give the one slot Firm_id.
TEST(Markers, NamedMarkersOutsideLiteralsCommentsAndCasts) {
  struct Case {
    const char* label;
    const char* in;
    const char* pgText;  // with PostgreSQL placeholders
    const char* slots;   // bound names, "#n" for positional slot n
  } cases[] = {
      {"one marker", "SELECT * FROM t WHERE a = :A", "SELECT * FROM t WHERE a = $1", "A"},
      {"repeated name binds once", "WHERE a = :Firm OR b = :Firm", "WHERE a = $1 OR b = $1", "Firm"},
      {"names ignore case", "WHERE a = :Firm_id AND b = :FIRM_ID AND c = :x", "WHERE a = $1 AND b = $1 AND c = $2",
       "Firm_id,x"},
      {"string literal", "WHERE a = ':no' AND b = :yes", "WHERE a = ':no' AND b = $1", "yes"},
      {"doubled quote inside literal", "WHERE a = 'it''s :no' AND b = :yes", "WHERE a = 'it''s :no' AND b = $1",
       "yes"},
      {"quoted identifier", "SELECT \":no\" FROM t WHERE b = :yes", "SELECT \":no\" FROM t WHERE b = $1", "yes"},
      {"cast is not a marker", "SELECT :v::text, x::int", "SELECT $1::text, x::int", "v"},
      {"line comment", "SELECT 1 -- :no\nWHERE a = :yes", "SELECT 1 -- :no\nWHERE a = $1", "yes"},
      {"block comment", "SELECT /* :no */ :yes", "SELECT /* :no */ $1", "yes"},
      {"nested block comment", "SELECT /* a /* :no */ :no2 */ :yes", "SELECT /* a /* :no */ :no2 */ $1", "yes"},
      {"dollar quote", "SELECT $$ :no $$, $f$ :no $f$, :yes", "SELECT $$ :no $$, $f$ :no $f$, $1", "yes"},
      {"escape string", "SELECT E'\\' :no', :yes", "SELECT E'\\' :no', $1", "yes"},
      {"colon then digit", "SELECT a[1:2], :yes", "SELECT a[1:2], $1", "yes"},
      {"positional slots", "VALUES (?, ?)", "VALUES ($1, $2)", "#0,#1"},
      {"named and positional", "WHERE a = :n AND b = ? AND c = :n", "WHERE a = $1 AND b = $2 AND c = $1", "n,#0"},
      {"question mark in literal", "WHERE a = '?' AND b = ?", "WHERE a = '?' AND b = $1", "#0"},
      {"at is text by default", "WHERE a = @", "WHERE a = @", ""},
      {"underscore name", "WHERE a = :_x1", "WHERE a = $1", "_x1"},
  };
  for (const auto& c : cases) {
    // The marker style is left at its default here, under which a lone @ must come back unchanged
    // and give no slot.
    ParsedSql p = parseMarkers(c.in, PlaceholderStyle::Dollar);
    EXPECT_EQ(p.text, c.pgText) << c.label;
    EXPECT_EQ(slotsText(p), c.slots) << c.label;
  }
}

// Under QuestionAndAt a lone @ is a positional slot, but a quoted one and the doubled @@x stay
// text. The @ after c is therefore ?2, although it is the third @ in the statement.
TEST(Markers, AtSlotsAndSqlitePlaceholders) {
  ParsedSql at = parseMarkers("WHERE a = @ AND b = '@' AND c = @ AND d = @@x", PlaceholderStyle::QuestionNumber,
                              MarkerStyle::QuestionAndAt);
  EXPECT_EQ(at.text, "WHERE a = ?1 AND b = '@' AND c = ?2 AND d = @@x");
  EXPECT_EQ(slotsText(at), "#0,#1");

  // Numbered placeholders let one bound value serve several places: :x and :X both become ?1, and
  // the question mark between them takes ?2.
  ParsedSql q = parseMarkers("WHERE a = :x AND b = ? AND c = :X", PlaceholderStyle::QuestionNumber);
  EXPECT_EQ(q.text, "WHERE a = ?1 AND b = ?2 AND c = ?1");
  // The names come back distinct, in order of appearance and in their first spelling: :b folds
  // into B, and :z is skipped because it stands in a literal.
  EXPECT_EQ(markerNames("SELECT :B, ':z', :a, :b"), (std::vector<std::string>{"B", "a"}));
}

// A piece holding only blanks or comments is dropped, so "SELECT 1; -- done" gives one statement.
// A comment next to real SQL stays in its piece, and a semicolon inside it does not split: "SELECT
// 1 -- x; y" survives whole.
TEST(Scripts, SplitAtSemicolonsInCodeOnly) {
  struct Case {
    const char* label;
    const char* in;
    std::vector<std::string> out;
  } cases[] = {
      {"empty and blank pieces", "A; ;B;", {"A", "B"}},
      {"empty script", "", {}},
      {"blanks only", " \n\t ;; ", {}},
      {"semicolon in literal", "INSERT INTO t VALUES ('a;b'); SELECT 1", {"INSERT INTO t VALUES ('a;b')", "SELECT 1"}},
      {"semicolon in identifier", "SELECT \"a;b\" FROM t", {"SELECT \"a;b\" FROM t"}},
      {"semicolon in line comment", "SELECT 1 -- x; y\n; SELECT 2", {"SELECT 1 -- x; y", "SELECT 2"}},
      {"semicolon in block comment", "SELECT /* ; */ 1; SELECT 2", {"SELECT /* ; */ 1", "SELECT 2"}},
      {"comment-only piece dropped", "SELECT 1; -- done\n", {"SELECT 1"}},
      {"dollar-quoted body", "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT f()",
       {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT f()"}},
      {"tagged dollar quote", "DO $x$ BEGIN; END $x$; SELECT 3", {"DO $x$ BEGIN; END $x$", "SELECT 3"}},
      {"trims each piece", "  SELECT 1  ;\n\n SELECT 2\n", {"SELECT 1", "SELECT 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitScript(c.in), c.out) << c.label;
}

// A plain name has ASCII letters, digits and underscores and does not start with a digit.
// Qualified, already quoted and non-ASCII names are refused too. The rule matters because SQL
// cannot bind an identifier as a parameter, so a name has to be written into the statement itself.
TEST(Identifiers, OnlyPlainNamesPass) {
  struct Case {
    const char* in;
    bool ok;
  } cases[] = {{"Accounts", true},  {"_x9", true},      {"Acc_Periods", true}, {"", false},
               {"9a", false},       {"a b", false},     {"a;DROP", false},     {"t.c", false},
               {"\"q\"", false},    {"na\xc3\xafve", false}, {"a-b", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isPlainIdentifier(c.in), c.ok) << c.in;
    // The throwing form has to refuse the same names as the predicate, so each refused input is
    // tried on both.
    if (!c.ok) {
      EXPECT_THROW(requirePlainIdentifier(c.in), Error) << c.in;
    }
  }
}

// The backslash is the escape, so it must be doubled itself; otherwise one at the end of the text
// would escape whatever follows it in the pattern.
TEST(LikePatterns, EscapeWildcardsAndTheEscape) {
  EXPECT_EQ(escapeLike("50%_off\\"), "50\\%\\_off\\\\");
  EXPECT_EQ(escapeLike("plain"), "plain");
}

TEST(DateTimeText, ParsesEngineFormsAndWritesOneForm) {
  struct Case {
    const char* label;
    const char* in;
    const char* iso;  // nullptr: refused
  } cases[] = {
      {"date only", "2024-02-29", "2024-02-29 00:00:00"},
      {"seconds", "2024-01-05 13:45:07", "2024-01-05 13:45:07"},
      {"milliseconds", "2024-01-05 13:45:07.120", "2024-01-05 13:45:07.120"},
      {"short fraction from PostgreSQL", "2024-01-05 13:45:07.12", "2024-01-05 13:45:07.120"},
      {"microseconds cut", "2024-01-05 13:45:07.123999", "2024-01-05 13:45:07.123"},
      {"T separator and minutes", "2024-01-05T08:30", "2024-01-05 08:30:00"},
      {"zone ignored", "2024-01-05 08:30:00+03", "2024-01-05 08:30:00"},
      {"not a leap year", "2023-02-29", nullptr},
      {"month 13", "2024-13-01", nullptr},
      {"hour 24", "2024-01-01 24:00:00", nullptr},
      {"trailing text", "2024-01-01 10:00:00 x", nullptr},
      {"slashes", "2024/01/01", nullptr},
      {"year 0", "0000-01-01", nullptr},
  };
  for (const auto& c : cases) {
    auto d = DateTime::parse(c.in);
    if (!c.iso) {
      EXPECT_FALSE(d.has_value()) << c.label;
      continue;
    }
    // ASSERT and not EXPECT, because the next check dereferences the optional; a failure here ends
    // the whole test, not just this case.
    ASSERT_TRUE(d.has_value()) << c.label;
    EXPECT_EQ(d->toIso(), c.iso) << c.label;
  }
  // Two moments one millisecond apart across a year's end, so every field changes between them.
  auto a = DateTime::fromParts(1999, 12, 31, 23, 59, 59, 999).value();
  auto b = DateTime::fromParts(2000, 1, 1).value();
  EXPECT_LT(a, b);
  // Fixed-width fields with the largest unit first make string order follow time order, even
  // though only one of the two texts carries a fraction.
  EXPECT_LT(a.toIso(), b.toIso()) << "text forms order as the values";
  EXPECT_EQ(b.millis() - a.millis(), 1);
  // The date number is year * 10000 + month * 100 + day, with the time of day left out.
  EXPECT_EQ(a.dateNumber(), 19991231);
  // A moment before 1970 with a time of day catches date arithmetic that rounds a negative count
  // towards zero and lands on the wrong day.
  EXPECT_EQ(DateTime::fromParts(1969, 12, 31, 12).value().toIso(), "1969-12-31 12:00:00");
}

// A conversion that would lose part of a number is refused, not rounded: 7.5 does not become an
// integer, and 0.00001 does not fit the four decimals of money. The largest 64-bit integer must
// survive from text digit for digit, which a detour through double would not allow.
TEST(ValueConversion, ExactOrRefused) {
  struct Case {
    const char* label;
    Value in;
    FieldType to;
    const char* out;  // toText() of the result; nullptr: refused
  } cases[] = {
      {"text to money", Value("12.5"), FieldType::Money, "12.5000"},
      {"integer to money counts units", Value(3), FieldType::Money, "3.0000"},
      {"whole money to integer", Value(Money::fromUnits(7)), FieldType::Integer, "7"},
      {"fractional money to integer", Value(Money::parseOrThrow("7.5")), FieldType::Integer, nullptr},
      {"integral float to integer", Value(2.0), FieldType::Integer, "2"},
      {"fractional float to integer", Value(2.5), FieldType::Integer, nullptr},
      {"text to integer", Value("-42"), FieldType::Integer, "-42"},
      {"bad text to integer", Value("4x"), FieldType::Integer, nullptr},
      {"big integer text", Value("9223372036854775807"), FieldType::Integer, "9223372036854775807"},
      {"text to date-time", Value("2024-03-01 10:00:00"), FieldType::DateTime, "2024-03-01 10:00:00"},
      {"impossible day", Value("2024-02-30"), FieldType::DateTime, nullptr},
      {"integer to flag", Value(5), FieldType::Flag, "1"},
      {"text to flag", Value("false"), FieldType::Flag, "0"},
      {"date-time to integer date", Value(DateTime::fromParts(2024, 3, 9).value()), FieldType::IntDate, "20240309"},
      {"null stays null", Value(), FieldType::Money, ""},
      {"money to text", Value(Money::fromRaw(-1)), FieldType::Text, "-0.0001"},
      {"text of too many decimals to money", Value("0.00001"), FieldType::Money, nullptr},
  };
  for (const auto& c : cases) {
    if (!c.out) {
      EXPECT_THROW(c.in.convertTo(c.to), Error) << c.label;
      continue;
    }
    Value v = c.in.convertTo(c.to);
    EXPECT_EQ(v.toText(), c.out) << c.label;
    // A null is compared by its empty text alone; its type after conversion is left open.
    if (!c.in.isNull()) {
      EXPECT_EQ(v.type(), c.to) << c.label;
    }
  }
}

TEST(ValueConversion, AccessorsDoNotGuess) {
  EXPECT_THROW(Value(5).asMoney(), Error) << "an integer is not an amount";
  EXPECT_THROW(Value(Money::fromUnits(5)).asInt(), Error);
  EXPECT_THROW(Value("5").asInt(), Error);
  EXPECT_THROW(Value().asText(), Error);
  EXPECT_TRUE(Value(1).asFlag());
  EXPECT_EQ(Value(true).asInt(), 1);
  // Numbers are compared by amount and not by how they are stored: 5 equals 5.0000, while raw 5
  // counts ten-thousandths, so it is 0.0005 and differs.
  EXPECT_TRUE(sameValue(Value(5), Value(Money::fromUnits(5))));
  EXPECT_FALSE(sameValue(Value(5), Value(Money::fromRaw(5))));
  // The third argument makes the text comparison ignore letter case; without it case counts.
  EXPECT_TRUE(sameValue(Value("Abc"), Value("aBC"), true));
  EXPECT_FALSE(sameValue(Value("Abc"), Value("aBC")));
  EXPECT_FALSE(sameValue(Value(), Value(0)));
  // Too large for 32 bits, so narrowing in the constructor or the accessor would show.
  EXPECT_EQ(Value(std::int64_t{922337203685477}).asInt(), 922337203685477);
}

}  // namespace
