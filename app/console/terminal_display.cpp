#include "terminal_display.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

namespace {

// Writes all of `bytes`; a terminal that has gone away is noticed by the input side.
void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace

TerminalDisplay::TerminalDisplay(const TerminalStrings& strings, bool unicode, DisplaySize atStart)
    : writer_(strings, unicode),
      moveTo_(strings.moveTo),
      lastCellScrolls_(strings.lastCellScrolls),
      size_(atStart) {}

void TerminalDisplay::whole(const Screen& screen, DisplaySize size) {
  // The picture's last cell is the terminal's own last one only on a terminal of its size.
  const bool cornerScrolls = lastCellScrolls_ && size == DisplaySize{kRows, kCols};
  writeAll(writer_.cleared(size) + writer_.whole(screen, cornerScrolls));
}

void TerminalDisplay::changes(const Screen& screen) {
  writeAll(writer_.changes(screen));
}

void TerminalDisplay::notice(const std::vector<std::string>& lines, DisplaySize size) {
  writeAll(writer_.notice(lines, size));
}

void TerminalDisplay::resized() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    size_ = DisplaySize{size.ws_row, size.ws_col};
}

void TerminalDisplay::handBack(int row, int col) {
  writeAll(writer_.plain() + moveTo_(row, col));
}

}  // namespace app
