#include "records/record_lines.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/retry.hpp"

namespace app {

namespace {

constexpr off_t kReadAtMost = 4 << 20;

// Held while a line goes in, so that the cut of a torn line can only take this program's own.
class AppendTurn {
 public:
  explicit AppendTurn(int fd) : fd_(fd) {
    locked_ = runtime::retryOnEintr([&] { return ::flock(fd_, LOCK_EX); }) == 0;
  }
  ~AppendTurn() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;

  bool held() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// The file ends within a line: a torn line that nobody could cut back.
bool endsTorn(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  char last = '\n';
  const ssize_t n = runtime::retryOnEintr([&] { return ::pread(fd, &last, 1, info.st_size - 1); });
  return n == 1 && last != '\n';
}

// Takes back the `written` bytes this program just appended; false when it could not.
bool cutBack(int fd, std::size_t written, bool ours) {
  if (written == 0) return true;
  struct stat info {};
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (!ours || end < 0 || ::fstat(fd, &info) != 0 || info.st_size != end) return false;
  return runtime::retryOnEintr(
             [&] { return ::ftruncate(fd, end - static_cast<off_t>(written)); }) == 0;
}

}  // namespace

std::optional<std::string> appendLine(int fd, const std::string& line) {
  const AppendTurn turn(fd);
  const std::string fresh = endsTorn(fd) ? "\n" + line : std::string();
  const std::string& text = fresh.empty() ? line : fresh;
  const ssize_t n = runtime::retryOnEintr([&] { return ::write(fd, text.data(), text.size()); });
  if (n < 0) return std::string(std::strerror(errno));
  const auto written = static_cast<std::size_t>(n);
  if (written != text.size()) {
    const bool cut = cutBack(fd, written, turn.held());
    return "only part of the line could be written (" + std::to_string(written) + " of " +
           std::to_string(text.size()) + " bytes)" + (cut ? ", taken back" : "");
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    cutBack(fd, written, turn.held());
    return std::string(std::strerror(error));
  }
  return std::nullopt;
}

RecordText readRecords(int fd) {
  RecordText read;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return read;
  read.start = std::max<off_t>(0, info.st_size - kReadAtMost);
  std::string& text = read.text;
  text.assign(static_cast<std::size_t>(info.st_size - read.start), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = runtime::retryOnEintr([&] {
      return ::pread(fd, text.data() + got, text.size() - got,
                     read.start + static_cast<off_t>(got));
    });
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  if (read.start > 0) {
    const std::size_t skip = std::min(text.size(), text.find('\n') + 1);
    text.erase(0, skip);
    read.start += static_cast<off_t>(skip);
  }
  return read;
}

bool stillAt(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace app
