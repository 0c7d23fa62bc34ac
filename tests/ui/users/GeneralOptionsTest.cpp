// The general options screen on both engines: Ok stores the edited fields for
// the user and the printer in "Tallorix.ini", Cancel changes nothing, and a
// logo is taken only when its content is a picture, whatever its name says.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "shell/Settings_General.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;
namespace fs = std::filesystem;

class GeneralOptionsTest : public testsupport::ScreenTest {
protected:
  std::string settingOf(const std::string& name, int user) {
    auto rs = db().query("SELECT Setting_value FROM Settings WHERE lower(Setting_name) = lower(:N) AND User_ID = :U",
                         {{"N", name}, {"U", user}});
    return rs.empty() ? std::string("(none)") : rs.scalar().toText();
  }
  // The logo's row, whichever scope the settings keep it in.
  std::string logoPath() {
    auto rs = db().query("SELECT Setting_value FROM Settings WHERE lower(Setting_name) = 'logopath' "
                         "AND User_ID IN (0, :U) ORDER BY User_ID DESC",
                         {{"U", userId}});
    return rs.empty() ? std::string("(none)") : rs.value(0, 0).toText();
  }
  std::string ini() {
    std::error_code ec;
    return fs::exists(IniFileName(), ec) ? testsupport::ReadFile(IniFileName()) : std::string();
  }
  // The upload as the page sends it: the file's name and its bytes.
  web::Reply upload(web::HeadlessBrowser& b, const std::string& name, const std::string& bytes) {
    const web::ClientNode* node = b.find("TGeneralOptions", "UniFileUpload1");
    nlohmann::json ev{{"type", "upload"}, {"value", name},     {"arg", EncodeBase64(bytes)},
                      {"form", node->formId}, {"control", node->id}, {"csrf", b.csrf()},
                      {"seq", b.nextSeq()}};
    return b.postEvent(ev.dump());
  }
  std::unique_ptr<web::HeadlessBrowser> open() {
    auto b = login();
    EXPECT_TRUE(openScreen(*b, "Options").ok());
    EXPECT_NE(b->form("TGeneralOptions"), nullptr);
    return b;
  }
};

TEST_P(GeneralOptionsTest, OkStoresTheEditedFieldsForTheUserAndCancelNothing) {
  {
    auto b = open();
    const std::string tableBefore = testsupport::DumpTables(db(), {"Settings"});
    const std::string iniBefore = ini();
    b->type("edtCurr0", "Dinar");
    b->type("edtFirmName", "Changed firm");
    b->type("rgJournal", "1");
    ASSERT_TRUE(b->click("btnCancel").ok());
    EXPECT_EQ(b->form("TGeneralOptions"), nullptr);
    EXPECT_EQ(testsupport::DumpTables(db(), {"Settings"}), tableBefore);
    EXPECT_EQ(ini(), iniBefore);
  }
  auto b = open();
  const std::array<const char*, 4> nouns{"Dinar", "Dinars", "Fils", "Fulus"};
  for (std::size_t i = 0; i < nouns.size(); ++i) b->type("edtCurr" + std::to_string(i), nouns[i]);
  b->type("edtAuditor2", "Reviewer");
  b->type("rgJournal", "1");
  ASSERT_TRUE(b->click("btnOk").ok());
  EXPECT_EQ(b->box(), nullptr);
  EXPECT_EQ(b->form("TGeneralOptions"), nullptr);
  for (std::size_t i = 0; i < nouns.size(); ++i)
    EXPECT_EQ(settingOf("Curr[" + std::to_string(i) + "]", userId), nouns[i]);
  EXPECT_EQ(settingOf("Journal_id", userId), "1");
  EXPECT_EQ(settingOf("Auditor[2]", userId), "Reviewer");
  EXPECT_NE(ini().find("DPrinterIndex=-1"), std::string::npos) << "no printer chosen is remembered as -1";

  // The next opening shows what was stored.
  auto again = open();
  EXPECT_EQ(again->find("TGeneralOptions", "edtCurr1")->text("value"), "Dinars");
  EXPECT_EQ(again->find("TGeneralOptions", "rgJournal")->integer("index"), 1);
}

TEST_P(GeneralOptionsTest, ALogoIsTakenOnlyWhenItsContentIsAPicture) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"a text file named .png", "logo.png", "just some text, not a picture", false},
      {"a PNG", "logo.png", png, true},
      {"a GIF named .jpg", "logo.jpg", "GIF89a" + std::string(20, '\1'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = open();
    ASSERT_TRUE(b->click("btn_Img1").ok());
    ASSERT_TRUE(upload(*b, c.name, c.bytes).ok());
    if (!c.taken) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, "The file is not a PNG, JPEG or GIF picture.");
      b->answer(BoxResult::Ok);
    } else {
      EXPECT_EQ(b->box(), nullptr);
    }
    ASSERT_TRUE(b->click("btnOk").ok());
    const std::string stored = logoPath();
    if (!c.taken) {
      EXPECT_TRUE(stored.empty() || stored == "(none)") << stored;
      continue;
    }
    ASSERT_EQ(stored.size(), 36u) << stored;  // 32 hex digits and the picture's own extension
    EXPECT_EQ(stored.substr(32), c.bytes.starts_with("GIF") ? ".gif" : ".png");
    EXPECT_EQ(testsupport::ReadFile(ProgramFolder() / "files" / stored), c.bytes);
  }
}

TEST(PictureType, ReadsTheFirstBytes) {
  const struct {
    const char* label;
    std::string head;
    const char* type;
  } cases[] = {
      {"png", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"gif87", "GIF87a", "image/gif"},
      {"text", "PNG file", ""},
      {"short", "\x89P", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureTypeOf(c.head), c.type) << c.label;
}

TEST_ON_BOTH_ENGINES(GeneralOptionsTest);

}  // namespace
