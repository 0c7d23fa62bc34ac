// A report shown in the browser, driven headless: the PDF lands in the
// session's cache folder under "R-hhmmss.zzz.pdf", a TFormUrlView frames it,
// and the frame's request answers the PDF inline to its own session only.
#include <fstream>

#include "core/session/FormUrlView.h"
#include "core/session/MainModule.h"
#include "core/session/ReportLoader.h"
#include "platform/report/DataSet.h"
#include "platform/web/UrlFrame.h"
#include "tests/ui/web/WebFixture.h"
#include "tests/unit/report/PdfTools.h"

namespace {

namespace fs = std::filesystem;

// Checks the way of a report from template to browser: a button's click loads the template, binds
// two rows, shows the report and notes the results, and the test then looks at the form, the box
// or the served PDF. The handlers leave their results in members shared with the test body under a
// mutex. Templates are written to disk before the application is made, and the failing cases
// differ by template name or session data alone. The last test needs no application and checks
// which URLs a frame accepts.
const char* kJournals = R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Rep402">
  <band kind="pageHeader" name="Header" height="44">
    <memo name="Firm" width="700" height="20" align="right" rtl="true">[FirmName]</memo>
    <memo name="Phone" top="22" width="700" height="20" align="right" rtl="true">[Phone]</memo>
  </band>
  <band kind="masterData" name="MasterData1" dataSet="db" height="20">
    <memo left="400" width="300" height="20" align="right" rtl="true">[db.AccName]</memo>
    <memo left="0" width="300" height="20" align="right">[FormatNumber(db.Debits, '#,##0.00')]</memo>
  </band>
</report>
)";

// Common ground for the view tests: each button of the main form stands for one case and calls
// show() with its own template name and session data.
class ReportViewTest : public webtest::WebTest {
protected:
  // Guards shown and loads, and cacheFolder where show() writes it.
  std::mutex m;
  std::vector<std::string> shown;  // file names ShowReport returned
  std::vector<bool> loads;         // LoadReport results
  fs::path cacheFolder;
  fs::path dataFolder;

  ReportSessionInfo sessionInfo(bool arabic, bool loggedIn) const {
    ReportSessionInfo info;
    info.dataFolder = dataFolder;
    info.isArabic = arabic;
    info.userLoggedIn = loggedIn;
    // Quotes and square brackets are what the template language uses for strings and expressions.
    // The PDF must carry them unchanged, which shows that the value is not evaluated a second
    // time.
    info.firm.FirmName = "Al 'Noor' [x] Trading";
    info.firm.FirmInfo_Phone = "24555010";
    info.appName = "/opt/tallorix/Tallorix";
    return info;
  }

  // Runs one report inside a click's event. The load result is noted in every case; a file name is
  // noted only when the template loaded, even if that name is empty.
  void show(web::Form& f, const std::string& templateName, const ReportSessionInfo& info) {
    report::TableDataSet rows({"AccName", "Debits"});
    // Money is given in units of 1/10000: 37500000 prints as 3,750.00 and 15007500 as 1,500.75.
    rows.addRow({report::Value::text("الصندوق الرئيسي"), report::Value::moneyUnits(37500000)});
    rows.addRow({report::Value::text("Bank Muscat"), report::Value::moneyUnits(15007500)});
    ReportComponent rep;
    const bool ok = LoadReport(rep, templateName, info);
    {
      // This lock has its own block because the mutex is locked again further down, and a
      // std::mutex must not be locked twice by one thread.
      std::lock_guard lock(m);
      loads.push_back(ok);
    }
    if (!ok) return;
    // The name "db" must match the band's dataSet and the [db.…] fields. rows is declared before
    // rep, so it is destroyed after it and the binding never outlives its data.
    rep.bindDataSet("db", rows);
    const std::string name = ShowReport(rep, info);
    std::lock_guard lock(m);
    shown.push_back(name);
    cacheFolder = f.session().cacheFolder();
  }

  void SetUp() override {
    dataFolder = dir.path() / "data";
    fs::create_directories(dataFolder / "Reports");
    std::ofstream(dataFolder / "Reports" / "Rep402.xml") << kJournals;
    // A well-formed template whose memo asks for a value nobody supplies: it loads, then fails
    // while being prepared.
    std::ofstream(dataFolder / "Reports" / "RepBad.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="RepBad"><band kind="reportTitle" name="T" height="20"><memo width="100">[Nobody]</memo></band></report>
)";
    buildMain = [this](web::Form& f) {
      // The helper takes f by reference and is used just while the form is built. The actions
      // passed to it keep &f longer, so the form has to outlive its buttons' clicks.
      auto button = [&f](const char* name, std::function<void()> action) {
        f.add<web::Button>(name, name)->clicked().connect(std::move(action));
      };
      button("btnShow", [this, &f] { show(f, "Rep402", sessionInfo(false, true)); });
      button("btnNoUser", [this, &f] { show(f, "Rep402", sessionInfo(false, false)); });
      // Rep999 is written nowhere in the Reports folder, so the load itself fails.
      button("btnMissingEnglish", [this, &f] { show(f, "Rep999", sessionInfo(false, true)); });
      button("btnMissingArabic", [this, &f] { show(f, "Rep999", sessionInfo(true, true)); });
      button("btnBad", [this, &f] { show(f, "RepBad", sessionInfo(false, true)); });
    };
    web::ApplicationConfig cfg = config();
    // The report view is a screen: it lives in a session with its module.
    cfg.moduleFactory = [](web::Session& s) { return std::make_unique<TUniMainModule>(&s); };
    makeApp(std::move(cfg));
  }

  std::string lastShown() {
    std::lock_guard lock(m);
    return shown.empty() ? std::string("<none>") : shown.back();
  }
};

// "R-" six digits "." three digits ".pdf".
bool isReportFileName(const std::string& name) {
  // '#' stands for one digit and every other character for itself, so "R-094107.250.pdf" fits.
  const std::string shape = "R-######.###.pdf";
  // Equal length comes first; the loop indexes name by the positions of shape.
  if (name.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i]) return false;
  return true;
}

// Returns the first header with exactly this spelling, upper and lower case included, or an empty
// string when there is none.
std::string header(const web::HttpResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

TEST_F(ReportViewTest, ThePdfIsFramedAndServedToItsOwnSessionOnly) {
  auto owner = browser();
  // Opened before the report is made, so its later 404 comes from a live session that does not own
  // the file.
  auto other = browser();
  ASSERT_TRUE(owner->click("btnShow").ok());
  const std::string name = lastShown();
  EXPECT_TRUE(isReportFileName(name)) << name;
  EXPECT_TRUE(fs::is_regular_file(cacheFolder / name)) << "written into the session's cache folder";

  const web::ClientForm* view = owner->form("TFormUrlView");
  ASSERT_NE(view, nullptr) << "the report form is shown";
  EXPECT_EQ(view->root.text("caption"), "Report");
  EXPECT_TRUE(view->root.flag("maximized")) << "the view fills the browser window";
  EXPECT_EQ(view->root.text("dir"), "ltr") << "the close button stays at the right in either language";
  const web::ClientNode* frame = owner->find("TFormUrlView", "URLFrame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->type, "urlframe");
  const std::string url = frame->text("url");
  ASSERT_EQ(url.rfind("/_c/", 0), 0u) << url;
  // The last part of the path is the file's name in the cache folder, which links the frame to the
  // file found above.
  EXPECT_EQ(url.substr(url.rfind('/') + 1), name);

  const web::HttpResponse mine = owner->get(url);
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.contentType, "application/pdf");
  EXPECT_EQ(header(mine, "Content-Disposition"), "inline");
  ASSERT_EQ(mine.body.rfind("%PDF-", 0), 0u);
  // The text reader takes a path, so the served bytes are saved first. Binary mode keeps them
  // unchanged, and the temporary stream has closed before the file is read.
  const fs::path copy = dir.path() / "served.pdf";
  std::ofstream(copy, std::ios::binary) << mine.body;
  const std::string text = reporttest::pdfText(copy);
  // The template holds just [Phone], so the "Phone: " label arrives together with the value.
  for (const char* expected : {"Al 'Noor' [x] Trading", "Phone: 24555010", "Bank Muscat", "3,750.00", "1,500.75"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;

  // The same URL that gave 200 to its owner, so the answer depends on who asks and not on the
  // path.
  EXPECT_EQ(other->get(url).status, 404) << "another session";
  web::HeadlessBrowser anonymous(*app);
  EXPECT_EQ(anonymous.get(url).status, 404) << "no session";
}

TEST_F(ReportViewTest, TheCloseButtonAndEscapeCloseTheView) {
  auto owner = browser();
  ASSERT_TRUE(owner->click("btnShow").ok());
  const web::ClientNode* close = owner->find("TFormUrlView", "btnClose");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text("hint"), "Close [ESC]") << "the session's language (English here)";
  ASSERT_TRUE(owner->click("btnClose").ok());
  EXPECT_EQ(owner->form("TFormUrlView"), nullptr);

  // The click on the button closed the first view, so Escape needs a fresh one.
  ASSERT_TRUE(owner->click("btnShow").ok());
  ASSERT_NE(owner->form("TFormUrlView"), nullptr);
  ASSERT_TRUE(owner->key("Escape").ok());
  EXPECT_EQ(owner->form("TFormUrlView"), nullptr);
}

// Differs from the successful case in userLoggedIn alone; template and rows are the same.
TEST_F(ReportViewTest, NoViewWithoutALoggedInUser) {
  auto owner = browser();
  ASSERT_TRUE(owner->click("btnNoUser").ok());
  EXPECT_EQ(owner->form("TFormUrlView"), nullptr);
}

TEST_F(ReportViewTest, AMissingTemplateShowsTheLoadBox) {
  // Joining an empty last part gives the folder a trailing slash, so the text ends in
  // "/Reports/Rep999", with forward slashes and without ".xml".
  const std::string where = "\r\n" + (dataFolder / "Reports" / "").generic_string() + "Rep999";
  struct Case {
    const char* button;
    std::string text;
  } cases[] = {
      {"btnMissingEnglish", "Can't load report file." + where},
      {"btnMissingArabic", "لم يمكن تحميل ملف التقرير." + where},
  };
  for (const auto& c : cases) {
    // A new browser per case, so the second box cannot be the one left open by the first.
    auto owner = browser();
    ASSERT_TRUE(owner->click(c.button).ok()) << c.button;
    const web::ClientBox* box = owner->box();
    ASSERT_NE(box, nullptr) << c.button;
    EXPECT_EQ(box->kind, "error") << c.button;
    EXPECT_EQ(box->text, c.text) << c.button;
    EXPECT_EQ(owner->form("TFormUrlView"), nullptr) << c.button;
    std::lock_guard lock(m);
    // back() on an empty vector is undefined, so the test stops here if the click never reached
    // the load.
    ASSERT_FALSE(loads.empty());
    EXPECT_FALSE(loads.back()) << c.button << ": LoadReport answers false";
  }
}

TEST_F(ReportViewTest, AReportThatCannotBePreparedShowsWhyAndNothingElse) {
  auto owner = browser();
  ASSERT_TRUE(owner->click("btnBad").ok());
  const web::ClientBox* box = owner->box();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(box->text.find("Nobody"), std::string::npos) << box->text;
  EXPECT_EQ(owner->form("TFormUrlView"), nullptr);
  EXPECT_EQ(lastShown(), "");
}

// Accepted are an empty URL and a path that begins with a single slash. A second slash or a
// backslash after it would let a browser read a host name, and a line break is refused anywhere.
TEST(UrlFrame, ShowsOnlyPathsOfThisServer) {
  struct Case {
    const char* label;
    const char* url;
    bool accepted;
  } cases[] = {
      {"cache URL", "/_c/0123abcd/R-094107.250.pdf", true},
      {"empty: a blank frame", "", true},
      {"script URL", "javascript:alert(1)", false},
      {"another site", "https://example.com/x.pdf", false},
      {"protocol-relative", "//example.com/x.pdf", false},
      {"backslash trick", "/\\example.com/x.pdf", false},
      {"relative path", "_c/x.pdf", false},
      {"line break", "/_c/x\n.pdf", false},
  };
  for (const auto& c : cases) {
    // A new frame for each case, so "/start" afterwards proves that the refused URL was not
    // stored.
    web::UrlFrame frame("URLFrame", "/start");
    if (c.accepted) {
      EXPECT_NO_THROW(frame.setUrl(c.url)) << c.label;
      EXPECT_EQ(frame.url(), c.url) << c.label;
    } else {
      EXPECT_THROW(frame.setUrl(c.url), std::invalid_argument) << c.label;
      EXPECT_EQ(frame.url(), "/start") << c.label << ": keeps its URL";
    }
  }
}

}  // namespace
