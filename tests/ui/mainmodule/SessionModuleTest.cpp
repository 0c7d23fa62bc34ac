// The session module in headless sessions: the language each client address
// opens in (IPv4 and IPv6), the switch that survives into the next session,
// the data folder from "DatabasePath.ini" and its log, and the boxes of the
// message routines.
#include <fstream>
#include <sstream>
#include <string>

#include "components/Utils.h"
#include "tests/support/TempDir.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "tests/ui/web/WebFixture.h"

namespace {

namespace fs = std::filesystem;
using web::BoxResult;
using web::Reply;


// Binary mode keeps the line ends exactly as the test wrote them. An existing file is replaced,
// and the stream closes on return, so a session started next reads the full text.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class SessionModuleTest : public webtest::WebTest {
protected:
  void SetUp() override {
    program = dir.path() / "program";
    fs::create_directories(program);
    InitLibraryPaths(program);
    // Runs once for each session and builds a form whose labels expose the module's state and
    // whose buttons call the routines under test.
    buildMain = [this](web::Form& f) {
      TUniMainModule* m = UniMainModule();
      ASSERT_NE(m, nullptr) << "the main form is built inside a session with its module";
      // Joins two independent sources, the text chosen by LangText and the dispatcher's active
      // language. An Arabic session must read "عربي|Arabic", so the two disagreeing would show up.
      f.add<web::Label>("lblLang", LangText("عربي", "English") + "|" + std::string(m->siLangDispatcher1.ActiveLanguageName()));
      f.add<web::Label>("lblData", m->DataFolder.string());
      // Stays empty unless a handler gets past its message routine, which is how the tests tell an
      // event that went on from one that was abandoned.
      auto* after = f.add<web::Label>("lblAfter", "");
      f.add<web::Button>("btnArabic", "Arabic")->clicked().connect([] { UniMainModule()->SetLanguage(true); });
      f.add<web::Button>("btnEnglish", "English")->clicked().connect([] { UniMainModule()->SetLanguage(false); });
      // The line break inside the text is there to show that one call writes one line of the log.
      f.add<web::Button>("btnLog", "Log")->clicked().connect([] { AppendLog("Login: Emp ID: eve\r\nForged line"); });
      f.add<web::Button>("btnShowMsg", "ShowMsg")->clicked().connect([&f, after] {
        ShowMsg(&f, "Saved with warnings");
        after->setCaption("went on");
      });
      f.add<web::Button>("btnAbort", "Abort")->clicked().connect([&f, after] {
        ShowMsgAndAbort("Stop here", &f);
        after->setCaption("went on");
      });
      f.add<web::Button>("btnInfo", "Info")->clicked().connect([&f, after] {
        ShowInfoAndAbort("Saved.", &f);
        after->setCaption("went on");
      });
      f.add<web::Button>("btnLocalized", "Localized")->clicked().connect([&f, after] {
        ShowLocalizedErrorAndAbort("Select directory", &f);
        after->setCaption("went on");
      });
      f.add<web::Button>("btnLocalizedArabic", "LocalizedArabic")->clicked().connect([&f, after] {
        ShowLocalizedErrorAndAbort("لا يوجد مجلد", &f);
        after->setCaption("went on");
      });
    };
    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = CreateUniMainModule;
    makeApp(std::move(cfg));
  }

  // Rewrites the whole file, so only the keys passed in exist afterwards.
  void setLangIni(const std::string& lines) { writeFile(program / "Tallorix.ini", "[Lang]\n" + lines); }

  fs::path program;
};

TEST_F(SessionModuleTest, EachClientAddressOpensInItsLanguage) {
  setLangIni(
      "RTL_10.0.0.5_0_0_0=1\n"
      "RTL_10.0.0.6_0_0_0=0\n"
      "RTL_::1_0_0_0=1\n"
      "RTL_2001:db8::7_0_0_0=1\n");
  struct Case {
    const char* label;
    const char* peer;
    bool arabic;
  };
  const Case cases[] = {
      {"IPv4 whose key holds 1", "10.0.0.5", true},
      {"IPv4 whose key holds 0", "10.0.0.6", false},
      {"IPv4 without a key", "10.0.0.9", false},
      {"IPv6 loopback", "::1", true},
      {"IPv6 written in capitals", "2001:DB8::7", true},
      {"IPv4 client reached over IPv6", "::ffff:10.0.0.5", true},
      {"IPv6 without a key", "fe80::2", false},
  };
  for (const Case& c : cases) {
    auto b = browser(c.peer);
    EXPECT_EQ(b->dir(), c.arabic ? "rtl" : "ltr") << c.label;
    ASSERT_NE(b->find("lblLang"), nullptr) << c.label;
    EXPECT_EQ(b->find("lblLang")->text("caption"), c.arabic ? "عربي|Arabic" : "English|English") << c.label;
  }
}

TEST_F(SessionModuleTest, TheSwitchRestartsAndTheNextSessionOfThatAddressFollowsIt) {
  struct Case {
    const char* label;
    const char* peer;
    const char* key;
  };
  const Case cases[] = {
      {"IPv4", "192.168.7.20", "RTL_192.168.7.20_0_0_0"},
      {"IPv6", "2001:db8::9", "RTL_2001:db8::9_0_0_0"},
  };
  for (const Case& c : cases) {
    auto b = browser(c.peer);
    ASSERT_EQ(b->dir(), "ltr") << c.label;
    const Reply r = b->click("btnArabic");
    EXPECT_TRUE(b->reloadRequested()) << c.label << ": " << webtest::describe(r);
    // Looks for the key anywhere in the file, since the switch may write beside other entries.
    EXPECT_NE(testsupport::ReadFile(program / "Tallorix.ini").find(std::string(c.key) + "=1"), std::string::npos) << c.label;

    // Starting the same browser again opens a new session from the same address, so the direction
    // can only come from what was saved.
    ASSERT_TRUE(b->start().ok()) << c.label;
    EXPECT_EQ(b->dir(), "rtl") << c.label << ": the new session reads the key again";
    // Checked while the first address is still set to Arabic; after the switch back this would
    // prove nothing.
    EXPECT_EQ(browser("10.9.9.9")->dir(), "ltr") << c.label << ": another address keeps its own language";

    b->click("btnEnglish");
    ASSERT_TRUE(b->start().ok()) << c.label;
    EXPECT_EQ(b->dir(), "ltr") << c.label << ": switched back";
  }
}

TEST_F(SessionModuleTest, DataFolderComesFromTheIniAndHoldsTheLog) {
  // The path is relative and uses a backslash. It counts from the program folder, so "..\books"
  // leads one level up to the books folder beside it.
  writeFile(program / "DatabasePath.ini", "[path]\r\ncurrent=..\\books\r\n");
  fs::create_directories(dir.path() / "books");
  auto b = browser();
  // Joining an empty name adds the closing separator that the data folder is expected to carry,
  // and normalising keeps it.
  const fs::path expected = dir.path() / "books" / "";
  EXPECT_EQ(b->find("lblData")->text("caption"), expected.lexically_normal().string());

  ASSERT_TRUE(b->click("btnLog").ok());
  // The whole file is compared. The carriage return and line feed must appear as the visible
  // characters \r\n, leaving the real line break at the end as the only one.
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "books" / "Tallorix.LOG"), "Login: Emp ID: eve\\r\\nForged line\n");
}

TEST_F(SessionModuleTest, DefaultAndRefusedDataFolders) {
  struct Case {
    const char* label;
    const char* ini;  // "" for no file
    bool refusalLogged;
  };
  const Case cases[] = {
      {"no DatabasePath.ini", "", false},
      {"drive letter", "[path]\ncurrent=C:\\Tallorix\\files\n", true},
      {"UNC path", "[path]\ncurrent=\\\\fileserver\\books\n", true},
  };
  for (const Case& c : cases) {
    // The cases share one program folder, so the settings and the log of the previous case are
    // removed first. Otherwise the first refusal would still be in the log when a later case looks
    // for its own.
    fs::remove(program / "DatabasePath.ini");
    fs::remove(LogFileName());
    if (*c.ini) writeFile(program / "DatabasePath.ini", c.ini);
    auto b = browser();
    // A refused path leads to the same folder as no setting at all, the files folder under the
    // program; only the log tells the two apart.
    EXPECT_EQ(b->find("lblData")->text("caption"), (program / "files" / "").string()) << c.label;
    EXPECT_EQ(testsupport::ReadFile(LogFileName()).find("UniMainModule:") != std::string::npos, c.refusalLogged) << c.label;
  }
}

TEST_F(SessionModuleTest, MessageRoutinesShowTheirBoxesInTheSessionLanguage) {
  setLangIni("RTL_10.1.1.1_0_0_0=1\n");
  struct Case {
    const char* label;
    const char* peer;  // 10.1.1.1 is an Arabic client
    const char* button;
    const char* kind;
    const char* text;
    bool rightToLeft;
    const char* after;  // "" when the event was abandoned
  };
  // The pairs separate translation from layout. "Select directory" is translated only for the
  // Arabic client, while "Saved with warnings" keeps its English text there and is still laid out
  // right to left.
  const Case cases[] = {
      {"error box, the event goes on", "10.2.2.2", "btnShowMsg", "error", "Saved with warnings", false, "went on"},
      {"error box, then abandon", "10.2.2.2", "btnAbort", "error", "Stop here", false, ""},
      {"information, then abandon", "10.2.2.2", "btnInfo", "information", "Saved.", false, ""},
      {"known text in an English session", "10.2.2.2", "btnLocalized", "error", "Select directory", false, ""},
      {"known text in an Arabic session", "10.1.1.1", "btnLocalized", "error", "اختيار مجلد", true, ""},
      {"Arabic text in an Arabic session", "10.1.1.1", "btnLocalizedArabic", "error", "لا يوجد مجلد", true, ""},
      {"error box laid out right to left", "10.1.1.1", "btnShowMsg", "error", "Saved with warnings", true, "went on"},
  };
  for (const Case& c : cases) {
    auto b = browser(c.peer);
    const Reply r = b->click(c.button);
    ASSERT_TRUE(r.ok()) << c.label << ": " << webtest::describe(r);
    ASSERT_NE(b->box(), nullptr) << c.label;
    EXPECT_EQ(b->box()->kind, c.kind) << c.label;
    EXPECT_EQ(b->box()->text, c.text) << c.label;
    EXPECT_EQ(b->box()->rightToLeft, c.rightToLeft) << c.label;
    ASSERT_EQ(b->box()->buttons.size(), 1u) << c.label;
    EXPECT_EQ(b->box()->buttons[0].first, BoxResult::Ok) << c.label;
    // Read while the box is still open: after ShowMsg the label already says "went on", so that
    // routine does not wait for the user's answer.
    EXPECT_EQ(b->find("lblAfter")->text("caption"), c.after) << c.label;
  }
}

}  // namespace
