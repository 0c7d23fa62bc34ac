// The per-session cache folder: served only to its own session, never outside
// its folder, deleted with the session.
#include <fstream>

#include "tests/ui/web/WebFixture.h"

namespace webtest {
namespace {

namespace fs = std::filesystem;

// The report button writes two files in the session's cache folder and hands their place to the
// test through url and folder, which m guards because the click handler may run on another thread.
// The tests click first and then copy the values out under the lock.
class CacheTest : public WebTest {
protected:
  std::mutex m;
  std::string url;  // of the report the session wrote
  fs::path folder;

  void SetUp() override {
    buildMain = [this](web::Form& f) {
      f.add<web::Button>("btnReport", "Report")->clicked().connect([this, &f] {
        web::Session& s = f.session();
        // The unnamed streams close at the end of their statements, so both files are complete
        // before url is set.
        std::ofstream(s.cacheFolder() / "R-101530.123.pdf") << "%PDF-1.4 report";
        std::ofstream(s.cacheFolder() / "page.html") << "<script>alert(1)</script>";
        std::lock_guard lock(m);
        url = s.cacheUrl("R-101530.123.pdf");
        folder = s.cacheFolder();
      });
    };
    makeApp();
  }
};

TEST_F(CacheTest, AFileIsServedToItsOwnSessionOnly) {
  auto owner = browser();
  auto other = browser();
  ASSERT_TRUE(owner->click("btnReport").ok());
  std::string reportUrl;
  {
    std::lock_guard lock(m);
    reportUrl = url;
  }
  // rfind with position 0 matches only at the start, so this is a prefix test.
  ASSERT_EQ(reportUrl.rfind("/_c/", 0), 0u) << reportUrl;

  const web::HttpResponse mine = owner->get(reportUrl);
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.contentType, "application/pdf");
  EXPECT_EQ(mine.body, "%PDF-1.4 report");

  EXPECT_EQ(other->get(reportUrl).status, 404) << "another session's cookie";
  web::HeadlessBrowser anonymous(*app);
  EXPECT_EQ(anonymous.get(reportUrl).status, 404) << "no cookie";

  // A generated page is never run by the browser as ours.
  const std::string page = reportUrl.substr(0, reportUrl.rfind('/') + 1) + "page.html";
  const web::HttpResponse html = owner->get(page);
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.contentType, "application/octet-stream");
}

TEST_F(CacheTest, NamesThatLeaveTheFolderAreRefused) {
  auto owner = browser();
  ASSERT_TRUE(owner->click("btnReport").ok());
  std::string base;
  {
    std::lock_guard lock(m);
    base = url.substr(0, url.rfind('/') + 1);
  }
  // A real file one level up, so the parent-folder targets would find something if they got out of
  // the session's folder.
  std::ofstream(dir.path() / "cache" / "outside.txt") << "secret";
  // base is /_c/, the token and a slash: 4 characters go in front and 1 behind. For /_c/abc/, 8
  // long, substr(4, 3) gives abc.
  const std::string token = base.substr(4, base.size() - 5);
  struct Case {
    const char* label;
    std::string target;
  } cases[] = {
      {"dot dot", base + ".."},
      {"encoded dot dot", base + "%2e%2e"},
      {"parent folder file", base + "..%2Foutside.txt"},
      {"encoded slash", base + "x%2F..%2F..%2Foutside.txt"},
      {"backslash", base + "..%5Coutside.txt"},
      {"NUL byte", base + "R-101530.123.pdf%00.txt"},
      {"empty name", base},
      {"broken escape", base + "%zz"},
      {"missing file", base + "nothing.pdf"},
      {"folder itself", "/_c/" + token},
      {"wrong token", "/_c/" + std::string(token.size(), 'A') + "/R-101530.123.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(owner->get(c.target).status, 404) << c.label << ": " << c.target;
}

TEST_F(CacheTest, TheFolderGoesWithTheSession) {
  auto owner = browser();
  ASSERT_TRUE(owner->click("btnReport").ok());
  fs::path made;
  std::string reportUrl;
  {
    std::lock_guard lock(m);
    // Copied now, because the session that owns the folder will be gone when the path is checked
    // again.
    made = folder;
    reportUrl = url;
  }
  ASSERT_TRUE(fs::exists(made / "R-101530.123.pdf"));
  EXPECT_EQ(made.parent_path(), dir.path() / "cache");
  // Masked with all to compare only the permission bits: the owner has full access, group and
  // others none.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

  advance(std::chrono::minutes(11));
  app->sweepExpired();
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(owner->get(reportUrl).status, 404);
}

}  // namespace
}  // namespace webtest
