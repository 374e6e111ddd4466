#pragma once
// The wire log, for support: every byte the serial module moves over the line, in both
// directions, exactly once and in order, appended to a file. It sits where the module calls
// read() and write() on the tty, so nothing above can send or take a byte past it.
//
//   WireLog::open(path, program, error)
//                 opens `path` for appending (made with mode 0600 when missing); nullptr with
//                 the errno in `error` when it cannot be opened (ELOOP for a symbolic link in
//                 the place of the file itself, which is never followed). `program` names
//                 the program and its version in the header lines.
//   portOpened(device)
//                 a header line: "# ", the wall-clock time, the program, "pid" and this
//                 process's id, "opened", the device; the milliseconds of the lines after it
//                 count from here.
//   One line a burst:
//                   "4242    143.256 > 1B 50 23 75 1B 5C |.P#u.\|"
//                 the process id (as in the header of its open: two programs sharing a log
//                 are told apart line by line, and one process has one port open at a time),
//                 the milliseconds from the open to the burst's first byte, ">" to the
//                 printer or "<" from it, the bytes in hex, then as text between bars (bytes
//                 outside printable ASCII as ".").
//   sent(bytes, n)      bytes written; they make one burst until endBurst().
//   received(bytes, n)  bytes read; they join the burst before them when that one came in too
//                       and its last bytes are at most kBurstGap old, so a reply that the
//                       printer sends at line speed is one line however the kernel hands it on.
//   dropped(bytes, n)   bytes read and thrown away unread (stale input before an exchange): a
//                       "<" line of their own that ends in " dropped".
//   endBurst()          writes the burst being gathered (the serial module calls it when a
//                       write call ends, a read gives up, and the port closes). A new header,
//                       the other direction and the destructor end it too.
//   writeError()        the errno of the first line that could not be written, 0 when none. A
//                       failed line never fails the exchange.
//
// Each line is one write() with O_APPEND, so two programs logging to one file never mix
// inside a line. Bytes cost a few appends to a kept buffer; a line one write().

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "runtime/unique_fd.hpp"

namespace serial {

class WireLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // About five characters at 9600 baud: bytes further apart are bursts of their own.
  static constexpr std::chrono::milliseconds kBurstGap{5};

  // `now`: the monotonic clock, unless a test gives its own. `pid`: this process's id
  // unless given.
  static std::unique_ptr<WireLog> open(const std::string& path, std::string program, int& error,
                                       Now now = {}, int pid = 0);
  WireLog(runtime::UniqueFd fd, std::string program, Now now, int pid = 0);
  ~WireLog();
  WireLog(const WireLog&) = delete;
  WireLog& operator=(const WireLog&) = delete;

  void portOpened(const std::string& device);
  void sent(const unsigned char* bytes, std::size_t count);
  void received(const unsigned char* bytes, std::size_t count);
  void dropped(const unsigned char* bytes, std::size_t count);
  void endBurst();
  int writeError() const { return writeError_; }

 private:
  void gather(char direction, const unsigned char* bytes, std::size_t count);
  void append(const std::string& line);

  runtime::UniqueFd fd_;
  std::string program_;
  std::string pid_;  // the id that begins every line
  Now now_;
  Clock::time_point openedAt_;
  // The burst being gathered: its direction (0: none), when its first and last bytes came.
  char direction_ = 0;
  Clock::time_point firstAt_;
  Clock::time_point lastAt_;
  std::string bytes_;
  bool droppedBurst_ = false;
  std::string line_;  // kept, so that a line costs no allocation once it has grown
  int writeError_ = 0;
};

}  // namespace serial
