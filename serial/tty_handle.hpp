#pragma once
// An open, locked tty and the settings it had before we touched it.
//
//   open(path)  opens without becoming the controlling terminal and without waiting for
//               carrier, checks that it is a tty, then takes the lock (flock, exclusive mode):
//               all before anything is changed or sent. 0, or the errno of the failed step
//               (ENOENT, EACCES, ENOTTY for a file that is no tty, EWOULDBLOCK or EBUSY
//               when another open file holds the port).
//   close()     puts the original settings back, leaves exclusive mode, unlocks and closes.
//               Never waits for output. Also run by the destructor.

#include <termios.h>

#include <string>

#include "runtime/unique_fd.hpp"

namespace serial {

class TtyHandle {
 public:
  TtyHandle() = default;
  ~TtyHandle() { close(); }
  TtyHandle(TtyHandle&&) noexcept = default;
  TtyHandle& operator=(TtyHandle&& other) noexcept;
  TtyHandle(const TtyHandle&) = delete;
  TtyHandle& operator=(const TtyHandle&) = delete;

  int open(const std::string& path);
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
