// Database rows reaching a report: every kind of value keeps its meaning, and
// an amount read from the SQLite file engine prints as the same amount (a
// money column read as a plain integer would print 10,000 times too large).
#include <gtest/gtest.h>

#include <fstream>

#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "tests/support/TempDir.h"
#include "tests/unit/report/PdfTools.h"

namespace {

using report::Value;

// Follows database values on their way into a printed report. ToReportValue is checked on single
// values first, then the two report data adapters, one over a record set and one over a form
// dataset, are read by row and column. The last test gives both adapters the same SQLite rows,
// binds them in turn to one report layout and searches the text of the exported PDF, so a wrong
// conversion shows up as a wrong printed amount, date or total.
TEST(ReportData, ValuesKeepTheirMeaning) {
  const db::DateTime morning = *db::DateTime::fromParts(2024, 3, 5, 9, 41, 7, 250);
  // The last millisecond of the day before the epoch. The expected split is day 19691231 with
  // 86,399,999 ms; rounding the negative time toward zero would land on 1970-01-01 instead.
  const db::DateTime old = *db::DateTime::fromParts(1969, 12, 31, 23, 59, 59, 999);
  // Money counts ten-thousandths on both sides, so raw 12345678, which is 1,234.5678, must come
  // out as the same whole number. A report date-time is the day as yyyymmdd plus milliseconds
  // since midnight: 09:41:07.250 becomes 34,867,250.
  struct Case {
    const char* label;
    db::Value in;
    Value out;
  } cases[] = {
      {"null", db::Value(), Value()},
      {"integer", db::Value(std::int64_t{-42}), Value::integer(-42)},
      {"account number beyond 32 bits", db::Value(std::int64_t{110100000001}), Value::integer(110100000001)},
      {"money keeps its ten-thousandths", db::Value(db::Money::fromRaw(12345678)), Value::moneyUnits(12345678)},
      {"negative money", db::Value(db::Money::fromRaw(-5)), Value::moneyUnits(-5)},
      {"float", db::Value(2.5), Value::floating(2.5)},
      {"text with brackets and quotes", db::Value("Al 'Noor' [x]"), Value::text("Al 'Noor' [x]")},
      {"date-time keeps day and milliseconds", db::Value(morning),
       Value::dateTime({20240305, ((9 * 60 + 41) * 60 + 7) * 1000 + 250})},
      {"date-time before 1970", db::Value(old), Value::dateTime({19691231, 86399999})},
      {"integer date", db::Value(db::IntDate{14450305}), Value::intDate(14450305)},
      {"flag set", db::Value(true), Value::boolean(true)},
      {"flag clear", db::Value(false), Value::boolean(false)},
      {"blob has no printed form", db::Value(db::Blob{{1, 2, 3}}), Value()},
  };
  for (const auto& c : cases) EXPECT_EQ(ToReportValue(c.in), c.out) << c.label;
}

TEST(ReportData, RecordSetColumnsByName) {
  std::vector<db::Column> cols(2);
  cols[0].name = "Acc_id";
  cols[0].type = db::FieldType::Integer;
  cols[1].name = "Debits";
  cols[1].type = db::FieldType::Money;
  // Raw 37500000 is 3,750.0000. The second row leaves Debits null, which must stay null and not
  // turn into a zero amount.
  db::RecordSet rs(cols, {{db::Value(std::int64_t{1101}), db::Value(db::Money::fromRaw(37500000))},
                          {db::Value(std::int64_t{1201}), db::Value()}});
  RecordSetReportData data(std::move(rs));
  ASSERT_EQ(data.rowCount(), 2u);
  ASSERT_EQ(data.fieldCount(), 2u);
  EXPECT_EQ(data.fieldIndex("DEBITS"), 1) << "names without regard to case";
  EXPECT_EQ(data.fieldIndex("Credits"), -1);
  EXPECT_EQ(data.value(0, 1), Value::moneyUnits(37500000));
  EXPECT_TRUE(data.value(1, 1).isNull());
}

// The same SQLite rows through a record set and through a form dataset, printed.
TEST(ReportData, SqliteAmountsPrintExactly) {
  testsupport::TempDir dir;
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = dir.path() / "t.db";
  p.create = true;
  auto conn = db::Connection::open(p);
  conn->exec("CREATE TABLE Lines (Line_id INTEGER PRIMARY KEY, AccName VARCHAR(50), Debits MONEY_INT, "
             "Journal_date TIMESTAMP, Posted SMALLINT)");
  // Bound as Money, 12507500 is 1,250.7500 and the next row's 1 is 0.0001, so a digit lost from
  // either one shows in the total of 1,250.7501.
  conn->exec("INSERT INTO Lines VALUES (1, 'الصندوق', :d1, '2024-03-05 00:00:00', 1)",
             {{"d1", db::Money::fromRaw(12507500)}});
  conn->exec("INSERT INTO Lines VALUES (2, 'Bank', :d2, '2024-03-06 10:30:00', 0)",
             {{"d2", db::Money::fromRaw(1)}});

  const char* sql = "SELECT AccName, Debits, Journal_date, Posted FROM Lines ORDER BY Line_id";
  RecordSetReportData fromRecordSet(conn->query(sql));
  db::DataSet ds([&]() -> db::Connection& { return *conn; });
  ds.setCommandText(sql);
  // The table holds a plain 1 or 0 in Posted. This declaration makes the dataset deliver a flag,
  // while the record set keeps the number.
  ds.setFieldTypes({{"Posted", db::FieldType::Flag}});
  ds.open();
  DataSetReportData fromDataSet(ds);

  ASSERT_EQ(fromDataSet.rowCount(), 2u);
  EXPECT_EQ(fromDataSet.value(0, 3), Value::boolean(true)) << "declared flag";
  EXPECT_EQ(fromRecordSet.value(0, 3), Value::integer(1)) << "undeclared SMALLINT stays a number";

  std::filesystem::create_directories(dir.path() / "Reports");
  // The stream is a temporary that closes at the end of this statement, so the layout is complete
  // on disk before LoadReport looks for it.
  std::ofstream(dir.path() / "Reports" / "Lines.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Lines">
  <band kind="masterData" name="MasterData1" dataSet="db" height="20">
    <memo width="700" height="20">[db.AccName] | [FormatNumber(db.Debits, '#,##0.0000')] | [FormatDate(db.Journal_date, 'yyyy/mm/dd')]</memo>
  </band>
  <band kind="reportSummary" name="Summary" height="20">
    <memo width="700" height="20">Total [FormatNumber(SUM(db.Debits, MasterData1), '#,##0.0000')]</memo>
  </band>
</report>
)";
  ReportSessionInfo info;
  info.dataFolder = dir.path();
  for (const report::DataSet* data : {static_cast<const report::DataSet*>(&fromRecordSet),
                                      static_cast<const report::DataSet*>(&fromDataSet)}) {
    ReportComponent rep;
    ASSERT_TRUE(LoadReport(rep, "Lines", info));
    rep.bindDataSet("db", *data);
    const auto pdf = dir.path() / "lines.pdf";
    rep.exportPdf(pdf);
    const std::string text = reporttest::pdfText(pdf);
    EXPECT_NE(text.find("1,250.7500"), std::string::npos) << text;
    // This text is not part of 1,250.7500 or of the total, so the second row must have printed it.
    EXPECT_NE(text.find("0.0001"), std::string::npos) << text;
    EXPECT_NE(text.find("2024/03/06"), std::string::npos) << text;
    EXPECT_NE(text.find("Total 1,250.7501"), std::string::npos) << text;
  }
}

}  // namespace
