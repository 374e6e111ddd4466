#pragma once
// Lines in and out of the audit record's open file (records/record_file.hpp opens it).
//
//   appendLine(fd, line)
//       the whole line in one write() (O_APPEND: lines of several programs never mix), then
//       fsync; nullopt, or why not. A line is in the file whole or not at all: a write that
//       took only part of it, or a sync that failed, is cut back to where the line began;
//       where that cannot be done the next append begins on a fresh line, as it does after a
//       piece of a line that someone else left at the end. Appenders take turns (flock) so
//       that a cut never takes another's line.
//   readRecords(fd, from)
//       the file from offset `from` to its last whole line (a line still without its end is
//       left for later).
//   lineAt(fd, offset)
//       the line that begins at `offset` (without its newline); nullopt when no line begins
//       there (not the start of the file or after a newline, or no newline ends it).
//   stillAt(fd, path)
//       whether the open file is still the one at `path` (its device and inode), not a file
//       removed or renamed since and perhaps replaced.

#include <sys/types.h>

#include <optional>
#include <string>

namespace app {

struct RecordText {
  std::string text;
  off_t start = 0;  // the offset in the file of text's first byte
};

std::optional<std::string> appendLine(int fd, const std::string& line);
RecordText readRecords(int fd, off_t from = 0);
std::optional<std::string> lineAt(int fd, off_t offset);
bool stillAt(int fd, const std::string& path);

}  // namespace app
