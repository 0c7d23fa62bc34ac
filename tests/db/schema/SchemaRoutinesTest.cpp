// The creation script's scalar routines: the same answers in C++, on SQLite
// (registered on every connection) and on PostgreSQL (created in the
// database, again and again without copies).
#include "components/IntDate.h"
#include "tests/support/BooksDb.h"
#include "core/store/Schema.h"
#include "platform/db/Connection.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Arg = std::optional<std::int64_t>;
// An empty optional plays the part of SQL NULL in the case tables. The C++ routines take it as it
// is, and sqlValue turns it into a null bound argument, so one row tests both sides.
constexpr Arg kNull = std::nullopt;

db::Value sqlValue(Arg a) { return a ? db::Value(*a) : db::Value(); }

// Minutes count from midnight, so 810 is 13 * 60 + 30. Where there is no time to show, the
// expected answer is an empty text and not null; text() below keeps the two apart.
struct TimeCase {
  const char* label;
  Arg minutes, showAM, rightLeft;
  const char* expected;
};
// On the 12-hour clock 12 is taken off only from hours above 12: 810 gives hour 13 and so 01:30p,
// 720 stays 12:00p, and 30 stays 00:30a. Hours are padded to two digits but may grow, as 6000 / 60
// = 100 shows.
const TimeCase kTimeCases[] = {
    {"13:30 on the 12-hour clock", 810, 1, 0, "01:30p"},
    {"13:30 in Arabic", 810, 1, 1, "01:30م"},
    {"13:30 on the 24-hour clock", 810, 0, 0, "13:30"},
    {"no time", 0, 1, 0, ""},
    {"negative minutes", -5, 0, 0, ""},
    {"null minutes", kNull, 1, 0, ""},
    {"morning, minutes padded", 65, 1, 0, "01:05a"},
    {"morning in Arabic", 65, 1, 1, "01:05ص"},
    {"noon is afternoon but keeps 12", 720, 1, 0, "12:00p"},
    {"a minute before noon", 719, 1, 0, "11:59a"},
    {"after midnight the hour stays 00", 30, 1, 0, "00:30a"},
    {"last minute of the day", 1439, 1, 1, "11:59م"},
    {"five past midnight, 24-hour", 5, 0, 0, "00:05"},
    {"hours beyond two digits are not cut", 6000, 0, 0, "100:00"},
    {"only showAM 1 asks for the suffix", 810, 2, 0, "13:30"},
    {"any other direction reads as left to right", 810, 1, 5, "01:30p"},
};

struct DayNameCase {
  const char* label;
  Arg dayNo, rightLeft;
  const char* expected;
};
// The week runs from 1 for Saturday to 7 for Friday. An unknown direction gives an empty name
// here, while sp_IntToTimeStr falls back to left to right; keep that difference when changing
// either routine.
const DayNameCase kDayNameCases[] = {
    {"1 is Saturday", 1, 0, "Saturday"},     {"7 is Friday", 7, 0, "Friday"},
    {"3 is Monday", 3, 0, "Monday"},         {"Sunday in Arabic", 2, 1, "الاحد"},
    {"Wednesday in Arabic", 5, 1, "الاربعاء"}, {"Friday in Arabic", 7, 1, "الجمعة"},
    {"0 is no day", 0, 0, ""},               {"8 is no day", 8, 1, ""},
    {"unknown direction", 3, 2, ""},         {"null day", kNull, 0, ""},
};

// An empty expected value means the routine must answer NULL, not 0, for a date that does not
// exist.
struct DayNoCase {
  const char* label;
  Arg date, hijri;
  std::optional<int> expected;
};
// Dates are packed as year * 10000 + month * 100 + day, so 10101 is day 1 of month 1 of year 1,
// and 101 has year 0. Hijri days up to 30 are accepted in any month: 14401230 falls on the same
// Saturday as 14410101, while day 31 gives NULL.
const DayNoCase kDayNoCases[] = {
    {"Saturday 1 January 2000", 20000101, 0, 1},
    {"Thursday 8 August 2019", 20190808, 0, 6},
    {"Saturday 31 August 2019", 20190831, 0, 1},
    {"Monday 14 December 2026", 20261214, 0, 3},
    {"Monday 1 January 1900", 19000101, 0, 3},
    {"Thursday 29 February 2024", 20240229, 0, 6},
    {"Friday 31 December 9999", 99991231, 0, 7},
    {"Monday 1 January of year 1", 10101, 0, 3},
    {"year 0 is no year", 101, 0, std::nullopt},
    {"29 February 2023 does not exist", 20230229, 0, std::nullopt},
    {"month 13", 20191301, 0, std::nullopt},
    {"no date", 0, 0, std::nullopt},
    {"null date", kNull, 0, std::nullopt},
    {"Hijri 25-9-1420 is 1 January 2000", 14200925, 1, 1},
    {"Hijri 7-12-1440 is 8 August 2019", 14401207, 1, 6},
    {"Hijri 1-1-1441 is 31 August 2019", 14410101, 1, 1},
    {"Hijri 5-7-1448 is 14 December 2026", 14480705, 1, 3},
    {"Hijri 29-8-1317 is 1 January 1900", 13170829, 1, 3},
    {"day 30 of a 29-day month is the next day", 14401230, 1, 1},
    {"the Hijri epoch is a Thursday", 10101, 1, 6},
    {"the last Hijri day handled", 30001230, 1, 2},
    {"Hijri day 31", 14401231, 1, std::nullopt},
    {"Hijri month 0", 14400001, 1, std::nullopt},
    {"the flag decides, not the year: 7-12-1440 read as Gregorian", 14401207, 0, 3},
    {"a null flag means Gregorian", 20190808, kNull, 6},
};

struct DateDayNameCase {
  const char* label;
  Arg date, hijri, rightLeft;
  const char* expected;
};
// The answers agree with DateDayNo fed into DayName: 20190808 is day 6, which is Thursday. For
// 20190230 there is no day number, and the name comes out empty instead of null.
const DateDayNameCase kDateDayNameCases[] = {
    {"Gregorian in English", 20190808, 0, 0, "Thursday"},
    {"Hijri in Arabic", 14401207, 1, 1, "الخميس"},
    {"Saturday in Arabic", 20000101, 0, 1, "السبت"},
    {"not a date", 20190230, 0, 0, ""},
    {"unknown direction", 20190808, 0, 3, ""},
};

// These loops need no database. The engine tests below read the same tables, so a changed answer
// has to be changed in C++ and in both SQL forms together.
TEST(SchemaRoutinesInCpp, GiveTheExamples) {
  for (const auto& k : kTimeCases)
    EXPECT_EQ(sp_IntToTimeStr(k.minutes, k.showAM, k.rightLeft), k.expected) << k.label;
  for (const auto& k : kDayNameCases) EXPECT_EQ(DayName(k.dayNo, k.rightLeft), k.expected) << k.label;
  for (const auto& k : kDayNoCases) EXPECT_EQ(DateDayNo(k.date, k.hijri), k.expected) << k.label;
  for (const auto& k : kDateDayNameCases)
    EXPECT_EQ(DateDayName(k.date, k.hijri, k.rightLeft), k.expected) << k.label;
}

// Each test gets a new database of the engine named by the test parameter, with the full schema in
// it. The helpers run a query that yields one value and turn NULL into something a comparison can
// tell apart.
class SchemaRoutinesTest : public ::testing::TestWithParam<db::Engine> {
protected:
  void SetUp() override {
    params_.engine = GetParam();
    if (isSqlite()) {
      dir_ = std::make_unique<testsupport::TempDir>();
      params_.file = dir_->path() / "books.db";
      params_.create = true;
    } else {
      pg_ = std::make_unique<testsupport::FreshPgDatabase>();
      params_.pg = pg_->params();
    }
    conn_ = OpenAccountingConnection(params_);
    // The PostgreSQL routines live in the database, so the schema has to be created before a test
    // can call them there. On SQLite they come with the connection.
    CreateAccountingSchema(*conn_);
  }

  bool isSqlite() const { return GetParam() == db::Engine::SQLite; }
  db::Connection& c() { return *conn_; }

  // NULL becomes a visible marker because the empty string is a valid answer of these routines;
  // without it a routine that returned NULL could pass for one that returned no text.
  std::string text(const std::string& sql, std::vector<db::Value> args) {
    db::Value v = c().query(sql, db::Params::positional(std::move(args))).scalar();
    return v.isNull() ? "<null>" : v.asText();
  }
  // NULL becomes an empty optional, to match the expected values of the day-number cases.
  // Narrowing to int loses nothing for weekday numbers from 1 to 7.
  std::optional<int> integer(const std::string& sql, std::vector<db::Value> args) {
    db::Value v = c().query(sql, db::Params::positional(std::move(args))).scalar();
    if (v.isNull()) return std::nullopt;
    return static_cast<int>(v.asInt());
  }

  db::ConnectParams params_;

private:
  // Members are destroyed in reverse order, so the connection closes before the PostgreSQL
  // database or the directory with the SQLite file goes away. Keep conn_ last.
  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<testsupport::FreshPgDatabase> pg_;
  std::unique_ptr<db::Connection> conn_;
};

TEST_P(SchemaRoutinesTest, GiveTheExamplesWithBoundArguments) {
  for (const auto& k : kTimeCases)
    EXPECT_EQ(text("SELECT sp_IntToTimeStr(?, ?, ?)", {sqlValue(k.minutes), sqlValue(k.showAM), sqlValue(k.rightLeft)}),
              k.expected)
        << k.label;
  for (const auto& k : kDayNameCases)
    EXPECT_EQ(text("SELECT DayName(?, ?)", {sqlValue(k.dayNo), sqlValue(k.rightLeft)}), k.expected) << k.label;
  // Read through integer() and not text(), so that NULL for an impossible date compares with the
  // empty optional.
  for (const auto& k : kDayNoCases)
    EXPECT_EQ(integer("SELECT DateDayNo(?, ?)", {sqlValue(k.date), sqlValue(k.hijri)}), k.expected) << k.label;
  for (const auto& k : kDateDayNameCases)
    EXPECT_EQ(text("SELECT DateDayName(?, ?, ?)", {sqlValue(k.date), sqlValue(k.hijri), sqlValue(k.rightLeft)}),
              k.expected)
        << k.label;
}

TEST_P(SchemaRoutinesTest, TakeLiteralsAndIntegerColumns) {
  EXPECT_EQ(text("SELECT sp_IntToTimeStr(810, 1, 0)", {}), "01:30p");
  EXPECT_EQ(text("SELECT DayName(1, 1)", {}), "السبت");
  // Vouchers keep integer dates; log times and kinds are narrower integers.
  c().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Check_date) VALUES (0, 1, 20190808, 14410101)");
  // The three result columns are computed and have no table column to take a type from, so their
  // types are given with the query. Trans_type 0 plus 1 is day 1, Saturday.
  auto rs = c().query("SELECT DateDayName(Trans_date, 0, 0) AS a, DateDayNo(Check_date, 1) AS b, "
                      "DayName(Trans_type + 1, 0) AS c FROM Vouchers",
                      {}, {{"a", db::FieldType::Text}, {"b", db::FieldType::Integer}, {"c", db::FieldType::Text}});
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs.value(0, "a").asText(), "Thursday");
  // Hijri 14410101 is 31 August 2019, a Saturday, hence day 1.
  EXPECT_EQ(rs.value(0, "b").asInt(), 1);
  EXPECT_EQ(rs.value(0, "c").asText(), "Saturday");
}

// Every day of two Gregorian and two Hijri years against the calendar in C++.
TEST_P(SchemaRoutinesTest, WeekdaysMatchTheCalendarForEveryDay) {
  using namespace std::chrono;
  struct Day {
    std::int64_t number;
    int hijri;
    int expected;
  };
  // c_encoding counts from 0 for Sunday to 6 for Saturday, and this turns it into 1 for Saturday
  // to 7 for Friday. Thursday is 4: (4 + 1) % 7 + 1 = 6.
  auto dayNo = [](sys_days d) { return static_cast<int>((weekday(d).c_encoding() + 1) % 7) + 1; };
  std::vector<Day> probeDays;
  for (sys_days d = sys_days(2019y / January / 1); d <= sys_days(2020y / December / 31); d += std::chrono::days{1}) {
    year_month_day ymd(d);
    probeDays.push_back({int(ymd.year()) * 10000 + int(unsigned(ymd.month())) * 100 + int(unsigned(ymd.day())), 0, dayNo(d)});
  }
  for (int y = 1440; y <= 1441; ++y)
    for (int m = 1; m <= 12; ++m) {
      // The month length comes from the calendar itself, so the loop visits only days that exist
      // in each Hijri month, and the check stops the test if a length is neither 29 nor 30.
      int length = DaysInDateNumMonth(MakeDateNum(y, m, 1));
      ASSERT_TRUE(length == 29 || length == 30);
      for (int d = 1; d <= length; ++d) {
        IntDate h = IntDate::fromParts(y, m, d);
        // The expected weekday is found by converting the Hijri date to a Gregorian one, a path
        // that does not go through DateDayNo.
        probeDays.push_back({h.number(), 1, dayNo(h.toGregorian().toSysDays())});
      }
    }
  // Guards against loops that produce too little: 2019 and 2020 have 731 days, and 24 Hijri months
  // of at least 29 days add 696 or more, which makes 1427 at the least.
  ASSERT_GT(probeDays.size(), 1400u);

  c().execRaw("CREATE TEMP TABLE probe (d BIGINT, h INTEGER)");
  // Rows go in 200 to a statement, which saves a round trip per day without building one huge
  // statement. The inner bound cuts the last batch short.
  for (std::size_t i = 0; i < probeDays.size(); i += 200) {
    std::string sql = "INSERT INTO probe (d, h) VALUES ";
    for (std::size_t j = i; j < std::min(probeDays.size(), i + 200); ++j)
      sql += (j > i ? ", (" : "(") + std::to_string(probeDays[j].number) + ", " +
             std::to_string(probeDays[j].hijri) + ")";
    c().execRaw(sql);
  }
  auto rs = c().query("SELECT d, h, DateDayNo(d, h) AS n FROM probe", {}, {{"n", db::FieldType::Integer}});
  ASSERT_EQ(rs.size(), probeDays.size());
  // The query has no ORDER BY, so rows are matched by date and calendar flag and not by position.
  std::map<std::pair<std::int64_t, int>, std::int64_t> got;
  for (auto row : rs) got[{row["d"].asInt(), static_cast<int>(row["h"].asInt())}] = row["n"].asInt();
  std::vector<std::string> mismatches;
  for (const Day& d : probeDays) {
    // A day that is missing from the result reads as 0 here. No expected weekday is 0, so it is
    // reported as a mismatch.
    std::int64_t n = got[{d.number, d.hijri}];
    if (n != d.expected)
      mismatches.push_back((d.hijri ? "Hijri " : "") + std::to_string(d.number) + ": " + std::to_string(n) +
                           " instead of " + std::to_string(d.expected));
  }
  EXPECT_EQ(mismatches, std::vector<std::string>{});
}

TEST_P(SchemaRoutinesTest, RoutineScriptRunsAgainWithoutCopies) {
  // SetUp has already installed the routines once, so these calls are repeats over existing ones.
  ASSERT_TRUE(InstallAccountingRoutines(c()));
  ASSERT_TRUE(InstallAccountingRoutines(c()));
  EXPECT_EQ(text("SELECT DateDayName(14401207, 1, 0)", {}), "Thursday");
  if (isSqlite()) {
    EXPECT_TRUE(AccountingRoutineScript(db::Engine::SQLite).empty());
    return;
  }
  // Counting by name catches overloads: a routine created again with other argument types would
  // stand beside the old one and show 2 copies.
  auto rs = c().queryRaw(
      "SELECT proname, COUNT(*) AS copies FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
      "WHERE n.nspname = 'public' GROUP BY proname ORDER BY proname",
      {{"copies", db::FieldType::Integer}});
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (auto row : rs) got.emplace_back(row["proname"].asText(), row["copies"].asInt());
  // PostgreSQL folds unquoted names to lower case. The comparison is exact, so a routine added to
  // the public schema must be added here too, in name order.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"datedayname", 1}, {"datedayno", 1}, {"day", 1}, {"dayname", 1}, {"month", 1}, {"sp_inttotimestr", 1}, {"year", 1}};
  EXPECT_EQ(got, expected);
}

TEST_P(SchemaRoutinesTest, EveryNewConnectionHasTheRoutines) {
  // Not only the connection that created the schema: any later one, however opened.
  auto other = db::Connection::open(params_);
  // This connection is opened by the general db call, not by OpenAccountingConnection as in SetUp,
  // and still has to know the routines.
  EXPECT_EQ(other->queryRaw("SELECT DayName(DateDayNo(20190831, 0), 0)").scalar().asText(), "Saturday");
  EXPECT_EQ(other->queryRaw("SELECT sp_IntToTimeStr(1439, 1, 0)").scalar().asText(), "11:59p");
}

// SQLite passes values of any type to a function, so the routine itself has to check them. No
// schema is created here: the routines are there as soon as the connection is open.
TEST(SchemaRoutinesSqlite, RefuseArgumentsThatAreNotIntegers) {
  testsupport::TempDir dir;
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dir.path() / "r.db";
  p.create = true;
  auto conn = OpenAccountingConnection(p);
  // Integral reals and numeric texts read as the integers they show.
  EXPECT_EQ(conn->queryRaw("SELECT sp_IntToTimeStr(810.0, '1', 0)").scalar().asText(), "01:30p");
  EXPECT_THROW(conn->queryRaw("SELECT sp_IntToTimeStr(810.5, 1, 0)"), db::Error);
  EXPECT_THROW(conn->queryRaw("SELECT DayName('Saturday', 0)"), db::Error);
}

TEST_ON_BOTH_ENGINES(SchemaRoutinesTest);

}  // namespace
