// The journals report (Rep402), the unfinalized journals (Rep411) and the
// unbalanced journals (PrintRep404) printed from the small book in both
// languages: each journal with its own lines, the ranges and their checks,
// and the journal list's print.
#include <gtest/gtest.h>

#include "tests/ui/reportframe/ReportPrinting.h"

namespace {

using namespace reportscreentest;

// Drives three journal reports through a headless browser and checks what they print from the five
// seeded journals. A test opens a report by its procedure name, sets the criteria and confirms
// with ok, whose text is either the printed report or, after a refusal, "box: " and the message.
// Rep402 and Rep411 choose their range by the radio R, while PrintRep404 asks for firm and year in
// a dialog. The expected counts and amounts come from the book, so changing its journals means
// changing them here.
class JournalReportsTest : public LedgerReportTest {
protected:
  // Picks `date` (Gregorian yyyymmdd) through the calendar of `button`.
  void pick(web::HeadlessBrowser& b, const char* button, int date) {
    ASSERT_TRUE(b.click(button).ok());
    ASSERT_NE(b.form("TTUniFormCalendar"), nullptr);
    // The date is split by decimal places: 20240205 gives day 5, month 2 and year 2024, typed
    // without leading zeros.
    b.type("edtDay", std::to_string(date % 100));
    b.type("edtMonth", std::to_string(date / 100 % 100));
    b.type("edtYear", std::to_string(date / 10000));
    ASSERT_TRUE(b.click("btnOk").ok());
  }
};

TEST_P(JournalReportsTest, EachTemplatePrintsItsTitleCriteriaRowsAndTotals) {
  const struct {
    const char* golden;
    const char* procedure;
    bool arabic;
  } cases[] = {
      {"Rep402", "Rep402", true}, {"Rep402e", "Rep402", false},
      {"Rep411", "Rep411", true}, {"Rep411e", "Rep411", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto b = open(c.procedure, c.arabic);
    expectGolden(c.golden, ok(*b));
  }
  for (const bool inArabic : {true, false}) {
    auto b = open("PrintRep404", inArabic);
    ASSERT_NE(b->form("TUniFormAskForFirmYear"), nullptr);
    expectGolden(inArabic ? "Rep404" : "Rep404e", ok(*b, "btn_Ok"));
  }
}

// Every journal prints with its own lines: the text from one journal's
// header to the next holds exactly that journal's amounts.
TEST_P(JournalReportsTest, EachJournalPrintsWithItsOwnLines) {
  auto b = open("Rep402", false);
  const std::string text = ok(*b);
  const struct {
    const char* head;
    const char* amount;
  } journals[] = {
      {"Journal 1 Period 1", "200.00"}, {"Journal 1 Period 2", "300.00"}, {"Journal 2 Period 2", "50.00"},
      {"Journal 1 Period 3", "100.00"}, {"Journal 2 Period 3", "70.00"},
  };
  // Each header is searched for from the previous one onwards, so a journal printed ahead of its
  // date order is not found and the test stops there.
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(journals); ++i) {
    SCOPED_TRACE(journals[i].head);
    const std::size_t start = text.find(journals[i].head, at);
    ASSERT_NE(start, std::string::npos) << "journals in date order\n" << text;
    // The last journal has no following header, so its part ends at the next "Total", which keeps
    // the report's closing sums out of the count.
    const std::size_t end = i + 1 < std::size(journals) ? text.find(journals[i + 1].head, start) : text.find("Total", start);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string part = text.substr(start, end - start);
    // In journal 1 of period 1, 200.00 stands in the debit line, the credit line and both totals.
    // A line printed under another journal changes the number.
    EXPECT_EQ(countOf(part, std::string(journals[i].amount)), 4u) << "two lines and the journal's two totals\n" << part;
    EXPECT_EQ(countOf(part, "Documents: "), 1u) << part;
    at = start;
  }
}

// Numbers 2 to 2 match journal 2 of period 2 and of period 3, since numbering restarts, hence 2.
// The days 5 February to 3 March hold three journals, two of them on the boundary days. Two
// journals are seeded unposted, on 20 February and 15 March, so a range ending on 29 February
// leaves one. A reversed range prints an empty report, but a missing or non-numeric end gets a
// message.
TEST_P(JournalReportsTest, TheRangesPickTheirJournalsAndRefuseWhatIsMissing) {
  const struct {
    const char* label;
    const char* procedure;
    const char* radio;
    const char* from;  // journal numbers typed into F3a, F3b
    const char* to;
    int date1, date2;  // picked into F4a, F4b; 0: none picked
    const char* shows;
  } cases[] = {
      {"one period", "Rep402", "1", "", "", 0, 0, "Journals: 2"},
      {"journal numbers", "Rep402", "2", "2", "2", 0, 0, "Journals: 2"},
      {"numbers the wrong way round", "Rep402", "2", "2", "1", 0, 0, "Journals: 0"},
      {"a number with text", "Rep402", "2", "1 OR 1=1", "2", 0, 0, "box: Incorrect journals range."},
      {"a number missing", "Rep402", "2", "1", "", 0, 0, "box: Incorrect journals range."},
      {"dates missing", "Rep402", "3", "", "", 0, 0, "box: Incorrect date range."},
      {"both days included", "Rep402", "3", "", "", 20240205, 20240303, "Journals: 3"},
      {"dates the wrong way round", "Rep402", "3", "", "", 20240303, 20240205, "Journals: 0"},
      {"unfinalized, all", "Rep411", "0", "", "", 0, 0, "Journals: 2"},
      {"unfinalized, one period", "Rep411", "1", "", "", 0, 0, "Journals: 1"},
      {"unfinalized, dates", "Rep411", "3", "", "", 20240101, 20240229, "Journals: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = open(c.procedure, false);
    ASSERT_TRUE(b->change("R", c.radio).ok());
    if (std::string(c.radio) == "1") {
      // The index counts from zero, so 1 is period 2, which holds one posted and one unposted
      // journal: 2 for Rep402, 1 for Rep411.
      ASSERT_TRUE(b->change("F2", "1").ok());  // the second period
    }
    b->type("F3a", c.from);
    b->type("F3b", c.to);
    if (c.date1 != 0) pick(*b, "F4a", c.date1);
    if (c.date2 != 0) pick(*b, "F4b", c.date2);
    const std::string text = ok(*b);
    EXPECT_NE(text.find(c.shows), std::string::npos) << text;
  }
}

TEST_P(JournalReportsTest, TheJournalsTitleIsArabicInBothLanguages) {
  auto b = open("Rep402", false);
  ASSERT_TRUE(b->change("R", "2").ok());
  b->type("F3a", "1");
  b->type("F3b", "2");
  const std::string text = ok(*b);
  EXPECT_NE(text.find("اليومية العامة للقيود من رقم"), std::string::npos) << text;
  // The trailing space matters: the count line prints "Journals: " with a colon, and must not be
  // taken for a title.
  EXPECT_EQ(text.find("Journals "), std::string::npos) << "no English title\n" << text;
}

// Each of the two listed journals differs in one currency only. Journal 2 of period 3 is seeded
// with 71 against 70 in its own currency and 70 on both local sides. The update gives journal 1 of
// period 1 local credits of 201 against debits of 200. Comparing just one pair of totals would
// list one journal.
TEST_P(JournalReportsTest, TheUnbalancedJournalsListOnlyTheJournalsThatDiffer) {
  // Local totals that differ, currency totals equal: listed as well.
  db().exec("UPDATE Journals_1 SET Credits = :C WHERE Period_id = 1 AND Journal_id = 1",
            {{"C", db::Money::fromUnits(201)}});
  auto b = open("PrintRep404", false);
  const std::string text = ok(*b, "btn_Ok");
  EXPECT_NE(text.find("Journals: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("71.00"), std::string::npos) << "the journal-currency difference\n" << text;
  EXPECT_NE(text.find("201.00"), std::string::npos) << "the local difference\n" << text;
}

TEST_P(JournalReportsTest, CancellingTheUnbalancedJournalsDialogPrintsNothing) {
  auto b = open("PrintRep404", false);
  ASSERT_NE(b->form("TUniFormAskForFirmYear"), nullptr);
  ASSERT_TRUE(b->click("btn_Cancel").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->find("TFormUrlView", "URLFrame"), nullptr);
}

TEST_P(JournalReportsTest, WithoutTheOpenRightNothingOpens) {
  rights = {{"Rep_402", false}, {"Rep_411", false}, {"Rep_404", false}};
  for (const char* procedure : {"Rep402", "Rep411", "PrintRep404"}) {
    SCOPED_TRACE(procedure);
    auto b = open(procedure, false);
    EXPECT_EQ(b->form("TRep402"), nullptr);
    EXPECT_EQ(b->form("TRep411"), nullptr);
    EXPECT_EQ(b->form("TUniFormAskForFirmYear"), nullptr);
    EXPECT_NE(b->box(), nullptr) << "the right check's message";
  }
}

TEST_P(JournalReportsTest, TheJournalListPrintsTheJournals) {
  arabic = false;
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "JournalList").ok());
  ASSERT_TRUE(b->click("btnPrint").ok());
  // The text after << is evaluated only when the assertion fails, so box() is not dereferenced
  // while it is null.
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  EXPECT_NE(b->form("TRep402"), nullptr);
}

TEST_ON_BOTH_ENGINES(JournalReportsTest);

}  // namespace
