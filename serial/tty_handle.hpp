#pragma once
// An open, locked tty and the settings it had before we touched it.
//
//   open(path, roots)  refuses the program's own terminal (before opening it when the node
//               shows it, else right after), opens without becoming the controlling terminal
//               and without waiting for carrier, checks that it is a tty, refuses a port that
//               is busy (a live lock file, or another process with a real serial device open),
//               then takes the lock (flock, exclusive mode): all before anything is changed or
//               sent. Gives errorNumber 0, or why not: ENOENT, EACCES, ENOTTY for a file that
//               is no tty, EBUSY or EWOULDBLOCK when another program holds the port (with the
//               holder when it can be found), EBUSY with ownTerminal.
//   close()     puts the original settings back, leaves exclusive mode, unlocks and closes.
//               Never waits for output. Also run by the destructor.

#include <termios.h>

#include <string>

#include "runtime/unique_fd.hpp"
#include "serial/open_failure.hpp"
#include "serial/port_holder.hpp"

namespace serial {

class TtyHandle {
 public:
  TtyHandle() = default;
  ~TtyHandle() { close(); }
  TtyHandle(TtyHandle&&) noexcept = default;
  TtyHandle& operator=(TtyHandle&& other) noexcept;
  TtyHandle(const TtyHandle&) = delete;
  TtyHandle& operator=(const TtyHandle&) = delete;

  OpenFailure open(const std::string& path, const HolderRoots& roots);
  void close() noexcept;

  bool isOpen() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const termios& original() const { return original_; }

 private:
  runtime::UniqueFd fd_;
  termios original_{};
  bool exclusive_ = false;
};

}  // namespace serial
