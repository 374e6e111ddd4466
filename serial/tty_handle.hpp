#pragma once
// An open, locked tty and the settings it had before we touched it.
//
//   open(path, roots)  refuses, before opening: a pseudo-terminal's master side (ENOTTY);
//               the program's own terminal, the kernel's console (/dev/console counted as
//               the tty behind it, and every tty <proc>/consoles lists) and the controlling
//               terminal of any other process (EBUSY, `reserved` says which, the holder
//               names that process); a port that is busy (HolderScan: a flock on its node,
//               a live UUCP lock file, or another process with a device open that is no
//               pseudo-terminal). Then opens without becoming the controlling terminal and
//               without waiting for carrier; checks that it is a tty and, by the device the
//               kernel opened, not the own terminal or the console by another name; then
//               takes the lock (flock, exclusive mode): all before anything is changed or
//               sent. Gives errorNumber 0, or why not: ENOENT, EACCES, ENOTTY for a file
//               that is no tty, EBUSY or EWOULDBLOCK when another program holds the port
//               (with the holder when it can be found). `roots`: where the holders and
//               consoles are looked up (proc, lock directories).
//   close()     puts the original settings back, leaves exclusive mode, unlocks and closes.
//               Never waits for output. Also run by the destructor.

#include <termios.h>

#include <string>

#include "runtime/unique_fd.hpp"
#include "serial/open_failure.hpp"
#include "serial/system_roots.hpp"

namespace serial {

class TtyHandle {
 public:
  TtyHandle() = default;
  ~TtyHandle() { close(); }
  TtyHandle(TtyHandle&&) noexcept = default;
  TtyHandle& operator=(TtyHandle&& other) noexcept;
  TtyHandle(const TtyHandle&) = delete;
  TtyHandle& operator=(const TtyHandle&) = delete;

  OpenFailure open(const std::string& path, const SystemRoots& roots = {});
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
