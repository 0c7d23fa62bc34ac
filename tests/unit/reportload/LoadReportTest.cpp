// Loading a report template for a session: which file is taken, the firm
// variables it gets (printed exactly as stored), the phone and fax line, the
// version memo, the PDF file name and the copy of the shipped templates.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "core/session/ReportLoader.h"
#include "platform/report/DataSet.h"
#include "tests/support/TempDir.h"
#include "tests/unit/report/PdfTools.h"

namespace {

namespace fs = std::filesystem;


// A template whose title memo prints `marker` and every firm variable.
std::string templateXml(const std::string& marker) {
  // The marker becomes both the report name and a printed memo, so a test can tell which file was
  // loaded. It is inserted without escaping and must be plain XML text. The prefixes F=, A=, P=
  // and N= tell the variables apart in the extracted text, and each variable appears in three
  // spellings.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<report name=")" + marker + R"(">
  <band kind="reportTitle" name="Title" height="120">
    <memo name="Marker" width="700" height="20">)" + marker + R"(</memo>
    <memo name="Firm" top="20" width="700" height="20">F=[FirmName]|[FirmName_]|[_FirmName]</memo>
    <memo name="Addr" top="40" width="700" height="20">A=[Address]|[_Address]|[Address_]</memo>
    <memo name="Phone" top="60" width="700" height="20">P=[Phone]|[_Phone]|[Phone_]</memo>
    <memo name="App" top="80" width="700" height="20">N=[AppName]|[_AppName]|[AppName_]</memo>
  </band>
</report>
)";
}

// Each test works in its own temporary data folder. Files are written with put, loaded through
// LoadReport with info, and read back as PDF text with render.
class LoadReportTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  ReportSessionInfo info;

  void SetUp() override {
    // The folder must exist before put is called, since opening an output stream does not create
    // folders.
    fs::create_directories(dir.path() / "Reports");
    info.dataFolder = dir.path();
    info.appName = "/opt/tallorix/Tallorix";
  }
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the next line loads it. A file of the same name is overwritten.
  void put(const std::string& fileName, const std::string& content) {
    std::ofstream(dir.path() / "Reports" / fileName) << content;
  }
  // Exports to the test's folder and returns the text of the PDF. Two calls with the same name
  // write the same file.
  std::string render(const ReportComponent& rep, const std::string& name = "out") {
    const fs::path pdf = dir.path() / (name + ".pdf");
    rep.exportPdf(pdf);
    return reporttest::pdfText(pdf);
  }
};

// The table crosses the files present with the session language. An English session falls back to
// the common file, but an Arabic session never falls back to the English one.
TEST_F(LoadReportTest, TheFileOfTheSessionLanguage) {
  struct Case {
    const char* label;
    bool common, english, arabicSession;
    const char* loaded;  // the template's name, nullptr: not loaded
  } cases[] = {
      {"Arabic session takes the common file", true, true, true, "Rep402"},
      {"English session takes the English variant", true, true, false, "Rep402e"},
      {"English variant missing: the common file", true, false, false, "Rep402"},
      {"English variant alone serves an English session", false, true, false, "Rep402e"},
      {"English variant alone is not for an Arabic session", false, true, true, nullptr},
      {"no file at all", false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    // Files left from the previous case would change the choice. Removing a file that does not
    // exist is not an error.
    fs::remove(dir.path() / "Reports" / "Rep402.xml");
    fs::remove(dir.path() / "Reports" / "Rep402e.xml");
    if (c.common) put("Rep402.xml", templateXml("Rep402"));
    if (c.english) put("Rep402e.xml", templateXml("Rep402e"));
    info.isArabic = c.arabicSession;
    ReportComponent rep;
    const bool ok = LoadReport(rep, "Rep402", info);
    EXPECT_EQ(ok, c.loaded != nullptr) << c.label;
    EXPECT_EQ(rep.isLoaded(), ok) << c.label;
    // The second condition keeps a null name out of the comparisons when a load succeeds that
    // should not have.
    if (ok && c.loaded) {
      // The name inside the template shows whose content was read, and the path below shows which
      // file was chosen.
      EXPECT_EQ(rep.templ().name, c.loaded) << c.label;
      EXPECT_EQ(rep.fileName().filename(), std::string(c.loaded) + ".xml") << c.label;
    }
  }
}

TEST_F(LoadReportTest, NamesThatLeaveTheFolderAreNotOpened) {
  // A valid template really exists outside the folder, so "../Outside" is refused for its name and
  // not because nothing is there.
  std::ofstream(dir.path() / "Outside.xml") << templateXml("Outside");
  fs::create_directories(dir.path() / "Reports" / "sub");
  // Likewise, sub/Inner.xml exists and would load if subfolders were allowed. The backslash form
  // must be refused on every platform.
  put("sub/Inner.xml", templateXml("Inner"));
  const char* names[] = {"../Outside", "..", "sub/Inner", "sub\\Inner", "", "Rep\n1"};
  for (const char* name : names) {
    ReportComponent rep;
    EXPECT_FALSE(LoadReport(rep, name, info)) << name;
    EXPECT_FALSE(rep.isLoaded()) << name;
  }
}

TEST_F(LoadReportTest, ABrokenTemplateIsNotLoadedAndIsLogged) {
  // The text is well-formed XML, so the refusal comes from what the template holds and not from
  // its syntax.
  put("Rep407.xml", "<report><band kind=\"masterData\" name=\"M\" height=\"20\"></band></report>");
  put("Rep406.xml", templateXml("Rep406"));
  ReportComponent rep;
  // A good template goes in first. Only then does the failed load show that the component is
  // emptied and does not keep the old report.
  ASSERT_TRUE(LoadReport(rep, "Rep406", info));
  EXPECT_FALSE(LoadReport(rep, "Rep407", info));
  EXPECT_FALSE(rep.isLoaded()) << "the earlier template does not stay behind";
  const std::string log = testsupport::ReadFile(dir.path() / "Tallorix.LOG");
  EXPECT_NE(log.find("LoadReport: "), std::string::npos) << log;
  EXPECT_NE(log.find("Rep407.xml"), std::string::npos) << log;

  // A missing file is the user's box only; the log stays as it was.
  EXPECT_FALSE(LoadReport(rep, "Rep999", info));
  // The whole log is compared, so even one added line would fail.
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "Tallorix.LOG"), log);
}

// The stored values contain quotes and square brackets. Brackets mark variables inside a template,
// so "[x]" and "[Ruwi]" would change or vanish if a value were evaluated again after being
// inserted.
TEST_F(LoadReportTest, FirmVariablesPrintAsStored) {
  put("Rep400a.xml", templateXml("Rep400a"));
  // Chooses the English captions that the phone line below expects.
  info.isArabic = false;
  info.firm.FirmName = "Al 'Noor' [x] Trading";
  info.firm.FirmInfo_Address = "Muscat [Ruwi]";
  info.firm.FirmInfo_Phone = "24 555 010";
  info.firm.FirmInfo_Fax = "24 555 011";
  ReportComponent rep;
  ASSERT_TRUE(LoadReport(rep, "Rep400a", info));

  struct Case {
    const char* names[3];
    const char* value;
  } cases[] = {
      {{"FirmName", "FirmName_", "_FirmName"}, "Al 'Noor' [x] Trading"},
      {{"Address", "_Address", "Address_"}, "Muscat [Ruwi]"},
      {{"Phone", "_Phone", "Phone_"}, "Phone: 24 555 010  Fax: 24 555 011"},
      {{"AppName", "_AppName", "AppName_"}, "/opt/tallorix/Tallorix"},
  };
  // Checks the values in the component first, before the PDF, so a failure shows whether loading
  // or printing changed them.
  for (const auto& c : cases)
    for (const char* name : c.names) EXPECT_EQ(rep.variable(name), std::string(c.value)) << name;

  const std::string text = render(rep);
  EXPECT_NE(text.find("F=Al 'Noor' [x] Trading|Al 'Noor' [x] Trading|Al 'Noor' [x] Trading"), std::string::npos)
      << text;
  EXPECT_NE(text.find("A=Muscat [Ruwi]|"), std::string::npos) << text;
  // (pdftotext joins the two blanks between phone and fax into one.)
  EXPECT_NE(text.find("P=Phone: 24 555 010 Fax: 24 555 011|"), std::string::npos) << text;
  EXPECT_NE(text.find("N=/opt/tallorix/Tallorix|"), std::string::npos) << text;
}

// A caption appears only for a number that is present, and the two separating blanks only when
// both are. A value of blanks or tabs counts as absent, so it leaves no caption behind.
TEST(ReportPhoneLine, PhoneAndFax) {
  struct Case {
    const char* label;
    const char* phone;
    const char* fax;
    bool arabic;
    const char* line;
  } cases[] = {
      {"phone only", "24555010", "", false, "Phone: 24555010"},
      {"fax only", "", "24555011", false, "Fax: 24555011"},
      {"both, two blanks between", "1", "2", false, "Phone: 1  Fax: 2"},
      {"blank values count as none", "   ", " \t", false, ""},
      {"Arabic phone only", "24555010", "", true, "هاتف: 24555010"},
      {"Arabic fax only", "", "24555011", true, "فاكس: 24555011"},
      {"Arabic both", "1", "2", true, "هاتف: 1  فاكس: 2"},
  };
  for (const auto& c : cases) {
    ReportFirmInfo firm;
    firm.FirmInfo_Phone = c.phone;
    firm.FirmInfo_Fax = c.fax;
    EXPECT_EQ(ReportPhoneLine(firm, c.arabic), c.line) << c.label;
  }
}

// ---- mirroring ----------------------------------------------------------------

// A page whose bands are 700 px wide (no side margins).
std::string mirrorXml() {
  // The page is sized so that, without side margins, its bands are 700 px wide. An object then
  // mirrors to 700 - left - width, which gives the round numbers used below.
  const double widthMm = 700 / report::kPxPerMm;
  std::ostringstream w;
  // 17 digits bring a double back unchanged. The default of six would round the page width and
  // could move mirrored positions by more than the 1e-6 allowed below.
  w.precision(17);
  w << widthMm;
  // The order of bands and objects matters: the mirroring test reaches the header as band 1 and
  // takes its objects 0, 2 and 4 by index.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Rep405a">
  <page width=")" + w.str() + R"(" leftMargin="0" rightMargin="0" topMargin="7" bottomMargin="3"/>
  <band kind="reportTitle" name="Title" height="24">
    <memo name="TitleMemo" left="10" width="100" height="20" align="right" rtl="true" frame="left">TITLE</memo>
  </band>
  <band kind="pageHeader" name="Header" height="24">
    <memo name="RightMemo" left="600" width="100" height="20" align="right" rtl="true" frame="right">RIGHTSIDE</memo>
    <memo name="LeftMemo" left="10" width="100" height="20" align="left" rtl="true" frame="left top bottom">LEFTSIDE</memo>
    <memo name="Centre" left="300" width="50" height="20" align="center" frame="left right">MID</memo>
    <memo name="Just" left="0" width="700" height="20" align="justify">FULL</memo>
    <line name="Rule" left="20" top="22" width="200" height="0"/>
  </band>
</report>
)";
}

// Positions, frames and right alignment are mirrored with or without the flag; the flag decides
// whether left-aligned memos turn to the right. LeftMemo goes from 10 to 700 - 10 - 100 = 590,
// RightMemo from 600 to 0 and Centre from 300 to 350. In the Frame values the first entry is the
// left line and the third the right one, so these two change places.
TEST_F(LoadReportTest, MirroringALoadedTemplate) {
  put("Rep405a.xml", mirrorXml());
  struct Case {
    const char* label;
    const char* object;
    bool flag;
    double left;
    report::HAlign align;
    report::Frame frame;
  } cases[] = {
      {"memo at left 10 width 100 moves to 590", "LeftMemo", true, 590, report::HAlign::Right,
       report::Frame{false, true, true, true}},
      {"left stays left without the flag", "LeftMemo", false, 590, report::HAlign::Left,
       report::Frame{false, true, true, true}},
      {"right-aligned memo flips once, to left", "RightMemo", true, 0, report::HAlign::Left,
       report::Frame{true, false, false, false}},
      {"right-aligned memo without the flag", "RightMemo", false, 0, report::HAlign::Left,
       report::Frame{true, false, false, false}},
      {"centred keeps alignment and both lines", "Centre", true, 350, report::HAlign::Center,
       report::Frame{true, false, true, false}},
      {"justified keeps alignment", "Just", true, 0, report::HAlign::Justify, report::Frame{}},
      {"the first page's title is mirrored like any band", "TitleMemo", true, 590, report::HAlign::Left,
       report::Frame{false, false, true, false}},
  };
  for (const auto& c : cases) {
    // Mirroring changes the loaded template itself, so each case loads a fresh one; a second call
    // on the same component would start from mirrored positions.
    ReportComponent rep;
    ASSERT_TRUE(LoadReport(rep, "Rep405a", info));
    MirrorReport(rep, c.flag);
    const report::ReportObject* found = nullptr;
    for (const auto& band : rep.templ().bands)
      for (const auto& o : band.objects)
        if (o.name == c.object) found = &o;
    // ASSERT stops here on a misspelt object name, before the pointer is used.
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_NEAR(found->left, c.left, 1e-6) << c.label;
    EXPECT_EQ(found->memo()->align, c.align) << c.label;
    EXPECT_EQ(found->frame, c.frame) << c.label;
    EXPECT_EQ(found->memo()->gapX, 4) << c.label;
  }

  ReportComponent rep;
  ASSERT_TRUE(LoadReport(rep, "Rep405a", info));
  // A copy, taken before mirroring. A reference would show the changed template and the page
  // comparison would prove nothing.
  const report::Template before = rep.templ();
  MirrorReport(rep, true);
  const report::Template& after = rep.templ();
  EXPECT_EQ(after.page, before.page) << "paper and margins are not mirrored";
  const report::ReportObject& rule = after.bands[1].objects[4];
  // 700 - 20 - 200 = 480.
  EXPECT_NEAR(rule.left, 480, 1e-6) << "lines move too";
  // RightMemo is marked rtl in the template and loses the mark; Centre has none and gains it.
  EXPECT_FALSE(after.bands[1].objects[0].memo()->rtl) << "reading order toggled";
  EXPECT_TRUE(after.bands[1].objects[2].memo()->rtl) << "a left-to-right memo turns right to left";
}

// The mirrored template prints on the other side of the page.
TEST_F(LoadReportTest, AMirroredReportPrintsLeftToRight) {
  put("Rep405a.xml", mirrorXml());
  // Renders the template plain or mirrored and returns where the word stands on page 1. It uses
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  auto positionOf = [&](bool mirror, const std::string& word) {
    ReportComponent rep;
    EXPECT_TRUE(LoadReport(rep, "Rep405a", info));
    if (mirror) MirrorReport(rep, true);
    const fs::path pdf = dir.path() / (mirror ? "m.pdf" : "p.pdf");
    rep.exportPdf(pdf);
    return reporttest::findWord(reporttest::pdfWords(pdf, 1), word);
  };
  // Word positions are in points, so the 700 px page width is converted before comparing.
  const double pageWidthPt = 700 * report::kPtPerPx;
  const auto plain = positionOf(false, "LEFTSIDE");
  const auto mirrored = positionOf(true, "LEFTSIDE");
  EXPECT_LT(plain.xMax, pageWidthPt / 2) << "designed on the left";
  // The memo now spans 590 to 690 px, and 80 per cent of the width is 560 px. A word left-aligned
  // in a memo that had not moved would fail by far.
  EXPECT_GT(mirrored.xMin, pageWidthPt * 0.8) << "now at the right edge, right-aligned";
  const auto right = positionOf(true, "RIGHTSIDE");
  // RIGHTSIDE now lies in a memo from 0 to 100 px, within the first 140 px.
  EXPECT_LT(right.xMax, pageWidthPt * 0.2);
}

// ---- version memo -------------------------------------------------------------

TEST_F(LoadReportTest, VersionMemoFilledOnceAndKept) {
  // The page header repeats on each page, and five rows of 400 px need more than one page, so the
  // version memo prints several times. The second memo has another tag and must be left alone.
  put("Rep410.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Rep410">
  <band kind="pageHeader" name="Header" height="24">
    <memo name="Version" width="700" height="20" tag="100">template text</memo>
    <memo name="Other" left="0" top="0" width="10" height="1" tag="200">other</memo>
  </band>
  <band kind="masterData" name="MasterData1" dataSet="db" height="400">
    <memo width="700" height="20">row [db.N]</memo>
  </band>
</report>
)");
  // The brackets in the banner must print as they are and not be taken for a variable.
  SetReportVersionBanner("Reports v2.4 [build 7]");
  report::TableDataSet rows({"N"});
  for (int i = 1; i <= 5; ++i) rows.addRow({report::Value::integer(i)});
  ReportComponent rep;
  ASSERT_TRUE(LoadReport(rep, "Rep410", info));
  rep.bindDataSet("db", rows);
  std::map<std::string, int> tagsSeen;  // "name:tag" -> times
  rep.setBeforePrint([&](report::PrintObject& o) {
    // Counted before the memo is filled, because filling sets its tag to 0. The first print is
    // therefore seen as 100 and the later ones as 0.
    ++tagsSeen[o.name() + ":" + std::to_string(o.tag())];
    FillVersionMemo(o);
  });
  const fs::path pdf = dir.path() / "v.pdf";
  const report::RenderResult res = rep.exportPdf(pdf);
  // The banner is set globally and would carry over to later tests. It is changed back before the
  // ASSERT below, which could leave the test early.
  SetReportVersionBanner("Quorvane  Accounting System");
  // With a single page there would be no later print to show that the filled text is kept.
  ASSERT_GE(res.pages, 2);
  for (int page = 1; page <= res.pages; ++page) {
    const std::string text = reporttest::pdfText(pdf, page);
    EXPECT_NE(text.find("Reports v2.4 [build 7]"), std::string::npos) << "page " << page << ": " << text;
    EXPECT_EQ(text.find("template text"), std::string::npos) << "page " << page;
  }
  EXPECT_EQ(tagsSeen["Version:100"], 1) << "filled the first time it prints";
  // The tag stays 0 after the first page, so with three pages this count is 2.
  EXPECT_EQ(tagsSeen["Version:0"], res.pages - 1);
  EXPECT_EQ(tagsSeen["Other:200"], res.pages) << "other tags are left alone";
}

// ---- file names and the shipped templates --------------------------------------

TEST(ReportPdfFileName, HoursMinutesSecondsMilliseconds) {
  // The name holds the time of day in local time, padded with zeros: 9:41:07 and 250 ms gives
  // R-094107.250.pdf. The date does not appear in it.
  struct Case {
    int h, m, s, ms;
    const char* name;
  } cases[] = {
      {9, 41, 7, 250, "R-094107.250.pdf"},
      {0, 0, 0, 5, "R-000000.005.pdf"},
      {23, 59, 59, 999, "R-235959.999.pdf"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so this is 5 March 2024.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = c.h;
    t.tm_min = c.m;
    t.tm_sec = c.s;
    // -1 lets mktime find out whether summer time applies; a fixed value could shift the hour.
    t.tm_isdst = -1;
    // mktime gives whole seconds, so the milliseconds are added afterwards.
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(c.ms);
    EXPECT_EQ(ReportPdfFileName(when), c.name);
  }
}

// Rep1.xml exists on both sides with different content, while Rep2.xml and the image in a
// subfolder exist only on the shipped side. Existing files must be kept, and subfolders must be
// created when needed.
TEST(InstallShippedReportTemplates, CopiesOnlyWhatIsMissing) {
  testsupport::TempDir shipped, data;
  fs::create_directories(shipped.path() / "imgs");
  std::ofstream(shipped.path() / "Rep1.xml") << "shipped 1";
  std::ofstream(shipped.path() / "Rep2.xml") << "shipped 2";
  std::ofstream(shipped.path() / "imgs" / "logo.png") << "png";
  fs::create_directories(data.path() / "Reports");
  std::ofstream(data.path() / "Reports" / "Rep1.xml") << "edited by the users";

  auto copied = InstallShippedReportTemplates(shipped.path(), data.path());
  // Sorted because the order in which a folder is listed is not fixed. Upper case sorts before
  // lower case, hence Rep2.xml before imgs.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<fs::path>{"Rep2.xml", "imgs/logo.png"}));
  EXPECT_EQ(testsupport::ReadFile(data.path() / "Reports" / "Rep1.xml"), "edited by the users");
  EXPECT_EQ(testsupport::ReadFile(data.path() / "Reports" / "Rep2.xml"), "shipped 2");
  EXPECT_EQ(testsupport::ReadFile(data.path() / "Reports" / "imgs" / "logo.png"), "png");

  // The copied file is changed to show that a second run goes by the file's presence, not by its
  // content.
  std::ofstream(data.path() / "Reports" / "Rep2.xml") << "changed later";
  EXPECT_TRUE(InstallShippedReportTemplates(shipped.path(), data.path()).empty()) << "second run copies nothing";
  EXPECT_EQ(testsupport::ReadFile(data.path() / "Reports" / "Rep2.xml"), "changed later");
}

// The templates we ship land in a fresh data folder and load from there.
TEST(InstallShippedReportTemplates, TheShippedTemplatesLoad) {
  testsupport::TempDir data;
  const fs::path shipped = fs::path(TALLORIX_SOURCE_DIR) / "reports" / "templates";
  const auto copied = InstallShippedReportTemplates(shipped, data.path());
  // ASSERT is not needed here: if the file is missing, the load below fails as well.
  EXPECT_NE(std::find(copied.begin(), copied.end(), fs::path("Rep414.xml")), copied.end());
  ReportSessionInfo info;
  info.dataFolder = data.path();
  info.isArabic = false;
  ReportComponent rep;
  ASSERT_TRUE(LoadReport(rep, "Rep414", info));
  // The English session asked for Rep414 and got the English variant, so that file was copied too.
  EXPECT_EQ(rep.fileName().filename(), "Rep414e.xml");
}

}  // namespace
