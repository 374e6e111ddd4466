#pragma once
// Which picture a display gets: the virtual screen when the display has room for 80x25, else
// the notice that it is too small (which hides the screen); whole at first, after the notice
// and after a resize, and as only its changes in between.
//
//   show(screen)         `screen` onto the display: its changes while the picture stands,
//                        the whole picture (or the notice) when nothing stands yet; nothing
//                        while the notice is up, until redraw().
//   redraw()             after a resize or a continue: the size is asked again and the last
//                        screen shown is drawn whole, or the notice for the new size.
//   hidden()             the notice hides the screen.
//   smallDisplayNotice(size)  the notice's lines for a display of `size`, cut to fit it.

#include <string>
#include <vector>

#include "app/console/screen.hpp"
#include "display_writer.hpp"

namespace app {

std::vector<std::string> smallDisplayNotice(DisplaySize size);

class ScreenPresenter {
 public:
  explicit ScreenPresenter(DisplayWriter& writer) : writer_(writer) {}

  void show(const Screen& screen);
  void redraw();
  bool hidden() const { return drawn_ == Drawn::kNotice; }

 private:
  enum class Drawn { kNothing, kPicture, kNotice };
  void draw();

  DisplayWriter& writer_;
  Screen shown_;
  Drawn drawn_ = Drawn::kNothing;
};

}  // namespace app
