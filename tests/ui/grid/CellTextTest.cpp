// Display texts of field values under display formats, and typed texts read
// back as field values: what every grid cell and data-aware edit shows and
// takes.
#include <gtest/gtest.h>

#include "platform/web/DataControls.h"

namespace {

using db::FieldType;
using db::Value;

// Amounts are written as decimal text, not as doubles: 0.005 has no exact binary form, and the
// rounding cases need the exact half. A literal that can't be read throws and so fails the test
// instead of turning into some other amount.
db::Money money(const char* text) { return db::Money::parseOrThrow(text); }

// Each row passes through the one formatter, which picks its rules by field type and format. Money
// is rounded to the decimals of the format: -0.125 at two decimals lies halfway and moves away
// from zero to -0.13, while -0.004 becomes zero and loses its sign.
TEST(CellText, DisplayFormats) {
  struct Case {
    const char* label;
    // An integer date holds year, month and day as decimal digits, so 20240305 is 5 March 2024. A
    // Hijri date such as 14450915 uses the same layout and is shown without conversion; 0 stands
    // for no date.
    Value value;
    FieldType type;
    // An empty format asks for the default of the type: grouping and two decimals for money, day
    // first for an integer date, plain digits for an integer.
    const char* format;
    // The double nearest to 1e70 is not exactly a power of ten, so the expected text spells out
    // its real digits: 71 of them with 23 commas, 94 characters in all.
    const char* text;
  } cases[] = {
      {"money by default: grouped, two decimals", Value(money("1234567.5")), FieldType::Money, "", "1,234,567.50"},
      {"money rounds half away from zero", Value(money("0.005")), FieldType::Money, "", "0.01"},
      {"negative money", Value(money("-0.125")), FieldType::Money, "#,##0.00", "-0.13"},
      {"negative money that rounds to zero", Value(money("-0.004")), FieldType::Money, "", "0.00"},
      {"money carrying into a new digit", Value(money("999.999")), FieldType::Money, "#,##0.00", "1,000.00"},
      {"money with optional decimals", Value(money("12.3400")), FieldType::Money, "0.####", "12.34"},
      {"money as a whole number", Value(money("12.5")), FieldType::Money, "#,##0", "13"},
      {"integer with grouping", Value(1234567), FieldType::Integer, "#,##0", "1,234,567"},
      {"integer without a format", Value(-42), FieldType::Integer, "", "-42"},
      {"float with three decimals", Value(2.0 / 3.0), FieldType::Float, "0.000", "0.667"},
      {"float wider than sixty characters", Value(1e70), FieldType::Float, "#,##0",
       "10,000,000,000,000,000,725,314,363,815,292,351,261,583,744,096,465,219,555,182,101,554,790,400"},
      {"integer date by default", Value(db::IntDate{20240305}), FieldType::IntDate, "", "05/03/2024"},
      {"Hijri integer date", Value(db::IntDate{14450915}), FieldType::IntDate, "yyyy/mm/dd", "1445/09/15"},
      {"no integer date", Value(db::IntDate{0}), FieldType::IntDate, "", ""},
      {"date and time: mm after hh means minutes", Value(*db::DateTime::fromParts(2024, 3, 5, 14, 7)),
       FieldType::DateTime, "dd/mm/yyyy hh:mm", "05/03/2024 14:07"},
      {"minutes as nn", Value(*db::DateTime::fromParts(2024, 3, 5, 9, 30)), FieldType::DateTime, "hh:nn", "09:30"},
      {"two-digit year", Value(*db::DateTime::fromParts(2024, 12, 1)), FieldType::DateTime, "d/m/yy", "1/12/24"},
      {"null shows empty", Value(), FieldType::Money, "", ""},
      {"flag", Value(true), FieldType::Flag, "", "1"},
      {"text as it is", Value("نص"), FieldType::Text, "", "نص"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(web::formatFieldValue(c.value, c.type, c.format), c.text);
  }
}

// Reading goes the other way from display, and by default dates are taken day first or in ISO
// form. The format matters here too: 1445/09/15 is read year first because its case passes
// yyyy/mm/dd.
TEST(CellText, TypedTextsReadAsFieldValues) {
  struct Case {
    const char* label;
    const char* text;
    FieldType type;
    const char* format;
    // Two outcomes must not be mixed up: nullopt means the text was refused, while an empty
    // Value() means it was accepted as null, as with an empty money text.
    std::optional<Value> value;  // nullopt: refused
  } cases[] = {
      {"money", "1,234.5", FieldType::Money, "", Value(money("1234.5"))},
      {"money in Arabic-Indic digits", "\u0661\u0662\u066B\u0665", FieldType::Money, "", Value(money("12.5"))},
      {"money with five decimals", "1.00001", FieldType::Money, "", std::nullopt},
      {"empty money is null", "", FieldType::Money, "", Value()},
      // Typed amounts stop at 999,999,999,999.99: beyond, their sums overflowed.
      {"the largest typed amount", "999,999,999,999.99", FieldType::Money, "", Value(money("999999999999.99"))},
      {"its negative", "-999999999999.99", FieldType::Money, "", Value(money("-999999999999.99"))},
      {"a ten-thousandth above it", "999999999999.9901", FieldType::Money, "", std::nullopt},
      {"a trillion", "1000000000000", FieldType::Money, "", std::nullopt},
      {"a negative trillion", "-1000000000000", FieldType::Money, "", std::nullopt},
      {"the edge of the money type", "922337203685477.5807", FieldType::Money, "", std::nullopt},
      {"below the money type", "-922337203685477.5808", FieldType::Money, "", std::nullopt},
      {"integer in extended digits", "\u06F2\u06F0\u06F2\u06F4", FieldType::Integer, "", Value(2024)},
      {"integer with letters", "12a", FieldType::Integer, "", std::nullopt},
      {"integer date day first", "05/03/2024", FieldType::IntDate, "", Value(db::IntDate{20240305})},
      {"integer date in ISO form", "2024-03-05", FieldType::IntDate, "", Value(db::IntDate{20240305})},
      {"integer date of a missing day", "30/02/2024", FieldType::IntDate, "", std::nullopt},
      {"Hijri integer date", "30/09/1445", FieldType::IntDate, "", Value(db::IntDate{14450930})},
      {"integer date year first by its format", "1445/09/15", FieldType::IntDate, "yyyy/mm/dd",
       Value(db::IntDate{14450915})},
      {"date and time", "05/03/2024 14:07", FieldType::DateTime, "",
       Value(*db::DateTime::fromParts(2024, 3, 5, 14, 7))},
      {"flag", "1", FieldType::Flag, "", Value(true)},
      {"text keeps its spaces", " a b ", FieldType::Text, "", Value(" a b ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto v = web::parseFieldText(c.text, c.type, c.format);
    // This has to be an ASSERT: the lines below dereference c.value whenever v holds something,
    // which is valid only if both agree. A mismatch ends the whole test, so the later cases don't
    // run.
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(v->isNull(), c.value->isNull());
      // For a null result this passes by its first half alone, so the isNull comparison above is
      // what really checks nulls.
      EXPECT_TRUE(v->isNull() || db::sameValue(*v, *c.value)) << v->toText();
    }
  }
}

// Digits of both Arabic blocks become 0 to 9, the Arabic decimal separator becomes a point, and
// grouping marks, Arabic or comma, are dropped. Text that is no number comes back unchanged: this
// step only converts, and refusing is left to the parsing.
TEST(CellText, AsciiNumbers) {
  struct Case {
    const char* text;
    const char* ascii;
  } cases[] = {
      {"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669", "0123456789"},
      {"\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9", "0123456789"},
      {"-\u0661\u066C\u0662\u0663\u0664\u066B\u0665", "-1234.5"},
      {"1,234.5", "1234.5"},
      {"abc \u0628", "abc \u0628"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::asciiNumber(c.text), c.ascii) << c.text;
}

}  // namespace
