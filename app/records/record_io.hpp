#pragma once
// What the record's files (records/record_lines.hpp, records/record_index.hpp) need from the
// system, a file per system (record_io_posix.cpp, record_io_windows.cpp). `fd` is a descriptor
// of the C runtime; on Windows one over the file's handle (records/record_file.hpp).
//
//   factsOf(fd), factsAt(path)
//       the file's identity (its device and inode; on Windows the volume's serial number and
//       the file's index) and size; factsAt looks at the name itself, a link is not followed.
//   readAt(fd, into, size, at)
//       up to `size` bytes from offset `at`: the count, 0 at the end, -1 on an error.
//   lockFile(fd), unlockFile(fd)
//       the appenders' and the readers' turn on the whole file (flock, LockFileEx).
//   appendAtEnd(fd, text, end, error)
//       `text` in one write at the file's end: the count written and `end`, the offset just
//       after it; -1 with `error` in the system's words.
//   cutTo(fd, size), sync(fd, error), replaceAll(fd, text)
//       the file cut back to `size`; its data on the disk (fsync, FlushFileBuffers); the whole
//       file made `text` (not synced).

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace app::record_io {

struct FileFacts {
  long long device = 0;
  long long file = 0;
  long long size = 0;
};

std::optional<FileFacts> factsOf(int fd);
std::optional<FileFacts> factsAt(const std::string& path);
long long readAt(int fd, char* into, std::size_t size, off_t at);
bool lockFile(int fd);
void unlockFile(int fd);
long long appendAtEnd(int fd, const std::string& text, off_t& end, std::string& error);
bool cutTo(int fd, off_t size);
bool sync(int fd, std::string& error);
bool replaceAll(int fd, const std::string& text);

}  // namespace app::record_io
