#pragma once
// The terminal as a display: the writer's frames (terminal_writer.hpp) written to the
// terminal on stdout, one write a frame, and the terminal's size from the kernel.
//
//   TerminalDisplay(strings, unicode, atStart)  `atStart`: the size the terminal set-up found
//                        (which the environment may have given); kept until resized().
//   resized()            the size asked of the kernel again (after a resize signal).
//   handBack(row, col)   plain attributes and the cursor at (row, col), for whoever gives the
//                        terminal back and believes the cursor to be there.

#include <string>
#include <vector>

#include "display_writer.hpp"
#include "terminal_writer.hpp"

namespace app {

class TerminalDisplay final : public DisplayWriter {
 public:
  TerminalDisplay(const TerminalStrings& strings, bool unicode, DisplaySize atStart);

  DisplaySize size() override { return size_; }
  void whole(const Screen& screen, DisplaySize size) override;
  void changes(const Screen& screen) override;
  void notice(const std::vector<std::string>& lines, DisplaySize size) override;

  void resized();
  void handBack(int row, int col);

 private:
  TerminalWriter writer_;
  std::function<std::string(int row, int col)> moveTo_;
  bool lastCellScrolls_;
  DisplaySize size_;
};

}  // namespace app
