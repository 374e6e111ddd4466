// The real program in a real terminal (tmux, 80x25) against the emulated printer on a pty.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "tests/app/e2e/terminal_session.hpp"

namespace app::e2e {
namespace {

const std::string kTaksor = TAKSOR_BINARY;
const std::string kEmulator = EMULATOR_BINARY;

const std::string kMenu = "5. Pomoc";
const std::string kEnded = "exit=";

class TaksorE2e : public ::testing::Test {
 protected:
  // Starts the emulator with `faults`, then taksor on it as COM1 (after `arguments`).
  void start(const std::vector<std::string>& faults, const std::vector<std::string>& arguments = {},
             const std::string& wrapper = "") {
    std::vector<std::string> argv = {kEmulator, "--pty"};
    argv.insert(argv.end(), faults.begin(), faults.end());
    emulator_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(emulator_->started());
    const auto slave = emulator_->firstLine(5s);
    ASSERT_TRUE(slave.has_value()) << "the emulator did not say its pty";
    std::string program = shellQuote(kTaksor) + " --com " + shellQuote("1=" + *slave);
    for (const auto& a : arguments) program += " " + shellQuote(a);
    if (!wrapper.empty()) program = wrapper + program;
    session_ = std::make_unique<TmuxSession>(observedRun(program));
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->waitForText(kMenu)) << session_->capture();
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
    expectText("COM = 1");
  }

  // Esc to the end: the program is gone and the terminal is as it was.
  void quit() {
    session_->keys({"Escape"});
    expectText("exit=0 tty=same");
    EXPECT_EQ(session_->capture().find("Zmiana stawek"), std::string::npos)
        << "the program's screen is left on the terminal";
  }

  std::unique_ptr<ChildProcess> emulator_;
  std::unique_ptr<TmuxSession> session_;
};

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
  expectText("wybierz COM");  // by the queued Enter, without a key
  session_->keys({"1"});
  expectText("COM = 1");
  session_->keys({"3"});
  expectText("Stawka A:   22.0 %");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

// The one test that waits out the library's real time-outs (two exchanges of 20 s).
TEST_F(TaksorE2e, SilentPrinterIsReportedAsACommunicationProblem) {
  start({"--silent"});
  choosePort1();
  session_->keys({"2"});
  expectText("Problem z nowymi stawkami vat", 60s);
  session_->keys({"Enter"});
  expectText("Problem z komunikacja");
  session_->keys({"Enter"});
  expectText(kMenu);
  quit();
}

TEST_F(TaksorE2e, SignalsEndTheProgramThroughTheCleanUp) {
  struct Case {
    int signalNumber;
    const char* key;  // sent as a key instead of a signal, when given
  };
  const Case cases[] = {{SIGTERM, nullptr}, {SIGHUP, nullptr}, {SIGINT, "C-c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signalNumber);
    const std::string pidFile =
        ::testing::TempDir() + "taksor-e2e-pid-" + std::to_string(::getpid());
    start({}, {"1"}, "sh -c 'echo $$ > " + pidFile + "; exec \"$0\" \"$@\"' ");
    expectText("COM = 1");
    if (c.key != nullptr) {
      session_->keys({c.key});
    } else {
      std::ifstream in(pidFile);
      pid_t pid = 0;
      in >> pid;
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, c.signalNumber), 0);
    }
    expectText("exit=" + std::to_string(128 + c.signalNumber) + " tty=same");
    EXPECT_EQ(session_->capture().find("Zmiana stawek"), std::string::npos);
    std::remove(pidFile.c_str());
  }
}

TEST_F(TaksorE2e, DemoRunsOnTheBuiltInPrinter) {
  session_ = std::make_unique<TmuxSession>(observedRun(shellQuote(kTaksor) + " --demo"));
  ASSERT_TRUE(session_->started());
  expectText(kMenu);
  choosePort1();
  session_->keys({"3"});
  expectText("Stawka G:   zwolniona");
  session_->keys({"Space"});
  expectText(kMenu);
  quit();
}

TEST(TaksorCommandLine, MalformedArgumentsExitWith2AndTheUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus"}, {"--com", "9=/dev/null"}, {"--com"}}) {
    std::vector<std::string> argv = {kTaksor};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Finished run = runToEnd(argv, 10s);
    EXPECT_EQ(run.status, 2) << arguments[0];
    EXPECT_NE(run.errors.find(arguments.size() > 1 ? arguments[1] : arguments[0]),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("Usage: taksor"), std::string::npos);
    EXPECT_TRUE(run.output.empty()) << "nothing drawn: " << run.output;
  }
  // No terminal to draw on: a fatal error, reported on stderr.
  const Finished noTerminal = runToEnd({kTaksor}, 10s);
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_NE(noTerminal.errors.find("taksor: "), std::string::npos);
  EXPECT_TRUE(noTerminal.output.empty());

  const Finished help = runToEnd({kTaksor, "--help"}, 10s);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: taksor"), std::string::npos);
  const Finished version = runToEnd({kTaksor, "--version"}, 10s);
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.output.find("taksor "), std::string::npos);
}

}  // namespace
}  // namespace app::e2e
