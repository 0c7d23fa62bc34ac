// The session's report tools: one TDataFrTools per session, made on first
// use, whose MyFrxShow puts the prepared report's PDF into a frame form of
// that session.
#include <cstdint>
#include <fstream>

#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/ReportLoader.h"
#include "platform/report/DataSet.h"
#include "tests/ui/web/WebFixture.h"

namespace {

namespace fs = std::filesystem;

// Builds a main form with two buttons and clicks them from headless browsers, to check which
// report tools a session gets and where a shown report ends up. One button records the address of
// the tools its click found; the other loads this small template and hands it to the tools. The
// template needs no data set, so the firm's name is enough to prepare it. Template folder, form
// builder and module factory must be in place before the application is made.
const char* kFirmOnlyTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="RepFirm">
  <band kind="reportTitle" name="Title" height="20">
    <memo name="Firm" width="700" height="20">[FirmName]</memo>
  </band>
</report>
)";

class DataFrToolsTest : public webtest::WebTest {
protected:
  // Guards tools, which the click handlers fill and the test body reads.
  std::mutex m;
  // Kept as integers because the addresses are compared and never followed.
  std::vector<std::uintptr_t> tools;  // the instance each click found
  fs::path dataFolder;

  void SetUp() override {
    InitLibraryPaths(dir.path());
    dataFolder = dir.path() / "data";
    fs::create_directories(dataFolder / "Reports");
    // The temporary stream closes at the end of the statement, so the template is completely on
    // disk before a click loads it.
    std::ofstream(dataFolder / "Reports" / "RepFirm.xml") << kFirmOnlyTemplate;
    buildMain = [this](web::Form& f) {
      f.add<web::Button>("btnTools")->clicked().connect([this] {
        std::lock_guard lock(m);
        tools.push_back(reinterpret_cast<std::uintptr_t>(&DataFrTools()));
      });
      f.add<web::Button>("btnShow")->clicked().connect([this] {
        ReportSessionInfo info;
        info.dataFolder = dataFolder;
        info.userLoggedIn = true;
        info.firm.FirmName = "Harbour Trading";
        ReportComponent rep;
        // A failed load skips the show, so no frame form would appear and the test would stop at
        // its form check.
        if (LoadReport(rep, "RepFirm", info)) DataFrTools().MyFrxShow(rep, info);
      });
    };
    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = CreateUniMainModule;
    makeApp(std::move(cfg));
  }
};

TEST_F(DataFrToolsTest, OnePerSessionMadeOnFirstUse) {
  auto first = browser();
  auto second = browser();
  ASSERT_TRUE(first->click("btnTools").ok());
  ASSERT_TRUE(first->click("btnTools").ok());
  ASSERT_TRUE(second->click("btnTools").ok());
  std::lock_guard lock(m);
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0], tools[1]) << "the same session keeps its tools";
  EXPECT_NE(tools[0], tools[2]) << "each session has its own";
  // The test body runs outside any session's event, so the call has no session to take the tools
  // from.
  EXPECT_THROW(DataFrTools(), std::logic_error) << "off a session's event there is none";
}

TEST_F(DataFrToolsTest, MyFrxShowFramesThePdfInTheSession) {
  auto b = browser();
  ASSERT_TRUE(b->click("btnShow").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  ASSERT_NE(b->form("TFormUrlView"), nullptr);
  const std::string url = b->find("TFormUrlView", "URLFrame")->text("url");
  // Fetched through the browser that owns the frame, so the request belongs to the session that
  // made the PDF.
  const web::HttpResponse pdf = b->get(url);
  EXPECT_EQ(pdf.status, 200);
  // rfind with position 0 can match at the very start only, which makes it a prefix test.
  EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
}

}  // namespace
