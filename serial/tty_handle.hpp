#pragma once
// An open, locked tty and the settings it had before we touched it.
//
//   open(path, checks)  asks `checks` (when given) before the open: the system's inspection
//               refuses what belongs to someone else (the own terminal, the console, another
//               session's terminal, a port another program holds) before anything is opened.
//               Then opens without becoming the controlling terminal and without waiting for
//               carrier; checks that it is a tty and asks `checks` about the device the kernel
//               opened; then takes the lock (flock, exclusive mode): all before anything is
//               changed or sent. Gives errorNumber 0, or why not: ENOENT, EACCES, ENOTTY for a
//               file that is no tty, EBUSY or EWOULDBLOCK when another program holds the port
//               (with the holder when the checks can tell), or what the checks refused.
//   close()     puts the original settings back, leaves exclusive mode, unlocks and closes.
//               Never waits for output. Also run by the destructor.

#include <termios.h>

#include <string>

#include "runtime/unique_fd.hpp"
#include "serial/open_checks.hpp"
#include "serial/open_failure.hpp"

namespace serial {

class TtyHandle {
 public:
  TtyHandle() = default;
  ~TtyHandle() { close(); }
  TtyHandle(TtyHandle&&) noexcept = default;
  TtyHandle& operator=(TtyHandle&& other) noexcept;
  TtyHandle(const TtyHandle&) = delete;
  TtyHandle& operator=(const TtyHandle&) = delete;

  OpenFailure open(const std::string& path, const OpenChecks* checks = nullptr);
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
