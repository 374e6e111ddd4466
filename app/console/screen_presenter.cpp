/*
 * Only draw() measures the display, and it records whether picture or notice went up. show() goes
 * by that record without measuring again. A new size therefore counts only once redraw() runs.
 */
#include "screen_presenter.hpp"

#include <algorithm>
#include <cstddef>

namespace app {

std::vector<std::string> smallDisplayNotice(DisplaySize size) {
  std::vector<std::string> lines = {"Za male okno terminala: " + std::to_string(size.cols) + "x" +
                                        std::to_string(size.rows) + ".",
                                    "Potrzeba co najmniej 80x25.", "Powieksz okno."};
  // A negative size counts as 0; with 2 rows the third line is dropped.
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(size.rows, 0))));
  for (std::string& line : lines)
    line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(size.cols, 0))));
  return lines;
}

void ScreenPresenter::show(const Screen& screen) {
  // Kept even while the notice is up, since redraw() draws from this copy.
  shown_ = screen;
  switch (drawn_) {
    case Drawn::kPicture:
      writer_.changes(screen);
      break;
    case Drawn::kNothing:
      draw();
      break;
    case Drawn::kNotice:
      break;
  }
}

void ScreenPresenter::redraw() {
  draw();
}

void ScreenPresenter::draw() {
  const DisplaySize size = writer_.size();
  if (size.rows < kRows || size.cols < kCols) {
    writer_.notice(smallDisplayNotice(size), size);
    drawn_ = Drawn::kNotice;
    return;
  }
  writer_.whole(shown_, size);
  drawn_ = Drawn::kPicture;
}

}  // namespace app
