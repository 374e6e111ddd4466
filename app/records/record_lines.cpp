#include "records/record_lines.hpp"

#include <string_view>

#include "records/record_io.hpp"

namespace app {

namespace {

// Far more than a record's line (a note of 500 characters, each escaped, is some 3 KB).
constexpr std::size_t kLineAtMost = 1 << 16;

// Held while a line goes in, so that the cut of a torn line can only take this program's own.
class AppendTurn {
 public:
  explicit AppendTurn(int fd) : fd_(fd), locked_(record_io::lockFile(fd)) {}
  ~AppendTurn() {
    if (locked_) record_io::unlockFile(fd_);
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
  const auto facts = record_io::factsOf(fd);
  if (!facts || facts->size <= 0) return false;
  char last = '\n';
  const long long n = record_io::readAt(fd, &last, 1, static_cast<off_t>(facts->size - 1));
  return n == 1 && last != '\n';
}

// Takes back the `written` bytes this program just appended, up to `end`; false when it could
// not.
bool cutBack(int fd, std::size_t written, off_t end, bool ours) {
  if (written == 0) return true;
  const auto facts = record_io::factsOf(fd);
  if (!ours || end < 0 || !facts || facts->size != end) return false;
  return record_io::cutTo(fd, end - static_cast<off_t>(written));
}

}  // namespace

std::optional<std::string> appendLine(int fd, const std::string& line) {
  const AppendTurn turn(fd);
  const std::string fresh = endsTorn(fd) ? "\n" + line : std::string();
  const std::string& text = fresh.empty() ? line : fresh;
  std::string error;
  off_t end = -1;
  const long long n = record_io::appendAtEnd(fd, text, end, error);
  if (n < 0) return error;
  const auto written = static_cast<std::size_t>(n);
  if (written != text.size()) {
    const bool cut = cutBack(fd, written, end, turn.held());
    return "only part of the line could be written (" + std::to_string(written) + " of " +
           std::to_string(text.size()) + " bytes)" + (cut ? ", taken back" : "");
  }
  if (!record_io::sync(fd, error)) {
    cutBack(fd, written, end, turn.held());
    return error;
  }
  return std::nullopt;
}

RecordText readRecords(int fd, off_t from) {
  RecordText read;
  read.start = from;
  const auto facts = record_io::factsOf(fd);
  if (!facts || facts->size <= from) return read;
  std::string& text = read.text;
  text.assign(static_cast<std::size_t>(facts->size - from), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const long long n =
        record_io::readAt(fd, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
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
  if (offset > 0 && record_io::readAt(fd, &before, 1, offset - 1) != 1) return std::nullopt;
  if (before != '\n') return std::nullopt;
  std::string line;
  char chunk[4096];
  for (off_t at = offset; line.size() < kLineAtMost;) {
    const long long n = record_io::readAt(fd, chunk, sizeof chunk, at);
    if (n <= 0) return std::nullopt;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    line.append(got.substr(0, end));
    if (end != std::string_view::npos) return line;
    at += static_cast<off_t>(n);
  }
  return std::nullopt;
}

bool stillAt(int fd, const std::string& path) {
  const auto open = record_io::factsOf(fd);
  const auto named = record_io::factsAt(path);
  return open && named && open->device == named->device && open->file == named->file;
}

}  // namespace app
