// The daily backup's rules that need no database: when to back up, which
// files retention deletes, and which folders a backup may go to.
#include "core/store/DatabaseBackup.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// An empty answer means the user has not been asked yet, so the date that went back gives three
// results: ask, refuse on No, delete and back up on Yes. In the other rows the answer stays empty
// and the dates and the file decide.
TEST(BackupDecision, FollowsTheDatesTheMonthsFileAndTheAnswer) {
  struct Case {
    const char* label;
    // Dates are year, month and day in one number, so comparing the numbers compares the days:
    // 20240510 is before 20240620. A last date of 0 stands for no backup yet and gives a full one
    // whether or not a file lies there.
    std::int32_t today, last;
    bool fileExists;
    std::optional<bool> answer;
    BackupAction action;
  };
  const Case cases[] = {
      {"never backed up", 20240510, 0, false, std::nullopt, BackupAction::Full},
      {"never backed up, a file of the month lies there", 20240510, 0, true, std::nullopt, BackupAction::Full},
      {"a new month", 20240601, 20240531, false, std::nullopt, BackupAction::Full},
      {"the same month, a later day", 20240512, 20240510, true, std::nullopt, BackupAction::Full},
      {"today, and the file is there", 20240510, 20240510, true, std::nullopt, BackupAction::Nothing},
      {"today, but the file is gone", 20240510, 20240510, false, std::nullopt, BackupAction::Full},
      {"the date went back: ask first", 20240510, 20240620, true, std::nullopt, BackupAction::AskRollback},
      {"the date went back, answered No", 20240510, 20240620, true, false, BackupAction::Refused},
      {"the date went back, answered Yes", 20240510, 20240620, false, true, BackupAction::DeleteLastThenFull},
  };
  for (const Case& k : cases)
    EXPECT_EQ(DecideBackup(k.today, k.last, k.fileExists, k.answer), k.action) << k.label;
}

// The last two digits, the day, drop out: 20240105 gives 202401. The backups of one month
// therefore share one name.
TEST(BackupDecision, TheMonthsFileName) {
  EXPECT_EQ(BackupFileName(20240105), "202401.bak");
  EXPECT_EQ(BackupFileName(20241231), "202412.bak");
}

// A backup folder holding backups, their look-alikes and a link out of it.
fs::path makeBackupFolder(const fs::path& root) {
  const fs::path folder = root / "BackUp";
  // The name has six digits and the right extension and would rank among the oldest, so a rule
  // that looked at names alone would pick it early.
  fs::create_directories(folder / "202001.bak");  // a folder, never deleted
  // Seven of these names are backups: five .bak and two .zip, with the extension in either case.
  // The other six each miss the pattern by one thing, such as eight digits, four digits, a letter
  // among the digits or a further ending.
  for (const char* name : {"202401.bak", "202402.bak", "202403.bak", "202404.BAK", "202405.bak", "202311.zip",
                           "202312.ZIP", "20240101.zip", "2024.bak", "a20240.bak", "202406.bak.part-1f2e",
                           "notes.txt", "202401.bak.old"})
    std::ofstream(folder / name) << name;
  std::ofstream(root / "elsewhere.bak") << "not in the folder";
  // As 201901 the link would be the oldest .bak of all. It must neither be deleted, nor take up a
  // place in the count, nor lead to its target.
  fs::create_symlink(root / "elsewhere.bak", folder / "201901.bak");
  return folder;
}

// A directory is listed in no fixed order, so the names go into a set, which makes the comparison
// independent of it. Links and folders are listed under their own names.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(folder)) n.insert(e.path().filename().string());
  return n;
}

TEST(BackupRetention, DeletesOnlyTheOldestSixDigitFilesBeyondTheCount) {
  // These eight entries outlast every case: the six look-alike files, the folder and the link.
  const std::set<std::string> foreign = {"202001.bak",   "20240101.zip", "2024.bak", "a20240.bak",
                                         "202406.bak.part-1f2e", "notes.txt", "202401.bak.old", "201901.bak"};
  struct Case {
    const char* label;
    // The count holds for each extension by itself, and a value below 1 works like 1, so the
    // newest backup of each kind stays.
    int count;
    std::set<std::string> bakKept;
    std::set<std::string> zipKept;
  };
  // With count 3 the .bak files 202401 and 202402 go, while both .zip files stay because there are
  // fewer than three. The newest is told by the digits, and 202404.BAK ranks between its
  // lower-case neighbours.
  const Case cases[] = {
      {"count 3", 3, {"202403.bak", "202404.BAK", "202405.bak"}, {"202311.zip", "202312.ZIP"}},
      {"count 1", 1, {"202405.bak"}, {"202312.ZIP"}},
      {"count 0 keeps one all the same", 0, {"202405.bak"}, {"202312.ZIP"}},
      {"a negative count too", -4, {"202405.bak"}, {"202312.ZIP"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // Each case deletes files, so each needs a freshly filled folder.
    testsupport::TempDir tmp;
    const fs::path folder = makeBackupFolder(tmp.path());
    // The order in which the two calls run is not fixed by the language. It does not matter here,
    // since each call deletes only files of its own extension.
    const int deleted = DeleteLocalExtraBackupFiles(k.count, folder, ".bak") +
                        DeleteLocalExtraBackupFiles(k.count, folder, ".zip");
    std::set<std::string> expected = foreign;
    expected.insert(k.bakKept.begin(), k.bakKept.end());
    expected.insert(k.zipKept.begin(), k.zipKept.end());
    EXPECT_EQ(namesIn(folder), expected);
    // Seven is the number of real backups made above. Count 3 keeps 3 and 2, so 2 are deleted;
    // count 1 keeps 1 and 1, so 5 are.
    EXPECT_EQ(deleted, static_cast<int>(7 - k.bakKept.size() - k.zipKept.size()));
    EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere.bak")) << "a link's target is never touched";
  }
}

TEST(BackupFolder, LiesInsideTheProgramOrTheDataFolder) {
  testsupport::TempDir tmp;
  const fs::path program = tmp.path() / "program";
  const fs::path data = tmp.path() / "data";
  // BackUp is made in the program folder but not in the data folder, so the case that expects it
  // under data also shows that a folder need not exist to be accepted.
  fs::create_directories(program / "BackUp");
  fs::create_directories(data);
  fs::create_directories(tmp.path() / "outside");
  // By its text, escape lies inside the program folder; only following the link shows that it ends
  // outside. A check of the path text alone would let it through.
  fs::create_directory_symlink(tmp.path() / "outside", program / "escape");
  struct Case {
    const char* label;
    std::string stored;
    // No value means that the stored text is refused.
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {"empty: the program folder's BackUp", "", program / "BackUp"},
      {"Windows separators, relative", "BackUp\\", program / "BackUp"},
      {"in the data folder", (data / "BackUp").string() + "/", data / "BackUp"},
      {"the data folder itself", data.string(), data},
      {"a folder elsewhere", (tmp.path() / "outside").string(), std::nullopt},
      {"up and out", "..\\outside\\", std::nullopt},
      {"a link that leads out", "escape/", std::nullopt},
      {"a drive letter", "C:\\Backup\\", std::nullopt},
      {"a UNC path", "\\\\server\\share\\", std::nullopt},
      {"the root", "/", std::nullopt},
  };
  for (const Case& k : cases) {
    std::string why;
    const std::optional<fs::path> got = ResolveBackupFolder(k.stored, program, data, &why);
    EXPECT_EQ(got, k.folder) << k.label;
    // The reason is filled in exactly when no folder is returned. It starts out empty for each
    // case, so a text from an earlier refusal cannot pass for a new one.
    EXPECT_EQ(why.empty(), k.folder.has_value()) << k.label << ": " << why;
  }
}

}  // namespace
