#pragma once
// The real terminal behind the console: shows the virtual screen and reads the keyboard.
// ncursesw sets the terminal up and gives it back, and draws nothing: the cells, the clear and
// the notice of a terminal too small are written from terminfo's strings by the program's
// own writer (a display writer, as a console window's would be). The only part of the
// program that knows about curses.
//
//   Terminal::open(clock, error)  takes over the terminal on stdin/stdout (locale from the
//                        environment; Unicode when it is UTF-8, plain ASCII otherwise);
//                        nullptr with `error` set when stdin/stdout is no terminal or the
//                        terminal type is unknown or cannot place the cursor. With NO_COLOR
//                        set and not empty (no-color.org), no colour: reverse video for a
//                        coloured background (underline for the blue of a chosen button),
//                        bold for a bright foreground, blink as it is.
//   ~Terminal()          gives the terminal back as it was (endwin), on every way out.
//   show(screen)         puts the screen on the terminal now, in one write of only the cells
//                        that changed; a terminal smaller than 80x25 gets a notice instead,
//                        and a resize (or a continue after Ctrl+Z) redraws.
//   nextKey(screen, until)  shows the screen, then sleeps in the clock's wait until a key, a
//                        resize, the tick `until` or a stop, and nothing else. The terminal
//                        going away (hang-up, end of input) and a stop on the clock both give
//                        kKeyStop.
//   countTypeAhead() / discardTypeAhead()  the keys typed but not yet read: counted, or dropped.
//                        While the notice hides the screen, keys other than Esc do nothing.
//                        Only an Esc with nothing after it is Esc: an escape sequence that
//                        the terminal type does not name (Alt+a) is read whole and ignored.
//   wakeFd() / takeTypeAhead()  for a printer exchange's wait: readable on a key or a resize;
//                        the keys (kKeyStop once the terminal is gone), a resize redrawn.
//   watchHangUp(descriptor, hungUp)  each key wait watches the descriptor for hang-up and
//                        error too (console_backend.hpp); a printer exchange's wait does not.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/console/console_backend.hpp"
#include "runtime/tick_clock.hpp"

namespace app {

class Terminal final : public ConsoleBackend {
 public:
  static std::unique_ptr<Terminal> open(runtime::TickClock& clock, std::string& error);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void show(const Screen& screen) override;
  std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) override;
  std::size_t countTypeAhead() override;
  runtime::WaitHandle wakeFd() const override;
  std::vector<int> takeTypeAhead() override;
  void discardTypeAhead() override;
  void watchHangUp(const std::function<runtime::WaitHandle()>& descriptor,
                   const std::function<void()>& hungUp) override;

  // True when characters are shown as Unicode, false for the ASCII stand-ins.
  bool unicode() const;

  struct State;

 private:
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace app
