#pragma once
// The Windows console behind the console (Windows only): shows the virtual screen in a screen
// buffer of the program's own and reads the keyboard by virtual-key code; the Linux build's
// terminal.hpp is its counterpart.
//
//   WindowsConsole::open(clock, error)  takes over the console window; nullptr with `error`
//                        set when the standard input or output is no console. With NO_COLOR
//                        set and not empty, no colour (as terminal.hpp says).
//   ~WindowsConsole()    the user's buffer and input modes back, as they were, on every way
//                        out that runs destructors (Ctrl+C and Ctrl+Break reach the control
//                        handler, which ends the program's waits).
//   show(screen)         the screen on the console now, only the cells that changed; a window
//                        smaller than 80x25 gets the notice instead, and a resize redraws.
//   nextKey(screen, until)  shows the screen, then sleeps in the clock's wait on the console
//                        input until a key, a resize, the tick `until` or a stop. While the
//                        notice hides the screen, keys other than Esc do nothing.
//   countTypeAhead() / discardTypeAhead()  the keys typed but not yet read: counted, or
//                        dropped (FlushConsoleInputBuffer).
//   wakeFd() / takeTypeAhead()  for a printer exchange's wait: the console input's handle,
//                        and the keys typed by now, a resize redrawn.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/console/console_backend.hpp"
#include "runtime/tick_clock.hpp"

namespace app {

class ConsoleDisplay;
class ConsoleInput;
class ScreenPresenter;

class WindowsConsole final : public ConsoleBackend {
 public:
  static std::unique_ptr<WindowsConsole> open(runtime::TickClock& clock, std::string& error);
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void show(const Screen& screen) override;
  std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) override;
  std::size_t countTypeAhead() override;
  void discardTypeAhead() override;
  runtime::WaitHandle wakeFd() const override;
  std::vector<int> takeTypeAhead() override;

 private:
  WindowsConsole(runtime::TickClock& clock, std::unique_ptr<ConsoleDisplay> display,
                 std::unique_ptr<ConsoleInput> input);
  // What the console input holds now, into the type-ahead; a resize redrawn.
  void takeReady();

  runtime::TickClock& clock_;
  std::unique_ptr<ConsoleDisplay> display_;
  std::unique_ptr<ConsoleInput> input_;
  std::unique_ptr<ScreenPresenter> presenter_;
  std::deque<int> ahead_;
};

}  // namespace app
