// Firm and fiscal-year helpers on the database: validity of a firm's year,
// the current criteria of a session, and the year and period texts.
#include "HelpersFixture.h"
#include "tests/support/BooksDb.h"

#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"

#include <string>
#include <vector>

namespace corehelpers {
namespace {

// Checks how a firm's fiscal year is validated and how its criteria and texts are built. Before
// each test the fixture gives firm 1 a year 2 with one period 3, so other ids stand for missing
// rows. The first two tests call the helpers on the fixture's connection, and the last calls the
// overloads that take a session module. The day helper dereferences the result of fromParts
// unchecked, so its arguments must form a real date.
db::DateTime day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return *db::DateTime::fromParts(y, m, d, hh, mm, ss);
}

class FirmYearDbTest : public HelpersTest {
protected:
  void SetUp() override {
    HelpersTest::SetUp();
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
              {{"S", day(2024, 1, 1)}, {"E", day(2024, 12, 31, 23, 59, 59)}});
    db().exec("INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end) VALUES (1, 2, 3, :S, :E)",
              {{"S", day(2024, 3, 1)}, {"E", day(2024, 3, 31)}});
  }
};

TEST_P(FirmYearDbTest, YearIsValidOnlyForItsFirm) {
  struct Case {
    const char* label;
    std::int32_t firm, year;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"the firm's year", 1, 2, true},
      {"year 0", 1, 0, false},
      {"the same year of another firm", 2, 2, false},
      {"a year the firm does not have", 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsValidFiscalYear(conn(), false, c.firm, c.year), c.valid);
  }
  // Closed last, because the cases above need the connection. Firm 1 with year 2 was valid a
  // moment ago, so the false below can only come from the closed connection.
  conn().Close();
  EXPECT_FALSE(IsValidFiscalYear(conn(), true, 1, 2));
}

TEST_P(FirmYearDbTest, TextsCarryTheDatesOrStayEmpty) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"English year", GetFiscalYearText(conn(), false, 1, 2), "Fiscal year starts from (01/01/2024) to (31/12/2024)"},
      {"Arabic year", GetFiscalYearText(conn(), true, 1, 2), "العام المالي الذي يبدأ من (\u206601/01/2024\u2069) إلى (\u206631/12/2024\u2069)"},
      {"year without a row", GetFiscalYearText(conn(), false, 1, 9), "Fiscal year starts from () to ()"},
      {"English period", GetFiscalPeriodText(conn(), false, 1, 2, 3),
       "Fiscal period (3) starts from (01/03/2024) to (31/03/2024)"},
      {"Arabic period", GetFiscalPeriodText(conn(), true, 1, 2, 3),
       "الفترة المالية رقم (\u20663\u2069) وتبدأ من (\u206601/03/2024\u2069) إلى (\u206631/03/2024\u2069)"},
      {"period without a row", GetFiscalPeriodText(conn(), false, 1, 2, 4), "Fiscal period (4) starts from () to ()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST_P(FirmYearDbTest, SessionHelpersUseTheCurrentFirmAndYear) {
  TUniMainModule module;
  // The module opens a connection of its own with the fixture's parameters and reads the rows
  // SetUp inserted.
  module.Conn.SetConnectParams(params());
  module.Conn.Open();
  module.Setup.Firm_id = 1;
  module.Setup.Year_id = 2;
  EXPECT_TRUE(IsValidCurrentFiscalYear(module));
  EXPECT_EQ(CurrentFirmYearCriteria(module), "(Firm_id=1) And (Year_id=2)");
  // The module overload has no language argument: this flag alone switches the text to Arabic.
  module.IsArabic = true;
  EXPECT_EQ(GetFiscalPeriodText(module, 1, 2, 3),
            "الفترة المالية رقم (\u20663\u2069) وتبدأ من (\u206601/03/2024\u2069) إلى (\u206631/03/2024\u2069)");
  module.Setup.Year_id = 0;
  EXPECT_FALSE(IsValidCurrentFiscalYear(module));
}

TEST_ON_BOTH_ENGINES(FirmYearDbTest);

}  // namespace
}  // namespace corehelpers
