#pragma once
// A process whose controlling terminal is a given tty, as a shell's in a terminal window: a
// child in a session of its own that took the tty as its terminal and waits, reading
// nothing from it, until the object goes (then it ends; a child that does not is killed).

#include <sys/types.h>

#include <string>

#include "runtime/unique_fd.hpp"

namespace test_support {

class SessionOnTerminal {
 public:
  // `name`: the process's name as /proc shows it (15 characters at most). Throws
  // std::runtime_error when the child could not take the terminal.
  SessionOnTerminal(const std::string& tty, const std::string& name);
  ~SessionOnTerminal();
  SessionOnTerminal(const SessionOnTerminal&) = delete;
  SessionOnTerminal& operator=(const SessionOnTerminal&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  runtime::UniqueFd release_;  // closing it ends the child
};

}  // namespace test_support
