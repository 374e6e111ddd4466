#pragma once
// The wire log, for support: every byte the serial module moves over the line, in both
// directions, exactly once and in order, appended to a file. It sits where the module calls
// read() and write() on the tty, so nothing above can send or take a byte past it.
//
//   WireLog::open(path, program, error)
//                 opens `path` for appending (made with mode 0600 when missing); nullptr with
//                 the errno in `error` when it cannot be opened. `program` names the program
//                 and its version in the header lines.
//   portOpened(device)
//                 a header line: "# " wall-clock time, the program, "opened", the device; the
//                 milliseconds of the lines after it count from here.
//   sent(bytes, n) / received(bytes, n) / dropped(bytes, n)
//                 one line for what one write() or read() moved (a burst):
//                   "    12.345 > 1B 50 23 75 1B 5C |.P#u.\|"
//                 milliseconds since the port was opened, ">" to the printer or "<" from it,
//                 the bytes in hex, then as text between bars (bytes outside printable ASCII as
//                 "."). Bytes that came in and were thrown away unread (stale input before an
//                 exchange) are "<" lines that end in " dropped".
//   writeError()  the errno of the first line that could not be written, 0 when none. A failed
//                 line never fails the exchange.
//
// Each line is one write() with O_APPEND, so two programs logging to one file never mix
// inside a line. The cost is one write() of a short line per read() or write() of the tty.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "runtime/unique_fd.hpp"

namespace serial {

class WireLog {
 public:
  static std::unique_ptr<WireLog> open(const std::string& path, std::string program, int& error);

  void portOpened(const std::string& device);
  void sent(const unsigned char* bytes, std::size_t count) { burst('>', bytes, count, false); }
  void received(const unsigned char* bytes, std::size_t count) {
    burst('<', bytes, count, false);
  }
  void dropped(const unsigned char* bytes, std::size_t count) { burst('<', bytes, count, true); }
  int writeError() const { return writeError_; }

  WireLog(runtime::UniqueFd fd, std::string program)
      : fd_(std::move(fd)), program_(std::move(program)) {}

 private:
  void burst(char direction, const unsigned char* bytes, std::size_t count, bool wasDropped);
  void append();

  runtime::UniqueFd fd_;
  std::string program_;
  std::chrono::steady_clock::time_point openedAt_ = std::chrono::steady_clock::now();
  std::string line_;  // kept, so that a line costs no allocation once it has grown
  int writeError_ = 0;
};

}  // namespace serial
