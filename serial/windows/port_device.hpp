#pragma once
// The device behind a port on Windows: a COM port opened for overlapped I/O (exclusive by
// nature), the events its reads and writes signal, and the settings it had before.
//
//   open(path, checks)  asks `checks` (when given) before the open, then opens `path`
//               (\\.\COMn, or any name the system gives a serial device) and reads its
//               settings: a file or device that has none is ENOTTY. Gives errorNumber 0, or
//               why not: ENOENT, EBUSY (another program has it: Windows says access denied),
//               ENOTTY, or what the checks refused.
//   close()     puts the original settings back, drops what is queued both ways and closes.
//               Never waits. Also run by the destructor.

#include <windows.h>

#include <string>

#include "serial/open_checks.hpp"
#include "serial/open_failure.hpp"

namespace serial {

class ComHandle {
 public:
  ComHandle() = default;
  ~ComHandle() { close(); }
  ComHandle(ComHandle&& other) noexcept;
  ComHandle& operator=(ComHandle&& other) noexcept;
  ComHandle(const ComHandle&) = delete;
  ComHandle& operator=(const ComHandle&) = delete;

  OpenFailure open(const std::string& path, const OpenChecks* checks = nullptr);
  void close() noexcept;

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }
  const DCB& original() const { return original_; }

  // One overlapped operation of each kind at a time, each with its own event.
  OVERLAPPED& readOverlapped() { return read_; }
  OVERLAPPED& writeOverlapped() { return write_; }

 private:
  void swap(ComHandle& other) noexcept;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DCB original_{};
  OVERLAPPED read_{};
  OVERLAPPED write_{};
};

using PortDevice = ComHandle;

}  // namespace serial
