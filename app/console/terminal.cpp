// The one file that includes curses; its function-like macros are off so that names such as
// `refresh` or `clear` stay ours. Curses sets the terminal up, clears it, draws the notice and
// gives the terminal back; the pictures' cells are written here from terminfo's strings,
// formatted once (curses' update costs more than the rest of a key's work), unless the
// terminal lacks what that needs. The keys
// are read here, from the terminal's bytes (key_decoder.hpp), so that a wait sleeps in one
// poll until something happens.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "app/console/terminal.hpp"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <type_traits>

#include "app/console/keys.hpp"
#include "key_decoder.hpp"
#include "runtime/cp852.hpp"
#include "runtime/unique_fd.hpp"

namespace app {

namespace {

// A wait for a key without a limit: the clock needs a tick to wait for, and this one is years
// away (the clock sleeps in waits of at most some days).
constexpr std::uint32_t kNoLimitTicks = 0x7FFFFFFF;

// How long the rest of a key's bytes may take to come after its first (ms): the bytes after
// an Esc, or of one UTF-8 character. Esc alone answers after this.
constexpr int kEscDelayMs = 25;

// DOS colour numbers (blue 1, red 4) to curses colours (red 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode { kNone, kEight, kSixteen };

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

// The resize signal's handler can reach only what lives outside every object: the write end
// of a pipe, on which it says that the size changed; the wait sleeping on the pipe wakes. A
// continue after a stop (Ctrl+Z) says the same: curses repaints what it last drew itself, and
// the picture is drawn again whole.
volatile std::sig_atomic_t resizePipe = -1;

// The signals that mean "draw again": a resize, and a continue after a stop.
constexpr int kWakeSignals[] = {SIGWINCH, SIGCONT};

extern "C" void onResize(int /*signalNumber*/) {
  const int savedErrno = errno;
  if (resizePipe >= 0) {
    const char byte = 'r';
    // Full after earlier resizes: one byte is enough.
    [[maybe_unused]] const ssize_t written = ::write(resizePipe, &byte, 1);
  }
  errno = savedErrno;
}

// While it lives, the keyboard and a resize make one descriptor readable, which a wait sleeps
// on. Curses is no longer told of resizes by its own handler (it reads no keys here to hand
// them on): the terminal asks for the size when the pipe says it changed.
class KeyOrResize {
 public:
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pipeRead_.reset(fds[0]);
    pipeWrite_.reset(fds[1]);
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    idle_.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_ || !idle_) return false;
    for (const int fd : {STDIN_FILENO, pipeRead_.get()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) return false;
    }
    epoll_event inner{};
    inner.events = EPOLLIN;
    inner.data.fd = epoll_.get();
    if (::epoll_ctl(idle_.get(), EPOLL_CTL_ADD, epoll_.get(), &inner) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onResize;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    resizePipe = pipeWrite_.get();
    for (std::size_t i = 0; i < std::size(kWakeSignals); ++i) {
      if (::sigaction(kWakeSignals[i], &action, &previous_[i]) != 0) return false;
      installed_[i] = true;
    }
    return true;
  }
  ~KeyOrResize() {
    for (std::size_t i = 0; i < std::size(kWakeSignals); ++i)
      if (installed_[i]) ::sigaction(kWakeSignals[i], &previous_[i], nullptr);
    resizePipe = -1;
  }

  int fd() const { return epoll_.get(); }
  // Readable on what fd() is, and on a hang-up or error of the watched line.
  int idleFd() const { return idle_.get(); }

  // The line's descriptor joins idleFd() with no events asked: epoll reports hang-up and
  // error whatever is asked, and data never wakes the wait.
  bool watchLine(int line) {
    epoll_event event{};
    event.data.fd = line;
    return ::epoll_ctl(idle_.get(), EPOLL_CTL_ADD, line, &event) == 0;
  }
  // Before the descriptor is closed.
  void unwatchLine(int line) { ::epoll_ctl(idle_.get(), EPOLL_CTL_DEL, line, nullptr); }
  // Whether the watched `line` has hung up or is in error, without waiting.
  bool lineGone(int line) const {
    epoll_event events[2];
    const int n = ::epoll_wait(idle_.get(), events, 2, 0);
    for (int i = 0; i < n; ++i)
      if (events[i].data.fd == line && (events[i].events & (EPOLLHUP | EPOLLERR)) != 0) return true;
    return false;
  }

  struct Ready {
    bool keyboard = false;
    bool keyboardGone = false;  // hung up, or in error
    bool resized = false;
  };
  // What is ready now, without waiting; the resize pipe is emptied.
  Ready ready() const {
    Ready r;
    epoll_event events[2];
    const int n = ::epoll_wait(epoll_.get(), events, 2, 0);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == STDIN_FILENO) {
        r.keyboard = (events[i].events & EPOLLIN) != 0;
        r.keyboardGone = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
      } else {
        char bytes[64];
        while (::read(pipeRead_.get(), bytes, sizeof bytes) > 0) {
        }
        r.resized = true;
      }
    }
    return r;
  }

 private:
  runtime::UniqueFd pipeRead_, pipeWrite_, epoll_, idle_;
  std::array<struct sigaction, std::size(kWakeSignals)> previous_{};
  std::array<bool, std::size(kWakeSignals)> installed_{};  // our handler is on
};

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

void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Writes all of `bytes`; a terminal that has gone away is noticed by the input side.
void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace

// Defined at the end of the file, after the terminfo header (whose macros name capabilities).
bool canPlaceCursor(std::string* why);

struct Terminal::State {
  runtime::TickClock& clock;
  SCREEN* screen = nullptr;
  bool utf8 = false;
  ColourMode colours = ColourMode::kNone;
  // Curses paints in colour pairs once it has started colours, even with too few pairs for
  // ours: then everything is white on black.
  bool coloursStarted = false;
  // The picture to show; while drawnValid, also what the terminal shows (after the notice
  // or a resize the next picture goes whole).
  Screen shown;
  bool drawnValid = false;
  bool cursorOn = false;
  bool tooSmall = false;  // the notice hides the screen
  std::deque<int> ahead;  // keys read to be counted, not yet handed over
  KeyOrResize wake;
  std::optional<KeyDecoder> decoder;
  bool inputGone = false;  // the terminal hung up, or its input ended
  // The program's line, watched during key waits (ConsoleBackend::watchHangUp).
  std::function<int()> watchedLine;
  std::function<void()> lineHungUp;

  // Writing changed cells from terminfo's strings: `direct` while the terminal has what it
  // needs (set in draw()). curses' picture and cursor fall behind until sync().
  bool directUsable = false;  // the capabilities are there (set in setUpDirect())
  bool direct = false;
  bool cursesBehind = false;
  bool safeToMoveInLook = false;  // msgr: moving keeps the attributes
  bool lastCellScrolls = false;   // am without xenl: the bottom right cell scrolls the screen
  std::string reset, bold, blink, underline, reverse, setForeground, setBackground, moveTo;
  int noColourVideo = 0;                   // ncv: attributes that cannot go with colours
  std::optional<Attr> terminalLook;        // the attributes the terminal has now, when known
  std::array<std::string, 256> lookText;   // by lookIndex(), formatted when first needed
  std::array<std::string, 256> glyphText;  // by code page 852 byte
  std::vector<std::string> moveText;       // by row * kCols + column, formatted when first needed
  std::string frame;

  explicit State(runtime::TickClock& c) : clock(c) {}
  ~State() {
    if (screen == nullptr) return;
    sync();
    endwin();
    delscreen(screen);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void setUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    coloursStarted = true;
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
        // A coloured background is reverse video, except blue: it marks the chosen button
        // inside an alert's (reversed) box, so it is the one left unreversed, and underlined.
        if (a.bg == 1) {
          attrs |= A_UNDERLINE;
        } else if (a.bg != 0) {
          attrs |= A_REVERSE;
        }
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

  cchar_t character(const Cell& cell) const {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    look(cell.attr, attrs, pair);
    const wchar_t text[2] = {glyph(cell.ch), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs, pair, nullptr);
    return cc;
  }

  // Hands curses the cells of row `r` of `shown` from column `from` up to `to`, in one call
  // that puts them in place as they are (they are all one cell wide).
  void put(int r, int from, int to) {
    cchar_t run[kCols];
    for (int c = from; c < to; ++c) run[c - from] = character(shown.at(r, c));
    mvwadd_wchnstr(stdscr, r, from, run, to - from);
  }

  void placeCursor() {
    const bool on = shown.cursorVisible && shown.cursorRow >= 0 && shown.cursorRow < kRows &&
                    shown.cursorCol >= 0 && shown.cursorCol < kCols;
    if (on != cursorOn) curs_set(on ? 1 : 0);
    cursorOn = on;
    if (on) wmove(stdscr, shown.cursorRow, shown.cursorCol);
  }

  // Rows are compared whole first.
  static_assert(std::has_unique_object_representations_v<Cell>);

  void setUpDirect() {
    moveTo = capability("cup");
    reset = capability("sgr0");
    bold = capability("bold");
    blink = capability("blink");
    underline = capability("smul");
    reverse = capability("rev");
    setForeground = capability("setaf");
    setBackground = capability("setab");
    noColourVideo = std::max(tigetnum("ncv"), 0);
    safeToMoveInLook = tigetflag("msgr") > 0;
    lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    directUsable = !moveTo.empty() && !reset.empty() &&
                   (!coloursStarted || (!setForeground.empty() && !setBackground.empty()));
    for (std::size_t ch = 0; ch < glyphText.size(); ++ch) {
      const wchar_t g = glyph(static_cast<std::uint8_t>(ch));
      if (utf8) {
        appendUtf8(glyphText[ch], static_cast<char32_t>(g));
      } else {
        glyphText[ch] = static_cast<char>(g);
      }
    }
    moveText.assign(static_cast<std::size_t>(kRows) * kCols, std::string());
  }

  static std::size_t lookIndex(Attr a) {
    return static_cast<std::size_t>((a.fg & 15) | (a.bg & 7) << 4 | (a.blink ? 128 : 0));
  }

  // The terminal's attributes set from nothing: the same choices as look() makes for curses.
  const std::string& lookFor(Attr a) {
    std::string& text = lookText[lookIndex(a)];
    if (!text.empty()) return text;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    look(a, attrs, pair);
    text = reset;
    if (colours != ColourMode::kNone) {
      if (noColourVideo & 8) attrs &= ~A_BLINK;
      if (noColourVideo & 32) attrs &= ~A_BOLD;
    }
    if (attrs & A_BOLD) text += bold;
    if (attrs & A_BLINK) text += blink;
    if (attrs & A_UNDERLINE) text += underline;
    if (attrs & A_REVERSE) text += reverse;
    if (coloursStarted) {
      int fg = COLOR_WHITE;
      int bg = COLOR_BLACK;
      if (colours == ColourMode::kSixteen) {
        fg = kCursesColour[a.fg & 7] + (a.fg & 8);
        bg = kCursesColour[a.bg & 7];
      } else if (colours == ColourMode::kEight) {
        fg = kCursesColour[a.fg & 7];
        bg = kCursesColour[a.bg & 7];
      }
      text += withoutPadding(tiparm(setForeground.c_str(), fg));
      text += withoutPadding(tiparm(setBackground.c_str(), bg));
    }
    return text;
  }

  void appendMove(int r, int c) {
    if (!safeToMoveInLook && terminalLook) {
      frame += reset;
      terminalLook.reset();
    }
    if (r < kRows && c < kCols) {
      std::string& text =
          moveText[static_cast<std::size_t>(r) * kCols + static_cast<std::size_t>(c)];
      if (text.empty()) text = withoutPadding(tiparm(moveTo.c_str(), r, c));
      frame += text;
    } else {
      frame += withoutPadding(tiparm(moveTo.c_str(), r, c));
    }
  }

  // The cells of row `r` of `shown` from column `from` up to `to`, onto the frame.
  void appendRun(int r, int from, int to) {
    appendMove(r, from);
    for (int c = from; c < to; ++c) {
      const Cell& cell = shown.at(r, c);
      if (terminalLook != cell.attr) {
        frame += lookFor(cell.attr);
        terminalLook = cell.attr;
      }
      frame += glyphText[cell.ch];
    }
  }

  // Before curses writes again: the terminal is put where curses believes it is (its cursor,
  // plain attributes), and curses' next update repaints everything.
  void sync() {
    if (!cursesBehind) return;
    frame = reset;
    terminalLook.reset();
    appendMove(getcury(curscr), getcurx(curscr));
    writeAll(frame);
    clearok(curscr, TRUE);
    cursesBehind = false;
  }

  // Shows `next`: only the cells that differ from what the terminal shows are sent, in one
  // write (rows compared whole first, each changed run at once).
  void present(const Screen& next) {
    if (!drawnValid) {
      shown = next;
      draw();
      return;
    }
    if (direct) {
      presentDirect(next);
      return;
    }
    takeChanges(next, [this](int row, int from, int to) { put(row, from, to); });
    placeCursor();
    wrefresh(stdscr);
  }

  void presentDirect(const Screen& next) {
    frame.clear();
    takeChanges(next, [this](int row, int from, int to) { appendRun(row, from, to); });
    finishFrame();
  }

  // Takes what differs in `next` into `shown`, handing each changed run of a row, [from, to),
  // to `run` once it is taken (rows compared whole first).
  template <typename Run>
  void takeChanges(const Screen& next, Run run) {
    for (int r = 0; r < kRows; ++r) {
      if (std::memcmp(&next.at(r, 0), &shown.at(r, 0), sizeof(Cell) * kCols) == 0) continue;
      for (int c = 0; c < kCols;) {
        if (next.at(r, c) == shown.at(r, c)) {
          ++c;
          continue;
        }
        const int from = c;
        for (; c < kCols && !(next.at(r, c) == shown.at(r, c)); ++c) shown.at(r, c) = next.at(r, c);
        run(r, from, c);
      }
    }
    shown.cursorRow = next.cursorRow;
    shown.cursorCol = next.cursorCol;
    shown.cursorVisible = next.cursorVisible;
  }

  // The cursor onto the frame, the frame onto the terminal.
  void finishFrame() {
    const bool on = shown.cursorVisible && shown.cursorRow >= 0 && shown.cursorRow < kRows &&
                    shown.cursorCol >= 0 && shown.cursorCol < kCols;
    if (on) appendMove(shown.cursorRow, shown.cursorCol);
    if (!frame.empty()) {
      writeAll(frame);
      cursesBehind = true;
    }
    if (on != cursorOn) curs_set(on ? 1 : 0);  // curses writes it at once
    cursorOn = on;
  }

  // Draws `shown` whole: the first picture, and after the notice or a resize.
  void draw() {
    sync();
    const int rows = getmaxy(stdscr);
    const int cols = getmaxx(stdscr);
    tooSmall = rows < kRows || cols < kCols;
    direct = directUsable && !(lastCellScrolls && rows == kRows && cols == kCols);
    werase(stdscr);
    if (tooSmall) {
      drawNotice(rows, cols);
      drawnValid = false;
      return;
    }
    if (direct) {
      // Curses clears the terminal (taking it over, the first time); every cell of the
      // picture is then written here, so that all of them look as the changed ones will.
      clearok(curscr, TRUE);
      wrefresh(stdscr);
      frame.clear();
      terminalLook.reset();
      for (int r = 0; r < kRows; ++r) appendRun(r, 0, kCols);
      finishFrame();
      drawnValid = true;
      return;
    }
    for (int r = 0; r < kRows; ++r) put(r, 0, kCols);
    placeCursor();
    wrefresh(stdscr);
    drawnValid = true;
  }

  void drawNotice(int rows, int cols) {
    char line1[96];
    std::snprintf(line1, sizeof line1, "Za male okno terminala: %dx%d.", cols, rows);
    const char* lines[] = {line1, "Potrzeba co najmniej 80x25.", "Powieksz okno."};
    curs_set(0);
    cursorOn = false;
    for (int i = 0; i < 3 && i < rows; ++i) mvwaddnstr(stdscr, i, 0, lines[i], cols);
    wrefresh(stdscr);
  }

  // Curses learns the new size, and the picture is drawn again whole.
  void resized() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        is_term_resized(size.ws_row, size.ws_col)) {
      resize_term(size.ws_row, size.ws_col);
    }
    clearok(curscr, TRUE);
    drawnValid = false;
    draw();
  }

  // One read of what the terminal has sent; `waitMs` for it to come (0: only what is there).
  void readInput(int waitMs) {
    if (waitMs > 0) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, waitMs) <= 0) return;
    }
    char bytes[256];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
      decoder->add(std::string_view(bytes, static_cast<std::size_t>(got)));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      inputGone = true;  // end of input, or the terminal hung up (EIO)
    }
  }

  // Reads what is ready (a resize redraws) and takes the keys that came; a key whose bytes
  // have begun to come is waited for briefly. While the notice hides the screen, only Esc
  // counts.
  void takeReady() {
    const KeyOrResize::Ready ready = wake.ready();
    if (ready.resized) resized();
    if (ready.keyboard || ready.keyboardGone) readInput(0);
    for (;;) {
      std::optional<int> key = decoder->next();
      if (!key && decoder->incomplete()) {
        if (!inputGone) readInput(kEscDelayMs);
        key = decoder->next();
        if (!key && decoder->incomplete()) key = decoder->flush();  // no more came in time
      }
      if (!key) return;
      if (!tooSmall || *key == kKeyEsc) ahead.push_back(*key);
    }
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
  state->decoder.emplace(namedKeySequences(), state->utf8);
  // Curses sends what it has after every cursor movement until it has once come back from
  // endwin, which is the state it starts in: left once before anything is drawn, every update
  // then goes out in one write. Nor does an update stop to look for keys.
  endwin();
  typeahead(-1);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // the terminal sends the key sequences that terminfo names
  curs_set(0);           // cursorOn starts false
  // no-color.org: a NO_COLOR that is set and not empty asks for no colour at all.
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour == nullptr || *noColour == '\0') state->setUpColours();
  state->setUpDirect();
  return std::unique_ptr<Terminal>(new Terminal(std::move(state)));
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() = default;

bool Terminal::unicode() const {
  return state_->utf8;
}

void Terminal::show(const Screen& screen) {
  state_->present(screen);
}

std::size_t Terminal::countTypeAhead() {
  state_->takeReady();
  return state_->ahead.size();
}

int Terminal::wakeFd() const {
  return state_->wake.fd();
}

std::vector<int> Terminal::takeTypeAhead() {
  State& s = *state_;
  s.takeReady();
  std::vector<int> keys(s.ahead.begin(), s.ahead.end());
  s.ahead.clear();
  if (s.inputGone) keys.push_back(kKeyStop);
  return keys;
}

void Terminal::discardTypeAhead() {
  state_->takeReady();
  state_->ahead.clear();
}

void Terminal::watchHangUp(const std::function<int()>& descriptor,
                           const std::function<void()>& hungUp) {
  state_->watchedLine = descriptor;
  state_->lineHungUp = hungUp;
}

namespace {

// The program's line in a key wait's watch, for the wait's lifetime or until it hangs up.
class WatchedLine {
 public:
  WatchedLine(KeyOrResize& wake, int line)
      : wake_(wake), line_(line >= 0 && wake.watchLine(line) ? line : -1) {}
  ~WatchedLine() { end(); }
  WatchedLine(const WatchedLine&) = delete;
  WatchedLine& operator=(const WatchedLine&) = delete;

  bool on() const { return line_ >= 0; }
  bool gone() const { return on() && wake_.lineGone(line_); }
  void end() {
    if (on()) wake_.unwatchLine(line_);
    line_ = -1;
  }

 private:
  KeyOrResize& wake_;
  int line_;
};

}  // namespace

std::optional<int> Terminal::nextKey(const Screen& screen, std::optional<std::uint32_t> until) {
  show(screen);
  State& s = *state_;
  WatchedLine line(s.wake, s.watchedLine ? s.watchedLine() : -1);
  for (;;) {
    if (!s.ahead.empty()) {
      const int key = s.ahead.front();
      s.ahead.pop_front();
      return key;
    }
    if (s.clock.stopRequested() || s.inputGone) return kKeyStop;
    const std::uint32_t now = s.clock.now();
    if (until && runtime::tickReached(now, *until)) return std::nullopt;
    // Sleeps until a key, a resize, a stop or the limit: nothing else wakes it.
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
