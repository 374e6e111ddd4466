// The real program in a real terminal (tmux, 80x25) against the emulated printer on a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/app/e2e/at_once.hpp"
#include "tests/app/e2e/terminal_session.hpp"
#include "tests/support/keypad_client.hpp"
#include "tests/support/pty_pair.hpp"

namespace app::e2e {
namespace {

const std::string kTaksor = TAKSOR_BINARY;
const std::string kEmulator = EMULATOR_BINARY;

const std::string kMenu = "5. Pomoc";

// A file name of this test run's own.
std::string tempPath(const std::string& what) {
  static int count = 0;
  return ::testing::TempDir() + "taksor-e2e-" + what + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(++count);
}

// Runs the command that follows in a shell that first writes its process id (which the
// program keeps, by exec) to `pidFile`.
std::string pidWrapper(const std::string& pidFile) {
  return "sh -c 'echo $$ > " + pidFile + "; exec \"$0\" \"$@\"' ";
}

// The program with `arguments`, every COM number they do not map mapped to a missing path.
std::string taksorWith(const std::vector<std::string>& arguments = {}) {
  return shellQuote(kTaksor) + shellWords(unusedPortsMissing(arguments));
}

std::string taksorOn(const std::string& device, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"--com", "1=" + device};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return taksorWith(all);
}

// The port entry shows "COM = 1" too: only its end says the port was opened and the menu
// drawn again, so that the next choice is a key pressed after the menu.
bool portOneChosen(const std::string& screen) {
  return screen.find("COM = 1") != std::string::npos &&
         screen.find("wybierz COM") == std::string::npos;
}

// The emulator and taksor on it in a pane, with the steps the tests take there.
struct PaneOnPrinter {
  // Starts the emulator with `faults`, then taksor on it as COM1 (after `arguments`).
  void start(const std::vector<std::string>& faults, const std::vector<std::string>& arguments = {},
             const std::string& wrapper = "", const TerminalSetup& setup = {}) {
    std::vector<std::string> argv = {kEmulator, "--pty"};
    argv.insert(argv.end(), faults.begin(), faults.end());
    emulator_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(emulator_->started());
    const auto slave = emulator_->firstLine(5s);
    ASSERT_TRUE(slave.has_value()) << "the emulator did not say its pty";
    session_ =
        std::make_unique<TmuxSession>(observedRun(wrapper + taksorOn(*slave, arguments)), setup);
    ASSERT_TRUE(session_->started());
    if (setup.cols >= 80 && setup.rows >= 25) {
      ASSERT_TRUE(session_->waitForText(kMenu)) << session_->capture();
    }
  }

  void expectText(const std::string& text, std::chrono::milliseconds deadline = 5s) {
    std::string last;
    EXPECT_TRUE(session_->waitFor(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; }, deadline,
        &last))
        << "waiting for \"" << text << "\"; the screen:\n"
        << last;
  }

  // Choice 1 and port 1: the port entry, then the menu showing the port.
  void choosePort1() {
    session_->keys({"1"});
    expectText("wybierz COM");
    session_->keys({"1"});
    expectPortChosen();
  }

  void expectPortChosen() {
    std::string last;
    EXPECT_TRUE(session_->waitFor(portOneChosen, 5s, &last))
        << "waiting for the port entry to end with COM 1; the screen:\n"
        << last;
  }

  // Esc to the end: the program is gone and the terminal is as it was.
  void quit() {
    ASSERT_TRUE(session_->leave()) << session_->capture();
    expectText("exit=0 tty=same");
    EXPECT_EQ(session_->capture().find("Zmiana stawek"), std::string::npos)
        << "the program's screen is left on the terminal";
  }

  std::unique_ptr<ChildProcess> emulator_;
  std::unique_ptr<TmuxSession> session_;
};

class TaksorE2e : public ::testing::Test, public PaneOnPrinter {};

TEST_F(TaksorE2e, ProgramsNewRatesListsThemAndGoesBackToTheOldOnes) {
  start({});
  EXPECT_EQ(session_->capture().find("COM = "), std::string::npos);
  choosePort1();

  session_->keys({"2"});
  expectText("Zaprogramowano nowe stawki vat");
  session_->keys({"Space"});  // ends the 3 s window
  expectText(kMenu);

  session_->keys({"3"});
  expectText("Stawka G:   zwolniona");
  const std::string list = session_->capture();
  for (const char* row :
       {"Stawki vat:", "Stawka A:   23.0 %", "Stawka B:    8.0 %", "Stawka C:    0.0 %",
        "Stawka D:    5.0 %", "Stawka E:   nie używana", "Stawka F:   nie używana"})
    EXPECT_NE(list.find(row), std::string::npos) << row << "\n" << list;
  session_->keys({"Space"});
  expectText(kMenu);

  session_->keys({"4"});
  expectText("Zaprogramowano stare stawki vat");
  session_->keys({"Space"});
  session_->keys({"3"});
  expectText("Stawka A:   22.0 %");
  expectText("Stawka D:    3.0 %");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

TEST_F(TaksorE2e, ARateChangeInTheMenuIsRecordedAndItsBytesLogged) {
  test_support::TempFolder folder;
  const std::string log = folder.file("wire.log");
  start({}, {"--log", log});
  choosePort1();
  session_->keys({"2"});
  expectText("Zaprogramowano nowe stawki vat");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();

  // The session's XDG_STATE_HOME: the default place.
  std::ifstream audit(session_->stateHome() + "/taksor/audit.jsonl");
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(audit, line);) records.push_back(nlohmann::json::parse(line));
  // Written ahead: the attempt before the rate packet, then its outcome with the same id.
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0]["result"], "attempt");
  EXPECT_EQ(records[1]["id"], records[0]["id"]);
  EXPECT_EQ(records[1]["source"], "menu");
  EXPECT_EQ(records[1]["set"], "new");
  EXPECT_EQ(records[1]["result"], "programmed");

  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(text.str().starts_with("# ")) << text.str();
  EXPECT_NE(text.str().find(" opened /dev/pts/"), std::string::npos) << text.str();
  // The rate packet, "7$p23.00/...", went out as a line of its own.
  EXPECT_NE(text.str().find(" > 1B 50 37 24 70 32 33 2E 30 30 2F"), std::string::npos)
      << text.str();
}

TEST_F(TaksorE2e, PrinterThatRefusesShowsItsErrorNumber) {
  start({"--refuse", "37"}, {"1"});  // the start-up argument opens COM1
  expectText("COM = 1");
  session_->keys({"2"});
  expectText("Problem z nowymi stawkami vat");
  session_->keys({"Enter"});
  expectText("Printer error code: 37");
  session_->keys({"Enter"});
  expectText(kMenu);
  EXPECT_EQ(session_->capture().find("Zaprogramowano"), std::string::npos);
  quit();
}

TEST_F(TaksorE2e, RateChoiceWithoutPortLeadsToThePortEntry) {
  start({});
  session_->keys({"3"});
  expectText("Musisz wczesniej wybrac COM");
  // A key ends the window (its second runs out in the unit tests); the queued Enter then opens
  // the port entry without another.
  session_->keys({"Space"});
  expectText("wybierz COM");
  session_->keys({"1"});
  expectPortChosen();
  session_->keys({"3"});
  expectText("Stawka A:   22.0 %");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

// The pane's row `row` (0-based); below.
std::string rowOf(const std::string& screen, int row);

// A silent printer: after a second row 24 counts the read down, a resize during the wait is
// drawn at once, and Esc ends the wait: the alerts come at once, then the menu. (The real
// 20 s time-outs of a silent printer are waited out on the manual clock, with the real library
// over a pty: MisbehavingPrinter.ReportedBoundedAndForgottenOnceHealthy.)
TEST_F(TaksorE2e, SilentPrinterCountsDownAndEscGivesUp) {
  start({"--silent"});
  choosePort1();
  session_->keys({"3"});
  expectText("Czekam na drukarke, jeszcze 1", 3s);  // 19 s, 18 s ...
  EXPECT_NE(rowOf(session_->capture(), 24).find("(Esc przerywa)"), std::string::npos)
      << session_->capture();

  session_->resize(60, 20);
  expectText("Za male okno terminala: 60x20.", 2s);
  session_->resize(80, 25);
  std::string back;
  EXPECT_TRUE(session_->waitFor(
      [](const std::string& screen) {
        return screen.find("Stawki vat:") != std::string::npos &&
               screen.find("Czekam na drukarke") != std::string::npos;
      },
      2s, &back))
      << back;

  const auto pressed = std::chrono::steady_clock::now();
  session_->keys({"Escape"});
  expectText("Nie moge odczytac stawek vat", 2s);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s);
  EXPECT_EQ(session_->capture().find("Czekam na drukarke"), std::string::npos)
      << "row 24 is put back when the wait ends";
  session_->keys({"Enter"});
  expectText("Przerwano czekanie: stan drukarki nieznany, sprawdz stawki wybierajac 3");
  session_->keys({"Enter"});
  expectText(kMenu);
  quit();
}

// The colour numbers in the SGR sequences of a styled capture (30-37, 40-47, 90-97, 100-107,
// and 38 or 48 with their arguments); default colours (39, 49) are not colours.
bool hasColours(const std::string& styled) {
  for (std::size_t at = styled.find("\x1b["); at != std::string::npos;
       at = styled.find("\x1b[", at + 2)) {
    const std::size_t end = styled.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || styled[end] != 'm') continue;
    std::string params = styled.substr(at + 2, end - at - 2);
    for (std::size_t p = 0; p <= params.size();) {
      const std::size_t q = std::min(params.find(';', p), params.size());
      const int n = q > p ? std::stoi(params.substr(p, q - p)) : 0;
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) ||
          (n >= 100 && n <= 107))
        return true;
      p = q + 1;
    }
  }
  return false;
}

// Whether the SGR sequences in `styled` turn on attribute `n` (1 bold, 4 underline, 7 reverse).
bool hasAttribute(const std::string& styled, int n) {
  const std::string code = std::to_string(n);
  for (std::size_t at = styled.find("\x1b["); at != std::string::npos;
       at = styled.find("\x1b[", at + 2)) {
    const std::size_t end = styled.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || styled[end] != 'm') continue;
    const std::string params = ";" + styled.substr(at + 2, end - at - 2) + ";";
    if (params.find(";" + code + ";") != std::string::npos) return true;
  }
  return false;
}

// NO_COLOR set and not empty: no colour anywhere; the light bar is reverse video, an alert is
// reverse and bold with its chosen button underlined. Unset or empty: the colours.
TEST_F(TaksorE2e, NoColorDrawsWithoutColours) {
  struct Case {
    const char* wrapper;
    bool colours;
  } cases[] = {{"env NO_COLOR=1 ", false}, {"env NO_COLOR= ", true}, {"env -u NO_COLOR ", true}};
  std::vector<std::function<void()>> runs;  // a printer and a pane each, all at once
  for (const auto& c : cases)
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.wrapper);
      PaneOnPrinter run;
      run.start({"--refuse", "37"}, {"1"}, c.wrapper);
      if (run.session_ == nullptr || !run.session_->started()) return;
      const TmuxSession& session = *run.session_;
      run.expectText("COM = 1");
      const std::string menu = session.captureStyled();
      EXPECT_EQ(hasColours(menu), c.colours) << menu;
      const std::string bar = rowOf(menu, 4);
      EXPECT_EQ(hasAttribute(bar, 7), !c.colours) << bar;

      session.keys({"2"});
      run.expectText("Problem z nowymi stawkami vat");
      const std::string alert = session.captureStyled();
      EXPECT_EQ(hasColours(alert), c.colours);
      if (!c.colours) {
        std::string boxRow, buttonRow;
        for (int r = 0; r < 25; ++r) {
          const std::string row = rowOf(alert, r);
          if (row.find("Problem z nowymi stawkami vat") != std::string::npos) boxRow = row;
          if (row.find("OK") != std::string::npos) buttonRow = row;
        }
        EXPECT_TRUE(hasAttribute(boxRow, 7) && hasAttribute(boxRow, 1)) << boxRow;
        EXPECT_TRUE(hasAttribute(buttonRow, 4)) << buttonRow;
      }
      session.keys({"Enter"});
      run.expectText("Printer error code: 37");
      session.keys({"Enter"});
      run.expectText(kMenu);
      run.quit();
    });
  atOnce(runs);
}

// How each cell of a styled capture looks: its character, then its foreground (a bright one
// by 90-97 or by bold alike), background, blink, underline and reverse, one entry a cell.
std::vector<std::string> cellLooks(const std::string& styled) {
  std::vector<std::string> cells;
  int fg = 7, bg = 0;
  bool bright = false, blink = false, underline = false, reverse = false;
  for (std::size_t i = 0; i < styled.size();) {
    if (styled.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = styled.find_first_not_of("0123456789;", i + 2);
      if (end == std::string::npos) break;
      const std::string params = styled.substr(i + 2, end - i - 2);
      for (std::size_t p = 0; p <= params.size();) {
        const std::size_t q = std::min(params.find(';', p), params.size());
        const int n = q > p ? std::stoi(params.substr(p, q - p)) : 0;
        if (n == 0) {
          fg = 7, bg = 0, bright = blink = underline = reverse = false;
        } else if (n == 1) {
          bright = true;
        } else if (n == 22) {
          bright = false;
        } else if (n == 4 || n == 24) {
          underline = n == 4;
        } else if (n == 5 || n == 25) {
          blink = n == 5;
        } else if (n == 7 || n == 27) {
          reverse = n == 7;
        } else if (n >= 30 && n <= 37) {
          fg = n - 30;
        } else if (n == 39) {
          fg = 7;
        } else if (n >= 90 && n <= 97) {
          fg = n - 90 + 8;
        } else if (n >= 40 && n <= 47) {
          bg = n - 40;
        } else if (n == 49) {
          bg = 0;
        }
        p = q + 1;
      }
      i = end + 1;
      continue;
    }
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(styled[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    const int shownFg = (fg & 7) | ((bright || fg >= 8) ? 8 : 0);
    cells.push_back(styled.substr(i, length) + " " + std::to_string(shownFg) + "/" +
                    std::to_string(bg) + (blink ? " blink" : "") + (underline ? " underline" : "") +
                    (reverse ? " reverse" : ""));
    i += length;
  }
  return cells;
}

// Terminals of 8 colours (64 colour pairs, or none asked for) draw the colours that a
// terminal of 256 draws: the menu, and the alerts of a refused rate change, look the same
// cell by cell, a bright foreground being bold on 8 colours.
TEST_F(TaksorE2e, EightColourTerminalsDrawTheSameColours) {
  const std::vector<std::string> terms = {"xterm-256color", "linux",  "xterm",
                                          "ansi",           "screen", "tmux"};
  // A printer and a pane each, all at once; then every picture against the first terminal's.
  std::vector<std::vector<std::vector<std::string>>> pictures(terms.size());
  std::vector<std::function<void()>> runs;
  for (std::size_t t = 0; t < terms.size(); ++t)
    runs.emplace_back([&terms, &pictures, t] {
      SCOPED_TRACE(terms[t]);
      TerminalSetup setup;
      setup.term = terms[t];
      PaneOnPrinter run;
      run.start({"--refuse", "37"}, {"1"}, "", setup);
      if (run.session_ == nullptr || !run.session_->started()) return;
      const TmuxSession& session = *run.session_;
      run.expectText("COM = 1");
      pictures[t].push_back(cellLooks(session.captureStyled()));
      session.keys({"2"});
      run.expectText("Problem z nowymi stawkami vat");
      pictures[t].push_back(cellLooks(session.captureStyled()));
      session.keys({"Enter"});
      run.expectText("Printer error code: 37");
      pictures[t].push_back(cellLooks(session.captureStyled()));
      session.keys({"Enter"});
      run.expectText(kMenu);
      run.quit();
    });
  atOnce(runs);

  const auto& expected = pictures[0];
  ASSERT_EQ(expected.size(), 3U);
  // The title in red, the light bar black on white.
  for (const char* look : {"Z 1/0", "1 0/7"})
    EXPECT_NE(std::find(expected[0].begin(), expected[0].end(), look), expected[0].end()) << look;
  for (std::size_t t = 1; t < terms.size(); ++t) {
    SCOPED_TRACE(terms[t]);
    ASSERT_EQ(pictures[t].size(), expected.size());
    for (std::size_t i = 0; i < pictures[t].size(); ++i) {
      SCOPED_TRACE("picture " + std::to_string(i));
      ASSERT_EQ(pictures[t][i].size(), expected[i].size());
      for (std::size_t c = 0; c < pictures[t][i].size(); ++c)
        ASSERT_EQ(pictures[t][i][c], expected[i][c]) << "cell " << c;
    }
  }
}

// The demo's printer thread must leave the stop signals to the program's own waits.
TEST_F(TaksorE2e, SignalsEndTheDemoThroughTheCleanUp) {
  struct Case {
    int signalNumber;
    const char* key;  // sent as a key instead of a signal, when given
  };
  const Case cases[] = {{SIGTERM, nullptr}, {SIGINT, "C-c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signalNumber);
    const std::string pidFile = tempPath("demo-pid");
    session_ = std::make_unique<TmuxSession>(
        observedRun(pidWrapper(pidFile) + taksorWith({"--demo", "1"})));
    ASSERT_TRUE(session_->started());
    expectText("COM = 1");
    if (c.key != nullptr) {
      session_->keys({c.key});
    } else {
      const auto pid = waitForFileLine(pidFile, 5s);
      ASSERT_TRUE(pid.has_value());
      ASSERT_EQ(::kill(std::stoi(*pid), c.signalNumber), 0);
    }
    expectText("exit=" + std::to_string(128 + c.signalNumber) + " tty=same");
    EXPECT_EQ(session_->capture().find("Zmiana stawek"), std::string::npos);
    std::remove(pidFile.c_str());
  }
}

// A printer that asks for OK on its display: row 24 tells the operator to look there and press
// OK, counting down, until OK is pressed on the printer's keypad; the change then goes through.
TEST_F(TaksorE2e, Row24AsksForOkAtThePrinterUntilItsKeypadConfirms) {
  test_support::TempFolder folder;
  const std::string keys = folder.file("keys");
  start({"--ask-ok", "--control", keys});
  choosePort1();
  test_support::KeypadClient keypad(keys);
  ASSERT_TRUE(keypad.connected());

  session_->keys({"2"});
  expectText("Zerknij na wyswietlacz drukarki i wcisnij tam OK (jeszcze 1", 3s);
  const std::string row = rowOf(session_->capture(), 24);
  EXPECT_EQ(row.find("Zerknij na wyswietlacz drukarki i wcisnij tam OK (jeszcze 1"), 0u) << row;
  EXPECT_NE(row.find(" s, Esc przerywa)"), std::string::npos) << row;
  EXPECT_EQ(keypad.ask("display"),
            "ZAPISAC STAWKI? A 23.00 B 8.00 C 0.00 D 5.00 E -- F -- G ZW (OK/C)");

  EXPECT_EQ(keypad.ask("ok"), "STAWKI ZAPISANE");
  expectText("Zaprogramowano nowe stawki vat", 3s);
  EXPECT_EQ(session_->capture().find("Zerknij"), std::string::npos)
      << "row 24 is put back when the wait ends";
  session_->keys({"Space"});
  expectText(kMenu);
  session_->keys({"3"});
  expectText("Stawka A:   23.0 %");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

// The demo's printer asks for OK on its display and presses it by itself two seconds later:
// the change waits for it with the bottom line counting down, then goes through.
TEST_F(TaksorE2e, DemoRunsOnTheBuiltInPrinter) {
  session_ = std::make_unique<TmuxSession>(observedRun(taksorWith({"--demo"})));
  ASSERT_TRUE(session_->started());
  expectText(kMenu);
  choosePort1();
  const auto pressed = std::chrono::steady_clock::now();
  session_->keys({"2"});
  expectText("Zerknij na wyswietlacz drukarki i wcisnij tam OK (jeszcze 1", 3s);
  expectText("Zaprogramowano nowe stawki vat");
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, 1900ms) << "the printer waited for OK";
  session_->keys({"Space"});
  expectText(kMenu);
  session_->keys({"3"});
  expectText("Stawka G:   zwolniona");
  EXPECT_NE(session_->capture().find("Stawka A:   23.0 %"), std::string::npos);
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

std::string rule(const std::string& corner, const std::string& line, int inside) {
  std::string text = corner;
  for (int i = 0; i < inside; ++i) text += line;
  return text + corner;
}

// The pane's row `row` (0-based).
std::string rowOf(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int r = 0; r < row && start != std::string::npos; ++r) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return screen.substr(start, screen.find('\n', start) - start);
}

std::string fileText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[512];
  for (ssize_t got = ::read(fd, chunk, sizeof chunk); got > 0;
       got = ::read(fd, chunk, sizeof chunk))
    text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

bool hasControlBytes(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return true;
  return false;
}

// Every way out gives the terminal back as it was, ends with the status of its kind, and leaves
// the port free at once: also for an unprivileged program, which an exclusive mode left behind
// would keep out.
TEST(TaksorWaysOut, EveryWayOutRestoresTheTerminalAndFreesThePort) {
  enum class How {
    kEscWaitingOutTheWindow,
    kKey,
    kSignal,
    kIgnoredSignal,
    kWindowClosed,
    kTerminalGone
  };
  struct Case {
    const char* name;
    How how;
    const char* key;
    int signalNumber;
    int status;
  };
  const Case cases[] = {
      // The one way out that waits out the closing window's second on the real clock; the
      // cases below run meanwhile.
      {"Esc in the menu", How::kEscWaitingOutTheWindow, "Escape", 0, 0},
      {"Ctrl+C", How::kKey, "C-c", 0, 128 + SIGINT},
      {"Ctrl+\\", How::kKey, "C-\\", 0, 128 + SIGQUIT},
      {"SIGTERM", How::kSignal, nullptr, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", How::kSignal, nullptr, SIGHUP, 128 + SIGHUP},
      {"SIGUSR1", How::kSignal, nullptr, SIGUSR1, 128 + SIGUSR1},
      {"SIGUSR2", How::kSignal, nullptr, SIGUSR2, 128 + SIGUSR2},
      {"SIGALRM", How::kSignal, nullptr, SIGALRM, 128 + SIGALRM},
      {"a real-time signal", How::kSignal, nullptr, SIGRTMIN + 1, 128 + SIGRTMIN + 1},
      // A write to a reader that has gone fails instead; the program goes on, Esc ends it
      // (and a key its closing window).
      {"SIGPIPE", How::kIgnoredSignal, nullptr, SIGPIPE, 0},
      // The program leads its terminal's session, as in a terminal window: the kernel hangs
      // it up and sends it the hang-up signal.
      {"terminal window closed", How::kWindowClosed, nullptr, 0, 128 + SIGHUP},
      // A shell that keeps the hang-up signal to itself: the program sees its input end, the
      // same ending.
      {"terminal gone, no signal", How::kTerminalGone, nullptr, 0, 128 + SIGHUP},
  };
  // The pane once the program has ended: its status, its screen gone, nothing on stderr.
  const auto expectEnded = [](const Case& c, const TmuxSession& session,
                              const std::string& errorFile) {
    std::string last;
    EXPECT_TRUE(session.waitFor(
        [&](const std::string& screen) {
          return screen.find("exit=" + std::to_string(c.status) + " tty=same") != std::string::npos;
        },
        5s, &last))
        << last;
    EXPECT_EQ(last.find("Zmiana stawek"), std::string::npos) << "the program's screen stays";
    EXPECT_FALSE(session.alternateScreen());
    EXPECT_EQ(fileText(errorFile), "");
  };
  // The case still in its closing window, looked at after the others.
  struct Waiting {
    const Case* c;
    std::unique_ptr<test_support::PtyPair> line;
    std::unique_ptr<TmuxSession> session;
    std::vector<std::string> files;  // the last one its stderr
  };
  std::optional<Waiting> waiting;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = std::make_unique<test_support::PtyPair>();
    ASSERT_TRUE(line->letAnyoneOpen());
    const std::string pidFile = tempPath("pid");
    const std::string statusFile = tempPath("status");
    const std::string errorFile = tempPath("stderr");
    const std::string program =
        pidWrapper(pidFile) + taksorOn(line->slavePath(), {"1"}) + " 2>" + errorFile;
    if (c.how == How::kWindowClosed) {
      std::vector<std::string> argv = {kTaksor};
      const auto arguments = unusedPortsMissing({"--com", "1=" + line->slavePath(), "1"});
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      OwnTerminal terminal(argv, errorFile);
      ASSERT_TRUE(terminal.started());
      // Its port shown, never probed before: a probe could hold the port at the moment the
      // program opens it.
      ASSERT_TRUE(terminal.waitForOutput("COM = 1", 5s)) << fileText(errorFile);
      ASSERT_EQ(openPortAsAnotherProgram(line->slavePath()), -4) << "the program holds its port";
      terminal.drain();
      terminal.close();
      EXPECT_EQ(terminal.exitStatus(5s), std::optional<int>(c.status))
          << "still running after the hang-up, or another ending";
      EXPECT_EQ(fileText(errorFile), "");
      EXPECT_EQ(openPortAsAnotherProgram(line->slavePath()), 0) << "the port is still held";
      std::remove(errorFile.c_str());
      continue;
    }
    std::string command;
    if (c.how == How::kTerminalGone) {
      command = "trap '' HUP; " + observedRun(program, statusFile);
    } else {
      command = observedRun(program);
    }
    auto session = std::make_unique<TmuxSession>(command);
    ASSERT_TRUE(session->started());
    ASSERT_TRUE(session->waitForText("COM = 1")) << session->capture();
    ASSERT_EQ(openPortAsAnotherProgram(line->slavePath()), -4) << "the program holds its port";
    const auto pidText = waitForFileLine(pidFile, 5s);
    ASSERT_TRUE(pidText.has_value());
    const pid_t pid = std::stoi(*pidText);
    const auto shell = session->panePid();

    switch (c.how) {
      case How::kEscWaitingOutTheWindow:
      case How::kKey:
      case How::kSignal:
      case How::kIgnoredSignal: {
        if (c.signalNumber != 0) {
          ASSERT_EQ(::kill(pid, c.signalNumber), 0);
        }
        if (c.key != nullptr) session->keys({c.key});
        if (c.how == How::kIgnoredSignal) {
          EXPECT_TRUE(session->leave()) << session->capture();
        }
        if (c.how == How::kEscWaitingOutTheWindow) {
          waiting =
              Waiting{&c, std::move(line), std::move(session), {pidFile, statusFile, errorFile}};
          continue;
        }
        expectEnded(c, *session, errorFile);
        break;
      }
      case How::kWindowClosed:
        break;
      case How::kTerminalGone: {
        session->killServer();
        const auto status = waitForFileLine(statusFile, 5s);
        if (shell) ::kill(*shell, SIGKILL);  // the shell's closing sleep outlives the terminal
        ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
        EXPECT_EQ(status->substr(0, status->find(' ')), "exit=" + std::to_string(c.status));
        EXPECT_EQ(fileText(errorFile), "");
        break;
      }
    }
    EXPECT_EQ(openPortAsAnotherProgram(line->slavePath()), 0) << "the port is still held";
    for (const auto& file : {pidFile, statusFile, errorFile}) std::remove(file.c_str());
  }
  ASSERT_TRUE(waiting.has_value());
  SCOPED_TRACE(waiting->c->name);
  expectEnded(*waiting->c, *waiting->session, waiting->files.back());
  EXPECT_EQ(openPortAsAnotherProgram(waiting->line->slavePath()), 0) << "the port is still held";
  for (const auto& file : waiting->files) std::remove(file.c_str());
}

// A stop that comes while the program waits up to 20 s for a silent printer ends that wait and
// the program at once, through the same clean-up.
TEST(TaksorWaysOut, StopDuringALongPrinterWaitEndsTheProgramAtOnce) {
  struct Case {
    const char* key;
    int signalNumber;
  };
  const Case cases[] = {{nullptr, SIGTERM}, {"C-c", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signalNumber);
    test_support::PtyPair line;  // never answers
    ASSERT_TRUE(line.letAnyoneOpen());
    const std::string pidFile = tempPath("pid");
    TmuxSession session(observedRun(pidWrapper(pidFile) + taksorOn(line.slavePath(), {"1"})));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForText("COM = 1")) << session.capture();
    session.keys({"2"});
    // The status query goes out last; then the program waits for the status byte.
    ASSERT_TRUE(line.receiveUntil('\x05', 5s).has_value()) << session.capture();
    const auto stopped = std::chrono::steady_clock::now();
    if (c.key != nullptr) {
      session.keys({c.key});
    } else {
      const auto pid = waitForFileLine(pidFile, 5s);
      ASSERT_TRUE(pid.has_value());
      ASSERT_EQ(::kill(std::stoi(*pid), c.signalNumber), 0);
    }
    std::string last;
    EXPECT_TRUE(session.waitFor(
        [&](const std::string& screen) {
          return screen.find("exit=" + std::to_string(128 + c.signalNumber) + " tty=same") !=
                 std::string::npos;
        },
        5s, &last))
        << last;
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    EXPECT_EQ(openPortAsAnotherProgram(line.slavePath()), 0);
    std::remove(pidFile.c_str());
  }
}

struct BadStart {
  std::vector<std::string> arguments;
  std::string named;  // in the one-line error
  int status;
  std::string term = "xterm-256color";
};

// Bad command lines, and a terminal the program cannot use: a one-line error, nothing drawn.
const std::vector<BadStart>& badStarts() {
  static const std::vector<BadStart> cases = {
      {{"--bogus"}, "'--bogus'", 2},
      {{"--com", "7=/dev/ttyS0"}, "'7=/dev/ttyS0'", 2},
      {{"--com", "1"}, "--com", 2},
      {{"--com"}, "--com", 2},
      {{"--read", "7"}, "'7'", 2},
      {{"--program", "mid"}, "'mid'", 2},
      {{"--\x1b[?1049h"}, "'--\\x1B[?1049h'", 2},
      {{"1"}, "cannot use the terminal type no-such-terminal", 1, "no-such-terminal"},
      {{"1"}, "cannot use the terminal type dumb: it cannot place the cursor", 1, "dumb"},
      {{"1"}, "cannot use the terminal type \\x1B[?1049h", 1, "\x1b[?1049h"},
  };
  return cases;
}

TEST(TaksorCommandLine, BadStartsReportOneLineAndTouchNoTerminal) {
  for (const auto& c : badStarts()) {
    if (c.status != 2) continue;  // needs a terminal
    SCOPED_TRACE(c.named);        // printable, unlike some arguments
    std::vector<std::string> argv = {kTaksor};
    const auto arguments = unusedPortsMissing(c.arguments);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Finished run = runToEnd(argv, 10s);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors.find("taksor: "), 0u) << run.errors;
    EXPECT_NE(run.errors.substr(0, run.errors.find('\n')).find(c.named), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("\nUsage: taksor"), std::string::npos) << run.errors;
    EXPECT_FALSE(hasControlBytes(run.errors)) << run.errors;
    EXPECT_TRUE(run.output.empty()) << "nothing on stdout: " << run.output;
  }
  // No terminal to draw on: a fatal error, reported on stderr.
  std::vector<std::string> bare = {kTaksor};
  const auto unmapped = unusedPortsMissing({});
  bare.insert(bare.end(), unmapped.begin(), unmapped.end());
  const Finished noTerminal = runToEnd(bare, 10s);
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_EQ(noTerminal.errors, "taksor: standard input and output must be a terminal\n");
  EXPECT_TRUE(noTerminal.output.empty());

  const Finished help = runToEnd({kTaksor, "--help"}, 10s);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.find("Usage: taksor"), 0u);
  EXPECT_FALSE(hasControlBytes(help.output));
  const Finished version = runToEnd({kTaksor, "--version"}, 10s);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.find("taksor "), 0u);
}

// The same in a terminal: its settings, its screen and what was on it stay as they were.
TEST(TaksorCommandLine, BadStartsLeaveTheTerminalAlone) {
  std::vector<std::function<void()>> runs;  // a pane each, all at once
  for (const auto& c : badStarts())
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.named);
      const std::string program = taksorWith(c.arguments);
      TerminalSetup setup;
      setup.term = c.term;
      TmuxSession session(observedRun("echo earlier output; " + program), setup);
      ASSERT_TRUE(session.started());
      std::string last;
      EXPECT_TRUE(session.waitFor(
          [&](const std::string& screen) {
            return screen.find("exit=" + std::to_string(c.status) + " tty=same") !=
                   std::string::npos;
          },
          5s, &last))
          << last;
      EXPECT_EQ(last.find("earlier output\ntaksor: "), 0u) << last;
      EXPECT_NE(rowOf(last, 1).find(c.named), std::string::npos) << last;
      EXPECT_FALSE(session.alternateScreen());
    });
  atOnce(runs);
}

// Only the first plain argument counts, and only 1 to 4 opens a port; anything else opens
// nothing, port 1 stands and the program runs. Arguments with one dash are plain ones.
TEST(TaksorCommandLine, PortThatIsNoPortOpensNothingAndPort1Stands) {
  struct Case {
    std::vector<std::string> arguments;
    bool opened;
  };
  const Case cases[] = {
      {{"0"}, false},  {{"9"}, false},  {{"abc", "1"}, false},
      {{"-1"}, false}, {{"-x"}, false}, {{"1", "3", "-x"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " ..." : ""));
    test_support::PtyPair line;
    ASSERT_TRUE(line.letAnyoneOpen());
    TmuxSession session(observedRun(taksorOn(line.slavePath(), c.arguments)));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
    if (c.opened) {
      EXPECT_NE(session.capture().find("COM = 1"), std::string::npos) << session.capture();
      EXPECT_EQ(openPortAsAnotherProgram(line.slavePath()), -4) << "COM1 is open";
      ASSERT_TRUE(session.leave()) << session.capture();
      EXPECT_TRUE(session.waitForText("exit=0 tty=same")) << session.capture();
      continue;
    }
    EXPECT_EQ(session.capture().find("COM = "), std::string::npos);
    EXPECT_EQ(openPortAsAnotherProgram(line.slavePath()), 0) << "the port was opened";
    session.keys({"1"});
    ASSERT_TRUE(session.waitForText("wybierz COM")) << session.capture();
    EXPECT_NE(session.capture().find("COM = 1"), std::string::npos) << "port 1 stands";
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitFor(portOneChosen, 5s)) << session.capture();
    EXPECT_EQ(openPortAsAnotherProgram(line.slavePath()), -4) << "COM1 is open now";
    ASSERT_TRUE(session.leave()) << session.capture();
    EXPECT_TRUE(session.waitForText("exit=0 tty=same")) << session.capture();
  }
}

// A resize during the rate list: a notice while the terminal is too small, the whole picture
// again once it is big enough, and the list still answers its key.
TEST_F(TaksorE2e, ResizeDuringAnActionRedrawsAndTheActionGoesOn) {
  start({}, {"1"});
  expectText("COM = 1");
  session_->keys({"3"});
  expectText("Stawka G:   zwolniona");
  const std::string before = session_->capture();

  session_->resize(100, 30);
  std::string wide;
  // The redraw is seen as it goes: wait for all of it, then say which rows differ.
  const auto wholePicture = [&](const std::string& screen) {
    for (int row = 0; row < 25; ++row)
      if (rowOf(screen, row) != rowOf(before, row)) return false;
    return true;
  };
  EXPECT_TRUE(session_->waitFor(wholePicture, 5s, &wide));
  for (int row = 0; row < 25; ++row) EXPECT_EQ(rowOf(wide, row), rowOf(before, row)) << row;

  session_->resize(60, 20);
  expectText("Za male okno terminala: 60x20.");
  EXPECT_EQ(session_->capture().find("Stawka"), std::string::npos);
  session_->resize(80, 25);
  std::string back;
  EXPECT_TRUE(session_->waitFor(
      [](const std::string& screen) { return screen.find("Stawka G") != std::string::npos; }, 5s,
      &back));
  EXPECT_EQ(back, before) << "not the same picture after the resize";

  session_->keys({"Space"});
  expectText(kMenu);
  EXPECT_EQ(session_->capture().find("Stawki vat"), std::string::npos);
  quit();
}

// Started too small: the notice, and Esc still ends the program; grown: the menu.
TEST(TaksorTerminal, TooSmallShowsANoticeAndStillAnswersEsc) {
  TerminalSetup small;
  small.cols = 70;
  small.rows = 20;
  TmuxSession session(observedRun(taksorWith()), small);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitForText("Za male okno terminala: 70x20.")) << session.capture();
  EXPECT_NE(session.capture().find("Potrzeba co najmniej 80x25."), std::string::npos);
  EXPECT_EQ(session.capture().find("Pomoc"), std::string::npos);
  session.resize(80, 25);
  ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
  session.resize(79, 25);
  ASSERT_TRUE(session.waitForText("Za male okno terminala: 79x25.")) << session.capture();
  // Behind the notice, keys other than Esc do nothing: 5 would open the help for 30 s, which
  // the two Escs would only leave. The second ends the closing window behind the notice.
  session.keys({"5"});
  session.keys({"Escape"});
  session.keys({"Escape"});
  EXPECT_TRUE(session.waitForText("exit=0 tty=same", 3s)) << session.capture();
}

// The program without a port in a pane whose TERM is `term`, once its menu is drawn; none
// when the menu did not come.
std::unique_ptr<TmuxSession> menuUnder(const std::string& term) {
  TerminalSetup setup;
  setup.term = term;
  auto session = std::make_unique<TmuxSession>(observedRun(taksorWith()), setup);
  if (!session->started() || !session->waitForText(kMenu)) return nullptr;
  return session;
}

// A move of the light bar writes only the cells that changed, and they look as the whole
// picture drawn again does, on 256 colours (xterm-256color), without colours (vt100, its
// strings padded), and where the bottom right cell would scroll the screen (ansi: written by
// insertion). The terminals at once: each waits for tmux to let a second resize through.
TEST(TaksorTerminal, AMoveLooksAsTheWholePictureDrawnAgain) {
  std::vector<std::function<void()>> runs;
  for (const char* term : {"xterm-256color", "vt100", "ansi"})
    runs.emplace_back([term] {
      SCOPED_TRACE(term);
      TerminalSetup setup;
      setup.term = term;
      TmuxSession session(observedRun(taksorWith()), setup);
      ASSERT_TRUE(session.started());
      ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
      const std::string first = session.captureStyled();
      session.keys({"Down"});
      std::string moved;
      ASSERT_TRUE(session.waitForStyled([&](const std::string& styled) { return styled != first; },
                                        5s, &moved));
      // The notice hides the picture, so the one after it is drawn whole.
      session.resize(70, 20);
      ASSERT_TRUE(session.waitForText("Za male okno terminala: 70x20.")) << session.capture();
      session.resize(80, 25);
      std::string whole;
      EXPECT_TRUE(session.waitForStyled([&](const std::string& styled) { return styled == moved; },
                                        5s, &whole))
          << "moved:\n"
          << moved << "\nwhole:\n"
          << whole;
      session.keys({"Up"});
      std::string back;
      EXPECT_TRUE(session.waitForStyled([&](const std::string& styled) { return styled == first; },
                                        5s, &back))
          << "first:\n"
          << first << "\nback:\n"
          << back;
      ASSERT_TRUE(session.leave()) << session.capture();
      EXPECT_TRUE(session.waitForText("exit=0 tty=same", 3s)) << session.capture();
    });
  atOnce(runs);
}

// Only a lone Esc is Esc: Alt+a, F1 and Ctrl+End (which vt100 does not name) are read whole
// and do nothing.
TEST(TaksorTerminal, EscapeSequencesThatNameNoKeyAreIgnored) {
  const auto pane = menuUnder("vt100");
  ASSERT_NE(pane, nullptr) << "no menu under vt100";
  const TmuxSession& session = *pane;
  session.keys({"M-a", "F1", "C-End"});
  session.keys({"5"});
  EXPECT_TRUE(session.waitForText("1. Ustalic do którego COMu")) << session.capture();
  session.keys({"Space"});
  ASSERT_TRUE(session.waitForText("Sprzedaz i serwis")) << session.capture();
  session.keys({"Space"});
  ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
  ASSERT_TRUE(session.leave()) << session.capture();
  EXPECT_TRUE(session.waitForText("exit=0 tty=same")) << session.capture();
}

// tmux sends ESC [ 1 ~ and ESC [ 4 ~ for Home and End, which neither the xterm entry (ESC O H)
// nor vt100's (no Home at all) names: they still move the light bar.
TEST(TaksorTerminal, HomeAndEndMoveTheBarWhateverTheTerminalTypeNames) {
  std::vector<std::function<void()>> runs;  // a pane each, both at once
  for (const char* term : {"xterm-256color", "vt100"})
    runs.emplace_back([term] {
      SCOPED_TRACE(term);
      const auto pane = menuUnder(term);
      ASSERT_NE(pane, nullptr) << "no menu under " << term;
      const TmuxSession& session = *pane;
      session.keys({"End", "Enter"});
      ASSERT_TRUE(session.waitForText("1. Ustalic do którego COMu")) << session.capture();
      session.keys({"Space"});
      ASSERT_TRUE(session.waitForText("Sprzedaz i serwis")) << session.capture();
      session.keys({"Space"});
      ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
      session.keys({"Home", "Enter"});
      ASSERT_TRUE(session.waitForText("wybierz COM")) << session.capture();
      session.keys({"Escape"});
      ASSERT_TRUE(session.waitFor(
          [](const std::string& screen) { return screen.find("wybierz COM") == std::string::npos; },
          5s))
          << session.capture();
      ASSERT_TRUE(session.leave()) << session.capture();
      EXPECT_TRUE(session.waitForText("exit=0 tty=same")) << session.capture();
    });
  atOnce(runs);
}

// Under the C locale letters and lines come as ASCII, never as bytes the terminal garbles.
TEST_F(TaksorE2e, NonUtf8TerminalGetsAsciiLettersAndLines) {
  TerminalSetup ascii;
  ascii.locale = "C";
  start({}, {"1"}, "", ascii);
  expectText("COM = 1");
  const std::string menu = session_->capture();
  EXPECT_EQ(rowOf(menu, 3), rule("+", "-", 46)) << menu;
  EXPECT_EQ(rowOf(menu, 7), rule("|", "-", 46)) << menu;
  EXPECT_EQ(rowOf(menu, 5).substr(0, 48), "|2. Programowanie nowych stawek vat 23, 8, 0, 5|");
  session_->keys({"3"});
  expectText("Stawka E:   nie uzywana");
  session_->keys({"Space"});
  session_->keys({"5"});
  expectText("1. Ustalic do ktorego COMu jest wpieta drukarka fiskalna");
  expectText("wcisnac F3. Tam bedzie napisane");
  for (const char ch : session_->capture())
    EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << session_->capture();
  session_->keys({"Space"});
  expectText("Sprzedaz i serwis kas fiskalnych");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

// Whether process `pid` has a descriptor open on the device `device` (by number: the name of
// a pty whose master closed reads "... (deleted)").
bool holds(pid_t pid, dev_t device) {
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
      return true;
  }
  return false;
}

// The processor time that process `pid` has used so far, in seconds; none once it is gone.
std::optional<double> cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The fields after the name, which may hold anything but ends at the last ')': state is
  // the 3rd field, user and system time (in clock ticks) the 14th and 15th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  double user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The printer's line hangs up while the menu waits for a key (an adapter pulled: the pty's
// master closed): the program lets go of it at once, before any key, so a replugged adapter
// could keep its name. Before, a byte the program did not ask for comes on the line: the idle
// menu, which watches the line for a hang-up and never for data, sleeps on. COM1 is a
// symlink, as a by-id name is, pointed then at a new printer: the next rate action, or the
// same port number confirmed, reaches it at the first try.
TEST(TaksorIdleHangUp, TheLineIsLetGoAtOnceAndTheNextActionWorksFirstTime) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // once the new printer is in
  } cases[] = {{"the next rate action", {"3"}},
               {"the same port number confirmed", {"1", "1", "3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = std::make_unique<test_support::PtyPair>();
    ASSERT_TRUE(first->letAnyoneOpen());
    const std::string slave = first->slavePath();
    const std::string link = tempPath("usb");
    std::filesystem::create_symlink(slave, link);
    const std::string pidFile = tempPath("pid");
    TmuxSession session(observedRun(pidWrapper(pidFile) + taksorOn(link, {"1"})));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForText("COM = 1")) << session.capture();
    const auto pidText = waitForFileLine(pidFile, 5s);
    ASSERT_TRUE(pidText.has_value());
    const pid_t pid = std::stoi(*pidText);
    struct stat port {};
    ASSERT_EQ(::stat(slave.c_str(), &port), 0);
    ASSERT_TRUE(holds(pid, port.st_rdev)) << "the program does not hold its port";

    ASSERT_TRUE(first->deliver("\x06"));
    const auto before = cpuSeconds(pid);
    ASSERT_TRUE(before.has_value());
    // A program woken by the byte over and over has used a tenth of a second well within
    // the half second given; an idle one has used nothing.
    const auto watched = std::chrono::steady_clock::now() + 500ms;
    std::optional<double> used;
    do {
      std::this_thread::sleep_for(10ms);  // the polling interval, within the deadline
      const auto now = cpuSeconds(pid);
      used = now ? std::optional<double>(*now - *before) : std::nullopt;
    } while (used && *used < 0.1 && std::chrono::steady_clock::now() < watched);
    ASSERT_TRUE(used.has_value()) << "the program ended";
    EXPECT_LT(*used, 0.1) << "an unasked byte on the idle line keeps waking the program";

    first.reset();  // the master closes
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (holds(pid, port.st_rdev) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);  // the polling interval, within the deadline
    EXPECT_FALSE(holds(pid, port.st_rdev))
        << "the hung-up line is still held while the menu is idle";

    const auto printer =
        std::make_unique<ChildProcess>(std::vector<std::string>{kEmulator, "--pty"});
    const auto another = printer->firstLine(5s);
    ASSERT_TRUE(another.has_value());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(*another, link);
    if (c.keys.size() > 1) {
      session.keys({c.keys[0]});
      ASSERT_TRUE(session.waitForText("wybierz COM")) << session.capture();
      session.keys({c.keys[1]});
      ASSERT_TRUE(session.waitFor(portOneChosen, 5s)) << session.capture();
    }
    session.keys({c.keys.back()});
    std::string last;
    EXPECT_TRUE(session.waitFor(
        [](const std::string& screen) {
          return screen.find("Stawka A:   22.0 %") != std::string::npos ||
                 screen.find("Nie moge odczytac") != std::string::npos;
        },
        5s, &last));
    EXPECT_NE(last.find("Stawka A:   22.0 %"), std::string::npos) << last;
    session.keys({"Space"});
    ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
    ASSERT_TRUE(session.leave()) << session.capture();
    EXPECT_TRUE(session.waitForText("exit=0 tty=same")) << session.capture();
    std::filesystem::remove(link);
    std::remove(pidFile.c_str());
  }
}

// The program's own terminal as COM1: refused, so no packet lands on the screen and no key is
// taken for the printer's answer; the reason is shown.
TEST(TaksorOwnTerminal, IsRefusedAsThePrinterPortWithItsReason) {
  for (const std::string device : {"/dev/tty", "OWN"}) {
    SCOPED_TRACE(device);
    // "OWN": the pane's own terminal by its name, as the shell finds it.
    const std::string program = device == "OWN"
                                    ? taksorWith({"--com", "1=/dev/null"}) + " --com \"1=$(tty)\""
                                    : taksorWith({"--com", "1=" + device});
    TmuxSession session(observedRun(program));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
    session.keys({"1"});
    ASSERT_TRUE(session.waitForText("wybierz COM")) << session.capture();
    session.keys({"1"});
    ASSERT_TRUE(session.waitFor(portOneChosen, 5s)) << session.capture();
    session.keys({"2"});
    ASSERT_TRUE(session.waitForText("Problem z nowymi stawkami vat")) << session.capture();
    EXPECT_EQ(session.capture().find("P1#e"), std::string::npos) << session.capture();
    session.keys({"Enter"});
    EXPECT_TRUE(session.waitForText("Printer error code: port jest terminalem tego programu"))
        << session.capture();
    session.keys({"Enter"});
    ASSERT_TRUE(session.waitForText(kMenu)) << session.capture();
    EXPECT_EQ(session.capture().find("Zaprogramowano"), std::string::npos);
    ASSERT_TRUE(session.leave()) << session.capture();
    EXPECT_TRUE(session.waitForText("exit=0 tty=same")) << session.capture();
  }
}

}  // namespace
}  // namespace app::e2e
