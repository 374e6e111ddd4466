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

class TmuxSession {
 public:
  // Starts a detached tmux server with an 80x25 pane running `command` through sh, under
  // LANG=C.UTF-8 and TERM=xterm-256color.
  explicit TmuxSession(const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  std::string capture() const;  // the pane's text, UTF-8, one line per row
  // Polls the pane until `done` holds for its text; returns the last text seen either way.
  bool waitFor(const std::function<bool(const std::string&)>& done,
               std::chrono::milliseconds deadline, std::string* last = nullptr) const;
  bool waitForText(const std::string& text, std::chrono::milliseconds deadline = 5s) const;
  void keys(const std::vector<std::string>& keyNames) const;  // tmux key names: "Escape", "2"
  // The process id of the pane's shell.
  std::optional<pid_t> panePid() const;

 private:
  std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;

  std::string socket_;
  bool started_ = false;
};

// A shell command that runs `program` (already quoted), then writes "exit=N" and whether the
// terminal settings came back as they were ("tty=same" or "tty=changed"), and stays.
std::string observedRun(const std::string& program);

// Quotes one word for sh.
std::string shellQuote(const std::string& word);

}  // namespace app::e2e
