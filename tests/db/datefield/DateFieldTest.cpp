// The integer-date field on both engines: typed texts accepted and refused
// with their messages (a refusal keeps the previous value), the readings of
// a stored number, writes as date-time and as a plain value, and what a
// posted row holds in the database.
#include "tests/db/datefield/DateFieldFixture.h"
#include "tests/support/BooksDb.h"

#include "components/IntDate.h"

#include <functional>
#include <optional>
#include <vector>

namespace {

using datefieldtest::DateFieldTest;
using db::Value;

class DateFieldTexts : public DateFieldTest {};
TEST_ON_BOTH_ENGINES(DateFieldTexts);

// Each text is typed into a voucher that holds 20190808; an accepted text is
// posted and read back from the database, a refused one must leave the field
// and the database as they were.
TEST_P(DateFieldTexts, TypedTextsAreStoredOrRefusedWithTheirMessage) {
  struct Case {
    const char* label;
    const char* text;
    std::optional<std::int32_t> stored;  // nullopt: refused, or cleared when error is empty
    const char* error;                   // "" when accepted
  };
  const std::vector<Case> cases = {
      {"slashes, Gregorian", "8/8/2019", 20190808, ""},
      {"dashes, another day", "1-2-2019", 20190201, ""},
      {"dots", "7.12.1440", 14401207, ""},
      {"colons", "29:2:2020", 20200229, ""},
      {"backslashes", "31\\12\\2099", 20991231, ""},
      {"Hijri day 30 of any month", "30-2-1440", 14400230, ""},
      {"Hijri year 1500 as typed", "1-1-1500", 15000101, ""},
      {"Gregorian year 2100 as typed", "31-12-2100", 21001231, ""},
      {"first Gregorian year", "1-1-1900", 19000101, ""},
      {"first Hijri year", "1-1-1300", 13000101, ""},
      {"empty text clears", "", std::nullopt, ""},
      {"30 February", "30-2-2019", std::nullopt, "Invalid date value."},
      {"29 February of a common year", "29-2-2019", std::nullopt, "Invalid date value."},
      {"31 April", "31-4-2019", std::nullopt, "Invalid date value."},
      {"Hijri day 31", "31-1-1440", std::nullopt, "Invalid Hijri date."},
      {"day 0", "0-1-2019", std::nullopt, "Invalid date value."},
      {"day 32", "32-1-1440", std::nullopt, "Invalid date value."},
      {"month 13", "1-13-2019", std::nullopt, "Invalid date value."},
      {"month 0", "1-0-2019", std::nullopt, "Invalid date value."},
      {"year between the calendars", "1-1-1899", std::nullopt, "Invalid date value."},
      {"year after 2100", "1-1-2101", std::nullopt, "Invalid date value."},
      {"year before 1300", "1-1-1299", std::nullopt, "Invalid date value."},
      {"two-digit year", "1-2-19", std::nullopt, "Invalid date value."},
      {"two parts", "8-8", std::nullopt, "Invalid date value."},
      {"four parts", "8-8-2019-1", std::nullopt, "Invalid date value."},
      {"letters", "a-b-c", std::nullopt, "'a' is not a valid integer value."},
      {"a letter in the year", "8-8-20x9", std::nullopt, "'20x9' is not a valid integer value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vouchers().edit();
    const bool accepted = *c.error == '\0';
    if (accepted) {
      transDate().SetAsString(c.text);
      vouchers().post();
      const Value expected = c.stored ? Value(*c.stored) : Value();
      EXPECT_TRUE(db::sameValue(stored("Trans_date"), expected)) << stored("Trans_date").toText();
      EXPECT_EQ(transDate().AsVariant(), expected);
    } else {
      try {
        transDate().SetAsString(c.text);
        ADD_FAILURE() << "accepted " << c.text << " as " << transDate().AsInteger();
      } catch (const db::Error& e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::Conversion);
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_EQ(transDate().AsInteger(), 20190808) << "the previous value stays";
      EXPECT_EQ(vouchers().state(), db::DataSetState::Edit);
      vouchers().post();
      EXPECT_TRUE(db::sameValue(stored("Trans_date"), Value(20190808)));
    }
    // Back to the starting day for the next case.
    vouchers().edit();
    transDate().SetAsInteger(20190808);
    vouchers().post();
  }
}

// A refused text on a new row leaves the row as it was; the field of the
// new row is Null until a date is typed.
TEST_P(DateFieldTexts, ARefusedTextOnANewRowKeepsItEmpty) {
  vouchers().append();
  vouchers().setField("Trans_type", 1);
  vouchers().setField("Trans_id", 2);
  EXPECT_THROW(checkDate().SetAsString("30-2-2019"), db::Error);
  EXPECT_TRUE(checkDate().IsNull());
  checkDate().SetAsString("14/12/2026");
  vouchers().post();
  EXPECT_TRUE(db::sameValue(
      db().query("SELECT Check_date FROM Vouchers WHERE Trans_type = 1 AND Trans_id = 2").scalar(),
      Value(20261214)));
}

TEST_P(DateFieldTexts, WritingNeedsEditOrInsert) {
  EXPECT_THROW(transDate().SetAsString("1-1-2020"), db::Error);
  EXPECT_TRUE(db::sameValue(stored("Trans_date"), Value(20190808)));
}

class DateFieldReading : public DateFieldTest {};
TEST_ON_BOTH_ENGINES(DateFieldReading);

// What each stored number reads as, after a round trip through the database.
TEST_P(DateFieldReading, StoredNumbersReadAsTextNumberAndDay) {
  struct Case {
    const char* label;
    std::optional<std::int32_t> stored;
    const char* text;
    std::int32_t integer;
    double dateTime;  // days since 30 December 1899
  };
  const std::vector<Case> cases = {
      {"Null", std::nullopt, "", 0, 0.0},
      {"Gregorian day", 20190808, "8-8-2019", 20190808, 43685.0},
      {"first day of 1900", 19000101, "1-1-1900", 19000101, 2.0},
      // The date-time reads the number as a Gregorian day, whatever its calendar.
      {"Hijri number", 14401207, "7-12-1440", 14401207, -167669.0},
      {"day beyond its month", 20190231, "31-2-2019", 20190231, 0.0},
      {"short year padded to four digits", 190201, "1-2-0019", 190201, -686988.0},
      {"zero is a number, not Null", 0, "0-0-0000", 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    db().exec("UPDATE Vouchers SET Check_date = :D WHERE Trans_id = 1",
              {{"D", c.stored ? Value(*c.stored) : Value()}});
    vouchers().refresh();
    EXPECT_EQ(checkDate().IsNull(), !c.stored);
    EXPECT_EQ(checkDate().AsString(), c.text);
    EXPECT_EQ(checkDate().DisplayText(), c.text);
    EXPECT_EQ(checkDate().EditText(), c.text);
    EXPECT_EQ(checkDate().AsInteger(), c.integer);
    EXPECT_EQ(checkDate().AsVariant(), c.stored ? Value(*c.stored) : Value());
    EXPECT_EQ(checkDate().AsDateTime(), c.dateTime);
  }
}

TEST_P(DateFieldReading, DateTimesAndPlainValuesAreStoredAsDateNumbers) {
  const double aug8 = DateNumToDate(20190808);
  ASSERT_EQ(aug8, 43685.0);
  struct Case {
    const char* label;
    std::function<void(Tx11DateField&)> write;
    std::optional<std::int32_t> stored;
  };
  const std::vector<Case> cases = {
      {"date-time keeps its day, drops the time", [&](Tx11DateField& f) { f.SetAsDateTime(aug8 + 0.75); }, 20190808},
      {"noon of day 0", [](Tx11DateField& f) { f.SetAsDateTime(0.5); }, 18991230},
      {"date-time 0 gives the number 0", [](Tx11DateField& f) { f.SetAsDateTime(0.0); }, 0},
      {"negative date-time gives 0", [](Tx11DateField& f) { f.SetAsDateTime(-3.0); }, 0},
      {"integer value", [](Tx11DateField& f) { f.SetAsVariant(Value(14481205)); }, 14481205},
      {"integer-date value", [](Tx11DateField& f) { f.SetAsVariant(Value(db::IntDate{20261214})); }, 20261214},
      {"null value clears", [](Tx11DateField& f) { f.SetAsVariant(Value()); }, std::nullopt},
      {"Clear", [](Tx11DateField& f) { f.Clear(); }, std::nullopt},
      {"empty edit text clears off a session", [](Tx11DateField& f) { f.SetEditText(""); }, std::nullopt},
      {"edit text", [](Tx11DateField& f) { f.SetEditText("5-7-1448"); }, 14480705},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vouchers().edit();
    transDate().SetAsInteger(11111111);
    c.write(transDate());
    vouchers().post();
    EXPECT_TRUE(db::sameValue(stored("Trans_date"), c.stored ? Value(*c.stored) : Value()))
        << stored("Trans_date").toText();
  }
}

TEST(DateFieldChars, OnlyDigitsAndSeparatorsMayBeTyped) {
  struct Case {
    char c;
    bool valid;
  };
  const Case cases[] = {{'0', true}, {'5', true}, {'9', true}, {'-', true}, {'.', true}, {'/', true},
                        {':', true}, {'\\', true}, {' ', false}, {'a', false}, {'+', false}, {',', false},
                        {'\0', false}};
  for (const auto& c : cases) EXPECT_EQ(Tx11DateField::IsValidChar(c.c), c.valid) << "'" << c.c << "'";
}

}  // namespace
