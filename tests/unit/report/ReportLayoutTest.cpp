// Layout of reports: master and detail rows, groups and their totals, page
// headers filled by the before-print hook, "page N of M", and data text that
// is printed exactly as it stands. pdftotext is the oracle.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/report/ReportTestSupport.h"

namespace {

using namespace report;
using namespace reporttest;

using ReportLayout = ReportRender;

// Texts must appear in this order in the page text.
void expectInOrder(const std::string& pageText, const std::vector<std::string>& texts) {
  // The cursor moves past each match, so a text listed twice needs two separate occurrences. A
  // failed ASSERT returns from this helper only; the calling test goes on.
  std::size_t last = 0;
  for (const auto& t : texts) {
    std::size_t p = pageText.find(t, last);
    ASSERT_NE(p, std::string::npos) << "\"" << t << "\" missing or out of order in:\n" << pageText;
    last = p + t.size();
  }
}

TEST_F(ReportLayout, DetailRowsFollowTheirMasterRow) {
  // The dataFooter hangs on "Lines", so it closes the detail rows of one master row, and both
  // [Line] and SUM start afresh for the next: 10.50 + 2.25 = 12.75 for journal 1, 7 + 1.0001 =
  // 8.0001 for journal 3.
  Template t = templateOf(R"(
  <band kind="masterData" name="Journals" dataSet="db1" height="18">
    <memo width="500">Journal [db1."Journal_id"]: [db1."Notes"]</memo>
  </band>
  <band kind="detailData" name="Lines" dataSet="db2" master="Journals" keys="Journal_id" height="16">
    <memo left="20" width="400">line [Line] [db2.Account] [db2."Debits"]</memo>
  </band>
  <band kind="dataFooter" name="LinesEnd" dataBand="Lines" height="16">
    <memo left="20" width="400">lines total [SUM(db2.Debits, Lines)]</memo>
  </band>)");
  // The master keys are amounts and the detail keys integers: equal numbers must still meet.
  TableDataSet journals({"Journal_id", "Notes"});
  journals.addRow({money("1"), text("first")});
  journals.addRow({money("2"), text("second without lines")});
  journals.addRow({money("3"), text("third")});
  // The keys alternate 1, 3, 1, 3, so the rows of one journal don't stand together. The detail
  // band has to pick them by key over the whole dataset and still keep their order, Cash before
  // Sales.
  TableDataSet lines({"Journal_id", "Account", "Debits"});
  lines.addRow({integer(1), text("Cash"), money("10.5")});
  lines.addRow({integer(3), text("Bank"), money("7")});
  lines.addRow({integer(1), text("Sales"), money("2.25")});
  lines.addRow({integer(3), text("Tax"), money("1.0001")});
  Report r(t);
  r.bindDataSet("db1", journals);
  // The template writes "db2"; dataset names are matched without regard to case.
  r.bindDataSet("DB2", lines);
  std::string page = pdfText(render(r, "master-detail", 1));
  // Amounts print with at least two decimals and keep up to four when they have them: 10.5 becomes
  // 10.50, while 1.0001 stays.
  expectInOrder(page, {"Journal 1.00: first", "line 1 Cash 10.50", "line 2 Sales 2.25", "lines total 12.75",
                       "Journal 2.00: second without lines", "Journal 3.00: third", "line 1 Bank 7.00", "line 2 Tax 1.0001",
                       "lines total 8.0001"});
  // Looks only at the text between the second and the third journal, because the footers of the
  // other two journals are on the same page.
  std::size_t second = page.find("Journal 2.00"), third = page.find("Journal 3.00");
  EXPECT_EQ(page.substr(second, third - second).find("lines total"), std::string::npos)
      << "a master row without detail rows prints no detail footer";
}

TEST_F(ReportLayout, GroupsPrintHeadersAndExactTotals) {
  // SUM and COUNT depend on the band they stand in: in the group footer they cover one group, in
  // the report summary all rows. RUNSUM doesn't restart with a group, so the first row of account
  // 202 shows 1005.00 + 0.10 = 1005.10.
  Template t = templateOf(R"(
  <band kind="groupHeader" name="ByAccount" dataBand="Rows" condition="db.Acc_id" height="16">
    <memo width="500">Account [db.Acc_id]</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="16">
    <memo width="500">row [db.Amount] running [RUNSUM(db.Amount, Rows)]</memo>
  </band>
  <band kind="groupFooter" name="ByAccountEnd" group="ByAccount" height="16">
    <memo width="600">total of [db.Acc_id]: [SUM(db.Amount, Rows)] in [COUNT(Rows)] rows, [COUNT(Rows, db.Amount &gt; 0)] above zero</memo>
  </band>
  <band kind="reportSummary" name="Summary" height="16">
    <memo width="600">grand total [FormatNumber(SUM(db.Amount, Rows), '#,##0.00')] in [COUNT(Rows)] rows</memo>
  </band>)");
  TableDataSet db({"Acc_id", "Amount"});
  db.addRow({integer(101), money("1000.25")});
  // The negative amount lowers the sum but fails the condition of the second COUNT, hence "3 rows,
  // 2 above zero" and 1000.25 - 0.25 + 5 = 1005.00.
  db.addRow({integer(101), money("-0.25")});
  db.addRow({integer(101), money("5")});
  // Three times 0.1 is a sum that binary floating point can't hold exactly.
  for (int i = 0; i < 3; ++i) db.addRow({integer(202), money("0.1")});
  // Large and with four decimals, to show that no digits are lost: the running sum is 1005.30 +
  // 1234567.8912 = 1235573.1912, and only the summary's number format rounds it to 1,235,573.19.
  db.addRow({integer(303), money("1234567.8912")});
  Report r(t);
  r.bindDataSet("db", db);
  std::string page = pdfText(render(r, "groups", 1));
  expectInOrder(page, {"Account 101", "row 1000.25 running 1000.25", "row -0.25 running 1000.00",
                       "row 5.00 running 1005.00", "total of 101: 1005.00 in 3 rows, 2 above zero", "Account 202",
                       "row 0.10 running 1005.10", "row 0.10 running 1005.20", "row 0.10 running 1005.30",
                       "total of 202: 0.30 in 3 rows, 3 above zero", "Account 303", "running 1235573.1912",
                       "total of 303: 1234567.8912 in 1 rows, 1 above zero", "grand total 1,235,573.19 in 7 rows"});
}

// 120 rows of 20 px under a 40 px page header and above a 20 px footer: 49 rows
// fit on an A4 page with 10 mm margins, so the rows fill three pages.
const char* kThreePages = R"(
  <band kind="pageHeader" name="Header" height="40">
    <memo name="Firm" width="400" height="20" tag="101">firm placeholder</memo>
    <memo name="Account" top="20" width="400" height="20" tag="200">account placeholder</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="20">
    <memo width="400">[db.Name]</memo>
  </band>
  <band kind="pageFooter" name="Footer" height="20">
    <memo width="300">Page [Page] of [TotalPages]</memo>
    <memo left="300" width="400">page sum [SUM(db.Amount, Rows)] carried [RUNSUM(db.Amount, Rows)]</memo>
  </band>)";

// Each amount is 1, so a sum equals the number of rows it covers and a running sum equals the
// number of the last row printed. That lets the footers be checked against the row names.
TableDataSet threePagesOfRows() {
  TableDataSet db({"Name", "Amount"});
  for (int i = 1; i <= 120; ++i) db.addRow({Value::text("R" + std::to_string(i)), integer(1)});
  return db;
}

TEST_F(ReportLayout, HookFillsAHeaderMemoOnceForEveryPage) {
  // Quotes, brackets and a real expression name: were the text given to setText evaluated, [Page]
  // would print as a number and [Trading] would be an unknown name.
  const std::string firm = "Al \"Noor\" [Trading] 'Co' [Page]";
  TableDataSet db = threePagesOfRows();
  Report r(templateOf(kThreePages));
  r.bindDataSet("db", db);
  int firmFills = 0;
  // The hook is called for each object at each print, and the tag tells it which memo it has. The
  // two branches show both ways of use: fill once and clear the tag, or keep the tag and compute
  // the text anew each time.
  r.setBeforePrint([&](PrintObject& o) {
    if (o.tag() == 101) {
      ++firmFills;
      o.setText(firm);
      // With the tag cleared the branch no longer matches, and the text set above stays for the
      // rest of the render. Without this line firmFills would count each page of each pass, as
      // [TotalPages] makes the report run a counting pass first.
      o.setTag(0);
    } else if (o.tag() == 200) {
      // Refilled at every print: the row the page starts with.
      o.setText("first row " + displayText(o.fieldValue("db", "Name")));
    }
  });
  auto pdf = render(r, "three-pages", 3);
  EXPECT_EQ(firmFills, 1) << "tag set to 0 must keep the filled text for later pages and the second pass";
  // The header is printed before the rows of its page, yet fieldValue already gives the row that
  // comes next: 49 rows per page make that R1, R50 and R99.
  const char* firstRows[] = {"first row R1", "first row R50", "first row R99"};
  // In a page footer SUM covers the rows of that page, while RUNSUM carries on over the pages: 49,
  // then 49 + 49 = 98, then 98 + 22 = 120.
  const char* footers[] = {"page sum 49 carried 49", "page sum 49 carried 98", "page sum 22 carried 120"};
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    std::string page = pdfText(pdf, p);
    EXPECT_NE(page.find(firm), std::string::npos) << page;
    EXPECT_NE(page.find(firstRows[p - 1]), std::string::npos) << page;
    EXPECT_NE(page.find("Page " + std::to_string(p) + " of 3"), std::string::npos) << page;
    EXPECT_NE(page.find(footers[p - 1]), std::string::npos) << page;
  }

  // Each render starts again from the template: the hook fills the memo again.
  render(r, "three-pages-again", 3);
  // The tag of 0 set during the first render doesn't outlast it, so the count goes from 1 to 2,
  // and no further during the second render.
  EXPECT_EQ(firmFills, 2);
}

TEST_F(ReportLayout, TotalPagesCountsAPageStartedByARow) {
  // 49 rows fill the first page exactly; the 50th starts a second page.
  TableDataSet db({"Name", "Amount"});
  for (int i = 1; i <= 50; ++i) db.addRow({Value::text("R" + std::to_string(i)), integer(1)});
  Report r(templateOf(kThreePages));
  r.bindDataSet("db", db);
  auto pdf = render(r, "two-pages", 2);
  EXPECT_NE(pdfText(pdf, 1).find("Page 1 of 2"), std::string::npos);
  std::string second = pdfText(pdf, 2);
  EXPECT_NE(second.find("Page 2 of 2"), std::string::npos);
  EXPECT_NE(second.find("R50"), std::string::npos);
  // Only R50 is on the second page: its own sum is 1, and 49 carried from the first page plus 1
  // makes 50.
  EXPECT_NE(second.find("page sum 1 carried 50"), std::string::npos) << second;
}

TEST_F(ReportLayout, TextFromDataVariablesAndCallbacksPrintsAsItStands) {
  // The memo takes text from a field, a variable set in code, a variable declared in the template
  // and the callback. Each value holds something that looks like an expression, so a second round
  // of evaluation on the result would show.
  Template t = templateOf(R"(
  <variables><variable name="Declared">declared [Page] 'v'</variable></variables>
  <band kind="masterData" name="Rows" dataSet="db" height="18">
    <memo width="700">[db.Name] | [FirmName] | [Declared] | [AskMe]</memo>
  </band>)");
  TableDataSet db({"Name"});
  // The doubled brackets in "[[x]]" stay doubled, because "[[" is an escape only in template text
  // and not in data.
  db.addRow({text("Firm \"A\" [FirmName] 'q' [[x]] [Page] <b>")});
  Report r(t);
  r.bindDataSet("db", db);
  // Set as "firmname" and used as [FirmName]: variable names match without regard to case. The
  // "[1+1]" must not turn into 2.
  r.setVariable("firmname", text("[Page] 'v' \"w\" & [1+1]"));
  // nullopt means that the callback doesn't know the name; a name that nothing else resolves then
  // stops the render, as FaultsStopTheRenderWithTheirPlace checks. sameName is used because the
  // template spells it "AskMe".
  r.setValueCallback([](std::string_view name) -> std::optional<Value> {
    if (sameName(name, "askme")) return text("answer [Declared]");
    return std::nullopt;
  });
  std::string page = pdfText(render(r, "verbatim", 1));
  EXPECT_NE(page.find("Firm \"A\" [FirmName] 'q' [[x]] [Page] <b> | [Page] 'v' \"w\" & [1+1] | declared [Page] 'v' | "
                      "answer [Declared]"),
            std::string::npos)
      << page;
}

TEST_F(ReportLayout, LiteralTemplateTextIsNotParsed) {
  // The first memo has an unclosed bracket, which can stand only because allowExpressions is off.
  // The second is parsed, so it needs "[[" to print a bracket.
  Template t = templateOf(R"(
  <band kind="reportTitle" name="Title" height="18">
    <memo width="500" allowExpressions="false">[not an expression</memo>
    <memo top="18" width="500">a [[bracket]] and [1 + 1]</memo>
  </band>)");
  Report r(t);
  std::string page = pdfText(render(r, "literal", 1));
  EXPECT_NE(page.find("[not an expression"), std::string::npos);
  // "[[" gives one "[", but "]]" outside an expression isn't an escape and prints as two
  // characters. [1 + 1] beside it is evaluated to 2.
  EXPECT_NE(page.find("a [bracket]] and 2"), std::string::npos) << page;
}

TEST_F(ReportLayout, StretchedMemoPushesTheNextBandDown) {
  // "Long" is only 120 px wide and one line high, so the first row's thirteen words must wrap and
  // stretch="grow" has to raise the row. "second" is in the memo beside it, so its position shows
  // where the next row begins.
  Template t = templateOf(R"(
  <band kind="masterData" name="Rows" dataSet="db" height="20">
    <memo name="Long" width="120" height="20" stretch="grow">[db.Text]</memo>
    <memo name="Side" left="130" width="100" height="20" stretch="band" frame="all">[db.Tag]</memo>
  </band>)");
  TableDataSet db({"Text", "Tag"});
  db.addRow({text("one two three four five six seven eight nine ten eleven twelve thirteen"), text("first")});
  db.addRow({text("short"), text("second")});
  Report r(t);
  r.bindDataSet("db", db);
  auto words = pdfWords(render(r, "stretch", 1), 1);
  PdfWord thirteen = findWord(words, "thirteen");
  PdfWord second = findWord(words, "second");
  PdfWord one = findWord(words, "one");
  // The y of the word boxes grows downwards, so a yMin greater than another word's yMax means
  // wholly below it, not just shifted.
  EXPECT_GT(thirteen.yMin, one.yMax) << "the long text wraps onto more lines";
  EXPECT_GT(second.yMin, thirteen.yMax) << "the next row starts below the grown memo";
}

TEST_F(ReportLayout, RendersWithoutDataAndWithAnEmptyDataset) {
  // The dataset is bound but has no rows. Title and summary still print, the data header, which
  // belongs to "Rows", doesn't, and the aggregates give 0 instead of failing.
  Template t = templateOf(R"(
  <band kind="reportTitle" name="Title" height="18"><memo width="300">title only</memo></band>
  <band kind="dataHeader" name="Head" dataBand="Rows" height="18"><memo width="300">header of rows</memo></band>
  <band kind="masterData" name="Rows" dataSet="db" height="18"><memo width="300">[db.Name]</memo></band>
  <band kind="reportSummary" name="Summary" height="18"><memo width="300">rows [COUNT(Rows)] sum [SUM(db.N, Rows)]</memo></band>)");
  TableDataSet empty({"Name", "N"});
  Report r(t);
  r.bindDataSet("db", empty);
  std::string page = pdfText(render(r, "empty", 1));
  EXPECT_NE(page.find("title only"), std::string::npos);
  EXPECT_NE(page.find("rows 0 sum 0"), std::string::npos) << page;
  EXPECT_EQ(page.find("header of rows"), std::string::npos) << "no rows, no data header";
}

TEST_F(ReportLayout, PageBandsObeyTheirFirstAndLastPageFlags) {
  // A row of 600 px leaves no room for a second one in the roughly 1047 px between the margins, so
  // two rows give exactly a first and a last page, and each flag can be seen both at work and at
  // rest.
  Template t = templateOf(R"(
  <page titleBeforeHeader="false"/>
  <band kind="reportTitle" name="Title" height="20"><memo width="300">the title</memo></band>
  <band kind="pageHeader" name="Header" height="20" printOnFirstPage="false"><memo width="300">running header</memo></band>
  <band kind="columnHeader" name="Columns" height="20"><memo width="300">column names</memo></band>
  <band kind="masterData" name="Rows" dataSet="db" height="600"><memo width="300">[db.Name]</memo></band>
  <band kind="pageFooter" name="Footer" height="20" printOnLastPage="false"><memo width="300">more follows</memo></band>)");
  TableDataSet db({"Name"});
  db.addRow({text("row one")});
  db.addRow({text("row two")});
  Report r(t);
  r.bindDataSet("db", db);
  auto pdf = render(r, "page-flags", 2);
  std::string first = pdfText(pdf, 1), second = pdfText(pdf, 2);
  EXPECT_EQ(first.find("running header"), std::string::npos);
  EXPECT_NE(second.find("running header"), std::string::npos);
  // printOnLastPage="false" drops the footer from page 2 only; page 1 must still have it.
  EXPECT_NE(first.find("more follows"), std::string::npos);
  EXPECT_EQ(second.find("more follows"), std::string::npos);
  // The title comes above the column header and appears once, while the column header is repeated
  // on page 2 under the page header.
  expectInOrder(first, {"the title", "column names", "row one"});
  expectInOrder(second, {"running header", "column names", "row two"});
  EXPECT_EQ(second.find("the title"), std::string::npos);
}

TEST_F(ReportLayout, GroupHeaderCanStartEachGroupOnANewPage) {
  // The condition changes from A to B at the third row, which starts page 2. The first group must
  // not start a new page as well: its header is expected on page 1, with no blank page ahead of
  // it.
  Template t = templateOf(R"(
  <band kind="groupHeader" name="ByFirm" dataBand="Rows" condition="db.Firm" height="20" startNewPage="true">
    <memo width="300">firm [db.Firm]</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="20"><memo width="300">[db.Name]</memo></band>)");
  TableDataSet db({"Firm", "Name"});
  db.addRow({text("A"), text("a1")});
  db.addRow({text("A"), text("a2")});
  db.addRow({text("B"), text("b1")});
  Report r(t);
  r.bindDataSet("db", db);
  auto pdf = render(r, "new-page", 2);
  expectInOrder(pdfText(pdf, 1), {"firm A", "a1", "a2"});
  expectInOrder(pdfText(pdf, 2), {"firm B", "b1"});
}

TEST_F(ReportLayout, DatesComeFromTheReportClock) {
  // In these formats "mm" is the month and "nn" the minute, so 'hh:nn' gives 13:07 and the "mm" of
  // the date gives 03. A bare [Now] uses the default form, day first and with seconds.
  Template t = templateOf(R"(
  <band kind="reportTitle" name="Title" height="20">
    <memo width="600">printed [FormatDate(Date, 'yyyy/mm/dd')] at [FormatDate(Now, 'hh:nn')] on [Now]</memo>
    <memo top="20" width="300" format="date:dd-mm-yyyy">[db.Day]</memo>
  </band>)");
  TableDataSet db({"Day"});
  // The date is a number with the digits yyyymmdd: 14450921 is split into 1445, 09 and 21 and only
  // rearranged by the memo's format, with no change of calendar.
  db.addRow({Value::intDate(14450921)});
  Report r(t);
  r.bindDataSet("db", db);
  // The fixed clock makes the output repeatable. The second value is milliseconds since midnight:
  // 13 * 3600 + 7 * 60 = 47220 seconds, times 1000.
  r.setNow(DateTime{20240305, (13 * 3600 + 7 * 60) * 1000});
  std::string page = pdfText(render(r, "clock", 1));
  EXPECT_NE(page.find("printed 2024/03/05 at 13:07 on 05/03/2024 13:07:00"), std::string::npos) << page;
  EXPECT_NE(page.find("21-09-1445"), std::string::npos) << page;
}

TEST_F(ReportLayout, HookCanHideAnObject) {
  Template t = templateOf(R"(
  <band kind="masterData" name="Rows" dataSet="db" height="20">
    <memo name="Name" width="200">[db.Name]</memo>
    <memo name="Secret" left="200" width="200" tag="7">hidden on odd rows</memo>
  </band>)");
  TableDataSet db({"Name"});
  db.addRow({text("first")});
  db.addRow({text("second")});
  Report r(t);
  r.bindDataSet("db", db);
  r.setBeforePrint([](PrintObject& o) {
    // Sets the flag both ways at each print, so the result for a row doesn't depend on what was
    // set for the row before: "first" hides the memo, "second" shows it.
    if (o.name() == "Secret") o.setVisible(displayText(o.fieldValue("db", "Name")) == "second");
  });
  std::string page = pdfText(render(r, "hidden", 1));
  // find and rfind also agree when the text is absent, both giving npos; the ordered check below
  // is what proves that it was printed.
  EXPECT_EQ(page.find("hidden on odd rows"), page.rfind("hidden on odd rows")) << "printed once";
  expectInOrder(page, {"first", "second", "hidden on odd rows"});
}

TEST_F(ReportLayout, AFailedRenderLeavesNoHalfFile) {
  // The first row divides 1 by 1 and prints; the second divides by zero. The error therefore comes
  // when part of the report is already laid out, which is the case where a partial file could be
  // left behind.
  Template t = templateOf(R"(
  <band kind="masterData" name="Rows" dataSet="db" height="20"><memo name="M">[db.N / db.D]</memo></band>)");
  TableDataSet db({"N", "D"});
  db.addRow({integer(1), integer(1)});
  db.addRow({integer(1), integer(0)});
  Report r(t);
  r.bindDataSet("db", db);
  EXPECT_THROW(r.renderPdf(pdfPath("half")), ReportError);
  EXPECT_FALSE(std::filesystem::exists(pdfPath("half")));
}

// Regression: invalid UTF-8 from data reached Cairo, which refused the whole page.
TEST_F(ReportLayout, DataTextThatIsNotUtf8StillPrints) {
  Template t = templateOf(R"(
  <band kind="masterData" name="Rows" dataSet="db" height="20"><memo width="400">[db.Name]</memo></band>)");
  TableDataSet db({"Name"});
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each byte is replaced on its own by U+FFFD (EF BF
  // BD), giving two marks in the expected text.
  db.addRow({text("bad \xFF\xFE bytes")});
  // The length is given because a string built from the bare literal would end at the NUL: 3
  // letters, the NUL and 6 letters make 10 bytes. The NUL too prints as U+FFFD.
  db.addRow({Value::text(std::string("nul\0inside", 10))});
  Report r(t);
  r.bindDataSet("db", db);
  std::string page = pdfText(render(r, "not-utf8", 1));
  EXPECT_NE(page.find("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"), std::string::npos) << page;
  EXPECT_NE(page.find("nul\xEF\xBF\xBDinside"), std::string::npos) << page;
}

TEST_F(ReportLayout, FaultsStopTheRenderWithTheirPlace) {
  struct Case {
    const char* label;
    const char* bands;
    bool bindData;
    // A fragment looked for in the message, so the wording around it may change.
    const char* reason;
  };
  const Case cases[] = {
      {"unbound dataset of a band", R"(<band kind="masterData" name="Rows" dataSet="nope" height="18"/>)", true,
       "dataset \"nope\" is not bound"},
      {"unknown field", R"(<band kind="reportTitle" name="T"><memo name="M">[db.Nope]</memo></band>)", true,
       "memo \"M\" on band \"T\": dataset \"db\" has no field \"Nope\""},
      {"unknown name without a callback answer", R"(<band kind="reportTitle" name="T"><memo name="M">[Mystery]</memo></band>)",
       true, "memo \"M\" on band \"T\": unknown name \"Mystery\""},
      {"type error", R"(<band kind="reportTitle" name="T"><memo name="M">[db.Name * 2]</memo></band>)", true,
       "memo \"M\" on band \"T\": cannot multiply"},
      {"missing picture", R"(<band kind="reportTitle" name="T"><picture name="P" file="logo.png"/></band>)", true,
       "picture \"P\" on band \"T\": picture \"logo.png\" is not in the reports folder"},
      {"sum of text", R"(<band kind="masterData" name="Rows" dataSet="db"/><band kind="reportSummary" name="S"><memo>[SUM(db.Name, Rows)]</memo></band>)",
       true, "need numbers"},
  };
  // One row with a text value is enough: the multiplication and the SUM both fail on it because
  // "x" isn't a number.
  TableDataSet db({"Name"});
  db.addRow({text("x")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Parsing, construction and binding stay outside the try block: these templates are well
    // formed, and the fault has to come from renderPdf, not from an earlier step.
    Report r(templateOf(c.bands));
    r.setReportsFolder(folder());
    if (c.bindData) r.bindDataSet("db", db);
    try {
      r.renderPdf(pdfPath("fault"));
      ADD_FAILURE() << "rendered";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(ReportLayout, HookTextWithExpressionsAndItsLimits) {
  Template t = templateOf(R"(
  <band kind="reportTitle" name="T" height="18"><memo name="M" tag="5" width="400">x</memo></band>)");
  Report r(t);
  r.setBeforePrint([](PrintObject& o) {
    if (o.tag() == 5) {
      // Unlike setText, this text is evaluated, so [Page] gives 1 and [1 + 1] gives 2.
      o.setExpressionText("pages so far [Page], upper [1 + 1]");
      o.setTag(0);
    }
  });
  EXPECT_NE(pdfText(render(r, "hook-expr", 1)).find("pages so far 1, upper 2"), std::string::npos);

  // This hook doesn't look at the tag. The template's only text is "x", which has no [TotalPages],
  // so the report makes a single pass and the total isn't known when the hook asks for it.
  Report bad(t);
  bad.setBeforePrint([](PrintObject& o) { o.setExpressionText("[TotalPages]"); });
  EXPECT_THROW(bad.renderPdf(pdfPath("hook-total")), ReportError)
      << "TotalPages needs the counting pass, which only the template's own texts ask for";
  Report sum(t);
  sum.setBeforePrint([](PrintObject& o) { o.setExpressionText("[SUM(1, T)]"); });
  EXPECT_THROW(sum.renderPdf(pdfPath("hook-sum")), ReportError);
}

TEST_F(ReportLayout, InvalidTemplatesBuiltInCodeAreRefused) {
  // Built by hand, the template skips the XML reader, so the Report constructor has to check it.
  // Its master "Nowhere" names no band, and the error must come from the constructor, before
  // anything is rendered.
  Template t;
  Band b;
  b.kind = BandKind::DetailData;
  b.name = "D";
  b.dataSet = "db";
  b.master = "Nowhere";
  t.bands.push_back(b);
  try {
    Report r(t);
    ADD_FAILURE() << "accepted";
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("band \"D\""), std::string::npos) << e.what();
  }
}

}  // namespace
