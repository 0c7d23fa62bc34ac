// INI files with Windows profile semantics, the program INI routines and
// concurrent writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "components/IniFile.h"
#include "components/Utils.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF exactly as given. The stream closes on return, so the file is
// complete before the caller reads it.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}


// Line ends here must stay plain LF, because the CR LF test builds its variant by replacing each
// one. That test also searches for the exact text of the HTTP line, trailing blank included.
const char* const kSample =
    "; settings of the test installation\n"
    "[Port]\n"
    "HTTP = 8049 \n"
    "\n"
    "[connection]\n"
    "DataSource=  Main DB  \n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Empty=\n"
    "Dup=first\n"
    "Dup=second\n"
    ";Commented=1\n"
    "no equals sign here\n"
    "  Indented  =  yes\n"
    "\n"
    "; comment heading Lang\n"
    "[Lang]\n"
    "Arabic=1\n";

struct ReadCase {
  const char* label;
  const char* section;
  const char* key;
  const char* expected;
};

// No value in the sample is "DEF", so that result means the key was not found, while an empty
// result means it was found without a value.
const ReadCase kSampleReads[] = {
    {"plain key, value trimmed", "Port", "HTTP", "8049"},
    {"section and key ignore case", "PORT", "http", "8049"},
    {"lower-case section in file", "Connection", "DATASOURCE", "Main DB"},
    {"double quotes removed, inside kept", "connection", "Quoted", "  spaced  "},
    {"single quotes removed", "connection", "Single", "x"},
    {"present empty value is not the default", "connection", "Empty", ""},
    {"first of two keys wins", "connection", "Dup", "first"},
    {"comment is no key", "connection", ";Commented", "DEF"},
    {"indented key", "connection", "Indented", "yes"},
    {"key of another section", "Port", "Arabic", "DEF"},
    {"missing key", "Lang", "English", "DEF"},
    {"missing section", "Nothing", "HTTP", "DEF"},
};

TEST(IniFile, ReadsFollowProfileRules) {
  testsupport::TempDir dir;
  // The object is made before its file exists and still has to see the later content, so the file
  // cannot be read once and for all in the constructor.
  IniFile ini(dir.path() / "a.ini");
  writeFile(ini.path(), kSample);
  for (const auto& c : kSampleReads) EXPECT_EQ(ini.readString(c.section, c.key, "DEF"), c.expected) << c.label;
}

TEST(IniFile, CrLfAndByteOrderMarkReadTheSameAndSurviveAWrite) {
  testsupport::TempDir dir;
  std::string crlf;
  for (char ch : std::string(kSample)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  IniFile ini(dir.path() / "crlf.ini");
  writeFile(ini.path(), "\xEF\xBB\xBF" + crlf);
  for (const auto& c : kSampleReads) EXPECT_EQ(ini.readString(c.section, c.key, "DEF"), c.expected) << c.label;
  EXPECT_TRUE(ini.sectionExists("port"));

  ini.writeString("Port", "HTTP", "9000");
  std::string expected = "\xEF\xBB\xBF" + crlf;
  // The twelve characters replaced are the whole line up to its CR LF, trailing blank included.
  // The changed line is written without blanks around the equals sign; the byte order mark and the
  // line ends stay.
  expected.replace(expected.find("HTTP = 8049 "), 12, "HTTP=9000");
  EXPECT_EQ(testsupport::ReadFile(ini.path()), expected);
}

TEST(IniFile, MixedLineEndsSurviveAWriteWithEveryValue) {
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "mixed.ini");
  // An LF file with one CR LF line, and a value that itself ends in a CR.
  const std::string original = "[Port]\nHTTP=8049\r\nOld=1\r\r\n[Lang]\nArabic=1\n";
  writeFile(ini.path(), original);
  const std::string oldValue = ini.readString("Port", "Old", "DEF");
  // The line end takes one CR with its LF, and the other CR belongs to the value. Trimming must
  // not treat it as a blank.
  ASSERT_EQ(oldValue, "1\r");
  ini.writeString("Port", "New", "2");
  // The new line ends in a plain LF although the line above it ends in CR LF, and the existing
  // lines keep their own ends.
  EXPECT_EQ(testsupport::ReadFile(ini.path()), "[Port]\nHTTP=8049\r\nOld=1\r\r\nNew=2\n[Lang]\nArabic=1\n");
  EXPECT_EQ(ini.readString("Port", "Old", "DEF"), oldValue);
  EXPECT_EQ(ini.readString("Port", "HTTP", "DEF"), "8049");
}

// Reading trims blanks and removes one enclosing pair of quotes, so a value that would lose
// something gets an extra pair when written. The value "quoted" is stored with two quotes on each
// side and loses just the outer ones. A lone quote is no pair and is stored as it is.
TEST(IniFile, WrittenValuesReadBackAsWritten) {
  struct Case {
    const char* label;
    const char* value;
    const char* line;
  } cases[] = {
      {"plain", "x y", "K=x y"},
      {"leading and trailing blanks", "  padded\t", "K=\"  padded\t\""},
      {"enclosed in double quotes", "\"quoted\"", "K=\"\"quoted\"\""},
      {"enclosed in single quotes", "'x'", "K=\"'x'\""},
      {"one quote only", "\"", "K=\""},
      {"quotes inside", "a \"b\" c", "K=a \"b\" c"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    IniFile ini(dir.path() / "v.ini");
    ini.writeString("S", "K", c.value);
    EXPECT_EQ(ini.readString("S", "K", "DEF"), c.value) << c.label;
    EXPECT_EQ(testsupport::ReadFile(ini.path()), "[S]\n" + std::string(c.line) + "\n") << c.label;
  }
}

// Section and key are matched without regard to case, and the spelling in the file stays. A new
// key is placed before the blank line and comment that lead to the next section, so that comment
// stays with its heading. A new section is set off by a blank line.
TEST(IniFile, AWriteChangesOnlyItsOwnLine) {
  struct Case {
    const char* label;
    const char* section;
    const char* key;
    const char* value;
    const char* expectedFile;
  } cases[] = {
      {"existing key keeps its spelling and place", "CONNECTION", "datasource", "Other",
       "; c\n[Port]\nHTTP=1\n\n[Connection]\nDataSource=Other\nHost=h\n\n; about Lang\n[Lang]\nA=1\n"},
      {"new key goes after the section's last key", "Connection", "User", "u",
       "; c\n[Port]\nHTTP=1\n\n[Connection]\nDataSource=Main\nHost=h\nUser=u\n\n; about Lang\n[Lang]\nA=1\n"},
      {"new section goes to the end", "Language", "LastLanguage", "0",
       "; c\n[Port]\nHTTP=1\n\n[Connection]\nDataSource=Main\nHost=h\n\n; about Lang\n[Lang]\nA=1\n"
       "\n[Language]\nLastLanguage=0\n"},
      {"value kept byte for byte", "Lang", "A", "عربي = yes",
       "; c\n[Port]\nHTTP=1\n\n[Connection]\nDataSource=Main\nHost=h\n\n; about Lang\n[Lang]\nA=عربي = yes\n"},
  };
  const std::string original =
      "; c\n[Port]\nHTTP=1\n\n[Connection]\nDataSource=Main\nHost=h\n\n; about Lang\n[Lang]\nA=1\n";
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    IniFile ini(dir.path() / "w.ini");
    writeFile(ini.path(), original);
    ini.writeString(c.section, c.key, c.value);
    EXPECT_EQ(testsupport::ReadFile(ini.path()), c.expectedFile) << c.label;
  }
}

TEST(IniFile, DeleteKeyAndEraseSectionRemoveOnlyTheirLines) {
  const std::string original = "[A]\nk=1\nK=2\nj=3\n[B]\nx=1\n; note\n[C]\ny=2\n";
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "d.ini");
  writeFile(ini.path(), original);

  // Both k and K go, because names ignore case and every duplicate is removed. If one were left, a
  // later read would find it and the key would seem undeleted.
  ini.deleteKey("a", "K");
  EXPECT_EQ(testsupport::ReadFile(ini.path()), "[A]\nj=3\n[B]\nx=1\n; note\n[C]\ny=2\n");
  // A section reaches to the next heading, so the comment line after its last key goes with it.
  ini.eraseSection("b");
  EXPECT_EQ(testsupport::ReadFile(ini.path()), "[A]\nj=3\n[C]\ny=2\n");
  EXPECT_FALSE(ini.sectionExists("B"));

  // Deleting what is not there leaves the file alone.
  ini.deleteKey("A", "missing");
  ini.deleteKey("Missing", "j");
  ini.eraseSection("Missing");
  EXPECT_EQ(testsupport::ReadFile(ini.path()), "[A]\nj=3\n[C]\ny=2\n");
}

TEST(IniFile, MissingFileReadsAsDefaultsAndTheFirstWriteCreatesIt) {
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "none.ini");
  EXPECT_EQ(ini.readString("Port", "HTTP", "8049"), "8049");
  EXPECT_EQ(ini.readInteger("Port", "HTTP", 8049), 8049);
  EXPECT_TRUE(ini.readBool("Lang", "x", true));
  EXPECT_FALSE(ini.sectionExists("Port"));
  EXPECT_FALSE(ini.valueExists("Port", "HTTP"));
  EXPECT_TRUE(ini.readSections().empty());
  EXPECT_TRUE(ini.readSection("Port").empty());
  // Deleting from a missing file must not create an empty one, as the next check shows; it takes a
  // write to create it.
  ini.deleteKey("Port", "HTTP");
  EXPECT_FALSE(fs::exists(ini.path()));

  ini.writeInteger("Port", "HTTP", 8049);
  // In a new file the first section has no blank line before it, unlike a section added after
  // others.
  EXPECT_EQ(testsupport::ReadFile(ini.path()), "[Port]\nHTTP=8049\n");
}

TEST(IniFile, SectionListsKeepFileOrderAndFirstSpelling) {
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "s.ini");
  writeFile(ini.path(), "[Data Sources]\nMain=0\nOld=0\nmain=1\n; x=1\n[Main]\nEngine=2\n[data sources]\nLate=0\n");
  // The second heading that differs only in case is not listed again.
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"Data Sources", "Main"}));
  // Keys come from the first block of that name alone, so Late is missing, and main is dropped as
  // a duplicate of Main.
  EXPECT_EQ(ini.readSection("DATA SOURCES"), (std::vector<std::string>{"Main", "Old"}));
  using KV = std::vector<std::pair<std::string, std::string>>;
  // The first of two equal keys supplies the value, the same rule that readString follows: Main
  // gives 0 and not 1.
  EXPECT_EQ(ini.readSectionValues("Data Sources"), (KV{{"Main", "0"}, {"Old", "0"}}));
  EXPECT_TRUE(ini.valueExists("main", "ENGINE"));
}

TEST(IniFile, IntegerAndBooleanReads) {
  struct Case {
    const char* label;
    const char* value;
    // The default comes back for whatever does not parse as a 32-bit integer. 4294967296 is 2 to
    // the power of 32 and too large, and an empty value counts as no number although the key is
    // present.
    int32_t expectedInt;  // default 77
    // Zero and the word false give false, and a non-zero number such as -7 gives true. Text that
    // is neither a number nor a Boolean word falls back to the default.
    bool expectedBool;    // default true
  } cases[] = {
      {"decimal", "12", 12, true},
      {"blanks and sign", " -7 ", -7, true},
      {"hexadecimal", "0x1F", 31, true},
      {"zero", "0", 0, false},
      {"one", "1", 1, true},
      {"text true", "TRUE", 77, true},
      {"text false", "false", 77, false},
      {"not a number", "abc", 77, true},
      {"empty", "", 77, true},
      {"out of range", "4294967296", 77, true},
  };
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "n.ini");
  for (const auto& c : cases) {
    ini.writeString("S", "k", c.value);
    EXPECT_EQ(ini.readInteger("S", "k", 77), c.expectedInt) << c.label;
    EXPECT_EQ(ini.readBool("S", "k", true), c.expectedBool) << c.label;
  }
  ini.writeBool("S", "b", false);
  // writeBool stores the digits 0 and 1, while WriteIni below stores TRUE and FALSE; readBool
  // understands both kinds.
  EXPECT_EQ(ini.readString("S", "b", ""), "0");
  EXPECT_FALSE(ini.readBool("S", "b", true));
}

// Each of these would change how the file reads afterwards. The first value would add a Connection
// section of its own, a bracket would end the heading early, and a key that starts with a
// semicolon would become a comment. A key of blanks counts as empty.
TEST(IniFile, NamesAndValuesThatWouldBreakTheFileAreRefused) {
  struct Case {
    const char* label;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"line break in value", "S", "k", "a\n[Connection]\nHost=evil"},
      {"carriage return in value", "S", "k", "a\rb"},
      {"bracket in section", "S]x", "k", "v"},
      {"line break in section", "S\nT", "k", "v"},
      {"equals sign in key", "S", "k=x", "v"},
      {"empty key", "S", "  ", "v"},
      {"comment key", "S", ";k", "v"},
      {"line break in key", "S", "k\nj", "v"},
  };
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "bad.ini");
  writeFile(ini.path(), "[S]\nk=1\n");
  for (const auto& c : cases)
    EXPECT_THROW(ini.writeString(c.section, c.key, c.value), std::invalid_argument) << c.label;
  // The arguments are checked before anything is written, so a refused call leaves the file byte
  // for byte as it was.
  EXPECT_EQ(testsupport::ReadFile(ini.path()), "[S]\nk=1\n");
}

TEST(IniFile, RewriteKeepsThePermissionsOfTheFile) {
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "Database.ini");
  writeFile(ini.path(), "[Main]\npassword=x\n");
  // The mode is narrowed before the write so that a rewrite has something to lose: a newly created
  // replacement file would get the default mode unless the old one were carried over.
  fs::permissions(ini.path(), fs::perms::owner_read | fs::perms::owner_write);
  ini.writeString("Main", "password", "y");
  EXPECT_EQ(fs::status(ini.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ini.readString("Main", "password", ""), "y");
  // Nothing is left behind beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(IniFile, WriteIntoAMissingFolderThrows) {
  testsupport::TempDir dir;
  IniFile ini(dir.path() / "no-such-folder" / "a.ini");
  // Writing creates a missing file but not a missing folder. The error has to reach the caller,
  // since a silent return would lose the value.
  EXPECT_THROW(ini.writeString("S", "k", "v"), std::system_error);
}

// Each thread writes keys of its own, some into a shared section and some
// into a section of its own, through differently spelled paths of one file.
// Without one lock per file, read-modify-write cycles overwrite each other.
TEST(IniFile, ConcurrentWritersFromThreadsLoseNothing) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "Tallorix.ini";
  const int threads = 8, keysPerThread = 25;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The number t is captured by value because the loop changes it while the threads run.
    // Everything else is captured by reference and must outlive the threads, which the joins below
    // ensure.
    pool.emplace_back([&, t] {
      // Each thread has its own object, and even and odd threads spell the path differently. A
      // lock kept in the object or looked up by the raw path text would therefore not be shared.
      IniFile ini(t % 2 ? file : dir.path() / "." / "Tallorix.ini");
      for (int k = 0; k < keysPerThread; ++k) {
        std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
        // The value names its writer: thread 3 with key 7 writes 3007. As k stays below 1000, no
        // two writes share a value, and a mix-up shows as well as a loss.
        ini.writeString("Shared", key, "v" + std::to_string(t * 1000 + k));
        ini.writeInteger("Own" + std::to_string(t), key, t * 1000 + k);
      }
    });
  }
  for (auto& th : pool) th.join();

  IniFile ini(file);
  // All 8 * 25 = 200 keys must be there; a cycle that started from an old copy of the file would
  // drop those written in between.
  EXPECT_EQ(ini.readSection("Shared").size(), static_cast<size_t>(threads * keysPerThread));
  for (int t = 0; t < threads; ++t) {
    for (int k = 0; k < keysPerThread; ++k) {
      std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
      EXPECT_EQ(ini.readString("Shared", key, "lost"), "v" + std::to_string(t * 1000 + k)) << key;
      EXPECT_EQ(ini.readInteger("Own" + std::to_string(t), key, -1), t * 1000 + k) << key;
    }
  }
}

TEST(UtilsIni, LibraryPathsNameTheProgramFiles) {
  testsupport::TempDir dir;
  // Appending an empty name gives the path a trailing separator, which ProgramFolder must not
  // return. The paths hold for the whole process, so a test that uses them sets them to its own
  // folder first.
  InitLibraryPaths(dir.path() / "");
  EXPECT_EQ(ProgramFolder(), dir.path());
  EXPECT_EQ(IniFileName(), dir.path() / "Tallorix.ini");
  EXPECT_EQ(LogFileName(), dir.path() / "Tallorix.LOG");
  EXPECT_EQ(ProgramName(), "Tallorix");
}

TEST(UtilsIni, ReadIniAndWriteIniUseTheTextOfTheirValues) {
  testsupport::TempDir dir;
  InitLibraryPaths(dir.path());

  struct Case {
    const char* label;
    // ReadIni returns text whatever the type of its default, so the integer arrives as "8049" and
    // the Boolean as "FALSE". The calls run while this array is built, before the writes below.
    std::string actual;
    const char* expected;
  } missing[] = {
      {"text default", ReadIni("Connection", "DataSource", ""), ""},
      {"integer default", ReadIni("Port", "HTTP", 8049), "8049"},
      {"Boolean default", ReadIni("AppDBType", "IsAccess", false), "FALSE"},
  };
  for (const auto& c : missing) EXPECT_EQ(c.actual, c.expected) << c.label;
  EXPECT_FALSE(fs::exists(IniFileName()));

  WriteIni("Port", "HTTP", 8049);
  WriteIni("AppDBType", "DBType", 2);
  WriteIni("AppDBType", "IsAccess", true);
  WriteIni("Connection", "DataSource", "Main");
  // Sections and keys stand in the order of their first write, and DBType and IsAccess share one
  // heading.
  EXPECT_EQ(testsupport::ReadFile(IniFileName()),
            "[Port]\nHTTP=8049\n\n[AppDBType]\nDBType=2\nIsAccess=TRUE\n\n[Connection]\nDataSource=Main\n");
  // The stored text has to be converted by the caller, here with StrToInt0 and below with
  // TextToBool. The lower-case names find the same entry.
  EXPECT_EQ(StrToInt0(ReadIni("port", "http", 0)), 8049);
  EXPECT_TRUE(TextToBool(ReadIni("AppDBType", "IsAccess", false)));
  EXPECT_EQ(ReadIni("Connection", "DataSource", "x"), "Main");
}

}  // namespace
