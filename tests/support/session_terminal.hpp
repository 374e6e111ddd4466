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

// The same in a /dev/pts instance of its own, as a container's shell has it: a child in a
// mount namespace of its own mounts a new devpts instance and makes pseudo-terminals there
// until one has the number `number`, then takes that one as its session's terminal. Its
// device number is the one /dev/pts/<number> has here, though it is another tty.
class SessionInOtherPtsInstance {
 public:
  // Throws std::runtime_error when the child could not (no privilege for the namespace or the
  // mount, no such number); the message says which step failed.
  SessionInOtherPtsInstance(unsigned number, const std::string& name);
  ~SessionInOtherPtsInstance();
  SessionInOtherPtsInstance(const SessionInOtherPtsInstance&) = delete;
  SessionInOtherPtsInstance& operator=(const SessionInOtherPtsInstance&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  runtime::UniqueFd release_;
  std::string dir_;  // where the child mounted its instance
};

}  // namespace test_support
