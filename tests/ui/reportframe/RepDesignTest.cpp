// The report designer entry on both engines: the report list of
// sec_Functions (and its absence), "Design" and "File" opening a template's
// text, names that could leave the reports folder refused, "Check",
// "Preview" with empty datasets, and "Save": the Edit right, the parser's
// refusal with its line, the backup of the previous version, and a failed
// write leaving the previous file as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "reports/Rep_Design.h"
#include "tests/ui/richcontrols/RichFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/reportframe/ReportScreenFixture.h"

namespace {

using namespace reportscreentest;

constexpr const char* kDesign = "TRepDesign";

const std::string kRep77 = R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Rep77">
  <band kind="reportTitle" name="Title" height="24">
    <memo name="T" width="400" height="20">Seventy-seven [FirmName] [_VoucherKind]</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="20">
    <memo width="300" height="20">[db.Acc_id] [FormatNumber(db.Debits, '#,##0.00')]</memo>
  </band>
  <band kind="reportSummary" name="Sum" height="20">
    <memo width="300" height="20">Lines: [COUNT(Rows)]</memo>
  </band>
</report>
)";

class RepDesignTest : public ReportScreenTest {
protected:
  void withFunctions() {
    db().exec(
        "CREATE TABLE sec_Functions (Func_id SMALLINT NOT NULL PRIMARY KEY, Desc_a VARCHAR(100), "
        "Desc_e VARCHAR(100), Type_id INTEGER)");
    db().exec(
        "INSERT INTO sec_Functions (Func_id, Desc_a, Desc_e, Type_id) VALUES "
        "(77, 'تقرير', 'Report 77', 2), (78, 'شاشة', 'A screen', 1), (79, 'بلا ملف', 'No file', 2)");
  }
  std::unique_ptr<web::HeadlessBrowser> openDesigner() {
    auto b = login();
    writeFile(reports(*b) / "Rep77.xml", kRep77);
    EXPECT_TRUE(openScreen(*b, "RepDesign").ok());
    return b;
  }
  std::string editorText(const web::HeadlessBrowser& b) { return b.find(kDesign, "edtTemplate")->text("value"); }
  // Opens Rep77 through "File".
  void openRep77(web::HeadlessBrowser& b) {
    const auto files = b.find(kDesign, "OD")->texts("items");
    const auto at = std::find(files.begin(), files.end(), "Rep77");
    ASSERT_NE(at, files.end());
    ASSERT_TRUE(b.change("OD", std::to_string(at - files.begin())).ok());
    ASSERT_TRUE(b.click("btnFile").ok());
    ASSERT_EQ(b.box(), nullptr) << b.box()->text;
  }
};

TEST_P(RepDesignTest, TheListShowsTheReportsAndDesignOpensTheirTemplates) {
  withFunctions();
  auto b = openDesigner();
  ASSERT_NE(b->form(kDesign), nullptr);
  EXPECT_EQ(b->box(), nullptr);
  ASSERT_EQ(b->find(kDesign, "G")->integer("rowCount"), 2) << "Type_id 2 only";
  EXPECT_EQ(b->gridRowTexts("G", 0).at(0), "77");

  ASSERT_TRUE(b->click("btnDesign").ok());
  EXPECT_EQ(editorText(*b), kRep77);
  EXPECT_EQ(b->find(kDesign, "lblFile")->text("caption"), "Rep77.xml");

  // The English variant first in an English session.
  const std::string english = kRep77.substr(0, kRep77.find("Seventy-seven")) + "English" +
                              kRep77.substr(kRep77.find("Seventy-seven") + 13);
  writeFile(reports(*b) / "Rep77e.xml", english);
  ASSERT_TRUE(b->click("btnDesign").ok());
  EXPECT_EQ(editorText(*b), english);

  // A function whose template is missing: the loader's message, nothing opened.
  ASSERT_TRUE(b->gridRow("G", 1).ok());
  ASSERT_TRUE(b->click("btnDesign").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text.rfind("Can't load report file.", 0), 0u) << b->box()->text;
  dismissBoxes(*b);
  EXPECT_EQ(editorText(*b), english);
}

TEST_P(RepDesignTest, TheListTakesTheFocusAndEnterOrADoubleClickDesigns) {
  withFunctions();
  auto b = openDesigner();
  EXPECT_EQ(b->focusedName(), "G");
  ASSERT_TRUE(richtest::sendTo(*b, "G", {{"type", "dblclick"}, {"index", 0}, {"arg", "0"}}).ok());
  EXPECT_EQ(editorText(*b), kRep77);
  // Enter designs the row the list stands on: 79 has no template.
  ASSERT_TRUE(b->gridRow("G", 1).ok());
  ASSERT_TRUE(b->gridKey("G", 0, "Enter").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text.rfind("Can't load report file.", 0), 0u) << b->box()->text;
}

TEST_P(RepDesignTest, WithoutTheTableTheListIsEmptyAndFileStillOpens) {
  auto b = openDesigner();
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text.rfind("RepDesign: ", 0), 0u) << b->box()->text;
  dismissBoxes(*b);
  EXPECT_EQ(b->find(kDesign, "G")->integer("rowCount"), 0);
  openRep77(*b);
  EXPECT_EQ(editorText(*b), kRep77);
}

TEST_P(RepDesignTest, NamesThatCouldLeaveTheReportsFolderAreRefused) {
  auto b = login();
  writeFile(dataFolder(*b) / "x.xml", kRep77);
  for (const char* name : {"../x", "..", "sub/Rep77", "Rep77.xml", "/etc/passwd", "", "Rep 77"}) {
    // A designer of its own, not shown, so the main form's button stays usable.
    TRepDesign* designer = nullptr;
    run(*b, [&designer, name](TUniMainModule& m) {
      designer = m.session()->addForm(std::make_unique<TRepDesign>(m));
      designer->OpenTemplateFile(name);
    });
    ASSERT_NE(b->box(), nullptr) << name;
    EXPECT_EQ(b->box()->text, std::string("Invalid report file name: ") + name);
    dismissBoxes(*b);
    ASSERT_NE(designer, nullptr);
    EXPECT_EQ(designer->TemplateName(), "") << name;
  }
  for (const char* name : {"Rep415-1", "Rep_77", "rep77e"}) EXPECT_TRUE(IsDesignerTemplateName(name)) << name;
}

TEST_P(RepDesignTest, SaveChecksTheRightAndTheTextAndKeepsTheOldVersion) {
  auto b = openDesigner();
  dismissBoxes(*b);
  openRep77(*b);
  const fs::path file = reports(*b) / "Rep77.xml";
  const fs::path backup = reports(*b) / "Rep77.xml.bak";

  // Refused by the parser, with the line of the fault: nothing written.
  std::string broken = kRep77;
  broken.replace(broken.find("<memo width=\"300\""), 5, "<memox");
  b->type("edtTemplate", broken);
  ASSERT_TRUE(b->click("btnSave").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text.rfind("Error in the report design, line 7: ", 0), 0u) << b->box()->text;
  dismissBoxes(*b);
  b->type("edtTemplate", "<report name=\"Rep77\">");
  ASSERT_TRUE(b->click("btnCheck").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text.rfind("Error in the report design, line ", 0), 0u) << b->box()->text;
  dismissBoxes(*b);
  EXPECT_EQ(testsupport::ReadFile(file), kRep77);
  EXPECT_FALSE(fs::exists(backup));

  // Saved: the previous version goes to the backup.
  const std::string edited = kRep77.substr(0, kRep77.find("Seventy-seven")) + "Edited" +
                             kRep77.substr(kRep77.find("Seventy-seven") + 13);
  b->type("edtTemplate", edited);
  ASSERT_TRUE(b->click("btnCheck").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "The report design is valid.");
  dismissBoxes(*b);
  b->type("edtTemplate", edited);
  ASSERT_TRUE(b->click("btnSave").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Saved; the previous version is in: Rep77.xml.bak");
  dismissBoxes(*b);
  EXPECT_EQ(testsupport::ReadFile(file), edited);
  EXPECT_EQ(testsupport::ReadFile(backup), kRep77);

  // A write that fails leaves the file and its backup as they were.
  fs::create_directory(reports(*b) / "Rep77.xml.tmp");
  b->type("edtTemplate", kRep77);
  ASSERT_TRUE(b->click("btnSave").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "Can't save the report file: Rep77.xml");
  dismissBoxes(*b);
  EXPECT_EQ(testsupport::ReadFile(file), edited);
  EXPECT_EQ(testsupport::ReadFile(backup), kRep77);
}

// In an Arabic message the parser's English reason and the file name came
// out reversed around the Arabic words ("<memox> ... 7 سطر").
TEST_P(RepDesignTest, ArabicMessagesKeepTheLineTheReasonAndTheFileInTheirOwnOrder) {
  arabic = true;
  auto b = openDesigner();
  dismissBoxes(*b);
  openRep77(*b);
  std::string broken = kRep77;
  broken.replace(broken.find("<memo width=\"300\""), 5, "<memox");
  b->type("edtTemplate", broken);
  ASSERT_TRUE(b->click("btnCheck").ok());
  ASSERT_NE(b->box(), nullptr);
  const std::string& text = b->box()->text;
  EXPECT_EQ(text.rfind("خطأ في تصميم التقرير، سطر \u20667\u2069: \u2066", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 3), "\u2069") << "the reason is isolated to its end";
  dismissBoxes(*b);

  b->type("edtTemplate", kRep77);
  ASSERT_TRUE(b->click("btnSave").ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->text, "تم الحفظ، والنسخة السابقة في: \u2066Rep77.xml.bak\u2069");
}

TEST_P(RepDesignTest, SavingNeedsTheEditRight) {
  rights = {{"Rep_Design", true, true, false, true}};
  auto b = openDesigner();
  dismissBoxes(*b);
  openRep77(*b);
  b->type("edtTemplate", "<report name=\"Rep77\"></report>");
  ASSERT_TRUE(b->click("btnSave").ok());
  ASSERT_NE(b->box(), nullptr) << "the refusal";
  dismissBoxes(*b);
  EXPECT_EQ(testsupport::ReadFile(reports(*b) / "Rep77.xml"), kRep77);
  EXPECT_FALSE(fs::exists(reports(*b) / "Rep77.xml.bak"));
}

// The preview binds every dataset the template reads as an empty one and
// prints the names only a report's form would answer as blanks.
TEST_P(RepDesignTest, PreviewShowsTheTemplateWithEmptyDatasets) {
  auto b = openDesigner();
  dismissBoxes(*b);
  openRep77(*b);
  ASSERT_TRUE(b->click("btnPreview").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::string text = shownPdfText(*b);
  EXPECT_NE(text.find("Seventy-seven"), std::string::npos) << text;
  EXPECT_NE(text.find("Lines: 0"), std::string::npos) << text;
}

TEST_ON_BOTH_ENGINES(RepDesignTest);

}  // namespace
