// The general options screen on both engines: Ok stores the edited fields for
// the user and the printer in "Tallorix.ini", Cancel changes nothing, and a
// logo is taken only when its content is a picture, whatever its name says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "shell/Settings_General.h"
#include "tests/support/ScreenFixture.h"

namespace {

using web::BoxResult;
namespace fs = std::filesystem;

// Drives the general options form in a headless browser and compares three places it can write to:
// the Settings table, the INI file and the pictures in the files folder. The helpers read these
// places directly, not through the form, so a test sees what was really stored. open() logs in
// anew each time, so a value shown after reopening has come from storage and not from the earlier
// session.
class GeneralOptionsTest : public testsupport::ScreenTest {
protected:
  // Looks at the given user's own row and not at the shared rows of user 0. "(none)" tells a
  // missing row from one that holds an empty value.
  std::string settingOf(const std::string& name, int user) {
    auto rs = db().query("SELECT Setting_value FROM Settings WHERE lower(Setting_name) = lower(:N) AND User_ID = :U",
                         {{"N", name}, {"U", user}});
    return rs.empty() ? std::string("(none)") : rs.scalar().toText();
  }
  // The logo's row, whichever scope the settings keep it in.
  std::string logoPath() {
    // Descending User_ID puts the user's own row ahead of the shared row of user 0, so value(0, 0)
    // is the user's logo when both exist.
    auto rs = db().query("SELECT Setting_value FROM Settings WHERE lower(Setting_name) = 'logopath' "
                         "AND User_ID IN (0, :U) ORDER BY User_ID DESC",
                         {{"U", userId}});
    return rs.empty() ? std::string("(none)") : rs.value(0, 0).toText();
  }
  std::string ini() {
    // A missing file reads as an empty string, so before and after can be compared even when no
    // INI file has been written yet. The error_code overload keeps exists from throwing.
    std::error_code ec;
    return fs::exists(IniFileName(), ec) ? testsupport::ReadFile(IniFileName()) : std::string();
  }
  // The upload as the page sends it: the file's name and its bytes.
  web::Reply upload(web::HeadlessBrowser& b, const std::string& name, const std::string& bytes) {
    // The options form must be open, because the node's ids go into the event. The token and the
    // sequence number come from the browser, so the post counts as the session's next event.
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
    // Taken after the form has opened, so anything the opening itself writes is not blamed on
    // Cancel.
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
  // The control edtCurr0 is stored as "Curr[0]", and so on up to 3. Four different nouns make a
  // mixed-up index show.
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

// Ok wrote the INI file, then logged the settings rows that failed and went
// on, and the form closed as if all was saved.
TEST_P(GeneralOptionsTest, ASaveThatFailsAtAnyStatementKeepsTheFormOpenAndWritesNothing) {
  // The same open form serves all the runs: as long as a failed Ok leaves it open with its typed
  // values, the next run just clicks Ok again.
  auto b = open();
  const std::string before = testsupport::DumpTables(db(), {"Settings"});
  const std::string iniBefore = ini();
  b->type("edtCurr0", "Dinar");
  b->type("edtFirmName", "Changed firm");
  b->type("edtPhone", "555");
  // Ok is repeated with a later statement failing each time, until a run meets no failure. The
  // second function checks the state after each failed run; the last run is checked below.
  const int runs = testsupport::FailEachStatement(
      books().faults(), [&] { b->click("btnOk"); },
      [&](int n) {
        EXPECT_NE(b->form("TGeneralOptions"), nullptr) << "statement " << n;
        EXPECT_NE(b->box(), nullptr) << "statement " << n;
        EXPECT_EQ(testsupport::DumpTables(db(), {"Settings"}), before) << "statement " << n;
        // The INI file is outside the database transaction and no rollback can restore it, so it
        // must stay untouched while a settings statement can still fail.
        EXPECT_EQ(ini(), iniBefore) << "statement " << n;
        while (b->box()) b->answer(BoxResult::Ok);
      });
  // Guards against an empty test: had Ok run hardly any statements, the checks above would have
  // proved little.
  EXPECT_GT(runs, 2);
  EXPECT_EQ(b->form("TGeneralOptions"), nullptr) << "the run that failed nothing saved and closed";
  EXPECT_EQ(settingOf("Curr[0]", userId), "Dinar");
}

// A whole 2x2 PNG and a whole 1x1 GIF.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x60\xe2\x3f\x03\x00"
    "\x1d\xf0\x03\xfd\xa0\x33\x09\x89\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);
// The explicit length is needed because the bytes contain zeros. Without it the string would end
// at the first one, after 7 of the 43 bytes.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);

// Content decides in both directions: text named .png is refused, and a GIF named .jpg is taken.
// Two cases carry a correct signature with no picture behind it and one stops after 50 of 74
// bytes, so checking the first bytes alone would not pass.
TEST_P(GeneralOptionsTest, ALogoIsTakenOnlyWhenItsContentIsAWholePicture) {
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"a text file named .png", "logo.png", "just some text, not a picture", false},
      {"a PNG", "logo.png", kPng, true},
      {"a PNG's first bytes and nothing of its picture", "logo.png",
       std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0'), false},
      {"a PNG cut short", "logo.png", kPng.substr(0, 50), false},
      {"a GIF named .jpg", "logo.jpg", kGif, true},
      {"a GIF's first bytes and nothing of its picture", "logo.gif", "GIF89a" + std::string(20, '\1'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Read anew for each case, because a picture taken by an earlier case stays stored and is then
    // the logo that a refusal must leave in place.
    const std::string before = logoPath();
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
    // Ok is clicked after a refusal too, to show that the refused upload is not stored along with
    // the other fields.
    ASSERT_TRUE(b->click("btnOk").ok());
    const std::string stored = logoPath();
    if (!c.taken) {
      // No row and an empty one both mean no logo.
      auto logo = [](const std::string& s) { return s == "(none)" ? std::string() : s; };
      EXPECT_EQ(logo(stored), logo(before)) << "the logo stays as it was";
      continue;
    }
    ASSERT_EQ(stored.size(), 36u) << stored;  // 32 hex digits and the picture's own extension
    // The extension follows the content and not the uploaded name: the GIF sent as logo.jpg is
    // stored with .gif.
    EXPECT_EQ(stored.substr(32), c.bytes.starts_with("GIF") ? ".gif" : ".png");
    EXPECT_EQ(testsupport::ReadFile(ProgramFolder() / "files" / stored), c.bytes);
  }
}

// Uploads not followed by Ok stayed in files/, and the session's logo kept
// pointing at a picture that was never stored.
TEST_P(GeneralOptionsTest, AnUploadTheScreenDoesNotKeepIsDeletedWhenItCloses) {
  const fs::path files = ProgramFolder() / "files";
  // Directory order is unspecified, so the names are sorted before they are compared. A folder
  // that does not exist gives an empty list.
  auto pictures = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(files, ec))
      if (e.path().extension() == ".png" || e.path().extension() == ".gif") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Reads the logo held in the session's memory, which can differ from the stored row that
  // logoPath() reads. Both have to agree once the form has closed.
  auto sessionLogo = [&](web::HeadlessBrowser& b) {
    std::string logo;
    run(b, [&](TUniMainModule& m) { logo = m.Setup.LogoPath; });
    return logo;
  };
  // Ok keeps the second of two uploads; the first one goes.
  auto b = open();
  ASSERT_TRUE(b->click("btn_Img1").ok());
  ASSERT_TRUE(upload(*b, "a.png", kPng).ok());
  ASSERT_TRUE(b->click("btn_Img1").ok());
  ASSERT_TRUE(upload(*b, "b.gif", kGif).ok());
  // Both uploads are on disk until the form closes. The exact count also means that the folder
  // must hold no other .png or .gif file when the test starts.
  ASSERT_EQ(pictures().size(), 2u);
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_EQ(b->form("TGeneralOptions"), nullptr);
  const std::string kept = logoPath();
  EXPECT_EQ(pictures(), std::vector<std::string>{kept});
  EXPECT_EQ(sessionLogo(*b), kept);

  // Cancel after an upload: the upload goes and the session's logo is the kept one.
  ASSERT_TRUE(openScreen(*b, "Options").ok());
  ASSERT_TRUE(b->click("btn_Img1").ok());
  ASSERT_TRUE(upload(*b, "c.png", kPng).ok());
  // The two files are the kept GIF and the new PNG. Cancel must remove the second without touching
  // the first, which the stored row still names.
  ASSERT_EQ(pictures().size(), 2u);
  ASSERT_TRUE(b->click("btnCancel").ok());
  ASSERT_EQ(b->form("TGeneralOptions"), nullptr);
  EXPECT_EQ(pictures(), std::vector<std::string>{kept});
  EXPECT_EQ(sessionLogo(*b), kept);
  EXPECT_EQ(logoPath(), kept);
}

// The mail and SharePoint pages show no fields, and their stored values,
// passwords included, come through an Ok unchanged.
TEST_P(GeneralOptionsTest, TheHiddenMailAndSharePointPagesPassTheirSettingsThrough) {
  auto b = login();
  // LoadSettings reads the values again before they are joined, so the comparison is between
  // stored settings and not between copies left in the session.
  auto mailAndSharePoint = [&] {
    std::string out;
    run(*b, [&](TUniMainModule& m) {
      m.LoadSettings(m.UserInfo.User_id);
      const TSetupDataRec& s = m.Setup;
      out = std::to_string(s.AllowMailSender) + "|" + s.Mail_SenderAdress + "|" + s.Mail_Host + "|" +
            std::to_string(s.Mail_Port) + "|" + s.Mail_SenderPassword + "|" + s.Mail_BCC + "|" + s.Mail_CC + "|" +
            std::to_string(s.Mail_Automatic) + "|" + s.Mail_sendTime + "|" + std::to_string(s.AllowSharePoint) +
            "|" + s.SP_MainSiteUrl + "|" + s.SpUser_DOMAIN + "|" + s.SP_USERNAME + "|" + s.SP_PASSWORD + "|" +
            s.Upload_File_FolderName;
    });
    return out;
  };
  const std::string loaded = mailAndSharePoint();
  // Shows that the load brought real values; two empty results would also compare equal at the
  // end.
  EXPECT_NE(loaded.find("smtp.gmail.com|587|"), std::string::npos) << loaded;
  ASSERT_TRUE(openScreen(*b, "Options").ok());
  for (const char* page : {"tsMail", "tsSharePoint"}) EXPECT_NE(b->find("TGeneralOptions", page), nullptr) << page;
  for (const char* hidden : {"chMailSender", "pnlMail", "chSharePoint", "pnlSharePoint", "edtMailHost"}) {
    const web::ClientNode* n = b->find("TGeneralOptions", hidden);
    ASSERT_NE(n, nullptr) << hidden;
    // The controls exist in the form but can't be seen or used, so their values have to survive Ok
    // without any input from the user.
    EXPECT_FALSE(n->isShownAndEnabled()) << hidden;
  }
  // The page gets no password, so Ok must not take this blank field for the new one. The
  // comparison after Ok covers that.
  EXPECT_EQ(b->find("TGeneralOptions", "edtMailPassword")->text("value"), "") << "no password reaches the browser";
  ASSERT_TRUE(b->click("btnOk").ok());
  ASSERT_EQ(b->form("TGeneralOptions"), nullptr);
  EXPECT_EQ(mailAndSharePoint(), loaded);
}

// Needs no database or screen, so it is a plain TEST and not run per engine. PictureTypeOf judges
// the signature only: it accepts a bare PNG signature that the upload test above refuses. Text
// without the full signature, or input shorter than it, gives an empty type.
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

// TEST_P only registers a pattern; GoogleTest runs it once it is instantiated, which happens here
// for the whole fixture.
TEST_ON_BOTH_ENGINES(GeneralOptionsTest);

}  // namespace
