#pragma once
// What writes the virtual screen onto the real display, a grid of character cells that only
// it writes while the program runs: a terminal through its terminfo strings
// (terminal_display.hpp), or a console window through its cell calls. Which picture to write
// when, and the words of the notice, are the presenter's (screen_presenter.hpp), the same for
// every display.
//
//   size()               the display's rows and columns now; asked before every whole
//                        picture and notice, so a resize is seen.
//   whole(screen, size)  clears the display of `size` (beyond the 80x25 picture too, in the
//                        look of a blank cell: light grey on black) and writes every cell of
//                        `screen`, then its cursor (shown or hidden as `screen` has it).
//   changes(screen)      writes only the cells that differ from the screen last written by
//                        whole() or changes(), then the cursor; nothing when nothing changed.
//   notice(lines, size)  clears the display of `size` as whole() does and writes `lines`
//                        from its top left corner, one a row, in the look of a blank cell,
//                        the cursor hidden. The lines fit: no wider than the display, no
//                        more of them than it has rows.
// Each call puts its bytes or cells out at once, in one write where the display allows it.

#include <string>
#include <vector>

#include "app/console/screen.hpp"

namespace app {

struct DisplaySize {
  int rows = 0;
  int cols = 0;
  bool operator==(const DisplaySize&) const = default;
};

class DisplayWriter {
 public:
  virtual ~DisplayWriter() = default;
  virtual DisplaySize size() = 0;
  virtual void whole(const Screen& screen, DisplaySize size) = 0;
  virtual void changes(const Screen& screen) = 0;
  virtual void notice(const std::vector<std::string>& lines, DisplaySize size) = 0;
};

}  // namespace app
