// The server module: the port read from and written back to "Tallorix.ini",
// refused port values, the process's one module, and the first page.
#include "core/ServerModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "components/IniFile.h"
#include "components/Utils.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kExactTitle = "Quorvane  Accounting Web  System ";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Each test works in a program folder of its own.
class ServerModuleTest : public ::testing::Test {
protected:
  void SetUp() override { InitLibraryPaths(home_.path()); }
  void TearDown() override { FreeUniServerModule(); }
  fs::path ini() const { return home_.path() / "Tallorix.ini"; }

  testsupport::TempDir home_;
};

TEST_F(ServerModuleTest, PortComesFromTheIniAndIsWrittenBack) {
  struct Case {
    const char* label;
    std::optional<std::string> iniText;  // nullopt: no file at all
    int expectedPort;
    std::size_t expectedKeysInSection;  // the write-back updates the key, never adds a twin
  } cases[] = {
      {"no file", std::nullopt, 8049, 1},
      {"empty file", "", 8049, 1},
      {"file without the section", "[Lang]\nRTL_127.0.0.1_0_0_0=1\n", 8049, 1},
      {"section without the key", "[Port]\nHTTPS=443\n", 8049, 2},
      {"8080 stays 8080", "[Port]\nHTTP=8080\n", 8080, 1},
      {"names in another letter case", "[port]\nhttp=8081\n", 8081, 1},
      {"blanks around the value", "[Port]\nHTTP =  8082 \n", 8082, 1},
  };
  for (const auto& c : cases) {
    fs::remove(ini());
    if (c.iniText) writeFile(ini(), *c.iniText);
    TUniServerModule module;
    module.UniGUIServerModuleCreate();
    EXPECT_EQ(module.port(), c.expectedPort) << c.label;
    IniFile file(ini());
    EXPECT_EQ(file.readString("Port", "HTTP", "<missing>"), std::to_string(c.expectedPort)) << c.label;
    EXPECT_EQ(file.readSection("Port").size(), c.expectedKeysInSection) << c.label;
    if (c.iniText && c.iniText->find("[Lang]") != std::string::npos) {
      EXPECT_EQ(file.readString("Lang", "RTL_127.0.0.1_0_0_0", ""), "1") << c.label << ": other sections kept";
    }
  }
}

TEST_F(ServerModuleTest, PortThatIsNotAnIntegerStopsTheStart) {
  for (std::string value : {"abc", "80a", "8.5", "", "99999999999"}) {
    std::string text = "[Port]\nHTTP=" + value + "\n";
    writeFile(ini(), text);
    TUniServerModule module;
    try {
      module.UniGUIServerModuleCreate();
      ADD_FAILURE() << "accepted \"" << value << "\" as a port";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("'" + value + "' is not a valid integer value"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(readFile(ini()), text) << "the file must keep what the user wrote: " << value;
  }
}

TEST_F(ServerModuleTest, TheProcessHasOneModule) {
  writeFile(ini(), "[Port]\nHTTP=abc\n");
  EXPECT_THROW(CreateUniServerModule(), std::runtime_error);
  EXPECT_EQ(UniServerModule(), nullptr) << "a failed create leaves no module behind";

  writeFile(ini(), "[Port]\nHTTP=8090\n");
  TUniServerModule& created = CreateUniServerModule();
  ASSERT_EQ(UniServerModule(), &created);
  EXPECT_EQ(UniServerModule()->port(), 8090);
  EXPECT_EQ(UniServerModule()->title(), kExactTitle);
  EXPECT_EQ(UniServerModule()->startPath(), ProgramFolder());
  EXPECT_THROW(CreateUniServerModule(), std::logic_error);
  EXPECT_EQ(UniServerModule(), &created);

  FreeUniServerModule();
  EXPECT_EQ(UniServerModule(), nullptr);
}

TEST_F(ServerModuleTest, ProcessWideValuesFollowTheProgramFolder) {
  fs::path folder = ProgramFolder();
  EXPECT_EQ(ProgramBasePath(), folder / "Tallorix");
  EXPECT_EQ(ProgramBaseName(), "Tallorix");
  // The trailing separator is part of the value: callers append file names.
  EXPECT_EQ(ReportsFolder().string(), (folder / "files" / "Reports").string() + "/");
}

TEST_F(ServerModuleTest, FirstPageHoldsExactlyTheTitle) {
  TUniServerModule module;
  module.UniGUIServerModuleCreate();
  EXPECT_EQ(module.title(), kExactTitle);
  std::string html = module.firstPageHtml();
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(occurrences(html, "<title>"), 1u);
  auto open = html.find("<title>") + 7;
  auto close = html.find("</title>");
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(html.substr(open, close - open), kExactTitle);
  EXPECT_NE(html.find("charset=\"utf-8\""), std::string::npos);
}

TEST_F(ServerModuleTest, FirstPageHandlerAnswersOnlyTheRoot) {
  TUniServerModule module;
  module.UniGUIServerModuleCreate();
  web::HttpHandler handler = module.firstPageHandler();
  struct Case {
    const char* method;
    const char* target;
    int expectedStatus;
  } cases[] = {
      {"GET", "/", 200},          {"GET", "/?lang=ar", 200},     {"HEAD", "/", 200},
      {"GET", "/other", 404},     {"GET", "/index.html", 404},  {"GET", "/files/Tallorix.ini", 404},
      {"POST", "/", 405},         {"DELETE", "/", 405},
  };
  for (const auto& c : cases) {
    web::HttpRequest request;
    request.method = c.method;
    request.target = c.target;
    std::optional<web::HttpResponse> answer;
    handler(request, [&answer](web::HttpResponse r) { answer = std::move(r); });
    ASSERT_TRUE(answer) << c.method << ' ' << c.target;
    EXPECT_EQ(answer->status, c.expectedStatus) << c.method << ' ' << c.target;
    if (c.expectedStatus == 200) {
      EXPECT_EQ(answer->body, module.firstPageHtml()) << c.target;
      EXPECT_EQ(answer->contentType.rfind("text/html", 0), 0u) << c.target;
    } else {
      EXPECT_EQ(answer->body.find("<title>"), std::string::npos) << c.target;
    }
  }
}

}  // namespace
