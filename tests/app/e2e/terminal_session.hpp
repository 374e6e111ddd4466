#pragma once
// The real programs under a real terminal: a child process with its output on a pipe (the
// emulator), and a tmux server of its own with one 80x25 pane (the operator program).
// Every wait polls for a condition until a deadline.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/unique_fd.hpp"
#include "tests/support/temp_folder.hpp"

namespace app::e2e {

using namespace std::chrono_literals;

// Runs `argv` with stdout on a pipe; the destructor ends it (SIGTERM) and reaps it.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of its output, without the newline; none when it did not come in time.
  std::optional<std::string> firstLine(std::chrono::milliseconds deadline);
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// What a run of a program gave: exit status and its standard error.
struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string errors;
  std::string output;
};
Finished runToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds deadline);

// Opens `path` as COM1 through the serial module in a child process that runs as an
// unprivileged user when this one is root, and closes it again. CPOPEN's result: 0 when the
// port was free, -4 while another program holds it or left it exclusive.
int openPortAsAnotherProgram(const std::string& path);

struct TerminalSetup {
  int cols = 80;
  int rows = 25;
  std::string locale = "C.UTF-8";
  std::string term = "xterm-256color";
};

class TmuxSession {
 public:
  // Starts a detached tmux server with one pane (80x25 unless `setup` says otherwise) running
  // `command` through sh, under the setup's locale (LANG and LC_ALL) and TERM, with
  // XDG_STATE_HOME in a folder of the session's own (stateHome): audit records go there.
  explicit TmuxSession(const std::string& command, const TerminalSetup& setup = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  const std::string& stateHome() const { return stateHome_.path(); }
  std::string capture() const;  // the pane's text, UTF-8, one line per row
  // The same with the cells' attributes as escape sequences (tmux writes them as SGR).
  std::string captureStyled() const;
  // Looks at the pane each time the program writes to it, until `done` holds for its text;
  // returns the last text seen either way.
  bool waitFor(const std::function<bool(const std::string&)>& done,
               std::chrono::milliseconds deadline, std::string* last = nullptr) const;
  bool waitForText(const std::string& text, std::chrono::milliseconds deadline = 5s) const;
  // The same for the styled text (captureStyled).
  bool waitForStyled(const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds deadline, std::string* last = nullptr) const;
  void keys(const std::vector<std::string>& keyNames) const;  // tmux key names: "Escape", "2"
  // The process id of the pane's shell.
  std::optional<pid_t> panePid() const;
  std::optional<pid_t> serverPid() const;
  void resize(int cols, int rows) const;
  // True while the pane shows its alternate screen.
  bool alternateScreen() const;
  // Closes every pane's terminal, as when the terminal window is closed.
  void killServer() const;
  // Ends the program from its menu, as Esc does, without waiting out the second of its
  // closing window: the key that closes the window goes once the window is seen. For tests
  // that are not about that window.
  bool leave() const;

 private:
  std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;

  bool waitForCapture(bool styled, const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds deadline, std::string* last) const;
  // Waits until the pane has had output since the last call, or `limit` has passed.
  void awaitOutput(std::chrono::milliseconds limit) const;

  test_support::TempFolder stateHome_{"taksor-e2e-state-"};
  // What the pane's program writes, copied by tmux (pipe-pane) into a FIFO read here.
  runtime::UniqueFd output_;
  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
};

// A shell command that runs `program` (already quoted), then writes "exit=N" and whether the
// terminal settings came back as they were ("tty=same" or "tty=changed"), and stays. With a
// `statusFile`, the line goes there too, for a terminal that may be gone by then.
std::string observedRun(const std::string& program, const std::string& statusFile = "");

// Waits for the process `pid` to end; false at the deadline. For a child, *status gets what
// waitpid says of it.
bool waitForExit(pid_t pid, std::chrono::milliseconds deadline, int* status = nullptr);

// A program that leads its own session on a terminal of this process's making (80x25, UTF-8),
// its standard error in a file: closing the terminal is closing its window. Its audit records
// go to a folder of its own (XDG_STATE_HOME).
class OwnTerminal {
 public:
  OwnTerminal(const std::vector<std::string>& argv, const std::string& errorFile);
  ~OwnTerminal();
  OwnTerminal(const OwnTerminal&) = delete;
  OwnTerminal& operator=(const OwnTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads away what the program drew, so that it never waits to draw more.
  void drain();
  // Reads what the program draws until `text` is among it; false at the deadline or when the
  // terminal has ended.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds deadline);
  // Closes the terminal: the kernel hangs up the program's session.
  void close();
  // The program's exit status once it has ended (minus the signal's number when a signal
  // killed it); none at the deadline.
  std::optional<int> exitStatus(std::chrono::milliseconds deadline);

 private:
  test_support::TempFolder stateHome_{"taksor-e2e-state-"};
  pid_t pid_ = -1;
  runtime::UniqueFd master_;
  std::string output_;  // what the program drew since the last text waited for
};

// The first line of a file, once it has one; none at the deadline.
std::optional<std::string> waitForFileLine(const std::string& path,
                                           std::chrono::milliseconds deadline);

// Quotes one word for sh.
std::string shellQuote(const std::string& word);
// The words quoted for sh, each after a space.
std::string shellWords(const std::vector<std::string>& words);

// `arguments` of the operator program after a mapping (--com N=PATH) of every COM number they
// neither map nor leave to the demo's printer to a path that does not exist: whatever a run
// comes to open, it can never reach this machine's own ports, nor a port that this machine's
// configuration files name.
std::vector<std::string> unusedPortsMissing(const std::vector<std::string>& arguments);

}  // namespace app::e2e
