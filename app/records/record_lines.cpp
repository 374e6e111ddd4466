#include "records/record_lines.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "runtime/retry.hpp"

namespace app {

namespace {

// Far more than a record's line (a note of 500 characters, each escaped, is some 3 KB).
constexpr std::size_t kLineAtMost = 1 << 16;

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

RecordText readRecords(int fd, off_t from) {
  RecordText read;
  read.start = from;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= from) return read;
  std::string& text = read.text;
  text.assign(static_cast<std::size_t>(info.st_size - from), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = runtime::retryOnEintr([&] {
      return ::pread(fd, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
    });
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  const std::size_t lastEnd = text.rfind('\n');
  text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  return read;
}

std::optional<std::string> lineAt(int fd, off_t offset) {
  if (offset < 0) return std::nullopt;
  char before = '\n';
  if (offset > 0 && runtime::retryOnEintr([&] { return ::pread(fd, &before, 1, offset - 1); }) != 1)
    return std::nullopt;
  if (before != '\n') return std::nullopt;
  std::string line;
  char chunk[4096];
  for (off_t at = offset; line.size() < kLineAtMost;) {
    const ssize_t n = runtime::retryOnEintr([&] { return ::pread(fd, chunk, sizeof chunk, at); });
    if (n <= 0) return std::nullopt;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    line.append(got.substr(0, end));
    if (end != std::string_view::npos) return line;
    at += n;
  }
  return std::nullopt;
}

bool stillAt(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace app
