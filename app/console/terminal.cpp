// The one file that includes curses; its function-like macros are off so that names such as
// `refresh` or `clear` stay ours.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "app/console/terminal.hpp"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

#include "app/console/keys.hpp"
#include "runtime/cp852.hpp"

namespace app {

namespace {

// A resize reaches ncurses as a signal that does not end our wait, so a wait looks for it
// this often (in ticks). Between the looks the process sleeps in poll.
constexpr std::uint32_t kResizeLookTicks = 5;

// DOS colour numbers (blue 1, red 4) to curses colours (red 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode { kNone, kEight, kSixteen };

constexpr int kNoKey = -1000;
constexpr int kResized = -1001;
constexpr int kIgnored = -1002;  // read, and means nothing here

// How long the bytes after an Esc may take to come (ms), as curses waits for a known key.
constexpr int kEscDelayMs = 25;
// An escape sequence longer than this is no key: the rest is read as keys.
constexpr int kLongestSequence = 32;

}  // namespace

// Defined at the end of the file, after the terminfo header (whose macros name capabilities).
bool canPlaceCursor(std::string* why);

struct Terminal::State {
  runtime::TickClock& clock;
  SCREEN* screen = nullptr;
  bool utf8 = false;
  ColourMode colours = ColourMode::kNone;
  Screen shown;
  bool tooSmall = false;  // the notice hides the screen
  std::deque<int> ahead;  // keys read to be counted, not yet handed over

  explicit State(runtime::TickClock& c) : clock(c) {}
  ~State() {
    if (screen == nullptr) return;
    endwin();
    delscreen(screen);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void setUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      colours = ColourMode::kSixteen;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + bg * 16 + fg),
                    static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
    } else if (COLOR_PAIRS >= 65) {
      colours = ColourMode::kEight;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
    }
  }

  void look(Attr a, attr_t& attrs, short& pair) const {
    attrs = a.blink ? A_BLINK : A_NORMAL;
    pair = 0;
    switch (colours) {
      case ColourMode::kSixteen:
        pair = static_cast<short>(1 + (a.bg & 7) * 16 + (a.fg & 15));
        break;
      case ColourMode::kEight:
        pair = static_cast<short>(1 + (a.bg & 7) * 8 + (a.fg & 7));
        if (a.fg & 8) attrs |= A_BOLD;
        break;
      case ColourMode::kNone:
        if (a.bg != 0) attrs |= A_REVERSE;
        if (a.fg & 8) attrs |= A_BOLD;
        break;
    }
  }

  wchar_t glyph(std::uint8_t ch) const {
    if (ch == 0) return L' ';
    if (!utf8 || ch < 0x20 || ch == 0x7F) return static_cast<wchar_t>(runtime::cp852ToAscii(ch));
    const char32_t u = runtime::cp852ToUnicode(ch);
    if (u == 0x00AD) return L'-';  // the soft hyphen takes no cell on many terminals
    return static_cast<wchar_t>(u);
  }

  void draw() {
    const int rows = getmaxy(stdscr);
    const int cols = getmaxx(stdscr);
    werase(stdscr);
    tooSmall = rows < kRows || cols < kCols;
    if (tooSmall) {
      drawNotice(rows, cols);
      return;
    }
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const Cell& cell = shown.at(r, c);
        attr_t attrs = A_NORMAL;
        short pair = 0;
        look(cell.attr, attrs, pair);
        const wchar_t text[2] = {glyph(cell.ch), L'\0'};
        cchar_t cc{};
        setcchar(&cc, text, attrs, pair, nullptr);
        // The bottom-right cell cannot move the cursor on; curses reports that, and the
        // cell is drawn all the same.
        mvwadd_wch(stdscr, r, c, &cc);
      }
    }
    const bool cursorOn = shown.cursorVisible && shown.cursorRow >= 0 && shown.cursorRow < kRows &&
                          shown.cursorCol >= 0 && shown.cursorCol < kCols;
    curs_set(cursorOn ? 1 : 0);
    if (cursorOn) wmove(stdscr, shown.cursorRow, shown.cursorCol);
    wrefresh(stdscr);
  }

  void drawNotice(int rows, int cols) {
    char line1[96];
    std::snprintf(line1, sizeof line1, "Za male okno terminala: %dx%d.", cols, rows);
    const char* lines[] = {line1, "Potrzeba co najmniej 80x25.", "Powieksz okno."};
    curs_set(0);
    for (int i = 0; i < 3 && i < rows; ++i) mvwaddnstr(stdscr, i, 0, lines[i], cols);
    wrefresh(stdscr);
  }

  // A key that curses has read or can read without waiting; kNoKey when there is none, or
  // when what came is no key of ours.
  int readKey() {
    wint_t wc = 0;
    const int kind = wget_wch(stdscr, &wc);
    if (kind == ERR) return kNoKey;
    if (kind == KEY_CODE_YES) return functionKey(static_cast<int>(wc));
    if (wc == 0x1B) return afterEsc();
    return characterKey(wc);
  }

  // Curses hands over an Esc when the bytes after it make no key it knows (Alt+a, or Home of
  // a terminal that TERM does not describe). Only an Esc with nothing after it is the Esc key;
  // a sequence is read to its end and means nothing.
  static int afterEsc() {
    wint_t wc = 0;
    const int kind = wget_wch(stdscr, &wc);
    if (kind == ERR) return kKeyEsc;
    if (kind == KEY_CODE_YES) {
      ungetch(static_cast<int>(wc));  // a key of its own, pressed just after Esc
      return kKeyEsc;
    }
    if (wc == 0x1B) {
      unget_wch(static_cast<wchar_t>(wc));
      return kKeyEsc;
    }
    if (wc == L'[') {
      // Parameters and intermediates, up to the final byte.
      wtimeout(stdscr, kEscDelayMs);
      for (int i = 0; i < kLongestSequence; ++i) {
        if (wget_wch(stdscr, &wc) == ERR || (wc >= 0x40 && wc <= 0x7E)) break;
      }
      wtimeout(stdscr, 0);
    } else if (wc == L'O') {
      wtimeout(stdscr, kEscDelayMs);
      wget_wch(stdscr, &wc);  // the final byte
      wtimeout(stdscr, 0);
    }
    // Otherwise Alt and one character: both read.
    return kNoKey;
  }

  // A key that counts now: while the notice hides the screen, only Esc does.
  int usableKey() {
    const int key = readKey();
    if (key == kResized || key == kNoKey || !tooSmall || key == kKeyEsc) return key;
    return kIgnored;
  }

  static int functionKey(int code) {
    switch (code) {
      case KEY_UP:
        return kKeyUp;
      case KEY_DOWN:
        return kKeyDown;
      case KEY_LEFT:
        return kKeyLeft;
      case KEY_RIGHT:
        return kKeyRight;
      case KEY_HOME:
      case KEY_A1:
      case KEY_FIND:
        return kKeyHome;
      case KEY_END:
      case KEY_C1:
      case KEY_SELECT:
        return kKeyEnd;
      case KEY_PPAGE:
      case KEY_A3:
        return kKeyPgUp;
      case KEY_NPAGE:
      case KEY_C3:
        return kKeyPgDn;
      case KEY_ENTER:
        return kKeyEnter;
      case KEY_BACKSPACE:
        return kKeyBackspace;
      case KEY_RESIZE:
        return kResized;
      default:
        return kNoKey;
    }
  }

  static int characterKey(wint_t wc) {
    if (wc == L'\r' || wc == L'\n') return kKeyEnter;
    if (wc == 0x7F || wc == 0x08) return kKeyBackspace;
    if (wc == 0) return kNoKey;
    if (wc < 0x20) return static_cast<int>(wc);
    const auto byte = runtime::unicodeToCp852(static_cast<char32_t>(wc));
    return byte && *byte >= 0x20 ? *byte : kNoKey;
  }

  // Bytes waiting on stdin; poll says readable at the end of input too, with none there.
  static bool inputGone(short revents) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    int waiting = 0;
    return (revents & POLLIN) && ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0;
  }
};

std::unique_ptr<Terminal> Terminal::open(runtime::TickClock& clock, std::string& error) {
  std::setlocale(LC_ALL, "");
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  const std::string termName =
      std::string("cannot use the terminal type ") + (term != nullptr ? term : "(TERM not set)");
  // Asked before curses starts, since starting it already sends the terminal its set-up.
  std::string why;
  if (!canPlaceCursor(&why)) {
    error = termName + why;
    return nullptr;
  }
  auto state = std::make_unique<State>(clock);
  state->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  state->screen = newterm(nullptr, stdout, stdin);
  if (state->screen == nullptr) {
    error = termName;
    return nullptr;
  }
  set_term(state->screen);
  set_escdelay(kEscDelayMs);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  wtimeout(stdscr, 0);
  curs_set(0);
  state->setUpColours();
  return std::unique_ptr<Terminal>(new Terminal(std::move(state)));
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() = default;

bool Terminal::unicode() const {
  return state_->utf8;
}

void Terminal::show(const Screen& screen) {
  state_->shown = screen;
  state_->draw();
}

std::size_t Terminal::countTypeAhead() {
  State& s = *state_;
  for (int key = s.usableKey(); key != kNoKey; key = s.usableKey()) {
    if (key == kResized) {
      s.draw();
    } else if (key != kIgnored) {
      s.ahead.push_back(key);
    }
  }
  return s.ahead.size();
}

// Read rather than flushed, so that a resize among the keys is still drawn.
void Terminal::discardTypeAhead() {
  countTypeAhead();
  state_->ahead.clear();
}

std::optional<int> Terminal::nextKey(const Screen& screen, std::optional<std::uint32_t> until) {
  show(screen);
  State& s = *state_;
  if (!s.ahead.empty()) {
    const int key = s.ahead.front();
    s.ahead.pop_front();
    return key;
  }
  for (;;) {
    if (s.clock.stopRequested()) return kKeyStop;
    for (int key = s.usableKey(); key != kNoKey; key = s.usableKey()) {
      if (key == kResized) {
        s.draw();
      } else if (key != kIgnored) {
        return key;
      }
    }
    const std::uint32_t now = s.clock.now();
    if (until && runtime::tickReached(now, *until)) return std::nullopt;
    std::uint32_t wakeAt = now + kResizeLookTicks;
    if (until && static_cast<std::int32_t>(*until - wakeAt) < 0) wakeAt = *until;
    const runtime::WaitResult w = s.clock.waitUntil(STDIN_FILENO, POLLIN, wakeAt);
    if (w.wake == runtime::Wake::Stopped) return kKeyStop;
    if (w.wake == runtime::Wake::Ready && State::inputGone(w.revents)) return kKeyStop;
  }
}

}  // namespace app

// The terminfo header defines a macro for every capability name (lines, columns, bell ...), so
// it comes after everything else in this file.
#include <term.h>

namespace app {

// Whether the terminal that TERM names can place the cursor; an unknown TERM passes here and
// is refused when curses starts.
bool canPlaceCursor(std::string* why) {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return true;
  const char* move = tigetstr("cup");
  const bool can = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!can) *why = ": it cannot place the cursor";
  return can;
}

}  // namespace app
