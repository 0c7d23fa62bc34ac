// File upload: the server enforces the size limit and the type filter even
// when the page sent the file anyway, stores it under a name of its own in
// the session's private folder, and speaks the session language.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/web/Upload.h"
#include "tests/support/TempDir.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace richtest {
namespace {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
  const std::string url = web::ImageSource::fromBytes(bytes, "application/octet-stream").url;
  return url.substr(url.find(',') + 1);
}


std::size_t filesUnder(const fs::path& root) {
  std::size_t n = 0;
  // The iterator throws on a missing folder, and the cache folder need not exist when nothing was
  // stored, so that case counts as 0.
  if (!fs::exists(root)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) ++n;
  return n;
}

TEST(UploadNames, BrowserNameIsReportedBareAndNeverUsedAsOurs) {
  const struct {
    const char* label;
    const char* sent;
    const char* display;
    const char* storedExtension;  // "" for none
  } cases[] = {
      {"plain", "Org.MDB", "Org.MDB", ".mdb"},
      {"climbing out with slashes", "../../etc/passwd.mdb", "passwd.mdb", ".mdb"},
      {"Windows folders", "C:\\Users\\a\\Logo.PNG", "Logo.PNG", ".png"},
      {"only dots", "..", "", ""},
      {"control characters", "a\nb.txt", "ab.txt", ".txt"},
      {"last extension only", "dump.tar.gz", "dump.tar.gz", ".gz"},
      {"extension with a blank", "x.p hp", "x.p hp", ""},
      {"no extension", "README", "README", ""},
  };
  // 32 lower-case hex digits, then nothing or "." and the extension.
  auto isOurs = [](const std::string& n) {
    // When every character is a hex digit the search returns npos, which is larger than 32 and so
    // passes; a dot at position 32 passes as well.
    if (n.size() < 32 || n.find_first_not_of("0123456789abcdef") < 32) return false;
    return n.size() == 32 || (n[32] == '.' && n.size() > 33 && n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 33) == std::string::npos);
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::uploadDisplayName(c.sent), c.display) << c.label;
    const std::string stored = web::uploadStoredName(c.sent);
    EXPECT_TRUE(isOurs(stored)) << c.label << ": " << stored;
    // Only the extension survives from the sent name, in lower case: "Logo.PNG" ends in ".png",
    // while the blank in "x.p hp" leaves none.
    EXPECT_EQ(stored.substr(32), c.storedExtension) << c.label;
  }
  // The name cannot be derived from the sent one, or a second upload would land on the first.
  EXPECT_NE(web::uploadStoredName("a.mdb"), web::uploadStoredName("a.mdb")) << "every upload gets a new name";
}

TEST(UploadFilter, TakesTheExtensionsItNamesInEitherWriting) {
  const struct {
    const char* label;
    const char* filter;
    const char* file;
    bool taken;
  } cases[] = {
      {"no filter takes anything", "", "tool.exe", true},
      {"extension list", ".mdb, .accdb", "Books.ACCDB", true},
      {"extension list, other type", ".mdb, .accdb", "Books.xls", false},
      {"description with a pattern", "Access files (*.mdb)", "org.mdb", true},
      {"description, other type", "Access files (*.mdb)", "org.mdb.exe", false},
      {"pattern list", "*.png;*.jpg", "logo.JPG", true},
      {"pictures", "image/*", "logo.jpeg", true},
      {"pictures, not a picture", "image/*", "logo.pdf", false},
      {"MIME type we cannot check", "application/pdf", "a.pdf", false},
      {"no extension", ".mdb", "mdb", false},
      {"folders in the name do not count", ".mdb", "x.mdb/evil.exe", false},
  };
  for (const auto& c : cases) {
    web::FileUpload upload("OD");
    upload.setFilter(c.filter);
    // Only the last extension after the last folder counts, whatever its case: "org.mdb.exe" and
    // "x.mdb/evil.exe" are both read as .exe. A filter that cannot be matched to extensions, such
    // as "application/pdf", refuses the file instead of letting it through.
    EXPECT_EQ(upload.accepts(c.file), c.taken) << c.label;
  }
}

class UploadTest : public webtest::WebTest {
protected:
  std::vector<web::UploadedFile> done;

  // Only prepares the form; each test calls makeApp itself.
  void SetUp() override {
    buildMain = [this](web::Form& f) {
      f.add<web::Button>("btnArabic")->clicked().connect([&f] { f.session().setLanguage("ar", true); });
      auto* od = f.add<web::FileUpload>("OD");
      od->setFilter(".mdb, .accdb");
      // Small enough for a test to send files of exactly the limit and one byte more.
      od->setMaxSize(16);
      od->completed().connect([this](const web::UploadedFile& file) {
        // Copied, so that a test can look at the files after the handler has returned.
        done.push_back(file);
        EXPECT_EQ(testsupport::ReadFile(file.path).size(), file.size) << "the file is complete when the handler runs";
      });
      f.add<web::Button>("btnBrowse")->clicked().connect([od] { od->execute(); });
    };
  }

  web::Reply upload(web::HeadlessBrowser& b, const std::string& name, const std::string& bytes) {
    // The name and bytes go out as given, without the checks a page might make, so the server's
    // own checks are what is tested.
    return sendTo(b, "OD", {{"type", "upload"}, {"value", name}, {"arg", base64(bytes)}});
  }
  fs::path cacheRoot() { return dir.path() / "cache"; }
};

TEST_F(UploadTest, RefusedFilesAreNeverStoredAndTheUserIsTold) {
  makeApp();
  auto b = browser();
  EXPECT_EQ(b->find("OD")->integer("maxSize"), 16) << "the page is told the limit, but may not keep it";
  const struct {
    const char* label;
    const char* name;
    std::string bytes;
    const char* text;
  } refused[] = {
      {"one byte over the limit", "big.mdb", std::string(17, 'x'), "The file is larger than the largest allowed size (16 bytes)."},
      {"far over the limit", "huge.mdb", std::string(4096, 'x'), "The file is larger than the largest allowed size (16 bytes)."},
      {"type outside the filter", "tool.exe", "MZ", "This type of file is not accepted."},
      {"no extension", "mdb", "x", "This type of file is not accepted."},
      {"no name", "", "x", "Please Select a File"},
  };
  for (const auto& r : refused) {
    // A refusal closes the dialog, so each round opens it again; otherwise the next file would be
    // ignored and no box would appear.
    ASSERT_TRUE(b->click("btnBrowse").ok()) << r.label;
    EXPECT_TRUE(b->find("OD")->flag("open")) << r.label;
    const web::Reply reply = upload(*b, r.name, r.bytes);
    // A refused file is still a handled event: the reply is ok and the refusal shows only in the
    // box.
    ASSERT_TRUE(reply.ok()) << r.label;
    ASSERT_NE(b->box(), nullptr) << r.label;
    EXPECT_EQ(b->box()->kind, "error") << r.label;
    EXPECT_EQ(b->box()->caption, "Upload Error") << r.label;
    // The text tells which check answered. An empty name has no accepted extension either, yet it
    // gets "Please Select a File", so the name is looked at before the type.
    EXPECT_EQ(b->box()->text, r.text) << r.label;
    EXPECT_FALSE(b->find("OD")->flag("open")) << r.label << ": the dialog closes";
    b->answer(web::BoxResult::Ok);
  }
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(filesUnder(cacheRoot()), 0u);

  // Exactly at the limit is taken.
  ASSERT_TRUE(b->click("btnBrowse").ok());
  // The capital extension passes the lower-case filter too, so the size alone decides: 16 bytes
  // pass where 17 were refused.
  ASSERT_TRUE(upload(*b, "ok.MDB", std::string(16, 'y')).ok());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].size, 16u);
}

TEST_F(UploadTest, ClimbingFileNameIsStoredInsideOurFolderUnderOurName) {
  makeApp();
  auto b = browser();
  // The length is given because the text starts with a zero byte and would otherwise be empty: 2
  // bytes, the 6 letters and 1 more make 9.
  const std::string content("\x00\x01secret\xff", 9);
  for (const char* name : {"../../../evil.mdb", "..\\..\\evil.mdb"}) {
    ASSERT_TRUE(b->click("btnBrowse").ok());
    ASSERT_TRUE(upload(*b, name, content).ok()) << name;
  }
  ASSERT_EQ(done.size(), 2u);
  // canonical resolves links and "..", so the prefix test below compares real locations.
  const fs::path root = fs::canonical(cacheRoot());
  for (const auto& f : done) {
    EXPECT_EQ(f.originalName, "evil.mdb");
    EXPECT_EQ(f.path.parent_path().filename(), "uploads");
    const fs::path real = fs::canonical(f.path);
    // rfind from position 0 is a "starts with" test. The added slash keeps a neighbour such as
    // "cache2" from counting as inside "cache".
    EXPECT_EQ(real.string().rfind(root.string() + "/", 0), 0u) << real << " lies outside " << root;
    EXPECT_EQ(f.path.filename().string().find("evil"), std::string::npos) << "stored under our name: " << f.path;
    EXPECT_EQ(testsupport::ReadFile(f.path), content);
  }
  EXPECT_NE(done[0].path, done[1].path);
  EXPECT_FALSE(fs::exists(dir.path() / "evil.mdb"));
  // Counts the whole temporary folder and not just the cache, so a file that climbed out of the
  // cache but stayed in this folder would show up.
  EXPECT_EQ(filesUnder(dir.path()), 2u) << "nothing was written anywhere else";
  // The cache URL does not serve the upload folder.
  const std::string token = done[0].path.parent_path().parent_path().filename().string();
  // The token is the name of the folder above "uploads". Writing the slash as %2F tries to pass
  // folder and file as one path segment.
  EXPECT_EQ(b->get("/_c/" + token + "/uploads%2F" + done[0].path.filename().string()).status, 404);
  EXPECT_EQ(b->get("/_c/" + token + "/uploads").status, 404);
}

TEST_F(UploadTest, FileSentWithoutTheDialogOpenIsIgnored) {
  makeApp();
  auto b = browser();
  // Sent before the dialog was ever opened; the second try below comes after a cancel. Both get an
  // ok reply and store nothing.
  ASSERT_TRUE(upload(*b, "a.mdb", "abc").ok());
  ASSERT_TRUE(b->click("btnBrowse").ok());
  ASSERT_TRUE(sendTo(*b, "OD", {{"type", "cancel"}}).ok());
  EXPECT_FALSE(b->find("OD")->flag("open"));
  ASSERT_TRUE(upload(*b, "a.mdb", "abc").ok());
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(filesUnder(cacheRoot()), 0u);
}

TEST_F(UploadTest, CaptionsAndRefusalsAreInTheSessionLanguage) {
  makeApp();
  auto b = browser();
  EXPECT_EQ(prop(b->find("OD"), "captions")["title"], "Upload");
  // The language changes after the control reached the page: the dialog
  // still opens with the new language's captions.
  ASSERT_TRUE(b->click("btnArabic").ok());
  ASSERT_TRUE(b->click("btnBrowse").ok());
  const json captions = prop(b->find("OD"), "captions");
  EXPECT_EQ(captions["title"], "تحميل");
  EXPECT_EQ(captions["browse"], "اختيار");
  EXPECT_EQ(captions["cancel"], "الغاء");
  EXPECT_EQ(captions["uploading"], "جارى التحميل");
  // 40 bytes exceed the limit of 16, which brings up the refusal box in the new language.
  ASSERT_TRUE(upload(*b, "big.mdb", std::string(40, 'x')).ok());
  ASSERT_NE(b->box(), nullptr);
  EXPECT_EQ(b->box()->caption, "خطأ فى التحميل");
  EXPECT_EQ(b->box()->text, "حجم الملف أكبر من الحجم المسموح به (16 بايت).");
  EXPECT_TRUE(b->box()->rightToLeft);
}

}  // namespace
}  // namespace richtest
