#include "app/console/screen_presenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// A display that says what it was asked to write, one line a call.
class RecordingDisplay final : public DisplayWriter {
 public:
  DisplaySize now{kRows, kCols};
  std::vector<std::string> calls;

  DisplaySize size() override { return now; }
  void whole(const Screen& screen, DisplaySize size) override {
    calls.push_back("whole " + sizeText(size) + " " + screen.text(0, 0, 1));
  }
  void changes(const Screen& screen) override {
    calls.push_back("changes " + screen.text(0, 0, 1));
  }
  void notice(const std::vector<std::string>& lines, DisplaySize size) override {
    std::string call = "notice " + sizeText(size);
    for (const std::string& line : lines) call += " [" + line + "]";
    calls.push_back(call);
  }

 private:
  static std::string sizeText(DisplaySize size) {
    return std::to_string(size.cols) + "x" + std::to_string(size.rows);
  }
};

Screen marked(char mark) {
  Screen screen;
  screen.at(0, 0).ch = static_cast<std::uint8_t>(mark);
  return screen;
}

// Whole at first, then only changes; the notice while the display is too small, nothing
// drawn behind it, and the last screen whole once a resize makes room.
TEST(ScreenPresenter, DrawsWholeThenChangesAndTheNoticeWhileTooSmall) {
  RecordingDisplay display;
  ScreenPresenter presenter(display);
  presenter.show(marked('a'));
  presenter.show(marked('b'));
  EXPECT_FALSE(presenter.hidden());
  display.now = {20, 60};
  presenter.redraw();
  EXPECT_TRUE(presenter.hidden());
  presenter.show(marked('c'));  // a countdown behind the notice
  display.now = {25, 79};
  presenter.redraw();
  display.now = {30, 100};
  presenter.redraw();
  EXPECT_FALSE(presenter.hidden());
  presenter.show(marked('d'));
  EXPECT_EQ(display.calls,
            (std::vector<std::string>{
                "whole 80x25 a", "changes b",
                "notice 60x20 [Za male okno terminala: 60x20.] [Potrzeba co najmniej 80x25.] "
                "[Powieksz okno.]",
                "notice 79x25 [Za male okno terminala: 79x25.] [Potrzeba co najmniej 80x25.] "
                "[Powieksz okno.]",
                "whole 100x30 c", "changes d"}));
}

// The notice is cut to the display: no wider than it, no more lines than its rows.
TEST(ScreenPresenter, TheNoticeFitsTheDisplay) {
  struct Case {
    DisplaySize size;
    std::vector<std::string> lines;
  } cases[] = {
      {{24, 80},
       {"Za male okno terminala: 80x24.", "Potrzeba co najmniej 80x25.", "Powieksz okno."}},
      {{2, 12}, {"Za male okno", "Potrzeba co "}},
      {{1, 1}, {"Z"}},
      {{0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows));
    EXPECT_EQ(smallDisplayNotice(c.size), c.lines);
  }
}

}  // namespace
}  // namespace app
