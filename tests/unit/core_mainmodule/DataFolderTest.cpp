// Where the data folder of a session lies for each form of the stored value,
// and the language key of a client address.
#include <gtest/gtest.h>

#include <string>

#include "core/session/MainModule.h"

namespace {

namespace fs = std::filesystem;

TEST(CoreDataFolder, ResolvesEveryFormOfTheStoredValue) {
  // Nothing creates this folder; the expected results follow from the text of the paths. It has no
  // slash at its end, yet the resolved folders do.
  const fs::path program = "/srv/tallorix/app";
  struct Case {
    const char* label;
    const char* stored;
    const char* folder;
    // A refused value still yields a usable folder, files under the program folder, together with
    // a text that tells of the refusal.
    bool refused;
  };
  // Backslashes count as separators on every platform. From /srv/tallorix/app the value
  // ..\..\other\x climbs to /srv and ends at /srv/other/x/. One leading backslash makes an
  // absolute path, two make a UNC path, which is refused, and d:data is refused even without a
  // separator after the colon.
  const Case cases[] = {
      {"empty: the program folder", "", "/srv/tallorix/app/", false},
      {"the default", "files", "/srv/tallorix/app/files/", false},
      {"dot-backslash: under the program folder", ".\\data", "/srv/tallorix/app/data/", false},
      {"dot-backslash, nested, trailing backslash", ".\\data\\books\\", "/srv/tallorix/app/data/books/", false},
      {"one folder up: beside the program folder", "..\\shared", "/srv/tallorix/shared/", false},
      {"two folders up", "..\\..\\other\\x", "/srv/other/x/", false},
      {"absolute slash path", "/var/lib/tallorix", "/var/lib/tallorix/", false},
      {"single backslash: absolute on this machine", "\\var\\books", "/var/books/", false},
      {"plain name", "x", "/srv/tallorix/app/x/", false},
      {"plain nested with backslashes", "x\\y", "/srv/tallorix/app/x/y/", false},
      {"drive letter refused", "C:\\x", "/srv/tallorix/app/files/", true},
      {"lower-case drive letter refused", "d:data", "/srv/tallorix/app/files/", true},
      {"UNC refused", "\\\\srv\\x", "/srv/tallorix/app/files/", true},
      {"UNC written with slashes refused", "//srv/x", "/srv/tallorix/app/files/", true},
  };
  for (const Case& c : cases) {
    const DataFolderResolution r = ResolveDataFolder(c.stored, program);
    // The strings are compared because equality of paths overlooks doubled slashes.
    EXPECT_EQ(r.folder.string(), c.folder) << c.label;
    EXPECT_EQ(!r.refusal.empty(), c.refused) << c.label << ": " << r.refusal;
  }
}

TEST(CoreDataFolder, RefusalNamesTheValueOnOneLine) {
  const DataFolderResolution r = ResolveDataFolder("C:\\evil\r\nforged line", "/p");
  // An empty text has no line break either, so without this stop the next check would pass without
  // proving anything.
  ASSERT_FALSE(r.refusal.empty());
  EXPECT_EQ(r.refusal.find('\n'), std::string::npos) << "a stored value must not split the log line";
  EXPECT_NE(r.refusal.find("C:\\evil"), std::string::npos) << r.refusal;
}

// The parts are joined by underscores behind RTL_, and the address goes in as it is, with its dots
// or colons.
TEST(CoreLanguageKey, JoinsTheFourParts) {
  struct Case {
    const char* label;
    const char* address;
    const char* key;
  };
  const Case cases[] = {
      {"IPv4", "192.168.1.20", "RTL_192.168.1.20_0_0_0"},
      {"IPv6 loopback", "::1", "RTL_::1_0_0_0"},
      {"IPv6 global", "2001:db8::7", "RTL_2001:db8::7_0_0_0"},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageKeyText(c.address, "0", "0", "0"), c.key) << c.label;

  TUniMainModule m;
  EXPECT_EQ(m.LanguageKey("10.0.0.1", "a", "b", "c"), "RTL_10.0.0.1_a_b_c");
  // The method also leaves the four parts in the module's fields, which this line reads after the
  // call.
  EXPECT_EQ(m.LangKeyPart1 + "|" + m.LangKeyPart2 + "|" + m.LangKeyPart3 + "|" + m.LangKeyPart4, "10.0.0.1|a|b|c");
}

TEST(CoreMainModule, NewModuleHasNoUserNoRightsAndAClosedConnection) {
  TUniMainModule m;
  EXPECT_EQ(m.UserInfo, TzSecUserInfo{});
  EXPECT_EQ(m.UserInfo.User_id, 0);
  EXPECT_TRUE(m.UserRights.empty());
  EXPECT_FALSE(m.Conn.Connected());
  // The reset reports failure by its result and does not throw. LastError is read after it, so the
  // order of these two lines matters.
  EXPECT_FALSE(m.ResetDatabase()) << "a closed connection cannot be reset";
  EXPECT_FALSE(m.LastError.empty());
  // Without an open connection the caller gets a null pointer and has to check for it.
  EXPECT_EQ(m.OpenDF(1, 1, 1, 1), nullptr);
}

}  // namespace
