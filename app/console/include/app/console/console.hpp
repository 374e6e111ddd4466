#pragma once
// The console the operator program draws on: a virtual 80x25 screen of code page 852 cells
// with colour attributes (screen.hpp), and the keyboard. Everything is drawn into the virtual
// screen; the backend (console_backend.hpp: the ncursesw terminal, or a script in tests)
// shows it and delivers keys.
//
//   setColour(s)         parses a colour setting ("W/N,N/W,N,N,N/W": standard, highlighted,
//                        border, background, unselected); returns the previous setting; ""
//                        restores the default.
//   clearScreen()        blanks everything, cursor to 0,0, drops a pending input field.
//   clearRegion(t,l,b,r) blanks the rectangle.
//   writeAt(r,c,text)    text at a position, clipped at the screen's edge (a text never
//                        runs on into the next row).
//   write(text)          text at the cursor; writeLine(text): to column 0 of the next row
//                        first, then the text. After a write that reaches column 79 the
//                        cursor is at column 0 of the next row, as on a DOS console; below
//                        row 24 it is off the screen (row 25) and what is written there is lost.
//   cursorRow/Col, setCursor
//   box(t,l,b,r,style)   the frame only; a height of one draws a horizontal rule.
//   saveRegion/restoreRegion  the cells of a rectangle, put back unchanged.
//   addPrompt/menu       a light-bar menu; menu(first) returns the chosen prompt (1-based)
//                        or 0 for Esc; prompts are shown as soon as they are added. A prompt
//                        added with Choice::kFreshKey is chosen only by a key pressed after
//                        the menu was shown: keys typed ahead may move the bar onto it, but a
//                        typed-ahead key that would choose it is dropped.
//   stuffKeys(keys)      empties the type-ahead, then queues the keys (they count as fresh).
//   discardTypeAhead()   drops the keys typed but not yet read (not those stuffKeys queued):
//                        after a printer exchange, so that nothing typed while the program
//                        waited acts on the screens that follow.
//   waitKey(seconds)     up to `seconds` (0 or less: no limit); a key ends it and is consumed;
//                        returns the key, or 0 when the time ran out.
//   lastKey()            the key that ended the last input (Esc is 27).
//   editField(field)     one input field with template and validity rule; returns the key
//                        that ended the edit; fieldValue() is the text the field then held.
//   alert(text, buttons) a modal box; returns the chosen button (1-based), 0 for Esc.
//   show()               puts the screen on the terminal now (before a slow exchange);
//                        every key wait shows it anyway.
//   WatchedHangUp        for its lifetime, every key wait also watches a descriptor that the
//                        program gives (a printer's line) for hang-up and error, never for
//                        data, and calls the program back when it reports one
//                        (console_backend.hpp).
//   stopRequested()      a signal came or the terminal went away: the program must end;
//                        every wait then returns at once, as if timed out or Esc was pressed
//                        (menu 0, editField Esc without the check, alert 0, waitKey 0).

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console/console_backend.hpp"
#include "app/console/screen.hpp"
#include "runtime/tick_clock.hpp"

namespace app {

enum class BoxStyle { kSingle, kDouble };

// Which keys may choose a menu prompt: any, or only one pressed after the menu was shown.
enum class Choice { kAnyKey, kFreshKey };

struct SavedRegion {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

struct InputField {
  int row = 0;
  int col = 0;
  std::string value;    // what the field shows when the edit starts
  std::string picture;  // one template character per position: "9" a digit, "X" any
  // Called when the edit ends by any key but Esc and the field was changed, with the typed
  // text; false keeps the field open.
  std::function<bool(const std::string&)> accept;
};

class Console {
 public:
  Console(runtime::TickClock& clock, ConsoleBackend& backend);

  std::string setColour(std::string_view setting);
  std::string colour() const;

  void clearScreen();
  void clearRegion(int top, int left, int bottom, int right);
  void writeAt(int row, int col, std::string_view text);
  void write(std::string_view text);
  void writeLine(std::string_view text);
  int cursorRow() const { return screen_.cursorRow; }
  int cursorCol() const { return screen_.cursorCol; }
  void setCursor(int row, int col);

  void box(int top, int left, int bottom, int right, BoxStyle style);
  SavedRegion saveRegion(int top, int left, int bottom, int right) const;
  void restoreRegion(const SavedRegion& region);

  void addPrompt(int row, int col, std::string_view text, Choice choice = Choice::kAnyKey);
  int menu(int first);

  void stuffKeys(std::string_view keys);
  void discardTypeAhead();
  int waitKey(double seconds);
  int lastKey() const { return lastKey_; }
  int editField(const InputField& field);
  const std::string& fieldValue() const { return fieldValue_; }
  int alert(std::string_view text, const std::vector<std::string>& buttonList = {});

  // Puts the screen on the terminal now; the key waits do it by themselves.
  void show() { backend_.show(screen_); }

  // For a wait outside the console: its clock, the descriptor a key or a resize makes
  // readable (-1: none), and the keys typed by now (kKeyStop once the keyboard is gone).
  runtime::TickClock& clock() { return clock_; }
  runtime::WaitHandle wakeFd() const { return backend_.wakeFd(); }
  std::vector<int> takeTypeAhead() { return backend_.takeTypeAhead(); }
  void watchHangUp(const std::function<runtime::WaitHandle()>& descriptor,
                   const std::function<void()>& hungUp) {
    backend_.watchHangUp(descriptor, hungUp);
  }

  bool stopRequested() const { return stopped_; }
  const Screen& screen() const { return screen_; }

 private:
  struct Prompt {
    int row, col;
    std::string text;
    Choice choice;
  };
  // The next key: first those stuffKeys queued, then the keyboard's. `fromKeyboard`, when
  // given, tells which.
  std::optional<int> nextKey(std::optional<std::uint32_t> until, bool* fromKeyboard = nullptr);
  // Writes `text` from (row, col) in `attr`, clipped, and leaves the cursor after it.
  void put(int row, int col, std::string_view text, Attr attr);
  void drawPrompt(std::size_t index, bool isHighlighted);
  Attr standard() const { return colours_[0]; }
  Attr highlighted() const { return colours_[1]; }
  Attr unselected() const { return colours_[4]; }

  runtime::TickClock& clock_;
  ConsoleBackend& backend_;
  Screen screen_;
  std::array<Attr, 5> colours_{};
  std::vector<Prompt> prompts_;
  std::deque<int> typeAhead_;  // queued by stuffKeys
  int lastKey_ = 0;
  std::string fieldValue_;
  bool stopped_ = false;
};

class WatchedHangUp {
 public:
  WatchedHangUp(Console& console, const std::function<runtime::WaitHandle()>& descriptor,
                const std::function<void()>& hungUp)
      : console_(console) {
    console_.watchHangUp(descriptor, hungUp);
  }
  ~WatchedHangUp() { console_.watchHangUp({}, {}); }
  WatchedHangUp(const WatchedHangUp&) = delete;
  WatchedHangUp& operator=(const WatchedHangUp&) = delete;

 private:
  Console& console_;
};

}  // namespace app
