// The server module: the port read from and written back to "Tallorix.ini",
// refused port values, the process's one module, and the first page.
#include "core/session/ServerModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "components/IniFile.h"
#include "components/Utils.h"
#include "tests/support/TempDir.h"

namespace server_module_test {

namespace fs = std::filesystem;

// The double blanks and the blank at the end are part of the value. An editor or a tidy-up that
// trims them breaks the comparison.
const std::string kExactTitle = "Quorvane  Accounting Web  System ";


// Binary mode writes the line ends as given, so a file can later be compared with its text byte
// for byte.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Each test works in a program folder of its own.
class ServerModuleTest : public ::testing::Test {
protected:
  void SetUp() override { InitLibraryPaths(home_.path()); }
  // Runs after a failed test too, so a module left in the process cannot make the next create
  // fail. Several tests make no shared module or free it themselves, so the call must also cope
  // with none.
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
    // Removes the file written back by the case before; otherwise "no file" would not be true.
    fs::remove(ini());
    if (c.iniText) writeFile(ini(), *c.iniText);
    // Made directly and not through CreateUniServerModule, so it does not count as the process's
    // one module and each case can have a fresh one.
    TUniServerModule module;
    module.UniGUIServerModuleCreate();
    EXPECT_EQ(module.port(), c.expectedPort) << c.label;
    // Opened anew after the start, so the checks see what reached the disk.
    IniFile file(ini());
    EXPECT_EQ(file.readString("Port", "HTTP", "<missing>"), std::to_string(c.expectedPort)) << c.label;
    // With "HTTPS=443" in the section the added HTTP makes two keys. For "[port]" and "http" the
    // count stays 1, which shows that the write-back found the key despite its letter case.
    EXPECT_EQ(file.readSection("Port").size(), c.expectedKeysInSection) << c.label;
    if (c.iniText && c.iniText->find("[Lang]") != std::string::npos) {
      EXPECT_EQ(file.readString("Lang", "RTL_127.0.0.1_0_0_0", ""), "1") << c.label << ": other sections kept";
    }
  }
}

TEST_F(ServerModuleTest, PortThatIsNotAnIntegerStopsTheStart) {
  // An empty value is refused, unlike a missing key, which gives 8049. The last value consists of
  // digits alone but is too large for a 32-bit integer.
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
    // The value has to be checked before anything is written back, or the user's mistake would be
    // overwritten.
    EXPECT_EQ(testsupport::ReadFile(ini()), text) << "the file must keep what the user wrote: " << value;
  }
}

TEST_F(ServerModuleTest, TheProcessHasOneModule) {
  writeFile(ini(), "[Port]\nHTTP=abc\n");
  EXPECT_THROW(CreateUniServerModule(), std::runtime_error);
  EXPECT_EQ(UniServerModule(), nullptr) << "a failed create leaves no module behind";

  // The same process tries again with a good port, so the failed create must not block a later
  // one.
  writeFile(ini(), "[Port]\nHTTP=8090\n");
  TUniServerModule& created = CreateUniServerModule();
  ASSERT_EQ(UniServerModule(), &created);
  EXPECT_EQ(UniServerModule()->port(), 8090);
  EXPECT_EQ(UniServerModule()->title(), kExactTitle);
  EXPECT_EQ(UniServerModule()->startPath(), ProgramFolder());
  // A second create is a logic_error, unlike the runtime_error for a bad port, and it leaves the
  // first module in place.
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

TEST_F(ServerModuleTest, PageTitleIsExact) {
  TUniServerModule module;
  // The title is checked after this call, as the module is set up here and not by its constructor
  // alone.
  module.UniGUIServerModuleCreate();
  EXPECT_EQ(module.title(), kExactTitle);
}

}  // namespace
