// Appends to shared text files (the program-folder log, the core log in the
// data folder) and the process-wide registry of per-file write locks.
//
// Invariants:
//  1. Every writer of a shared file (log appends, INI writes) takes the one
//     mutex that FileWriteLock() hands out for that file, so two threads never
//     write the same file at the same moment, whichever routine they call.
//  2. A log line is written with one write() of line + "\n" to a descriptor
//     opened for append, so lines of concurrent writers never interleave.
//  3. A line stays one line: CR and LF inside it are written as the two
//     characters "\r" and "\n".
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// The process-wide mutex of one file. Paths that name the same file (relative
// or absolute, through symbolic links of existing folders) get the same mutex.
// The registry only grows; a process writes a handful of distinct files.
std::mutex& FileWriteLock(const std::filesystem::path& file);

// Opens `file` for appending (creating it when missing), writes `line` and a
// line break, closes it. Throws std::system_error when the file cannot be
// opened or written.
void AppendLogLine(const std::filesystem::path& file, std::string_view line);

// `text` with CR and LF written as "\r" and "\n", so that it cannot split or
// forge a log line.
std::string EscapeLogText(std::string_view text);

// Append a line to the program-folder log ("Tallorix.LOG"); errors as
// AppendLogLine.
void TraceLog(std::string_view line);
void AppendErrorLog(std::string_view line);
