/*
 * Does the record's file work with POSIX calls on a bare descriptor and keeps no state of its own:
 * failures go back as nullopt, -1 or false. Reads name their offset and leave the descriptor's
 * position alone, which appendAtEnd uses to learn where its text ended.
 */
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "records/record_io.hpp"
#include "runtime/retry.hpp"

namespace app::record_io {

namespace {

FileFacts factsOfStat(const struct stat& info) {
  return {static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
          static_cast<long long>(info.st_size)};
}

}  // namespace

std::optional<FileFacts> factsOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return factsOfStat(info);
}

// lstat gives a link's own inode, so a link put at `path` does not pass for the file it points to.
std::optional<FileFacts> factsAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return factsOfStat(info);
}

long long readAt(int fd, char* into, std::size_t size, off_t at) {
  return runtime::retryOnEintr([&] { return ::pread(fd, into, size, at); });
}

// Without LOCK_NB this waits for as long as another holder keeps the lock.
bool lockFile(int fd) {
  return runtime::retryOnEintr([&] { return ::flock(fd, LOCK_EX); }) == 0;
}

void unlockFile(int fd) {
  ::flock(fd, LOCK_UN);
}

// The descriptor is O_APPEND: the write lands at the end, whoever else appends.
long long appendAtEnd(int fd, const std::string& text, off_t& end, std::string& error) {
  const ssize_t n = runtime::retryOnEintr([&] { return ::write(fd, text.data(), text.size()); });
  if (n < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // After an O_APPEND write the position is just past this write's own bytes, even if someone has
  // appended since: 80 bytes written at 500 give 580. A caller can compare that with the file's
  // size before cutting.
  end = ::lseek(fd, 0, SEEK_CUR);
  return n;
}

bool cutTo(int fd, off_t size) {
  return runtime::retryOnEintr([&] { return ::ftruncate(fd, size); }) == 0;
}

bool sync(int fd, std::string& error) {
  if (::fsync(fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool replaceAll(int fd, const std::string& text) {
  // Emptied first, so that a shorter text leaves no old tail behind. It also puts the end at 0,
  // where Linux's pwrite writes on an O_APPEND descriptor whatever offset it is given.
  if (::ftruncate(fd, 0) != 0) return false;
  return runtime::retryOnEintr([&] { return ::pwrite(fd, text.data(), text.size(), 0); }) ==
         static_cast<ssize_t>(text.size());
}

}  // namespace app::record_io
