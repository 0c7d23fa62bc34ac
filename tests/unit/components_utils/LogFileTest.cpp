// Log appends: file creation, one line per call, escaping of line breaks,
// errors, and whole lines under concurrent writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "components/LogFile.h"
#include "components/Utils.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {


// Binary mode keeps a stray carriage return in the line, where a comparison will see it. A final
// newline adds no empty last line, and a file that cannot be opened gives an empty list.
std::vector<std::string> readLines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogFile, AppendCreatesTheFileAndAddsOneLinePerCall) {
  testsupport::TempDir dir;
  const fs::path log = dir.path() / "core.LOG";
  AppendLogLine(log, "first");
  EXPECT_EQ(testsupport::ReadFile(log), "first\n");
  AppendLogLine(log, "ثاني second");
  AppendLogLine(log, "");
  EXPECT_EQ(testsupport::ReadFile(log), "first\nثاني second\n\n");
}

// A break becomes a backslash and a letter, so one call can never look like two log entries.
// Backslashes already in the text are not doubled, which keeps Windows paths readable.
TEST(LogFile, LineBreaksInsideALineAreEscaped) {
  struct Case {
    const char* label;
    const char* line;
    const char* written;
  } cases[] = {
      {"LF", "user a\nforged line", "user a\\nforged line\n"},
      {"CR LF", "a\r\nb", "a\\r\\nb\n"},
      {"backslash stays", "C:\\data\\x", "C:\\data\\x\n"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    AppendLogLine(dir.path() / "x.LOG", c.line);
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "x.LOG"), c.written) << c.label;
  }
}

// Both ways to fail concern opening: the parent folder is missing, which an append must not
// create, and a folder stands where the file should be.
TEST(LogFile, AWriteErrorReachesTheCaller) {
  testsupport::TempDir dir;
  EXPECT_THROW(AppendLogLine(dir.path() / "missing-folder" / "a.LOG", "x"), std::system_error);
  fs::create_directory(dir.path() / "a-folder.LOG");
  EXPECT_THROW(AppendLogLine(dir.path() / "a-folder.LOG", "x"), std::system_error);
}

TEST(LogFile, TraceLogAndAppendErrorLogWriteTheProgramFolderLog) {
  testsupport::TempDir dir;
  // The two logging calls below take no path, so the folder set here decides where they write and
  // must be set first.
  InitLibraryPaths(dir.path());
  TraceLog("trace line");
  AppendErrorLog("error line");
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "Tallorix.LOG"), "trace line\nerror line\n");
}

TEST(LogFile, ConcurrentAppendsKeepEveryLineWhole) {
  testsupport::TempDir dir;
  const fs::path log = dir.path() / "Tallorix.LOG";
  const int threads = 8, linesPerThread = 200;
  // Long lines, so that an unserialised or split write would show.
  auto lineOf = [](int t, int i) {
    // Each thread fills its lines with its own letter, "a" for thread 0 up to "h" for thread 7, so
    // a mixed line matches no expected key.
    return "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
           std::string(300, static_cast<char>('a' + t));
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Even threads reach the same file through an extra "." in the path, so serialising by path
      // text alone would not be enough.
      const fs::path spelling = t % 2 ? log : dir.path() / "." / "Tallorix.LOG";
      for (int i = 0; i < linesPerThread; ++i) AppendLogLine(spelling, lineOf(t, i));
    });
  for (auto& th : pool) th.join();

  std::map<std::string, int> seen;
  for (const auto& line : readLines(log)) ++seen[line];
  // This must come before the loop below, because seen[...] inserts a zero for a missing line and
  // would change the size. 8 threads of 200 lines give 1600 distinct keys; a torn line would add a
  // key.
  EXPECT_EQ(seen.size(), static_cast<size_t>(threads * linesPerThread));
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < linesPerThread; ++i) EXPECT_EQ(seen[lineOf(t, i)], 1) << "thread " << t << " line " << i;
}

}  // namespace
