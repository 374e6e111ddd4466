// The one file that includes curses; its function-like macros are off so that names such as
// `refresh` or `clear` stay ours. Curses sets the terminal up and gives it back, and nothing
// else: it draws nothing in between. Everything shown, the clear and the notice of a terminal
// too small included, is written by the program's own writer from terminfo's strings, which
// are read here (terminal_display.hpp); the keys are read from the terminal's bytes
// (terminal_input.hpp), so that a wait sleeps in one poll until something happens.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "app/console/terminal.hpp"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

#include "app/console/keys.hpp"
#include "console_font.hpp"
#include "screen_presenter.hpp"
#include "terminal_display.hpp"
#include "terminal_input.hpp"

namespace app {

namespace {

// A wait for a key without a limit: the clock needs a tick to wait for, and this one is years
// away (the clock sleeps in waits of at most some days).
constexpr std::uint32_t kNoLimitTicks = 0x7FFFFFFF;

// DOS colour numbers (blue 1, red 4) to curses colours (red 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The keys the terminal type names, by their terminfo names.
constexpr std::pair<const char*, int> kNamedKeys[] = {
    {"kcuu1", kKeyUp},   {"kcud1", kKeyDown}, {"kcub1", kKeyLeft}, {"kcuf1", kKeyRight},
    {"khome", kKeyHome}, {"ka1", kKeyHome},   {"kfnd", kKeyHome},  {"kend", kKeyEnd},
    {"kc1", kKeyEnd},    {"kslt", kKeyEnd},   {"kpp", kKeyPgUp},   {"ka3", kKeyPgUp},
    {"knp", kKeyPgDn},   {"kc3", kKeyPgDn},   {"kent", kKeyEnter}, {"kbs", kKeyBackspace},
};

// tigetstr's answer names a string capability that the terminal has: not absent (null), nor
// "no string capability of that name" ((char*)-1).
bool isString(const char* capability) {
  return capability != nullptr && reinterpret_cast<std::intptr_t>(capability) != -1;
}

std::vector<std::pair<std::string, int>> namedKeySequences() {
  std::vector<std::pair<std::string, int>> sequences;
  for (const auto& [name, key] : kNamedKeys) {
    const char* text = tigetstr(name);
    if (isString(text)) sequences.emplace_back(text, key);
  }
  return sequences;
}

// A terminfo string without its padding ("$<5>"): delays for terminals on slow lines, which
// a pseudo-terminal or a console does not need.
std::string withoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      if (const char* end = std::strchr(p, '>')) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string capability(const char* name) {
  const char* text = tigetstr(name);
  return isString(text) ? withoutPadding(text) : std::string();
}

// `name` formatted with its numbers; "" when the terminal lacks it.
std::string formatted(const char* name, int a, int b = 0) {
  const char* text = tigetstr(name);
  if (!isString(text)) return {};
  const char* out = tiparm(text, a, b);
  return out != nullptr ? withoutPadding(out) : std::string();
}

// The colours that curses counts, when they can be set by number (ANSI's setaf and setab, or
// setf and setb, which count as DOS does); 0 without.
int colourCount() {
  const bool ansi = !capability("setaf").empty() && !capability("setab").empty();
  const bool dos = !capability("setf").empty() && !capability("setb").empty();
  if (!ansi && !dos) return 0;
  if (COLORS >= 16) return 16;
  return COLORS >= 8 ? 8 : 0;
}

// Needs no colour pairs: every cell's colours are set by number.
TerminalStrings terminalStrings(bool colours) {
  TerminalStrings s;
  s.plain = capability("sgr0");
  s.bold = capability("bold");
  s.blink = capability("blink");
  s.underline = capability("smul");
  s.reverse = capability("rev");
  s.marginsOff = capability("rmam");
  s.marginsOn = capability("smam");
  s.insertOne = capability("ich1");
  if (s.insertOne.empty()) s.insertOne = formatted("ich", 1);
  s.enterInsert = capability("smir");
  s.exitInsert = capability("rmir");
  s.noColourVideo = std::max(tigetnum("ncv"), 0);
  s.safeToMoveInLook = tigetflag("msgr") > 0;
  s.clear = capability("clear");
  s.clearToEnd = capability("ed");
  s.cursorHidden = capability("civis");
  s.cursorNormal = capability("cnorm");
  s.clearsInColour = tigetflag("bce") > 0;
  s.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  s.moveTo = [](int row, int col) { return formatted("cup", row, col); };
  s.colours = colours ? colourCount() : 0;
  if (!capability("setaf").empty()) {
    s.foreground = [](int c) { return formatted("setaf", kCursesColour[c & 7] + (c & 8)); };
    s.background = [](int c) { return formatted("setab", kCursesColour[c & 7]); };
  } else {
    s.foreground = [](int c) { return formatted("setf", c); };
    s.background = [](int c) { return formatted("setb", c); };
  }
  return s;
}

}  // namespace

// Defined at the end of the file, after the terminfo header (whose macros name capabilities).
bool canPlaceCursor(std::string* why);

struct Terminal::State {
  runtime::TickClock& clock;
  SCREEN* screen = nullptr;
  bool utf8 = false;
  KeyOrResize wake;
  std::optional<Keyboard> keyboard;
  std::optional<TerminalDisplay> display;
  std::optional<ScreenPresenter> presenter;
  // The program's line, watched during key waits (ConsoleBackend::watchHangUp).
  std::function<int()> watchedLine;
  std::function<void()> lineHungUp;

  explicit State(runtime::TickClock& c) : clock(c) {}
  ~State() {
    if (screen == nullptr) return;
    if (display) handBack();
    endwin();
    delscreen(screen);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Curses gives the terminal back from where it believes it left it: its size, its cursor
  // (it moved it last while setting up) and plain attributes.
  void handBack() {
    const DisplaySize size = display->size();
    if (is_term_resized(size.rows, size.cols)) resize_term(size.rows, size.cols);
    display->handBack(getcury(curscr), getcurx(curscr));
  }

  // Reads what is ready (a resize redraws) and takes the keys that came. While the notice
  // hides the screen, only Esc counts.
  void takeReady() {
    const KeyOrResize::Ready ready = wake.ready();
    if (ready.resized) {
      display->resized();
      presenter->redraw();
    }
    if (ready.keyboard || ready.keyboardGone) keyboard->take(presenter->hidden());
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
  if (!state->wake.open()) {
    error = std::string("cannot watch the terminal: ") + std::strerror(errno);
    return nullptr;
  }
  state->keyboard.emplace(namedKeySequences(), state->utf8);
  typeahead(-1);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // the terminal sends the key sequences that terminfo names
  curs_set(0);           // as the writer takes it to be at first; curses shows it at the end
  // no-color.org: a NO_COLOR that is set and not empty asks for no colour at all. Colours
  // started, curses gives the terminal its own colours back at the end.
  const char* noColour = std::getenv("NO_COLOR");
  const bool colours =
      (noColour == nullptr || *noColour == '\0') && has_colors() && start_color() != ERR;
  // The Linux console's font may lack letters that the locale has (the kernel's default font
  // has no ę or ł): those are written as under LANG=C.
  std::optional<FontRepertoire> font;
  if (state->utf8 && term != nullptr &&
      (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0))
    font = fontOfConsole(STDOUT_FILENO);
  state->display.emplace(terminalStrings(colours), state->utf8, DisplaySize{LINES, COLS}, font);
  state->presenter.emplace(*state->display);
  return std::unique_ptr<Terminal>(new Terminal(std::move(state)));
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() = default;

bool Terminal::unicode() const {
  return state_->utf8;
}

void Terminal::show(const Screen& screen) {
  state_->presenter->show(screen);
}

std::size_t Terminal::countTypeAhead() {
  state_->takeReady();
  return state_->keyboard->keys().size();
}

runtime::WaitHandle Terminal::wakeFd() const {
  return state_->wake.fd();
}

std::vector<int> Terminal::takeTypeAhead() {
  State& s = *state_;
  s.takeReady();
  std::deque<int>& ahead = s.keyboard->keys();
  std::vector<int> keys(ahead.begin(), ahead.end());
  ahead.clear();
  if (s.keyboard->gone()) keys.push_back(kKeyStop);
  return keys;
}

void Terminal::discardTypeAhead() {
  state_->takeReady();
  state_->keyboard->keys().clear();
}

void Terminal::watchHangUp(const std::function<runtime::WaitHandle()>& descriptor,
                           const std::function<void()>& hungUp) {
  state_->watchedLine = descriptor;
  state_->lineHungUp = hungUp;
}

std::optional<int> Terminal::nextKey(const Screen& screen, std::optional<std::uint32_t> until) {
  show(screen);
  State& s = *state_;
  std::deque<int>& ahead = s.keyboard->keys();
  WatchedLine line(s.wake, s.watchedLine ? s.watchedLine() : -1);
  for (;;) {
    if (!ahead.empty()) {
      const int key = ahead.front();
      ahead.pop_front();
      return key;
    }
    if (s.clock.stopRequested() || s.keyboard->gone()) return kKeyStop;
    const std::uint32_t now = s.clock.now();
    if (until && runtime::tickReached(now, *until)) return std::nullopt;
    // Sleeps until a key, a resize, a stop, the watched line's hang-up or the limit: nothing
    // else wakes it.
    const runtime::WaitResult w = s.clock.waitUntil(line.on() ? s.wake.idleFd() : s.wake.fd(),
                                                    POLLIN, until ? *until : now + kNoLimitTicks);
    if (w.wake == runtime::Wake::Stopped) return kKeyStop;
    if (w.wake != runtime::Wake::Ready) continue;
    if (line.gone()) {
      line.end();  // out of the watch before its owner closes it
      if (s.lineHungUp) s.lineHungUp();
    }
    s.takeReady();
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
  const bool can = isString(move);
  del_curterm(cur_term);
  if (!can) *why = ": it cannot place the cursor";
  return can;
}

}  // namespace app
