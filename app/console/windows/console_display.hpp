#pragma once
// The Windows console as a display (Windows only): the picture written as cells
// (WriteConsoleOutputW) into a screen buffer of the program's own, made the active one for the
// session, as a terminal's alternate screen is on Linux. The console's virtual-terminal mode
// is not used: Wine reports it set and then shows the sequences as text, while the cell calls
// draw the same on every Windows console, old and new, and under Wine.
//
//   ConsoleDisplay::open(colour, error)  a buffer of the console window's size made active;
//                        nullptr with `error` set when the standard output is no console.
//                        `colour` false (NO_COLOR): the cells without colours (console_cells.hpp).
//   ~ConsoleDisplay()    the user's buffer active again, as it was, and the program's closed.
//   size()               the visible window of the program's buffer; the buffer is kept as
//                        large as the window, so nothing scrolls.
//   resized()            after a resize event: the buffer made the window's size again.
//   whole / changes / notice  as display_writer.hpp says; changes() writes one rectangle, the
//                        smallest that holds every changed cell.

#include <memory>
#include <string>
#include <vector>

#include "../console_cells.hpp"
#include "../display_writer.hpp"

namespace app {

class ConsoleDisplay final : public DisplayWriter {
 public:
  static std::unique_ptr<ConsoleDisplay> open(bool colour, std::string& error);
  ~ConsoleDisplay() override;
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  DisplaySize size() override;
  void whole(const Screen& screen, DisplaySize size) override;
  void changes(const Screen& screen) override;
  void notice(const std::vector<std::string>& lines, DisplaySize size) override;
  void resized();

 private:
  ConsoleDisplay(void* user, void* own, bool colour);
  void clear(DisplaySize size);
  void write(const std::vector<ConsoleCell>& cells, CellRect rect);
  void cursor(const Screen& screen);
  void showCursor(bool shown);

  void* user_;  // the user's buffer: HANDLEs, kept out of this header
  void* own_;
  bool colour_;
  std::vector<ConsoleCell> shown_;
  std::vector<ConsoleCell> next_;
  // The cursor as last set, once it was set.
  bool cursorKnown_ = false;
  bool cursorShown_ = false;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
};

}  // namespace app
