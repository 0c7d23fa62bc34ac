// The report frame, driven through a small report form of the test's own on
// both engines: the firm and fiscal-year combos (only the user's firms, the
// captions from the raw dates), the checks, statements bound and never
// pasted, a failing statement stopping the road, the memo tags, and the
// template read afresh at every "Ok".
#include <gtest/gtest.h>

#include <atomic>

#include "core/session/FirmYearDb.h"
#include "core/session/ReportLoader.h"
#include "platform/db/DateTime.h"
#include "platform/report/Bidi.h"
#include "platform/web/Session.h"
#include "reports/ReportForm.h"
#include "tests/ui/reportframe/ReportScreenFixture.h"

namespace {

using namespace reportscreentest;

constexpr MsgItem kProbeMsg[] = {
    {99, "بيانات الشركة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {103, "اكتب الاسم.", "Type a name."},
    {800, "db", "Select Firm_id, Name_a From Firms Where Firm_id <> @ And Name_a <> :Name Order By Firm_id",
     MsgTexts::Sql},
    {801, "db2", "Select Missing_column From No_Such_Table", MsgTexts::Sql},
};
constexpr CatalogueDecl kProbeCatalogues[] = {{"Msg", kProbeMsg}};

// A report form as the ledger reports are written: a name criterion, one
// statement, a title tag.
class TRepProbe : public ReportForm {
public:
  static const ScreenDef Def;
  explicit TRepProbe(TUniMainModule& m) : ReportForm(m, Def, {.templateName = "RepProbe", .firmMessage = 99}) {
    Period_id = addField<web::ComboBox>(criteriaFields(), "lblPeriod", "Period", "Period_id");
    Name = addField<web::Edit>(criteriaFields(), "lblName", "Name", "edtName");
  }
  web::ComboBox* Period_id = nullptr;
  web::Edit* Name = nullptr;
  bool breakStatement = false;  // a second statement that cannot be opened
  std::atomic<int> titleFills{0};
  std::atomic<int> opensAfterBreak{0};

protected:
  void FillCriteria() override { fillPeriods(*Period_id); }
  void YearChanged() override { fillPeriods(*Period_id, true); }
  void Checks() override {
    if (Name->text().empty()) Fail(103);
  }
  void OpenData() override {
    ReportData("db", Msg().GetSql(800, {0}), {{"Name", Name->text()}});
    if (breakStatement) {
      ReportData("db2", Msg().GetSql(801));
      ++opensAfterBreak;
    }
  }
  std::optional<std::string> TagText(int tag) override {
    if (tag != 200) return std::nullopt;
    ++titleFills;
    return "Firms of year" + YearCaption();
  }
};

const ScreenDef TRepProbe::Def =
    ReportScreenDef("TRepProbe", "Rep_Probe", "Probe report", "تقرير تجريبي", "", kProbeCatalogues);

// Tall rows: four firms print on more than one page, under a page header with the
// firm name (101), the title (200) and the version line (100), and a page
// footer with the firm's footer text (102).
std::string probeTemplate(const std::string& extra = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="RepProbe">
  <band kind="pageHeader" name="Header" height="66">
    <memo name="Firm" width="700" height="20" tag="101">firm</memo>
    <memo name="Title" top="22" width="700" height="20" tag="200">title</memo>
    <memo name="Version" top="44" width="700" height="20" tag="100">version</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="420">
    <memo width="300" height="20" rtl="true">Row [db.Firm_id] [db.Name_a])" +
         extra + R"(</memo>
  </band>
  <band kind="pageFooter" name="Footer" height="22">
    <memo name="FooterText" width="700" height="20" tag="102">footer</memo>
  </band>
</report>
)";
}

class ReportFrameTest : public ReportScreenTest {
protected:
  // Firms 1 (seeded, renamed), 2, 3 and 4; the test user may use 1, 2 and 4.
  // Firm 1 has years 1 and 2, firm 2 year 5, firm 4 none.
  void SetUp() override {
    ReportScreenTest::SetUp();
    db().exec("UPDATE Firms SET Name_a = 'Harbour [North]', Footer_text = 'Footer [A]' WHERE Firm_id = 1");
    db().exec("INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Second'), (3, 'Third'), (4, 'Fourth')");
    db().exec("DELETE FROM User_Firms");
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 4), (1, 1), (1, 2), (2, 3)");
    db().exec(
        "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES "
        "(1, 1, '2023-01-01', '2023-12-31', 0), (1, 2, '2024-01-01', '2024-12-31', 0), "
        "(2, 5, '2024-07-01', '2025-06-30', 0)");
    db().exec(
        "INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end, Closed) VALUES "
        "(1, 2, 1, '2024-01-01', '2024-06-30', 0), (1, 2, 2, '2024-07-01', '2024-12-31', 0), "
        "(2, 5, 1, '2024-07-01', '2025-06-30', 0)");
    firm = 1;
    year = 2;
  }

  std::unique_ptr<web::HeadlessBrowser> openProbe(bool breakStatement = false) {
    auto b = login();
    writeFile(reports(*b) / "RepProbe.xml", probeTemplate());
    const web::Reply r = run(*b, [this, breakStatement](TUniMainModule&) {
      OpenScreen<TRepProbe>([this, breakStatement](TRepProbe& f) {
        f.breakStatement = breakStatement;
        probe_ = &f;
      });
    });
    EXPECT_TRUE(r.ok()) << r.body;
    EXPECT_NE(b->form("TRepProbe"), nullptr);
    return b;
  }
  std::vector<std::string> items(const web::HeadlessBrowser& b, const char* combo) {
    return b.find("TRepProbe", combo)->texts("items");
  }
  std::string chosen(const web::HeadlessBrowser& b, const char* combo) {
    const auto all = items(b, combo);
    const long long i = b.find("TRepProbe", combo)->integer("index");
    return i >= 0 && i < static_cast<long long>(all.size()) ? all[static_cast<std::size_t>(i)] : "";
  }
  // The open form (its counters are atomic; the session keeps it while the test reads them).
  TRepProbe* probe_ = nullptr;
};

TEST_P(ReportFrameTest, TheCombosListTheUsersFirmsAndTheChosenFirmsYears) {
  auto b = openProbe();
  EXPECT_EQ(items(*b, "Firm_id"), (std::vector<std::string>{"1: Harbour [North]", "2: Second", "4: Fourth"}));
  EXPECT_EQ(chosen(*b, "Firm_id"), "1: Harbour [North]") << "the session's firm";
  EXPECT_EQ(items(*b, "Year_id"),
            (std::vector<std::string>{"1:  (01-01-2023) - (12-31-2023)", "2:  (01-01-2024) - (12-31-2024)"}));
  EXPECT_EQ(chosen(*b, "Year_id"), "2:  (01-01-2024) - (12-31-2024)") << "the session's year";

  EXPECT_EQ(items(*b, "Period_id"),
            (std::vector<std::string>{"1:  (01-01-2024) - (06-30-2024)", "2:  (07-01-2024) - (12-31-2024)"}));

  // A firm change refills the years, and the year change what hangs on it
  // (here the periods, by their start dates).
  ASSERT_TRUE(b->change("Firm_id", "1").ok());
  EXPECT_EQ(items(*b, "Year_id"), (std::vector<std::string>{"5:  (07-01-2024) - (06-30-2025)"}));
  EXPECT_EQ(chosen(*b, "Year_id"), "5:  (07-01-2024) - (06-30-2025)");
  EXPECT_EQ(items(*b, "Period_id"), (std::vector<std::string>{"1:  (07-01-2024)"}));
  ASSERT_TRUE(b->change("Firm_id", "2").ok());
  EXPECT_TRUE(items(*b, "Year_id").empty()) << "a firm without years";
  EXPECT_TRUE(items(*b, "Period_id").empty());
}

TEST_P(ReportFrameTest, OkNeedsAFirmAYearAndTheReportsOwnChecks) {
  struct Case {
    const char* label;
    int user;
    int firmIndex;  // -1: left as opened
    const char* name;
    const char* message;
  } cases[] = {
      {"a user without firms", 5, -1, "x", "Incorrect firm or fiscal year."},
      {"a firm without years", 1, 2, "x", "Incorrect firm or fiscal year."},
      {"the report's own check", 1, -1, "", "Type a name."},
  };
  for (const Case& c : cases) {
    userId = c.user;
    auto b = openProbe();
    if (c.firmIndex >= 0) {
      ASSERT_TRUE(b->change("Firm_id", std::to_string(c.firmIndex)).ok()) << c.label;
    }
    b->type("edtName", c.name);
    ASSERT_TRUE(b->click("btn_Ok").ok()) << c.label;
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->text, c.message) << c.label;
    dismissBoxes(*b);
    EXPECT_NE(b->form("TRepProbe"), nullptr) << c.label << ": the form stays open";
    EXPECT_EQ(b->form("TFormUrlView"), nullptr) << c.label;
  }
}

// Printed from a report form (a modal window), the view comes in front of it
// as a modal window of its own: Escape and its close button close the view
// and only the view. A modeless view over the modal form took neither (a
// modal window takes every event), and Escape closed the form underneath.
TEST_P(ReportFrameTest, TheViewInFrontOfTheReportFormClosesByEscapeOrItsButtonAndLeavesTheForm) {
  auto b = openProbe();
  b->type("edtName", "x");
  for (const std::string how : {"Escape", "btnClose"}) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(b->click("btn_Ok").ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    const web::ClientForm* view = b->form("TFormUrlView");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->modal) << "in front of the modal report form";
    const web::Reply r = how == "Escape" ? b->key("Escape") : b->click("btnClose");
    ASSERT_TRUE(r.ok()) << r.status;
    EXPECT_EQ(b->form("TFormUrlView"), nullptr);
    EXPECT_NE(b->form("TRepProbe"), nullptr) << "the report form stays for the next print";
  }
}

// The typed name travels as a parameter: a quote in it is a character of the
// compared text, not SQL.
TEST_P(ReportFrameTest, StatementValuesAreBoundNotPasted) {
  struct Case {
    const char* typed;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"Second", {"Row 1", "Row 3", "Row 4"}, {"Row 2"}},
      {"x' Or Name_a = 'Third", {"Row 1", "Row 2", "Row 3", "Row 4"}, {}},
  };
  for (const Case& c : cases) {
    auto b = openProbe();
    b->type("edtName", c.typed);
    ASSERT_TRUE(b->click("btn_Ok").ok()) << c.typed;
    ASSERT_EQ(b->box(), nullptr) << c.typed << ": " << b->box()->text;
    const std::string text = shownPdfText(*b);
    for (const char* t : c.present) EXPECT_NE(text.find(t), std::string::npos) << c.typed << ": " << t << "\n" << text;
    for (const char* t : c.absent) EXPECT_EQ(text.find(t), std::string::npos) << c.typed << ": " << t << "\n" << text;
  }
}

TEST_P(ReportFrameTest, AStatementThatCannotBeOpenedStopsTheRoadAfterItsMessage) {
  auto b = openProbe(true);
  b->type("edtName", "x");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_NE(b->box()->text.find("No_Such_Table"), std::string::npos) << b->box()->text;
  dismissBoxes(*b);
  EXPECT_EQ(b->form("TFormUrlView"), nullptr) << "no report without that statement's rows";
  ASSERT_NE(probe_, nullptr);
  EXPECT_EQ(probe_->opensAfterBreak, 0);
  EXPECT_NE(b->form("TRepProbe"), nullptr);
}

TEST_P(ReportFrameTest, TaggedMemosAreFilledOnceAndKeepTheirTextOnEveryPage) {
  auto b = openProbe();
  b->type("edtName", "nobody");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::string text = shownPdfText(*b);
  const std::size_t pages = static_cast<std::size_t>(lastPages());
  ASSERT_GE(pages, 2u) << text;
  EXPECT_EQ(countOf(text, "Harbour (North)"), pages) << text;
  EXPECT_EQ(countOf(text, "Footer (A)"), pages) << text;
  EXPECT_EQ(countOf(text, "Firms of year (01-01-2024) - (12-31-2024)"), pages) << text;
  EXPECT_EQ(countOf(text, "version"), 0u) << "tag 100 takes the version line:\n" << text;
  ASSERT_NE(probe_, nullptr);
  EXPECT_EQ(probe_->titleFills, 1) << "the title is filled the first time it prints";
}

TEST_P(ReportFrameTest, TheTemplateIsReadAgainAtEveryOk) {
  auto b = openProbe();
  b->type("edtName", "x");
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_EQ(shownPdfText(*b).find("second edition"), std::string::npos);
  writeFile(reports(*b) / "RepProbe.xml", probeTemplate(" second edition"));
  ASSERT_TRUE(b->click("btn_Ok").ok());
  EXPECT_NE(shownPdfText(*b).find("second edition"), std::string::npos);
}

TEST_ON_BOTH_ENGINES(ReportFrameTest);

// Dates joined with Arabic text keep their order only when isolated.
TEST(DateRangeCaption, FromTheRawDatesIsolatedInArabic) {
  const db::Value start = db::Value(*db::DateTime::fromParts(2024, 1, 5));
  const db::Value end = db::Value(*db::DateTime::fromParts(2024, 12, 31));
  const std::string lri(report::kLri), pdi(report::kPdi);
  struct Case {
    const char* label;
    db::Value end;
    bool arabic;
    std::string expected;
  } cases[] = {
      {"English range", end, false, " (01-05-2024) - (12-31-2024)"},
      {"Arabic range", end, true, " (" + lri + "01-05-2024" + pdi + ") - (" + lri + "12-31-2024" + pdi + ")"},
      {"start only", db::Value(), false, " (01-05-2024)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateRangeCaption(start, c.end, c.arabic), c.expected) << c.label;
}

}  // namespace
