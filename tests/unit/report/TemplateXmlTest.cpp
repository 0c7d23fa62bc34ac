// Template files: every property survives save and load, and a file that does
// not parse is refused with its file, line and reason.
#include "platform/report/TemplateXml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

using namespace report;

// Builds one template rich in properties, then checks that saving and parsing bring back an equal
// value, both as a string and through a file. The other tests feed in hand-written XML: a small
// report whose defaults must stay out of the saved text, and a table of faulty reports that must
// be refused at the right line. This helper sets kind and name only, so whatever a test leaves
// alone keeps its default. A new property is covered by the round trip only when everyProperty
// gives it a value other than its default and template equality compares it.
Band band(BandKind kind, const char* name) {
  Band b;
  b.kind = kind;
  b.name = name;
  return b;
}

// A template with every property away from its default, including texts that
// XML must escape.
Template everyProperty() {
  Template t;
  t.name = "Rep402 \"journals\" & <more>";
  t.page = Page{297, 210, Orientation::Landscape, 12.5, 8, 7.25, 9, false};
  // A variable with an empty value must come back as a variable, not vanish. The last value mixes
  // leading spaces, a line feed, a carriage return and a tab: a standard XML parser folds raw line
  // ends and turns such characters in attributes into spaces, so the writer has to protect them
  // for the value to return unchanged.
  t.variables = {{"FirmName", "Al Noor [x] 'q' & \"co\""}, {"Empty", ""}, {"Spaces", "  two\nlines\r\n\t"}};

  Band title = band(BandKind::ReportTitle, "Title");
  title.height = 33.3;
  title.startNewPage = true;
  ReportObject memo = ReportObject::make(ObjectKind::Memo);
  memo.name = "Memo1";
  // One tenth has no exact binary form, so the saved text needs enough digits to read back as the
  // very same number, or the equality check fails.
  memo.left = 0.1;
  memo.top = 1e-3;
  memo.width = 123.456;
  memo.height = 7;
  memo.tag = -101;
  memo.visible = false;
  memo.frame = Frame{true, false, true, true, 0.5, Color{1, 2, 3}, LineStyle::Dash};
  memo.fill = Color{0xAB, 0xCD, 0xEF};
  // This reference points into memo, and push_back below stores a copy, so settings made through
  // it after that call would not reach the band.
  Memo& m = *memo.memo();
  m.text = "  Page [Page] of [TotalPages]\n< & > \"q\" 'a'\r\nسطر عربي\t";
  m.font = Font{"Noto Naskh Arabic", 11.5, true, true, true, Color{9, 8, 7}};
  m.align = HAlign::Justify;
  m.valign = VAlign::Bottom;
  m.rtl = true;
  m.wrap = false;
  m.stretch = StretchMode::Band;
  m.format = DisplayFormat{DisplayFormat::Kind::Number, "#,##0.00;(#,##0.00)"};
  m.hideZeros = true;
  m.allowExpressions = false;
  m.gapX = 4;
  m.gapY = 0;
  title.objects.push_back(memo);

  ReportObject line = ReportObject::make(ObjectKind::Line);
  line.name = "Line1";
  // A negative height is legal for a line: the finished template has to pass validateTemplate
  // before the round trip starts.
  line.height = -10;
  std::get<Line>(line.content) = Line{2.5, Color{255, 0, 0}, LineStyle::Dot};
  title.objects.push_back(line);
  // This object and the two that follow are given no name here, and the template must still
  // validate.
  ReportObject rect = ReportObject::make(ObjectKind::Rect);
  rect.frame.top = false;
  title.objects.push_back(rect);
  ReportObject pic = ReportObject::make(ObjectKind::Picture);
  // The path is relative and stays below the reports folder. One that climbs out with ".." or
  // starts at the root is refused, as the fault table shows.
  std::get<Picture>(pic.content) = Picture{"logos/firm logo.png", PictureScale::Stretch};
  title.objects.push_back(pic);
  ReportObject qr = ReportObject::make(ObjectKind::QrCode);
  *qr.qrCode() = QrCode{"", "db2", "Notes", QrCodeParams{6, 0}};
  title.objects.push_back(qr);
  t.bands.push_back(title);

  Band ph = band(BandKind::PageHeader, "PH");
  ph.printOnFirstPage = false;
  t.bands.push_back(ph);
  Band pf = band(BandKind::PageFooter, "PF");
  pf.printOnLastPage = false;
  t.bands.push_back(pf);
  // Later bands refer to this one by its name: D as its master, G as its data band. DH and DF
  // refer to D, and GF to G, in the same way. Rename them together, since a reference to a band
  // that does not exist fails validation.
  Band master = band(BandKind::MasterData, "M");
  master.dataSet = "db1";
  t.bands.push_back(master);
  Band detail = band(BandKind::DetailData, "D");
  detail.dataSet = "db2";
  detail.master = "M";
  // The second pair has different names on its two sides, so a swap of the sides on saving or
  // loading shows up. The first pair alone would hide it.
  detail.keys = {{"Journal_id", "Journal_id"}, {"Period", "Period_id"}};
  t.bands.push_back(detail);
  Band gh = band(BandKind::GroupHeader, "G");
  gh.dataBand = "M";
  // Both kinds of quote appear in an expression that is stored as an attribute, so whichever quote
  // delimits the attribute must be escaped inside it. The text must also parse as an expression to
  // pass validation.
  gh.condition = "db1.\"Acc_id\" + 'x'";
  t.bands.push_back(gh);
  Band gf = band(BandKind::GroupFooter, "GF");
  gf.group = "G";
  t.bands.push_back(gf);
  Band dh = band(BandKind::DataHeader, "DH");
  dh.dataBand = "D";
  t.bands.push_back(dh);
  Band df = band(BandKind::DataFooter, "DF");
  df.dataBand = "D";
  t.bands.push_back(df);
  t.bands.push_back(band(BandKind::ColumnHeader, "CH"));
  t.bands.push_back(band(BandKind::ReportSummary, "S"));
  return t;
}

TEST(ReportTemplateXml, EveryPropertySurvivesSaveAndLoad) {
  const Template t = everyProperty();
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  ASSERT_TRUE(validateTemplate(t).empty()) << validateTemplate(t).front().reason;
  const std::string xml = saveTemplateXml(t);
  const Template back = parseTemplateXml(xml, "every.xml");
  EXPECT_EQ(back, t);
  // Comparing the text as well catches output that differs between two templates that compare
  // equal.
  EXPECT_EQ(saveTemplateXml(back), xml) << "saving is stable";
}

TEST(ReportTemplateXml, DefaultsAreNotWrittenAndReadBack) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment before the root -->
<report name="Small">
  <band kind="masterData" name="MasterData1" dataSet="db">
    <!-- comments inside are skipped -->
    <memo name="A"><![CDATA[[db."Name"] <raw>]]> &amp; more</memo>
  </band>
</report>
)";
  Template t = parseTemplateXml(xml, "small.xml");
  ASSERT_EQ(t.bands.size(), 1u);
  EXPECT_EQ(t.page, Page{});
  const ReportObject& o = t.bands[0].objects.at(0);
  // The CDATA part is taken literally, so <raw> is text and not an element, while &amp; after it
  // is decoded. Both runs join into one string.
  EXPECT_EQ(o.memo()->text, "[db.\"Name\"] <raw> & more");
  EXPECT_EQ(o.width, ReportObject{}.width);
  std::string saved = saveTemplateXml(t);
  // The memo in the source sets no font size, so finding this attribute would mean that defaults
  // are written out.
  EXPECT_EQ(saved.find("fontSize"), std::string::npos) << saved;
  EXPECT_EQ(parseTemplateXml(saved, "saved.xml"), t);
}

TEST(ReportTemplateXml, FilesRoundTrip) {
  testsupport::TempDir dir;
  const Template t = everyProperty();
  saveTemplateFile(t, dir.path() / "Rep402.xml");
  EXPECT_EQ(loadTemplateFile(dir.path() / "Rep402.xml"), t);
  try {
    loadTemplateFile(dir.path() / "missing.xml");
    ADD_FAILURE() << "a missing file loaded";
  } catch (const TemplateError& e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_NE(e.file().find("missing.xml"), std::string::npos);
  }
}

TEST(ReportTemplateXml, FaultsNameFileLineAndReason) {
  struct Case {
    const char* label;
    std::string xml;
    int line;
    const char* reason;
  };
  const std::string head = "<?xml version=\"1.0\"?>\n<report>\n";  // lines 1-2
  // Some cases need a closer look. "Total [1 +]" fails at character 11, the closing bracket,
  // counted from 1 within the memo's text. The names "A" and "a" clash because band names are
  // compared without regard to case. In the UTF-8 case, byte C3 opens a two-byte sequence, but 28
  // cannot continue it.
  const Case cases[] = {
      {"tags that do not match", head + "<band kind=\"reportTitle\" name=\"T\">\n</report>\n", 4, "closes <band>"},
      {"unknown attribute", head + "<band kind=\"reportTitle\" name=\"T\">\n<memo name=\"A\" colour=\"red\"/>\n</band></report>",
       4, "unknown attribute colour"},
      {"not a number", head + "<band kind=\"reportTitle\" name=\"T\"\n height=\"tall\"/></report>", 4, "must be a number"},
      {"unknown band kind", head + "\n<band kind=\"footer\" name=\"F\"/></report>", 4, "unknown band kind \"footer\""},
      {"unknown element", head + "<band kind=\"reportTitle\" name=\"T\"><chart/></band></report>", 3, "unknown element <chart>"},
      {"detail without its master", head + "<band kind=\"detailData\" name=\"D\" dataSet=\"x\" master=\"M\"/></report>", 3,
       "master \"M\""},
      {"expression that does not parse", head + "<band kind=\"reportTitle\" name=\"T\">\n\n<memo>Total [1 +]</memo></band></report>",
       5, "text at character 11"},
      {"aggregate over a band that is not data",
       head + "<band kind=\"reportTitle\" name=\"T\"><memo>[SUM(1, T)]</memo></band></report>", 3, "not a data band"},
      {"document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE report [<!ENTITY x \"y\">]>\n<report/>", 2, "document type"},
      {"picture outside the reports folder",
       head + "<band kind=\"reportTitle\" name=\"T\">\n<picture file=\"../secret.png\"/></band></report>", 4,
       "inside the reports folder"},
      {"absolute picture path", head + "<band kind=\"reportTitle\" name=\"T\"><picture file=\"/etc/x.png\"/></band></report>",
       3, "inside the reports folder"},
      {"band name used twice", head + "<band kind=\"reportTitle\" name=\"A\"/>\n<band kind=\"reportSummary\" name=\"a\"/></report>",
       4, "used twice"},
      {"footer of something that is not a group",
       head + "<band kind=\"reportTitle\" name=\"T\"/><band kind=\"groupFooter\" name=\"F\" group=\"T\"/></report>", 3,
       "not a groupHeader"},
      {"text directly in a band", head + "<band kind=\"reportTitle\" name=\"T\">\n  stray\n</band></report>", 4,
       "text is not allowed"},
      {"invalid UTF-8", head + "<band kind=\"reportTitle\" name=\"T\">\n<memo>\xC3\x28</memo></band></report>", 4, "UTF-8"},
      {"unknown entity", head + "\n<band kind=\"reportTitle\" name=\"&nbsp;\"/></report>", 4, "unknown entity &nbsp;"},
      {"root is not a report", "<template/>", 1, "root element must be <report>"},
      {"elements nested without end", "<report>" + [] {
         std::string deep;
         for (int i = 0; i < 50000; ++i) deep += "<band>";
         return deep;
       }(), 1, "nested too deeply"},
      {"newer format", "<report format=\"2\"/>", 1, "format 2"},
      {"frame word", head + "<band kind=\"reportTitle\" name=\"T\"><rect frame=\"left middle\"/></band></report>", 3,
       "not \"middle\""},
      {"two page headers", head + "<band kind=\"pageHeader\" name=\"A\"/>\n<band kind=\"pageHeader\" name=\"B\"/></report>",
       4, "at most one pageHeader"},
      {"unterminated comment", head + "<!-- never closed\n</report>", 3, "comment is not closed"},
      {"group condition that does not parse",
       head + "<band kind=\"masterData\" name=\"M\" dataSet=\"d\"/>\n<band kind=\"groupHeader\" name=\"G\" dataBand=\"M\" "
              "condition=\"d.x +\"/></report>",
       4, "group condition"},
      {"QR code with a dataset and no field",
       head + "<band kind=\"reportTitle\" name=\"T\"><qrcode dataSet=\"db\"/></band></report>", 3, "both dataSet and dataField"},
      {"paper larger than any printer's", head + "<page width=\"1e9\" height=\"297\"/>\n</report>", 3, "5000 mm"},
      {"band of no real height", head + "<band kind=\"reportTitle\" name=\"T\" height=\"1e8\"/>\n</report>", 3,
       "higher than 100000 px"},
      {"memo far too wide", head + "<band kind=\"reportTitle\" name=\"T\"><memo width=\"1e8\">x</memo></band></report>",
       3, "within 100000 px"},
      {"font far too large", head + "<band kind=\"reportTitle\" name=\"T\"><memo fontSize=\"100000\">x</memo></band></report>",
       3, "font size cannot be above 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      parseTemplateXml(c.xml, "Reports/Rep400.xml");
      // This records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const TemplateError& e) {
      EXPECT_EQ(e.file(), "Reports/Rep400.xml");
      EXPECT_EQ(e.line(), c.line) << e.what();
      // Only a fragment of the reason is compared, so the wording around it may change.
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()), "Reports/Rep400.xml, line " + std::to_string(c.line) + ": " + e.reason());
    }
  }
}

}  // namespace
